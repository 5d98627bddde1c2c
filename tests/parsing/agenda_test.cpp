// The agenda loop: expansion order, routing, scores, frames, the passable rule
// references, the time and memory limits, and the first-word filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "parsing/ExpansionCycles.h"
#include "parsing/ParsingTestUtil.h"
#include "parsing/RunAgenda.h"

using parsing_test::CompiledMap;
using parsing_test::InitialStack;
using parsing_test::PathText;
using parsing_test::TopText;

namespace {

// Index i in tops, paths, depths and scores describes the same stack of out. When rc is negative
// Expand returns before it fills them, so all four stay empty.
struct Outcome {
    int rc;
    std::vector<std::string> tops;   // top of each stack of out, in order
    std::vector<std::string> paths;  // path of each stack of out
    std::vector<int> depths;
    std::vector<int> scores;
};

// Runs the agenda from the first start rule and copies the results out as text and numbers,
// because the stacks are tied to the local manager m, which ends with the call. A null filter
// takes the plain RunAgenda; a filter also hands over the first-word index.
Outcome Expand(const CompiledMap& g, const AgendaFilter* filter = nullptr) {
    PCFG_StackHistoryManager m;
    stacklist agenda(&m), out(&m);
    agenda.push_back(InitialStack(g.map, m));
    // The local shared pointer keeps the index alive while RunAgenda works with the raw pointer.
    std::shared_ptr<const FirstWordIndex> index = FirstWordIndex::Of(g.map);
    Outcome o;
    o.rc = filter ? RunAgenda(out, agenda, filter, index.get()) : RunAgenda(out, agenda);
    if (o.rc < 0) return o;
    for (int i = 0; i < out.size(); ++i) {
        o.tops.push_back(TopText(out.at(i)));
        o.paths.push_back(PathText(out.at(i)));
        o.depths.push_back(out.at(i).depth);
        o.scores.push_back(out.at(i).score);
    }
    return o;
}

// No parts give an empty text, which is how the tables below write that no stack survived. A
// completed stack still shows in tops, since TopText turns it into "done".
std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " | ") + p;
    return out;
}

TEST(RunAgenda, AnEmptyAgendaReturnsAtOnce) {
    PCFG_StackHistoryManager m;
    stacklist agenda(&m), out(&m);
    EXPECT_EQ(RunAgenda(out, agenda), 0);
    EXPECT_TRUE(out.empty());
}

// Neither stack can expand: the top of word is the terminal a, and done has no frames. Both must
// reach out in agenda order.
TEST(RunAgenda, FinishedStacksMoveToOutUnchanged) {
    CompiledMap g("root $r;\n$r = a b;\n");
    PCFG_StackHistoryManager m;
    stacklist agenda(&m), out(&m);
    PCFG_StackHistory word = InitialStack(g.map, m);
    PCFG_StackHistory r_frame = word;
    const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
    // Pushing the right side of $r by hand brings the word a to the top. With the initial frame
    // alone $r would be on top, and the run would expand it.
    word.PushFrame(r->rules_begin->rhs_begin, r->rules_begin->rhs_end);
    PCFG_StackHistory done = InitialStack(g.map, m);
    done.depth = 0;
    agenda.push_back(word);
    agenda.push_back(done);
    ASSERT_EQ(RunAgenda(out, agenda), 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(out.at(0) == word);
    EXPECT_EQ(out.at(1).depth, 0);
    EXPECT_TRUE(agenda.empty());
}

// Grammar bodies and what the first expansion leaves in out, in order.
TEST(RunAgenda, ExpansionTable) {
    struct Case {
        const char* name;
        const char* body;
        const char* tops;
        const char* paths;
    };
    // A path can run past the word on top. For $s = a | b c, the word a ends $s and $s ends $r, so
    // both "</>" are already recorded; b still has c behind it, so its path stops at b.
    const Case cases[] = {
        {"a leading tag is stepped over in place", "root $r;\n$r = {t} a;\n", "a", "$r {t} a </>"},
        {"alternatives in rule-table order", "root $r;\n$r = $s;\n$s = a | b c;\n", "a | b",
         "$r $s a </> </> | $r $s b"},
        {"a null reference at the top is stepped over", "root $r;\n$r = $NULL a;\n", "a", "$r a </>"},
        {"a void reference before a rule reference is dropped", "root $r;\n$r = $VOID $s;\n$s = a;\n",
         "", ""},
        {"a void reference before a word survives to be dropped by the tree builder",
         "root $r;\n$r = $VOID a;\n", "a", "$r $VOID a </>"},
        {"a nullable root completes", "root $r;\n$r = [a];\n", "done | a", "$r </> | $r a </>"},
        {"tags around a word are recorded in order", "root $r;\n$r = {x} a {y};\n", "a",
         "$r {x} a {y} </>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledMap g(c.body);
        // The mask 5 looks at bits 1 and 4 of the load result and lets other bits pass. A failed
        // ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(g.load_result & 5, 0);
        Outcome o = Expand(g);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(Joined(o.tops), c.tops);
        EXPECT_EQ(Joined(o.paths), c.paths);
    }
}

TEST(RunAgenda, TwoAlternativesScoreByTheirWeights) {
    CompiledMap g("root $r;\n$r = $s;\n$s = /1/ a | /3/ b;\n");
    Outcome o = Expand(g);
    ASSERT_EQ(o.scores.size(), 2u);
    const double scale = std::log(1.0001);
    // Scores are whole-number logarithms to base 1.0001. Weights 1 and 3 differ by ln 3 / ln
    // 1.0001, about 10987, and the tolerance of 2 absorbs rounding. Taking the difference cancels
    // whatever both alternatives share.
    EXPECT_NEAR(o.scores[1] - o.scores[0], std::log(3.0) / scale, 2.0);
}

// Each group is the last item of its rule. The word a lies one group deep and e four, yet both end
// at depth 2, so right nesting does not make the stack grow.
TEST(RunAgenda, TailGroupsTakeOverTheFrameOfTheirReference) {
    CompiledMap g("root $r;\n$r = (a | (b | (c | (d | e))));\n");
    ASSERT_EQ(g.load_result & 5, 0);
    Outcome o = Expand(g);
    EXPECT_EQ(Joined(o.tops), "a | b | c | d | e");
    for (int d : o.depths) EXPECT_EQ(d, 2);
}

// A clock that moves by a fixed step on every reading.
DWORD g_fake_now = 0;
DWORD g_fake_step = 0;
// Returns the time before it adds the step, so the first reading gives the value the test set.
// After n readings from 0, g_fake_now is n times the step, which lets a test count the readings.
DWORD FakeClock() {
    const DWORD now = g_fake_now;
    g_fake_now += g_fake_step;
    return now;
}

// Works from the destructor so that a failed ASSERT, which returns early, cannot leave the fake
// clock installed for later tests.
struct ClockGuard {
    ~ClockGuard() { SetAgendaClock(nullptr); }
};

TEST(RunAgenda, TheTimeLimitIsCheckedAfterEachExpansion) {
    ClockGuard restore;
    SetAgendaClock(&FakeClock);

    // One expansion that ends exactly at the limit finishes.
    CompiledMap one("root $r;\n$r = a;\n");
    g_fake_now = 0;
    // The start reads 0 and the check after the expansion reads exactly the limit. A result of 0
    // therefore needs a comparison that stops only past the limit.
    g_fake_step = kAgendaTimeLimit;
    EXPECT_EQ(Expand(one).rc, 0);

    // Left recursion never empties the agenda: the first check past the limit stops it.
    CompiledMap endless("root $r;\n$r = $r x | y;\n");
    g_fake_now = 0;
    // The check after expansion 200 reads 200000 and lets the run go on; the one after expansion
    // 201 reads 201000 and stops it.
    g_fake_step = 1000;
    // Set up by hand because Expand hides its agenda, and the stacks left there after the stop are
    // checked below.
    PCFG_StackHistoryManager m;
    stacklist agenda(&m), out(&m);
    agenda.push_back(InitialStack(endless.map, m));
    EXPECT_EQ(RunAgenda(out, agenda), -6);
    // Start reading plus one reading per expansion: 201 expansions ran.
    EXPECT_EQ(g_fake_now, 202u * 1000u);
    EXPECT_FALSE(agenda.empty());
}

// $s can be empty in two ways, by skipping a or through $NULL, so the open repeat can go round
// without taking a word. The run has to end with -7, the memory result, and not with -6, the time
// result.
TEST(RunAgenda, AnEndlesslyNullableRepeatStopsAtTheMemoryLimit) {
    CompiledMap g("root $r;\n$r = ($s)<0-> b;\n$s = [a] | $NULL;\n");
    ASSERT_EQ(g.load_result & 5, 0);
    const auto began = std::chrono::steady_clock::now();
    Outcome o = Expand(g);
    EXPECT_EQ(o.rc, -7);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(RunAgenda, AFailedPageStopsTheRunWithTheMemoryResult) {
    CompiledMap g("root $r;\n$r = $s $s;\n$s = a | b;\n");
    PCFG_StackHistoryManager m(100);
    // One page is allowed and the loop below uses up its 100 entries, so the next entry the run
    // needs asks for a second page and is refused.
    m.page_limit = 1;
    PCFG_StackHistory filler(&g.map, &m);
    while (m.count < 100) m.Append(filler, &g.map.symbol_table[1]);
    stacklist agenda(&m), out(&m);
    agenda.push_back(InitialStack(g.map, m));
    EXPECT_EQ(RunAgenda(out, agenda), -7);
    EXPECT_TRUE(m.failed);
}

// With the next word known only stacks that can match it are made; completed
// stacks and stacks that still expand are untouched.
TEST(RunAgenda, TheFirstWordFilterKeepsOnlyStacksTheNextWordCanMatch) {
    struct Case {
        const char* name;
        const char* body;
        // As the cases show, the values are in order: whether there is a next word, the word,
        // whether it is unknown, and whether a prefix is being checked.
        AgendaFilter filter;
        const char* tops;
    };
    // The filter also holds below a rule reference: for "zzz" the reference to $s is expanded, but
    // its word c is dropped like a and b. The last two cases differ in the prefix flag alone,
    // which decides whether the waiting a stays.
    const Case cases[] = {
        {"a word of a long list", "root $r;\n$r = w1|w2|w3|w4|w5|w6|w7|w8|w9|w10|Word;\n",
         {true, "WORD", false, false}, "Word"},
        {"case is ignored", "root $r;\n$r = alpha | beta;\n", {true, "BETA", false, false}, "beta"},
        {"an unknown word matches only the wildcard", "root $r;\n$r = a | b | $s;\n$s = c;\n",
         {true, "zzz", true, false}, ""},
        {"leading tags do not hide the word", "root $r;\n$r = {x} a | {y} b;\n",
         {true, "b", false, false}, "b"},
        {"after the last word only completed stacks stay", "root $r;\n$r = [a];\n",
         {false, "", false, false}, "done"},
        {"a prefix check keeps the waiting stacks", "root $r;\n$r = [a];\n", {false, "", false, true},
         "done | a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledMap g(c.body);
        ASSERT_EQ(g.load_result & 5, 0);
        Outcome o = Expand(g, &c.filter);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(Joined(o.tops), c.tops);
    }
}

TEST(FirstWordIndex, ALongListYieldsTheMatchingAlternativesInTableOrder) {
    std::string body = "root $r;\n$r = ";
    // The remainder makes w0 to w49 appear four times each; w7 comes from i = 7, 57, 107 and 157.
    for (int i = 0; i < 200; ++i) body += (i ? " | w" : "w") + std::to_string(i % 50);
    body += " | $s;\n$s = x;\n";
    CompiledMap g(body);
    ASSERT_EQ(g.load_result & 5, 0) << body;
    const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
    std::shared_ptr<const FirstWordIndex> index = FirstWordIndex::Of(g.map);
    EXPECT_EQ(index, FirstWordIndex::Of(g.map));  // built once per map

    std::vector<const PCFG_IndexedRule*> got;
    AgendaFilter w7{true, "W7", false, false};
    index->Candidates(*r, w7, got);
    std::vector<const PCFG_IndexedRule*> want;
    // The expected list comes from a plain scan of the rules, so the comparison checks order as
    // well as content. A rule without a first word, such as the reference to $s, stays a candidate
    // because its words show only once it is expanded.
    for (const PCFG_IndexedRule* rule = r->rules_begin; rule != r->rules_end; ++rule) {
        const PCFG_IndexedSymbol* first = FirstWordOf(*rule);
        if (!first || WordMayFollow(w7, *first)) want.push_back(rule);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 4u + 1u);  // four "w7" and the reference to $s
}

}  // namespace

namespace {

// Which rules the agenda loop could expand without end. The grammar's root is
// $r; the flag of $r is checked.
TEST(ExpansionCycles, RulesThatComeBackOnTopWithoutAWord) {
    struct Case {
        const char* body;
        bool endless;
    };
    // What counts is whether $r can return to the top before a word is taken. With $n = [a] the
    // item $n may vanish and uncover $r; with $s = a the word a has to be read first.
    const Case cases[] = {
        {"$r = $r x | y;\n", true},
        {"$r = $s x;\n$s = $r | y;\n", true},
        {"$r = $NULL $r x | y;\n", true},
        {"$r = {t} $r x | y;\n", true},
        {"$r = $n $r | y;\n$n = [a];\n", true},
        {"$r = ($s)<0-> b;\n$s = [a] | $NULL;\n", false},  // the repeat inside, not $r itself
        {"$r = $VOID $r | y;\n", false},                   // dropped before it comes back
        {"$r = y $r | y;\n", false},
        {"$r = y [$r];\n", false},
        {"$r = $s $r | y;\n$s = a;\n", false},
        {"$r = $GARBAGE y;\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CompiledMap g(std::string("root $r;\n") + c.body);
        // Only bit 1 is tested here, so a body that sets bit 4 still runs.
        ASSERT_EQ(g.load_result & 1, 0);
        const std::vector<bool> endless = FindEndlessExpansions(g.map);
        const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
        ASSERT_NE(r, nullptr);
        // The flags are indexed by position in the symbol table, which the pointer difference
        // gives. The null check above has to come first.
        EXPECT_EQ(endless[static_cast<size_t>(r - g.map.symbol_table)], c.endless);
    }
    // The open repeat of an optional item is the group that comes back.
    CompiledMap g("root $r;\n$r = ($s)<0-> b;\n$s = [a] | $NULL;\n");
    const std::vector<bool> endless = FindEndlessExpansions(g.map);
    // Any set flag will do here. The table above expects the flag of $r to be clear for this same
    // body, so the flag found belongs to another symbol.
    EXPECT_NE(std::find(endless.begin(), endless.end(), true), endless.end());
}

TEST(RunAgenda, AnEndlessExpansionStopsAtOnceWithTheIndex) {
    // Without a matching word nothing grows, so only the time limit would end it.
    CompiledMap g("root $r;\n$r = $r x | y;\n");
    const AgendaFilter none_match{true, "z", false, false};
    const auto began = std::chrono::steady_clock::now();
    // Passing a filter makes Expand hand over the index. The same grammar without it runs until
    // the time limit and returns -6, as the clock test shows.
    EXPECT_EQ(Expand(g, &none_match).rc, -7);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
}

}  // namespace
