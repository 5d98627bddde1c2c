// Compiled grammar sets and recogniser grammar sets: the header merge, labels,
// roots and weights through a set, the stored records and the grammar logs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarSet.h"
#include "parsing/SREGrammarSet.h"
#include "parsing/ParsingTestUtil.h"
#include "parsing/TextParser.h"

namespace {

// The stored image of a compiled grammar in the given language and mode.
clsTypedBTS Image(const char* language, const char* mode = "voice", bool oov = false,
                  const char* rules = "root $a;\n$a = alpha;\n$b = bravo;\n") {
    // Only bits 1 and 4 of the load result count as failure here, so a result of 2 still passes.
    // An empty language writes no language line at all, which is how the cases below get a grammar
    // without one.
    ABNF_Grammar g;
    std::string text = "#ABNF 1.0 UTF-8;\n";
    if (*language) text += std::string("language ") + language + ";\n";
    text += std::string("mode ") + mode + ";\n" + rules;
    const int rc = g.LoadGrammarFromBuffer(text.c_str());
    EXPECT_EQ(rc & 5, 0) << text;
    CompiledGrammar c(g);
    c.header.UseOOV(oov);
    // The flag is set straight in the header after the grammar was compiled. Marking the image as
    // not current makes the next line write it with the flag, where an image made earlier would
    // lack it.
    c.image_current = false;
    return c.SREGrammarFormat();
}


// Appends each case's grammars in turn to one set and checks the header that results. Order
// matters: no language followed by en-US gives EN-US, while en-US followed by no language gives
// LANG_CONFLICT. Mode comes from the first grammar, and the out-of-vocabulary flag stays on once a
// grammar has set it.
TEST(CompiledGrammarSet, LanguageModeAndOovMerge) {
    struct Grammar {
        const char* language;
        const char* mode;
        bool oov;
    };
    struct Case {
        const char* name;
        std::vector<Grammar> grammars;
        // From here on the fields are what the set must report after the last append, not input.
        const char* language;
        const char* mode;
        bool oov;
    };
    const Case cases[] = {
        {"one language in two spellings", {{"EN-US", "voice", false}, {"en-us", "voice", false}}, "EN-US", "voice",
         false},
        {"two languages conflict for good",
         {{"EN-US", "voice", false}, {"fr-FR", "voice", false}, {"en-US", "voice", false}},
         "LANG_CONFLICT", "voice", false},
        {"a first grammar without language leaves it to the next", {{"", "dtmf", false}, {"en-US", "voice", false}},
         "EN-US", "dtmf", false},
        {"a later grammar without language conflicts", {{"en-US", "voice", false}, {"", "dtmf", false}},
         "LANG_CONFLICT", "voice", false},
        {"the first grammar's mode stays", {{"en-US", "dtmf", false}, {"en-US", "voice", false}}, "EN-US", "dtmf",
         false},
        {"one out-of-vocabulary grammar turns the flag on",
         {{"en-US", "voice", false}, {"en-US", "voice", true}, {"en-US", "voice", false}}, "EN-US", "voice", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledGrammarSet set;
        for (const Grammar& g : c.grammars) {
            clsTypedBTS image = Image(g.language, g.mode, g.oov);
            ASSERT_TRUE(set.AppendGrammarFile(image, TQSTRING::fString(""), TQSTRING::fString(""), 1.0));
        }
        // The comparison is case-sensitive, so it also fixes the spelling: a grammar that says
        // en-US must come out of the set as EN-US.
        EXPECT_STREQ(set.Language().c_str(), c.language);
        EXPECT_STREQ(set.Mode().c_str(), c.mode);
        EXPECT_EQ(set.UseOOV(), c.oov);
        // Copies carry the set header; a cleared set starts anew.
        CompiledGrammarSet copy(set);
        EXPECT_STREQ(copy.Language().c_str(), c.language);
        // Assignment is tested on a set that already exists, apart from the copy constructor
        // above, because the two are separate ways to lose the header or the grammars.
        CompiledGrammarSet assigned;
        assigned = set;
        EXPECT_STREQ(assigned.Mode().c_str(), c.mode);
        EXPECT_EQ(assigned.NumberOfGrammars(), set.NumberOfGrammars());
        set.Clear();
        EXPECT_STREQ(set.Language().c_str(), "");
        EXPECT_FALSE(set.UseOOV());
    }
}

// The grammar's own root is $a (alpha), and $b (bravo) is a second rule. Appending it with root b
// must therefore change what the set accepts, and the new root, label and weight must also survive
// saving and loading.
TEST(CompiledGrammarSet, LabelRootAndWeightOfAnAppendedGrammar) {
    CompiledGrammarSet set;
    clsTypedBTS image = Image("en-US");
    // A tree with nothing stored in it is no compiled grammar. The count of 1 after the next
    // append shows that the refused one left no entry behind.
    clsTypedBTS refused(4096);
    EXPECT_FALSE(set.AppendGrammarFile(refused, TQSTRING::fString("x"), TQSTRING::fString(""), 1.0));
    ASSERT_TRUE(set.AppendGrammarFile(image, TQSTRING::fString("names"), TQSTRING::fString("b"), 2.5));
    ASSERT_EQ(set.NumberOfGrammars(), 1u);

    clsTypedBTS& stored = set.GetGrammarFile(0);
    EXPECT_STREQ(stored.GetString("ROOT", -1), "b");
    double weight = 0;
    // The weight is stored as the raw bytes of a double, so it is copied out and not read as a
    // number. 2.5 has an exact binary form, which lets the test compare with plain equality.
    std::memcpy(&weight, stored.GetVoid("WT", -1), sizeof weight);
    EXPECT_EQ(weight, 2.5);
    // With $b as root, bravo gives one tree. The 0 for alpha means that the parse ran to its end
    // and found nothing; a parse stopped by a limit would give -1.
    EXPECT_EQ(parsing_test::TreeCount(*set.GetGrammar(0), "bravo"), 1);
    EXPECT_EQ(parsing_test::TreeCount(*set.GetGrammar(0), "alpha"), 0);

    // A label changed through the reference reaches the next image.
    set.GetGrammarLabel(0) = "renamed";
    clsTypedBTS header(4096);
    // The image is asked for again after the label was changed. The check holds only if this call
    // brings the stored header up to date with the label.
    set.GetGrammarFile(0).GetBTS(header, "TQSG_HEADER", true, -1);
    EXPECT_STREQ(header.GetString("LABEL", -1), "renamed");

    EXPECT_THROW(set.GetGrammar(1), std::out_of_range);
    EXPECT_THROW(set.GetGrammarFile(1), std::out_of_range);
    EXPECT_THROW(set.GetGrammarLabel(1), std::out_of_range);

    // Through the stored set.
    clsTypedBTS tree(4096);
    // The index given on saving has to be used again on loading: the StoredSets test shows that a
    // set saved at 2 is not found at -1.
    ASSERT_TRUE(set.SaveToFile(tree, -1));
    CompiledGrammarSet back;
    ASSERT_TRUE(back.LoadFromFile(tree, -1));
    ASSERT_EQ(back.NumberOfGrammars(), 1u);
    EXPECT_EQ(back.GetGrammar(0)->weight, 2.5);
    EXPECT_STREQ(back.GetGrammar(0)->root.c_str(), "b");
    EXPECT_EQ(parsing_test::TreeCount(*back.GetGrammar(0), "bravo"), 1);
}

TEST(CompiledGrammarSet, StoredSets) {
    CompiledGrammarSet empty;
    clsTypedBTS tree(4096);
    ASSERT_TRUE(empty.SaveToFile(tree, 2));
    EXPECT_TRUE(CompiledGrammarSet::ValidateFileFormat(tree, 2));
    EXPECT_FALSE(CompiledGrammarSet::ValidateFileFormat(tree, -1));
    CompiledGrammarSet loaded;
    clsTypedBTS image = Image("en-US");
    // The target holds one grammar before it loads the empty set. A count of 0 afterwards proves
    // that loading replaces the contents and does not add to them.
    loaded.AppendGrammarFile(image, TQSTRING::fString(""), TQSTRING::fString(""), 1.0);
    ASSERT_TRUE(loaded.LoadFromFile(tree, 2));
    EXPECT_EQ(loaded.NumberOfGrammars(), 0u);

    struct Case {
        const char* name;
        // Each function gets both parts of a stored set and damages just one of them, so a refusal
        // can be traced to a single cause.
        void (*spoil)(clsTypedBTS& set, clsTypedBTS& header);
    };
    // The good set holds one grammar, so a count of 3 promises two that do not exist. The string
    // "1" has the right value but the wrong type, and must be refused all the same.
    const Case cases[] = {
        {"a negative count", [](clsTypedBTS& s, clsTypedBTS&) { s.AddInt(static_cast<unsigned long>(-1), "NUM_GRAMMARS", -1); }},
        {"a count past the grammars", [](clsTypedBTS& s, clsTypedBTS&) { s.AddInt(3, "NUM_GRAMMARS", -1); }},
        {"a count that is no integer", [](clsTypedBTS& s, clsTypedBTS&) { s.AddString("1", "NUM_GRAMMARS", -1); }},
        {"a header without its language", [](clsTypedBTS&, clsTypedBTS& h) { h.NewBTS(4096); }},
    };
    CompiledGrammarSet one;
    one.AppendGrammarFile(image, TQSTRING::fString(""), TQSTRING::fString(""), 1.0);
    clsTypedBTS good(4096);
    one.SaveToFile(good, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS set(4096), header(4096);
        // Both parts are taken out, one is spoilt, and they are put into a new tree under the same
        // names and index. Apart from the damage, the tree keeps the layout that the loader
        // expects.
        good.GetBTS(set, "COMPILED_GRAMMAR_SET", true, -1);
        good.GetBTS(header, "COMPILED_GRAMMAR_SET_HEADER", true, -1);
        c.spoil(set, header);
        clsTypedBTS spoilt(4096);
        spoilt.AddBTS(set, "COMPILED_GRAMMAR_SET", -1, 0);
        spoilt.AddBTS(header, "COMPILED_GRAMMAR_SET_HEADER", -1, 0);
        EXPECT_FALSE(CompiledGrammarSet::ValidateFileFormat(spoilt, -1));
        // The target starts as a copy with one grammar. Still having one after the failed load
        // shows that the stored set is checked before the old contents are given up.
        CompiledGrammarSet target(one);
        EXPECT_FALSE(target.LoadFromFile(spoilt, -1));
        EXPECT_EQ(target.NumberOfGrammars(), 1u);
    }
}

TEST(CompiledGrammarSet, VocabularySizeCountsEveryTerminalAndNoneForAMapWithout) {
    CompiledGrammarSet set;
    clsTypedBTS two = Image("en-US");
    set.AppendGrammarFile(two, TQSTRING::fString(""), TQSTRING::fString(""), 1.0);
    const unsigned int with_two = set.ActiveVocabularySize();
    // This is a lower bound because the map may hold terminals besides alpha and bravo. Reaching 2
    // needs bravo too, although its rule $b cannot be reached from the root $a.
    EXPECT_GE(with_two, 2u);
    // A grammar whose stored map holds no terminals adds nothing.
    CompiledGrammar empty;
    clsTypedBTS none = empty.SREGrammarFormat();
    ASSERT_TRUE(set.AppendGrammarFile(none, TQSTRING::fString(""), TQSTRING::fString(""), 1.0));
    EXPECT_EQ(set.ActiveVocabularySize(), with_two);
}

TEST(SREGrammarSet, LogsAndGrammarsShareOneTree) {
    SREGrammarSet set;
    clsTypedBTS image = Image("en-US");
    ASSERT_TRUE(set.AppendGrammarFile(image, nullptr, nullptr, 1.0));
    EXPECT_STREQ(set.GetGrammarLabel(0), "");
    clsTypedBTS log(4096);
    log.AddString("names", "GP_LABEL", -1);
    EXPECT_TRUE(set.AppendGrammarLog(log));
    // Grammars and logs are counted apart: the log appended above must not raise the number of
    // grammars.
    EXPECT_EQ(set.NumberOfGrammars(), 1);
    EXPECT_EQ(set.GetLogSet().Size(), 1);
    EXPECT_THROW(set.GetGrammarFile(-1), std::out_of_range);
    EXPECT_THROW(set.GetGrammarLabel(1), std::out_of_range);

    clsTypedBTS tree(4096);
    // The logs have to be written before the compiled set. The end of this test writes them the
    // other way round and gets a tree that no longer validates.
    set.SRGSLogToBTS(tree);
    ASSERT_TRUE(set.SaveToFile(tree));
    EXPECT_TRUE(SREGrammarSet::ValidateFileFormat(tree));

    // Loaded twice: the logs are the stored ones, once.
    SREGrammarSet back;
    ASSERT_TRUE(back.LoadFromFile(tree));
    ASSERT_TRUE(back.LoadFromFile(tree));
    // If loading added to what was there, the second load would make both counts 2.
    EXPECT_EQ(back.NumberOfGrammars(), 1);
    ASSERT_EQ(back.GetLogSet().Size(), 1);
    EXPECT_STREQ(back.GetLogSet().GetLog(0).GetString("GP_LABEL", -1), "names");
    EXPECT_STREQ(back.Language(), "EN-US");
    EXPECT_STREQ(back.Mode(), "voice");

    // The other order loses the compiled set.
    clsTypedBTS other(4096);
    set.SaveToFile(other);
    set.SRGSLogToBTS(other);
    EXPECT_FALSE(SREGrammarSet::ValidateFileFormat(other));
}

TEST(SREGrammarSet, ARefusedCompiledPartChangesNothing) {
    SREGrammarSet set;
    clsTypedBTS image = Image("en-US");
    set.AppendGrammarFile(image, "names", "b", 1.0);
    clsTypedBTS log(4096);
    set.AppendGrammarLog(log);

    clsTypedBTS logs_only(4096);
    SREGrammarSet other;
    other.AppendGrammarLog(log);
    other.AppendGrammarLog(log);
    other.SRGSLogToBTS(logs_only);
    // The tree has two logs but no compiled set. A log count of 2 after the refusal would mean
    // that the logs were taken over before the compiled part was checked.
    EXPECT_FALSE(set.LoadFromFile(logs_only));
    EXPECT_EQ(set.NumberOfGrammars(), 1);
    EXPECT_EQ(set.GetLogSet().Size(), 1);

    // A forged log count reads only the logs that exist; a count without a log
    // at index 0 reads none.
    clsTypedBTS tree(4096);
    other.SRGSLogToBTS(tree);
    other.SaveToFile(tree);
    tree.AddInt(1000000, "NUMBER_SRGS_GRAMMAR_LOG", -1);
    // This load succeeds, so the old grammar gives way to the empty compiled set, and the two real
    // logs replace the single old one in spite of the count of 1000000.
    ASSERT_TRUE(set.LoadFromFile(tree));
    EXPECT_EQ(set.GetLogSet().Size(), 2);
    EXPECT_EQ(set.NumberOfGrammars(), 0);
    clsTypedBTS no_first(4096);
    other.SaveToFile(no_first);
    no_first.AddInt(1, "NUMBER_SRGS_GRAMMAR_LOG", -1);
    ASSERT_TRUE(set.LoadFromFile(no_first));
    // The set held two logs from the load before, so 0 also shows that they were dropped.
    EXPECT_EQ(set.GetLogSet().Size(), 0);

    // Copies are deep.
    SREGrammarSet a;
    a.AppendGrammarFile(image, "x", nullptr, 1.0);
    SREGrammarSet b(a);
    // Clearing the source first means that the copy's grammar and label text must be its own.
    a.Clear();
    EXPECT_EQ(b.NumberOfGrammars(), 1);
    EXPECT_STREQ(b.GetGrammarLabel(0), "x");
}

// Outside recognisers call the set through its virtual table: after the two
// destructors come LoadFromFile, then SaveToFile. Under the Itanium C++ ABI
// (GCC and Clang) a pointer to a virtual member holds 1 + its slot's byte
// offset in the table.
template <class Member>
size_t SlotOf(Member member) {
    // Mirrors the two words of a member pointer. For slot 2 with 8-byte pointers the byte offset
    // is 16, so ptr holds 17: 17 % 8 is 1, and (17 - 1) / 8 gives back 2.
    struct {
        uintptr_t ptr;
        ptrdiff_t adjustment;
    } held;
    static_assert(sizeof(member) == sizeof(held), "a pointer to member is two words");
    // The bytes are copied because C++ has no cast from a member pointer to an integer. The
    // assertion above keeps the sizes equal, so the copy cannot run over.
    std::memcpy(&held, &member, sizeof(held));
    EXPECT_EQ(held.ptr % sizeof(void*), 1u) << "not a virtual member";
    return (held.ptr - 1) / sizeof(void*);
}

// The destructor takes slots 0 and 1, one entry for the complete object and one that also frees
// it. A new virtual member declared ahead of these two, or a swap of them, would shift the slots
// and make outside callers reach the wrong function.
TEST(SREGrammarSet, VirtualSlotsAfterTheDestructors) {
    EXPECT_TRUE(std::has_virtual_destructor<SREGrammarSet>::value);
    EXPECT_EQ(SlotOf(&SREGrammarSet::LoadFromFile), 2u);
    EXPECT_EQ(SlotOf(&SREGrammarSet::SaveToFile), 3u);
}

}  // namespace
