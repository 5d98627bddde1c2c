// The GrXML hand-off: results, and how the converter's messages reach the document.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "grammar_sources/GramGrxml.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

struct HandOff {
    HandOff() : parser(nullptr, nullptr, nullptr), tree(true, &parser, 0) {}

    // The ABNF text, or "<null>".
    std::string Convert(const std::string& xml)
    {
        TGrammarBuffer* result = GrxmlToAbnf(&tree, xml.data(), static_cast<int>(xml.size()));
        if (result == nullptr) {
            return "<null>";
        }
        std::string text(result->text, static_cast<size_t>(result->length));
        ReleaseGrammarBuffer(result);
        return text;
    }

    clsGrammarParser parser;
    clsGramParseTree tree;
};

std::string Doc(const std::string& version, const std::string& body)
{
    return "<?xml version=\"" + version +
           "\"?>\n<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\" mode=\"dtmf\">" + body +
           "</grammar>";
}

TEST(GrxmlHandOff, CleanConversionReportsNothing)
{
    HandOff h;
    std::string abnf = h.Convert(Doc("1.0", "<rule id=\"a\">1</rule>"));
    EXPECT_EQ(abnf.compare(0, 5, "#ABNF"), 0) << abnf;
    EXPECT_NE(abnf.find("$a = 1;"), std::string::npos) << abnf;
    EXPECT_EQ(h.tree.status, 0);
}

TEST(GrxmlHandOff, WarningsOfASuccessfulConversionAreWarnings)
{
    HandOff h;
    EXPECT_NE(h.Convert(Doc("1.1", "<rule id=\"a\">1</rule>")), "<null>");
    EXPECT_EQ(h.tree.status, 2);
    ASSERT_EQ(h.tree.warnings.size(), 1u);
    EXPECT_EQ(h.tree.warnings[0].code, GPE_GRXML_TRANSFORM_FAILED);
    EXPECT_NE(std::string(h.tree.warnings[0].extraText.c_str()).find("1.1"), std::string::npos);
    EXPECT_TRUE(h.tree.errors.empty());
}

TEST(GrxmlHandOff, FailureCarriesEveryMessageWhole)
{
    // Messages longer than the collector's first buffer arrive whole.
    const std::string name(300, 'q');
    HandOff h;
    EXPECT_EQ(h.Convert(Doc("1.0", "<rule id=\"a\"><" + name + "/></rule>")), "<null>");
    EXPECT_EQ(h.tree.status, 1);
    ASSERT_EQ(h.tree.errors.size(), 1u);
    std::string text = h.tree.errors[0].extraText.c_str();
    EXPECT_NE(text.find(name), std::string::npos) << text;
    // The next conversion starts with nothing collected.
    HandOff next;
    EXPECT_NE(next.Convert(Doc("1.0", "<rule id=\"a\">1</rule>")), "<null>");
    EXPECT_EQ(next.tree.status, 0);
}

TEST(GrxmlHandOff, CollectorGivesUpOnTextsThatCannotBeFormatted)
{
    // A wide character the C locale cannot write makes the formatting fail; the
    // collector must return rather than grow its buffer for ever.
    const wchar_t unwritable[] = {0x20AC, 0};
    GrxmlErrorCollector(nullptr, "%ls", unwritable);
    HandOff h;
    EXPECT_NE(h.Convert(Doc("1.0", "<rule id=\"a\">1</rule>")), "<null>");
    EXPECT_EQ(h.tree.status, 0);
}

}  // namespace
