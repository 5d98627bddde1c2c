// The self-test routines: the reference-case check and its messages, the
// printed forms CppUnit reports unequal values in, the string traits, the
// keyed readers and writers, and the test caller's fixture ownership.
#include <gtest/gtest.h>

#include <cppunit/TestAssert.h>
#include <sstream>
#include <string>
#include <vector>

#include "SelfTestTestUtil.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_model/GrammarHeader.h"
#include "selftest_plugin/SelfTestRoutines.h"
#include "selftest_plugin/TQTestCaller.h"

namespace {

// Each $digit sets its own out, and $digits starts from an empty string and appends one out per
// repetition. "EIGHT FIVE" therefore gives "8" and then "85", the data the interpretation tests
// below expect.
const char kDigits[] =
    "#ABNF 1.0;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\nroot $digits;\n"
    "$digit = EIGHT {out = \"8\";} | FIVE {out = \"5\";};\n"
    "$digits = {out = \"\";} ($digit {out += rules.digit;})<1->;\n";

// Goes through the stream operator, so the tests below compare whole trees as one line of text.
std::string Printed(const SpeechParseTree& tree) {
    std::ostringstream out;
    out << tree;
    return out.str();
}

std::string Printed(const SpeechInterpretation& interpretation) {
    std::ostringstream out;
    out << interpretation;
    return out.str();
}

// The sentence's first parse and interpretation under `grammar` as a case.
ReferenceCase CaseFrom(SpeechGrammar& grammar, const char* sentence) {
    ReferenceCase reference;
    reference.input = sentence;
    // Parsing comes first because InterpretParses works on the parses it leaves, and index 0 below
    // is valid only when both counts are 1. These are EXPECT checks because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(grammar.ParseText(sentence), 1);
    EXPECT_EQ(grammar.InterpretParses(), 1);
    reference.expectedParseTree = grammar.GetParseTree(0);
    reference.expectedInterpretation = grammar.GetInterpretation(0);
    return reference;
}

TEST(ReferenceCheck, PassesOnTheGrammarAndBothCopies) {
    SpeechGrammar grammar;
    ASSERT_EQ(grammar.LoadGrammarFromBuffer(kDigits), 0);
    const ReferenceCase reference = CaseFrom(grammar, "EIGHT FIVE");
    // AssertionOf turns a raised CppUnit assertion into texts. An empty description therefore
    // means every check in the call passed, and otherwise the details say which one did not.
    const CppUnitFailure f = AssertionOf([&] { CheckGrammarCopies(grammar, reference); });
    EXPECT_EQ(f.description, "") << f.details;
}

TEST(ReferenceCheck, TwoParsesFailStepOneAfterInitialCreation) {
    SpeechGrammar grammar;
    // $r reaches "hello" through $x and through $y, so one sentence has two parse trees. That is
    // the "Actual  : 2" in the expected details.
    ASSERT_EQ(grammar.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\nroot $r;\n$r = $x | $y;\n$x = hello;\n"
                                            "$y = hello;\n"),
              0);
    // The expected tree and interpretation can stay at their defaults, since the count of parses
    // is checked first and ends the call.
    ReferenceCase reference;
    reference.input = "hello";
    const CppUnitFailure f = AssertionOf([&] { CheckGrammarCopies(grammar, reference); });
    EXPECT_EQ(f.description, "equality assertion failed");
    EXPECT_EQ(f.details, "- Expected: 1\n- Actual  : 2\n- could not parse input sentence: 'hello' after initial creation\n");
}

TEST(ReferenceCheck, UnequalInterpretationsFailStepFourPrintingBoth) {
    // Labels are not part of parse-tree equality but are of interpretation
    // equality: the trees match, the interpretations do not.
    SpeechGrammar labelled;
    ASSERT_EQ(labelled.LoadGrammarFromBuffer(kDigits), 0);
    // The label has to be set before CaseFrom parses, so that the expected interpretation carries
    // 'reference'. The second grammar gets no label and prints ''.
    labelled.Label("reference");
    const ReferenceCase reference = CaseFrom(labelled, "EIGHT FIVE");
    SpeechGrammar grammar;
    ASSERT_EQ(grammar.LoadGrammarFromBuffer(kDigits), 0);

    // The last argument names the stage being checked and comes back at the end of the failure
    // message as "after initial creation".
    const CppUnitFailure f = AssertionOf([&] { CheckParseAndInterpretation(grammar, reference, "initial creation"); });
    EXPECT_EQ(f.description, "equality assertion failed");
    EXPECT_EQ(f.details,
              "- Expected: {grammar:'reference',language:'EN-US',mode:'voice',data:\"85\"}\n"
              "- Actual  : {grammar:'',language:'EN-US',mode:'voice',data:\"85\"}\n"
              "- input string 'EIGHT FIVEdid not generate expected interpretation after initial creation\n");
}

TEST(PrintedForms, ParseTreesAndInterpretations) {
    GrammarHeader header;
    header.Label("lbl");
    header.Language("en-us");
    // With no tags and no root, the text keeps the comma after the mode and has nothing behind it.
    // The language is given as en-us and printed as EN-US, and voice is printed although no mode
    // was set.
    const SpeechParseTree rootless(std::vector<const PCFG_IndexedSymbol*>(), 0, SpeechTokenList(), header);
    EXPECT_EQ(Printed(rootless), "[lbl,EN-US,voice,]");

    SpeechGrammar grammar;
    // The two tags ahead of the root rule are printed in the order written, before the tree
    // itself. $r has no tag of its own, so the interpretation's data is the matched text, "hello".
    ASSERT_EQ(grammar.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\n"
                                            "{!{var x = 1;}!};\n{!{var y = 2;}!};\nroot $r;\n$r = hello;\n"),
              0);
    grammar.Label("lbl");
    ASSERT_EQ(grammar.ParseText("hello"), 1);
    ASSERT_EQ(grammar.InterpretParses(), 1);
    EXPECT_EQ(Printed(grammar.GetParseTree(0)), "[lbl,EN-US,voice,{!{var x = 1;}!},{!{var y = 2;}!},$r[\"hello\"]]");
    EXPECT_EQ(Printed(grammar.GetInterpretation(0)), "{grammar:'lbl',language:'EN-US',mode:'voice',data:\"hello\"}");
}

TEST(StringTraits, EqualByTextAndPrintedAsTheText) {
    using Traits = CppUnit::assertion_traits<TQSTRING::fString>;
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Besides equal and plainly different texts, the rows cover an empty string on either side, a
    // prefix ("ab" and "abc"), letter case, and a space inside the text.
    const Case cases[] = {
        {"abc", "abc", true}, {"", "", true},       {"", "a", false},     {"a", "", false},
        {"abc", "abd", false}, {"ab", "abc", false}, {"ABC", "abc", false}, {"a b", "a b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.a + "' and '" + c.b + "'");
        EXPECT_EQ(Traits::equal(TQSTRING::fString(c.a), TQSTRING::fString(c.b)), c.equal);
        EXPECT_EQ(Traits::toString(TQSTRING::fString(c.a)), c.a);
    }

    const CppUnitFailure f = AssertionOf([] {
        // The macro decides with the traits' equal and builds the two lines from toString, so this
        // checks the specialization as CppUnit itself uses it.
        CPPUNIT_ASSERT_EQUAL_MESSAGE("the caller's message", TQSTRING::fString("one"), TQSTRING::fString("two"));
    });
    EXPECT_EQ(f.description, "equality assertion failed");
    EXPECT_EQ(f.details, "- Expected: one\n- Actual  : two\n- the caller's message\n");
}

TEST(KeyedRecords, ReadBackWhatWasWrittenAtAnyIndex) {
    SpeechGrammar grammar;
    ASSERT_EQ(grammar.LoadGrammarFromBuffer(kDigits), 0);
    const ReferenceCase reference = CaseFrom(grammar, "EIGHT FIVE");
    // Index 3 is written with nothing at 0 to 2, so an index need not follow on from earlier ones.
    for (int index : {-1, 0, 3}) {
        SCOPED_TRACE(index);
        // A new tree for each index keeps a read from finding an entry that an earlier pass wrote.
        clsTypedBTS tree(4096);
        ASSERT_TRUE(SaveGrammarToKey(tree, grammar, "G", index));
        ASSERT_TRUE(SaveParseTreeToKey(tree, reference.expectedParseTree, "T", index));
        ASSERT_TRUE(SaveInterpretationToKey(tree, reference.expectedInterpretation, "I", index));

        ReferenceCase loaded;
        // The sentence is not part of any stored record, so it is carried over by hand; the check
        // below needs it to parse.
        loaded.input = reference.input;
        SpeechGrammar stored;
        ASSERT_TRUE(LoadGrammarFromKey(tree, stored, "G", index));
        ASSERT_TRUE(LoadParseTreeFromKey(tree, loaded.expectedParseTree, "T", index));
        ASSERT_TRUE(LoadInterpretationFromKey(tree, loaded.expectedInterpretation, "I", index));
        EXPECT_EQ(loaded.expectedParseTree, reference.expectedParseTree);
        EXPECT_EQ(loaded.expectedInterpretation, reference.expectedInterpretation);
        // Equal records do not show that the reloaded grammar still works, so it is also made to
        // parse and interpret the sentence against the reloaded expectations.
        const CppUnitFailure f = AssertionOf([&] { CheckGrammarCopies(stored, loaded); });
        EXPECT_EQ(f.description, "") << f.details;
    }
}

TEST(KeyedRecords, MissingOrMistypedEntryLeavesTheObjectAlone) {
    SpeechGrammar grammar;
    ASSERT_EQ(grammar.LoadGrammarFromBuffer(kDigits), 0);
    ReferenceCase reference = CaseFrom(grammar, "EIGHT FIVE");
    // The printed forms are taken before any failed read, because the readers write into these
    // same objects.
    const std::string tree_before = Printed(reference.expectedParseTree);
    const std::string interpretation_before = Printed(reference.expectedInterpretation);

    clsTypedBTS tree(4096);
    // "K" exists but holds a string, while "absent" was never written; each reader has to refuse
    // both and return false.
    tree.AddString("not a tree", "K");
    for (const char* key : {"K", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(LoadGrammarFromKey(tree, grammar, key, -1));
        EXPECT_FALSE(LoadParseTreeFromKey(tree, reference.expectedParseTree, key, -1));
        EXPECT_FALSE(LoadInterpretationFromKey(tree, reference.expectedInterpretation, key, -1));
        EXPECT_EQ(Printed(reference.expectedParseTree), tree_before);
        EXPECT_EQ(Printed(reference.expectedInterpretation), interpretation_before);
        // The grammar is not compared as text here; that it still parses the sentence exactly once
        // shows the failed load did not clear it.
        EXPECT_EQ(grammar.ParseText("EIGHT FIVE"), 1);
    }
    // An entry at another index is not the one asked for.
    ASSERT_TRUE(SaveParseTreeToKey(tree, reference.expectedParseTree, "T", 0));
    // The entry was written at index 0, so asking for -1 must fail: -1 does not stand for any
    // index.
    EXPECT_FALSE(LoadParseTreeFromKey(tree, reference.expectedParseTree, "T", -1));
}

// Records what the caller does with its fixture.
struct Recording : CppUnit::TestFixture {
    // The log is static because the destructor writes to it too, and the test reads that last
    // event once the fixture is gone.
    static std::vector<std::string>& Events() {
        static std::vector<std::string> events;
        return events;
    }
    ~Recording() override { Events().push_back("deleted"); }
    void setUp() override { Events().push_back("setUp"); }
    void tearDown() override { Events().push_back("tearDown"); }
    void passes() { Events().push_back("test"); }
    void fails() {
        Events().push_back("test");
        // CPPUNIT_FAIL throws, so the next line is not reached; its event would show up in the log
        // if the failure did not end the method.
        CPPUNIT_FAIL("planted");
        Events().push_back("after the failure");
    }
};

TEST(TQTestCaller, RunsTheFixtureAndDeletesItOnce) {
    struct Case {
        const char* name;
        void (Recording::*method)();
        size_t failures;
    };
    // Both methods are held to the same event lists below, so tearDown has to run after a failure
    // just as after a pass.
    const Case cases[] = {{"passes", &Recording::passes, 0}, {"fails", &Recording::fails, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all fixtures; the first case's four events would otherwise stand in
        // front of the second's.
        Recording::Events().clear();
        // The caller is on the heap so that its deletion can be placed between the two looks at
        // the log.
        auto* caller = new TQTestCaller<Recording>(c.name, c.method, new Recording);
        EXPECT_EQ(caller->getName(), c.name);
        EXPECT_EQ(RunCppUnit(*caller).size(), c.failures);
        // No "deleted" yet: running the test leaves the fixture alive, and it goes only with its
        // caller. A second "deleted" after the delete below would mean it was freed twice.
        EXPECT_EQ(Recording::Events(), (std::vector<std::string>{"setUp", "test", "tearDown"}));
        delete caller;
        EXPECT_EQ(Recording::Events(), (std::vector<std::string>{"setUp", "test", "tearDown", "deleted"}));
    }
}

}  // namespace
