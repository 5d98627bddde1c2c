// Building parse trees from parser paths and from stored records, and the
// parse-tree record: its keys, round trips, refusals and filler handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TreeRecord.h"
#include "TreeTestUtil.h"
#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SpeechParseTree.h"

namespace {

using tree_test::ExpectWellFormed;
using tree_test::Node;
using tree_test::Print;
using tree_test::Record;
using tree_test::Symbols;
using tree_test::Tree;
using tree_test::Words;

// The words' tokens in order: word@begin-end.
std::string TokenTrace(const SpeechParseTree& tree) {
    std::string out;
    for (auto w = tree.TerminalsBegin(); w != tree.TerminalsEnd(); ++w) {
        if (!out.empty()) out += " ";
        // The words come out in upper case, while the printed tree keeps the grammar's spelling,
        // and an OOV token ends in a question mark: "a ~zorg" under "$s a % ]" gives A@0-9
        // %%%@10-19?. Every word node needs a token here, since its pointer is dereferenced.
        out += std::string(w->token->Word()) + "@" + std::to_string(w->token->BeginFrame()) + "-" +
               std::to_string(w->token->EndFrame()) + (w->token->IsOOV() ? "?" : "");
    }
    return out;
}

// Reads one nested section out of a record. The index -1 is the one the sections are stored under,
// both in tree_test::Record and in the records these tests save.
clsTypedBTS Section(clsTypedBTS& record, const char* key) {
    clsTypedBTS out(4096);
    record.GetBTS(out, key, true, -1);
    return out;
}

// Builders for stored symbol lists, the flat form of a tree: {Rule("s"), Word("a"), Close()}
// stands for $s["a"]. A Close ends the innermost open rule, so its place in the list decides the
// nesting.
PCFG_Symbol Rule(const char* name) { return CreateNamedRuleSymbol(name, name, 0); }
PCFG_Symbol Word(const char* word) { return CreateTerminalSymbol(word, 0); }
PCFG_Symbol Close() { return CreateEndOfRuleSymbol(); }

// Words and wildcards take the tokens one by one, in path order, even inside a garbage rule that
// is then dropped. With "a ~zorg b" the wildcard uses up frames 10-19 before its garbage rule
// goes, so b gets 20-29. If dropped words took no token, b would wrongly end up with the frames of
// zorg.
TEST(ParseTreeFromPath, Shapes) {
    // In the printed form a rule is $name[children], an unnamed rule a bare $, and a tag
    // {!{text}!}. End-of-rule nodes do not show, so an empty rule prints as $e[]. An empty token
    // string means that no word is left in the tree.
    const struct {
        const char* path;
        const char* words;
        const char* printed;
        const char* tokens;
    } cases[] = {
        {"$s a b ]", "a b", "$s[\"a\",\"b\"]", "A@0-9 B@10-19"},
        {"$s $e ] a ]", "a", "$s[$e[],\"a\"]", "A@0-9"},
        {"$s ]", "", "$s[]", ""},
        {"$s {t} a {u} ]", "a", "$s[{!{t}!},\"a\",{!{u}!}]", "A@0-9"},
        {"$s % ]", "~zorg", "$s[\"%%%\"]", "%%%@0-9?"},
        {"$s $VOID ] a ]", "a", "$s[$VOID[],\"a\"]", "A@0-9"},
        {"$s # a ] ]", "a", "$s[$[\"a\"]]", "A@0-9"},
        {"$s a $GARBAGE % $GARBAGE ] ] b ]", "a ~zorg b", "$s[\"a\",\"b\"]", "A@0-9 B@20-29"},
        {"$s $GARBAGE % $GARBAGE % $GARBAGE ] ] ] ]", "~x ~y", "$s[]", ""},
        {"$s $a $GARBAGE ] x ] ]", "x", "$s[$a[\"x\"]]", "X@0-9"},
        // Tokens the parser matched are taken as they are: fillers too.
        {"$s $GARBAGE % $GARBAGE ] ] help ]", "~sil help", "$s[\"help\"]", "HELP@10-19"},
        {"$s sil help ]", "sil help", "$s[\"sil\",\"help\"]", "SIL@0-9 HELP@10-19"},
        {"$s <sil> [noise] +laugh+ ]", "<sil> [noise] +laugh+", "$s[\"<sil>\",\"[noise]\",\"+laugh+\"]",
         "<SIL>@0-9 [NOISE]@10-19 +LAUGH+@20-29"},
        // A path that stops early still closes every rule; symbols after the
        // root's end are ignored.
        {"$s $a b", "b", "$s[$a[\"b\"]]", "B@0-9"},
        {"$s a ] b ]", "a b", "$s[\"a\"]", "A@0-9"},
        {"$s a ]", "a b c", "$s[\"a\"]", "A@0-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SpeechParseTree tree = Tree(c.path, Words(c.words), GrammarHeader(), -9);
        // The links are checked apart from the text, because parents, previous siblings and levels
        // do not appear in the printed tree.
        ExpectWellFormed(tree);
        EXPECT_EQ(c.printed, Print(tree));
        EXPECT_EQ(c.tokens, TokenTrace(tree));
    }
}

// A named rule with the label GARBAGE is removed like a rule of the garbage kind. Its word b still
// takes the second token, so c keeps frames 20-29.
TEST(ParseTreeFromPath, RuleLabelledGarbageLeavesTheTree) {
    Symbols symbols;
    // The path holds pointers into symbols, which must therefore outlive it. Symbols stores its
    // records and texts in deques, where push_back leaves earlier elements in place, so further
    // Make and Path calls do not invalidate the pointers already collected.
    std::vector<const PCFG_IndexedSymbol*> path = symbols.Path("$s a");
    // Made by hand because the notation turns $GARBAGE into a GARBAGE_RULE, whereas this case
    // needs the type NR with that label.
    path.push_back(symbols.Make(PCFG_Symbol::NR, "GARBAGE", "GARBAGE"));
    for (const auto* s : symbols.Path("b ] c ]")) path.push_back(s);
    const SpeechParseTree tree(path, 0, Words("a b c"), GrammarHeader());
    ExpectWellFormed(tree);
    EXPECT_EQ("$s[\"a\",\"c\"]", Print(tree));
    EXPECT_EQ("A@0-9 C@20-29", TokenTrace(tree));
}

// The cases run dry at different depths: in the root, two rules down with nothing built, and
// inside $c after $a has been closed and y placed in $b. In the last one the garbage wildcard
// takes the single token, which leaves none for a.
TEST(ParseTreeFromPath, RunningOutOfTokensThrowsAndLeavesNothing) {
    const struct {
        const char* path;
        const char* words;
    } cases[] = {
        {"$s a b ]", "a"},
        {"$s $a $b x ] ] ]", ""},
        {"$s $a x {t} ] $b y $c z ] ] ]", "x y"},
        {"$s $GARBAGE % ] a ]", "~x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The exception is a plain C string, so it is caught by hand to compare its text.
        // ADD_FAILURE is reached only when Tree returns normally; an exception of another type
        // passes this handler and is reported by the test framework.
        try {
            Tree(c.path, Words(c.words));
            ADD_FAILURE() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ("input tokens dont match parse", text);
        }
    }
}

// Calls the builder directly on a parent, to see what a failure leaves behind. $a takes the single
// token for x and is complete when y finds none, so the finished $a has to be unlinked from the
// parent again, not just the node that failed.
TEST(ParseTreeFromPath, RecursiveCreateLeavesTheParentAsItWasOnFailure) {
    Node parent;
    // The parent starts with its end-of-rule node as last_child and no first_child. The checks
    // below expect exactly this state after the throw.
    parent.last_child = new Node(&parent, CreateEndOfRuleSymbol(), nullptr);
    const std::vector<PCFG_Symbol> symbols{Rule("a"), Word("x"), Close(), Word("y"), Close()};
    const SpeechTokenList tokens = Words("x");
    const PCFG_Symbol* cursor = symbols.data();
    SpeechTokenList::ConstIterator token = tokens.Begin();
    EXPECT_THROW(SpeechParseTree::recursive_create(cursor, symbols.data() + symbols.size(), token, tokens.End(),
                                                   &parent, true),
                 const char*);
    EXPECT_EQ(nullptr, parent.first_child);
    EXPECT_EQ(nullptr, parent.last_child->previous_sibling);
    // Allocated by this test and released here, after the last check that reads it.
    delete parent.last_child;
}

// Paths as the parser hands them over: symbol records of a compiled map, the
// map's own END_OF_RULE symbol closing each named rule.
class CompiledPath : public ::testing::Test {
protected:
    // A load result of 0 is success. On another result the ASSERT leaves Load before the map is
    // filled; it returns from this helper, not from the test that called it.
    void Load(const char* text) {
        ASSERT_EQ(0, grammar.LoadGrammarFromBuffer(text));
        map.LoadGrammar(grammar);
    }
    // Returns the first symbol of the type and, if an id is given, with exactly that id. Without
    // an id the table order decides, which suits kinds where any match will do, such as the
    // garbage rule or the one tag of a small grammar. A miss records a failure and returns null.
    const PCFG_IndexedSymbol* Find(int type, const char* id = nullptr) {
        for (unsigned i = 0; i < map.symbol_count; ++i)
            if (map.symbol_table[i].type == type && (!id || std::strcmp(map.symbol_table[i].id, id) == 0))
                return &map.symbol_table[i];
        ADD_FAILURE() << "no symbol " << type << " " << (id ? id : "");
        return nullptr;
    }
    // Relies on slot 1 of the table holding the map's END_OF_RULE symbol. The same record closes
    // every rule of a path, so it may occur in it many times.
    const PCFG_IndexedSymbol* End() { return &map.symbol_table[1]; }

    ABNF_Grammar grammar;
    // The paths point into this map's table, so it must stay loaded and unchanged while they are
    // in use. The framework makes a new fixture for each test, which keeps the grammars of the
    // tests apart.
    PCFG_ProductionMap map;
};

TEST_F(CompiledPath, SilenceMatchedByGarbageBuilds) {
    // The path of "sil help" against $GARBAGE help, through the garbage rules
    // that every map holds.
    Load("#ABNF 1.0;\nlanguage en-US;\nroot $s;\n$s = help;\n");
    const PCFG_IndexedSymbol* garbage = Find(PCFG_Symbol::GARBAGE_RULE);
    // The garbage rule is recursive: the outer one holds the wildcard and a second garbage rule
    // that closes at once, hence two End() in a row. In the short notation this is "$s $GARBAGE %
    // $GARBAGE ] ] help ]", with one symbol record used for both garbage rules.
    const std::vector<const PCFG_IndexedSymbol*> path{Find(PCFG_Symbol::NR, "s"), garbage,
                                                      Find(PCFG_Symbol::WILDCARD), garbage, End(), End(),
                                                      Find(PCFG_Symbol::TER, "help"), End()};
    SpeechTokenList tokens;
    tokens.AppendToken(SpeechToken("sil", "s ih l", 0, 20, 900, true));
    tokens.AppendToken(SpeechToken("help", "hh eh l p", 21, 50, 800, false));
    const SpeechParseTree tree(path, -5, tokens, grammar.GetHeader());
    ExpectWellFormed(tree);
    ASSERT_EQ("$s[\"help\"]", Print(tree));
    EXPECT_EQ("HELP@21-50", TokenTrace(tree));
    // The start time comes from the first word left in the tree: help begins in frame 21, which
    // gives 210. The silence at frame 0 went with its garbage rule and does not count.
    EXPECT_EQ(210, tree.Root()->StartTime());
}

TEST_F(CompiledPath, NamedRulesAndTags) {
    Load("#ABNF 1.0;\nlanguage en-US;\ntag-format <semantics/1.0>;\nroot $s;\n"
         "$s = $digit {out = $digit};\n$digit = one;\n");
    const std::vector<const PCFG_IndexedSymbol*> path{
        Find(PCFG_Symbol::NR, "s"), Find(PCFG_Symbol::NR, "digit"), Find(PCFG_Symbol::TER, "one"), End(),
        Find(PCFG_Symbol::TAG), End()};
    // The token is ONE and the grammar word is one: the tree prints the spelling of the symbol.
    // Tag format and language come from the grammar's header, the language in upper case.
    const SpeechParseTree tree(path, 0, Words("ONE"), grammar.GetHeader());
    ExpectWellFormed(tree);
    ASSERT_EQ("$s[$digit[\"one\"],{!{out = $digit}!}]", Print(tree));
    EXPECT_STREQ("semantics/1.0", tree.TagFormat());
    EXPECT_STREQ("EN-US", tree.Language());
}

TEST(ParseTreeRecord, RoundTrip) {
    GrammarHeader header;
    header.Language("de-de");
    header.TagFormat("semantics/1.0-literals");
    header.AddHeaderTag("h1");
    // The tokens cover what could get lost in storage: mixed case, an OOV word without phonemes,
    // and a negative begin frame.
    SpeechTokenList tokens;
    tokens.AppendToken(SpeechToken("Zug", "ts uu k", 3, 40, 810, false));
    tokens.AppendToken(SpeechToken("xyz", "", 41, 60, 120, true));
    tokens.AppendToken(SpeechToken("nach", "n a x", -2, 90, 640, false));
    const SpeechParseTree tree =
        Tree("$s $train zug {t1} ] % $e ] $to nach ] {t2} ]", tokens, header, -4321);

    clsTypedBTS record(4096);
    // Saving must clear the record first. Afterwards it holds just the three sections, SCORE and
    // SPT_VERSION, which makes the 5 entries expected below; a surviving OTHER would make 6.
    record.AddString("junk", "OTHER", -1);
    ASSERT_TRUE(SaveSpeechParseTreeToFile(record, tree));
    EXPECT_EQ(5u, record.EntryCount());
    EXPECT_EQ(2, record.GetInt("SPT_VERSION", -1));
    EXPECT_EQ(-4321, record.GetInt("SCORE", -1));
    clsTypedBTS symbols = Section(record, "SYMBOL_BTS");
    EXPECT_EQ(13, symbols.GetInt("N", -1));
    // The symbols are stored in the order of the path, each END_OF_RULE at the place where its
    // rule closes. That order alone lets the loader rebuild the nesting. The path above has 13
    // items, so N is 13.
    const char* const types[] = {"NR",       "NR", "TER",         "TAG", "END_OF_RULE", "WILDCARD",   "NR",
                                 "END_OF_RULE", "NR", "TER", "END_OF_RULE", "TAG",      "END_OF_RULE"};
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(types[i], symbols.GetString("TYPE", i)) << i;
    EXPECT_STREQ("train", symbols.GetString("LABEL", 1));
    clsTypedBTS input = Section(record, "INPUT_BTS");
    EXPECT_EQ(3, input.GetInt("FCOUNT", -1));
    EXPECT_STREQ("ZUG", input.GetString("FCO", 0));
    EXPECT_STREQ("%%%", input.GetString("FCO", 1));
    EXPECT_EQ(1, input.GetInt("SPEECH_TOKEN_IS_OOV", 1));
    clsTypedBTS stored_header = Section(record, "HEADER_BTS");
    EXPECT_TRUE(GrammarHeader::ValidateBTSFormat(stored_header, -1));

    // The target already holds another tree, so this also shows that loading replaces the old
    // content instead of adding to it.
    SpeechParseTree loaded = Tree("$other x ]", Words("x"));
    ASSERT_TRUE(LoadSpeechParseTreeFromFile(record, loaded));
    ExpectWellFormed(loaded);
    EXPECT_EQ(Print(tree), Print(loaded));
    EXPECT_EQ("ZUG@3-40 %%%@41-60? NACH@-2-90", TokenTrace(loaded));
    // The phonemes of the words are joined with " & ". The middle word has none and leaves no
    // empty part between two separators.
    EXPECT_STREQ("ts uu k & n a x", loaded.Root()->Phonemes());
    EXPECT_STREQ("DE-DE", loaded.Language());
    EXPECT_STREQ("semantics/1.0-literals", loaded.TagFormat());
    EXPECT_STREQ("h1", loaded.HeaderTag(0));
    EXPECT_FALSE(loaded == tree);  // a tree with a wildcard word equals no tree
    clsTypedBTS again(4096);
    // The stored score is read back by saving once more. It is still -4321 because the record has
    // version 2; older versions get a new score on loading.
    loaded.SaveToFile(again);
    EXPECT_EQ(-4321, again.GetInt("SCORE", -1));
    // Third child of the root, after $train and the wildcard. An empty rule is not childless: its
    // end-of-rule node is both first and last child.
    const Node* empty = loaded.Root()->first_child->next_sibling->next_sibling;
    EXPECT_STREQ("e", empty->RuleName());
    EXPECT_EQ(empty->first_child, empty->last_child);
    EXPECT_EQ(PCFG_Symbol::END_OF_RULE, empty->first_child->symbol.type);
}

TEST(ParseTreeRecord, DefaultTree) {
    clsTypedBTS record(4096);
    // The root of a default tree has no end-of-rule node, yet the record gets one, so that every
    // stored rule is closed. After loading, the root therefore has a child that the default tree
    // lacks, while both print as $NOINPUT[].
    ASSERT_TRUE(SpeechParseTree().SaveToFile(record));
    clsTypedBTS symbols = Section(record, "SYMBOL_BTS");
    EXPECT_EQ(2, symbols.GetInt("N", -1));
    EXPECT_STREQ("NOINPUT", symbols.GetString("LABEL", 0));
    EXPECT_STREQ("END_OF_RULE", symbols.GetString("TYPE", 1));
    EXPECT_EQ(0, Section(record, "INPUT_BTS").GetInt("FCOUNT", -1));
    EXPECT_EQ(PCFG_LOG_ZERO, record.GetInt("SCORE", -1));
    EXPECT_EQ(2, record.GetInt("SPT_VERSION", -1));

    SpeechParseTree loaded = Tree("$x ]", Words(""));
    ASSERT_TRUE(loaded.LoadFromFile(record));
    const Node* root = loaded.Root();
    ASSERT_NE(nullptr, root->last_child);
    EXPECT_EQ(root->first_child, root->last_child);
    EXPECT_EQ("$NOINPUT[]", Print(loaded));
    EXPECT_EQ(0, loaded.Score());
}

TEST(ParseTreeRecord, RecordsThatDoNotBuildLeaveTheTree) {
    std::vector<PCFG_Symbol> deep;
    // The bound is inclusive, which gives kMaxStoredNesting + 1 nested rules, one too many. They
    // need no Close, since rules still open at the end of the list are closed by the loader; depth
    // is the one reason for refusal here.
    for (int i = 0; i <= SpeechParseTree::kMaxStoredNesting; ++i) deep.push_back(Rule("r"));
    // The root must be a rule, and every word must find a token. In "only fillers for a word" both
    // tokens are skipped in the search for a, so it fails although two tokens are present.
    const struct {
        const char* name;
        clsTypedBTS record;
    } cases[] = {
        {"no sections", clsTypedBTS(4096)},
        {"N 0", Record({}, Words(""))},
        {"first symbol a word", Record({Word("a"), Close()}, Words("a"))},
        {"first symbol a tag", Record({CreateTagSymbol("t", 0), Close()}, Words(""))},
        {"first symbol an end of rule", Record({Close(), Rule("s"), Close()}, Words(""))},
        {"fewer tokens than words", Record({Rule("s"), Word("a"), Word("b"), Close()}, Words("a"))},
        {"only fillers for a word", Record({Rule("s"), Word("a"), Close()}, Words("sil [noise]"))},
        {"nested too deep", Record(deep, Words(""))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree has content and a score of its own, so a load that changes it before failing
        // would show in the printed form or in the -12 saved below.
        SpeechParseTree tree = Tree("$keep me ]", Words("me"), GrammarHeader(), -12);
        clsTypedBTS record = c.record;
        EXPECT_FALSE(tree.LoadFromFile(record));
        EXPECT_EQ("$keep[\"me\"]", Print(tree));
        clsTypedBTS saved(4096);
        tree.SaveToFile(saved);
        EXPECT_EQ(-12, saved.GetInt("SCORE", -1));
    }

    // One rule fewer is exactly the limit and must load, which pins the bound from both sides.
    deep.pop_back();
    clsTypedBTS at_limit = Record(deep, Words(""));
    SpeechParseTree tree;
    EXPECT_TRUE(tree.LoadFromFile(at_limit));
    // A rule with a nested rule has that rule and an end-of-rule node as children; the innermost
    // has the latter alone, so first and last child coincide and the descent stops. The root is at
    // level 0, hence the deepest level is kMaxStoredNesting - 1.
    const Node* innermost = tree.Root();
    while (innermost->first_child != innermost->last_child) innermost = innermost->first_child;
    EXPECT_EQ(SpeechParseTree::kMaxStoredNesting - 1, innermost->Level());
}

TEST(ParseTreeRecord, CountsBeyondTheEntriesAreRefused) {
    for (int n : {3, 100, 0x7fffffff}) {
        SCOPED_TRACE(n);
        clsTypedBTS record = Record({Rule("s"), Close()}, Words(""));
        clsTypedBTS symbols = Section(record, "SYMBOL_BTS");
        // Overwrites the count of 2 that Record wrote, leaving the symbols alone. The changed
        // section is then put back into the record under its old key.
        symbols.AddInt(static_cast<uint32_t>(n), "N", -1);
        record.AddBTS(symbols, "SYMBOL_BTS", -1, 0);
        SpeechParseTree tree;
        // 3 symbols claimed, 2 stored: the third reads as an empty unnamed rule
        // and still fits the entries present; past them the record is refused.
        EXPECT_EQ(n == 3, tree.LoadFromFile(record));
    }
}

// From version 2 on, the stored score of -777 stays. A lower version or none has it replaced by a
// rating chosen by the tag format. The 624 is the cube root of 900 * 900 * 300, as x counts twice
// for its two phonemes.
TEST(ParseTreeRecord, VersionDecidesWhetherTheStoredScoreStays) {
    // x: two phonemes at 900; rule R over y: one phoneme at 300; a tag reading R.
    // The interpretation rating is R's 300, the geometric one 624.
    SpeechTokenList tokens;
    tokens.AppendToken(SpeechToken("x", "k s", 0, 9, 900, false));
    tokens.AppendToken(SpeechToken("y", "w", 10, 19, 300, false));
    const struct {
        int version;  // -1: no SPT_VERSION key
        const char* tag_format;
        bool keeps;
        int rating;
    } cases[] = {
        {2, "semantics/1.0", true, 300},   {5, "semantics/1.0", true, 300},
        {-1, "semantics/1.0", false, 300}, {0, "tesqoran/1.0", false, 300},
        {1, "semantics/1.0.2006", false, 300}, {1, "semantics/1.0.2006-literals", false, 300},
        {1, "semantics/1.0-literals", false, 624}, {0, "", false, 624},
        {2, "other/1.0", true, 624},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.tag_format);
        GrammarHeader header;
        header.TagFormat(c.tag_format);
        const SpeechParseTree source = Tree("$s x $R y ] {$R} ]", tokens, header, -777);
        clsTypedBTS record(4096);
        source.SaveToFile(record);
        if (c.version < 0)
            record = [&] {
                // Builds the record anew from its sections and score, leaving out SPT_VERSION, to
                // get one without the key.
                clsTypedBTS without(4096);
                for (const char* key : {"SYMBOL_BTS", "INPUT_BTS", "HEADER_BTS"})
                    without.AddBTS(Section(record, key), key, -1, 0);
                without.AddInt(static_cast<uint32_t>(-777), "SCORE", -1);
                return without;
            }();
        else
            record.AddInt(static_cast<uint32_t>(c.version), "SPT_VERSION", -1);

        SpeechParseTree loaded;
        ASSERT_TRUE(loaded.LoadFromFile(record));
        EXPECT_EQ(c.rating, loaded.Root()->Score());  // the rule caches are filled either way
        // A rating is not stored as such, so the expected SCORE is not written as a number: a tree
        // that is given the rating through Score() and then saved shows what it becomes in a
        // record.
        SpeechParseTree expected;
        expected.Score(c.rating);
        clsTypedBTS saved(4096), expected_record(4096);
        loaded.SaveToFile(saved);
        expected.SaveToFile(expected_record);
        EXPECT_EQ(c.keeps ? -777 : expected_record.GetInt("SCORE", -1), saved.GetInt("SCORE", -1));
    }
}

// With skipping on, a filler token is passed over unless the word sought is that filler, compared
// without regard to case. For "<sil> [NOISE]" and the word [noise], the first token is skipped and
// the second taken, hence frames 10-19. With skipping off, hello takes the next token whatever it
// is: HELLO@0-9 has the frames of SIL.
TEST(ParseTreeRecord, FillerTokens) {
    const struct {
        const char* name;
        std::vector<PCFG_Symbol> symbols;
        const char* words;
        bool skip_fillers;
        const char* printed;
        const char* tokens;
    } cases[] = {
        {"filler before a word is skipped", {Rule("s"), Word("hello"), Close()}, "SIL <s> hello", true,
         "$s[\"hello\"]", "HELLO@20-29"},
        {"filler after the last word is ignored", {Rule("s"), Word("hello"), Close()}, "hello [noise]", true,
         "$s[\"hello\"]", "HELLO@0-9"},
        {"a grammar word sil keeps its token", {Rule("s"), Word("sil"), Word("help"), Close()}, "SIL HELP", true,
         "$s[\"sil\",\"help\"]", "SIL@0-9 HELP@10-19"},
        {"a grammar word [noise] keeps its token", {Rule("s"), Word("[noise]"), Close()}, "<sil> [NOISE]", true,
         "$s[\"[noise]\"]", "[NOISE]@10-19"},
        {"a wildcard keeps an OOV filler", {Rule("s"), CreateWildCardSymbol(), Close()}, "~[cough]", true,
         "$s[\"%%%\"]", "%%%@0-9?"},
        {"without skipping a word takes the next token", {Rule("s"), Word("hello"), Close()}, "SIL hello",
         false, "$s[\"hello\"]", "HELLO@0-9"},
        {"a stored garbage rule leaves the tree with its word",
         {Rule("s"), CreateGarbageRuleSymbol(), CreateWildCardSymbol(), Close(), Word("a"), Close()}, "~zorg a",
         true, "$s[\"a\"]", "A@10-19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS record = Record(c.symbols, Words(c.words));
        SpeechParseTree tree;
        ASSERT_TRUE(tree.LoadFromFile(record, c.skip_fillers));
        ExpectWellFormed(tree);
        EXPECT_EQ(c.printed, Print(tree));
        EXPECT_EQ(c.tokens, TokenTrace(tree));

        // What was saved loads back the same.
        clsTypedBTS saved(4096);
        // The second load is not told about skip_fillers, so the saved tokens must suit the
        // default. The case loaded without skipping has to give HELLO@0-9 again.
        tree.SaveToFile(saved);
        SpeechParseTree reloaded;
        ASSERT_TRUE(LoadSpeechParseTreeFromFile(saved, reloaded));
        EXPECT_EQ(c.printed, Print(reloaded));
        EXPECT_EQ(c.tokens, TokenTrace(reloaded));
    }
}

}  // namespace
