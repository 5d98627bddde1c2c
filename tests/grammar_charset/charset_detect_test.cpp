// Format and character-set detection of grammar texts.
#include "grammar_sources/GramCharset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <iconv.h>

#include "grammar_charset/CharsetTestUtil.h"

using namespace charset_test;

namespace {

// One text for the check of its first bytes, with the result and the size of the mark that must be
// gone afterwards.
struct UnitCase {
    const char* name;
    std::string bytes;  // padded to 16 bytes by the test
    // Code unit number as UnitEncodingName lists it in the last test: 1 and 2 are four-byte big
    // and little endian, 3 and 4 the two-byte pair, 5 is eight-bit, and 0 means not recognised.
    int encoding;
    // 0 is unknown, 1 is ABNF and 2 is XML.
    int format;
    unsigned dropped;   // bytes of the byte-order mark removed
};

std::ostream& operator<<(std::ostream& os, const UnitCase& c) { return os << c.name; }

// The length is given because a string built from the literal alone would stop at its first zero.
// These constants must stand above the table, since objects in one file are initialised from top
// to bottom.
const std::string Z1("\0", 1);
const std::string Z2("\0\0", 2);
const std::string Z3("\0\0\0", 3);

// A known mark fixes the encoding and is dropped even when the text after it is neither format;
// without a mark, an unknown text gives encoding 0. FF FE followed by two zeros is the four-byte
// mark, not the UTF-16 one, while FE FF followed by two zeros is rejected and left in place. Split
// literals such as "\xEF" "BB" keep the hex escape from taking in the letters after it.
const UnitCase kUnitCases[] = {
    {"utf8_mark_abnf", kUtf8Mark + "#ABNF", 5, 1, 3},
    {"utf8_mark_xml", kUtf8Mark + "<?xml", 5, 2, 3},
    {"utf8_mark_other", kUtf8Mark + "hello", 5, 0, 3},
    {"ef_without_mark", "\xEF" "BB#ABNF", 0, 0, 0},
    {"utf16be_mark_abnf", kUtf16BEMark + Utf16BE("#ABNF"), 3, 1, 2},
    {"utf16be_mark_xml", kUtf16BEMark + Utf16BE("<?xml"), 3, 2, 2},
    {"utf16be_mark_other", kUtf16BEMark + "x#ABNF", 3, 0, 2},
    {"fe_ff_00_00", "\xFE\xFF" + Z2 + "#ABNF", 0, 0, 0},
    {"fe_other", "\xFE" "A#ABNF", 0, 0, 0},
    {"ucs4le_mark_abnf", kUcs4LEMark + Ucs4LE("#A"), 2, 1, 4},
    {"ucs4le_mark_xml", kUcs4LEMark + Ucs4LE("<?"), 2, 2, 4},
    {"utf16le_mark_abnf", kUtf16LEMark + Utf16LE("#ABNF"), 4, 1, 2},
    {"utf16le_mark_xml", kUtf16LEMark + Utf16LE("<?xml"), 4, 2, 2},
    {"utf16le_mark_other", kUtf16LEMark + Utf16LE("ABNF"), 4, 0, 2},
    {"ff_other", "\xFF" "A#ABNF", 0, 0, 0},
    {"ucs4be_mark_abnf", kUcs4BEMark + Ucs4BE("#A"), 1, 1, 4},
    {"ucs4be_mark_xml", kUcs4BEMark + Ucs4BE("<?"), 1, 2, 4},
    {"ucs4be_mark_other", kUcs4BEMark + "x" + Z2 + "#", 1, 0, 4},
    {"ucs4be_xml", Ucs4BE("<?xm"), 1, 2, 0},
    {"ucs4be_abnf", Ucs4BE("#ABN"), 1, 1, 0},
    {"utf16be_xml", Utf16BE("<?xm"), 3, 2, 0},
    {"utf16be_abnf", Utf16BE("#ABN"), 3, 1, 0},
    {"latin_xml", "<?xml version", 5, 2, 0},
    {"utf16le_xml", Utf16LE("<?xm"), 4, 2, 0},
    {"ucs4le_xml", Ucs4LE("<?xm"), 2, 2, 0},
    {"latin_abnf", "#ABNF 1.0;", 5, 1, 0},
    {"utf16le_abnf", Utf16LE("#ABN"), 4, 1, 0},
    {"ucs4le_abnf", Ucs4LE("#ABN"), 2, 1, 0},
    {"grammar_element", "<grammar version", 0, 0, 0},
    {"other_header", "#Jeff 1.0;", 0, 0, 0},
    {"leading_space", "  #ABNF 1.0;", 0, 0, 0},
    {"zero_other", Z1 + "x" + Z1 + "y", 0, 0, 0},
    {"xml_other_case", "<?XML version", 0, 0, 0},
};

class UnitTable : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitTable, DetectsAndDropsTheMark)
{
    const UnitCase& c = GetParam();
    std::string text = c.bytes;
    // Brings each text above the eleven-byte minimum checked further down. No case is longer than
    // 16 bytes, so nothing is cut off.
    text.resize(16, ' ');
    ExactBuffer buf(text);
    int format = -1;
    EXPECT_EQ(DetectUnitEncoding(buf.data(), buf.size(), &format), c.encoding);
    EXPECT_EQ(format, c.format);
    ASSERT_EQ(*buf.size(), 16 - c.dropped);
    // The function gets the pointer by value, so the buffer stays where it is and the text has to
    // move down over the mark. With a three-byte mark, 13 bytes remain at the front and the last
    // three are zero.
    EXPECT_EQ(buf.text(), text.substr(c.dropped));
    // The freed tail is cleared, so a terminated text stays terminated.
    EXPECT_EQ(std::string(buf.data() + *buf.size(), c.dropped), std::string(c.dropped, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Charset, UnitTable, ::testing::ValuesIn(kUnitCases),
                         [](const ::testing::TestParamInfo<UnitCase>& i) { return i.param.name; });

TEST(DetectUnitEncoding, TextsShorterThanElevenBytesAreNotTested)
{
    // Three bytes of mark and seven of text, one short of the minimum, so even the mark stays in
    // place.
    ExactBuffer buf(kUtf8Mark + "#ABNF 1");  // ten bytes
    // Starts at -1 so that the zero below proves the function wrote it.
    int format = -1;
    EXPECT_EQ(DetectUnitEncoding(buf.data(), buf.size(), &format), 0);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(*buf.size(), 10u);
}

// The second argument is the encoding number, which sets the unit width. In "ab;c" the semicolon
// is unit 2, so its last byte is at 2 for one-byte units, 5 for two-byte units and 11 for
// four-byte units.
TEST(FindHeaderEnd, GivesTheLastByteOfTheDelimiterUnit)
{
    const std::string le16 = Utf16LE("ab;c");
    const std::string le32 = Ucs4LE("ab;c");
    const std::string be16 = Utf16BE("ab;c");
    EXPECT_EQ(FindHeaderEnd(';', 5, "ab;c", 4), 2);
    EXPECT_EQ(FindHeaderEnd(';', 4, le16.data(), 8), 5);
    EXPECT_EQ(FindHeaderEnd(';', 3, be16.data(), 8), 5);
    EXPECT_EQ(FindHeaderEnd(';', 2, le32.data(), 16), 11);
    // Without a match the result is at least the length: 4 here, 7 with four-byte units on the
    // next line, and 2 for the shortened search. A caller can compare it with the length to tell
    // the cases apart.
    EXPECT_EQ(FindHeaderEnd('>', 5, "ab;c", 4), 4);
    EXPECT_EQ(FindHeaderEnd('>', 2, "ab;c", 4), 7);
    // The search stops at the length it is given.
    EXPECT_EQ(FindHeaderEnd(';', 5, "ab;c", 2), 2);
}

// Tells whether iconv accepts the name as a source set. iconv_open reports failure as -1 cast to
// its handle type, and a descriptor that did open has to be closed again.
bool IconvKnows(const char* name)
{
    iconv_t cd = iconv_open("ISO-8859-1", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// One whole grammar text for the full detection, which reports both the format and the name of the
// character set.
struct GrammarCase {
    const char* name;
    std::string bytes;
    int format;
    const char* charset;  // null: left as it was
    unsigned dropped;
};

std::ostream& operator<<(std::ostream& os, const GrammarCase& c) { return os << c.name; }

// Both bodies contain the delimiter that ends their header, ';' or '>'. The cases whose header
// must not end therefore leave the body off, or the search would find the delimiter there.
const std::string kAbnfBody = "\n$a = hello;\n";
const std::string kXmlBody = "\n<grammar version=\"1.0\"/>\n";

// A declared name wins over the UTF-8 mark. Without a usable one, the mark gives UTF-8 and plain
// eight-bit text gives ISO-8859-1; "8BIT" falls back this way. A declared UTF-16 or UCS-2 gets its
// byte order from the units found, so UTF-16 in little-endian text becomes UTF-16LE. In
// utf16le_odd_tail the last ';' is a single byte and so not a whole unit. Where the header never
// ends the format is 0, yet the mark is still removed.
const GrammarCase kGrammarCases[] = {
    {"declared_utf8", "#ABNF 1.0 UTF-8;" + kAbnfBody, 1, "UTF-8", 0},
    {"mark_declared_utf8", kUtf8Mark + "#ABNF 1.0 UTF-8;" + kAbnfBody, 1, "UTF-8", 3},
    {"mark_undeclared_is_utf8", kUtf8Mark + "#ABNF 1.0;" + kAbnfBody, 1, "UTF-8", 3},
    {"mark_declared_latin1", kUtf8Mark + "#ABNF 1.0 ISO-8859-1;" + kAbnfBody, 1, "ISO-8859-1", 3},
    {"undeclared", "#ABNF 1.0;" + kAbnfBody, 1, "ISO-8859-1", 0},
    {"declared_latin9", "#ABNF 1.0 ISO-8859-15;" + kAbnfBody, 1, "ISO-8859-15", 0},
    {"declared_case_kept", "#ABNF 1.0 utf-8;" + kAbnfBody, 1, "utf-8", 0},
    {"declared_unknown", "#ABNF 1.0 X-NO_SUCH.SET;" + kAbnfBody, 1, "X-NO_SUCH.SET", 0},
    {"declared_name_bad", "#ABNF 1.0 8BIT;" + kAbnfBody, 1, "ISO-8859-1", 0},
    {"declared_utf32_in_8bit", "#ABNF 1.0 UTF-32;" + kAbnfBody, 1, "UTF-32BE", 0},
    {"declaration_after_header", "#ABNF 1.0;\nlanguage x UTF-8;" + kAbnfBody, 1, "ISO-8859-1", 0},
    {"utf16le_mark", kUtf16LEMark + Utf16LE("#ABNF 1.0 UTF-16;" + kAbnfBody), 1, "UTF-16LE", 2},
    {"utf16be_mark", kUtf16BEMark + Utf16BE("#ABNF 1.0 UTF-16;" + kAbnfBody), 1, "UTF-16BE", 2},
    {"utf16le_undeclared", kUtf16LEMark + Utf16LE("#ABNF 1.0;" + kAbnfBody), 1, "UTF-16LE", 2},
    {"utf16le_ucs2", Utf16LE("#ABNF 1.0 UCS-2;" + kAbnfBody), 1, "UCS-2LE", 0},
    {"utf16be_xml", Utf16BE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kXmlBody), 2, "UTF-16BE",
     0},
    {"xml_single_quotes", "<?xml version=\"1.0\" encoding='ISO-8859-15'?>" + kXmlBody, 2,
     "ISO-8859-15", 0},
    {"xml_double_quotes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kXmlBody, 2, "UTF-8", 0},
    {"xml_undeclared", "<?xml version=\"1.0\"?>" + kXmlBody, 2, "ISO-8859-1", 0},
    {"xml_mark_undeclared_is_utf8", kUtf8Mark + "<?xml version=\"1.0\"?>" + kXmlBody, 2, "UTF-8", 3},
    {"xml_mark_declared", kUtf8Mark + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kXmlBody, 2,
     "ISO-8859-1", 3},
    {"xml_encoding_after_prolog", "<?xml version=\"1.0\"?><g encoding=\"UTF-8\"/>", 2, "ISO-8859-1",
     0},
    // Unknown format, or a header that never ends.
    {"no_declaration", "<grammar version=\"1.0\"/>" + kXmlBody, 0, nullptr, 0},
    {"leading_spaces", "  #ABNF 1.0;" + kAbnfBody, 0, nullptr, 0},
    {"too_short", "#ABNF 1.0;", 0, nullptr, 0},
    {"abnf_header_unended", "#ABNF 1.0 UTF-8 and no end", 0, nullptr, 0},
    {"xml_prolog_unended", "<?xml version=\"1.0\" encoding=\"UTF-8\"", 0, nullptr, 0},
    {"utf16le_unended", kUtf16LEMark + Utf16LE("#ABNF 1.0 UTF-16"), 0, nullptr, 2},
    {"utf16le_odd_tail", kUtf16LEMark + Utf16LE("#ABNF 1.0") + ";", 0, nullptr, 2},
};

class GrammarTable : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTable, DetectsFormatAndCharset)
{
    const GrammarCase& c = GetParam();
    ExactBuffer buf(c.bytes);
    // Preset so that a case with a null charset can show that the string was left alone.
    TQSTRING::fString charset("unchanged");
    EXPECT_EQ(DetectGrammarEncoding(buf.address(), buf.size(), charset), c.format);
    EXPECT_STREQ(charset.c_str(), c.charset ? c.charset : "unchanged");
    // Apart from the mark the bytes stay as they were; detection names the character set but
    // converts nothing.
    EXPECT_EQ(buf.text(), c.bytes.substr(c.dropped));
}

INSTANTIATE_TEST_SUITE_P(Charset, GrammarTable, ::testing::ValuesIn(kGrammarCases),
                         [](const ::testing::TestParamInfo<GrammarCase>& i) { return i.param.name; });

TEST(DetectGrammarEncoding, Ucs4HeadersAreReadWhereIconvKnowsTheUnitName)
{
    const std::string cases[] = {
        kUcs4LEMark + Ucs4LE("#ABNF 1.0;" + kAbnfBody),
        kUcs4BEMark + Ucs4BE("#ABNF 1.0 UCS-4;" + kAbnfBody),
    };
    // The first text declares nothing and gets the unit name itself, with an underscore. The
    // second declares UCS-4 and gets that name with the byte order added.
    const char* const names[] = {"UCS_4LE", "UCS-4BE"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        ExactBuffer buf(cases[i]);
        TQSTRING::fString charset("unchanged");
        const int format = DetectGrammarEncoding(buf.address(), buf.size(), charset);
        // The probe uses the unit name with the underscore for both texts, because that is the
        // name under which the header is read. The outcome depends on the platform's iconv, so the
        // test accepts either branch.
        if (IconvKnows(i == 0 ? "UCS_4LE" : "UCS_4BE")) {
            EXPECT_EQ(format, 1);
            EXPECT_STREQ(charset.c_str(), names[i]);
        } else {
            // glibc knows only "UCS-4LE"/"UCS-4BE": the header cannot be read.
            EXPECT_EQ(format, 0);
            EXPECT_STREQ(charset.c_str(), "unchanged");
        }
        // The four-byte mark is removed in both branches, even when the header could not be read.
        EXPECT_EQ(*buf.size(), cases[i].size() - 4);
    }
}

TEST(DetectGrammarEncoding, TerminatedBufferStaysTerminatedAfterTheMark)
{
    const std::string text = kUtf8Mark + "<?xml version=\"1.0\"?>" + kXmlBody;
    // The terminator lies in the buffer but outside the length passed in, as with a C string whose
    // length is counted separately.
    ExactBuffer buf(text + std::string(1, '\0'));
    unsigned length = static_cast<unsigned>(text.size());
    TQSTRING::fString charset;
    // Detection works on a copy of the pointer, so buf still deletes the address it allocated.
    char* data = buf.data();
    ASSERT_EQ(DetectGrammarEncoding(&data, &length, charset), 2);
    // Dropping the mark moves the text down by three bytes. If the freed tail were not cleared,
    // strlen would run on through the old last bytes to the original terminator.
    EXPECT_EQ(std::strlen(data), length);
    EXPECT_STREQ(data, text.c_str() + 3);
}

// The name must stand directly before the semicolon, so a space between them gives none. "#ABNF
// 1.0 UTF-8;" has 16 bytes, and a length of 15 hides the semicolon.
TEST(ReadAbnfCharset, TakesTheNameBeforeTheFirstSemicolonWithinTheLength)
{
    const struct {
        const char* header;
        unsigned length;
        const char* name;
    } cases[] = {
        {"#ABNF 1.0 ISO-8859-1;", 21, "ISO-8859-1"},
        {"#ABNF 1.0;", 10, ""},
        {"#ABNF 1.0 UTF-8 ;", 17, ""},
        {"#ABNF 1.0 UTF-8;", 15, ""},  // the ';' lies beyond the length
        {"#ABNF 1.0 A_b.c-9;", 18, "A_b.c-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        TQSTRING::fString out("x");
        // A header without a name also returns 0; the string, preset to "x", is emptied, and that
        // is how a caller learns that nothing was declared.
        EXPECT_EQ(ReadAbnfCharset(c.header, c.length, out), 0);
        EXPECT_STREQ(out.c_str(), c.name);
    }
}

// The name needs the same quote on both sides and no space around the equals sign, otherwise it
// comes back empty. A tab before the attribute is as good as a space.
TEST(ReadXmlEncoding, TakesTheQuotedName)
{
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "UTF-8"},
        {"<?xml version='1.0' encoding='windows-1252'?>", "windows-1252"},
        {"<?xml version=\"1.0\"?>", ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8'?>", ""},
        {"<?xml version=\"1.0\" encoding = \"UTF-8\"?>", ""},
        {"<?xml version=\"1.0\"\tencoding=\"latin1\"?>", "latin1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        TQSTRING::fString out("x");
        EXPECT_EQ(ReadXmlEncoding(c.header, static_cast<unsigned>(std::strlen(c.header)), out), 0);
        EXPECT_STREQ(out.c_str(), c.name);
    }
}

TEST(UnitEncodingName, NamesTheFiveEncodings)
{
    // The index is the encoding number used in the tables above. Values outside 1 to 5, such as 0,
    // 6 and -1, give an empty string, not a null pointer.
    const char* const names[] = {"", "UCS_4BE", "UCS_4LE", "UTF-16BE", "UTF-16LE", "ISO-8859-1", ""};
    for (int i = 0; i <= 6; ++i) EXPECT_STREQ(UnitEncodingName(i), names[i]) << i;
    EXPECT_STREQ(UnitEncodingName(-1), "");
}

}  // namespace
