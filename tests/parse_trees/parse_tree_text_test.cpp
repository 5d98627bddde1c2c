// Node texts (grammar words, token words, phonemes), rule names, times and
// frames, the printed subtree, and node and tree equality.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TreeTestUtil.h"
#include "parsing/SpeechParseTree.h"

namespace {

using tree_test::Node;
using tree_test::Print;
using tree_test::Tree;
using tree_test::Words;

// Gives the first match in pre-order, or null. End-of-rule nodes are not on that walk, so the
// tests reach them through last_child.
const Node* Find(const SpeechParseTree& tree, const std::string& label) {
    for (auto it = tree.PreOrderBegin(); it != tree.PreOrderEnd(); ++it)
        if (it->symbol.Label() == label) return it;
    return nullptr;
}

// One recognised word. The end frame is included: begin equal to end is a word of one frame, not
// an empty one.
struct Spoken {
    const char* word;
    const char* phonemes;
    int begin, end;
};

SpeechTokenList Tokens(std::initializer_list<Spoken> words) {
    SpeechTokenList list;
    for (const Spoken& w : words) list.AppendToken(SpeechToken(w.word, w.phonemes, w.begin, w.end, 900, false));
    return list;
}

// The tokens say Nu and yorrk where the path has new and york, and building the tree accepts that.
// Text() joins the labels as the grammar writes them; RawText() joins the token words, which took
// the upper-cased labels on building. The tag adds to neither, and york, having no phonemes,
// leaves n uw alone.
TEST(ParseTreeText, WordTexts) {
    const SpeechParseTree tree = Tree("$city new {t} york ] ", Tokens({{"Nu", "n uw", 0, 3}, {"yorrk", "", 4, 9}}));
    const Node& city = *tree.Root();
    EXPECT_STREQ("new york", city.Text());
    EXPECT_STREQ("NEW YORK", city.RawText());
    EXPECT_STREQ("n uw", city.Phonemes());
    EXPECT_STREQ("new york", city.Text());  // from the cache
    EXPECT_STREQ("NEW YORK", city.token->Word());
    const Node* word = city.first_child;
    EXPECT_STREQ("new", word->Text());
    EXPECT_STREQ("NEW", word->RawText());
    EXPECT_STREQ("n uw", word->Phonemes());
    const Node* tag = Find(tree, "t");
    EXPECT_STREQ("t", tag->Text());
    EXPECT_STREQ("t", tag->RawText());
    EXPECT_STREQ("", tag->Phonemes());

    const SpeechParseTree empty = Tree("$e {t} ]", Words(""));
    EXPECT_STREQ("", empty.Root()->Text());
    EXPECT_STREQ("", empty.Root()->RawText());
}

// Phonemes are joined with an ampersand, and words without any are skipped, so a, nothing and c
// give a & c. The += of SpeechToken differs: there a joined with nothing keeps a trailing
// ampersand.
TEST(ParseTreeText, JoinedPhonemes) {
    const struct {
        const char* path;
        SpeechTokenList tokens;
        const char* phonemes;
    } cases[] = {
        {"$s $r a b ] ]", Tokens({{"a", "", 0, 0}, {"b", "n uw", 1, 1}}), "n uw"},
        {"$s $r a b ] ]", Tokens({{"a", "a", 0, 0}, {"b", "b", 1, 1}}), "a & b"},
        {"$s $r a b c ] ]", Tokens({{"a", "a", 0, 0}, {"b", "", 1, 1}, {"c", "c", 2, 2}}), "a & c"},
        {"$s $r a b ] ]", Tokens({{"a", "", 0, 0}, {"b", "", 1, 1}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phonemes);
        const SpeechParseTree tree = Tree(c.path, c.tokens);
        EXPECT_STREQ(c.phonemes, Find(tree, "r")->Phonemes());
    }
}

// A rule gives its own name; words, tags and end-of-rule nodes give that of the nearest rule
// around them, so b under inner does not answer s.
TEST(ParseTreeText, RuleNames) {
    const SpeechParseTree tree = Tree("$s a $inner b {t} ] ]", Words("a b"));
    EXPECT_STREQ("s", tree.Root()->RuleName());
    EXPECT_STREQ("s", Find(tree, "a")->RuleName());
    EXPECT_STREQ("inner", Find(tree, "b")->RuleName());
    EXPECT_STREQ("inner", Find(tree, "t")->RuleName());
    EXPECT_STREQ("inner", Find(tree, "inner")->last_child->RuleName());
}

TEST(ParseTreeText, Times) {
    // w1 in frames 5 to 9, w2 in frame 12 alone.
    const SpeechParseTree tree =
        Tree("$s {before} $e ] w1 {after} $gap ] $r w2 ] ]", Tokens({{"w1", "", 5, 9}, {"w2", "", 12, 12}}));
    // Start is begin * 10 and end is (end + 1) * 10, so w1 gives 50 to 100. Nodes without words
    // have no length. They stand at the end of the last word before them, which puts gap at 100,
    // not 120, or at the first word's start if none came before, as with e. For gap the end frame
    // would be 100 / 10 - 1 = 9, and is raised to the begin frame 10.
    const struct {
        const char* node;
        int start, end, begin_frame, end_frame;
    } cases[] = {
        {"s", 50, 130, 5, 12},     {"before", 50, 50, 5, 5},  {"e", 50, 50, 5, 5},
        {"w1", 50, 100, 5, 9},     {"after", 100, 100, 10, 10}, {"gap", 100, 100, 10, 10},
        {"r", 120, 130, 12, 12},   {"w2", 120, 130, 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const Node* n = Find(tree, c.node);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.start, n->StartTime());
        EXPECT_EQ(c.end, n->EndTime());
        EXPECT_EQ(c.begin_frame, n->BeginFrame());
        EXPECT_EQ(c.end_frame, n->EndFrame());
    }
    // An end-of-rule node stands after every word of the tree.
    EXPECT_EQ(130, Find(tree, "e")->last_child->StartTime());

    // With no words to take a position from, these nodes all stand at time 0.
    const SpeechParseTree wordless = Tree("$s {t} $e ] ]", Words(""));
    for (const char* name : {"s", "t", "e"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0, Find(wordless, name)->StartTime());
        EXPECT_EQ(0, Find(wordless, name)->EndTime());
    }
}

// Times are held to the int range, and frames are worked out from those times, not read from the
// token. In the last row (214748364 + 1) * 10 = 2147483650 passes INT_MAX, so the end frame
// becomes INT_MAX / 10 - 1 = 214748363, one less than was given. In the first row both times are
// INT_MAX, and the end frame is raised to the begin frame.
TEST(ParseTreeText, TimesOfExtremeFramesAreClamped) {
    const struct {
        int begin, end;
        int start, stop, begin_frame, end_frame;
    } cases[] = {
        {INT_MAX - 1, INT_MAX, INT_MAX, INT_MAX, INT_MAX / 10, INT_MAX / 10},
        {INT_MIN, INT_MIN + 1, INT_MIN, INT_MIN, INT_MIN / 10, INT_MIN / 10},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN / 10, INT_MAX / 10 - 1},
        {0, 214748364, 0, INT_MAX, 0, INT_MAX / 10 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end));
        const SpeechParseTree tree = Tree("$s w {t} ]", Tokens({{"w", "", c.begin, c.end}}));
        const Node* w = tree.Root()->first_child;
        EXPECT_EQ(c.start, w->StartTime());
        EXPECT_EQ(c.stop, w->EndTime());
        EXPECT_EQ(c.begin_frame, w->BeginFrame());
        EXPECT_EQ(c.end_frame, w->EndFrame());
        EXPECT_EQ(c.stop, Find(tree, "t")->StartTime());
    }
}

TEST(ParseTreeText, PrintSubTree) {
    const SpeechParseTree tree = Tree("$s $digits one {out=1} ] $r ] ]", Words("one"));
    // End-of-rule nodes are not printed, so an empty rule shows as a name with empty brackets.
    EXPECT_EQ("$s[$digits[\"one\",{!{out=1}!}],$r[]]", Print(tree));
    EXPECT_STREQ("$digits[\"one\",{!{out=1}!}]", PrintSubTree(*Find(tree, "digits")).c_str());
    EXPECT_STREQ("$r[]", PrintSubTree(*Find(tree, "r")).c_str());
    EXPECT_STREQ("\"one\"", PrintSubTree(*Find(tree, "one")).c_str());
    EXPECT_STREQ("{!{out=1}!}", PrintSubTree(*Find(tree, "out=1")).c_str());
}

TEST(ParseTreeText, Equality) {
    GrammarHeader french;
    french.Language("fr");
    GrammarHeader tagged;
    tagged.AddHeaderTag("h");
    GrammarHeader labelled;
    labelled.Label("other");
    const SpeechParseTree base = Tree("$s $a x {t} ] y ]", Words("x y"));
    // Equality looks at symbols, their nesting, the language and the header tags, and passes over
    // the header label, token case and score. The row with children one level down has the same
    // pre-order labels as base, s a x t y, but t hangs under s, so comparing flat label lists
    // would not be enough.
    const struct {
        const char* name;
        SpeechParseTree tree;
        bool equal;
    } cases[] = {
        {"same path", Tree("$s $a x {t} ] y ]", Words("X Y"), GrammarHeader(), -999), true},
        {"other label", Tree("$s $a x {t} ] y ]", Words("x y"), labelled), true},
        {"other word", Tree("$s $a x {t} ] z ]", Words("x z")), false},
        {"other tag", Tree("$s $a x {u} ] y ]", Words("x y")), false},
        {"other rule", Tree("$s $b x {t} ] y ]", Words("x y")), false},
        {"fewer children", Tree("$s $a x {t} ] ]", Words("x")), false},
        {"more children", Tree("$s $a x {t} ] y {v} ]", Words("x y")), false},
        {"children one level down", Tree("$s $a x ] {t} y ]", Words("x y")), false},
        {"other language", Tree("$s $a x {t} ] y ]", Words("x y"), french), false},
        {"other header tags", Tree("$s $a x {t} ] y ]", Words("x y"), tagged), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.equal, base == c.tree);
        EXPECT_EQ(c.equal, c.tree == base);
    }
    EXPECT_TRUE(base == base);

    // Wildcards and unnamed rules are equal to nothing, themselves included.
    for (const char* path : {"$s % ]", "$s # a ] ]"}) {
        SCOPED_TRACE(path);
        const SpeechParseTree tree = Tree(path, Words("~a"));
        // A shortcut for identical addresses would break this: the symbols have to be compared
        // even when both sides are the same tree.
        EXPECT_FALSE(tree == tree);
    }
    const SpeechParseTree unnamed = Tree("$s # a ] ]", Words("a"));
    EXPECT_FALSE(unnamed == unnamed);
    EXPECT_FALSE(*unnamed.Root()->first_child == *unnamed.Root()->first_child);
    EXPECT_TRUE(*base.Root()->first_child == *base.Root()->first_child);
}

}  // namespace
