// The compiled grammar parser: token lists and their trees in order, the
// getters' bounds, the prefix check, interpretations kept distinct and
// replaced (also by none), copies, stored grammars, token lists stopped at a
// limit (reported), and the rules printout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "InterpretationTestUtil.h"
#include "clsTypedBTS.h"
#include "parsing/RunAgenda.h"

namespace {

using interp_test::Messages;
using interp_test::TaggedGrammar;
namespace fs = std::filesystem;

std::string TreeText(const CompiledGrammarParser& p, int i) {
    return PrintSubTree(*p.GetParseTree(i).Root()).c_str();
}

// A terminal of two words tokenises a text two ways: the trees of the first
// token list come first.
TEST(CompiledGrammarParser, TreesFollowTheTokenLists) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = \"new york\" {out = 1} | new york {out = 1};\n");
    ASSERT_EQ(g.parser.ParseText("new york"), 2);
    ASSERT_EQ(g.parser.NumberOfTokenLists(), 2);
    const bool whole_first = g.parser.GetTokenList(0).NumberOfTokens() == 1;
    EXPECT_EQ(TreeText(g.parser, 0), whole_first ? "$r[\"new york\",{!{out = 1}!}]" : "$r[\"new\",\"york\",{!{out = 1}!}]");
    EXPECT_EQ(TreeText(g.parser, 1), whole_first ? "$r[\"new\",\"york\",{!{out = 1}!}]" : "$r[\"new york\",{!{out = 1}!}]");
    // Both mean the same: one interpretation, twice in a row.
    EXPECT_EQ(g.parser.InterpretParses(), 1);
    EXPECT_EQ(g.parser.InterpretParses(), 1);
    EXPECT_EQ(g.parser.NumberOfInterpretations(), 1);
}

TEST(CompiledGrammarParser, GettersCheckTheirIndex) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {out = 1};\n");
    ASSERT_EQ(g.Interpret("go"), 1);
    EXPECT_NO_THROW(g.parser.GetParseTree(0));
    EXPECT_THROW(g.parser.GetParseTree(1), std::out_of_range);
    EXPECT_THROW(g.parser.GetParseTree(-1), std::out_of_range);
    EXPECT_NO_THROW(g.parser.GetInterpretation(0));
    EXPECT_THROW(g.parser.GetInterpretation(1), std::out_of_range);
    EXPECT_THROW(g.parser.GetInterpretation(-1), std::out_of_range);
    EXPECT_THROW(g.parser.GetTokenList(g.parser.NumberOfTokenLists()), std::out_of_range);
}

TEST(CompiledGrammarParser, InterpretationsFollowTheLastCall) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = paris {out = 1} | rome {out = 2};\n");
    ASSERT_EQ(g.Interpret("paris"), 1);
    EXPECT_EQ(g.Printed(), "1");
    // Parsing again keeps the interpretations until the next call replaces them.
    ASSERT_EQ(g.parser.ParseText("rome"), 1);
    EXPECT_EQ(g.Printed(), "1");
    ASSERT_EQ(g.parser.InterpretParses(), 1);
    EXPECT_EQ(g.Printed(), "2");
    // A tag format that no interpreter serves leaves none.
    g.parser.header.TagFormat("semantics/1.0-literals");
    EXPECT_EQ(g.parser.InterpretParses(), 0);
    EXPECT_EQ(g.parser.NumberOfInterpretations(), 0);
}

TEST(CompiledGrammarParser, ScriptErrorsReachTheCallbackAsErrors) {
    TaggedGrammar g("tesqoran/1.0", "root $r;\n$r = go {undefinedName.x = 1};\n");
    ASSERT_EQ(g.Interpret("go"), 1);
    EXPECT_EQ(g.Printed(), "[Undefined]");
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_EQ(g.messages[0].level, 1);
    EXPECT_NE(g.messages[0].text.find("ReferenceError: undefinedName is not defined"), std::string::npos);
    // Silenced, the parser reports nothing.
    g.parser.RegisterLoggingCallback(nullptr, nullptr);
    g.messages.clear();
    g.parser.ParseText("go");
    EXPECT_EQ(g.parser.InterpretParses(), 1);
    EXPECT_TRUE(g.messages.empty());
}

// "semantics/1.0" runs the native format: a tag that names a W3C SISR object
// there gets one more message naming the format for W3C SISR.
TEST(CompiledGrammarParser, SisrNamesUnderTheNativeW3cNameGetAFormatHint) {
    struct Case {
        const char* format;
        const char* tag;
        bool hint;
    };
    const Case cases[] = {
        {"semantics/1.0", "out.city = 'paris'", true},
        {"semantics/1.0", "$ = rules.latest()", true},
        {"semantics/1.0", "$ = meta.current().text", true},
        {"semantics/1.0", "undefinedName.x = 1", false},
        {"tesqoran/1.0", "out.city = 'paris'", false},
        {"semantics/1.0.2006", "$.city = 'paris'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.tag);
        TaggedGrammar g(c.format, std::string("root $r;\n$r = go {") + c.tag + "};\n");
        ASSERT_EQ(g.Interpret("go"), 1);
        EXPECT_EQ(g.Printed(), "[Undefined]");
        ASSERT_EQ(g.messages.size(), c.hint ? 2u : 1u);
        EXPECT_NE(g.messages[0].text.find("is not defined"), std::string::npos);
        if (c.hint) {
            EXPECT_EQ(g.messages[1].level, g.messages[0].level);
            EXPECT_NE(g.messages[1].text.find("\"semantics/1.0\" runs the native tag format here"), std::string::npos);
            EXPECT_NE(g.messages[1].text.find("\"semantics/1.0.2006\" for W3C SISR"), std::string::npos);
        }
    }
}

TEST(CompiledGrammarParser, HasNextTransitionTellsAProperPrefix) {
    TaggedGrammar g("", "root $r;\n$r = a b c;\n");
    struct Case {
        const char* text;
        bool more;
        int trees;
    };
    const Case cases[] = {{"a b c", false, 1}, {"a b", true, 0}, {"a", true, 0}, {"a x", false, 0}, {"", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(g.parser.HasNextTransition(c.text), c.more);
        EXPECT_EQ(g.parser.NumberOfParses(), c.trees);
    }
}

TEST(CompiledGrammarParser, CopiesTakeTheGrammarNotTheResults) {
    TaggedGrammar g("tesqoran/1.0", "root $r;\n$r = go {$ = 1} | stop;\n");
    ASSERT_EQ(g.Interpret("go"), 1);
    CompiledGrammarParser copy(g.parser);
    EXPECT_EQ(copy.NumberOfParses(), 0);
    EXPECT_EQ(copy.NumberOfInterpretations(), 0);
    EXPECT_EQ(copy.ParseText("stop"), 1);
    CompiledGrammarParser target(g.parser);
    ASSERT_EQ(target.ParseText("go"), 1);
    ASSERT_EQ(target.InterpretParses(), 1);
    target = copy;
    EXPECT_EQ(target.NumberOfParses(), 1);
    EXPECT_EQ(target.NumberOfInterpretations(), 1);
    EXPECT_EQ(TreeText(target, 0), "$r[\"go\",{!{$ = 1}!}]");
    // The callback came along.
    g.messages.clear();
    copy.ParseText("go");
    TaggedGrammar bad("tesqoran/1.0", "root $r;\n$r = go {throw 1};\n");
    CompiledGrammarParser bad_copy(bad.parser);
    bad_copy.ParseText("go");
    EXPECT_EQ(bad_copy.InterpretParses(), 1);
    EXPECT_EQ(bad.messages.size(), 1u);
}

TEST(CompiledGrammarParser, StoredGrammarsLoadWithTheirProductionMap) {
    TaggedGrammar g("", "root $r;\n$r = go;\n");
    clsTypedBTS stored(4096);
    ASSERT_TRUE(g.parser.SaveToFile(stored));
    ASSERT_TRUE(CompiledGrammarParser::ValidateFileFormat(stored));
    CompiledGrammarParser loaded;
    ASSERT_TRUE(loaded.LoadFromFile(stored));
    EXPECT_TRUE(loaded.map_loaded);
    EXPECT_EQ(loaded.ParseText("go"), 1);
    const auto begin = loaded.TerminalsBegin();
    const auto end = loaded.TerminalsEnd();
    EXPECT_EQ(begin.second, end.first);
    EXPECT_EQ(end.first, end.second);
    ASSERT_EQ(end.first - begin.first, 2);  // the wildcard and "go"

    // A record whose production map is refused: false, and the old trees gone.
    clsTypedBTS damaged(stored);
    damaged.AddBTS(clsTypedBTS(4096), "PRODUCTION_MAP", -1, 0);
    EXPECT_FALSE(loaded.LoadFromFile(damaged));
    EXPECT_EQ(loaded.NumberOfParses(), 0);
    EXPECT_FALSE(loaded.LoadFromFile(clsTypedBTS(4096)));
}

// A clock that moves 1000 ms at each reading: a parse of more than 200
// expansions passes the time limit, the tokenisation of one word does not.
DWORD g_now = 0;
DWORD StepClock() { return g_now += 1000; }

TEST(CompiledGrammarParser, ATokenListStoppedAtALimitIsReported) {
    std::string rules = "root $r;\n$r = $a0;\n";
    for (int i = 0; i < 300; ++i) rules += "$a" + std::to_string(i) + " = $a" + std::to_string(i + 1) + ";\n";
    rules += "$a300 = w;\n";
    TaggedGrammar g("", rules);
    ASSERT_EQ(g.load_result & 5, 0);
    ASSERT_EQ(g.parser.ParseText("w"), 1);
    SetAgendaClock(&StepClock);
    EXPECT_EQ(g.parser.ParseText("w"), 0);
    EXPECT_FALSE(g.parser.HasNextTransition("w"));
    SetAgendaClock(nullptr);
    ASSERT_EQ(g.messages.size(), 2u);
    for (const auto& m : g.messages) {
        EXPECT_EQ(m.level, 1);
        EXPECT_EQ(m.text, "Parsing token list 1 of 1 stopped at the time limit (-6)");
    }
}

// The rules file is claimed on standard output only when it was written.
TEST(CompiledGrammarParser, PrintRulesClaimsOnlyAFileItWrote) {
    TaggedGrammar g("", "root $r;\n$r = go;\n");
    const fs::path dir = fs::temp_directory_path() / ("tq_print_rules_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    fs::create_directory(CompiledGrammarParser::kRulesFile);  // a folder of that name cannot be opened
    testing::internal::CaptureStdout();
    g.parser.PrintRules();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    fs::remove(CompiledGrammarParser::kRulesFile);
    testing::internal::CaptureStdout();
    g.parser.PrintRules();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "grammar written to c:\\compiledgrammar.rules\n");
    std::ifstream written(CompiledGrammarParser::kRulesFile);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("======================================\n\n"), std::string::npos);
    EXPECT_NE(text.find("go"), std::string::npos);
    fs::current_path(before);
    fs::remove_all(dir);
}

}  // namespace
