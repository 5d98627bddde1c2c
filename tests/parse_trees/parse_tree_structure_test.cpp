// Parse-tree structure: the default tree, the score scale, copies, header
// accessors, nodes made from tokens, the five iterators, and trees too deep or
// too wide for any walk that recurses.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TreeTestUtil.h"
#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SpeechParseTree.h"

namespace {

using tree_test::ExpectWellFormed;
using tree_test::Node;
using tree_test::Print;
using tree_test::Tree;
using tree_test::Words;

// The score as stored, on the log-probability scale.
int StoredScore(const SpeechParseTree& tree) {
    clsTypedBTS record(4096);
    tree.SaveToFile(record);
    // Reads the raw entry, since tree.Score() would turn it into a confidence first: the default
    // tree stores PCFG_LOG_ZERO but its Score() gives 0.
    return record.GetInt("SCORE", -1);
}

template <class It>
std::string Labels(It it, It end) {
    std::string out;
    for (; it != end; ++it) out += (out.empty() ? "" : " ") + it->symbol.Label();
    return out;
}

// The named node of the tree (first in pre-order).
const Node* Find(const SpeechParseTree& tree, const std::string& label) {
    // Pre-order skips end-of-rule nodes, so Find cannot return one; those are reached through a
    // rule's last_child.
    for (auto it = tree.PreOrderBegin(); it != tree.PreOrderEnd(); ++it)
        if (it->symbol.Label() == label) return it;
    return nullptr;
}

GrammarHeader Header(const char* language, std::initializer_list<const char*> tags = {}) {
    GrammarHeader h;
    h.Language(language);
    for (const char* t : tags) h.AddHeaderTag(t);
    return h;
}

// A default tree is not a tree without nodes: it has a root of type NR named NOINPUT, with no
// children, not even an end-of-rule node. A path that does not open with a rule gives a null root
// instead.
TEST(ParseTreeStructure, DefaultTree) {
    const SpeechParseTree tree;
    const Node* root = tree.Root();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(PCFG_Symbol::NR, root->symbol.type);
    EXPECT_STREQ("NOINPUT", root->RuleName());
    EXPECT_EQ(nullptr, root->first_child);
    EXPECT_EQ(nullptr, root->last_child);
    EXPECT_EQ(0, tree.Score());
    EXPECT_EQ(PCFG_LOG_ZERO, StoredScore(tree));
    EXPECT_STREQ("", tree.Language());
    EXPECT_STREQ("voice", tree.Mode());
    EXPECT_STREQ("tesqoran/1.0", tree.TagFormat());
    EXPECT_EQ(0, tree.NumberOfTagsInHeader());

    EXPECT_TRUE(root->ChildrenBegin() == root->ChildrenEnd());
    EXPECT_FALSE(root->ChildrenBegin().HasNext());
    EXPECT_EQ("NOINPUT", Labels(tree.PreOrderBegin(), tree.PreOrderEnd()));
    EXPECT_TRUE(tree.TerminalsBegin() == tree.TerminalsEnd());
    EXPECT_TRUE(tree.TagsBegin() == tree.TagsEnd());
    EXPECT_TRUE(tree.ConceptsBegin() == tree.ConceptsEnd());
    EXPECT_EQ("$NOINPUT[]", Print(tree));
}

// The stored score is a logarithm, and the rows fit a base of 1.0001 over confidence / 1000,
// rounded to the nearest integer. For 500, ln(0.5) / ln(1.0001) is about -6931.8, stored as -6932;
// reading that back gives about 499.99, cut to 499, so a round trip may lose one. Confidence 1000
// is the zero point, larger values are positive, and 0 or less goes to PCFG_LOG_ZERO.
TEST(ParseTreeStructure, ConfidenceAndScoreScale) {
    const struct {
        int confidence;
        int stored;
        int read_back;
    } cases[] = {
        {1000, 0, 1000},       {500, -6932, 499},        {999, -10, 999},
        {2000, 6932, 2000},    {0, PCFG_LOG_ZERO, 0},    {1, -69081, 1},
        {-1, PCFG_LOG_ZERO, 0}, {INT_MIN, PCFG_LOG_ZERO, 0}, {INT_MAX, 145805, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confidence);
        SpeechParseTree tree;
        tree.Score(c.confidence);
        EXPECT_EQ(c.stored, StoredScore(tree));
        // In the read_back column INT_MAX means not checked. One step of the log scale is about
        // 0.01 percent, some 200000 at this size, so the rounded value does not lead back to
        // INT_MAX exactly.
        if (c.read_back != INT_MAX) {
            EXPECT_EQ(c.read_back, tree.Score());
        }
    }
}

TEST(ParseTreeStructure, HugeScoresReadBackSaturated) {
    // A path score far above 0 (weights over 1 on every rule) is no confidence
    // an int can hold.
    for (int score : {200000, 1000000, INT_MAX}) {
        SCOPED_TRACE(score);
        // The last argument is the path score, already on the log scale, so it skips the
        // conversion that Score(int) makes. 1.0001 to the power 200000, times 1000, is about
        // 4.8e11, far past INT_MAX.
        const SpeechParseTree tree = Tree("$s a ]", Words("a"), GrammarHeader(), score);
        EXPECT_EQ(INT_MAX, tree.Score());
    }
    EXPECT_EQ(0, Tree("$s a ]", Words("a"), GrammarHeader(), INT_MIN).Score());
}

// A rule's last child is an end-of-rule node, and ChildrenEnd() stands on that node rather than
// past it. A begin-to-end loop therefore sees a b c and stops.
TEST(ParseTreeStructure, ChildrenIterators) {
    const SpeechParseTree tree = Tree("$r a b c ]", Words("a b c"));
    const Node& r = *tree.Root();
    EXPECT_EQ("a b c", Labels(r.ChildrenBegin(), r.ChildrenEnd()));

    std::string walked;
    // HasNext() and Next() go one node further than the begin-to-end loop and hand out the
    // end-of-rule node too. Code that swaps one loop style for the other must allow for it.
    for (SpeechParseTree::ChildrenIterator it = r.ChildrenBegin(); it.HasNext();)
        walked += (walked.empty() ? "" : " ") + it.Next()->symbol.Label();
    EXPECT_EQ("a b c <r/>", walked);

    // Starting on the end-of-rule node, back-- returns that node and moves to c, then --back moves
    // to b. From the front, forward++ returns a and moves to b, so the two meet.
    SpeechParseTree::ChildrenIterator back = r.ChildrenEnd();
    EXPECT_EQ(PCFG_Symbol::END_OF_RULE, (back--)->symbol.type);
    EXPECT_EQ("c", back->symbol.Label());
    EXPECT_EQ("b", (--back)->symbol.Label());
    SpeechParseTree::ChildrenIterator forward = r.ChildrenBegin();
    EXPECT_EQ("a", (forward++)->symbol.Label());
    EXPECT_TRUE(forward == back);

    const Node* a = r.first_child;
    EXPECT_TRUE(a->ChildrenBegin() == a->ChildrenEnd());
    EXPECT_FALSE(r.ChildrenBegin() == a->ChildrenBegin());  // owners differ
    EXPECT_TRUE(SpeechParseTree::ChildrenIterator(nullptr, true) == SpeechParseTree::ChildrenIterator());

    // An empty rule still has one child, its end-of-rule node, so first_child and last_child are
    // the same node while the range of children is empty.
    const SpeechParseTree empty_rule = Tree("$r ]", Words(""));
    EXPECT_TRUE(empty_rule.Root()->ChildrenBegin() == empty_rule.Root()->ChildrenEnd());
    EXPECT_EQ(empty_rule.Root()->first_child, empty_rule.Root()->last_child);
}

// Pre-order gives a node before its children and leaves out end-of-rule nodes, so the empty rule b
// adds just itself. The terminal and tag ranges keep that order but hold words only or tags only.
TEST(ParseTreeStructure, PreOrderRanges) {
    const SpeechParseTree tree = Tree("$s $a x {t1} y ] $b ] $c z ] {t2} w ]", Words("x y z w"));
    ExpectWellFormed(tree);
    EXPECT_EQ("s a x t1 y b c z t2 w", Labels(tree.PreOrderBegin(), tree.PreOrderEnd()));
    EXPECT_EQ("x y z w", Labels(tree.TerminalsBegin(), tree.TerminalsEnd()));
    EXPECT_EQ("t1 t2", Labels(tree.TagsBegin(), tree.TagsEnd()));
    EXPECT_EQ(nullptr, static_cast<const Node*>(tree.PreOrderEnd()));

    const Node* a = Find(tree, "a");
    const Node* b = Find(tree, "b");
    EXPECT_EQ("a x t1 y", Labels(a->PreOrderBegin(), a->PreOrderEnd()));
    // The end of a subtree is the node that follows it in pre-order, here the sibling b. It lies
    // outside a and must not be read as part of it.
    EXPECT_EQ(b, static_cast<const Node*>(a->PreOrderEnd()));
    EXPECT_EQ("x y", Labels(a->TerminalsBegin(), a->TerminalsEnd()));
    EXPECT_EQ("b", Labels(b->PreOrderBegin(), b->PreOrderEnd()));
    EXPECT_TRUE(b->TerminalsBegin() == b->TerminalsEnd());

    std::string walked;
    for (SpeechParseTree::TerminalIterator it = tree.TerminalsBegin(); it.HasNext();)
        walked += it.Next()->symbol.Label();
    EXPECT_EQ("xyzw", walked);
    SpeechParseTree::PreOrderIterator p = a->PreOrderBegin();
    EXPECT_EQ("a", (p++)->symbol.Label());
    EXPECT_EQ("x", p.Next()->symbol.Label());
    EXPECT_TRUE(p.HasNext());

    using P = SpeechParseTree::PreOrderIterator;
    // These helpers accept null and answer null. right_most_child passes over the end-of-rule
    // node: for the root it gives w, and for the empty rule b, which has nothing else, it gives
    // null.
    EXPECT_EQ(nullptr, P::advance_current(nullptr));
    EXPECT_EQ(nullptr, P::end_marker(nullptr));
    EXPECT_EQ(b, P::end_marker(a));
    EXPECT_EQ(nullptr, P::end_marker(tree.Root()));
    EXPECT_EQ("w", P::right_most_child(tree.Root())->symbol.Label());
    EXPECT_EQ(nullptr, P::right_most_child(b));
    EXPECT_EQ(nullptr, P::right_most_child(Find(tree, "x")));
    EXPECT_EQ(nullptr, P::right_most_child(nullptr));
}

// In these rows a concept is the topmost rule with a word among its own children. If s holds a
// word, it is the answer and nothing below counts, as in row two, where inner is left out.
// Otherwise the search goes down: in row three s and b hold only rules and tags, which leaves a
// and c. Rules without words give none.
TEST(ParseTreeStructure, Concepts) {
    const struct {
        const char* path;
        const char* words;
        const char* concepts;
    } cases[] = {
        {"$s a ]", "a", "s"},
        {"$s a $inner b ] ]", "a b", "s"},
        {"$s $a x ] $b $c y ] {t} ] ]", "x y", "a c"},
        {"$s $a x $inner y ] ] $d z ] ]", "x y z", "a d"},
        {"$s $a {t} ] $b ] ]", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SpeechParseTree tree = Tree(c.path, Words(c.words));
        EXPECT_EQ(c.concepts, Labels(tree.ConceptsBegin(), tree.ConceptsEnd()));
        std::string walked;
        for (SpeechParseTree::ConceptIterator it = tree.ConceptsBegin(); it.HasNext();)
            walked += (walked.empty() ? "" : " ") + it.Next()->symbol.Label();
        EXPECT_EQ(c.concepts, walked);
    }
}

TEST(ParseTreeStructure, CopiesOwnTheirNodes) {
    GrammarHeader header = Header("en-us", {"tag one"});
    // Held by pointer so that it can be destroyed before the copies are checked again; a copy
    // still using its nodes would then read freed memory.
    auto source = std::make_unique<SpeechParseTree>(
        Tree("$s $a x {t} ] y ]", Words("x y"), header, -55));
    std::set<const Node*> source_nodes;
    for (auto it = source->PreOrderBegin(); it != source->PreOrderEnd(); ++it) {
        source_nodes.insert(it);
        // Pre-order does not visit end-of-rule nodes, so each is added through its rule's
        // last_child.
        source_nodes.insert(it->last_child);
    }
    // Childless nodes put a null in the set. It has to go, or the copies' own null links, such as
    // the root's parent, would count as shared nodes.
    source_nodes.erase(nullptr);

    const SpeechParseTree copy(*source);
    SpeechParseTree assigned;
    assigned = *source;
    // The cast gives both entries the type const SpeechParseTree*; without it the list's element
    // type could not be deduced.
    for (const SpeechParseTree* t : {&copy, static_cast<const SpeechParseTree*>(&assigned)}) {
        for (auto it = t->PreOrderBegin(); it != t->PreOrderEnd(); ++it) {
            for (const Node* link : std::vector<const Node*>{it, it->parent, it->next_sibling, it->previous_sibling,
                                                              it->first_child, it->last_child})
                EXPECT_EQ(0u, source_nodes.count(link));
            EXPECT_NE(source->Root()->token, t->Root()->token);
        }
    }
    const std::string printed = Print(*source);
    source.reset();
    for (const SpeechParseTree* t : {&copy, static_cast<const SpeechParseTree*>(&assigned)}) {
        ExpectWellFormed(*t);
        EXPECT_EQ(printed, Print(*t));
        EXPECT_EQ(-55, StoredScore(*t));
        EXPECT_STREQ("EN-US", t->Language());
        ASSERT_EQ(1, t->NumberOfTagsInHeader());
        EXPECT_STREQ("tag one", t->HeaderTag(0));
        EXPECT_EQ(2, Find(*t, "x")->Level());
    }

    // An assignment that dropped its own nodes before copying would lose the tree here.
    SpeechParseTree& self = assigned;
    assigned = self;
    EXPECT_EQ(printed, Print(assigned));
    EXPECT_EQ(-55, StoredScore(assigned));
}

TEST(ParseTreeStructure, HeaderTagOutOfRange) {
    const SpeechParseTree tree = Tree("$s ]", Words(""), Header("", {"a", "b"}));
    EXPECT_STREQ("b", tree.HeaderTag(1));
    EXPECT_THROW(tree.HeaderTag(2), std::out_of_range);
    EXPECT_THROW(SpeechParseTree().HeaderTag(0), std::out_of_range);
}

TEST(ParseTreeStructure, NodeFromTokenTakesTheSymbolsLabel) {
    const SpeechToken token("nu", "n uw", 5, 9, 700, true);
    const Node node(nullptr, CreateTerminalSymbol("new", 0), &token);
    EXPECT_STREQ("NEW", node.token->Word());
    EXPECT_STREQ("n uw", node.token->Phonemes());
    EXPECT_EQ(5, node.token->BeginFrame());
    EXPECT_EQ(9, node.token->EndFrame());
    EXPECT_EQ(700, node.Score());
    EXPECT_TRUE(node.token->IsOOV());
    EXPECT_NE(&token, node.token);
    EXPECT_STREQ("nu", token.Word());
    EXPECT_EQ(0, node.Level());
    // A token that already holds the label upper-cased lends the node its texts.
    const SpeechToken spoken("NEW", "n uw", 5, 9, 700, false);
    const Node shared(nullptr, CreateTerminalSymbol("new", 0), &spoken);
    EXPECT_EQ(spoken.Word(), shared.token->Word());
    EXPECT_EQ(spoken.Phonemes(), shared.token->Phonemes());

    Node rule;
    const Node child(&rule, CreateTagSymbol("t", 0), nullptr);
    EXPECT_EQ(1, child.Level());
    EXPECT_EQ(&rule, child.Parent());
    rule.Score(321);
    EXPECT_EQ(321, child.Score());  // a tag reads its rule's score
    EXPECT_STREQ("", child.token->Word());
}

TEST(ParseTreeStructure, EveryTreeHoldsAHeader) {
    // Paths that give no root still give a tree with the grammar's header.
    tree_test::Symbols symbols;
    const struct {
        const char* name;
        std::vector<const PCFG_IndexedSymbol*> path;
    } cases[] = {
        {"empty", {}},
        {"null first", {nullptr, symbols.Item("a"), symbols.Item("]")}},
        {"word first", symbols.Path("a ]")},
        {"tag first", symbols.Path("{t} ]")},
        {"end of rule first", symbols.Path("] $s ]")},
    };
    const GrammarHeader header = Header("fr-ca", {"h"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path has to start with a rule to give a root. A later rule does not help, as in the
        // last case, where $s follows an end of rule.
        const SpeechParseTree tree(c.path, -3, Words("a"), header);
        EXPECT_EQ(nullptr, tree.Root());
        EXPECT_STREQ("FR-CA", tree.Language());
        EXPECT_STREQ("h", tree.HeaderTag(0));
        EXPECT_TRUE(tree.PreOrderBegin() == tree.PreOrderEnd());
        EXPECT_TRUE(tree.TerminalsBegin() == tree.TerminalsEnd());
        EXPECT_TRUE(tree.ConceptsBegin() == tree.ConceptsEnd());
        EXPECT_EQ(0, GeometricAverageScore(const_cast<SpeechParseTree&>(tree)));

        const SpeechParseTree copy(tree);
        SpeechParseTree assigned;
        assigned = tree;
        EXPECT_STREQ("FR-CA", copy.Language());
        EXPECT_EQ(nullptr, assigned.Root());
        // Comparison has to allow for null roots on both sides, and on one side only, as with the
        // default tree below.
        EXPECT_TRUE(copy == tree);
        EXPECT_FALSE(copy == SpeechParseTree());
        clsTypedBTS record(4096);
        ASSERT_TRUE(tree.SaveToFile(record));
        clsTypedBTS symbol_section(4096);
        ASSERT_TRUE(record.GetBTS(symbol_section, "SYMBOL_BTS", true, -1));
        EXPECT_EQ(0, symbol_section.GetInt("N", -1));
        EXPECT_EQ(-3, record.GetInt("SCORE", -1));
    }
}

// The counter comes in through the untyped pointer, so the caller must register an int with this
// callback. Returning 0 lets the walk go on to the next word.
int CountWord(const Node&, void* count) {
    ++*static_cast<int*>(count);
    return 0;
}

// A chain of nested rules, each holding a word and the next rule; and one rule
// holding a long run of words and tags.
std::vector<const PCFG_IndexedSymbol*> DeepPath(tree_test::Symbols& symbols, int n) {
    const PCFG_IndexedSymbol* rule = symbols.Item("$r");
    const PCFG_IndexedSymbol* word = symbols.Item("w");
    std::vector<const PCFG_IndexedSymbol*> path;
    // For n = 2 the path is $r w $r w ] ]. The ends come together at the back, innermost rule
    // first, so the depth is n and the length 3n.
    for (int i = 0; i < n; ++i) path.insert(path.end(), {rule, word});
    path.insert(path.end(), n, symbols.Item("]"));
    return path;
}

// For n = 2 the path is $r w {$$} w {$$} ]. Tags use up no tokens, so n tokens are enough for the
// 2n children.
std::vector<const PCFG_IndexedSymbol*> WidePath(tree_test::Symbols& symbols, int n) {
    const PCFG_IndexedSymbol* word = symbols.Item("w");
    const PCFG_IndexedSymbol* tag = symbols.Item("{$$}");
    std::vector<const PCFG_IndexedSymbol*> path{symbols.Item("$r")};
    for (int i = 0; i < n; ++i) path.insert(path.end(), {word, tag});
    path.push_back(symbols.Item("]"));
    return path;
}

SpeechTokenList SameWords(int n, int confidence) {
    SpeechTokenList tokens;
    for (int i = 0; i < n; ++i) tokens.AppendToken(SpeechToken("w", "w", i, i, confidence, false));
    return tokens;
}

// Neither shape may cost call-stack depth in building, copying, deleting,
// comparing, printing, walking, timing or storing.
TEST(ParseTreeStructure, DeepAndWideTreesNeedNoCallStack) {
    const int n = 100000;
    tree_test::Symbols symbols;
    const SpeechTokenList tokens = SameWords(n, 1000);
    for (bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "deep" : "wide");
        SpeechParseTree tree(deep ? DeepPath(symbols, n) : WidePath(symbols, n), 0, tokens, GrammarHeader());
        SpeechParseTree copy(tree);
        EXPECT_TRUE(copy == tree);
        SpeechParseTree assigned;
        assigned = copy;
        EXPECT_EQ(std::string(PrintSubTree(*tree.Root()).c_str()), PrintSubTree(*assigned.Root()).c_str());
        EXPECT_EQ(0, tree.Root()->StartTime());
        // A frame lasts 10 units and the last word fills frame n - 1, so the end is (n - 1 + 1) *
        // 10 = 1000000.
        EXPECT_EQ(10 * n, tree.Root()->EndTime());
        int words = 0;
        ParseTreeWalker walker;
        walker.SetTerminalCallback(&CountWord, &words);
        EXPECT_FALSE(walker.Walk(tree));
        EXPECT_EQ(n, words);
        if (deep) {
            clsTypedBTS record(4096);
            ASSERT_TRUE(tree.SaveToFile(record));
            clsTypedBTS symbols(4096);
            ASSERT_TRUE(record.GetBTS(symbols, "SYMBOL_BTS", true, -1));
            // Each level stores three symbols: the rule, its word and its end of rule.
            EXPECT_EQ(3 * n, symbols.GetInt("N", -1));
            SpeechParseTree loaded;
            EXPECT_FALSE(loaded.LoadFromFile(record));  // stored trees nest only so deep
        }
    }
}

// Each rule's rating reads the joined phonemes of its subtree, so ratings of
// deep trees cost the square of the depth; a smaller depth shows them right.
TEST(ParseTreeStructure, RatingsOfDeepAndWideTrees) {
    tree_test::Symbols symbols;
    // The wide tree is a single rule, so its phonemes are joined for one rule only and it can be
    // much larger than the deep one.
    const int deep_n = 1000, wide_n = 20000;
    SpeechParseTree deep(DeepPath(symbols, deep_n), 0, SameWords(deep_n, 1000), GrammarHeader());
    SpeechParseTree wide(WidePath(symbols, wide_n), 0, SameWords(wide_n, 1000), GrammarHeader());
    for (SpeechParseTree* tree : {&deep, &wide}) {
        SCOPED_TRACE(tree == &deep ? "deep" : "wide");
        EXPECT_EQ(1000, GeometricAverageScore(*tree));
        EXPECT_EQ(1000, InterpretationScore(*tree));
        EXPECT_EQ(1000, MinimalConceptScore(*tree));
    }
    EXPECT_EQ(2 * deep_n - 1, PhonemeCount(deep.Root()->Phonemes()));  // words and their ampersands
}

}  // namespace
