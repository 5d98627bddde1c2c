// GrXML converter on the W3C SRGS test grammars: every one converts without crashing, those
// refused are the ones expected (and for the reason expected), every converted text is UTF-8
// ABNF defining the rules its ABNF twin defines, and each pair is printed side by side.
#include "MessageCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Documents the converter refuses, with the reason it must give.
const std::map<std::string, std::string> kRefused = {
    // The grammar element has no version attribute (the test expects rejection).
    {"no-version.grxml", "missing attribute version on <grammar>"},
    // A rule with no expansion (the test expects rejection); ABNF cannot write "$x = ;".
    {"rule-no-empty.grxml", "rule \"x\" has no content"},
};

// Binary mode keeps the bytes as they are, which matters for the UTF-16 files and for encodings
// that the converter has to detect itself. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Searches all subdirectories. Directory order is unspecified, so the paths are sorted to keep the
// printed report the same from run to run.
std::vector<fs::path> GrxmlFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".grxml") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The text of an ABNF twin: UTF-16 with a byte-order mark is turned into UTF-8.
std::string TwinText(const std::string& bytes) {
  // Text too short for a byte-order mark, or without one, is returned unchanged.
  if (bytes.size() < 2) return bytes;
  bool le = bytes[0] == '\xFF' && bytes[1] == '\xFE';
  bool be = bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (!le && !be) return bytes;
  std::string out;
  // Starts after the two bytes of the mark. The condition i + 1 < size drops an odd last byte
  // instead of reading past the end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned lo = static_cast<unsigned char>(bytes[i]), hi = static_cast<unsigned char>(bytes[i + 1]);
    // For little-endian input the bytes E9 00 give u = 0x00E9. That falls in the two-byte range:
    // 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
    unsigned u = le ? (hi << 8 | lo) : (lo << 8 | hi);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {  // the twins hold no surrogate pairs
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces. The value 4 marks bytes that
    // cannot start a character, such as a stray 0x80, and the next line rejects them.
    size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
    if (n > 3) return false;
    for (size_t k = 1; k <= n; ++k) {
      // A character cut off by the end of the string fails here, as does a following byte that is
      // not of the form 10xxxxxx.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// Names of the rules an ABNF text defines (comments and quoted strings left out first).
std::set<std::string> DefinedRules(const std::string& abnf) {
  std::string text;
  for (size_t i = 0; i < abnf.size(); ++i) {
    if (abnf.compare(i, 2, "/*") == 0) {
      size_t end = abnf.find("*/", i + 2);
      // i is left on the last character of the comment, and the loop's own ++i steps past it. An
      // unterminated comment swallows the rest of the text.
      i = end == std::string::npos ? abnf.size() : end + 1;
    } else if (abnf.compare(i, 2, "//") == 0) {
      i = abnf.find('\n', i);
      if (i == std::string::npos) break;
      // The line break is kept because the pattern below needs white space or a semicolon before a
      // definition.
      text += '\n';
    } else if (abnf[i] == '"' || abnf[i] == '\'' || abnf[i] == '{') {
      char close = abnf[i] == '{' ? '}' : abnf[i];
      size_t end = abnf.find(close, i + 1);
      i = end == std::string::npos ? abnf.size() : end;
      text += ' ';
    } else {
      text += abnf[i];
    }
  }
  std::set<std::string> names;
  // The equals sign separates definitions from references: "public $main = $a;" yields main but
  // not a. The expression is static because compiling it for every call would be slow.
  static const std::regex def(R"((?:^|[;\s])(?:public\s+|private\s+)?\$([^\s=;<]+)\s*=)");
  for (std::sregex_iterator it(text.begin(), text.end(), def), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

std::vector<std::string> Folded(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string expanded;
    for (char c : line) {
      if (c == '\t') {
        expanded += "    ";
      } else if (c != '\r') {
        expanded += c;
      }
    }
    // The body runs at least once, so an empty line stays an empty line and the two columns keep
    // their line structure.
    do {
      lines.push_back(expanded.substr(0, width));
      // With width 72, a line of 100 characters gives 72 and then 2 + 28 = 30. The indent is added
      // on every pass, so the width must be greater than 2 for the loop to end.
      expanded = expanded.size() > width ? "  " + expanded.substr(width) : "";
    } while (!expanded.empty());
  }
  return lines;
}

void PrintSideBySide(const std::string& title, const std::string& left, const std::string& right) {
  const size_t width = 72;
  std::vector<std::string> a = Folded(left, width), b = Folded(right, width);
  std::ostringstream out;
  out << "==== " << title << "\n";
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string l = i < a.size() ? a[i] : "";
    // The min keeps the subtraction from wrapping around, since both sizes are unsigned.
    out << l << std::string(width - std::min(width, l.size()), ' ') << " | "
        << (i < b.size() ? b[i] : "") << "\n";
  }
  std::cout << out.str();
}

TEST(W3cGrxml, ConvertsEveryTestGrammar) {
  const char* root = std::getenv("TQ_CONFORMANCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "TQ_CONFORMANCE_DIR is not set";
  fs::path dir = fs::path(root) / "w3c-srgs";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";

  std::vector<fs::path> files = GrxmlFiles(dir);
  ASSERT_FALSE(files.empty());
  std::vector<std::string> refused;
  for (const auto& file : files) {
    // The path relative to the suite directory is also the key looked up in kRefused.
    std::string name = fs::relative(file, dir).string();
    SCOPED_TRACE(name);
    std::string xml = ReadFile(file);
    MessageCapture messages;
    std::string abnf = ConvertOrNull(xml, file.string().c_str());
    std::string errors = MessageCapture::Joined(messages.errors);

    auto expected = kRefused.find(name);
    if (abnf == "<null>") {
      refused.push_back(name + ": " + errors);
      // A refusal that is not listed must end the test here, because the next line dereferences
      // the iterator.
      ASSERT_NE(expected, kRefused.end()) << "refused: " << errors;
      EXPECT_NE(errors.find(expected->second), std::string::npos) << errors;
      continue;
    }
    EXPECT_EQ(expected, kRefused.end()) << "converted a document expected to be refused";
    EXPECT_TRUE(errors.empty()) << errors;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(abnf.rfind("#ABNF 1.0 UTF-8;\n", 0), 0u);
    EXPECT_TRUE(IsUtf8(abnf));
    EXPECT_FALSE(DefinedRules(abnf).empty());

    fs::path twin = file;
    twin.replace_extension(".gram");
    if (fs::exists(twin)) {
      std::string gram = TwinText(ReadFile(twin));
      // Sets are compared, so the order of the rules does not matter, only their names.
      EXPECT_EQ(DefinedRules(abnf), DefinedRules(gram)) << "rules differ from " << twin;
      PrintSideBySide(fs::relative(twin, dir).string() + "  |  " + name + " converted", gram,
                      abnf);
    }
  }
  std::cout << "Refused W3C GrXML documents:\n";
  for (const auto& r : refused) std::cout << "  " << r;
  // Also fails when a listed document is absent from the directory, which the loop alone would not
  // notice.
  EXPECT_EQ(refused.size(), kRefused.size());
}

}  // namespace
