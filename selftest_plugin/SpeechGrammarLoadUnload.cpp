// The load and unload self-tests. A missing grammar text or concept buffer ends
// its test with a failure that names the file and the key: nothing absent is
// handed to a loader.
#include "selftest_plugin/SpeechGrammarLoadUnload.h"

#include <cppunit/TestAssert.h>
#include <string>

#include "grammar_api/SpeechGrammar.h"
#include "grammar_api/SpeechGrammarSet.h"
#include "selftest_plugin/SelfTestRoutines.h"
#include "selftest_plugin/TestDataDirectory.h"

namespace {

const char kDataFile[] = "SpeechGrammarLoadUnload.bts";
const char kRefSetFile[] = "RefDigitsGrammar.bts";
const char kRefGrammarFile[] = "ABNFRefDigits.gram";
const char kRefSentence[] = "EIGHT FIVE";

// Each prefix is itself the key of the grammar data and also the start of the keys for its
// reference data: with "_INPUT" this one gives "SRGS_SOURCE_GRAMMAR_INPUT".
const char kSourcePrefix[] = "SRGS_SOURCE_GRAMMAR";
const char kConceptPrefix[] = "CONCEPT_PHRASE_GRAMMAR";

// Returns a temporary string. Callers may pass its c_str() directly as an argument, since it lives
// to the end of that full expression, but must not store the pointer.
std::string Key(const char* prefix, const char* suffix) {
    return std::string(prefix) + suffix;
}

// Not a concept-and-phrase grammar, and one parse and one interpretation of the
// reference sentence; `test` begins every message.
void CheckRefGrammar(SpeechGrammar& grammar, const std::string& test) {
    CPPUNIT_ASSERT_EQUAL_MESSAGE(
        test + ", IsConceptPhraseGrammar check failed. This grammar shouldn't be concept-phrase grammar", false,
        grammar.IsConceptPhraseGrammar());
    // The return value is not used: the count read back from the grammar is what the test checks.
    // The parse must precede InterpretParses, which has no sentence argument.
    grammar.ParseText(kRefSentence);
    CPPUNIT_ASSERT_EQUAL_MESSAGE(test + ", Number of parses is not correct, it should return 1 parse tree", 1,
                                 grammar.NumberOfParses());
    grammar.InterpretParses();
    CPPUNIT_ASSERT_EQUAL_MESSAGE(
        test + ", Number of interpretations is not correct, it should return 1 semantic interpretation", 1,
        grammar.NumberOfInterpretations());
}

// CPPUNIT_FAIL throws, so this never returns, and the code after a call to it can rely on the
// tested entry being present.
[[noreturn]] void FailMissing(const char* what, const char* key) {
    CPPUNIT_FAIL(std::string(TestDataPath(kDataFile).c_str()) + " holds no " + what + " under the key " + key);
}

}  // namespace

// The suite macro makes one fixture per registered test while the suite is being built, so the
// file is opened three times, before the first test runs and not in setUp.
SpeechGrammarLoadUnload::SpeechGrammarLoadUnload() : m_testData(4096) {
    m_testData.OpenExistingBTS(TestDataPath(kDataFile).c_str());
}

SpeechGrammarLoadUnload::~SpeechGrammarLoadUnload() = default;

// Runs six checks in all: CheckGrammarCopies does three on the grammar the test loaded and three
// on the stored one, all against the same reference case.
void SpeechGrammarLoadUnload::CheckReferenceSet(SpeechGrammar& loaded, const char* prefix) {
    ReferenceCase reference;
    reference.input = m_testData.GetString(Key(prefix, "_INPUT").c_str(), -1);
    // The results of these two reads are not examined. A read that fails leaves the expected
    // object as constructed, and that is what the comparison then uses.
    LoadParseTreeFromKey(m_testData, reference.expectedParseTree, Key(prefix, "_EXPECTED_PARSE").c_str(), -1);
    LoadInterpretationFromKey(m_testData, reference.expectedInterpretation,
                              Key(prefix, "_EXPECTED_INTERPRETATION").c_str(), -1);
    CheckGrammarCopies(loaded, reference);

    // This grammar comes from the data file and is not saved from `loaded`, so the test also
    // covers reading a stored form made earlier.
    SpeechGrammar stored;
    LoadGrammarFromKey(m_testData, stored, Key(prefix, "_CANONICAL_SAVE").c_str(), -1);
    CheckGrammarCopies(stored, reference);
}

void SpeechGrammarLoadUnload::load_from_source_file() {
    const char* text = m_testData.GetString(kSourcePrefix, -1);
    if (!text) FailMissing("grammar text", kSourcePrefix);
    SpeechGrammar grammar;
    // A text that does not load shows up in CheckReferenceSet, whose first assertion needs a
    // successful parse.
    grammar.LoadGrammarFromBuffer(text);
    CheckReferenceSet(grammar, kSourcePrefix);
}

void SpeechGrammarLoadUnload::load_concept_phrase() {
    // The type is tested before GetVoid because its result is cast and passed on with a size. An
    // entry of another type ends the test just as an absent one does.
    if (m_testData.GetDataType(kConceptPrefix, -1) != clsTypedBTS::BTS_VOID)
        FailMissing("concept-and-phrase buffer", kConceptPrefix);
    SpeechGrammar grammar;
    grammar.LoadConceptPhraseGrammar(static_cast<const char*>(m_testData.GetVoid(kConceptPrefix, -1)),
                                     static_cast<int>(m_testData.GetDataSize(kConceptPrefix, -1)));
    CheckReferenceSet(grammar, kConceptPrefix);
}

void SpeechGrammarLoadUnload::load_from_ref_gram() {
    // A grammar from a stored grammar set.
    clsTypedBTS setTree(4096);
    setTree.OpenExistingBTS(TestDataPath(kRefSetFile).c_str());
    SpeechGrammarSet set;
    CPPUNIT_ASSERT_EQUAL_MESSAGE("Load Ref Grammar Test1, Unable to load grammar set from BTS", true,
                                 set.LoadFromBTS(setTree));
    CPPUNIT_ASSERT_EQUAL_MESSAGE("Load Ref Grammar Test1, NumberOfGrammar didn't return the correct number of grammars",
                                 1, set.NumberOfGrammars());
    // Grammar 0 is fetched only after the count has been confirmed as 1. CheckRefGrammar then
    // works on a separate object constructed from it.
    SpeechGrammar fromSet(set.GetGrammar(0));
    CheckRefGrammar(fromSet, "Load Ref Grammar Test1");

    // A grammar rebuilt from the grammar log of an ABNF file.
    SpeechGrammar fromFile;
    fromFile.LoadGrammarFromFile(TestDataPath(kRefGrammarFile).c_str());
    clsTypedBTS log(4096);
    SpeechGrammar fromLog;
    // fromLog gets its content only from the log tree and never sees the file, so one parse and
    // one interpretation show that the log alone is enough to rebuild the grammar. `log` is
    // declared first so that it outlives the use of the result.
    fromLog.LoadGrammarFromBTS(fromFile.SRGSGrammarLog(log));
    CheckRefGrammar(fromLog, "Load Ref Grammar Test2");
}
