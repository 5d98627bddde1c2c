// Transition tables of the parallel parser: ascending ids, the special ids, the
// end id on completion, scores; paths re-anchored on merged states, and the two
// throws for paths that do not fit.
#include <algorithm>
#include <cmath>

#include "TQSG_LogProb.h"
#include "distributed_parser/DistributedParserTestUtil.h"
#include "grammar_sources/GrammarParser.h"

using namespace dp_test;

namespace {

// Turns a probability into the integer log scale of the scores, in steps of base 1.0001: 0.8 gives
// ln 0.8 / ln 1.0001, about -2231.5, rounded to -2232. `p` must be above zero, as the log of zero
// has no integer value.
int LogOf(double p) { return static_cast<int>(std::lround(std::log(p) / std::log(1.0001))); }

// Adds the stacks' probabilities while staying in the log domain. The fold starts from
// PCFG_LOG_ZERO, so an empty list yields that value and not 0, which would stand for probability
// 1.
long LogSum(const stacklist& stacks) {
    int32_t sum = PCFG_LOG_ZERO;
    for (int i = 0; i < stacks.size(); ++i) sum = TQSG_LogProb::LogAdd(sum, stacks.at(i).score);
    return sum;
}

class TransitionTable : public WithDictionary {};

TEST_F(TransitionTable, AscendingIdsAndScoresThatAddUp) {
    auto p = Parser({"root $r;\n$r = /1/ yes $n | /3/ hello $w | /1/ hello no;\n$n = no | one two;\n"
                     "$w = world | no | (world) {x};\n"});
    // Three alternatives but two transitions: the ones that start with "hello" share a single id.
    ASSERT_EQ(p->CreateInitialStates(), 2);
    auto initial = Transitions(*p);
    std::vector<long> expected{words.Of("hello"), words.Of("yes")};
    // Only the expected ids are sorted. The parser's list is compared as it came, so this also
    // checks that it is ascending.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Ids(initial), expected);
    // Reading the table uses it up, so nothing is left to fetch until transitions are created
    // again.
    EXPECT_FALSE(p->HasNextTransition());

    const DistributedStateTransitionPair* hello = Find(initial, words.Of("hello"));
    ASSERT_NE(hello, nullptr);
    // One stack comes from `hello $w` and one from `hello no`.
    EXPECT_EQ(hello->transition.stacks->size(), 2);
    // Compares the lists by identity: the transition and the state it leads to share one stack
    // list. The start has no list behind it, hence the null parent below.
    EXPECT_EQ(hello->state.stacks, hello->transition.stacks);
    EXPECT_EQ(hello->transition.parent_stacks, nullptr);
    // Out of the start the base is 0: the transition's score is the state's.
    EXPECT_NEAR(hello->state.score, LogOf(0.8), 2);
    // The weights 1, 3 and 1 give "hello" (3 + 1) / 5 = 0.8. The margin of 2 absorbs the rounding
    // of integer logs.
    EXPECT_EQ(hello->transition.score, hello->state.score);
    EXPECT_EQ(hello->state.score, LogSum(*hello->state.stacks));

    // Out of a state: transition plus the state left equals the state reached.
    const DistributedParserState left = hello->state;
    const int n = p->CreateTransitions(left);
    const auto next = Transitions(*p);
    ASSERT_EQ(static_cast<int>(next.size()), n);
    std::vector<long> ids = Ids(next);
    // The order has to be checked before the sort below, which would hide a wrong one.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<long>{std::min(words.Of("world"), words.Of("no")),
                                      std::max(words.Of("world"), words.Of("no"))}));
    for (const auto& t : next) {
        SCOPED_TRACE(t.transition.id);
        // The parent is the very list of the state that was left. This link is what later ties a
        // path element to the one before it.
        EXPECT_EQ(t.transition.parent_stacks, left.stacks);
        // A transition carries only the change in score, so the transition scores along a path
        // from the start add up to the score of the state it reaches.
        EXPECT_EQ(t.transition.score + left.score, t.state.score);
        EXPECT_EQ(t.state.score, LogSum(*t.state.stacks));
    }
    // "world" is reached along two rules of $w, "no" along $w and the third alternative.
    EXPECT_EQ(Find(next, words.Of("world"))->transition.stacks->size(), 2);
    EXPECT_EQ(Find(next, words.Of("no"))->transition.stacks->size(), 2);
}

TEST_F(TransitionTable, SpecialIds) {
    // The skip covers the whole table, including the rows that do without $GARBAGE.
    if (clsGrammarParser::BuiltinGrammarPath == nullptr)
        GTEST_SKIP() << "TQLANG is not set: $GARBAGE needs the language pack";
    struct Case {
        const char* name;
        const char* body;
        long end_id;
        long wildcard_id;
        // When false, RetrieveWords is not called and the grammar's words have no ids to be
        // offered under.
        bool retrieve;
        // "END" and "WILD" are translated to kEnd and kWildcard, not to the row's own ids, so a
        // row that passes -1 must leave them out.
        std::vector<std::string> first;  // ids out of the start: words, "END", "WILD"
    };
    const Case cases[] = {
        {"words under their ids", "root $r;\n$r = hello | yes;\n", kEnd, kWildcard, true, {"hello", "yes"}},
        {"an empty sentence completes at once", "root $r;\n$r = [hello];\n", kEnd, kWildcard, true,
         {"hello", "END"}},
        {"a wildcard under the wildcard id", "root $r;\n$r = $GARBAGE hello | yes;\n", kEnd, kWildcard, true,
         {"hello", "yes", "WILD"}},
        {"-1 groups nothing", "root $r;\n$r = [$GARBAGE] hello;\n", -1, -1, true, {"hello"}},
        {"before the word ids only special ids", "root $r;\n$r = [$GARBAGE] [hello];\n", kEnd, kWildcard, false,
         {"END", "WILD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SREGrammarSet set = SetOf({c.body});
        // Set up by hand because a parser from the fixture's Parser already has its special ids
        // and words, which the rows need to vary. Words are retrieved after LoadGrammar, since
        // loading drops the word table.
        DistributedParser p;
        p.LoadGrammar(set);
        p.SetSpecialSymbols(kStart, c.end_id, c.wildcard_id);
        WordIds ids;
        if (c.retrieve) p.RetrieveWords(&WordIds::Callback, dictionary.get(), &ids);
        p.CreateInitialStates();
        std::vector<long> expected;
        for (const std::string& w : c.first)
            expected.push_back(w == "END" ? kEnd : w == "WILD" ? kWildcard : ids.Of(w));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Ids(Transitions(p)), expected);
    }
    // The special ids start at -1: nothing is grouped under them until they are set.
    SREGrammarSet set = SetOf({"root $r;\n$r = [$GARBAGE];\n"});
    DistributedParser fresh;
    fresh.LoadGrammar(set);
    EXPECT_EQ(fresh.StartOfParse(), -1);
    EXPECT_EQ(fresh.EndOfParse(), -1);
    EXPECT_EQ(fresh.WildCardSymbol(), -1);
    // `[$GARBAGE]` could both complete and take a wildcard here, yet with both ids at -1 neither
    // is offered.
    EXPECT_EQ(fresh.CreateInitialStates(), 0);
}

TEST_F(TransitionTable, CompletionLeadsUnderTheEndIdToAFinalState) {
    auto p = Parser({"root $r;\n$r = hello {done} | hello world;\n"});
    p->CreateInitialStates();
    // Copied by value: the vector that Find points into is a temporary and is gone at the end of
    // this statement.
    const DistributedStateTransitionPair hello = *Find(Transitions(*p), words.Of("hello"));
    EXPECT_FALSE(hello.state.IsFinalState());
    p->CreateTransitions(hello.state);
    const auto next = Transitions(*p);
    // After "hello" the first alternative has only its tag left, which needs no word, so it
    // completes under kEnd while the second still waits for "world".
    std::vector<long> expected{words.Of("world"), kEnd};
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Ids(next), expected);
    const DistributedParserState final_state = Find(next, kEnd)->state;
    EXPECT_TRUE(final_state.IsFinalState());
    EXPECT_TRUE(p->IsFinalState(final_state));
    // Every stack there has completed: nothing follows.
    EXPECT_EQ(p->CreateTransitions(final_state), 0);
    EXPECT_FALSE(p->HasNextTransition());
    EXPECT_FALSE(DistributedParserState().IsFinalState());
}

// Two search paths reach equal states; the client keeps one and continues from
// it. The path of the other is re-anchored on the kept state stack for stack.
TEST_F(TransitionTable, PathsReanchorOnMergedStates) {
    // After "call" two stacks remain, one waiting for "one" in $x itself and one about to enter
    // $y. Both accept the same word, so every full sentence has two trees.
    auto p = Parser({"root $r;\n$r = (mom | dad) $x;\n$x = call one | call $y;\n$y = one;\n"});
    p->CreateInitialStates();
    const auto first = Transitions(*p);
    const DistributedStateTransitionPair mom = *Find(first, words.Of("mom"));
    const DistributedStateTransitionPair dad = *Find(first, words.Of("dad"));

    p->CreateTransitions(mom.state);
    const DistributedStateTransitionPair mom_call = *Find(Transitions(*p), words.Of("call"));
    p->CreateTransitions(dad.state);
    const DistributedStateTransitionPair dad_call = *Find(Transitions(*p), words.Of("call"));
    ASSERT_EQ(mom_call.state.stacks->size(), 2);
    // The lists are distinct objects, yet the states compare equal by content. Equal states must
    // also hash equally, or a client that looks states up by hash could not merge them.
    ASSERT_NE(mom_call.state.stacks, dad_call.state.stacks);
    EXPECT_TRUE(mom_call.state == dad_call.state);
    EXPECT_EQ(mom_call.state.hash(), dad_call.state.hash());

    // Only the "mom" path goes on; "dad" is merged into it.
    p->CreateTransitions(mom_call.state);
    // This transition's parent is the list of `mom_call`. A path that arrives through `dad_call`
    // therefore has to be matched to it by content, not by identity.
    const DistributedStateTransitionPair one = *Find(Transitions(*p), words.Of("one"));
    p->CreateTransitions(one.state);
    const DistributedStateTransitionPair end = *Find(Transitions(*p), kEnd);

    struct Case {
        const char* name;
        // Three words and the closing kEnd transition. The pointers refer to the local copies
        // above, which must outlive the table.
        const DistributedStateTransitionPair* steps[4];
        std::vector<std::string> trees;
    };
    const Case cases[] = {
        {"the kept path", {&mom, &mom_call, &one, &end},
         {"$r[\"mom\",$x[\"call\",\"one\"]]", "$r[\"mom\",$x[\"call\",$y[\"one\"]]]"}},
        {"the merged path keeps its own words", {&dad, &dad_call, &one, &end},
         {"$r[\"dad\",$x[\"call\",\"one\"]]", "$r[\"dad\",$x[\"call\",$y[\"one\"]]]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DistributedParserPath path;
        // The steps all carry the same token "w", yet the expected trees show "mom" or "dad": the
        // printed words come from the transitions' stacks, not from the tokens.
        for (const DistributedStateTransitionPair* s : c.steps)
            path.Append(DistributedParserPath::Element(s->transition, SpeechToken("w", false)));
        ASSERT_EQ(p->CreateParseTrees(path), 2);
        std::vector<std::string> trees = Printed(*p);
        // Sorting makes the check independent of the order of the trees. A quote sorts before `$`,
        // so the tree with plain "one" comes first.
        std::sort(trees.begin(), trees.end());
        EXPECT_EQ(trees, c.trees);
    }
}

TEST_F(TransitionTable, PathsThatDoNotFitThrow) {
    auto p = Parser({"root $r;\n$r = hello $x | yes no;\n$x = world | world one;\n"});
    p->CreateInitialStates();
    const auto first = Transitions(*p);
    const DistributedStateTransitionPair hello = *Find(first, words.Of("hello"));
    const DistributedStateTransitionPair yes = *Find(first, words.Of("yes"));
    p->CreateTransitions(hello.state);
    const DistributedStateTransitionPair world = *Find(Transitions(*p), words.Of("world"));
    p->CreateTransitions(yes.state);
    const DistributedStateTransitionPair no = *Find(Transitions(*p), words.Of("no"));

    // One of the two "world" stacks alone: the state it continues holds one more.
    DistributedTransitionData part(&p->HistoryManager());
    part.stacks->push_back(world.transition.stacks->at(0));
    p->CreateTransitions(world.state);
    // After "world" the sentence may end or go on with "one". Either transition will do, as both
    // have the two-stack "world" list as parent.
    const DistributedStateTransitionPair after_world = Transitions(*p).front();

    struct Case {
        const char* name;
        std::vector<DistributedTransitionData> steps;
        const char* thrown;
        std::vector<const char*> printed;  // in order in the diagnostic
    };
    // In the first row both lists hold one stack, so the sizes agree and the contents fail to
    // match: `yes no` against `hello $x`. In the second, one stack meets a parent list of two, so
    // the size check fails.
    const Case cases[] = {
        {"an element unrelated to the one before",
         {hello.transition, no.transition},
         "non-equivalent stacklists attempted to be matched",
         {"stacklist:\n|,yes no (not complete),$r (complete)\nno match for:\n,hello $x (not complete),$r (complete)\n"}},
        {"fewer parses than the state continued",
         {part, after_world.transition},
         "size mismatch between stacklists attempting to be matched",
         {"stacklist:\n|,world (complete),$x (complete),$r (complete)|,world one (not complete),$x (complete),"
          "$r (complete)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DistributedParserPath path;
        for (const DistributedTransitionData& t : c.steps)
            path.Append(DistributedParserPath::Element(t, SpeechToken("w", false)));
        testing::internal::CaptureStdout();
        const char* thrown = nullptr;
        try {
            // The parser throws plain text, so only `const char*` is caught. The pointer is read
            // after the handler ends, which relies on the text outliving the throw, as a literal
            // does.
            p->CreateParseTrees(path);
        } catch (const char* text) {
            thrown = text;
        }
        // The capture is ended before the first assertion, since an early return from ASSERT_NE
        // would otherwise leave standard output captured for later tests.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(thrown, nullptr);
        EXPECT_STREQ(thrown, c.thrown);
        for (const char* text : c.printed) EXPECT_NE(out.find(text), std::string::npos) << out;
        // A path that throws leaves no parses to read.
        EXPECT_EQ(p->NumberOfParses(), 0);
    }
}

}  // namespace
