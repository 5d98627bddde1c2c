// The compiled grammar: construction, its stored image and what the image
// keeps (root, weight), lazy tables and refused records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/ParsingTestUtil.h"
#include "parsing/TextParser.h"

namespace {

// The root is $a, and no rule refers to $b. A parse of "alpha" therefore succeeds under root a and
// "bravo" under root b, which is how the tests below tell which root a map really uses.
const char kGrammar[] =
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $a;\n$a = alpha;\n$b = bravo;\n";

// Gives each test its own source grammar. The check is an EXPECT because ASSERT cannot be used in
// a function that returns a value, so a test goes on after a failed load.
std::unique_ptr<ABNF_Grammar> Source() {
    auto g = std::make_unique<ABNF_Grammar>();
    EXPECT_EQ(g->LoadGrammarFromBuffer(kGrammar) & 5, 0);
    return g;
}

// Gives 0 when the entry does not have the size of a double. The tests expect 1.0 or 2.5, so a
// missing or damaged weight cannot pass for a stored one.
double StoredWeight(const clsTypedBTS& tree, long index) {
    double w = 0;
    if (tree.GetDataSize("WT", index) == sizeof w) std::memcpy(&w, tree.GetVoid("WT", index), sizeof w);
    return w;
}

// A missing entry reads as "(none)", which keeps it apart from a root stored as the empty string.
std::string StoredRoot(const clsTypedBTS& tree, long index) {
    const char* r = tree.GetString("ROOT", index);
    return r ? r : "(none)";
}

TEST(CompiledGrammar, DefaultAndCompiledStates) {
    CompiledGrammar empty;
    // The loaded flags mean that no stored table is waiting to be read, so they are true even for
    // a grammar without rules.
    EXPECT_TRUE(empty.map_loaded && empty.tokeniser_loaded);
    EXPECT_FALSE(empty.image_built || empty.image_current);
    EXPECT_EQ(empty.weight, 1.0);
    EXPECT_EQ(empty.production_map.rule_count, 0u);

    auto g = Source();
    CompiledGrammar c(*g);
    EXPECT_TRUE(c.map_loaded && c.tokeniser_loaded && c.image_built && c.image_current);
    EXPECT_STREQ(c.header.Language().c_str(), "EN-US");
    EXPECT_TRUE(CompiledGrammar::ValidateFileFormat(c.image, -1));
    // An image marked current says its root and weight.
    EXPECT_EQ(StoredRoot(c.image, -1), "");
    EXPECT_EQ(StoredWeight(c.image, -1), 1.0);
    EXPECT_EQ(parsing_test::TreeCount(c, "alpha"), 1);
    // No tree gives 0, whereas a parse stopped by a limit gives -1, so this also shows that the
    // parse ran to its end.
    EXPECT_EQ(parsing_test::TreeCount(c, "bravo"), 0);
}

TEST(CompiledGrammar, SavingIntoAnotherTreeWritesTheFiveKeysAtTheIndex) {
    auto g = Source();
    CompiledGrammar c(*g);
    clsTypedBTS tree(4096);
    ASSERT_TRUE(c.SaveToFile(tree, 3));
    for (const char* key : {"TQSG_HEADER", "WT", "ROOT", "PRODUCTION_MAP", "TEXT_TOKENISER"}) {
        EXPECT_TRUE(tree.KeyExists(key, 3)) << key;
        // The keys must appear at index 3 and not at -1, otherwise records kept at different
        // indexes of one tree would overwrite each other.
        EXPECT_FALSE(tree.KeyExists(key, -1)) << key;
    }
    EXPECT_EQ(StoredRoot(tree, 3), "");
    EXPECT_EQ(StoredWeight(tree, 3), 1.0);
    EXPECT_TRUE(CompiledGrammar::ValidateFileFormat(tree, 3));

    CompiledGrammar back;
    ASSERT_TRUE(back.LoadFromFile(tree, 3));
    // LoadFromFile takes over the image but leaves both tables unread. TreeCount loads the map
    // itself; the tokeniser has to be loaded by an explicit call before its first use.
    EXPECT_FALSE(back.map_loaded || back.tokeniser_loaded);
    EXPECT_TRUE(back.image_built && back.image_current);
    EXPECT_EQ(parsing_test::TreeCount(back, "alpha"), 1);
    EXPECT_TRUE(back.LoadTextTokeniser());
    EXPECT_EQ(back.tokeniser.TokeniseText("alpha"), 1);
}

TEST(CompiledGrammar, RootAndWeightSurviveEveryRoad) {
    auto g = Source();
    CompiledGrammar c(*g);
    c.SetRoot(TQSTRING::fString("b"));
    c.weight = 2.5;
    EXPECT_FALSE(c.image_current);
    // The image is stale at this point, yet "bravo" already parses: SetRoot changes the loaded map
    // at once and leaves the image to be refreshed later.
    EXPECT_EQ(parsing_test::TreeCount(c, "bravo"), 1);

    // The refreshed image keeps the stored map and says the root and weight.
    clsTypedBTS map_before(4096), map_after(4096);
    // The stored map is copied out first because SREGrammarFormat refreshes c.image itself and
    // returns a reference, so nothing of the earlier state would be left to compare.
    c.image.GetBTS(map_before, "PRODUCTION_MAP", true, -1);
    clsTypedBTS& image = c.SREGrammarFormat();
    EXPECT_TRUE(c.image_current);
    EXPECT_EQ(StoredRoot(image, -1), "b");
    EXPECT_EQ(StoredWeight(image, -1), 2.5);
    image.GetBTS(map_after, "PRODUCTION_MAP", true, -1);
    std::vector<unsigned char> before, after;
    map_before.WriteBTSImage(before);
    map_after.WriteBTSImage(after);
    // Equal bytes show that the new root is not written into the stored map. It lives in ROOT
    // alone, so whoever loads the map has to apply it afterwards.
    EXPECT_EQ(before, after);

    // Through a stored record and a lazy map load.
    CompiledGrammar loaded;
    ASSERT_TRUE(loaded.LoadFromFile(image, -1));
    EXPECT_STREQ(loaded.root.c_str(), "b");
    EXPECT_EQ(loaded.weight, 2.5);
    EXPECT_EQ(StoredRoot(loaded.SREGrammarFormat(), -1), "b");
    // The map loaded here was stored under root a. That "bravo" parses shows that the lazy load
    // applies the root taken from the record.
    EXPECT_EQ(parsing_test::TreeCount(loaded, "bravo"), 1);
    EXPECT_EQ(parsing_test::TreeCount(loaded, "alpha"), 0);

    // Recompiling keeps the root and applies it to the new map.
    c.LoadGrammar(*g);
    EXPECT_TRUE(c.image_current);
    EXPECT_EQ(StoredRoot(c.image, -1), "b");
    EXPECT_EQ(StoredWeight(c.image, -1), 2.5);
    EXPECT_EQ(parsing_test::TreeCount(c, "bravo"), 1);

    // An empty name keeps the root but marks the image stale.
    c.SetRoot(TQSTRING::fString(""));
    EXPECT_FALSE(c.image_current);
    EXPECT_STREQ(c.root.c_str(), "b");
}

TEST(CompiledGrammar, ARecordWithoutRootAndWeightGivesTheDefaults) {
    auto g = Source();
    CompiledGrammar c(*g);
    clsTypedBTS tree(4096);
    // Copies the three sub-trees and leaves out WT and ROOT, which a record may lack and still
    // load.
    for (const char* key : {"TQSG_HEADER", "PRODUCTION_MAP", "TEXT_TOKENISER"}) {
        clsTypedBTS sub(4096);
        c.image.GetBTS(sub, key, true, -1);
        tree.AddBTS(sub, key, -1, 0);
    }
    CompiledGrammar loaded;
    // Values other than the defaults are set first, so the checks below pass only if the load
    // really resets them.
    loaded.weight = 7;
    loaded.root = "x";
    ASSERT_TRUE(loaded.LoadFromFile(tree, -1));
    EXPECT_EQ(loaded.weight, 1.0);
    EXPECT_STREQ(loaded.root.c_str(), "");
}

TEST(CompiledGrammar, RefusedRecordsChangeNothing) {
    auto g = Source();
    CompiledGrammar c(*g);
    struct Case {
        const char* name;
        void (*spoil)(clsTypedBTS&);
    };
    // Each case overwrites one entry of a good image. A key that is present with the wrong type is
    // refused, and so is a header of the right type with nothing in it.
    const Case cases[] = {
        {"header as a string", [](clsTypedBTS& t) { t.AddString("x", "TQSG_HEADER", -1); }},
        {"no production map", [](clsTypedBTS& t) { t.AddInt(1, "PRODUCTION_MAP", -1); }},
        {"no tokeniser", [](clsTypedBTS& t) { t.AddString("x", "TEXT_TOKENISER", -1); }},
        {"a weight of three bytes", [](clsTypedBTS& t) { t.AddVoid("abc", 3, "WT", -1); }},
        {"a root that is no string", [](clsTypedBTS& t) { t.AddInt(5, "ROOT", -1); }},
        {"a header without its keys", [](clsTypedBTS& t) { t.AddBTS(clsTypedBTS(4096), "TQSG_HEADER", -1, 0); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clsTypedBTS tree(c.image);
        k.spoil(tree);
        EXPECT_FALSE(CompiledGrammar::ValidateFileFormat(tree, -1));
        CompiledGrammar target(c);
        // The image stores weight 1.0, so a target that still says 3 was not touched by the
        // refused load, not even in part.
        target.weight = 3;
        EXPECT_FALSE(target.LoadFromFile(tree, -1));
        EXPECT_EQ(target.weight, 3);
        EXPECT_TRUE(target.map_loaded);
        EXPECT_EQ(parsing_test::TreeCount(target, "alpha"), 1);
    }
}

TEST(CompiledGrammar, StoredTablesThatDoNotLoadLeaveTheEmptyMapAndSaySo) {
    auto g = Source();
    CompiledGrammar c(*g);
    struct Case {
        const char* name;
        bool markers;  // spoil the markers instead of the whole table
    };
    for (const Case& k : {Case{"a table that is no map", false}, Case{"symbol 1 is no end-of-rule marker", true}}) {
        SCOPED_TRACE(k.name);
        clsTypedBTS map(4096);
        c.image.GetBTS(map, "PRODUCTION_MAP", true, -1);
        if (k.markers) {
            // Symbol records are 88 bytes of 32-bit fields; the kind is the last one.
            const unsigned long size = map.GetDataSize("USER_DEFINED_SYMBOL_TABLE", -1);
            std::vector<unsigned char> symbols(size);
            std::memcpy(symbols.data(), map.GetVoid("USER_DEFINED_SYMBOL_TABLE", -1), size);
            // The write below ends at byte 176, inside the second record; the size check keeps it
            // within the buffer.
            ASSERT_GE(size, 3u * 88u);
            const uint32_t terminal = 64;
            // Record 1 starts at byte 88 and its kind lies 84 bytes further on, so bytes 172 to
            // 175 are replaced. The table keeps its size, and only the kind of symbol 1 is wrong.
            std::memcpy(&symbols[88 + 84], &terminal, 4);
            map.AddVoid(symbols.data(), size, "USER_DEFINED_SYMBOL_TABLE", -1);
        } else {
            map.AddVoid("xx", 2, "RULE_TABLE", -1);
        }
        clsTypedBTS tree(c.image);
        tree.AddBTS(map, "PRODUCTION_MAP", -1, 0);
        // Validation does not look inside the tables, so the record is accepted and the damage
        // shows only when the map is loaded.
        ASSERT_TRUE(CompiledGrammar::ValidateFileFormat(tree, -1));
        // Starts as a copy of c with a filled map, so a rule count of 0 below shows that the old
        // map was dropped and not kept in use.
        CompiledGrammar loaded(c);
        ASSERT_TRUE(loaded.LoadFromFile(tree, -1));
        EXPECT_FALSE(loaded.LoadProductionMap());
        // The flag is set after a failed load too, so it says that the load was attempted, not
        // that it succeeded. The return value of LoadProductionMap tells the two apart.
        EXPECT_TRUE(loaded.map_loaded);
        EXPECT_EQ(loaded.production_map.rule_count, 0u);
        EXPECT_EQ(parsing_test::TreeCount(loaded, "alpha"), 0);
    }
    clsTypedBTS tree(c.image);
    tree.AddString("x", "TEXT_TOKENISER", -1);
    // The empty tree takes the place of the string, which gives the key the type LoadFromFile
    // accepts. The failure then comes from LoadTextTokeniser, and the tokeniser finds no words.
    tree.AddBTS(clsTypedBTS(4096), "TEXT_TOKENISER", -1, 0);
    CompiledGrammar loaded(c);
    ASSERT_TRUE(loaded.LoadFromFile(tree, -1));
    EXPECT_FALSE(loaded.LoadTextTokeniser());
    EXPECT_EQ(loaded.tokeniser.TokeniseText("alpha"), 0);
}

TEST(CompiledGrammar, AnAssignedGrammarKeepsItsTablesUnloadedUntilFirstUse) {
    auto g = Source();
    CompiledGrammar c(*g);
    CompiledGrammar loaded;
    ASSERT_TRUE(loaded.LoadFromFile(c.image, -1));
    // The target begins with loaded tables. After the assignment they must be gone, or it would go
    // on parsing with its old map; the parse at the end reads the map from the assigned image.
    CompiledGrammar target(c);
    target = loaded;
    EXPECT_FALSE(target.map_loaded || target.tokeniser_loaded);
    EXPECT_EQ(target.production_map.rule_count, 0u);
    EXPECT_EQ(parsing_test::TreeCount(target, "alpha"), 1);
}

}  // namespace
