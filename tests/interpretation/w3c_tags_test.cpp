// The W3C SRGS test grammars whose expected trees hold tags, ABNF and GrXML:
// they declare no tag format, so they get "tesqoran/1.0", where their tags are
// no scripts (one diagnostic per parse, no crash); read as
// "semantics/1.0.2006-literals" each case gives its literal result.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "InterpretationTestUtil.h"
#include "common/W3cGrammarFixture.h"

namespace {

namespace fs = std::filesystem;
using interp_test::Printed;
using W3cTags = tq_test::W3cGrammarFixture;

// A row is found by grammar and input together, because one grammar can have several inputs, as
// tag-delimit-2 does.
struct Expected {
    const char* grammar;  // file name without its extension
    const char* input;
    const char* native;   // printed result as "tesqoran/1.0"
    size_t native_diagnostics;
    const char* literal;  // printed result as "semantics/1.0.2006-literals"
};

// Run as a script, a bare word such as tag names an undeclared variable and throws, while several
// words in a row are a syntax error. The quoted text in tag-repetition is a valid script that
// leaves out unset, so the default text "bar" is the result; as a literal its quotes belong to the
// value and are printed escaped.
const Expected kExpected[] = {
    {"alternative-one-tag", "hello", "[Undefined]", 1, "\"tag\""},
    {"example-1", "open a file please", "[Undefined]", 1, "\"please\""},
    {"rule-tag", "whatever", "[Undefined]", 1, "\"tag\""},
    {"tag-delimit-1", "is outside the", "[Undefined]", 1, "\"tag\""},
    {"tag-delimit-2", "is outside the", "[Undefined]", 1, "\"tag\""},
    {"tag-delimit-2", "is also outside the", "[Undefined]", 1, "\"tag\""},
    {"tag-format-decl-missing", "placeholder", "[Undefined]", 1, "\"content\""},
    // Informative: its tag is a quoted text, a script of its own.
    {"tag-repetition", "bar", "\"bar\"", 0, "\"\\\"foo\\\"\""},
    {"tag-standalone", "Say something", "[Undefined]", 1, "\"only tag content in this rule\""},
};

// Both texts must match exactly. Null means that no row exists, which the test treats as an error.
const Expected* Find(const std::string& grammar, const std::string& input) {
    for (const Expected& e : kExpected)
        if (grammar == e.grammar && input == e.input)
            return &e;
    return nullptr;
}

TEST_F(W3cTags, NativeAndLiteralResults) {
    std::set<std::string> met;
    int runs = 0;
    for (const fs::path& path : GrammarFiles()) {
        ABNF_Grammar g;
        // A grammar whose load result has one of these two bits set is passed over and does not
        // fail the test.
        if (g.LoadGrammarFromFile(path.string().c_str()) & 5)
            continue;
        // Keyed by what follows the prefix, so the properties in.1 and out.1 meet under the key
        // "1".
        std::map<std::string, std::string> in, out;
        bool tagged = false;
        for (unsigned i = 0; i < g.NumberOfMetaProperties(); ++i) {
            const std::string key = g.MetaPropertyKey(i), value = g.MetaPropertyValue(i);
            if (key.rfind("in.", 0) == 0) in[key.substr(3)] = value;
            if (key.rfind("out.", 0) == 0) out[key.substr(4)] = value;
            // The mark {!{ is how a tag appears in an expected tree; one such tree is enough to
            // keep the grammar.
            tagged = tagged || (key.rfind("out.", 0) == 0 && value.find("{!{") != std::string::npos);
        }
        if (!tagged)
            continue;
        const std::string stem = path.stem().string();
        for (const bool literal : {false, true}) {
            interp_test::Messages messages;
            // Each reading gets its own parser, so the format set for the literal reading cannot
            // carry over. The format is changed after loading and before the first parse.
            CompiledGrammarParser parser;
            parser.LoadGrammar(g);
            if (literal)
                parser.header.TagFormat("semantics/1.0.2006-literals");
            else
                EXPECT_STREQ(parser.header.TagFormat().c_str(), "tesqoran/1.0");
            parser.RegisterLoggingCallback(&interp_test::RecordGrammarMessage, &messages);
            for (const auto& [n, input] : in) {
                // Looking up an input without an expected tree adds an empty text to the map. It
                // holds no tag mark, so that input is skipped like the rejected ones.
                if (out[n] == "REJECT" || out[n].find("{!{") == std::string::npos)
                    continue;
                SCOPED_TRACE(path.filename().string() + " in." + n + (literal ? " as literals" : " as declared"));
                const Expected* expected = Find(stem, input);
                // A tagged case that has no row stops the test, so a grammar added to the set
                // cannot go unchecked.
                ASSERT_NE(expected, nullptr) << "a tagged case without expectation";
                // Both readings insert the same key, so a case counts once here but twice in runs.
                met.insert(stem + "|" + input);
                // The parser keeps a pointer to this list for all its inputs, so it is emptied in
                // place before each parse.
                messages.clear();
                ASSERT_EQ(parser.ParseText(input.c_str()), 1);
                ASSERT_EQ(parser.InterpretParses(), 1);
                ++runs;
                EXPECT_EQ(Printed(parser.GetInterpretation(0), 0), literal ? expected->literal : expected->native);
                EXPECT_EQ(messages.size(), literal ? 0u : expected->native_diagnostics);
                for (const auto& m : messages) {
                    EXPECT_EQ(m.level, 1);
                    EXPECT_NE(m.text.find("ECMAScript error: <Error>"), std::string::npos) << m.text;
                }
            }
        }
    }
    // The reverse check: a row whose grammar was renamed, removed or no longer loads would
    // otherwise never be compared, and the test would still pass.
    for (const Expected& e : kExpected)
        EXPECT_EQ(met.count(std::string(e.grammar) + "|" + e.input), 1u) << e.grammar << " " << e.input;
    std::cout << "W3C cases with tags: " << runs << " interpretations run, " << met.size() << " cases\n";
}

}  // namespace
