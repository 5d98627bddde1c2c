// Grammar sets: copies, the stored set and the three inputs it loads from.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "grammar_api/SpeechGrammarSet.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/SREGrammarSet.h"

namespace {

// Checks sets of grammars by what they parse: two small grammars with no words in common go into a
// set, and the set is stored, reloaded and copied. Four fixed sentences run through each grammar
// give a string of counts, and a reloaded set must give the same string. Loading recognises a
// stored set, a set of compiled images and a set of grammar logs. Refused input must leave the
// target's grammars in place.
const char kFirst[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $a;\n$a = alpha | bravo;\n";
const char kSecond[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $b;\n$b = charlie [delta];\n";

// The grammars are locals that end with this function, so the returned set works only because
// appending copies them.
SpeechGrammarSet TwoGrammars() {
    SpeechGrammarSet set;
    SpeechGrammar a, b;
    EXPECT_EQ(a.LoadGrammarFromBuffer(kFirst), 0);
    EXPECT_EQ(b.LoadGrammarFromBuffer(kSecond), 0);
    set.AppendGrammar(a);
    set.AppendGrammar(b);
    return set;
}

// Parse counts of each grammar of the set for the sentences, in order.
std::string Counts(SpeechGrammarSet& set) {
    std::string out;
    for (int i = 0; i < set.NumberOfGrammars(); ++i)
        for (const char* s : {"alpha", "charlie delta", "charlie", "zulu"})
            out += std::to_string(set.GetGrammar(i).ParseText(s));
    return out;
}

TEST(SpeechGrammarSet, StoredSetsRoundTripAndParseAlike) {
    SpeechGrammarSet set = TwoGrammars();
    const std::string counts = Counts(set);
    // Four digits per grammar, in sentence order. The first accepts just "alpha": 1000. The second
    // accepts "charlie delta" and "charlie", as delta is optional: 0110.
    EXPECT_EQ(counts, "10000110");
    clsTypedBTS tree(4096);
    ASSERT_TRUE(set.SaveToBTS(tree));
    EXPECT_TRUE(SpeechGrammarSet::ValidateBTSFormat(tree));
    SpeechGrammarSet back;
    ASSERT_TRUE(back.LoadFromBTS(tree));
    ASSERT_EQ(back.NumberOfGrammars(), 2);
    EXPECT_EQ(Counts(back), counts);

    SpeechGrammarSet empty;
    clsTypedBTS none(4096);
    empty.SaveToBTS(none);
    // The size is written even when it is 0. That entry lets an empty set pass validation, where a
    // tree without it would not be known as a set.
    EXPECT_EQ(none.GetInt("TQSG_GRAMMAR_SET_SIZE", -1), 0);
    EXPECT_TRUE(SpeechGrammarSet::ValidateBTSFormat(none));
    // A load replaces what the set held, so an empty set leaves none of the two grammars.
    ASSERT_TRUE(back.LoadFromBTS(none));
    EXPECT_EQ(back.NumberOfGrammars(), 0);
}

TEST(SpeechGrammarSet, InputsThatAreNoSet) {
    SpeechGrammarSet set = TwoGrammars();
    struct Case {
        const char* name;
        clsTypedBTS tree;
        bool valid;
        // The target starts with two grammars. A refused tree leaves both, while a count of -1 is
        // accepted as a set of none and empties the target.
        int grammars_after;
    };
    clsTypedBTS single(4096);
    set.GetGrammar(0).SaveGrammarToBTS(single);
    clsTypedBTS negative(4096);
    negative.AddInt(static_cast<unsigned long>(-1), "TQSG_GRAMMAR_SET_SIZE", -1);
    clsTypedBTS holed(4096);
    set.SaveToBTS(holed);
    clsTypedBTS item(4096);
    holed.GetBTS(item, "TQSG_GRAMMAR_SET_ITEM", true, 0);
    // The count now claims three items although only two were ever saved. The load must refuse the
    // whole set without having changed the target.
    holed.AddInt(3, "TQSG_GRAMMAR_SET_SIZE", -1);
    Case cases[] = {
        {"a single grammar file", single, false, 2},
        {"a count of -1", negative, true, 0},
        {"an item missing where the count says one", holed, false, 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechGrammarSet target = TwoGrammars();
        EXPECT_EQ(SpeechGrammarSet::ValidateBTSFormat(c.tree), c.valid);
        EXPECT_EQ(target.LoadFromBTS(c.tree), c.valid);
        EXPECT_EQ(target.NumberOfGrammars(), c.grammars_after);
    }
}

TEST(SpeechGrammarSet, RecogniserSetsAndGrammarLogSets) {
    SpeechGrammarSet set = TwoGrammars();
    SREGrammarSet recogniser;
    for (int i = 0; i < set.NumberOfGrammars(); ++i) {
        // Each grammar goes into the recogniser's set twice, as a compiled image and as a log, so
        // that both loads can be compared with the same originals.
        recogniser.AppendGrammarFile(set.GetGrammar(i).SREGrammarFormat(), nullptr, nullptr, 1.0);
        clsTypedBTS log(4096);
        recogniser.AppendGrammarLog(set.GetGrammar(i).SRGSGrammarLog(log));
    }
    clsTypedBTS both(4096);
    recogniser.SRGSLogToBTS(both);
    recogniser.SaveToFile(both);
    SpeechGrammarSet from_images;
    ASSERT_TRUE(from_images.LoadFromBTS(both));
    ASSERT_EQ(from_images.NumberOfGrammars(), 2);
    // Bare compiled images: they parse, and their source form is the empty grammar.
    EXPECT_EQ(Counts(from_images), Counts(set));

    clsTypedBTS logs(4096);
    // This tree gets the logs alone, so the set has to be rebuilt from source and still parse like
    // the originals.
    recogniser.SRGSLogToBTS(logs);
    EXPECT_TRUE(SpeechGrammarSet::ValidGrammarLogSetBTS(logs));
    SpeechGrammarSet from_logs;
    ASSERT_TRUE(from_logs.LoadFromBTS(logs));
    ASSERT_EQ(from_logs.NumberOfGrammars(), 2);
    EXPECT_EQ(Counts(from_logs), Counts(set));
}

TEST(SpeechGrammarSet, CopiesAreDeep) {
    SpeechGrammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(kFirst), 0);
    SpeechGrammarSet set;
    set.AppendGrammar(g);
    // The edit comes after the append. The original then accepts "zulu", while the grammar in the
    // set must not.
    g.AddRule("a", "zulu");
    EXPECT_EQ(set.GetGrammar(0).ParseText("zulu"), 0);
    EXPECT_EQ(g.ParseText("zulu"), 1);

    SpeechGrammarSet copy(set);
    SpeechGrammarSet assigned = TwoGrammars();
    assigned = set;
    // Clearing the source shows that neither the constructed nor the assigned set depends on its
    // storage.
    set.Clear();
    EXPECT_EQ(copy.NumberOfGrammars(), 1);
    EXPECT_EQ(assigned.NumberOfGrammars(), 1);
    EXPECT_EQ(copy.GetGrammar(0).ParseText("alpha"), 1);
    // An assignment that cleared the target before copying would lose the grammar here.
    assigned = assigned;
    EXPECT_EQ(assigned.NumberOfGrammars(), 1);
    // With one grammar, index 1 is the first past the end; both it and a negative index throw
    // instead of returning a reference.
    EXPECT_THROW(copy.GetGrammar(1), std::out_of_range);
    EXPECT_THROW(copy.GetGrammar(-1), std::out_of_range);
}

}  // namespace
