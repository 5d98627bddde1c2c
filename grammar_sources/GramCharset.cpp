// Grammar format and character-set detection; conversion through glibc iconv.
#include "grammar_sources/GramCharset.h"

#include <boost/regex.hpp>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <iconv.h>

namespace {

// DetectGrammarEncoding returns these numbers to clsGramIOThread::FetchAndDecode, which compares
// them with the literals 0 and 1, so the values must not change.
enum { FORMAT_UNKNOWN = 0, FORMAT_ABNF = 1, FORMAT_XML = 2 };
// The values double as indexes into the name table of UnitEncodingName; the two orders have to
// stay in step.
enum { UNIT_NONE = 0, UNIT_UCS4BE = 1, UNIT_UCS4LE = 2, UNIT_UTF16BE = 3, UNIT_UTF16LE = 4,
       UNIT_8BIT = 5 };

// The shortest text whose format is tested.
const unsigned kMinDetectLength = 11;

// Room for the longest output of one character in any set iconv knows
// (escape sequences of stateful sets included), so every call makes progress.
const size_t kMinWorkArea = 32;

// Drops the first `count` bytes of the text, moving the rest to the front.
void DropBytes(char* data, unsigned* length, unsigned count)
{
    // Source and destination overlap, which memcpy would not allow.
    std::memmove(data, data + count, *length - count);
    std::memset(data + *length - count, 0, count);
    *length -= count;
}

// With a length of 0 it succeeds without allocating: *output stays as it was and *outputLength
// becomes 0, as ConvertCharset does for an empty result.
int CopyBytes(const char* input, unsigned length, char** output, unsigned* outputLength)
{
    if (output == nullptr || outputLength == nullptr || (input == nullptr && length > 0)) return -1;
    if (length > 0) {
        *output = new char[length];
        std::memcpy(*output, input, length);
    }
    *outputLength = length;
    return 0;
}

int ConvertTo(const char* target, const char* from, const char* input, unsigned length,
              char** output, unsigned* outputLength)
{
    if (from == nullptr) return -1;
    // The comparison is exact, so "utf-8" still goes through iconv. A text copied here is not
    // checked for validity, which is why FetchAndDecode runs IsValidUtf8 on text declared as
    // "UTF-8".
    if (std::strcmp(from, target) == 0) return CopyBytes(input, length, output, outputLength);
    return ConvertCharset(from, input, length, target, output, outputLength);
}

// Runs one iconv step into `area`, appending what it produced to `collected`.
// Returns 0 when done with this input, 1 to call again, -1 on failure.
int ConvertStep(iconv_t cd, char** in, size_t* inLeft, std::string& area, std::string& collected)
{
    // iconv advances `in`, `out` and both counters itself, and the shift state lives in `cd`, so
    // the next call resumes exactly where this one stopped.
    char* out = &area[0];
    size_t outLeft = area.size();
    const size_t r = iconv(cd, in, inLeft, &out, &outLeft);
    // Saved at once, because the append below may allocate and change errno.
    const int error = errno;
    const size_t produced = area.size() - outLeft;
    // Appended before the result is looked at: a step that stops on a full area has still produced
    // valid output, and its input is already consumed.
    collected.append(area.data(), produced);
    if (r != static_cast<size_t>(-1)) return 0;
    // Only a full output area can be continued. An invalid sequence, or one cut off at the end of
    // the input, ends the conversion.
    if (error != E2BIG) return -1;
    if (produced == 0) area.resize(area.size() * 2);  // one character did not fit
    return 1;
}

}  // namespace

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const char* UnitEncodingName(int encoding)
{
    static const char* const kNames[] = {"", "UCS_4BE", "UCS_4LE", "UTF-16BE", "UTF-16LE",
                                         "ISO-8859-1"};
    if (encoding < 1 || encoding > 5) return "";
    return kNames[encoding];
}

int DetectUnitEncoding(char* data, unsigned* length, int* format)
{
    int unused = 0;
    if (format == nullptr) format = &unused;
    *format = FORMAT_UNKNOWN;
    // Besides ruling out tiny texts, the minimum keeps the four-byte tests below in bounds: after
    // the longest mark (4 bytes) is dropped from 11 bytes, 7 are left.
    if (data == nullptr || length == nullptr || *length < kMinDetectLength) return UNIT_NONE;

    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    // After the mark is dropped, b points at the text that follows it.
    auto starts = [&b](int c0, int c1, int c2, int c3) {
        return b[0] == c0 && b[1] == c1 && b[2] == c2 && b[3] == c3;
    };

    if (b[0] == 0xEF) {
        if (b[1] != 0xBB || b[2] != 0xBF) return UNIT_NONE;
        DropBytes(data, length, 3);
        if (b[0] == '<' && b[1] == '?') *format = FORMAT_XML;
        else if (b[0] == '#' && b[1] == 'A') *format = FORMAT_ABNF;
        // As in the other mark branches, the encoding is returned even when the text after the
        // mark matches no format. The mark is gone by then, and DetectGrammarEncoding turns the
        // unknown format into 0.
        return UNIT_8BIT;
    }
    if (b[0] == 0xFE) {
        if (b[1] != 0xFF || (b[2] == 0 && b[3] == 0)) return UNIT_NONE;
        DropBytes(data, length, 2);
        if (starts(0, '<', 0, '?')) *format = FORMAT_XML;
        else if (starts(0, '#', 0, 'A')) *format = FORMAT_ABNF;
        return UNIT_UTF16BE;
    }
    if (b[0] == 0xFF) {
        if (b[1] != 0xFE) return UNIT_NONE;
        // The four-byte mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so it has to be
        // tested first.
        if (b[2] == 0 && b[3] == 0) {
            DropBytes(data, length, 4);
            if (starts('<', 0, 0, 0)) *format = FORMAT_XML;
            else if (starts('#', 0, 0, 0)) *format = FORMAT_ABNF;
            return UNIT_UCS4LE;
        }
        DropBytes(data, length, 2);
        if (starts('<', 0, '?', 0)) *format = FORMAT_XML;
        else if (starts('#', 0, 'A', 0)) *format = FORMAT_ABNF;
        return UNIT_UTF16LE;
    }
    if (starts(0, 0, 0xFE, 0xFF)) {
        DropBytes(data, length, 4);
        if (starts(0, 0, 0, '<')) *format = FORMAT_XML;
        else if (starts(0, 0, 0, '#')) *format = FORMAT_ABNF;
        return UNIT_UCS4BE;
    }

    // No byte-order mark: the first characters tell the code units.
    static const struct {
        unsigned char bytes[4];
        int encoding;
        int format;
    } kPatterns[] = {
        {{0, 0, 0, '<'}, UNIT_UCS4BE, FORMAT_XML},
        {{0, 0, 0, '#'}, UNIT_UCS4BE, FORMAT_ABNF},
        {{0, '<', 0, '?'}, UNIT_UTF16BE, FORMAT_XML},
        {{0, '#', 0, 'A'}, UNIT_UTF16BE, FORMAT_ABNF},
        {{'<', '?', 'x', 'm'}, UNIT_8BIT, FORMAT_XML},
        {{'<', 0, '?', 0}, UNIT_UTF16LE, FORMAT_XML},
        {{'<', 0, 0, 0}, UNIT_UCS4LE, FORMAT_XML},
        {{'#', 'A', 'B', 'N'}, UNIT_8BIT, FORMAT_ABNF},
        {{'#', 0, 'A', 0}, UNIT_UTF16LE, FORMAT_ABNF},
        {{'#', 0, 0, 0}, UNIT_UCS4LE, FORMAT_ABNF},
    };
    // The patterns are all different, so their order does not matter. They are compared from byte
    // 0: a text that starts with a blank line or a space matches none.
    for (const auto& p : kPatterns) {
        if (std::memcmp(b, p.bytes, 4) == 0) {
            *format = p.format;
            return p.encoding;
        }
    }
    return UNIT_NONE;
}

// In little-endian text the delimiter byte comes first in its code unit, so the zero bytes after
// it are added; in big-endian text it is already the last byte. For UTF-16LE "#A;" the ';' is at
// byte 4 and the result is 5. Without a delimiter the result is at least `length`, which the
// caller takes as "no header".
int FindHeaderEnd(char delimiter, int encoding, const char* data, int length)
{
    int i = length;
    if (data != nullptr && length > 0) {
        const void* hit = std::memchr(data, delimiter, static_cast<size_t>(length));
        if (hit != nullptr) i = static_cast<int>(static_cast<const char*>(hit) - data);
    }
    if (encoding == UNIT_UCS4LE) return i + 3;
    if (encoding == UNIT_UTF16LE) return i + 1;
    return i;
}

int DetectGrammarEncoding(char** data, unsigned* length, TQSTRING::fString& charset)
{
    if (data == nullptr || *data == nullptr || length == nullptr) return FORMAT_UNKNOWN;

    // Kept because DetectUnitEncoding reports a removed mark only through the shorter length.
    const unsigned before = *length;
    int format = FORMAT_UNKNOWN;
    const int encoding = DetectUnitEncoding(*data, length, &format);
    if (encoding == UNIT_NONE || format == FORMAT_UNKNOWN) return FORMAT_UNKNOWN;
    const bool utf8Mark = encoding == UNIT_8BIT && *length != before;

    const int end = FindHeaderEnd(format == FORMAT_ABNF ? ';' : '>', encoding, *data,
                                  static_cast<int>(*length));
    if (end < 0 || static_cast<unsigned>(end) >= *length) return FORMAT_UNKNOWN;

    // Only the header is converted, to read its declaration.
    char* header = nullptr;
    unsigned headerLength = 0;
    // The + 1 turns the index into a count and keeps the delimiter, which the ABNF pattern needs
    // to match. Header characters outside Latin-1 make the conversion fail, and the text then
    // counts as unknown. For 8-bit text the source name equals the target, so the bytes are merely
    // copied.
    if (ConvertToLatin1(UnitEncodingName(encoding), *data, static_cast<unsigned>(end) + 1, &header,
                        &headerLength) != 0 ||
        headerLength == 0) {
        delete[] header;
        return FORMAT_UNKNOWN;
    }
    // One extra byte for the terminating NUL; headerLength does not count it.
    GrowBuffer(&header, headerLength, 1);
    header[headerLength] = '\0';

    TQSTRING::fString declared;
    if (format == FORMAT_ABNF) {
        ReadAbnfCharset(header, headerLength, declared);
    } else {
        ReadXmlEncoding(header, headerLength, declared);
    }
    delete[] header;

    if (declared == "UTF-16" || declared == "UCS-2") {
        // A declared "UTF-16" over UTF-16LE units becomes "UTF-16LE". FetchAndDecode accepts none
        // of the 16-bit and 32-bit names, so it reports such a grammar as an unsupported encoding.
        charset = declared + (encoding == UNIT_UTF16LE ? "LE" : "BE");
    } else if (declared == "UTF-32" || declared == "UCS-4") {
        charset = declared + (encoding == UNIT_UCS4LE ? "LE" : "BE");
    } else if (!declared.empty()) {
        charset = declared;
    } else if (utf8Mark) {
        charset = "UTF-8";  // the mark itself says so
    } else {
        charset = UnitEncodingName(encoding);
    }
    return format;
}

int ReadAbnfCharset(const char* header, unsigned length, TQSTRING::fString& out)
{
    out = "";
    if (header == nullptr) return 0;
    try {
        // The name must follow a space, begin with a letter and touch the ';'. In "#ABNF 1.0
        // ISO-8859-1;" the match is " ISO-8859-1;", as "1.0" begins with a digit; "#ABNF 1.0;"
        // declares nothing. The pattern is compiled on first use, inside the try because that can
        // throw too.
        static const boost::regex kName(" [A-Za-z]([A-Za-z0-9\\._]|-)*;", boost::regex::perl);
        boost::cmatch m;
        if (boost::regex_search(header, header + length, m, kName)) {
            // Cuts the leading space and the closing ';' off the match.
            const std::string name(m[0].first + 1, m[0].second - 1);
            out = name.c_str();
        }
    } catch (const std::exception&) {
        out = "";
    }
    return 0;
}

int ReadXmlEncoding(const char* header, unsigned length, TQSTRING::fString& out)
{
    out = "";
    if (header == nullptr) return 0;
    try {
        // Whitespace must precede the word, none may surround the '=', and both quotes must be of
        // the same kind; otherwise the result is "".
        static const boost::regex kEncoding(
            "[[:space:]]encoding=((\"[A-Za-z]([A-Za-z0-9\\._]|-)*\")|"
            "('[A-Za-z]([A-Za-z0-9\\._]|-)*'))",
            boost::regex::perl);
        boost::cmatch m;
        if (boost::regex_search(header, header + length, m, kEncoding)) {
            // Group 1 is the quoted name.
            const std::string name(m[1].first + 1, m[1].second - 1);
            out = name.c_str();
        }
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        out = "";
        return -1;
    }
    return 0;
}

int ConvertCharset(const char* from, const char* input, unsigned length, const char* to,
                   char** output, unsigned* outputLength)
{
    if (from == nullptr || to == nullptr || output == nullptr || outputLength == nullptr ||
        (input == nullptr && length > 0)) {
        return -1;
    }
    // iconv_open takes the target set first, the reverse of this function's parameter order.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;

    // The area need not hold the whole result. 100 Latin-1 bytes that each become two bytes in
    // UTF-8 fill an area of 100 twice: the first step stops after 50 characters and the second
    // finishes.
    std::string area(length > kMinWorkArea ? length : kMinWorkArea, '\0');
    std::string collected;
    // iconv never writes through its input pointer.
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    int state = 1;
    while (inLeft > 0 && state == 1) {
        state = ConvertStep(cd, &in, &inLeft, area, collected);
    }
    // Input left over means that a step failed on a bad or incomplete sequence, so the part
    // already collected is dropped.
    if (inLeft > 0) state = -1;
    // A stateful target may owe a closing shift sequence.
    if (state != -1) {
        do {
            // Null input asks iconv to write out the closing sequence and return to the initial
            // state; this may also need several steps.
            state = ConvertStep(cd, nullptr, nullptr, area, collected);
        } while (state == 1);
    }
    iconv_close(cd);
    if (state != 0 || collected.size() > UINT_MAX) return -1;

    if (!collected.empty()) {
        *output = new char[collected.size()];
        // *output is set only after the whole conversion has succeeded, which keeps the promise
        // that a failure leaves the outputs untouched.
        std::memcpy(*output, collected.data(), collected.size());
    }
    *outputLength = static_cast<unsigned>(collected.size());
    return 0;
}

int ConvertToUTF8(const char* from, const char* input, unsigned length, char** output,
                  unsigned* outputLength)
{
    return ConvertTo("UTF-8", from, input, length, output, outputLength);
}

int ConvertToLatin1(const char* from, const char* input, unsigned length, char** output,
                    unsigned* outputLength)
{
    return ConvertTo("ISO-8859-1", from, input, length, output, outputLength);
}

bool IsValidUtf8(const char* data, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + length;
    while (p < end) {
        // Runs of ASCII, most of any grammar, are passed eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            // Copied rather than read through a cast pointer, since p may not be aligned for a
            // 64-bit access.
            std::memcpy(&word, p, sizeof word);
            // A set top bit in one of the eight bytes means non-ASCII; the code below then takes
            // one character at a time until a plain run of eight is found again.
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned lead = *p++;
        if (lead < 0x80) continue;
        size_t more;
        unsigned low = 0x80;  // the range of the first continuation byte
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            // Reached by stray continuation bytes (80-BF), by C0 and C1, which could only start
            // overlong forms, and by F5-FF.
            return false;
        }
        // Must come before the reads of *p and p[i], which would otherwise pass the end on a
        // truncated sequence.
        if (static_cast<size_t>(end - p) < more) return false;
        // Only the first continuation byte has a narrowed range: E0 80 80 fails because 80 is
        // below A0, and ED A0 80 because A0 is above 9F. The loop checks the rest for the plain
        // 80-BF form.
        if (*p < low || *p > high) return false;
        for (size_t i = 1; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more;
    }
    return true;
}

// The old array is freed with delete[], so it must come from new[], and pointers into it are
// invalid afterwards. The added bytes are uninitialised, and the caller keeps track of the new
// size.
void GrowBuffer(char** data, unsigned size, unsigned extra)
{
    if (data == nullptr) return;
    char* grown = new char[static_cast<size_t>(size) + extra];
    if (*data != nullptr) {
        std::memcpy(grown, *data, size);
        delete[] *data;
    }
    *data = grown;
}

void CollapseWhitespace(TQSTRING::fString& text)
{
    static const char kSpace[] = " \t\f\r\n";
    // Built from a C string, so it holds no NUL; the strchr test below relies on this, because
    // strchr would also find the terminator of kSpace.
    const std::string in(text.c_str());
    const size_t first = in.find_first_not_of(kSpace);
    if (first == std::string::npos) return;  // empty or only whitespace
    const size_t last = in.find_last_not_of(kSpace);

    std::string out;
    out.reserve(last - first + 1);
    bool inRun = false;
    for (size_t i = first; i <= last; ++i) {
        if (std::strchr(kSpace, in[i]) != nullptr) {
            inRun = true;
            continue;
        }
        // The space is written only when a further character follows the run, so "  a \t b\n"
        // becomes "a b".
        if (inRun) out += ' ';
        inRun = false;
        out += in[i];
    }
    text = out.c_str();
}
