// Ratings of parse trees (geometric, interpretation, minimal concept), the
// phoneme count, the white-space expression and the tree walker.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <boost/regex.hpp>

#include "TreeTestUtil.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SpeechParseTree.h"

namespace {

using tree_test::Node;
using tree_test::Tree;

struct Word {
    const char* word;
    const char* phonemes;
    int score;
};

// Gives word number i the frames 10 i to 10 i + 9, so tokens follow each other without gap or
// overlap; none is marked OOV.
SpeechTokenList Tokens(std::initializer_list<Word> words) {
    SpeechTokenList list;
    int frame = 0;
    for (const Word& w : words) {
        list.AppendToken(SpeechToken(w.word, w.phonemes, frame, frame + 9, w.score, false));
        frame += 10;
    }
    return list;
}

// Enough phonemes that a huge confidence raised to their count overflows.
const char* SixtyPhonemes() {
    // Static, so the text is built once and the returned pointer stays valid after the call.
    // INT_MAX is about 2^31, and its 60th power about 2^1860, far past the 2^1024 where a double
    // ends.
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 60; ++i) t += "p ";
        return t;
    }();
    return text.c_str();
}

// Each word counts once per phoneme and the mean is cut to an int: 800 and 200 with one phoneme
// each give the square root of 160000, 400; with two phonemes on the first, the cube root of 800 *
// 800 * 200 is 503.97, so 503. In the last case r rates 838 and the result fits a weight of four
// for r against one for q: the fifth root of 838^4 * 500 is 755.8. A flat mean over the four
// phonemes would give 737.
TEST(ParseTreeScores, GeometricMeanOfWords) {
    const struct {
        const char* name;
        const char* path;
        SpeechTokenList tokens;
        int rating;
    } cases[] = {
        {"one phoneme each", "$s a b ]", Tokens({{"a", "a", 800}, {"b", "b", 200}}), 400},
        {"two phonemes on the first", "$s a b ]", Tokens({{"a", "a x", 800}, {"b", "b", 200}}), 503},
        {"a word at 0", "$s a b ]", Tokens({{"a", "a", 0}, {"b", "b", 900}}), 0},
        {"no phonemes", "$s a b ]", Tokens({{"a", "", 100}, {"b", "", 200}}), 1000},
        {"a word without phonemes does not count", "$s a b ]", Tokens({{"a", "", 0}, {"b", "b", 700}}), 700},
        {"tags are left out", "$s {t} a ]", Tokens({{"a", "a", 600}}), 600},
        {"below 0 counts as 0", "$s a b ]", Tokens({{"a", "a", -50}, {"b", "b c", 800}}), 0},
        {"below 0 alone", "$s a ]", Tokens({{"a", "a b", INT_MIN}}), 0},
        {"huge confidences saturate", "$s a ]", Tokens({{"a", "a b c d e f g h", INT_MAX}}), INT_MAX},
        {"huge and zero", "$s a b ]", Tokens({{"a", SixtyPhonemes(), INT_MAX}, {"b", "b", 0}}), 0},
        {"a rule weighs its joined phonemes", "$s $r a c ] $q d ] ]",
         Tokens({{"a", "a b", 810}, {"c", "c", 900}, {"d", "d", 500}}), 755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechParseTree tree = Tree(c.path, c.tokens);
        EXPECT_EQ(c.rating, GeometricAverageScore(tree));
        // The rating is also left in the root node, where Score() reads it.
        EXPECT_EQ(c.rating, tree.Root()->Score());
        EXPECT_EQ(c.rating, GeometricAverageScore(tree));  // the caches are reset first
    }
}

// When a tag directly under the root names an earlier sibling rule, by $R or $$, that rule's
// rating counts: 300. Otherwise the mean of all words stands, the cube root of 900 * 900 * 300,
// 624. No match comes from a tag ahead of the rule, from the longer name $Rx, from an R nested in
// Q, or from a tag that itself sits inside Q.
TEST(ParseTreeScores, InterpretationFollowsTagReferences) {
    // x: two phonemes at 900; R over y: one phoneme at 300. All words: 624.
    const SpeechTokenList tokens = Tokens({{"x", "k s", 900}, {"y", "w", 300}});
    const struct {
        const char* path;
        int rating;
    } cases[] = {
        {"$s x $R y ] {$R} ]", 300},
        {"$s x $R y ] {$$} ]", 300},
        {"$s x $R y ] {out=$R.value+1} ]", 300},
        {"$s x $R y ] ]", 624},
        {"$s x $R y ] {$Q} ]", 624},
        {"$s x {$R} $R y ] ]", 624},
        {"$s x {$$} $R y ] ]", 624},
        {"$s x $R y ] {$Rx} ]", 624},
        {"$s x $Q $R y ] ] {$R} ]", 624},
        {"$s x $Q $R y ] {$R} ] ]", 624},
        {"$s x $R y ] $Q ] {$R;$$} ]", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SpeechParseTree tree = Tree(c.path, tokens);
        EXPECT_EQ(c.rating, InterpretationScore(tree));
        EXPECT_EQ(624, GeometricAverageScore(tree));
        // Asked again after the geometric rating, to show that the scores one rating leaves in the
        // nodes do not leak into the other.
        EXPECT_EQ(c.rating, InterpretationScore(tree));
    }
}

// The weakest concept decides: a rates 848 from 900 and 800, b rates 300, so the tree rates 300. A
// rule with a word of its own is not split further: w at 1000 beside a at 250 gives the square
// root of 250000, 500, not 250. Rules without words rate 1000 and so never lower the minimum.
TEST(ParseTreeScores, MinimalConcept) {
    const struct {
        const char* path;
        SpeechTokenList tokens;
        int rating;
    } cases[] = {
        {"$s $a x y ] $b z ] ]", Tokens({{"x", "x", 900}, {"y", "y", 800}, {"z", "z", 300}}), 300},
        {"$s $a x y ] $b z ] ]", Tokens({{"x", "x", 500}, {"y", "y", 500}, {"z", "z", 800}}), 500},
        {"$s $n $a x ] {t} ] ]", Tokens({{"x", "x", 640}}), 640},
        {"$s w $a x ] ]", Tokens({{"w", "w", 1000}, {"x", "x", 250}}), 500},
        {"$s $a {t} ] $b ] ]", Tokens({}), 1000},
        {"$s $a x ] ]", Tokens({{"x", "x", -3}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SpeechParseTree tree = Tree(c.path, c.tokens);
        EXPECT_EQ(c.rating, MinimalConceptScore(tree));
    }
}

// The default tree has a root but no words and gets the full 1000; a tree built from an empty path
// has no root at all and gets 0.
TEST(ParseTreeScores, DefaultAndRootlessTrees) {
    SpeechParseTree plain;
    EXPECT_EQ(1000, GeometricAverageScore(plain));
    EXPECT_EQ(1000, InterpretationScore(plain));
    EXPECT_EQ(1000, MinimalConceptScore(plain));
    tree_test::Symbols symbols;
    SpeechParseTree rootless(symbols.Path(""), 0, SpeechTokenList(), GrammarHeader());
    EXPECT_EQ(0, GeometricAverageScore(rootless));
    EXPECT_EQ(0, InterpretationScore(rootless));
    EXPECT_EQ(0, MinimalConceptScore(rootless));
}

// The same tree is rated 300 where its tag {$R} is followed and 624 where the geometric mean is
// used. The comparison is case-sensitive, and an unknown or empty format falls to the geometric
// mean. Of the two literals formats, only the one with 2006 follows the tag.
TEST(ParseTreeScores, RateParseTreeChoosesByTagFormat) {
    const SpeechTokenList tokens = Tokens({{"x", "k s", 900}, {"y", "w", 300}});
    const struct {
        const char* format;
        int rating;
    } cases[] = {
        {"semantics/1.0", 300}, {"tesqoran/1.0", 300}, {"semantics/1.0.2006", 300},
        {"semantics/1.0.2006-literals", 300}, {"semantics/1.0-literals", 624}, {"", 624},
        {"Semantics/1.0", 624},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        GrammarHeader header;
        // Set before the tree is built, because RateParseTree receives nothing but the tree.
        header.TagFormat(c.format);
        SpeechParseTree tree = Tree("$s x $R y ] {$R} ]", tokens, header);
        EXPECT_EQ(c.rating, RateParseTree(tree));
    }
}

TEST(ParseTreeScores, PhonemeCountAndWhitespace) {
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"", 0}, {"   ", 0}, {"a", 1}, {" a  b ", 2}, {"a\tb\nc", 3}, {"a & b", 3}, {"hh  ah\t l ow ", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.count, PhonemeCount(c.text));
    }
    EXPECT_EQ(0, PhonemeCount(nullptr));
    // Every byte between two fields, alone and doubled, counts as the split on
    // the expression does (the fields that are not empty).
    auto split_count = [](const std::string& text) {
        int n = 0;
        // Submatch -1 yields the text between the matches. A separator at the start gives an empty
        // first field, which the length test drops.
        for (boost::sregex_token_iterator f(text.begin(), text.end(), WhitespaceRegex(), -1), end; f != end; ++f)
            if (f->length() > 0) ++n;
        return n;
    };
    // Starts at 1, as a zero byte would end the C string that PhonemeCount reads.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string b(1, static_cast<char>(byte));
        // The four texts put the byte between two fields, at both ends and doubled, on its own,
        // and right after a two-byte UTF-8 character, whose bytes are negative where char is
        // signed.
        for (const std::string& text : {"a" + b + "b", b + "a" + b + b + "b" + b, b, "\xc3\xa9" + b + "x y"}) {
            SCOPED_TRACE(byte);
            EXPECT_EQ(split_count(text), PhonemeCount(text.c_str()));
        }
    }
    // Both calls must return the same object, not a new expression each time.
    EXPECT_EQ(&WhitespaceRegex(), &WhitespaceRegex());
    // regex_match needs the whole text to match, so one match spans a run of mixed blanks.
    EXPECT_TRUE(boost::regex_match(" \t\n", WhitespaceRegex()));
    EXPECT_FALSE(boost::regex_search("ab", WhitespaceRegex()));
}

// Only direct children count: the root has a tag further down, inside a, and still gives false.
TEST(ParseTreeScores, HasTagChild) {
    const SpeechParseTree tree = Tree("$s $a {t} ] $b x ] ]", Tokens({{"x", "", 1}}));
    const Node* a = tree.Root()->first_child;
    EXPECT_TRUE(HasTagChild(*a));
    EXPECT_FALSE(HasTagChild(*a->next_sibling));
    EXPECT_FALSE(HasTagChild(*tree.Root()));
}

// Records each callback as "<kind> <label>" and stops where told.
struct Trace {
    std::string events;
    std::string stop_at;
    // The event is noted before it is compared, so the one that stops the walk is the last in the
    // list. An empty stop_at never matches, since an event always holds at least its kind and a
    // blank.
    static int Record(const char* kind, const Node& n, void* data) {
        Trace* t = static_cast<Trace*>(data);
        const std::string event = std::string(kind) + " " + n.symbol.Label();
        t->events += (t->events.empty() ? "" : ", ") + event;
        return event == t->stop_at ? 1 : 0;
    }
    static int Enter(const Node& n, void* data) { return Record("enter", n, data); }
    static int Exit(const Node& n, void* data) { return Record("exit", n, data); }
    static int Word(const Node& n, void* data) { return Record("word", n, data); }
    static int Tag(const Node& n, void* data) { return Record("tag", n, data); }
};

// A callback that returns 1 ends the walk at once: after the stop at "exit r" even the open rule s
// gets no exit. Walk then returns true, also when the stop falls on the very last callback, "exit
// s". A missing callback only silences its events; word b is reached inside r with no enter
// callback set. The end-of-rule nodes raise no event of their own.
TEST(ParseTreeWalker, CallbacksAndStops) {
    const SpeechParseTree tree = Tree("$s a $r {t} b ] c $e ] ]", Tokens({{"a", "", 1}, {"b", "", 1}, {"c", "", 1}}));
    const struct {
        bool enter, exit, word, tag;
        const char* stop_at;
        bool stopped;
        const char* events;
    } cases[] = {
        {true, true, true, true, "", false,
         "enter s, word a, enter r, tag t, word b, exit r, word c, enter e, exit e, exit s"},
        {false, false, true, false, "", false, "word a, word b, word c"},
        {true, false, true, false, "enter s", true, "enter s"},
        {true, true, true, true, "exit r", true, "enter s, word a, enter r, tag t, word b, exit r"},
        {false, false, true, true, "tag t", true, "word a, tag t"},
        {false, true, false, false, "exit s", true, "exit r, exit e, exit s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        Trace trace;
        trace.stop_at = c.stop_at;
        ParseTreeWalker walker;
        if (c.enter) walker.SetEnterRuleCallback(&Trace::Enter, &trace);
        if (c.exit) walker.SetExitRuleCallback(&Trace::Exit, &trace);
        if (c.word) walker.SetTerminalCallback(&Trace::Word, &trace);
        if (c.tag) walker.SetTagCallback(&Trace::Tag, &trace);
        EXPECT_EQ(c.stopped, walker.Walk(tree));
        EXPECT_EQ(c.events, trace.events);
    }
}

// With no callback there is nothing that could stop the walk, so it runs through and returns
// false.
TEST(ParseTreeWalker, StartsWithNoCallbacks) {
    const SpeechParseTree tree = Tree("$s a {t} ]", Tokens({{"a", "", 1}}));
    const ParseTreeWalker walker;
    EXPECT_EQ(nullptr, walker.enter_rule);
    EXPECT_EQ(nullptr, walker.exit_rule);
    EXPECT_EQ(nullptr, walker.terminal);
    EXPECT_EQ(nullptr, walker.tag);
    EXPECT_EQ(nullptr, walker.user_data);
    EXPECT_FALSE(walker.Walk(tree));
}

// The walker keeps a single user data pointer, and each setter replaces it for all callbacks. That
// is why the word goes to last, although its callback was set together with first.
TEST(ParseTreeWalker, OneUserDataAndSingleNodes) {
    const SpeechParseTree tree = Tree("$s a ]", Tokens({{"a", "", 1}}));
    Trace first, last;
    ParseTreeWalker walker;
    walker.SetTerminalCallback(&Trace::Word, &first);
    walker.SetEnterRuleCallback(&Trace::Enter, &last);
    walker.Walk(tree);
    EXPECT_EQ("", first.events);
    EXPECT_EQ("enter s, word a", last.events);

    Trace word;
    // Setting this callback again moves the enter callback to the new trace as well.
    walker.SetTerminalCallback(&Trace::Word, &word);
    // A walk may start at any node; from a leaf it reports that leaf alone.
    walker.Walk(*tree.Root()->first_child);
    EXPECT_EQ("word a", word.events);

    tree_test::Symbols symbols;
    // A path that begins with a word instead of a rule yields no root, and the walk ends without
    // an event.
    const SpeechParseTree rootless(symbols.Path("a"), 0, SpeechTokenList(), GrammarHeader());
    Trace none;
    walker.SetEnterRuleCallback(&Trace::Enter, &none);
    EXPECT_FALSE(walker.Walk(rootless));
    EXPECT_EQ("", none.events);
}

}  // namespace
