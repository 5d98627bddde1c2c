// State equality and hashing of the parallel parser as a table of stack lists
// (equal states hash equal), and the state and transition dumps as texts.
#include <sstream>

#include "distributed_parser/DistributedParserTestUtil.h"

using namespace dp_test;

namespace {

// $s has two one-word alternatives, so two stacks can differ in the word they took and still have
// the same rest, "world", before them.
const char kBody[] = "root $r;\n$r = hello $s world;\n$s = yes | no;\n";

// A stack over a compiled map, frame by frame: each frame the right-hand side
// of a rule with the cursor at a position in it.
struct Stacks {
    // Keeps a pointer to the grammar's own map, so the grammar must outlive this object and stay
    // where it is.
    explicit Stacks(CompiledGrammar& g) : map(&g.production_map), manager(10000) {}

    // The rules of the map, by left-hand label and alternative.
    const PCFG_IndexedRule* Rule(const char* lhs, int alternative) const {
        // Finds the first rule with the label and steps on from there, which relies on the
        // alternatives of one symbol lying next to each other in the table. The alternative is not
        // checked against their number.
        for (unsigned i = 0; i < map->rule_count; ++i) {
            const PCFG_IndexedRule& r = map->rule_table[i];
            if (std::string(r.lhs->label) == lhs) return &r + alternative;
        }
        // Make reads through the rule without a check, so callers must name labels that exist,
        // without the "$".
        return nullptr;
    }
    // Frames go from the outermost rule inwards, and no frames at all make a completed stack. The
    // number in a pair is the symbol the cursor stands on: {r, 1} stands on $s with "world" still
    // to come, and a frame on its last symbol has nothing left.
    PCFG_StackHistory Make(std::vector<std::pair<const PCFG_IndexedRule*, int>> frames, int score = 0) {
        PCFG_StackHistory s(map, &manager);
        s.score = score;
        for (const auto& f : frames) {
            s.PushFrame(f.first->rhs_begin, f.first->rhs_end);
            // The frame just pushed is the last one, at depth - 1; its cursor is moved from
            // wherever PushFrame put it.
            s.frames[s.depth - 1].cursor = f.first->rhs_begin + f.second;
        }
        return s;
    }
    stacklist* List(const std::vector<const PCFG_StackHistory*>& stacks) {
        // The list is built in memory of the manager, so it must not be deleted; its destructor is
        // called by hand instead.
        stacklist* list = new (manager.Allocate(sizeof(stacklist))) stacklist(&manager);
        for (const PCFG_StackHistory* s : stacks) list->push_back(*s);
        lists.push_back(list);
        return list;
    }
    // Members are destroyed after this body has run, so the manager still exists while the lists
    // are taken down.
    ~Stacks() {
        for (stacklist* l : lists) l->~stacklist();
    }
    const PCFG_ProductionMap* map;
    PCFG_StackHistoryManager manager;
    std::vector<stacklist*> lists;
};

std::string Dump(const DistributedParserState& s) {
    std::ostringstream out;
    out << s;
    return out.str();
}

std::string Dump(const DistributedTransitionData& t) {
    std::ostringstream out;
    out << t;
    return out.str();
}

TEST(DistributedState, EqualityAndHash) {
    // The same text compiled twice gives the same positions in two different maps, which tests
    // that a state belongs to its map.
    CompiledGrammar g = Compile(kBody), other = Compile(kBody);
    g.LoadProductionMap();
    other.LoadProductionMap();
    Stacks in(g), elsewhere(other);
    const PCFG_IndexedRule* start = in.Rule("<s>", 0);
    const PCFG_IndexedRule* r = in.Rule("r", 0);
    // Waiting for "yes" inside $s, then for "world".
    const PCFG_StackHistory at_yes = in.Make({{start, 0}, {r, 1}, {in.Rule("s", 0), 0}});
    // Differs from at_yes only in the alternative of $s. Both inner frames stand on their only
    // symbol and are finished, so what follows is the same.
    const PCFG_StackHistory at_no = in.Make({{start, 0}, {r, 1}, {in.Rule("s", 1), 0}});
    const PCFG_StackHistory at_s = in.Make({{start, 0}, {r, 1}});
    const PCFG_StackHistory at_world = in.Make({{start, 0}, {r, 2}});
    // Has the frames of at_yes but another score, a history entry and a parent: the three things
    // that must not count.
    PCFG_StackHistory rescored = in.Make({{start, 0}, {r, 1}, {in.Rule("s", 0), 0}}, -4000);
    in.manager.Append(rescored, &g.production_map.symbol_table[1]);
    // The parent is kept by address, so it is a named variable that lasts through the comparisons.
    PCFG_StackHistory some_parent = in.Make({});
    rescored.parent = &some_parent;
    const PCFG_StackHistory done = in.Make({});
    const PCFG_StackHistory done_elsewhere = elsewhere.Make({});
    const PCFG_StackHistory at_yes_elsewhere = elsewhere.Make(
        {{elsewhere.Rule("<s>", 0), 0}, {elsewhere.Rule("r", 0), 1}, {elsewhere.Rule("s", 0), 0}});

    struct Case {
        const char* name;
        std::vector<const PCFG_StackHistory*> a, b;
        bool equal;
    };
    // Order does not matter but number does. In the row about pairing, at_yes and at_s both equal
    // the one at_yes on the other side; it can be used up once, so one of them is left facing
    // at_world and the lists differ.
    const Case cases[] = {
        {"score, history and parent are not compared", {&at_yes}, {&rescored}, true},
        {"finished top frames are passed over", {&at_yes}, {&at_s}, true},
        {"different words of a finished frame", {&at_yes}, {&at_no}, true},
        {"another position", {&at_yes}, {&at_world}, false},
        {"completed stacks", {&done}, {&done}, true},
        {"completed against waiting", {&done}, {&at_world}, false},
        {"another grammar at the same positions", {&at_yes}, {&at_yes_elsewhere}, false},
        {"another grammar, both completed", {&done}, {&done_elsewhere}, false},
        {"another ring order", {&at_yes, &at_world, &done}, {&done, &at_s, &at_world}, true},
        {"more stacks on one side", {&at_yes}, {&at_yes, &at_world}, false},
        {"each stack pairs with one stack only", {&at_yes, &at_s}, {&at_yes, &at_world}, false},
        {"two empty lists", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DistributedParserState a(&in.manager, in.List(c.a)), b(&in.manager, in.List(c.b));
        // Checked in both directions, because pairing stacks off from one side could otherwise
        // miss a leftover on the other.
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        // Unequal states may share a hash, so hashes are compared for equal ones only.
        if (c.equal) {
            EXPECT_EQ(a.hash(), b.hash());
        }
        // With one stack on each side the functions for single stacks must agree with the
        // comparison of whole lists.
        if (c.a.size() == 1 && c.b.size() == 1) {
            EXPECT_EQ(DistributedStackEqual(*c.a[0], *c.b[0]), c.equal);
            if (c.equal) {
                EXPECT_EQ(DistributedStackHash(*c.a[0]), DistributedStackHash(*c.b[0]));
            }
        }
    }

    // States without any stack list equal each other and differ from one with a stack. Their hash
    // is 0, the same as that of an empty list.
    const DistributedParserState none, also_none;
    const DistributedParserState some(&in.manager, in.List({&at_yes}));
    EXPECT_TRUE(none == also_none);
    EXPECT_EQ(none.hash(), 0u);
    EXPECT_FALSE(none == some);
    EXPECT_FALSE(some == none);
    EXPECT_TRUE(some == some);
    EXPECT_EQ(DistributedParserState(&in.manager, in.List({})).hash(), 0u);
    // A completed stack hashes to its map's number, the same for every completed stack of it.
    EXPECT_EQ(DistributedStackHash(done), DistributedStackHash(in.Make({})));
}

TEST(DistributedState, StateDumps) {
    CompiledGrammar g = Compile("root $r;\n$r = hello {t} (yes | no) $s;\n$s = world;\n");
    g.LoadProductionMap();
    Stacks in(g);
    const PCFG_IndexedRule* start = in.Rule("<s>", 0);
    const PCFG_IndexedRule* r = in.Rule("r", 0);
    // The group (yes | no) is shown by its rule positions.
    std::string group;
    // Rule positions depend on how the grammar was compiled, so the expected text is worked out
    // from the table instead of being written down.
    for (unsigned i = 0; i < g.production_map.symbol_count; ++i) {
        const PCFG_IndexedSymbol& s = g.production_map.symbol_table[i];
        if (s.type == PCFG_Symbol::UR)
            group = "$(" + std::to_string(s.rules_begin - g.production_map.rule_table) + "," +
                    std::to_string(s.rules_end - g.production_map.rule_table) + ")";
    }
    ASSERT_FALSE(group.empty());
    const PCFG_StackHistory at_hello = in.Make({{start, 0}, {r, 0}});
    // The rule of $r has four symbols here, because the tag takes a place of its own: position 3
    // is $s, the last, so this frame is finished too.
    const PCFG_StackHistory at_world = in.Make({{start, 0}, {r, 3}, {in.Rule("s", 0), 0}});
    const PCFG_StackHistory done = in.Make({});

    struct Case {
        const char* name;
        DistributedParserState state;
        std::string dump;
    };
    // Each stack opens with "|" and lists its frames from the innermost out, each after a comma
    // and from its cursor onwards. A frame is complete when the cursor is on its last symbol, so
    // "hello" with three symbols after it is not.
    const Case cases[] = {
        {"no stack list", DistributedParserState(), "EMPTY"},
        {"an empty stack list", DistributedParserState(&in.manager, in.List({})), "EMPTYSTACKLIST"},
        {"a completed stack", DistributedParserState(&in.manager, in.List({&done})), "|EMPTY"},
        {"a tag and a group", DistributedParserState(&in.manager, in.List({&at_hello})),
         "|,hello {!{t}!} " + group + " $s (not complete),$r (complete)"},
        {"finished frames and several stacks", DistributedParserState(&in.manager, in.List({&at_world, &done})),
         "|,world (complete),$s (complete),$r (complete)|EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dump(c.state), c.dump);
    }
}

class TransitionDumps : public WithDictionary {};

TEST_F(TransitionDumps, NewSymbolsOfEachStack) {
    // $x and $y both start with "hello", so that transition carries two stacks, and they differ in
    // the tag.
    auto p = Parser({"root $r;\n$r = $x | $y | yes $s;\n$x = hello {a};\n$y = hello;\n$s = no one;\n"});
    EXPECT_EQ(Dump(DistributedTransitionData()), "");
    p->CreateInitialStates();
    const auto first = Transitions(*p);
    const DistributedStateTransitionPair hello = *Find(first, words.Of("hello"));
    const DistributedStateTransitionPair yes = *Find(first, words.Of("yes"));
    // Out of the start a stack's new symbols are its whole path.
    EXPECT_EQ(Dump(hello.transition), "$r<$x<,hello{!{a}!},>,>,|$r<$y<,hello>,>,");
    EXPECT_EQ(Dump(yes.transition), "$r<,yes");
    // Later ones, what the stack recorded since its parent.
    p->CreateTransitions(hello.state);
    // Both stacks closed their rules when "hello" was read, so the end adds nothing and only the
    // bar between the two stacks remains.
    EXPECT_EQ(Dump(Find(Transitions(*p), kEnd)->transition), "|");
    p->CreateTransitions(yes.state);
    const DistributedStateTransitionPair no = *Find(Transitions(*p), words.Of("no"));
    // $r was opened by "yes" and is not repeated; this step opens $s, and the next one closes both
    // rules after "one".
    EXPECT_EQ(Dump(no.transition), "$s<,no");
    p->CreateTransitions(no.state);
    EXPECT_EQ(Dump(Find(Transitions(*p), words.Of("one"))->transition), ",one>,>,");
}

}  // namespace
