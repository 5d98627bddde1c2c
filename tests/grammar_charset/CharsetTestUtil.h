// Helpers of the character-set tests: texts in other code units, and byte
// buffers of exactly their size so that the sanitizer catches any read past them.
#ifndef TQ_TESTS_GRAMMAR_CHARSET_UTIL_H
#define TQ_TESTS_GRAMMAR_CHARSET_UTIL_H

#include <string>

namespace charset_test {

// Each byte of `ascii` as one code unit of 2 or 4 bytes, in the byte order asked.
inline std::string Units(const std::string& ascii, int width, bool littleEndian)
{
    std::string out;
    for (char c : ascii) {
        std::string unit(static_cast<size_t>(width), '\0');
        unit[littleEndian ? 0 : width - 1] = c;
        out += unit;
    }
    return out;
}

inline std::string Utf16LE(const std::string& s) { return Units(s, 2, true); }
inline std::string Utf16BE(const std::string& s) { return Units(s, 2, false); }
inline std::string Ucs4LE(const std::string& s) { return Units(s, 4, true); }
inline std::string Ucs4BE(const std::string& s) { return Units(s, 4, false); }

const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kUtf16LEMark = "\xFF\xFE";
const std::string kUtf16BEMark = "\xFE\xFF";
const std::string kUcs4LEMark = std::string("\xFF\xFE\0\0", 4);
const std::string kUcs4BEMark = std::string("\0\0\xFE\xFF", 4);

// A heap copy of exactly the bytes of `text`, no terminator.
class ExactBuffer {
public:
    explicit ExactBuffer(const std::string& text)
        : size_(static_cast<unsigned>(text.size())), data_(new char[text.size() ? text.size() : 1])
    {
        text.copy(data_, text.size());
    }
    ~ExactBuffer() { delete[] data_; }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    char* data() { return data_; }
    char** address() { return &data_; }
    unsigned* size() { return &size_; }
    std::string text() const { return std::string(data_, size_); }

private:
    unsigned size_;
    char* data_;
};

// What a converter hands out, freed with delete[].
struct Output {
    char* data = nullptr;
    unsigned length = 0;
    ~Output() { delete[] data; }
    std::string text() const { return data ? std::string(data, length) : std::string(); }
};

}  // namespace charset_test

#endif
