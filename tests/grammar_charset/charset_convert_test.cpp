// Conversion of grammar texts between character sets, and the text helpers.
#include "grammar_sources/GramCharset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "grammar_charset/CharsetTestUtil.h"

using namespace charset_test;

namespace {

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores. The texts are std::string because UTF-16 input and
// output can hold zero bytes.
struct ConvertCase {
    const char* name;
    const char* from;
    std::string input;
    const char* to;
    std::string output;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase; a failure then shows the case's name instead of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const ConvertCase& c) { return os << c.name; }

// A hex escape swallows every hex digit after it, so a new row must split its literal where an
// escaped byte is followed by 0-9 or a-f. The Korean row traced: EC 98 88 carries the bits 1100,
// 011000 and 001000, which is U+C608, hence C6 08 in big-endian order.
const ConvertCase kConvertCases[] = {
    {"latin1_to_utf8", "ISO-8859-1", "caf\xE9 na\xEFve \xA9", "UTF-8",
     "caf\xC3\xA9 na\xC3\xAFve \xC2\xA9"},
    // Eleven euro signs: the output is three times the input.
    {"latin9_euros", "ISO-8859-15", std::string(11, '\xA4'), "UTF-8", [] {
         std::string s;
         for (int i = 0; i < 11; ++i) s += "\xE2\x82\xAC";
         return s;
     }()},
    // One input byte whose character needs two output bytes.
    {"one_byte_grows", "ISO-8859-1", "\xE9", "UTF-8", "\xC3\xA9"},
    {"utf16le_to_utf8", "UTF-16LE", Utf16LE("#ABNF 1.0;"), "UTF-8", "#ABNF 1.0;"},
    {"utf8_to_latin1", "UTF-8", "\xC3\xA9t\xC3\xA9", "ISO-8859-1", "\xE9t\xE9"},
    {"korean_utf8_to_utf16be", "UTF-8", "\xEC\x98\x88", "UTF-16BE", "\xC6\x08"},
    // A stateful target ends with its closing shift sequence.
    {"to_iso2022jp", "UTF-8", "a\xE6\x97\xA5", "ISO-2022-JP", "a\x1B$BF|\x1B(B"},
    {"empty", "ISO-8859-1", "", "UTF-8", ""},
};

class ConvertTable : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTable, Converts)
{
    const ConvertCase& c = GetParam();
    ExactBuffer in(c.input);
    Output out;
    ASSERT_EQ(ConvertCharset(c.from, in.data(), *in.size(), c.to, &out.data, &out.length), 0);
    EXPECT_EQ(out.text(), c.output);
    // Not covered by the text comparison: Output::text() gives an empty string for a null pointer
    // whatever the length says.
    EXPECT_EQ(out.length, c.output.size());
    // An empty result allocates nothing, so the pointer keeps the null that Output starts with.
    if (c.output.empty()) {
        EXPECT_EQ(out.data, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Charset, ConvertTable, ::testing::ValuesIn(kConvertCases),
                         [](const ::testing::TestParamInfo<ConvertCase>& i) { return i.param.name; });

TEST(ConvertCharset, LongTextsConvertWhole)
{
    std::string latin;
    std::string utf8;
    // Each cycle of 224 values runs from 0x20 to 0xFF and keeps 191 of them: 95 ASCII characters
    // and 96 from 0xA0 up. In all 85281 bytes go in and 128097 must come out, so the result far
    // outgrows its input.
    for (int i = 0; i < 100000; ++i) {
        const unsigned char c = static_cast<unsigned char>(0x20 + i % 0xE0);
        if (c >= 0x7F && c < 0xA0) continue;
        latin += static_cast<char>(c);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // The two-byte UTF-8 form, worked out by hand so that the expectation does not depend
            // on the converter: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    ExactBuffer in(latin);
    Output out;
    ASSERT_EQ(ConvertToUTF8("ISO-8859-1", in.data(), *in.size(), &out.data, &out.length), 0);
    // EXPECT_EQ would print both long texts on a failure; this reports only that they differ.
    EXPECT_TRUE(out.text() == utf8);
}

struct FailCase {
    const char* name;
    const char* from;
    std::string input;
    const char* to;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.name; }

// The late fault comes after 5000 good bytes, when there is already output that must be dropped.
// The lone surrogate needs its explicit length of 4, since its text holds zero bytes: 61 00 is
// 'a', 00 D8 is the high surrogate D800 with no partner after it.
const FailCase kFailCases[] = {
    {"ascii_with_8bit_byte", "ASCII", "#ABNF 1.0 ASCII;\n$a = caf\xE9;\n", "UTF-8"},
    {"invalid_utf8_late", "UTF-8", std::string(5000, 'a') + "\xFF" + std::string(10, 'b'), "UTF-16LE"},
    {"truncated_utf8_at_end", "UTF-8", "abc\xE2\x82", "UTF-16LE"},
    {"odd_utf16_tail", "UTF-16LE", Utf16LE("#ABNF") + "#", "UTF-8"},
    {"lone_surrogate", "UTF-16LE", std::string("a\0\0\xD8", 4), "UTF-8"},
    {"unmappable", "UTF-8", "\xE2\x82\xAC", "ISO-8859-1"},
    {"unknown_source_set", "X-NO-SUCH-SET", "#ABNF 1.0;", "UTF-8"},
    {"unknown_target_set", "ISO-8859-1", "#ABNF 1.0;", "X-NO-SUCH-SET"},
};

class FailTable : public ::testing::TestWithParam<FailCase> {};

// A failed conversion says so and hands out nothing, not even the part before
// the fault.
TEST_P(FailTable, FailsAndHandsOutNothing)
{
    const FailCase& c = GetParam();
    ExactBuffer in(c.input);
    char sentinel = 0;
    // A plain pointer rather than an Output, whose destructor would call delete[] on the address
    // of this local variable.
    char* out = &sentinel;
    unsigned length = 12345;
    EXPECT_EQ(ConvertCharset(c.from, in.data(), *in.size(), c.to, &out, &length), -1);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(length, 12345u);
}

INSTANTIATE_TEST_SUITE_P(Charset, FailTable, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return i.param.name; });

TEST(ConvertToUTF8, CopiesUtf8AsItIsAndConvertsEveryOtherName)
{
    const std::string bytes = "#ABNF 1.0;\xFF\xFE";
    {
        ExactBuffer in(bytes);
        Output out;
        // Success here shows that the copy does not validate: the bytes FF FE at the end can never
        // occur in UTF-8.
        ASSERT_EQ(ConvertToUTF8("UTF-8", in.data(), *in.size(), &out.data, &out.length), 0);
        EXPECT_EQ(out.text(), bytes);
    }
    {
        // The name is compared exactly: "utf-8" goes through iconv, which refuses
        // the invalid bytes.
        ExactBuffer in(bytes);
        Output out;
        EXPECT_EQ(ConvertToUTF8("utf-8", in.data(), *in.size(), &out.data, &out.length), -1);
        EXPECT_EQ(out.data, nullptr);
    }
    {
        ExactBuffer in("\xE9");
        Output out;
        ASSERT_EQ(ConvertToLatin1("ISO-8859-1", in.data(), 1, &out.data, &out.length), 0);
        EXPECT_EQ(out.text(), "\xE9");
    }
    Output none;
    EXPECT_EQ(ConvertToUTF8(nullptr, "x", 1, &none.data, &none.length), -1);
}

// Random bytes through detection and conversion: every call stays within its
// buffer (the sanitizer build checks) and a failure hands out nothing.
TEST(Charset, AnyBytesStayWithinTheirBuffers)
{
    // The fixed seed makes every run draw the same inputs. Adding, removing or reordering a call
    // of rng() changes all inputs after it.
    std::mt19937 rng(20240611);
    const char* const sets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "ISO-8859-1", "ASCII",
                                "ISO-8859-6", "UCS-4LE", "ISO-2022-JP"};
    const std::string prefixes[] = {"", kUtf8Mark, kUtf16LEMark, kUtf16BEMark, kUcs4LEMark,
                                    kUcs4BEMark, "#ABNF 1.0 ", "<?xml version=\"1.0\" encoding=\"",
                                    Utf16LE("#ABNF 1.0 UTF-16"), Utf16BE("<?xml ")};
    for (int round = 0; round < 3000; ++round) {
        std::string text = prefixes[rng() % (sizeof prefixes / sizeof prefixes[0])];
        const int extra = static_cast<int>(rng() % 40);
        for (int i = 0; i < extra; ++i) {
            // Mostly delimiters, zeros and high bytes: the interesting ones.
            static const char pool[] = {';', '>', '\0', '#', '<', '?', ' ', 'A', '"', '\''};
            text += (rng() % 2) ? pool[rng() % sizeof pool] : static_cast<char>(rng() & 0xFF);
        }
        ExactBuffer buf(text);
        TQSTRING::fString charset;
        // Detection gets the addresses of the pointer and the size, so it can change both.
        // Whatever pointer it leaves must still suit delete[], because ExactBuffer frees it; the
        // size may shrink but not grow.
        const int format = DetectGrammarEncoding(buf.address(), buf.size(), charset);
        ASSERT_GE(format, 0);
        ASSERT_LE(format, 2);
        ASSERT_LE(*buf.size(), text.size());

        // Both sets are drawn without regard to the detected one, so many rounds convert bytes
        // that do not fit their declared set and take the failure path.
        const char* from = sets[rng() % (sizeof sets / sizeof sets[0])];
        const char* to = sets[rng() % (sizeof sets / sizeof sets[0])];
        char sentinel = 0;
        char* out = &sentinel;
        unsigned length = 7;
        const int r = ConvertCharset(from, buf.data(), *buf.size(), to, &out, &length);
        if (r == 0) {
            // With a length of 0 nothing was allocated and out still points at the sentinel, which
            // must not be deleted.
            if (length > 0) delete[] out;
            else EXPECT_EQ(out, &sentinel);
        } else {
            ASSERT_EQ(r, -1);
            EXPECT_EQ(out, &sentinel);
            EXPECT_EQ(length, 7u);
        }
    }
}

TEST(GrowBuffer, KeepsTheFirstBytes)
{
    char* data = new char[3]{'a', 'b', 'c'};
    // Two bytes in use plus five more make 2 + 5 = 7, counted from the bytes in use and not from
    // the old capacity of 3. The 'c' lies beyond the used part, so nothing is expected of it.
    GrowBuffer(&data, 2, 5);
    EXPECT_EQ(std::string(data, 2), "ab");
    data[6] = 'z';  // seven bytes now
    delete[] data;

    char* none = nullptr;
    // A null buffer with nothing in use is a valid start; index 3 is the last of the four bytes.
    GrowBuffer(&none, 0, 4);
    ASSERT_NE(none, nullptr);
    none[3] = 'x';
    delete[] none;
}

TEST(CollapseWhitespace, TrimsAndJoinsRuns)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a \t b\n", "a b"},
        {"a\f\r\nb", "a b"},
        {"one two", "one two"},
        {"x", "x"},
        {"", ""},
        {" \t\r\n\f", " \t\r\n\f"},  // only whitespace: unchanged
        {"\va\v", "\va\v"},          // a vertical tab is not in the set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TQSTRING::fString text(c.in);
        // Works in place. In the first case the two leading spaces and the final newline go, and
        // the run of space, tab and space becomes one space.
        CollapseWhitespace(text);
        EXPECT_STREQ(text.c_str(), c.out);
    }
}

TEST(IsAsciiLetter, AcceptsOnlyTheFiftyTwoLetters)
{
    int letters = 0;
    // The counter is an int because a signed char could never reach 128 and end the loop. The cast
    // covers all 256 byte values, including those that are negative where char is signed.
    for (int c = -128; c < 128; ++c) {
        const bool expected = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        EXPECT_EQ(IsAsciiLetter(static_cast<char>(c)), expected) << c;
        letters += expected;
    }
    // The count is taken from the expected values, so it proves that the loop itself met both
    // alphabets, 26 + 26.
    EXPECT_EQ(letters, 52);
}


// Each sequence is tried at every offset of an ASCII run and with ASCII after
// it, so that it lands both inside and across the eight-byte steps over ASCII.
TEST(IsValidUtf8, JudgesEverySequenceWhereverItLies)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"\xC3\xA9", true},           // two bytes
        {"\xE2\x82\xAC", true},       // three bytes
        {"\xF0\x9F\x98\x80", true},   // four bytes
        {"\x80", false},               // a lone continuation byte
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},       // overlong
        {"\xED\xA0\x80", false},       // a surrogate
        {"\xF4\x90\x80\x80", false},   // past U+10FFFF
        {"\xFF", false},
        {"\xC3", false},               // cut short
        {"\xE2\x82", false},
        {"\xE2\x28\xA1", false},       // a continuation byte missing
    };
    for (const auto& c : cases) {
        // Offsets 0 to 17 span two whole steps and one byte more. A three-byte sequence at offset
        // 6, for instance, fills bytes 6 to 8 and so crosses the boundary at 8.
        for (size_t before = 0; before <= 17; ++before) {
            // With 0 a cut sequence meets the end of the text; with 1 or 9 a 'b' stands where its
            // continuation byte belongs, which is just as invalid. Nine also leaves room for a
            // whole step after the sequence.
            for (size_t after : {0, 1, 9}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
                EXPECT_EQ(IsValidUtf8(text.data(), text.size()), c.valid)
                    << "bytes " << testing::PrintToString(c.bytes) << " after " << before << " and before " << after;
            }
        }
    }
}

}  // namespace
