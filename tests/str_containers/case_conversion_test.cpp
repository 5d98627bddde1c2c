// In-place case conversion, including bytes outside ASCII.
#include "str_containers/CaseConversion.h"

#include <gtest/gtest.h>

namespace {

// Checks that ToUpperCase and ToLowerCase change ASCII letters in place and leave other bytes
// alone. A table covers typical strings, a loop covers all 256 byte values, and the last test
// shows that an earlier copy is not touched.
struct CaseCase {
    std::string input;
    std::string upper;
    std::string lower;
};

// The strings with a zero byte are given their length, 3; built from the bare literal they would
// end after the first letter.
const CaseCase kCases[] = {
    {"", "", ""},
    {"MiXeD case Word", "MIXED CASE WORD", "mixed case word"},
    {"0123 !?,.-_ \t\n", "0123 !?,.-_ \t\n", "0123 !?,.-_ \t\n"},
    // Under the C locale bytes >= 0x80 (here UTF-8 of "é" and the byte 0xFF) pass unchanged.
    {"caf\xC3\xA9 \xFF\x80Z", "CAF\xC3\xA9 \xFF\x80Z", "caf\xC3\xA9 \xFF\x80z"},
    {std::string("a\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
};

TEST(CaseConversion, Table) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        std::string a = c.input;
        std::string& ra = ToUpperCase(a, std::string("de_DE"));
        // Equal addresses show that the function returns its argument and not a copy.
        EXPECT_EQ(&ra, &a);
        EXPECT_EQ(a, c.upper);

        std::string b = c.input;
        std::string& rb = ToLowerCase(b, std::locale::classic());
        EXPECT_EQ(&rb, &b);
        EXPECT_EQ(b, c.lower);

        // The second argument makes no difference.
        std::string d = c.input;
        EXPECT_EQ(ToUpperCase(d, std::locale()), c.upper);
        std::string e = c.input;
        EXPECT_EQ(ToLowerCase(e, std::string()), c.lower);
    }
}

TEST(CaseConversion, EveryByteValueIsSafe) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string upper = all;
    ToUpperCase(upper, std::string());
    std::string lower = all;
    ToLowerCase(lower, std::string());
    ASSERT_EQ(upper.size(), 256u);
    ASSERT_EQ(lower.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const bool isUpper = i >= 'A' && i <= 'Z';
        const bool isLower = i >= 'a' && i <= 'z';
        // The cast makes bytes from 128 up compare as 128 to 255 even where char is signed. For
        // 'a', i is 97 and the expected value is 97 - 97 + 65 = 65, which is 'A'.
        EXPECT_EQ(static_cast<unsigned char>(upper[i]), isLower ? i - 'a' + 'A' : i) << i;
        EXPECT_EQ(static_cast<unsigned char>(lower[i]), isUpper ? i - 'A' + 'a' : i) << i;
    }
}

TEST(CaseConversion, CopyMadeBeforeKeepsItsLetters) {
    std::string text = "Hello";
    const std::string copy = text;
    ToUpperCase(text, std::string());
    EXPECT_EQ(text, "HELLO");
    EXPECT_EQ(copy, "Hello");
}

}  // namespace
