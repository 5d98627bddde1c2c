// Rules and the rule map: seeds, order, ranges, erase, terminal merging and the
// rule text form, checked against dumps of the map.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_model/PCFG_RuleMap.h"

namespace {

// The right side is copied in through iterators, and leaving it out gives a rule with an empty
// right side, which prints as "$a = [1]".
PCFG_Rule Rule(const PCFG_Symbol& lhs, double weight, std::vector<PCFG_Symbol> rhs = {}) {
    PCFG_Rule r(lhs, weight);
    r.rhs.assign(rhs.begin(), rhs.end());
    return r;
}

// The same text serves as both name arguments, and the scope is 0 unless a test sets one.
PCFG_Symbol NR(const char* name, int scope = 0) { return CreateNamedRuleSymbol(name, name, scope); }
PCFG_Symbol T(const char* word, int scope = 0) { return CreateTerminalSymbol(word, scope); }

// Each rule is printed with its own stream operator, one per line, so comparing two dumps checks
// order, text and weights together.
std::string Dump(PCFG_RuleMap::iterator first, PCFG_RuleMap::iterator last) {
    std::ostringstream out;
    for (; first != last; ++first) out << *first << "\n";
    return out.str();
}

std::string Dump(PCFG_RuleMap& map) { return Dump(map.begin(), map.end()); }

const char kSeeds[] = "$GARBAGE = %%% $GARBAGE [0.1]\n$GARBAGE = $NULL [0.9]\n";
// Reset() puts back the same two rules as construction but with other weights, 0.01 and 1 in place
// of 0.1 and 0.9, so a reset map does not dump like a new one.
const char kResetSeeds[] = "$GARBAGE = %%% $GARBAGE [0.01]\n$GARBAGE = $NULL [1]\n";

// A map with rules of several kinds and scopes, inserted out of order.
class RuleMapTest : public ::testing::Test {
protected:
    // Eight rules go in beside the two seeds, hence the size of 10 the tests expect. Left sides
    // are scrambled so that only the map's own ordering can give a sorted dump. "boston" must stay
    // ahead of "new york", because later checks rely on the insertion order of these two
    // equivalent rules.
    void SetUp() override {
        map.insert(Rule(CreateUnnamedRuleSymbol(2, 0), 1.0, {T("two")}));
        map.insert(Rule(NR("b", 1), 1.0, {T("b1")}));
        map.insert(Rule(NR("city"), 0.25, {T("boston")}));
        map.insert(Rule(CreateUnnamedRuleSymbol(1, 0), 1.0, {CreateNullSymbol()}));
        map.insert(Rule(NR("airport"), 1.0, {NR("city"), CreateUnnamedRuleSymbol(1, 0)}));
        map.insert(Rule(NR("city"), 0.75, {T("new"), T("york")}));
        map.insert(Rule(CreateStartRuleSymbol(), 1.0, {NR("airport")}));
        map.insert(Rule(NR("a", 1), 1.0, {}));
    }
    PCFG_RuleMap map;
};

TEST(RuleMapSeeds, ConstructionAndReset) {
    PCFG_RuleMap map;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.HasNoUserRules());
    EXPECT_EQ(Dump(map), kSeeds);

    // Merging is switched on before Reset() so that the insert after it can show the setting
    // survived while the rules did not.
    map.SetMergeTerminals(true);
    map.insert(Rule(NR("x"), 1.0, {T("a")}));
    EXPECT_FALSE(map.HasNoUserRules());
    map.Reset();
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(Dump(map), kResetSeeds);
    // Merging stays on across the reset.
    map.insert(Rule(NR("x"), 1.0, {T("a"), T("b")}));
    EXPECT_EQ(map.find("x", 0)->rhs.size(), 1u);
}

// The start rule comes first, then garbage, named and unnamed rules. Among named rules scope
// outranks name, so $a of scope 1 follows $city of scope 0. Unnamed rules go by number, although
// #2 was inserted before #1.
TEST_F(RuleMapTest, OrderedByKindScopeAndName) {
    EXPECT_EQ(Dump(map),
              "<s> = $airport [1]\n"
              "$GARBAGE = %%% $GARBAGE [0.1]\n"
              "$GARBAGE = $NULL [0.9]\n"
              "$airport = $city #1 [1]\n"
              "$city = \"boston\" [0.25]\n"
              "$city = \"new\" \"york\" [0.75]\n"
              "$a = [1]\n"
              "$b = \"b1\" [1]\n"
              "#1 = $NULL [1]\n"
              "#2 = \"two\" [1]\n");
    EXPECT_EQ(map.size(), 10u);
}

TEST_F(RuleMapTest, FindAndEqualRange) {
    PCFG_RuleMap::iterator city = map.find("city", 0);
    ASSERT_NE(city, map.end());
    EXPECT_EQ(city->weight, 0.25);  // the earliest inserted
    // Scope is part of the key: the same name in scope 1 is a different rule and is not found.
    EXPECT_EQ(map.find("city", 1), map.end());
    EXPECT_EQ(map.find("nowhere", 0), map.end());

    auto cities = map.equal_range(NR("city"));
    EXPECT_EQ(Dump(cities.first, cities.second),
              "$city = \"boston\" [0.25]\n$city = \"new\" \"york\" [0.75]\n");

    // Garbage rules of any scope share one key.
    PCFG_Symbol garbage = CreateGarbageRuleSymbol();
    // A scope other than the seeds' own is set on purpose; the lookup must still return both
    // seeds.
    garbage.Scope_id(5);
    auto seeds = map.equal_range(garbage);
    EXPECT_EQ(Dump(seeds.first, seeds.second), kSeeds);

    auto none = map.equal_range(NR("missing"));
    EXPECT_EQ(none.first, none.second);
}

// Terminals, tags, wildcards and the two end markers never head a rule. "boston" does occur in the
// map, but only on a right side, which must not make it findable.
TEST_F(RuleMapTest, SymbolsThatCannotBeLeftSides) {
    const PCFG_Symbol kinds[] = {T("boston"), CreateTagSymbol("t", 0), CreateWildCardSymbol(),
                                 CreateEndOfRuleSymbol(), CreateEndOfParseSymbol()};
    const std::string before = Dump(map);
    for (const PCFG_Symbol& s : kinds) {
        SCOPED_TRACE(SymbolLabel(s));
        auto range = map.equal_range(s);
        EXPECT_EQ(range.first, range.second);
        // For these kinds the range is a pair of default-constructed iterators, not end(). Callers
        // must therefore compare first with second; a test against end() would take the empty
        // range for a hit.
        EXPECT_EQ(range.first, PCFG_RuleMap::iterator());
        EXPECT_NE(range.first, map.end());
        map.erase(s);
        EXPECT_EQ(Dump(map), before);
    }
}

TEST_F(RuleMapTest, EraseRemovesEquivalentRules) {
    // Seeds can be erased like other rules, and one call takes every rule with that left side: 10
    // - 2 = 8 here, then two for $city and one for #1 leave 5. Right sides are not touched, so
    // $airport still refers to both erased symbols.
    map.erase(CreateGarbageRuleSymbol());
    EXPECT_EQ(map.size(), 8u);
    map.erase(NR("city"));
    map.erase(CreateUnnamedRuleSymbol(1, 0));
    EXPECT_EQ(Dump(map),
              "<s> = $airport [1]\n"
              "$airport = $city #1 [1]\n"
              "$a = [1]\n"
              "$b = \"b1\" [1]\n"
              "#2 = \"two\" [1]\n");
    // Unnamed rules of another scope are another key.
    map.erase(CreateUnnamedRuleSymbol(2, 1));
    EXPECT_EQ(map.size(), 5u);
}

// Wherever a rule is placed from, the map holds the order a plain multiset
// gives: by left side, equivalent rules in insertion order. Runs of the
// compiler's patterns (alternatives of a named rule with unnamed rules between
// them, names in order and out of order) and erasures in between.
TEST(RuleMapPlacement, SameOrderAsInsertingOneByOne) {
    // std::multiset inserts an equivalent element after those already present, which is the order
    // the map has to match. The seeds are copied over first so both containers start equal.
    std::multiset<PCFG_Rule> reference;
    PCFG_RuleMap map;
    for (PCFG_RuleMap::iterator it = map.begin(); it != map.end(); ++it) reference.insert(*it);
    unsigned long next_unnamed = 1;
    unsigned seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic make each run repeat the same sequence, so a
    // failure can be reproduced. The argument must not be 0, since it is the divisor.
    auto random = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Each added rule gets a new weight and word, so equivalent rules stay distinguishable in the
    // dump and a swap between them shows up.
    int weight = 0;
    auto add = [&](const PCFG_Symbol& lhs) {
        PCFG_Rule r(lhs, ++weight);
        r.rhs.push_back(CreateTerminalSymbol("w" + std::to_string(weight), 0));
        reference.insert(r);
        map.insert(r);
    };
    for (int round = 0; round < 400; ++round) {
        // Roughly one round in three returns to a name from r0 to r49, which places rules far from
        // the latest insertion; the others use the round number.
        const std::string name = "r" + std::to_string(random(3) == 0 ? random(50) : round);
        const PCFG_Symbol lhs = CreateNamedRuleSymbol(name, name, random(4) == 0 ? 1 : 0);
        for (unsigned alt = 0, n = 1 + random(4); alt < n; ++alt) {
            for (unsigned u = 0, m = random(3); u < m; ++u) {
                // About one unnamed rule in five takes a number from 1 to next_unnamed without
                // advancing the counter. With next_unnamed at 7 it can be 1 to 7, so it may repeat
                // an old number or take 7 early, which the next fresh rule then duplicates.
                const unsigned long id = random(5) == 0 ? 1 + random(static_cast<unsigned>(next_unnamed)) : next_unnamed++;
                add(CreateUnnamedRuleSymbol(id, 0));
            }
            add(lhs);
        }
        if (random(25) == 0) {
            const std::string gone = "r" + std::to_string(random(static_cast<unsigned>(round + 1)));
            const PCFG_Symbol g = CreateNamedRuleSymbol(gone, gone, 0);
            // Erasing by key drops all equivalent rules, and the weight of 0.0 plays no part in
            // the match. The name may be absent, in which case both containers must stay
            // unchanged. Rules of the same name in scope 1 remain.
            reference.erase(PCFG_Rule(g, 0.0));
            map.erase(g);
        }
        // A start rule sorts ahead of everything else, so adding one late forces a placement at
        // the far front.
        if (random(40) == 0) add(CreateStartRuleSymbol());
    }
    std::ostringstream expected;
    for (const PCFG_Rule& r : reference) expected << r << "\n";
    EXPECT_EQ(Dump(map), expected.str());
    EXPECT_EQ(map.size(), reference.size());
}

// The range covers named rules of one scope only: start, garbage and unnamed rules are left out
// even though they share scope 0 or sit next to it in the order.
TEST_F(RuleMapTest, NamedRuleRangeOfEachScope) {
    auto scope0 = map.NamedRuleRange(0);
    EXPECT_EQ(Dump(scope0.first, scope0.second),
              "$airport = $city #1 [1]\n"
              "$city = \"boston\" [0.25]\n"
              "$city = \"new\" \"york\" [0.75]\n");
    auto scope1 = map.NamedRuleRange(1);
    EXPECT_EQ(Dump(scope1.first, scope1.second), "$a = [1]\n$b = \"b1\" [1]\n");
    auto scope2 = map.NamedRuleRange(2);
    EXPECT_EQ(scope2.first, scope2.second);
    // The largest scope has no successor in int, so a range end computed as scope + 1 would
    // overflow here.
    auto last = map.NamedRuleRange(INT_MAX);
    EXPECT_EQ(last.first, last.second);
}

TEST_F(RuleMapTest, AssignmentCopiesExactlyTheRules) {
    PCFG_RuleMap copy;
    // The target is reset first so its seed weights differ from the source's. Equal dumps then
    // prove that assignment replaced the old rules and did not add to them.
    copy.Reset();
    copy = map;
    EXPECT_EQ(Dump(copy), Dump(map));
    copy.erase(NR("city"));
    EXPECT_EQ(map.size(), 10u);
}

// Each map holds its own rules: a copy outlives its source, erased rules make
// room for new ones, and a reset map fills again.
TEST(RuleMapMemory, EachMapHoldsItsOwnRules) {
    auto fill = [](PCFG_RuleMap& m, const std::string& prefix, int n) {
        for (int i = 0; i < n; ++i) {
            const std::string name = prefix + std::to_string(i);
            m.insert(Rule(NR(name.c_str()), 1.0, {T(("w" + std::to_string(i)).c_str())}));
        }
    };
    auto source = std::make_unique<PCFG_RuleMap>();
    fill(*source, "r", 5000);  // rules in many blocks
    PCFG_RuleMap copy(*source);
    PCFG_RuleMap assigned;
    assigned = *source;
    const std::string text = Dump(*source);
    // The source is destroyed before the copies are read, so a copy that still pointed into its
    // memory would fail here. Its text was saved beforehand for this reason.
    source.reset();
    EXPECT_EQ(Dump(copy), text);
    EXPECT_EQ(Dump(assigned), text);

    // This removes the 2500 even-numbered rules, and 2500 new ones follow, which brings the size
    // back to 5002.
    for (int i = 0; i < 5000; i += 2) copy.erase(NR(("r" + std::to_string(i)).c_str()));
    fill(copy, "s", 2500);
    EXPECT_EQ(copy.size(), 2u + 5000u);
    EXPECT_EQ(copy.find("r1", 0)->rhs.front().ID_String(), "w1");
    EXPECT_EQ(copy.find("s2499", 0)->rhs.front().ID_String(), "w2499");
    EXPECT_EQ(copy.find("r0", 0), copy.end());

    copy.Reset();
    fill(copy, "t", 3);
    EXPECT_EQ(Dump(copy), std::string(kResetSeeds) + "$t0 = \"w0\" [1]\n$t1 = \"w1\" [1]\n$t2 = \"w2\" [1]\n");
}

// A map's rules are destroyed with it in one sweep over its memory: every rule
// once, free nodes among them too (texts too long to be held inline show a
// rule missed or destroyed twice to the leak and heap checks).
TEST(RuleMapMemory, DroppingAMapDestroysEveryRuleOnce) {
    auto word = [](int i) { return "a word too long for the string " + std::to_string(i); };
    auto fill = [&](PCFG_RuleMap& m, const std::string& prefix, int n) {
        for (int i = 0; i < n; ++i)
            m.insert(Rule(NR((prefix + std::to_string(i) + " with a long name").c_str()), 1.0,
                          {T(word(i).c_str()), T(word(i + 1).c_str())}));
    };
    // The cases run from no free nodes to every "r" rule freed. For 300 the size is 2 + 3000 - 300
    // + 150 = 2852; for 3000 it is 2 + 0 + 1500 = 1502. With 1 freed, the halving gives 0 and
    // nothing is refilled.
    for (int freed : {0, 1, 300, 3000}) {
        auto map = std::make_unique<PCFG_RuleMap>();
        fill(*map, "r", 3000);
        for (int i = 0; i < freed; ++i) map->erase(NR(("r" + std::to_string(i) + " with a long name").c_str()));
        fill(*map, "s", freed / 2);  // reuses half the freed nodes
        EXPECT_EQ(map->size(), 2u + 3000u - freed + freed / 2);
        PCFG_RuleMap copy(*map);
        // Reset happens while erased nodes may still be free, and the map is then filled again and
        // dropped, so both ways of discarding rules are exercised while the copy lives on.
        map->Reset();
        fill(*map, "t", 10);
        EXPECT_EQ(map->size(), 12u);
        map.reset();
        EXPECT_EQ(copy.size(), 2u + 3000u - freed + freed / 2);
        // r2999 is gone when all 3000 were erased. Otherwise its last word is word(3000), since
        // fill() gives rule i the words i and i + 1.
        if (freed < 3000) {
            EXPECT_EQ(copy.find("r2999 with a long name", 0)->rhs.back().ID_String(), word(3000));
        }
    }
}

TEST(RuleMerging, RunsOfTerminalsBecomeOne) {
    // The tag and the unnamed rule break the terminals into three runs, a b, then c d { e : E },
    // then f, so eight symbols become five.
    PCFG_Rule rule = Rule(NR("r"), 1.0,
                          {T("a", 3), T("b", 4), CreateTagSymbol("t", 0), T("c", 5), T("d"),
                           T("{ e : E }"), CreateUnnamedRuleSymbol(1, 0), T("f")});
    rule.MergeTerminals();
    ASSERT_EQ(rule.rhs.size(), 5u);
    auto it = rule.rhs.begin();
    EXPECT_EQ(it->ID_String(), "a b");
    EXPECT_EQ(it->Label(), "a b");
    // A merged terminal takes the scope of the first in its run: 3 from "a", not 4 from "b", and
    // below 5 from "c".
    EXPECT_EQ(it->Scope_id(), 3);
    EXPECT_EQ(it->ID(), 0u);
    ++it;
    EXPECT_EQ(it->type, PCFG_Symbol::TAG);
    ++it;
    EXPECT_EQ(it->ID_String(), "c d { e : E }");
    // ID strings and labels are joined separately. The braced terminal adds its full text to the
    // first but only "E" to the second.
    EXPECT_EQ(it->Label(), "c d E");
    EXPECT_EQ(it->Scope_id(), 5);
    ++it;
    EXPECT_EQ(it->type, PCFG_Symbol::UR);
    ++it;
    EXPECT_EQ(it->ID_String(), "f");
}

TEST(RuleMerging, EdgeCases) {
    PCFG_Rule empty = Rule(NR("r"), 1.0);
    empty.MergeTerminals();
    EXPECT_TRUE(empty.rhs.empty());

    // With no terminals present, the right side must come through with its symbols and order
    // unchanged.
    PCFG_Rule no_words = Rule(NR("r"), 1.0, {NR("x"), CreateTagSymbol("t", 0)});
    no_words.MergeTerminals();
    std::ostringstream out;
    out << no_words;
    EXPECT_EQ(out.str(), "$r = $x {!{t}!} [1]");

    // Parts are joined by one blank even when one is empty; a lone terminal is
    // rebuilt through the text constructor (its "$" label loses the dollar).
    PCFG_Symbol odd = T("$x");
    odd.Label("$y");
    PCFG_Rule rebuilt = Rule(NR("r"), 1.0, {odd});
    rebuilt.MergeTerminals();
    EXPECT_EQ(rebuilt.rhs.front().Label(), "y");
    EXPECT_EQ(rebuilt.rhs.front().ID_String(), "$x");

    PCFG_Rule blank = Rule(NR("r"), 1.0, {T(""), T("x")});
    blank.MergeTerminals();
    ASSERT_EQ(blank.rhs.size(), 1u);
    EXPECT_EQ(blank.rhs.front().Label(), " x");
}

TEST(RuleMerging, SwitchedOnInTheMap) {
    PCFG_RuleMap map;
    map.insert(Rule(NR("early"), 1.0, {T("a"), T("b")}));
    // Switching merging on also rewrites rules already stored, so "early" shrinks to one terminal
    // without being inserted again.
    EXPECT_TRUE(map.SetMergeTerminals(true));
    EXPECT_EQ(map.find("early", 0)->rhs.size(), 1u);

    const PCFG_Rule caller = Rule(NR("late"), 1.0, {T("c"), T("d")});
    map.insert(caller);
    // Merging works on the map's own copy; the caller's rule keeps both terminals.
    EXPECT_EQ(caller.rhs.size(), 2u);
    EXPECT_EQ(map.find("late", 0)->rhs.front().ID_String(), "c d");

    // Switching off affects later inserts only. Merged rules are not split again, so "late" keeps
    // its single terminal.
    EXPECT_FALSE(map.SetMergeTerminals(false));
    map.insert(Rule(NR("after"), 1.0, {T("e"), T("f")}));
    EXPECT_EQ(map.find("late", 0)->rhs.size(), 1u);
    EXPECT_EQ(map.find("after", 0)->rhs.size(), 2u);
}

TEST(RuleText, WeightsAndRightHandSides) {
    const struct {
        PCFG_Rule rule;
        const char* text;
    } cases[] = {
        {Rule(NR("a"), 1.0), "$a = [1]"},
        {Rule(NR("a"), 0.01, {T("w")}), "$a = \"w\" [0.01]"},
        {Rule(CreateUnnamedRuleSymbol(3, 0), 0.5, {CreateTagSymbol("x", 0), NR("b", 0)}),
         "#3 = {!{x}!} $b [0.5]"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.rule;
        EXPECT_EQ(out.str(), c.text);
    }
    // The stream's own formatting applies to the weight.
    std::ostringstream fixed;
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    // 0.125 is exact in binary, so two digits is a true tie, and the expected 0.12 relies on the
    // library rounding ties to even.
    fixed << Rule(NR("a"), 0.125);
    EXPECT_EQ(fixed.str(), "$a = [0.12]");
}

}  // namespace
