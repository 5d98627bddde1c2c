// Label-id sets and grammar message bodies: round trips, the stored layout and
// the records the loaders refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarId.h"
#include "parsing/GrammarLabelIdSet.h"
#include "parsing_records/RecordTestUtil.h"

namespace {

using records_test::Carried;
using records_test::Image;

const std::string kLongestId = "{" + std::string(36, 'F') + "}";  // 38 characters
// One brace, 37 letters and one brace make 39 characters, one more than the longest value that the
// loaders accept.
const std::string kOverlongId = "{" + std::string(37, 'F') + "}";

// Copies at most size - 1 characters and leaves the last byte alone, so the terminator of a
// full-length value rests on the constructor having zeroed the array. Longer text would be cut
// here without notice, which is why overlong values are put into records through IdTree instead.
GrammarId Id(const std::string& text, int type = 0) {
    GrammarId id(static_cast<GrammarId::id_type>(type));
    std::strncpy(id.value, text.c_str(), GrammarId::size - 1);
    return id;
}

// A null value leaves GRAMMAR_ID_VALUE out altogether, which makes the record of an id without a
// value.
clsTypedBTS IdTree(const char* value, int type = 0) {
    clsTypedBTS tree(4096);
    tree.AddInt(static_cast<unsigned long>(type), "GRAMMAR_ID_TYPE", -1);
    if (value) tree.AddString(value, "GRAMMAR_ID_VALUE", -1);
    return tree;
}

// A null label leaves the LABEL entry out, which is not the same record as one with an empty
// label: the loader takes the empty label and refuses the missing one.
clsTypedBTS PairTree(const char* label, const clsTypedBTS& id) {
    clsTypedBTS pair(4096);
    pair.AddBTS(id, "ID", -1, 0);
    if (label) pair.AddString(label, "LABEL", -1);
    return pair;
}

// Order counts: the same pairs in another order are a different set. The size check comes first,
// so b[i] stays in range.
bool SameSet(const GrammarLabelIdSet& a, const GrammarLabelIdSet& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].label == b[i].label) || !(a[i].id == b[i].id)) return false;
    return true;
}

TEST(LabelIdPair, Construction) {
    const LabelIdPair blank;
    EXPECT_STREQ(blank.label.c_str(), "");
    EXPECT_EQ(blank.id.type, 0);
    // Compares the whole array and not just the text up to the first zero, so stray bytes behind
    // an empty value would show.
    EXPECT_EQ(std::string(blank.id.value, GrammarId::size), std::string(GrammarId::size, '\0'));

    const GrammarId id = Id("{A}", 2);
    const LabelIdPair from_null(nullptr, id);
    EXPECT_STREQ(from_null.label.c_str(), "");
    EXPECT_TRUE(from_null.id == id);

    const LabelIdPair named("digits", id);
    LabelIdPair copy(named);
    EXPECT_EQ(copy.label.Store().get(), named.label.Store().get());  // shares the text
    // The value is an array, so this compares addresses: the copy has its own storage for the id,
    // while the label text is shared.
    EXPECT_NE(copy.id.value, named.id.value);
    EXPECT_TRUE(copy.id == named.id);
}

TEST(LabelIdSetRecord, RoundTrips) {
    struct Case {
        const char* name;
        GrammarLabelIdSet set;
    } cases[] = {
        {"empty", {}},
        {"one pair", {LabelIdPair("digits", Id("{0A1B}"))}},
        {"pairs in order",
         {LabelIdPair("b", Id(kLongestId, 1)), LabelIdPair(nullptr, Id("")),
          LabelIdPair("caf\xC3\xA9", Id("{X}", -3))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS tree(4096);
        // An unrelated entry put in first shows that saving replaces the tree's contents instead
        // of adding to them.
        tree.AddString("left over", "OTHER", -1);
        save_to_bts(tree, c.set);
        EXPECT_FALSE(tree.KeyExists("OTHER", -1));
        EXPECT_EQ(tree.GetInt("COUNT", -1), static_cast<int>(c.set.size()));
        // One entry for each pair plus COUNT, so the set of three pairs gives 4 and the empty set
        // gives 1.
        EXPECT_EQ(tree.EntryCount(), c.set.size() + 1);

        clsTypedBTS carried = Carried(tree);
        EXPECT_TRUE(validate_label_id_set_bts(carried));
        // Starts with a pair of its own, so a loader that appended would give a set one too large.
        GrammarLabelIdSet back{LabelIdPair("held before", Id("{OLD}"))};
        ASSERT_TRUE(load_from_bts(back, carried));
        EXPECT_TRUE(SameSet(back, c.set));
    }
}

// A null label is stored as an empty string and not left out, since a pair without a LABEL entry
// would be refused on loading. The pair sits at its position in the set, here 0, while the fields
// inside it have index -1.
TEST(LabelIdSetRecord, PairLayout) {
    clsTypedBTS tree(4096);
    save_to_bts(tree, {LabelIdPair(nullptr, Id("{A}", 5))});
    clsTypedBTS pair(4096), id(4096);
    ASSERT_TRUE(tree.GetBTS(pair, "LABEL_ID_PAIR", true, 0));
    EXPECT_STREQ(pair.GetString("LABEL", -1), "");
    ASSERT_TRUE(pair.GetBTS(id, "ID", true, -1));
    EXPECT_EQ(id.GetInt("GRAMMAR_ID_TYPE", -1), 5);
    EXPECT_STREQ(id.GetString("GRAMMAR_ID_VALUE", -1), "{A}");
}

TEST(LabelIdSetRecord, BadRecordsLeaveTheSet) {
    // The count is given apart from the pairs, so a record can claim more or fewer than it holds:
    // with_pairs(2, {good}) promises a pair at index 1 that isn't there.
    auto with_pairs = [](int count, std::initializer_list<clsTypedBTS> pairs) {
        clsTypedBTS tree(4096);
        long i = 0;
        for (const clsTypedBTS& p : pairs) tree.AddBTS(p, "LABEL_ID_PAIR", i++, 0);
        tree.AddInt(static_cast<unsigned long>(count), "COUNT", -1);
        return tree;
    };
    const clsTypedBTS good = PairTree("a", IdTree("{A}"));
    // The text "0" would read as a valid empty set if converted, so this case shows that the
    // entry's type is checked as well.
    clsTypedBTS count_as_string(4096);
    count_as_string.AddString("0", "COUNT", -1);
    // Built without a label first, so that the integer is the only LABEL entry.
    clsTypedBTS label_as_int = PairTree(nullptr, IdTree("{A}"));
    label_as_int.AddInt(1, "LABEL", -1);
    clsTypedBTS id_as_string(4096);
    id_as_string.AddString("b", "LABEL", -1);
    id_as_string.AddString("{A}", "ID", -1);
    clsTypedBTS pair_as_string(4096);
    pair_as_string.AddString("x", "LABEL_ID_PAIR", 0);
    pair_as_string.AddInt(1, "COUNT", -1);

    struct Case {
        const char* name;
        clsTypedBTS tree;
    } cases[] = {
        {"no count", clsTypedBTS(4096)},
        {"count as a string", count_as_string},
        {"negative count", with_pairs(-1, {})},
        {"count past the pairs", with_pairs(2, {good})},
        {"pair 1 without a label", with_pairs(2, {good, PairTree(nullptr, IdTree("{B}"))})},
        {"label as an integer", with_pairs(1, {label_as_int})},
        {"id as a string", with_pairs(1, {id_as_string})},
        {"pair as a string", pair_as_string},
        {"id without a value", with_pairs(1, {PairTree("a", IdTree(nullptr))})},
        // An overlong value is refused rather than cut to another identifier.
        {"id value of 39 characters", with_pairs(2, {good, PairTree("b", IdTree(kOverlongId.c_str()))})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(validate_label_id_set_bts(c.tree));
        // The set holds a pair before the load, and that pair must survive. Where pair 0 is good
        // and pair 1 is bad, this also shows that nothing is taken over until the whole record has
        // been read.
        GrammarLabelIdSet set{LabelIdPair("kept", Id("{K}"))};
        EXPECT_FALSE(load_from_bts(set, c.tree));
        ASSERT_EQ(set.size(), 1u);
        EXPECT_STREQ(set[0].label.c_str(), "kept");
    }

    // Pairs past the count are not looked at.
    clsTypedBTS extra = with_pairs(1, {good, PairTree(nullptr, IdTree(nullptr))});
    // The second pair has neither label nor id value, yet the load succeeds because COUNT is 1.
    GrammarLabelIdSet set;
    ASSERT_TRUE(load_from_bts(set, extra));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_STREQ(set[0].id.value, "{A}");
}

// A body record written by hand, as a peer would send it.
clsTypedBTS BodyTree(const clsTypedBTS& id, const char* marker) {
    clsTypedBTS compiled(4096);
    compiled.AddString(marker, "MARKER", -1);
    compiled.AddInt(3, "ITEMS", 2);
    clsTypedBTS tree(4096);
    tree.AddBTS(id, "GRAMMAR_ID", -1, 0);
    tree.AddBTS(compiled, "COMPILED_GRAMMAR", -1, 0);
    return tree;
}

// A body that was never loaded has the standard id and an empty compiled grammar, so both can be
// read without a check.
TEST(GrammarMessageBodyRecord, DefaultBody) {
    const GrammarMessageBody body;
    EXPECT_TRUE(body.id() == GrammarId(GrammarId::STANDARD_ID));
    EXPECT_EQ(body.compiled_grammar_bts().EntryCount(), 0u);
}

TEST(GrammarMessageBodyRecord, RoundTrip) {
    GrammarMessageBody body;
    clsTypedBTS sent = BodyTree(IdTree(kLongestId.c_str(), 4), "first");
    ASSERT_TRUE(validate_gram_msg_bts(sent));
    ASSERT_EQ(body.load_from_bts(sent), 0);
    EXPECT_TRUE(body.id() == Id(kLongestId, 4));
    EXPECT_STREQ(body.compiled_grammar_bts().GetString("MARKER", -1), "first");

    clsTypedBTS tree(4096);
    tree.AddString("left over", "OTHER", -1);
    save_to_bts(body, tree);
    EXPECT_FALSE(tree.KeyExists("OTHER", -1));
    // Just GRAMMAR_ID and COMPILED_GRAMMAR; the left-over entry is gone.
    EXPECT_EQ(tree.EntryCount(), 2u);
    clsTypedBTS carried = Carried(tree);
    EXPECT_TRUE(validate_gram_msg_bts(carried));

    GrammarMessageBody back;
    ASSERT_EQ(back.load_from_bts(carried), 0);
    EXPECT_TRUE(back.id() == body.id());
    // The images are compared byte for byte, so the nested integer at index 2 has to survive as
    // well as the marker.
    EXPECT_EQ(Image(back.compiled_grammar_bts()), Image(body.compiled_grammar_bts()));
}

TEST(GrammarMessageBodyRecord, CopiesCarryTheCompiledGrammar) {
    GrammarMessageBody body;
    clsTypedBTS sent = BodyTree(IdTree("{C}"), "compiled");
    ASSERT_EQ(body.load_from_bts(sent), 0);

    const GrammarMessageBody copy(body);
    EXPECT_TRUE(copy.id() == body.id());
    EXPECT_EQ(Image(copy.compiled_grammar_bts()), Image(body.compiled_grammar_bts()));

    GrammarMessageBody assigned;
    assigned = body;
    EXPECT_TRUE(assigned.id() == body.id());
    EXPECT_EQ(Image(assigned.compiled_grammar_bts()), Image(body.compiled_grammar_bts()));
    // Going through a reference makes the next line an assignment of the body to itself, which
    // must not clear the compiled grammar before copying it.
    GrammarMessageBody& same = assigned;
    assigned = same;
    EXPECT_STREQ(assigned.compiled_grammar_bts().GetString("MARKER", -1), "compiled");
}

TEST(GrammarMessageBodyRecord, RefusedRecords) {
    clsTypedBTS grammar_as_string(4096);
    grammar_as_string.AddBTS(IdTree("{N}"), "GRAMMAR_ID", -1, 0);
    grammar_as_string.AddString("not a tree", "COMPILED_GRAMMAR", -1);
    clsTypedBTS no_id = BodyTree(IdTree("{N}"), "new");
    // Copied while no_id still holds both entries. The block further down takes the id out of
    // no_id, so this copy has to come before it.
    clsTypedBTS id_as_string = no_id;
    id_as_string.AddString("{N}", "GRAMMAR_ID", -1);
    clsTypedBTS indexed(4096);
    // Both entries are of the right type but at index 0, where the loader looks for them at index
    // -1.
    indexed.AddBTS(IdTree("{N}"), "GRAMMAR_ID", 0, 0);
    indexed.AddBTS(clsTypedBTS(4096), "COMPILED_GRAMMAR", 0, 0);
    {
        // The id is dropped by building a new tree that holds just the compiled grammar.
        clsTypedBTS only_grammar(4096);
        clsTypedBTS grammar(4096);
        ASSERT_TRUE(no_id.GetBTS(grammar, "COMPILED_GRAMMAR", true, -1));
        only_grammar.AddBTS(grammar, "COMPILED_GRAMMAR", -1, 0);
        no_id = only_grammar;
    }

    // The two results tell the faults apart: -1 when an entry is missing, of the wrong type or at
    // the wrong index, and -2 when both entries are there but the id inside can't be taken.
    struct Case {
        const char* name;
        clsTypedBTS tree;
        int result;
    } cases[] = {
        {"compiled grammar as a string", grammar_as_string, -1},
        {"no id", no_id, -1},
        {"id as a string", id_as_string, -1},
        {"indexed entries", indexed, -1},
        {"id without a value", BodyTree(IdTree(nullptr), "new"), -2},
        // An overlong value is refused rather than cut to another identifier.
        {"id value of 39 characters", BodyTree(IdTree(kOverlongId.c_str()), "new"), -2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Validation looks only at the outer entries, so the two records that load with -2 still
        // pass it. A caller can't take a true result as a promise that the load will succeed.
        EXPECT_EQ(validate_gram_msg_bts(c.tree), c.result != -1);
        GrammarMessageBody body;
        // The body is filled first, so that a refused load can be seen to change nothing. In the
        // -2 cases the new compiled grammar is itself readable, yet the marker must stay "held":
        // id and grammar are replaced together or not at all.
        clsTypedBTS held = BodyTree(IdTree("{HELD}", 1), "held");
        ASSERT_EQ(body.load_from_bts(held), 0);
        EXPECT_EQ(body.load_from_bts(c.tree), c.result);
        EXPECT_TRUE(body.id() == Id("{HELD}", 1));
        EXPECT_STREQ(body.compiled_grammar_bts().GetString("MARKER", -1), "held");
    }
}

}  // namespace
