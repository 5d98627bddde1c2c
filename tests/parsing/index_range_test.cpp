// The index getters of the parsing records: each gives its last element, and
// past the end or below 0 throws std::out_of_range with the one text all of the
// libraries' getters give.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/CompiledGrammarSet.h"
#include "parsing/SREGrammarSet.h"
#include "parsing/T_SRGSLogSet.h"
#include "parsing/TextTokeniser.h"

namespace {

// One word with one tag yields one token list, one tree and one interpretation, so in every list
// below index 0 is the last element and 1 the first past the end.
const char kGrammar[] =
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <semantics/1.0.2006-literals>;\nroot $a;\n$a = alpha {A};\n";

// "" when the call returned, else the thrown exception's kind and text.
std::string Outcome(const std::function<void()>& call) {
    // out_of_range derives from std::exception, so its handler has to come first; in the other
    // order each range error would be reported as "other".
    try {
        call();
        return "";
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

TEST(IndexGetters, TheLastElementAndNothingPastItOrBelowZero) {
    ABNF_Grammar source;
    ASSERT_EQ(source.LoadGrammarFromBuffer(kGrammar), 0);

    TextTokeniser tokeniser(source);
    ASSERT_EQ(tokeniser.TokeniseText("alpha"), 1);

    CompiledGrammarParser parser;
    parser.LoadGrammar(source);
    // The parse has to come before InterpretParses, which works on its trees. The asserted counts
    // of 1 are what make the index checks below meaningful.
    ASSERT_EQ(parser.ParseText("alpha"), 1);
    ASSERT_EQ(parser.InterpretParses(), 1);
    ASSERT_EQ(parser.NumberOfTokenLists(), 1);

    CompiledGrammarSet compiled;
    // Both kinds of set are filled from this one image, taken from the parser.
    clsTypedBTS image(parser.SREGrammarFormat());
    ASSERT_TRUE(compiled.AppendGrammarFile(image, "", "", 1.0));
    SREGrammarSet set;
    ASSERT_TRUE(set.AppendGrammarFile(image, nullptr, nullptr, 1.0));
    T_SRGSLogSet logs;
    logs.AppendLogBTS(*source.SRGSGrammarLog());

    // Each getter over a list of one element.
    struct Case {
        const char* getter;
        // Every getter is called through an int. Where the getter takes an unsigned index, -1
        // turns into the largest unsigned value, which must be refused as past the end.
        std::function<void(int)> get;
    } cases[] = {
        {"TextTokeniser::GetTokenList", [&](int i) { tokeniser.GetTokenList(static_cast<unsigned>(i)); }},
        {"CompiledGrammarParser::GetTokenList", [&](int i) { parser.GetTokenList(i); }},
        {"CompiledGrammarParser::GetParseTree", [&](int i) { parser.GetParseTree(i); }},
        {"CompiledGrammarParser::GetInterpretation", [&](int i) { parser.GetInterpretation(i); }},
        {"CompiledGrammarSet::GetGrammar", [&](int i) { compiled.GetGrammar(static_cast<unsigned>(i)); }},
        {"CompiledGrammarSet::GetGrammarFile", [&](int i) { compiled.GetGrammarFile(static_cast<unsigned>(i)); }},
        {"CompiledGrammarSet::GetGrammarLabel", [&](int i) { compiled.GetGrammarLabel(static_cast<unsigned>(i)); }},
        {"SREGrammarSet::GetGrammarFile", [&](int i) { set.GetGrammarFile(i); }},
        {"SREGrammarSet::GetGrammarLabel", [&](int i) { set.GetGrammarLabel(i); }},
        {"T_SRGSLogSet::GetLog", [&](int i) { logs.GetLog(i); }},
    };
    // The whole text is compared, with the prefix that Outcome adds. The message of libstdc++'s
    // own vector::at goes on with the index and size, so a getter that let it through would fail
    // here.
    const std::string refused = "out_of_range: vector::_M_range_check";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.getter);
        EXPECT_EQ(Outcome([&] { c.get(0); }), "");
        EXPECT_EQ(Outcome([&] { c.get(1); }), refused);
        EXPECT_EQ(Outcome([&] { c.get(-1); }), refused);
    }
}

}  // namespace
