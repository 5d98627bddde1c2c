// The reference-case checks, the keyed readers and writers and the printed
// forms of parse trees and interpretations.
#include "selftest_plugin/SelfTestRoutines.h"


namespace {

// The nested tree at key and index copied into `out`.
bool NestedEntry(clsTypedBTS& source, const char* key, int index, clsTypedBTS& out) {
    // The second read runs only when the first returns false, so an entry found with either value
    // of the flag is accepted. The result is false only when both reads fail, and the callers then
    // return before they touch their own object.
    return source.GetBTS(out, key, true, index) || source.GetBTS(out, key, false, index);
}

bool AddNested(clsTypedBTS& target, const clsTypedBTS& nested, const char* key, int index) {
    // Zero counts as success here, so the number must not be used as a truth value: only a
    // negative result means the tree was not added.
    return target.AddBTS(nested, key, index, 0) >= 0;
}

// Joins the four pieces as they stand and adds no space or quote, so the callers put these in
// `before` and `after`. With "EIGHT FIVE" and "copy construction" the first check below gives:
// could not parse input sentence: 'EIGHT FIVE' after copy construction.
std::string StageMessage(const char* before, const TQSTRING::fString& sentence, const char* after,
                         const TQSTRING::fString& stage) {
    std::string message = before;
    message += sentence.c_str();
    message += after;
    message += stage.c_str();
    return message;
}

}  // namespace

void CheckParseAndInterpretation(SpeechGrammar& grammar, const ReferenceCase& reference,
                                 const TQSTRING::fString& stage) {
    const TQSTRING::fString& sentence = reference.input;
    // The result must be exactly 1. Any other value, a larger one included, throws here, so tree 0
    // is read only after this result has been confirmed.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(StageMessage("could not parse input sentence: '", sentence, "' after ", stage), 1,
                                 grammar.ParseText(sentence.c_str()));
    // Needs operator== on parse trees for the comparison and the operator<< at the end of the file
    // for the two values shown on a mismatch.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(
        StageMessage("input string '", sentence, "did not generate expected parse tree after ", stage),
        reference.expectedParseTree, grammar.GetParseTree(0));
    // InterpretParses takes no sentence: it works on what ParseText left in the grammar object, so
    // it has to come after the parse.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(
        StageMessage("could not interpret parses for input sentence: '", sentence, "' after ", stage), 1,
        grammar.InterpretParses());
    CPPUNIT_ASSERT_EQUAL_MESSAGE(
        StageMessage("input string '", sentence, "did not generate expected interpretation after ", stage),
        reference.expectedInterpretation, grammar.GetInterpretation(0));
}

// Both copies are taken from a grammar that has already parsed and interpreted the sentence. Each
// copy then parses it again itself, so it is tested as a working grammar and not just as a holder
// of copied results.
void CheckGrammarCopies(SpeechGrammar& grammar, const ReferenceCase& reference) {
    CheckParseAndInterpretation(grammar, reference, TQSTRING::fString("initial creation"));
    SpeechGrammar copied(grammar);
    CheckParseAndInterpretation(copied, reference, TQSTRING::fString("copy construction"));
    // Default construction and assignment stay two statements on purpose: written as one
    // initialisation, this would call the copy constructor again and leave operator= untested.
    SpeechGrammar assigned;
    assigned = grammar;
    CheckParseAndInterpretation(assigned, reference, TQSTRING::fString("assignment operator"));
}

bool LoadGrammarFromKey(clsTypedBTS& source, SpeechGrammar& grammar, const char* key, int index) {
    clsTypedBTS nested(4096);
    if (!NestedEntry(source, key, index, nested)) return false;
    // The grammar loader reports success as 0, the reverse of the bool results of the two readers
    // below, hence the comparison.
    return grammar.LoadGrammarFromBTS(nested) == 0;
}

bool LoadInterpretationFromKey(clsTypedBTS& source, SpeechInterpretation& interpretation, const char* key,
                               int index) {
    clsTypedBTS nested(4096);
    if (!NestedEntry(source, key, index, nested)) return false;
    return interpretation.LoadFromFile(nested, -1);
}

bool LoadParseTreeFromKey(clsTypedBTS& source, SpeechParseTree& tree, const char* key, int index) {
    clsTypedBTS nested(4096);
    if (!NestedEntry(source, key, index, nested)) return false;
    return LoadSpeechParseTreeFromFile(nested, tree);
}

bool SaveGrammarToKey(clsTypedBTS& target, const SpeechGrammar& grammar, const char* key, int index) {
    clsTypedBTS nested(4096);
    // The grammar is first saved into a scratch tree, and the target is touched only after that
    // succeeds, so a failed save leaves no partial entry under the key. Zero is the success value
    // here too.
    if (grammar.SaveGrammarToBTS(nested) != 0) return false;
    return AddNested(target, nested, key, index);
}

bool SaveInterpretationToKey(clsTypedBTS& target, const SpeechInterpretation& interpretation, const char* key,
                             int index) {
    clsTypedBTS nested(4096);
    if (!interpretation.SaveToFile(nested, -1)) return false;
    return AddNested(target, nested, key, index);
}

bool SaveParseTreeToKey(clsTypedBTS& target, const SpeechParseTree& tree, const char* key, int index) {
    clsTypedBTS nested(4096);
    if (!SaveSpeechParseTreeToFile(nested, tree)) return false;
    return AddNested(target, nested, key, index);
}

std::ostream& operator<<(std::ostream& out, const SpeechInterpretation& interpretation) {
    // The text may be null, and streaming a null char pointer is undefined, so it is replaced
    // below by an empty string and the form ends in "data:}".
    const char* data = interpretation.InterpretationString(0);
    return out << "{" << "grammar:'" << interpretation.GrammarLabel() << "'," << "language:'"
               << interpretation.Language() << "'," << "mode:'" << interpretation.Mode() << "'," << "data:"
               << (data ? data : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const SpeechParseTree& tree) {
    out << "[" << tree.GrammarLabel() << "," << tree.Language() << "," << tree.Mode() << ",";
    const int tags = tree.NumberOfTagsInHeader();
    for (int i = 0; i < tags; ++i) out << "{!{" << tree.HeaderTag(static_cast<unsigned int>(i)) << "}!},";
    // A tree without a root prints only its header part. The comma after the mode is already
    // written by then, so label g, language en-US, mode voice and no tags give "[g,en-US,voice,]".
    if (tree.Root()) out << PrintSubTree(*tree.Root()).c_str();
    return out << "]";
}
