// Interpretation results: their fields, equality, printing, and the stored
// record (scores clamped before truncation, refused value trees, refused
// records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "InterpretationTestUtil.h"
#include "clsTypedBTS.h"
#include "ecma_engine/JS_DATA_Storage.h"

namespace {

using namespace JS_DATA_TYPE;
using interp_test::Printed;
using interp_test::TaggedGrammar;

// The first interpretation of the text.
SpeechInterpretation Interpreted(TaggedGrammar& g, const char* text) {
    // An ambiguous grammar may give several interpretations, so the check is for at least one; the
    // callers use only the first.
    EXPECT_GE(g.Interpret(text), 1) << text;
    return g.parser.NumberOfInterpretations() ? g.parser.GetInterpretation(0) : SpeechInterpretation();
}

TEST(SpeechInterpretation, DefaultPrintsUndefined) {
    SpeechInterpretation empty;
    EXPECT_EQ(Printed(empty, 0), "[Undefined]");
    EXPECT_EQ(Printed(empty, 1), "[Undefined]");
    // Only modes 0 and 1 have a printer. Other numbers, on either side of that range, give null
    // and not an empty text.
    EXPECT_EQ(empty.InterpretationString(2), nullptr);
    EXPECT_EQ(empty.InterpretationString(-1), nullptr);
    EXPECT_STREQ(empty.InputSentence(), "");
    EXPECT_EQ(empty.Score(), 0);
    // Even an empty interpretation holds a value, of type JS_NULL, so callers can read its type
    // without a check for null.
    ASSERT_NE(empty.ResultData(), nullptr);
    EXPECT_EQ(empty.ResultData()->type, JS_NULL);
}

TEST(SpeechInterpretation, FieldsComeFromTheParse) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = new york {out = 1};\n");
    const SpeechInterpretation i = Interpreted(g, "new york");
    EXPECT_STREQ(i.InputSentence(), "new york");
    EXPECT_STREQ(i.Language(), "EN-US");
    EXPECT_STREQ(i.Mode(), "voice");
    EXPECT_STREQ(i.TagFormat(), "semantics/1.0.2006");
    // The result is named after the root rule, without the dollar sign.
    EXPECT_STREQ(i.ResultName(), "r");
    // The score is taken over from the parse tree without scaling.
    EXPECT_EQ(i.Score(), g.parser.GetParseTree(0).Score());
}

// Equal meanings are equal whatever their scores and input texts.
TEST(SpeechInterpretation, EqualityIgnoresScoreAndInput) {
    // Paris and rome share one tag and so the value 1, while london gets 2; only the value should
    // decide equality.
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = (paris | rome) {out = 1} | london {out = 2};\n");
    SpeechInterpretation paris = Interpreted(g, "paris");
    SpeechInterpretation rome = Interpreted(g, "rome");
    const SpeechInterpretation london = Interpreted(g, "london");
    // The two parses could score alike, so one score is set by hand to make sure that they differ.
    rome.Score(17);
    EXPECT_TRUE(paris == rome);
    EXPECT_FALSE(paris == london);
    SpeechInterpretation copy(london);
    EXPECT_TRUE(copy == london);
    copy = paris;
    EXPECT_TRUE(copy == paris);
    const SpeechInterpretation& same = copy;
    // Assignment to itself must keep the value: an operator that released the old value before
    // copying would lose it here.
    copy = same;
    EXPECT_TRUE(copy == paris);
}

TEST(SpeechInterpretation, PrintingReplacesTheLastText) {
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs 17 significant digits to
    // read back as the same number, while 0.1 stays short.
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {!{out = {a: 0.1, b: 0.1 + 0.2}}!};\n");
    const SpeechInterpretation i = Interpreted(g, "go");
    EXPECT_STREQ(i.InterpretationString(0), "{\n\ta : 0.1,\n\tb : 0.30000000000000004\n}");
    // This call overwrites the text of the call before it, so a pointer kept from mode 0 must not
    // be used after printing in mode 1.
    EXPECT_STREQ(i.InterpretationString(1), "<a>0.1</a><b>0.30000000000000004</b>");
    // One text slot, in the result value.
    EXPECT_EQ(i.ResultData()->text, "<a>0.1</a><b>0.30000000000000004</b>");
    // Printed doubles read back exactly.
    EXPECT_EQ(std::strtod("0.30000000000000004", nullptr), 0.1 + 0.2);
}

TEST(SpeechInterpretation, StoredAndLoadedAtAnIndex) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {!{out = {n: 1, s: 'x', l: [true]}}!};\n");
    SpeechInterpretation i = Interpreted(g, "go");
    struct Case {
        double score;
        int stored;
    };
    // Truncation goes toward zero, so -7.5 becomes -7 and not -8. Converting a double outside the
    // int range, or NaN, is undefined in C++, so those values must be settled before the cast:
    // 1e12 becomes the largest int and NaN becomes 0.
    const Case cases[] = {
        {812.9, 812},
        {-7.5, -7},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int>::max()},
        {-1e12, std::numeric_limits<int>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        i.Score(c.score);
        // A fresh tree for each score, so that no record of an earlier case is found at index 3.
        clsTypedBTS tree(4096);
        ASSERT_TRUE(i.SaveToFile(tree, 3));
        EXPECT_TRUE(SpeechInterpretation::ValidateFileFormat(tree, 3));
        // The index is part of the record's place: -1 is usable, as the next test shows, but
        // nothing was saved there in this tree.
        EXPECT_FALSE(SpeechInterpretation::ValidateFileFormat(tree, -1));
        SpeechInterpretation back;
        ASSERT_TRUE(back.LoadFromFile(tree, 3));
        EXPECT_EQ(back.Score(), c.stored);
        // Holds although 812.9 came back as 812, because equality ignores the score.
        EXPECT_TRUE(back == i);
        EXPECT_STREQ(back.InputSentence(), "go");
        EXPECT_STREQ(back.Mode(), "voice");
        EXPECT_EQ(Printed(back, 0), Printed(i, 0));
    }
}

TEST(SpeechInterpretation, RefusedRecordsChangeNothing) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {out = 5};\n");
    ASSERT_EQ(g.load_result & 5, 0);
    const SpeechInterpretation stored = Interpreted(g, "go");
    clsTypedBTS tree(4096);
    ASSERT_TRUE(stored.SaveToFile(tree, -1));
    // Puts a text under a score name into the record just saved at the same index, which is enough
    // to make the load refuse it.
    tree.AddString("812", "SEMANTIC_SCORE", -1);
    SpeechInterpretation kept = Interpreted(g, "go");
    // The mark of the old state. Both interpretations print 5, so a load that wrote fields before
    // it had checked the record would show in this score.
    kept.Score(3);
    EXPECT_FALSE(kept.LoadFromFile(tree, -1));
    EXPECT_EQ(kept.Score(), 3);
    EXPECT_EQ(Printed(kept, 0), "5");
}

// A value tree the writer refuses (here nested past the stored depth by hand)
// is no success, and the record is left as it was.
TEST(SpeechInterpretation, SavingFailsWhenTheValueCannotBeStored) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {!{out = {}}!};\n");
    SpeechInterpretation i = Interpreted(g, "go");
    // Points into the live result of the interpretation, so what is added below becomes part of
    // what SaveToFile has to write.
    T_DATA_OBJECT* out = i.ResultData()->GetObject();
    ASSERT_NE(out, nullptr);
    T_DATA_PRIMITIVE* deep = CreateInt();
    // Each turn wraps the value so far in a new array. The int ends up inside kMaxStoredDepth + 1
    // arrays, which are themselves inside the object.
    for (int d = 0; d < kMaxStoredDepth + 1; ++d) {
        T_DATA_ARRAY* a = CreateArray();
        a->elements.push_back(deep);
        deep = a;
    }
    out->AddPropertyData("deep", deep);
    clsTypedBTS tree(4096);
    EXPECT_FALSE(i.SaveToFile(tree, 0));
    // The plain fields must be absent too: a record holding the input and score but no value would
    // be half written.
    EXPECT_EQ(tree.EntryCount(), 0u);
}

}  // namespace
