// Parse history records and pages, stack copies, the advance and look-ahead
// steps, and the stack ring.
#include <gtest/gtest.h>

#include "parsing/PCFG_StackHistory.h"
#include "parsing/ParsingTestUtil.h"

using parsing_test::CompiledMap;
using parsing_test::InitialStack;
using parsing_test::PathText;
using parsing_test::TopText;

namespace {

TEST(StackHistoryManager, StartsWithTheSentinelAndCountsPagesByRecords) {
    PCFG_StackHistoryManager m(1000);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.pages.size(), 1u);
    EXPECT_FALSE(m.failed);
    EXPECT_EQ(m.Record(0).index, -1);
    EXPECT_EQ(m.Record(0).previous, -1);

    PCFG_ProductionMap map;
    PCFG_StackHistory s(&map, &m);
    ASSERT_TRUE(m.Append(s, &map.symbol_table[1]));
    EXPECT_EQ(s.last_record.index, 1);
    EXPECT_EQ(s.last_record.previous, -1);

    // Records 1 .. 999 fill the first page; record 1000 opens the second.
    for (int i = 2; i < 1000; ++i) ASSERT_TRUE(m.Append(s, &map.symbol_table[1]));
    EXPECT_EQ(m.pages.size(), 1u);
    ASSERT_TRUE(m.Append(s, &map.symbol_table[2]));
    EXPECT_EQ(m.pages.size(), 2u);
    EXPECT_EQ(s.last_record.index, 1000);
    EXPECT_EQ(&m.Record(1000), &m.pages[1][0]);
    EXPECT_EQ(s.Path().size(), 1000u);
}

TEST(StackHistoryManager, FewerThanAHundredRecordsPerPageAreRaised) {
    PCFG_StackHistoryManager m(3);
    EXPECT_EQ(m.records_per_page, 100);
}

TEST(StackHistoryManager, AFailedPageWritesAndCountsNothing) {
    PCFG_StackHistoryManager m(100);
    m.page_limit = 1;
    PCFG_ProductionMap map;
    PCFG_StackHistory s(&map, &m);
    for (int i = 1; i < 100; ++i) ASSERT_TRUE(m.Append(s, &map.symbol_table[1]));
    const PCFG_HistoryRecord before = s.last_record;
    EXPECT_FALSE(m.Append(s, &map.symbol_table[2]));
    EXPECT_TRUE(m.failed);
    EXPECT_EQ(m.count, 100);
    EXPECT_EQ(s.last_record.index, before.index);
    EXPECT_TRUE(m.OverMemoryLimit());
}

TEST(StackHistory, FlatteningANewStackGivesNothingAndLongPathsFlattenWithoutRecursion) {
    PCFG_StackHistoryManager m;
    PCFG_ProductionMap map;
    PCFG_StackHistory s(&map, &m);
    EXPECT_TRUE(s.Path().empty());
    // A path far longer than any call stack would hold frame by frame.
    for (int i = 0; i < 500000; ++i) m.Append(s, &map.symbol_table[1 + i % 2]);
    const auto& path = s.Path();
    ASSERT_EQ(path.size(), 500000u);
    EXPECT_EQ(path.front(), &map.symbol_table[1]);
    EXPECT_EQ(path.back(), &map.symbol_table[2]);
}

TEST(StackHistory, CopiesShareThePrefixAndDivergeAfterIt) {
    PCFG_StackHistoryManager m;
    PCFG_ProductionMap map;
    PCFG_StackHistory a(&map, &m);
    m.Append(a, &map.symbol_table[1]);
    PCFG_StackHistory b(a);
    m.Append(a, &map.symbol_table[2]);
    m.Append(b, &map.symbol_table[0]);
    ASSERT_EQ(a.Path().size(), 2u);
    ASSERT_EQ(b.Path().size(), 2u);
    EXPECT_EQ(a.Path()[0], b.Path()[0]);
    EXPECT_EQ(a.Path()[1], &map.symbol_table[2]);
    EXPECT_EQ(b.Path()[1], &map.symbol_table[0]);
}

// Advancing past the matched word: the table gives the grammar, the number of
// words matched from the first stack that shows a word, and the expected top
// and path after each.
TEST(AdvanceStack, PopsFinishedFramesAndRecordsOnlyWhatALookAheadMeets) {
    CompiledMap g("root $r;\n$r = $a c {t2};\n$a = b {t1};\n");
    ASSERT_EQ(g.load_result & 5, 0);
    PCFG_StackHistoryManager m;
    PCFG_StackHistory s = InitialStack(g.map, m);
    // Expand $r and $a by hand: push their only right-hand sides.
    const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
    const PCFG_IndexedSymbol* a = g.Find(PCFG_Symbol::NR, "a");
    ASSERT_TRUE(r && a);
    m.Append(s, r);
    s.PushFrame(r->rules_begin->rhs_begin, r->rules_begin->rhs_end);
    m.Append(s, a);
    s.PushFrame(a->rules_begin->rhs_begin, a->rules_begin->rhs_end);
    m.Append(s, s.Top());
    LookAhead(s, s.frames[s.depth - 1].cursor + 1);
    // The look-ahead after "b" records the tag and $a's end, and stops at "c".
    EXPECT_EQ(PathText(s), "$r $a b {t1} </>");
    EXPECT_EQ(s.depth, 3);

    AdvanceStack(s);  // b matched: $a's frame holds only a tag, so it is popped
    EXPECT_EQ(TopText(s), "c");
    EXPECT_EQ(s.depth, 2);
    EXPECT_EQ(PathText(s), "$r $a b {t1} </> c {t2} </>");

    AdvanceStack(s);  // c matched: every frame is finished
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(PathText(s), "$r $a b {t1} </> c {t2} </>");
}

TEST(LookAhead, AnExhaustedUnnamedFrameRecordsNoEndMark) {
    CompiledMap g("root $r;\n$r = (b {t}) c;\n");
    ASSERT_EQ(g.load_result & 5, 0);
    PCFG_StackHistoryManager m;
    PCFG_StackHistory s = InitialStack(g.map, m);
    const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
    m.Append(s, r);
    s.PushFrame(r->rules_begin->rhs_begin, r->rules_begin->rhs_end);
    const PCFG_IndexedSymbol* group = s.Top();
    ASSERT_EQ(group->type, PCFG_Symbol::UR);
    s.PushFrame(group->rules_begin->rhs_begin, group->rules_begin->rhs_end);
    m.Append(s, s.Top());
    LookAhead(s, s.frames[s.depth - 1].cursor + 1);
    EXPECT_EQ(PathText(s), "$r b {t}");
}

TEST(StackHistory, EqualityComparesCursorsAndEndsButNotSignificantEnds) {
    CompiledMap g("root $r;\n$r = a b;\n");
    PCFG_StackHistoryManager m;
    PCFG_StackHistory a = InitialStack(g.map, m);
    PCFG_StackHistory b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.frames[0].significant_end = b.frames[0].cursor;
    EXPECT_TRUE(a == b);
    ++b.frames[0].cursor;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    PCFG_StackHistory c(a);
    c.depth = 0;
    EXPECT_TRUE(a != c);
}

TEST(StackHistory, SignificantEndSkipsTrailingPassableSymbols) {
    CompiledMap g("root $r;\n$r = a {t} b {u} $NULL;\n$s = {only};\n");
    const PCFG_IndexedSymbol* r = g.Find(PCFG_Symbol::NR, "r");
    const PCFG_IndexedRule& rule = *r->rules_begin;
    EXPECT_EQ(SignificantEnd(rule.rhs_begin, rule.rhs_end), rule.rhs_begin + 3);
    const PCFG_IndexedSymbol* only = g.Find(PCFG_Symbol::NR, "s");
    ASSERT_TRUE(only && only->rules_begin);
    EXPECT_EQ(SignificantEnd(only->rules_begin->rhs_begin, only->rules_begin->rhs_end),
              only->rules_begin->rhs_begin);
    EXPECT_EQ(SignificantEnd(rule.rhs_begin, rule.rhs_begin), rule.rhs_begin);
}

TEST(Stacklist, TheTwentiethPushDoublesTheRingInOrder) {
    CompiledMap g("root $r;\n$r = a;\n");
    PCFG_StackHistoryManager m;
    stacklist list(&m);
    PCFG_StackHistory s = InitialStack(g.map, m);
    for (int i = 0; i < 19; ++i) {
        s.score = i;
        list.push_back(s);
    }
    EXPECT_EQ(list.sz, 20);
    // Move the ring's start so that the doubling has to unwrap it.
    list.pop_front();
    s.score = 19;
    list.push_back(s);
    s.score = 20;
    list.push_back(s);
    EXPECT_EQ(list.sz, 40);
    EXPECT_EQ(list.b, 0);
    EXPECT_EQ(list.cap, 20);
    EXPECT_EQ(list.e, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list.sl[i]->score, i + 1);
}

TEST(Stacklist, AReusedSlotGrowsForADeeperStackAndKeepsTheNewCapacity) {
    CompiledMap g("root $r;\n$r = a;\n");
    PCFG_StackHistoryManager m;
    stacklist list(&m);
    PCFG_StackHistory shallow = InitialStack(g.map, m);
    list.push_back(shallow);
    list.pop_front();

    // A stack deeper than the slot's array: frames are copied into a new array,
    // and the slot's capacity says so, so later copies of deeper stacks fit too.
    PCFG_StackHistory deep = InitialStack(g.map, m);
    const PCFG_StackFrame f = deep.frames[0];
    for (int i = 0; i < 24; ++i) deep.PushFrame(f.cursor, f.end);
    list.clear();
    list.push_back(deep);
    PCFG_StackHistory& slot = *list.sl[0];
    EXPECT_GE(slot.frame_capacity, deep.depth);
    EXPECT_TRUE(slot == deep);
    for (int i = 0; i < 40; ++i) deep.PushFrame(f.cursor, f.end);
    list.clear();
    list.push_back(deep);
    EXPECT_GE(list.sl[0]->frame_capacity, deep.depth);
    EXPECT_TRUE(*list.sl[0] == deep);
}

TEST(Stacklist, ListEqualityIgnoresOrder) {
    CompiledMap g("root $r;\n$r = a b;\n");
    PCFG_StackHistoryManager m;
    PCFG_StackHistory one = InitialStack(g.map, m);
    PCFG_StackHistory two(one);
    ++two.frames[0].cursor;
    stacklist x(&m), y(&m);
    x.push_back(one);
    x.push_back(two);
    y.push_back(two);
    y.push_back(one);
    EXPECT_TRUE(x == y);
    y.pop_front();
    EXPECT_FALSE(x == y);
}

TEST(AddLogScore, HoldsSumsWithinTheLogRange) {
    EXPECT_EQ(AddLogScore(-5, -6), -11);
    EXPECT_EQ(AddLogScore(PCFG_LOG_ZERO, PCFG_LOG_ZERO), PCFG_LOG_ZERO);
    EXPECT_EQ(AddLogScore(AddLogScore(PCFG_LOG_ZERO, PCFG_LOG_ZERO), PCFG_LOG_ZERO), PCFG_LOG_ZERO);
    EXPECT_EQ(AddLogScore(2147483000, 1000), 2147483647);
}

}  // namespace
