// Trimming and the conversions of configuration values.
#include "config_file/ConfigEntry.h"

#include <gtest/gtest.h>

namespace {

// The set is a list of characters, stripped from both ends only: with "x", "xxaxbxx" becomes "axb"
// and the inner x stays. An empty or null set strips nothing.
TEST(Trim, Table) {
    const struct {
        const char* text;
        const char* set;
        const char* expected;
    } cases[] = {
        {"  port \t\r\n", " \t\r\n", "port"},
        {" \t ", " \t\r\n", ""},
        {"", " \t\r\n", ""},
        {" a b ", " \t\r\n", "a b"},
        {"xxaxbxx", "x", "axb"},
        {"value", " \t\r\n", "value"},
        {"  value", "", "  value"},
        {"  value", nullptr, "  value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim(c.text, c.set), c.expected);
    }
}

// The longest leading number counts and the rest is ignored: "  -2.5e1 x" skips the blanks and
// gives -25. Text with no leading number gives 0 rather than an error.
TEST(ConfigEntry, TextToNumber) {
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"8080", 8080}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"  -2.5e1 x", -25}, {"0.0001", 0.0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<double>(ConfigEntry(c.text)), c.number);
        EXPECT_EQ(static_cast<double>(ConfigEntry(std::string(c.text))), c.number);
        EXPECT_EQ(static_cast<std::string>(ConfigEntry(c.text)), c.text);
    }
}

// Numbers become text with six significant digits, so 1234567 turns into "1.23457e+06" and cannot
// be read back exactly.
TEST(ConfigEntry, NumberToText) {
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {1.5, "1.5"}, {80, "80"}, {0.0001, "0.0001"}, {1234567, "1.23457e+06"},
        {0.00001, "1e-05"}, {2.5, "2.5"}, {1e10, "1e+10"}, {-3, "-3"}, {0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<std::string>(ConfigEntry(c.number)), c.text);
        // Assigning over an existing text must give the same result as constructing from the
        // number.
        ConfigEntry assigned("old");
        assigned = c.number;
        EXPECT_EQ(static_cast<std::string>(assigned), c.text);
    }
}

TEST(ConfigEntry, CopiesAreIndependent) {
    ConfigEntry a(std::string("one"));
    ConfigEntry b(a);
    b = std::string("two");
    EXPECT_EQ(static_cast<std::string>(a), "one");
    EXPECT_EQ(static_cast<std::string>(b), "two");
    // a takes "two" before b changes to 3, so the later write to b must not reach a.
    a = b;
    b = 3.0;
    EXPECT_EQ(static_cast<std::string>(a), "two");
    EXPECT_EQ(static_cast<std::string>(ConfigEntry()), "");
    EXPECT_EQ(static_cast<std::string>(ConfigEntry(static_cast<const char*>(nullptr))), "");
}

}  // namespace
