// The text parser on small grammars: sentences to printed trees and scores,
// the path order, equal paths merged, the limits, and the first-word filter
// leaving the trees as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_sources/GrammarParser.h"
#include "parsing/ParsingTestUtil.h"
#include "parsing/TextParser.h"

using parsing_test::CompiledMap;

namespace {

// Runs sentences through the whole text parser and compares the printed trees, scores and return
// codes with expected values. Tokens splits a sentence at white space and marks a word out of
// vocabulary unless a terminal of the map equals it ignoring case, so a token list belongs with
// the map it was made from. ParseTokenList turns map and tokens into stacks, and
// BuildSpeechParseTrees turns those stacks into trees. The stacks keep their paths in a history
// manager, so ParseAll and the tests that call the parser directly declare the manager before the
// list and it outlives the list.
SpeechTokenList Tokens(const PCFG_ProductionMap& map, const std::string& sentence) {
    SpeechTokenList tokens;
    std::istringstream in(sentence);
    for (std::string w; in >> w;) {
        bool known = false;
        // The type is tested along with the label, so only a TER symbol makes a word known,
        // whatever else lies in the terminal range.
        for (const PCFG_IndexedSymbol* s = map.terminal_begin; s != map.terminal_end; ++s)
            known = known || (s->type == PCFG_Symbol::TER && strcasecmp(s->label, w.c_str()) == 0);
        // The second argument is the out-of-vocabulary flag, which decides whether $GARBAGE may
        // take the word.
        tokens.AppendToken(SpeechToken(w.c_str(), !known));
    }
    return tokens;
}

// The vectors stay empty when rc is not 0. Scores are kept per completed stack but trees per
// distinct path, so the two lengths can differ: "$r = a | a" gives two stacks and one tree.
struct Result {
    int rc = 0;
    std::vector<std::string> trees;   // printed, in the order given
    std::vector<int> path_scores;     // of the completed stacks, in result order
    std::vector<int> confidences;     // Score() of each tree
};

// Each call makes its own manager and result list, so two runs over one map, with the filter on
// and off, share no parse state. The scores are copied out before the trees are built and are
// therefore the ones the parser left.
Result ParseAll(CompiledMap& g, const SpeechTokenList& tokens, bool filter = true) {
    PCFG_StackHistoryManager m(1000);
    stacklist result(&m);
    ParseOptions options;
    options.first_word_filter = filter;
    Result r;
    r.rc = ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), result, options);
    if (r.rc != 0) return r;
    // Depth 0 means that every frame has been popped, so the stack has matched a whole derivation.
    for (int i = 0; i < result.size(); ++i)
        if (result.at(i).depth == 0) r.path_scores.push_back(result.at(i).score);
    std::vector<SpeechParseTree> trees;
    BuildSpeechParseTrees(tokens, result, g.grammar.GetHeader(), trees);
    for (const SpeechParseTree& t : trees) {
        r.trees.push_back(PrintSubTree(*t.Root()).c_str());
        r.confidences.push_back(t.Score());
    }
    return r;
}

// No trees give the empty string, which is how the tables write "no parse". A tree without words
// is different, as it prints as "$r[]".
std::string Joined(const std::vector<std::string>& trees) {
    std::string out;
    for (const std::string& t : trees) out += (out.empty() ? "" : " ; ") + t;
    return out;
}

// Scores are whole numbers in logarithms to the base 1.0001: 0.75 gives about -2877 and 0.5 about
// -6932. p must be above zero, since the logarithm of zero has no finite value to round.
int LogOf(double p) { return static_cast<int>(std::lround(std::log(p) / std::log(1.0001))); }

// $GARBAGE is the language pack's garbage grammar: one or more unknown words.
class TextParser : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without the language
    // pack reports these tests as skipped and not as failed.
    void SetUp() override {
        if (clsGrammarParser::BuiltinGrammarPath == nullptr)
            GTEST_SKIP() << "TQLANG is not set: $GARBAGE needs the language pack";
    }
};

// Each case is parsed with the first-word filter on and off. The filter may only save work, so
// both runs must give the same trees in the same order with the same confidences.
TEST_F(TextParser, SentencesAgainstSmallGrammars) {
    struct Case {
        const char* name;
        const char* body;
        const char* sentence;
        const char* trees;  // printed, ";"-separated; "" for none
    };
    // Words are printed in the grammar's spelling, so "HELLO world" gives "Hello","World", and a
    // tag is printed between {!{ and }!}. A repeat such as a<2-3> is tried on both sides of each
    // bound: two and three words parse, one and four do not.
    const Case cases[] = {
        {"weights do not change the tree", "root $r;\n$r = /1/ a | /3/ b;\n", "b", "$r[\"b\"]"},
        {"words in any letter case", "root $r;\n$r = Hello World;\n", "HELLO world",
         "$r[\"Hello\",\"World\"]"},
        {"a word outside the grammar", "root $r;\n$r = a;\n", "b", ""},
        {"a sentence too long", "root $r;\n$r = a;\n", "a a", ""},
        {"a sentence too short", "root $r;\n$r = a b;\n", "a", ""},
        {"nested rules", "root $r;\n$r = $d $d;\n$d = one | two;\n", "one two",
         "$r[$d[\"one\"],$d[\"two\"]]"},
        {"a bounded repeat at its minimum", "root $r;\n$r = a<2-3>;\n", "a a", "$r[\"a\",\"a\"]"},
        {"a bounded repeat at its maximum", "root $r;\n$r = a<2-3>;\n", "a a a", "$r[\"a\",\"a\",\"a\"]"},
        {"a bounded repeat past its maximum", "root $r;\n$r = a<2-3>;\n", "a a a a", ""},
        {"a bounded repeat below its minimum", "root $r;\n$r = a<2-3>;\n", "a", ""},
        {"an open repeat", "root $r;\n$r = a<1-> b;\n", "a a a b", "$r[\"a\",\"a\",\"a\",\"b\"]"},
        {"an optional word left out", "root $r;\n$r = [please] stop;\n", "stop", "$r[\"stop\"]"},
        {"an optional word said", "root $r;\n$r = [please] stop;\n", "please stop", "$r[\"please\",\"stop\"]"},
        {"the empty sentence and an optional root", "root $r;\n$r = [a];\n", "", "$r[]"},
        {"the empty sentence and a required word", "root $r;\n$r = a;\n", "", ""},
        {"$NULL matches nothing", "root $r;\n$r = a $NULL b;\n", "a b", "$r[\"a\",\"b\"]"},
        {"$VOID never matches", "root $r;\n$r = a | $VOID b;\n", "b", ""},
        {"$VOID leaves the other alternative", "root $r;\n$r = a | $VOID b;\n", "a", "$r[\"a\"]"},
        {"tags at their place", "root $r;\n$r = a {x} b {y};\n", "a b", "$r[\"a\",{!{x}!},\"b\",{!{y}!}]"},
        {"a rule of tags only", "root $r;\n$r = a $t b;\n$t = {only};\n", "a b",
         "$r[\"a\",$t[{!{only}!}],\"b\"]"},
        {"two derivations through different rules", "root $r;\n$r = $x | $y;\n$x = a;\n$y = a;\n", "a",
         "$r[$x[\"a\"]] ; $r[$y[\"a\"]]"},
        {"the same path twice gives one tree", "root $r;\n$r = a | a;\n", "a", "$r[\"a\"]"},
        {"garbage takes unknown words and leaves the tree", "root $r;\n$r = $GARBAGE help;\n", "please do help",
         "$r[\"help\"]"},
        {"garbage takes no known word", "root $r;\n$r = $GARBAGE help;\n", "help help", ""},
        {"a zero-weight alternative repeated", "root $r;\n$r = (/0/ a | /1/ b)<1->;\n", "a a a a",
         "$r[\"a\",\"a\",\"a\",\"a\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + c.sentence + "\" against " + c.body);
        CompiledMap g(c.body);
        // Only the bits in the mask 5 stop the test; a load result with other bits set is let
        // through. The assertion leaves the whole test, so later cases are not run after a failed
        // load.
        ASSERT_EQ(g.load_result & 5, 0);
        const SpeechTokenList tokens = Tokens(g.map, c.sentence);
        Result on = ParseAll(g, tokens, true);
        Result off = ParseAll(g, tokens, false);
        EXPECT_EQ(on.rc, 0);
        EXPECT_EQ(Joined(on.trees), c.trees);
        EXPECT_EQ(on.trees, off.trees);
        EXPECT_EQ(on.confidences, off.confidences);
    }
}

TEST_F(TextParser, PathScoresAddRuleWeightsAndEqualPathsLogAdd) {
    {
        CompiledMap g("root $r;\n$r = /1/ a | /3/ b;\n");
        Result r = ParseAll(g, Tokens(g.map, "b"));
        ASSERT_EQ(r.path_scores.size(), 1u);
        // The weights are shares of their sum: 3 / (1 + 3) = 0.75, about -2877. The tolerance of 2
        // leaves room for rounding to whole numbers.
        EXPECT_NEAR(r.path_scores[0], LogOf(0.75), 2);
    }
    {
        // Two identical alternatives: one tree whose path carries both halves.
        CompiledMap g("root $r;\n$r = a | a;\n");
        const SpeechTokenList tokens = Tokens(g.map, "a");
        PCFG_StackHistoryManager m(1000);
        stacklist result(&m);
        // The parser is called directly here because ParseAll does not hand back the stacks, and
        // the order of the two stacks has to be compared.
        ASSERT_EQ(ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), result), 0);
        ASSERT_EQ(result.size(), 2);
        // Before merging, each stack carries only its own half: 1 / (1 + 1) = 0.5, about -6932.
        EXPECT_NEAR(result.at(0).score, LogOf(0.5), 2);
        // Neither path sorts before the other, which makes them equal in the path order, and the
        // builder then returns one tree for both.
        EXPECT_FALSE(ParsePathLess(result.at(0), result.at(1)));
        EXPECT_FALSE(ParsePathLess(result.at(1), result.at(0)));
        std::vector<SpeechParseTree> trees;
        EXPECT_EQ(BuildSpeechParseTrees(tokens, result, g.grammar.GetHeader(), trees), 1);
    }
    {
        // Four zero-weight rules on one path hold at log zero instead of wrapping.
        CompiledMap g("root $r;\n$r = (/0/ a | /1/ b)<1->;\n");
        Result r = ParseAll(g, Tokens(g.map, "a a a a"));
        ASSERT_EQ(r.path_scores.size(), 1u);
        // The comparison is exact, since log zero added to log zero gives log zero again, however
        // many zero-weight words are on the path. The path is still returned, so a zero weight
        // does not rule out a parse.
        EXPECT_EQ(r.path_scores[0], PCFG_LOG_ZERO);
    }
}

TEST_F(TextParser, TreesComeInPathOrder) {
    // $z can match nothing, so the single word "a" completes all three alternatives. The grammar
    // lists $y second but the expected output has it last, which tells path order from rule order.
    CompiledMap g("root $r;\n$r = $x | $y | $x $z;\n$x = a;\n$y = a;\n$z = [b];\n");
    const SpeechTokenList tokens = Tokens(g.map, "a");
    Result r = ParseAll(g, tokens);
    // By symbol position: the end-of-rule marker (symbol 1) before any rule,
    // and $x before $y.
    EXPECT_EQ(Joined(r.trees), "$r[$x[\"a\"]] ; $r[$x[\"a\"],$z[]] ; $r[$y[\"a\"]]");
}

// Grammar rules and tokens are the same in each case and only the tag format differs, so a change
// in confidence comes from the format alone. The plain mean is the square root of 800 * 200 =
// 160000, which is 400.
TEST_F(TextParser, TreesAreRatedByTheTagFormatsScore) {
    struct Case {
        const char* format;
        int confidence;
    };
    // Words rated 800 and 200 with one phoneme each: the geometric mean is 400;
    // the tag of $r reads $y, so the interpretation rating drops to $y's 200.
    const Case cases[] = {{"semantics/1.0-literals", 400}, {"tesqoran/1.0", 200}, {"semantics/1.0", 200},
                          {"other/1.0", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The second argument supplies the header line with the tag format, and ParseAll passes
        // the grammar's header on to the tree builder.
        CompiledMap g("root $r;\n$r = $x $y {$y};\n$x = a;\n$y = b;\n",
                      std::string("tag-format <") + c.format + ">;\n");
        ASSERT_EQ(g.load_result & 5, 0);
        SpeechTokenList tokens;
        tokens.AppendToken(SpeechToken("a", "p1", 0, 9, 800, false));
        tokens.AppendToken(SpeechToken("b", "p2", 10, 19, 200, false));
        Result r = ParseAll(g, tokens);
        ASSERT_EQ(r.confidences.size(), 1u);
        EXPECT_NEAR(r.confidences[0], c.confidence, 1);
    }
}

TEST_F(TextParser, FillerWordsTakenByAWildcardKeepTheirTokens) {
    // Fillers are words of the token list like any other: an unknown "sil" is
    // out of vocabulary, the wildcard takes it, and its tree is built.
    CompiledMap g("root $r;\n$r = $FILLER help;\n$FILLER = x;\n");
    ASSERT_EQ(g.load_result & 5, 0);
    // None of the three first words is x, so a tree can come only from $FILLER taking an unknown
    // word and not from its own rule. The terminals are x and help, so Tokens marks each of these
    // first words as unknown.
    for (const char* sentence : {"sil help", "<sil> help", "[noise] help"}) {
        SCOPED_TRACE(sentence);
        Result r = ParseAll(g, Tokens(g.map, sentence));
        EXPECT_EQ(r.trees.size(), 1u);
    }
}

TEST_F(TextParser, TheMemoryLimitGivesMinusSevenAndNoStacks) {
    {
        // The repeated group can match nothing, so it can go round again without using up a word.
        // Such a parse has no natural end and only the memory limit stops it.
        CompiledMap g("root $r;\n$r = ($s)<0-> b;\n$s = [a] | $NULL;\n");
        ASSERT_EQ(g.load_result & 5, 0);
        const SpeechTokenList tokens = Tokens(g.map, "b");
        PCFG_StackHistoryManager m(1000);
        stacklist result(&m);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), result), -7);
        // The time bound checks that the limit is reached soon, not merely at some point.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        EXPECT_TRUE(result.empty());
    }
    {
        // A history page that cannot be had after some words.
        CompiledMap g("root $r;\n$r = a<1->;\n");
        SpeechTokenList tokens;
        for (int i = 0; i < 300; ++i) tokens.AppendToken(SpeechToken("a", false));
        PCFG_StackHistoryManager m(100);
        // With one page of 100 records, and record 0 taken by the sentinel, 99 records fit. The
        // 300 words need more, so the parse fails partway and must still leave the result empty.
        m.page_limit = 1;
        stacklist result(&m);
        EXPECT_EQ(ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), result), -7);
        EXPECT_TRUE(result.empty());
    }
}

TEST_F(TextParser, APrefixCheckKeepsTheStacksThatWaitForAWord) {
    CompiledMap g("root $r;\n$r = a b;\n");
    const SpeechTokenList tokens = Tokens(g.map, "a");
    PCFG_StackHistoryManager m(1000);
    stacklist plain(&m), waiting(&m);
    ASSERT_EQ(ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), plain), 0);
    // After "a" the only stack still needs "b", and by default an unfinished stack is not
    // returned.
    EXPECT_TRUE(plain.empty());
    ParseOptions prefix;
    prefix.keep_waiting = true;
    ASSERT_EQ(ParseTokenList(g.map, m, tokens.Begin(), tokens.End(), waiting, prefix), 0);
    ASSERT_EQ(waiting.size(), 1);
    // A waiting stack still has a frame, so Top() can be read, and it gives the word that would
    // have to come next.
    EXPECT_STREQ(waiting.at(0).Top()->label, "b");
}

}  // namespace
