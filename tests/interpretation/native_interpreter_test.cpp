// The native interpreter ("tesqoran/1.0"): the dollar names, rule values with
// their _attributes, descriptions, header variables, words that hold quotes
// and backslashes (they reach the engine as values, never as script), rules
// with an empty name, refused definitions; and the factory's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpretationTestUtil.h"
#include "parsing/SISRTagInterpreter.h"
#include "parsing/TQTagInterpreter.h"

namespace {

using interp_test::End;
using interp_test::HandTree;
using interp_test::Printed;
using interp_test::Rule;
using interp_test::Tag;
using interp_test::TaggedGrammar;
using interp_test::Word;

// A grammar with an input and the printed value expected from the native interpreter. Cases that a
// grammar can express go through TaggedGrammar, which loads, parses and interprets; words with
// quotes or backslashes and rules without a name come as trees built by hand and are given
// straight to an interpreter.
struct NativeCase {
    const char* what;
    const char* body;  // rules, root $r
    const char* header;
    const char* input;
    const char* ecma;
};

// In the third row the first tag replaces the rule's object by the string "paris", so setting the
// property d afterwards leaves no trace and reports no error. In the $recognized row the tag
// stands before "after" and still sees both words.
const NativeCase kCases[] = {
    {"a rule without tags is its text", "$r = new york;\n", "", "new york", "\"new york\""},
    {"$$ and $name of a referenced rule", "$r = $city {$ = [$$, $city]};\n$city = new york;\n", "", "new york",
     "[\n\t\"new york\",\n\t\"new york\"\n]"},
    {"$$ directly after the reference", "$r = $c {$ = $$} $d {$.d = $$};\n$c = paris;\n$d = rome;\n", "", "paris rome",
     "\"paris\""},
    {"descriptions $$$ and $name$",
     "$r = $city {$ = [$city$.text, $$$.confidence, typeof $$$.pronunciation]};\n$city = new york;\n", "", "new york",
     "[\n\t\"new york\",\n\t1000,\n\t\"string\"\n]"},
    {"a rule with tags starts as an object with _attributes", "$r = go {$.a = 1};\n", "", "go",
     "{\n\t_attributes : {\n\t},\n\ta : 1\n}"},
    {"$recognized holds every word of the expansion", "$r = $c {$ = $recognized.text} after;\n$c = paris;\n", "",
     "paris after", "\"paris after\""},
    {"header variables", "$r = go {$ = base + 1};\n", "{var base = 10};\n", "go", "11"},
};

TEST(NativeInterpreter, Cases) {
    for (const NativeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TaggedGrammar g("tesqoran/1.0", std::string("root $r;\n") + c.body, c.header);
        // An ASSERT leaves the whole test, so a grammar that fails to load hides the rows after
        // it; the trace names the row.
        ASSERT_EQ(g.load_result & 5, 0);
        ASSERT_EQ(g.Interpret(c.input), 1);
        EXPECT_EQ(g.Printed(0), c.ecma);
        // The streamed text is evaluated only when the check fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(g.messages.empty()) << g.messages.front().text;
    }
}

// The XML printer turns _attributes into the attributes of the element.
TEST(NativeInterpreter, AttributesPrintAsXmlAttributes) {
    TaggedGrammar g("tesqoran/1.0", "root $r;\n$r = $c {$.city = $c};\n$c = paris {$._attributes.conf = 9; $.name = 'p'};\n");
    ASSERT_EQ(g.Interpret("paris"), 1);
    // The value of $c moves into the property city, which names the element; its conf becomes an
    // attribute and its name a child element. The empty _attributes of $r itself prints nothing.
    EXPECT_EQ(g.Printed(1), "<city conf=\"9\"><name>p</name></city>");
}

// Words as the grammar writes them, quotes and backslashes included, and words
// that would be script if pasted into it.
TEST(NativeInterpreter, WordsAreValuesNeverScript) {
    // One interpreter serves all the trees in turn, so a name defined by one tree must not be
    // visible in the next.
    TQTagInterpreter tq(nullptr, nullptr);
    struct Case {
        const char* what;
        std::vector<interp_test::Item> items;
        const char* ecma;
    };
    // The expected texts are escaped by the printer: the word back\slash holds one backslash and
    // is printed with two. In the last row typeof gives "undefined" for a name that was never
    // assigned, which shows that the assignment inside the word didn't run.
    const Case cases[] = {
        {"$recognized.text",
         {Rule("r"), Word("say\"hi\""), Word("back\\slash"), Tag("$ = $recognized.text"), End()},
         "\"say\\\"hi\\\" back\\\\slash\""},
        {"a rule without tags",
         {Rule("r"), Rule("c"), Word("say\"hi\""), Word("back\\slash"), End(), Tag("$ = $c"), End()},
         "\"say\\\"hi\\\" back\\\\slash\""},
        {"a word that would run script",
         {Rule("r"), Rule("c"), Word("\"+(injected=1)+\""), End(), Tag("$ = [$recognized.text, typeof injected]"),
          End()},
         "[\n\t\"\\\"+(injected=1)+\\\"\",\n\t\"undefined\"\n]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SpeechParseTree tree = HandTree(c.items, "tesqoran/1.0");
        SpeechInterpretation result(tree, &tq);
        EXPECT_EQ(Printed(result, 0), c.ecma);
    }
}

// A rule with an empty name hands over $$ and $$$ only: the enclosing rule's $
// and $$ stay its own.
TEST(NativeInterpreter, ARuleWithAnEmptyNameKeepsTheEnclosingValues) {
    TQTagInterpreter tq(nullptr, nullptr);
    // "paris" arrives as $c and $$, then the nameless rule replaces $$ by "rome" and leaves $c
    // alone. The tag runs after both, so last is "rome", city is "paris" and $ is still the object
    // of r.
    const SpeechParseTree tree =
        HandTree({Rule("r"), Rule("c"), Word("paris"), End(), Rule(""), Word("rome"), End(),
                  Tag("$.own = typeof $; $.last = $$; $.city = $c"), End()},
                 "tesqoran/1.0");
    SpeechInterpretation result(tree, &tq);
    // The properties print in alphabetical order, although the tag sets own first.
    EXPECT_EQ(Printed(result, 0),
              "{\n\t_attributes : {\n\t},\n\tcity : \"paris\",\n\tlast : \"rome\",\n\town : \"object\"\n}");
}

// A definition the engine refuses fails the interpretation with one diagnostic.
TEST(NativeInterpreter, ARefusedDefinitionFailsTheInterpretation) {
    // defineProperty makes $$ read-only and not configurable unless told otherwise, so the engine
    // refuses when the interpreter later hands over the value of $c under that name. The script
    // itself is valid, so loading succeeds and the failure shows only while interpreting.
    TaggedGrammar g("tesqoran/1.0",
                    "root $r;\n$r = {!{Object.defineProperty(this, '$$', {value: 0})}!} $c;\n$c = paris;\n");
    ASSERT_EQ(g.load_result & 5, 0);
    // The failed interpretation still counts as one; its value is what tells the failure.
    ASSERT_EQ(g.Interpret("paris"), 1);
    EXPECT_EQ(g.Printed(0), "[Undefined]");
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_NE(g.messages[0].text.find("ECMAScript error: <Error>TypeError"), std::string::npos) << g.messages[0].text;
}

TEST(TagInterpreterFactory, PicksTheInterpreterOfTheFormat) {
    enum Kind { None, Native, Sisr, Literal };
    struct Case {
        const char* format;
        Kind plain;
        Kind strict;
    };
    // Formats match as whole strings, so a capital letter or a trailing blank finds nothing. The
    // strict flag changes the table: "semantics/1.0" gives the native interpreter without it and
    // the SISR one with it, while the 2006 names are served only without it.
    const Case cases[] = {
        {"tesqoran/1.0", Native, Native},
        {"semantics/1.0", Native, Sisr},
        {"semantics/1.0-literals", None, Literal},
        {"semantics/1.0.2006", Sisr, None},
        {"semantics/1.0.2006-literals", Literal, None},
        {"Semantics/1.0", None, None},
        {"semantics/1.0 ", None, None},
        {"", None, None},
        {nullptr, None, None},
    };
    for (const Case& c : cases) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.format ? c.format : "(null)") + (strict ? " strict" : ""));
            std::unique_ptr<TTagInterpreter> made(TagInterpreterFactory::CreateTagInterpreter(c.format, strict, nullptr, nullptr));
            const Kind expected = strict ? c.strict : c.plain;
            // Both SISR kinds are the same class, so the cast alone can't separate them and
            // IsLiteral decides. The cast of a null pointer gives null, so it may come before the
            // check for an empty result.
            const SISRTagInterpreter* sisr = dynamic_cast<const SISRTagInterpreter*>(made.get());
            const Kind got = !made ? None
                             : dynamic_cast<const TQTagInterpreter*>(made.get()) ? Native
                             : !sisr ? None
                             : sisr->IsLiteral() ? Literal
                                                 : Sisr;
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace
