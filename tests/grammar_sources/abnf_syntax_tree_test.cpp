// Syntax-tree node operations: repeat ranges and their warnings, tags, weights,
// and the tags-only marks of alternatives and expansions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/posix_gpmemorypool.h"
#include "grammar_sources/AbnfSyntaxTree.h"
#include "grammar_sources/GramParserMessage.h"

namespace {

// Builds small syntax trees by hand, without scanner or parser, and checks what the node
// operations store and which warning code they return. The helpers Word, Tag, Special and Group
// each return a sequence element, so tests can nest them freely and then call SetRepeat or Append
// on the result. All nodes come from the fixture's pool and are not deleted one by one. Repeats
// take two steps: T_REPEAT_OP::Set reads the range and probability from text, then SetRepeat fits
// them to the element, and each step has its own return code.
class SyntaxTreeTest : public ::testing::Test {
protected:
    // Wraps the terminal in an element because alternatives take elements, not terminals. The
    // result has kind SE_TERMINAL.
    T_SEQ_ELEM* Word(const char* text) {
        T_TERMINAL* t = NewPoolNode<T_TERMINAL>(&pool);
        t->SetText(&pool, text);
        T_SEQ_ELEM* e = NewPoolNode<T_SEQ_ELEM>(&pool);
        e->SetFromTerminal(t);
        return e;
    }
    // Expects the text with its delimiters, as in "{a}"; SetTag strips them.
    T_SEQ_ELEM* Tag(const char* text) {
        T_SEQ_ELEM* e = NewPoolNode<T_SEQ_ELEM>(&pool);
        e->SetTag(&pool, text);
        return e;
    }
    // Takes the name without its dollar sign, such as "VOID". The reference is marked RR_SPECIAL
    // before the element is filled from it.
    T_SEQ_ELEM* Special(const char* name) {
        T_RULE_REF* r = NewPoolNode<T_RULE_REF>(&pool);
        r->SetName(&pool, name);
        r->kind = RR_SPECIAL;
        T_SEQ_ELEM* e = NewPoolNode<T_SEQ_ELEM>(&pool);
        e->SetFromRuleRef(r);
        return e;
    }
    // A group of one alternative holding the given elements.
    T_SEQ_ELEM* Group(std::initializer_list<T_SEQ_ELEM*> elements, bool optional = false) {
        T_RULE_ALTER* alt = NewPoolNode<T_RULE_ALTER>(&pool);
        // The alternative is filled before the expansion takes it, so its tags-only state is
        // already final when exp->Append sees it.
        for (T_SEQ_ELEM* e : elements) alt->Append(&pool, e);
        T_RULE_EXP* exp = NewPoolNode<T_RULE_EXP>(&pool);
        exp->Append(&pool, alt);
        T_SEQ_ELEM* g = NewPoolNode<T_SEQ_ELEM>(&pool);
        g->SetGroup(exp);
        // Sets the fields directly, before any SetRepeat call, which then has to respect them.
        if (optional) {
            g->optional = true;
            g->repeat_prob = 0.5;
        }
        return g;
    }

    // Googletest builds a new fixture for each test, so every test starts with its own pool, and
    // the nodes must not be used after that test ends.
    clsMemoryPool pool{0};
};

struct RepeatCase {
    const char* name;
    const char* count;  // null: no repeat operator
    // Includes the slashes, as in "/0.25/"; null when the repeat names no probability.
    const char* probability;
    // Expected result of T_REPEAT_OP::Set, zero when there is nothing to warn about.
    int opCode;
    // Expected range on the element after both steps; a max of -1 stands for no upper bound.
    int min, max;
    double prob;
    // Expected result of SetRepeat. It is zero in every row, since a word may be repeated freely.
    int setCode;
};

// Without a probability the value is 0.5, and an illegal one is replaced by 1.0. Set returns a
// single code, so for "5-2" with "/2/" the probability warning hides the swap, though the range
// still becomes 2 to 5. The count 4294967295 would turn into -1 if cut to 32 bits, which would
// read as unbounded, so it is held at INT_MAX.
TEST_F(SyntaxTreeTest, RepeatOperatorsOnAWord) {
    const RepeatCase cases[] = {
        {"<3>", "3", nullptr, 0, 3, 3, 0.5, 0},
        {"<2->", "2-", nullptr, 0, 2, -1, 0.5, 0},
        {"<5-2> swaps", "5-2", nullptr, GPE_REPEAT_RANGE_SWITCHED, 2, 5, 0.5, 0},
        {"<1-3 /1.5/> ignores the probability", "1-3", "/1.5/", GPE_ILLEGAL_REPEAT_PROB, 1, 3, 1.0, 0},
        {"<5-2 /2/> reports only 201", "5-2", "/2/", GPE_ILLEGAL_REPEAT_PROB, 2, 5, 1.0, 0},
        {"<1-3 /0.25/>", "1-3", "/0.25/", 0, 1, 3, 0.25, 0},
        {"<1-3>", "1-3", nullptr, 0, 1, 3, 0.5, 0},
        {"a count past the int range is held, not wrapped to unbounded", "4294967295", nullptr, 0, INT_MAX, INT_MAX,
         0.5, 0},
        {"a huge count", "99999999999999999999999-", nullptr, 0, INT_MAX, -1, 0.5, 0},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        T_REPEAT_OP* op = NewPoolNode<T_REPEAT_OP>(&pool);
        EXPECT_EQ(c.opCode, op->Set(c.count, c.probability));
        T_SEQ_ELEM* e = Word("x");
        EXPECT_EQ(c.setCode, e->SetRepeat(op->min, op->max, op->prob));
        EXPECT_EQ(c.min, e->repeat_min);
        EXPECT_EQ(c.max, e->repeat_max);
        EXPECT_DOUBLE_EQ(c.prob, e->repeat_prob);
        EXPECT_EQ(SE_TERMINAL, e->kind);
    }
}

TEST_F(SyntaxTreeTest, ZeroRepeatsBecomeNullWithoutWarning) {
    for (const char* count : {"0", "0-0"}) {
        SCOPED_TRACE(count);
        T_REPEAT_OP* op = NewPoolNode<T_REPEAT_OP>(&pool);
        EXPECT_EQ(0, op->Set(count, nullptr));
        // A group rather than a word, so that the test can also see the group pointer being
        // cleared.
        T_SEQ_ELEM* g = Group({Word("x")});
        EXPECT_EQ(0, g->SetRepeat(op->min, op->max, op->prob));
        EXPECT_EQ(SE_SPECIAL_RULE, g->kind);
        EXPECT_STREQ("NULL", g->text);
        EXPECT_EQ(nullptr, g->group);
        // The range returns to 1-1: the element is now a single NULL, not something repeated zero
        // times.
        EXPECT_EQ(1, g->repeat_min);
        EXPECT_EQ(1, g->repeat_max);
    }
}

TEST_F(SyntaxTreeTest, OptionalItemsStartAtZero) {
    T_SEQ_ELEM* plain = Group({Word("x")}, true);
    // The probability of -1.0 must not end up in the element, which keeps 0.5.
    EXPECT_EQ(0, plain->SetRepeat(1, 1, -1.0));
    EXPECT_EQ(0, plain->repeat_min);
    EXPECT_EQ(1, plain->repeat_max);
    EXPECT_DOUBLE_EQ(0.5, plain->repeat_prob);

    T_SEQ_ELEM* repeated = Group({Word("x")}, true);
    // The optional flag wins over the given minimum: 2-4 becomes 0-4, and the maximum is
    // untouched.
    EXPECT_EQ(0, repeated->SetRepeat(2, 4, 0.5));
    EXPECT_EQ(0, repeated->repeat_min);
    EXPECT_EQ(4, repeated->repeat_max);
}

TEST_F(SyntaxTreeTest, RepeatedVoidAndRepeatedTags) {
    T_SEQ_ELEM* voidTwice = Special("VOID");
    // Repeating VOID changes nothing about its meaning, so the element stays at 1-1 and only the
    // warning tells of the repeat.
    EXPECT_EQ(GPE_REPEATED_VOID, voidTwice->SetRepeat(2, 2, 0.5));
    EXPECT_EQ(1, voidTwice->repeat_min);
    EXPECT_EQ(1, voidTwice->repeat_max);

    T_SEQ_ELEM* voidZero = Special("VOID");
    // Zero repeats take precedence over the VOID rule: the element turns into NULL and no warning
    // is returned.
    EXPECT_EQ(0, voidZero->SetRepeat(0, 0, 0.5));
    EXPECT_STREQ("NULL", voidZero->text);

    T_SEQ_ELEM* tag = Tag("{a}");
    // A repeated tag has its maximum lowered to its minimum, so 2-3 is stored as 2-2.
    EXPECT_EQ(GPE_REPEATED_TAG, tag->SetRepeat(2, 3, 0.5));
    EXPECT_EQ(2, tag->repeat_min);
    EXPECT_EQ(2, tag->repeat_max);

    // A group that holds nothing but tags is treated like a single tag, while one word in it, as
    // in the next group, makes the range stand.
    T_SEQ_ELEM* tagsOnly = Group({Tag("{a}"), Tag("{b}")});
    EXPECT_EQ(GPE_REPEATED_TAG, tagsOnly->SetRepeat(1, 2, 0.5));
    EXPECT_EQ(1, tagsOnly->repeat_max);

    T_SEQ_ELEM* mixed = Group({Tag("{a}"), Word("b")});
    EXPECT_EQ(0, mixed->SetRepeat(1, 2, 0.5));
    EXPECT_EQ(2, mixed->repeat_max);

    // A tag repeated without bound is held to its minimum like a bounded one.
    T_SEQ_ELEM* unbounded = Tag("{a}");
    EXPECT_EQ(GPE_REPEATED_TAG, unbounded->SetRepeat(1, -1, 0.5));
    EXPECT_EQ(1, unbounded->repeat_max);
    T_SEQ_ELEM* optionalTags = Tag("{a}");
    // With a minimum of zero the tag rule does not apply: 0-3 is kept as it is and gives no
    // warning.
    EXPECT_EQ(0, optionalTags->SetRepeat(0, 3, 0.5));
    EXPECT_EQ(3, optionalTags->repeat_max);
}

TEST_F(SyntaxTreeTest, TagsLoseTheirDelimitersOnly) {
    EXPECT_STREQ(" x ", Tag("{!{ x }!}")->text);
    EXPECT_STREQ(" y ", Tag("{ y }")->text);
    EXPECT_STREQ("a\r\n  b", Tag("{a\r\n  b}")->text);
    EXPECT_STREQ("", Tag("{}")->text);
    EXPECT_STREQ("", Tag("{!{}!}")->text);
    // Only the outer "{!{" and "}!}" go, three characters at each end; the braces between them
    // belong to the text.
    EXPECT_STREQ("} }", Tag("{!{} }}!}")->text);
    EXPECT_EQ(SE_TAG, Tag("{z}")->kind);
}

// One alternative is reused throughout, so each value also shows that the earlier weight was
// replaced. Text without a number gives 0.0, not the default of 1.0 or the previous 0.25.
TEST_F(SyntaxTreeTest, WeightsAreReadBetweenTheirSlashes) {
    T_RULE_ALTER* alt = NewPoolNode<T_RULE_ALTER>(&pool);
    EXPECT_DOUBLE_EQ(1.0, alt->weight);
    alt->SetWeight("/0.5/");
    EXPECT_DOUBLE_EQ(0.5, alt->weight);
    alt->SetWeight("/.25/");
    EXPECT_DOUBLE_EQ(0.25, alt->weight);
    alt->SetWeight("/x/");
    EXPECT_DOUBLE_EQ(0.0, alt->weight);
    alt->SetWeight("/");
    EXPECT_DOUBLE_EQ(0.0, alt->weight);
}

TEST_F(SyntaxTreeTest, TagsOnlyMarksFollowWhatIsAppended) {
    T_RULE_ALTER* alt = NewPoolNode<T_RULE_ALTER>(&pool);
    T_RULE_EXP* exp = NewPoolNode<T_RULE_EXP>(&pool);
    // Empty nodes count as tags-only; the first element that is not a tag ends that state.
    EXPECT_TRUE(alt->TagsOnly());
    EXPECT_TRUE(exp->TagsOnly());
    alt->Append(&pool, Tag("{a}"));
    EXPECT_TRUE(alt->TagsOnly());
    exp->Append(&pool, alt);
    EXPECT_TRUE(exp->TagsOnly());

    T_RULE_ALTER* words = NewPoolNode<T_RULE_ALTER>(&pool);
    // The tag goes in first, so the mark has to drop on a later element and not just be taken from
    // the first.
    words->Append(&pool, Tag("{a}"));
    words->Append(&pool, Word("w"));
    EXPECT_FALSE(words->TagsOnly());
    exp->Append(&pool, words);
    EXPECT_FALSE(exp->TagsOnly());
    EXPECT_EQ(2, exp->alternatives.count);
    // The list holds the very nodes that were appended, in order, and not copies of them.
    EXPECT_EQ(alt, exp->alternatives.first->item);
    EXPECT_EQ(words, exp->alternatives.last->item);
    EXPECT_EQ(nullptr, exp->alternatives.last->next);
}

TEST_F(SyntaxTreeTest, CopiesLiveInThePool) {
    T_RULE_DEF* def = NewPoolNode<T_RULE_DEF>(&pool, "main", nullptr, true);
    EXPECT_STREQ("main", def->name);
    EXPECT_TRUE(def->is_public);
    EXPECT_EQ(nullptr, def->rhs_text);
    def->SetRhsText(&pool, nullptr);
    EXPECT_EQ(nullptr, def->rhs_text);
    def->SetRhsText(&pool, "hello world");
    EXPECT_STREQ("hello world", def->rhs_text);
    // Looks for a chunk that contains the whole text: "hello world" has 11 characters, and the
    // terminating zero makes 12 bytes.
    bool inPool = false;
    for (clsMemoryChunk* c = pool.listOfMemoryChunks; c != nullptr; c = c->next)
        inPool |= def->rhs_text >= c->mem && def->rhs_text + 12 <= c->mem + c->size;
    EXPECT_TRUE(inPool) << "length + 1 bytes of pool memory";

    T_ATTACHMENT* a = NewPoolNode<T_ATTACHMENT>(&pool);
    a->Set(&pool, "!en-US", nullptr);
    T_SEQ_ELEM* e = Word("x");
    e->SetAttachment(a);
    // The language keeps its leading '!', unlike tags and weights, which lose their delimiters.
    EXPECT_STREQ("!en-US", e->language);
    EXPECT_EQ(nullptr, e->value);
}

}  // namespace
