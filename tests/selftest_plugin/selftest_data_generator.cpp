// tq_selftest_data SOURCE-DIR TQBIN: writes the self-tests' data folder
// TQBIN/TestData/TQSpeechGrammar/. The text grammars are copied from SOURCE-DIR;
// SpeechGrammarLoadUnload.bts (two reference sets) and RefDigitsGrammar.bts (a
// stored grammar set of ABNFRefDigits.gram) are made with the library. Before a
// reference parse tree or interpretation is saved it is checked against the
// shape and text written below, so the stored references say more than what
// the library happens to give; everything written is printed for review.
// Exit status 0, or 1 with the reason on standard error.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "clsTypedBTS.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_api/SpeechGrammarSet.h"
#include "selftest_plugin/SelfTestRoutines.h"

namespace fs = std::filesystem;

namespace {

// Builds the data folder in one pass and stops at the first failure. Generate copies the text
// grammars, then has WriteReferenceSet load, check and add both reference sets to one shared tree,
// which WriteFile stores only after both have succeeded. The digits grammar is then loaded from
// the fresh copy, checked by the same CheckSentence and stored as a grammar set. A failed step
// reports through Fail and returns false, which main turns into the exit status.
const char* const kTextFiles[] = {"pizza.gram", "phone_number.gram", "short_hand_tag_bug.gram",
                                  "ABNFRefDigits.gram", "couldnt.grxml"};

// One reference set of SpeechGrammarLoadUnload.bts.
struct ReferenceSet {
    // The key of the grammar entry itself; the other entries add a suffix, as in
    // SRGS_SOURCE_GRAMMAR_INPUT.
    const char* prefix;
    const char* grammar;      // text, or the concept buffer
    unsigned long bufferSize; // 0 for a text grammar
    const char* sentence;
    const char* shape;        // rule names and words, tags as {}
    const char* interpretation;
};

// The first tag declares the table sizes, which the tag of $size reads with the word just matched:
// "large" gives "L". With "coffee" from $drink, $order builds the object with drink "coffee" and
// size "L" that is expected below. The words "i want" are optional.
const char kSourceGrammar[] =
    "#ABNF 1.0 UTF-8;\n"
    "language en-US;\n"
    "mode voice;\n"
    "tag-format <semantics/1.0.2006>;\n"
    "{!{var sizes = {small: \"S\", medium: \"M\", large: \"L\"};}!};\n"
    "root $order;\n"
    "$order = [i want] $size $drink {out.size = rules.size; out.drink = rules.drink;};\n"
    "$size = (small | medium | large) {out = sizes[meta.current().text];};\n"
    "$drink = coffee {out = \"coffee\";} | tea {out = \"tea\";};\n";

// Groups of a concept, its phrases and an empty text; an empty concept ends it.
const char kConceptBuffer[] = "size\0small\0medium\0large\0\0drink\0coffee\0tea\0\0";

// sizeof counts the zero bytes inside the concept buffer and the one the literal adds at its end,
// 44 bytes in all; strlen would stop after "size" with 4.
const ReferenceSet kSets[] = {
    {"SRGS_SOURCE_GRAMMAR", kSourceGrammar, 0, "i want large coffee",
     "$order[\"i\",\"want\",$size[\"large\",{}],$drink[\"coffee\",{}],{}]",
     "{\n\tdrink : \"coffee\",\n\tsize : \"L\"\n}"},
    {"CONCEPT_PHRASE_GRAMMAR", kConceptBuffer, sizeof kConceptBuffer, "large coffee",
     "$TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE[{},$___TQCONCEPT[$size[\"large\",{}],{}],{},"
     "$___TQCONCEPT[$drink[\"coffee\",{}],{}],{}]",
     "[\n\t{\n\t\tconcept : \"size\",\n\t\tphonemes : \"\",\n\t\tphrase : \"large\",\n\t\traw_text : \"large\",\n"
     "\t\tscore : 1000\n\t},\n\t{\n\t\tconcept : \"drink\",\n\t\tphonemes : \"\",\n\t\tphrase : \"coffee\",\n"
     "\t\traw_text : \"coffee\",\n\t\tscore : 1000\n\t}\n]"},
};

const char kRefSentence[] = "EIGHT FIVE";
const char kRefShape[] = "$digits[{},$digit[\"EIGHT\",{}],{},$digit[\"FIVE\",{}],{}]";
// The quotes belong to the expected text, because the interpretation is a string: the two digits
// are joined to "85", not added.
const char kRefInterpretation[] = "\"85\"";

// Always returns false, so a caller can report and give up in one return statement.
bool Fail(const std::string& why) {
    std::cerr << "tq_selftest_data: " << why << "\n";
    return false;
}

// The subtree as rule names and quoted words, tags as {}: written without the
// library's printer.
std::string Shape(const SpeechParseTree::Node& node) {
    // Tags and words end the recursion; what remains is taken as a rule. A tag's content is left
    // out, so the shape fixes where tags stand but not what they say. For example, rule size with
    // one word and one tag gives $size["large",{}].
    if (node.IsTag()) return "{}";
    if (node.IsTerminal()) return std::string("\"") + node.Text() + "\"";
    std::string out = std::string("$") + node.RuleName() + "[";
    bool first = true;
    for (auto child = node.ChildrenBegin(); child != node.ChildrenEnd(); ++child) {
        if (!first) out += ",";
        out += Shape(*child);
        first = false;
    }
    return out + "]";
}

// One parse of the sentence of the given shape, and one interpretation of the
// given text.
bool CheckSentence(SpeechGrammar& grammar, const char* what, const char* sentence, const char* shape,
                   const char* interpretation) {
    const std::string where = std::string(what) + ", \"" + sentence + "\": ";
    // Parsing comes first, since the tree and the interpretation are taken from its result.
    // Exactly 1 rules out both a rejected sentence and an ambiguous one.
    const int parses = grammar.ParseText(sentence);
    if (parses != 1) return Fail(where + std::to_string(parses) + " parses, not 1");
    const SpeechParseTree& tree = grammar.GetParseTree(0);
    // A tree without a root gets a text that matches none of the expected shapes, so it is
    // reported as a mismatch and not dereferenced.
    const std::string got = tree.Root() ? Shape(*tree.Root()) : "(no root)";
    if (got != shape) return Fail(where + "parse tree\n  " + got + "\nexpected\n  " + shape);
    const int meanings = grammar.InterpretParses();
    if (meanings != 1) return Fail(where + std::to_string(meanings) + " interpretations, not 1");
    const char* text = grammar.GetInterpretation(0).InterpretationString(0);
    // The null test must stand first, because std::string cannot be built from a null pointer.
    if (!text || std::string(text) != interpretation)
        return Fail(where + "interpretation\n" + (text ? text : "(none)") + "\nexpected\n" + interpretation);
    return true;
}

bool WriteReferenceSet(clsTypedBTS& data, const ReferenceSet& set) {
    const std::string prefix = set.prefix;
    // Returns a new string each time; its c_str() stays valid until the end of the full
    // expression, which covers the calls below.
    auto key = [&](const char* suffix) { return prefix + suffix; };
    SpeechGrammar grammar;
    // A size other than 0 marks a concept buffer, which needs its length passed; a text grammar
    // ends at its zero byte.
    const int loaded = set.bufferSize ? grammar.LoadConceptPhraseGrammar(set.grammar, static_cast<int>(set.bufferSize))
                                      : grammar.LoadGrammarFromBuffer(set.grammar);
    if (loaded != 0) return Fail(prefix + ": the grammar loads with " + std::to_string(loaded));
    if (!CheckSentence(grammar, set.prefix, set.sentence, set.shape, set.interpretation)) return false;

    // The tree and interpretation saved here are the ones CheckSentence left in the grammar, so
    // the check has to run before. The chain stops at the first failed write; the partly filled
    // tree is then never stored, because Generate returns.
    const bool written =
        (set.bufferSize ? data.AddVoid(set.grammar, set.bufferSize, set.prefix) : data.AddString(set.grammar, set.prefix)) >= 0 &&
        data.AddString(set.sentence, key("_INPUT").c_str()) >= 0 &&
        SaveParseTreeToKey(data, grammar.GetParseTree(0), key("_EXPECTED_PARSE").c_str(), -1) &&
        SaveInterpretationToKey(data, grammar.GetInterpretation(0), key("_EXPECTED_INTERPRETATION").c_str(), -1) &&
        SaveGrammarToKey(data, grammar, key("_CANONICAL_SAVE").c_str(), -1);
    if (!written) return Fail(prefix + ": an entry could not be written");

    std::cout << prefix << (set.bufferSize ? " (concept buffer, " + std::to_string(set.bufferSize) + " bytes)" : "")
              << ":\n" << (set.bufferSize ? "" : set.grammar) << key("_INPUT") << ": " << set.sentence << "\n"
              << key("_EXPECTED_PARSE") << ": " << grammar.GetParseTree(0) << "\n"
              << key("_EXPECTED_INTERPRETATION") << ": " << grammar.GetInterpretation(0) << "\n"
              << key("_CANONICAL_SAVE") << ": the grammar object, stored\n\n";
    return true;
}

bool WriteFile(const clsTypedBTS& tree, const fs::path& path) {
    if (tree.WriteBTSFile(path.c_str()) != 0) return Fail("cannot write " + path.string());
    std::cout << "wrote " << path.string() << "\n\n";
    return true;
}

bool Generate(const fs::path& source, const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is no error here, and with overwrite_existing below the
    // generator can run again over its earlier output.
    fs::create_directories(folder, error);
    if (error) return Fail("cannot make " + folder.string() + ": " + error.message());
    for (const char* name : kTextFiles) {
        fs::copy_file(source / name, folder / name, fs::copy_options::overwrite_existing, error);
        if (error) return Fail("cannot copy " + (source / name).string() + ": " + error.message());
        std::cout << "copied " << name << "\n";
    }
    std::cout << "\n";

    // Both sets share this tree; their prefixes keep the keys apart.
    clsTypedBTS data(4096);
    for (const ReferenceSet& set : kSets)
        if (!WriteReferenceSet(data, set)) return false;
    if (!WriteFile(data, folder / "SpeechGrammarLoadUnload.bts")) return false;

    SpeechGrammar digits;
    // This is the copy made by the loop above, so the copying must come first.
    const fs::path digitsPath = folder / "ABNFRefDigits.gram";
    const int loaded = digits.LoadGrammarFromFile(digitsPath.c_str());
    if (loaded != 0) return Fail(digitsPath.string() + " loads with " + std::to_string(loaded));
    if (!CheckSentence(digits, "ABNFRefDigits.gram", kRefSentence, kRefShape, kRefInterpretation)) return false;
    SpeechGrammarSet set;
    set.AppendGrammar(digits);
    clsTypedBTS setTree(4096);
    set.SaveToBTS(setTree);
    std::cout << "RefDigitsGrammar.bts: a grammar set of ABNFRefDigits.gram; \"" << kRefSentence << "\" gives "
              << digits.GetParseTree(0) << " and " << digits.GetInterpretation(0) << "\n";
    return WriteFile(setTree, folder / "RefDigitsGrammar.bts");
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong number of arguments gives 2, apart from the 1 of a failed generation.
    if (argc != 3) {
        std::cerr << "usage: tq_selftest_data SOURCE-DIR TQBIN\n";
        return 2;
    }
    return Generate(argv[1], fs::path(argv[2]) / "TestData" / "TQSpeechGrammar") ? 0 : 1;
}
