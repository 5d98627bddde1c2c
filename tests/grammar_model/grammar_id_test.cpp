// Grammar identifiers: MD5 and GUID forms, order and the stored record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarId.h"

namespace {

// strncpy writes exactly size - 1 bytes and pads a short text with NULs, so the last byte stays as
// the constructor left it.
GrammarId WithText(const char* text, GrammarId::id_type type = GrammarId::STANDARD_ID) {
    GrammarId id(type);
    std::strncpy(id.value, text, GrammarId::size - 1);
    return id;
}

TEST(GrammarIdForms, Md5OfText) {
    // Starting with kind 3 makes the later check of STANDARD_ID meaningful: the call itself has to
    // set the kind.
    GrammarId id(static_cast<GrammarId::id_type>(3));
    ASSERT_EQ(make_md5_grammar_id("abc", 3, id), 0);
    // The MD5 digest of "abc" in its usual byte order, upper case, split 8-4-4-4-12 with no bytes
    // swapped inside a group.
    EXPECT_STREQ(id.value, "{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
    EXPECT_EQ(id.type, GrammarId::STANDARD_ID);
    EXPECT_EQ(id.value[GrammarId::size - 1], '\0');
}

TEST(GrammarIdForms, NewGuids) {
    GrammarId a(static_cast<GrammarId::id_type>(2)), b(GrammarId::STANDARD_ID);
    ASSERT_EQ(create_guid(a), 0);
    ASSERT_EQ(create_guid(b), 0);
    const std::string text(a.value);
    // 32 hex digits, 4 dashes and 2 braces make 38; with the opening brace at 0, the first dash
    // falls at 1 + 8 = 9.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    for (size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(text[dash], '-');
    EXPECT_EQ(a.type, 2);  // the kind is left alone
    EXPECT_STRNE(a.value, b.value);
}

TEST(GrammarIdOrder, KindThenText) {
    const GrammarId empty1(GrammarId::STANDARD_ID), empty2(GrammarId::STANDARD_ID);
    // Equal ids must not sort before each other either way, as ordered containers require.
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_FALSE(empty1 < empty2);
    EXPECT_FALSE(empty2 < empty1);

    const GrammarId high = WithText("{0}", GrammarId::STANDARD_ID);
    const GrammarId other_kind = WithText("{0}", static_cast<GrammarId::id_type>(1));
    const GrammarId low_text_kind1 = WithText("{}", static_cast<GrammarId::id_type>(1));
    EXPECT_TRUE(high < low_text_kind1);
    // The texts are the same here, so the kind alone makes the two unequal.
    EXPECT_FALSE(high == other_kind);
    EXPECT_TRUE(WithText("{A") < WithText("{B"));
    EXPECT_TRUE(WithText("{A") < WithText("{AB"));
    // 'z' is 0x7A and the other byte 0xC3, so bytes compare as unsigned; as a signed char 0xC3
    // would be -61 and sort first.
    EXPECT_TRUE(WithText("{z") < WithText("{\xC3"));
}

TEST(GrammarIdOrder, CopyAndAssign) {
    const GrammarId a = WithText("{ABC}", static_cast<GrammarId::id_type>(4));
    GrammarId b(a);
    EXPECT_TRUE(b == a);
    // On char pointers this compares addresses, not text: the copy has a buffer of its own.
    EXPECT_NE(b.value, a.value);
    GrammarId c(GrammarId::STANDARD_ID);
    char* buffer = c.value;
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_EQ(c.value, buffer);  // never reallocated
    c = c;
    EXPECT_TRUE(c == a);
}

TEST(GrammarIdRecord, RoundTrip) {
    GrammarId id(static_cast<GrammarId::id_type>(1));
    ASSERT_EQ(make_md5_grammar_id("grammar", 7, id), 0);
    // A negative kind must come through the stored integer unchanged.
    id.type = static_cast<GrammarId::id_type>(-1);
    clsTypedBTS tree(4096);
    // An unrelated entry placed beforehand shows that saving clears the tree first.
    tree.AddString("left over", "OTHER", -1);
    id.save_to_bts(tree);
    EXPECT_FALSE(tree.KeyExists("OTHER", -1));
    EXPECT_TRUE(validate_grammar_id_bts(tree));

    GrammarId back(GrammarId::STANDARD_ID);
    ASSERT_EQ(back.load_from_bts(tree), 0);
    EXPECT_TRUE(back == id);
}

TEST(GrammarIdRecord, BadRecordsAreRefused) {
    clsTypedBTS no_value(4096);
    no_value.AddInt(0, "GRAMMAR_ID_TYPE", -1);
    clsTypedBTS wrong_type(4096);
    wrong_type.AddString("0", "GRAMMAR_ID_TYPE", -1);
    wrong_type.AddString("{X}", "GRAMMAR_ID_VALUE", -1);
    clsTypedBTS wrong_value(4096);
    wrong_value.AddInt(0, "GRAMMAR_ID_TYPE", -1);
    wrong_value.AddInt(5, "GRAMMAR_ID_VALUE", -1);
    // Both fields have the right types here but sit at index 0 instead of -1, so they do not count
    // as the record.
    clsTypedBTS indexed(4096);
    indexed.AddInt(0, "GRAMMAR_ID_TYPE", 0);
    indexed.AddString("{X}", "GRAMMAR_ID_VALUE", 0);
    for (clsTypedBTS* tree : {&no_value, &wrong_type, &wrong_value, &indexed}) {
        // The id holds a text beforehand, so a refused load can be seen to leave it untouched.
        GrammarId id = WithText("{KEEP}");
        EXPECT_FALSE(validate_grammar_id_bts(*tree));
        EXPECT_EQ(id.load_from_bts(*tree), -1);
        EXPECT_STREQ(id.value, "{KEEP}");
    }
}

TEST(GrammarIdRecord, OverlongValueIsCut) {
    clsTypedBTS tree(4096);
    tree.AddInt(0, "GRAMMAR_ID_TYPE", -1);
    const std::string overlong(100, 'A');
    tree.AddString(overlong.c_str(), "GRAMMAR_ID_VALUE", -1);
    GrammarId id(GrammarId::STANDARD_ID);
    ASSERT_EQ(id.load_from_bts(tree), 0);
    // A value that is too long is no error: 100 characters are cut to the 38 of a braced GUID.
    EXPECT_EQ(std::string(id.value), std::string(38, 'A'));
}

}  // namespace
