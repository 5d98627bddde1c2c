// Every W3C test grammar in ABNF form whose character set the system accepts is
// decoded to UTF-8 as a fetched grammar would be and loaded from memory: none may
// crash, and the ones that raise diagnostics are listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "AbnfTestUtil.h"
#include "grammar_sources/GramCharset.h"

namespace fs = std::filesystem;

namespace {

// Takes a directory of grammar files through the steps from raw bytes to a loaded parse tree: find
// the files, detect the encoding, convert to UTF-8 if needed, then load from memory.
// AcceptedCharset decides by exact name which detected character sets go on to conversion;
// grammars in others are printed as skipped. The test needs the directory named by an environment
// variable and skips itself without it.
bool AcceptedCharset(const std::string& name) {
    if (name == "ASCII" || name == "UTF-8") return true;
    const std::string prefix = "ISO-8859-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string part = name.substr(prefix.size());
    // Limiting the part to one or two digits keeps std::stoi from throwing on empty, non-numeric
    // or oversized text.
    if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), ::isdigit)) return false;
    const int n = std::stoi(part);
    // ISO 8859 has parts 1 to 16 but no part 12.
    return n >= 1 && n <= 16 && n != 12;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps line ends and encoded bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(W3cAbnfGrammars, ScanAndParseWithoutACrash) {
    const char* root = std::getenv("TQ_CONFORMANCE_DIR");
    // A null root is replaced by an empty string because a path cannot be built from a null
    // pointer.
    const fs::path dir = fs::path(root ? root : "") / "w3c-srgs";
    if (root == nullptr || !fs::is_directory(dir))
        GTEST_SKIP() << "W3C grammars not found: TQ_CONFORMANCE_DIR/w3c-srgs (" << dir.string() << ") is absent";

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".gram") files.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the printed list the same between runs.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int loaded = 0;
    std::set<std::string> withDiagnostics;
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, dir).string();
        SCOPED_TRACE(name);
        std::string bytes = ReadFile(path);
        std::vector<char> probe(bytes.begin(), bytes.end());
        // The extra zero ends the buffer but is not counted in length below.
        probe.push_back('\0');
        char* data = new char[probe.size()];
        std::memcpy(data, probe.data(), probe.size());
        unsigned length = static_cast<unsigned>(bytes.size());
        TQSTRING::fString charset;
        // Data and length are passed by address, so the call may change them; the buffer is freed
        // through data afterwards, not through an earlier copy of the pointer.
        const int format = DetectGrammarEncoding(&data, &length, charset);
        std::string text;
        if (format == 1 && !AcceptedCharset(charset.c_str())) {
            delete[] data;
            std::cout << "[ skipped  ] " << name << " (" << charset.c_str() << ")\n";
            continue;
        }
        if (format == 1) {
            char* converted = nullptr;
            unsigned convertedLength = 0;
            ASSERT_EQ(0, ConvertToUTF8(charset.c_str(), data, length, &converted, &convertedLength));
            // The null checks keep assign from being given a null pointer.
            text.assign(converted ? converted : "", converted ? convertedLength : 0);
            delete[] converted;
        } else {
            text = bytes;
        }
        delete[] data;

        // Declared before the tree, which holds a pointer into it, so that the tree is destroyed
        // first.
        abnf_test::RecordingOwner owner;
        clsGramParseTree tree(true, &owner.parser, 0);
        const int result = tree.LoadFromBuffer(text.data(), static_cast<unsigned>(text.size()), name.c_str(), true);
        ++loaded;
        // Bit 0 of the result must agree with the error list; warnings do not count here.
        EXPECT_EQ(result & 1, tree.errors.empty() ? 0 : 1);
        if (!tree.errors.empty() || !tree.warnings.empty()) {
            withDiagnostics.insert(name);
            std::cout << "[ messages ] " << name << ": errors " << abnf_test::Brief(tree.errors) << "; warnings "
                      << abnf_test::Brief(tree.warnings) << "\n";
        }
    }
    // Skipped grammars are not counted, so a run that skips nearly everything fails instead of
    // passing quietly.
    EXPECT_GT(loaded, 80);
    std::cout << loaded << " grammars loaded, " << withDiagnostics.size() << " with diagnostics\n";
}

}  // namespace
