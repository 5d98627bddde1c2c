// The pronunciation self-test, on a grammar built into the test.
#include "selftest_plugin/TestCustomPronunciation.h"

#include <cppunit/TestAssert.h>
#include <cstdio>
#include <string>

#include "grammar_api/SpeechGrammar.h"
#include "selftest_plugin/SelfTestRoutines.h"

namespace {

// The quoted terminal holds the phonemes before the colon and the written word after it. The
// sentence below uses that word, "world", so a match depends on the part after the colon.
const char kGrammar[] =
    "#ABNF 1.0;\n"
    "language en-US;\n"
    "mode voice;\n"
    "root $greeting;\n"
    "$greeting = hello \"{w er l d : world}\";";
const char kSentence[] = "hello world";
const char kNotAsExpected[] = "custom pronunciation did not appear as expected";

}  // namespace

void PrintGrammarMessage(const char* text, int /*level*/, void* /*user_data*/) {
    // Passing a null pointer to %s is undefined, so a null text is printed as an empty one.
    std::printf("SpeechGrammar Message:%s\n", text ? text : "");
}

void TestCustomPronunciation::custom_pronunciation() {
    SpeechGrammar grammar;
    // Registered before the load, so that messages raised while the grammar is compiled are
    // printed too.
    grammar.RegisterLoggingCallback(PrintGrammarMessage, nullptr);
    // The two calls differ in their success values: loading must give 0, parsing must give 1.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(std::string("could not load grammar ") + kGrammar, 0,
                                 grammar.LoadGrammarFromBuffer(kGrammar));
    CPPUNIT_ASSERT_EQUAL_MESSAGE(std::string("sentence '") + kSentence + "' not processed as expected", 1,
                                 grammar.ParseText(kSentence));
    const SpeechParseTree::Node* root = grammar.GetParseTree(0).Root();
    CPPUNIT_ASSERT_MESSAGE(kNotAsExpected, root != nullptr);
    // Wrapping both sides in fString compares characters through the assertion_traits in
    // SelfTestRoutines.h; bare char pointers would be compared by address.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(kNotAsExpected, TQSTRING::fString(root->Phonemes()), TQSTRING::fString(""));
    CPPUNIT_ASSERT_EQUAL_MESSAGE(kNotAsExpected, TQSTRING::fString(root->Text()), TQSTRING::fString(kSentence));
}
