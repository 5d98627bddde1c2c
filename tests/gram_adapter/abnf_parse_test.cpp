// GrXML converter against the library's ABNF parser: converted texts parse without syntax
// errors, and tokens, tags, references, weights and repeats read back as the XML gave them.
#include "MessageCapture.h"
#include "grammar_compiler/CompilerTestUtil.h"
#include "grammar_sources/AbnfTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The attributes are pasted unescaped into the root element, so callers pass ready XML, and an
// empty string adds nothing.
std::string Doc(const std::string& attributes, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + body + "</grammar>";
}

// The parse of one ABNF text: its rules as dumped, and its messages.
struct Parsed {
  // Starts as a failure, since the tests take 0 as success.
  int result = -1;
  bool hasHeader = false;
  std::string rules;
  std::set<std::string> names;
  std::vector<GramParserMessage> errors;
  std::vector<GramParserMessage> warnings;
};

// The results are copied out of the document, names as strings of their own, because the document
// is destroyed on return.
Parsed Parse(const std::string& abnf) {
  abnf_test::Document doc;
  Parsed p;
  p.result = abnf_test::ParseInto(doc, abnf);
  p.hasHeader = doc.tree->header.has_header;
  p.rules = abnf_test::DumpRules(*doc.tree);
  for (const auto& entry : doc.tree->ruleDefinitions) p.names.insert(entry.first.c_str());
  p.errors = doc.tree->errors;
  p.warnings = doc.tree->warnings;
  return p;
}

struct ReadBackCase {
  const char* name;
  std::string xml;
  std::string rules;  // the parser's dump of the converted text
};

TEST(GrxmlAbnfReadBack, ValuesSurviveTheRoundTrip) {
  // The expected dumps show what conversion normalizes. Runs of spaces inside a token shrink to
  // one, but tags keep theirs. Weight 1e-2 reads back as 0.01, repeat 2 as 2-2, and a repeat
  // without a probability shows 0.5. An item of several tokens gains parentheses when repeated, as
  // f g does, while the single e does not. A tilde in a reference becomes %7E, and a media type
  // leaves no trace.
  const std::vector<ReadBackCase> cases = {
      {"tokens", Doc("", "<rule id=\"r\">don't 3.5 new-york a:b \"two  words\" pound \xC3\x9F "
                         "x,y $money semi;colon a&amp;b /x/ (p) [q] |bar| &lt;t&gt; !e "
                         "<token>  spaced   token </token></rule>"),
       "$r = 'don't' '3.5' 'new-york' 'a:b' 'two words' 'pound' '\xC3\x9F' 'x,y' '$money' "
       "'semi;colon' 'a&b' '/x/' '(p)' '[q]' '|bar|' '<t>' '!e' 'spaced token';"},
      {"DTMF words stay words", Doc("mode=\"dtmf\"", "<rule id=\"r\">pound star # * 1</rule>"),
       "$r = 'pound' 'star' '#' '*' '1';"},
      {"tags",
       Doc("", "<rule id=\"r\"><tag>plain</tag><tag>out = {a: 1};</tag><tag>!{x</tag>"
               "<tag>a\\b \\\\ \"q\" 'z'</tag><tag>  two\n lines </tag><tag/>"
               "<tag>{!{nested}</tag><tag>x}!y</tag></rule>"),
       "$r = {plain} {out = {a: 1};} {!{x} {a\\b \\\\ \"q\" 'z'} {  two\n lines } {} "
       "{{!{nested}} {x}!y};"},
      {"references",
       Doc("", "<rule id=\"r\" scope=\"public\"><ruleref uri=\"#a\"/><ruleref uri=\"g.grxml#b\"/>"
               "<ruleref uri=\"a~b.grxml#c\"/><ruleref uri=\"GARBAGE.grxml\"/>"
               "<ruleref uri=\"g.grxml\" type=\"application/srgs+xml\"/>"
               "<ruleref special=\"NULL\"/><ruleref special=\"VOID\"/></rule>"),
       "public $r = $a $<g.grxml#b> $<a%7Eb.grxml#c> $<GARBAGE.grxml> $<g.grxml> $NULL "
       "$VOID;"},
      {"weights and repeats",
       Doc("", "<rule id=\"r\"><one-of><item weight=\"2\">a</item><item weight=\"1e-2\">b c"
               "</item><item>d</item></one-of><item repeat=\"2-4\" repeat-prob=\"0.25\">e</item>"
               "<item repeat=\"3-\">f g</item><item repeat=\"0-1\"><item repeat=\"2\">h</item>"
               "</item></rule>"),
       "$r = (/2/ 'a' | /0.01/ 'b' 'c' | 'd') 'e'<2-4>/0.25/ ('f' 'g')<3->/0.5/ "
       "('h'<2-2>/0.5/)<0-1>/0.5/;"},
      {"languages and empty items",
       Doc("", "<rule id=\"r\"><item xml:lang=\"fr\"><token xml:lang=\"de\">x</token></item>"
               "<one-of xml:lang=\"en-US\"><item>y</item></one-of><item/></rule>"),
       "$r = ('x'!de)!fr ('y')!en-US $NULL;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageCapture messages;
    std::string abnf = ConvertOrNull(c.xml);
    // A failed conversion ends the test here, since the placeholder text is not worth parsing, and
    // the captured messages say why. The checks below let the remaining cases run.
    ASSERT_NE(abnf, "<null>") << MessageCapture::Joined(messages.errors);
    Parsed p = Parse(abnf);
    EXPECT_EQ(p.result, 0) << abnf;
    EXPECT_TRUE(p.errors.empty()) << abnf_test::Brief(p.errors) << "\n" << abnf;
    EXPECT_EQ(p.rules, c.rules) << abnf;
  }
}

// A rule made of one <one-of> compiles as the same rule written in ABNF: its alternatives are
// the rule's own expansions, so the default root (one start rule per expansion of every rule)
// weights them alike.
TEST(GrxmlAbnfReadBack, RuleAlternativesCompileAsInAbnf) {
  // Rule a has three expansions and b has one, which makes four start rules of equal weight. If
  // the converter wrapped the one-of in a group, a would count as a single expansion, giving two
  // start rules and a different dump.
  const std::string xml =
      Doc("xml:lang=\"en-US\"",
          "<rule id=\"a\"><one-of><item>x</item><item>y</item><item>z</item></one-of></rule>"
          "<rule id=\"b\">w</rule>");
  const std::string abnf = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n$a = x | y | z;\n$b = w;\n";
  // Each text is loaded into a fresh recorder through the same call, so the two dumps differ only
  // if the grammars do.
  auto dump = [](const std::string& text) {
    compiler_test::Recorder r;
    EXPECT_EQ(r.Load(text), 0) << r.Codes();
    return compiler_test::Dump(r.parser);
  };
  EXPECT_EQ(dump(xml), dump(abnf));
  // Equality alone would also hold if both forms had made a group rule, so the absence of its mark
  // is checked separately.
  EXPECT_EQ(dump(xml).find('#'), std::string::npos) << "no group rule: " << dump(xml);
}

// Read in binary so that the converter sees the file's exact bytes, whatever its encoding. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Codes 100 to 199 count, and 205 besides: 199 is a syntax error here, 200 and 204 are not.
bool IsSyntaxError(const GramParserMessage& m) {
  int code = static_cast<int>(m.code);
  return (code >= 100 && code < 200) || code == 205;
}

TEST(W3cGrxmlParse, EveryConvertedGrammarParsesWithoutSyntaxErrors) {
  const char* root = std::getenv("TQ_CONFORMANCE_DIR");
  // Without the conformance files the test is skipped rather than failed, so the suite can run
  // where they are not installed.
  if (root == nullptr) GTEST_SKIP() << "TQ_CONFORMANCE_DIR is not set";
  fs::path dir = fs::path(root) / "w3c-srgs";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";

  int parsed = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".grxml") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order, so sorting keeps the output of different runs
  // comparable.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string name = fs::relative(file, dir).string();
    SCOPED_TRACE(name);
    MessageCapture messages;
    // The file's own path is the base URI, so relative references have a location to start from.
    std::string abnf = ConvertOrNull(ReadFile(file), file.string().c_str());
    if (abnf == "<null>") continue;  // the refused ones are checked in w3c_grxml_test
    Parsed p = Parse(abnf);
    // Counted after the refused files are passed over, so the total at the end covers converted
    // texts alone.
    ++parsed;
    EXPECT_EQ(p.result, 0) << abnf;
    EXPECT_TRUE(p.hasHeader);
    EXPECT_FALSE(p.names.empty());
    // Syntax errors are reported one by one together with the converted text. The check after the
    // loop is stricter and fails on an error of any code.
    for (const auto& m : p.errors) {
      EXPECT_FALSE(IsSyntaxError(m)) << abnf_test::Brief(m) << "\n" << abnf;
    }
    EXPECT_TRUE(p.errors.empty()) << abnf_test::Brief(p.errors);
    // Warnings are printed for the reader and do not fail the test.
    if (!p.warnings.empty()) {
      std::cout << "[ warnings ] " << name << ": " << abnf_test::Brief(p.warnings) << "\n";
    }
  }
  // At least 71 files must convert. Without this the test would also pass on an empty folder or
  // with every file refused.
  EXPECT_GT(parsed, 70);
}

}  // namespace
