// Syntax self-tests through the public grammar object.
#include "selftest_plugin/ABNFSyntaxTests.h"

#include <cppunit/TestAssert.h>

#include "grammar_api/SpeechGrammar.h"
#include "selftest_plugin/TestDataDirectory.h"

// Loads grammar files through SpeechGrammar and checks the load result, where 0 means success: one
// file must be refused, the other must load and then parse a sentence.
void ABNFSyntaxTests::interp_literal_with_newline() {
    SpeechGrammar grammar;
    const int result = grammar.LoadGrammarFromFile(TestDataPath("short_hand_tag_bug.gram").c_str());
    CPPUNIT_ASSERT_MESSAGE(
        "Using newline character in interpretaion literals should cause the parser toreport errors.", result != 0);
}

void ABNFSyntaxTests::apostrophe_terminal() {
    SpeechGrammar grammar;
    CPPUNIT_ASSERT_EQUAL_MESSAGE("Failed to load grammar with apostrophe terminal", 0,
                                 grammar.LoadGrammarFromFile(TestDataPath("couldnt.grxml").c_str()));
    // The outcome is read back through NumberOfParses, which must be exactly 1: no parse fails the
    // test, and so would an ambiguous result of 2.
    grammar.ParseText("couldn't help it");
    CPPUNIT_ASSERT_EQUAL_MESSAGE("Failed to parse the sentence with apostrophe terminal", 1,
                                 grammar.NumberOfParses());
}
