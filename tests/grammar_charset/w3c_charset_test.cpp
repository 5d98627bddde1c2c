// Format and character-set detection over the W3C SRGS test grammars.
#include "grammar_sources/GramCharset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "grammar_charset/CharsetTestUtil.h"

using namespace charset_test;
namespace fs = std::filesystem;

namespace {

// Grammars whose format is not the one their name suggests.
const std::map<std::string, int> kFormatExceptions = {
    {"no-abnf-sih-header.gram", 0},  // "#Jeff 1.0;"
};

// Grammars whose character set says something particular about detection.
const std::map<std::string, std::string> kCharsets = {
    {"byte-order-mark.gram", "UTF-8"},
    {"byte-order-mark-unicode.gram", "UTF-16LE"},
    {"korean-yesno-utf16-be.gram", "UTF-16BE"},
    {"korean-yesno-utf16-le.gram", "UTF-16LE"},
    {"korean-yesno-utf16-be.grxml", "UTF-16BE"},
    {"korean-yesno-utf16-le.grxml", "UTF-16LE"},
    {"example-3-korean-yesno-utf8.gram", "UTF-8"},
    {"example-4-chinese-digits-utf8.gram", "UTF-8"},
    {"example-5-swedish-boolean.gram", "ISO-8859-1"},
    {"example-5-swedish-boolean.grxml", "ISO-8859-1"},
    {"header-encoding-none.gram", "ISO-8859-1"},
    {"header-encoding-none.grxml", "ISO-8859-1"},
    {"politeness.grxml", "ISO-8859-1"},
    {"meta.gram", "ISO-8859-1"},
    {"test/test.grxml", "UTF-8"},
};

// Binary mode keeps the bytes as stored, which matters for the UTF-16 grammars and for line ends.
// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(W3cGrammars, GiveASensibleFormatAndCharset)
{
    const char* root = std::getenv("TQ_CONFORMANCE_DIR");
    const fs::path dir = fs::path(root ? root : "") / "w3c-srgs";
    // The variable is tested by itself because the path built without it is the relative
    // "w3c-srgs", which might exist in the working directory.
    if (root == nullptr || !fs::is_directory(dir)) {
        GTEST_SKIP() << "W3C grammars not found: TQ_CONFORMANCE_DIR/w3c-srgs ("
                     << dir.string() << ") is absent";
    }

    int checked = 0;
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const fs::path& path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".gram" && ext != ".grxml")) continue;
        // Names are relative to the grammar directory and use forward slashes on any platform, so
        // that a key such as "test/test.grxml" is found.
        const std::string name = fs::relative(path, dir).generic_string();
        SCOPED_TRACE(name);

        const std::string bytes = ReadFile(path);
        ExactBuffer buf(bytes);
        // The start value names no character set, so it cannot pass for a detected one.
        TQSTRING::fString charset("none");
        const int format = DetectGrammarEncoding(buf.address(), buf.size(), charset);
        ++checked;

        const auto exception = kFormatExceptions.find(name);
        // The exception table wins over the extension: "no-abnf-sih-header.gram" must give 0,
        // although ".gram" alone would ask for 1.
        const int expected = exception != kFormatExceptions.end() ? exception->second
                             : ext == ".gram"                     ? 1
                                                                  : 2;
        ASSERT_EQ(format, expected);
        // A grammar of format 0 is neither converted nor entered in `seen`, so listing it in
        // kCharsets would fail the test.
        if (format == 0) continue;
        seen[name] = charset.c_str();

        // The charset found reads the whole text (after its byte-order mark),
        // and the text then starts as its format says.
        Output utf8;
        ASSERT_EQ(ConvertCharset(charset.c_str(), buf.data(), *buf.size(), "UTF-8", &utf8.data,
                                 &utf8.length),
                  0)
            << charset.c_str();
        // Both openings are five characters long, so one length serves both. A byte-order mark
        // left in the output would shift the text and fail here.
        EXPECT_EQ(utf8.text().compare(0, 5, format == 1 ? "#ABNF" : "<?xml"), 0);
    }
    // The lower bound keeps an empty or half-copied directory from passing, since the loop would
    // then have little or nothing to check.
    EXPECT_GT(checked, 100);
    for (const auto& want : kCharsets) {
        SCOPED_TRACE(want.first);
        // The count comes first because operator[] would insert an empty entry for a missing name
        // and make an absent grammar look like one with a wrong character set.
        ASSERT_EQ(seen.count(want.first), 1u);
        EXPECT_EQ(seen[want.first], want.second);
    }
}

}  // namespace
