// The SISR interpreter through the grammar road: rule results, rules.X, meta,
// latest() and current(), hand-over, repeats, header globals, literals,
// values, failures and rule names that meet built-in property names. Each case
// runs for "semantics/1.0" (strict factory: prototype-linked scopes) and for
// "semantics/1.0.2006" (grammar side: parent-linked scopes), the literal cases
// for their "-literals" forms, and is printed both ways.
#include <gtest/gtest.h>

#include <string>

#include "InterpretationTestUtil.h"
#include "parsing/SISRTagInterpreter.h"
#include "parsing/TTagInterpreter.h"

namespace {

using interp_test::Printed;
using interp_test::TaggedGrammar;

// One row of the table, run once on each road. Run puts "root $r;" before the body, so the body
// must define $r. The header holds tags with their braces, or is empty when the row needs none.
struct SisrCase {
    const char* what;
    const char* body;  // rules, root $r
    const char* header;
    const char* input;
    // Selects the road's literal format, where the text of a tag is the result and no script runs:
    // {large} gives "large".
    bool literal;
    // Expected print in mode 0. The xml field is the same value printed in mode 1, where array
    // elements become items numbered from 0.
    const char* ecma;
    const char* xml;
    // Exact number of logged messages. A row that expects one also expects the undefined result in
    // both prints, because a failed script leaves no partial value.
    size_t diagnostics;
};

// Both print modes give this same text for a missing result, so failing rows use it for ecma and
// xml alike.
const char kUndefined[] = "[Undefined]";

// Some rows turn on a fine point. In "paris and rome" the rule c is bound twice and the later
// match wins. With latest(), the rule d yields its value 2 while meta yields the spoken word
// "two". The assignment x = 2 to a header global raises no error and has no effect, so out is
// still 1.
const SisrCase kCases[] = {
    {"default text", "$r = new york;\n", "", "new york", false, "\"new york\"", "new york", 0},
    {"default from the referenced rule", "$r = $d;\n$d = five {out = 5};\n", "", "five", false, "5", "5", 0},
    {"rules.X after two references", "$r = $c and $c {out = rules.c};\n$c = paris | rome;\n", "", "paris and rome",
     false, "\"rome\"", "rome", 0},
    {"latest()", "$r = $c $d {out = [rules.latest(), meta.latest().text]};\n$c = paris;\n$d = two {out = 2};\n", "",
     "paris two", false, "[\n\t2,\n\t\"two\"\n]", "<item index=\"0\">2</item><item index=\"1\">two</item>", 0},
    {"hand-over of rules", "$r = $c {out = rules};\n$c = paris | rome;\n", "", "paris", false,
     "{\n\tc : \"paris\"\n}", "<c>paris</c>", 0},
    {"hand-over of meta", "$r = $c {out = meta};\n$c = paris;\n", "", "paris", false,
     "{\n\tc : {\n\t\tscore : 1000,\n\t\ttext : \"paris\"\n\t}\n}", "<c><score>1000</score><text>paris</text></c>",
     0},
    {"repeat", "$r = {out = []} ($d {out.push(rules.d)})<1->;\n$d = one | two;\n", "", "one two", false,
     "[\n\t\"one\",\n\t\"two\"\n]", "<item index=\"0\">one</item><item index=\"1\">two</item>", 0},
    {"names of the grandparent rule", "$r = {var v = 'root'} $a {out = rules.a};\n$a = $b;\n$b = go {out = v};\n", "",
     "go", false, "\"root\"", "root", 0},
    {"header global is read-only", "$r = go {x = 2; out = x};\n", "{var x = 1};\n", "go", false, "1", "1", 0},
    {"literal of a referenced rule", "$r = $s;\n$s = large {large};\n", "", "large", true, "\"large\"", "large", 0},
    {"literal header tags are not run", "$r = large {large};\n", "{throw 1};\n", "large", true, "\"large\"", "large",
     0},
    {"a large whole number", "$r = call {out = 4155551234};\n", "", "call", false, "4155551234", "4155551234", 0},
    {"a fraction keeps its double", "$r = call {out = 0.1};\n", "", "call", false, "0.1", "0.1", 0},
    {"UTF-8 words", "$r = caf\xc3\xa9;\n", "", "caf\xc3\xa9", false, "\"caf\xc3\xa9\"", "caf\xc3\xa9", 0},
    {"rule names of built-in properties",
     "$r = $__proto__ $constructor {out.score = 5; out.p = rules.__proto__; out.c = rules.constructor};\n"
     "$__proto__ = x;\n$constructor = y;\n",
     "", "x y", false, "{\n\tc : \"y\",\n\tp : \"x\",\n\tscore : 5\n}", "<c>y</c><p>x</p><score>5</score>", 0},
    {"syntax error", "$r = go {out = };\n", "", "go", false, kUndefined, kUndefined, 1},
    {"throw", "$r = go {throw 1};\n", "", "go", false, kUndefined, kUndefined, 1},
    {"endless loop", "$r = go {while(1);};\n", "", "go", false, kUndefined, kUndefined, 1},
    {"header tag that throws", "$r = go;\n", "{throw 1};\n", "go", false, kUndefined, kUndefined, 1},
    {"a result that holds itself", "$r = go {!{out = {}; out.self = out}!};\n", "", "go", false, kUndefined, kUndefined,
     1},
    {"a refused hand-over", "$r = {Object.freeze(rules)} $c;\n$c = paris;\n", "", "paris", false, kUndefined,
     kUndefined, 1},
};

// The two roads to the SISR interpreter: the grammar side maps the 2006
// formats to it, the strict factory the older names.
struct Road {
    // Only used in the trace, to tell which road a failing row ran on.
    const char* what;
    const char* format;
    const char* literal_format;
    // True goes through InterpretStrict, which is given the format again; false goes through
    // Interpret and reads the result from the parser.
    bool strict;
};
// Every row runs on both roads with one set of expectations, so a change to one kind of scope
// linking that alters a result shows up here. The 21 rows make 42 runs.
const Road kRoads[] = {
    {"grammar side", "semantics/1.0.2006", "semantics/1.0.2006-literals", false},
    {"strict factory", "semantics/1.0", "semantics/1.0-literals", true},
};

// Holds its parts by value, because the TaggedGrammar that produced them is local to Run and ends
// with it.
struct Outcome {
    SpeechInterpretation result;
    interp_test::Messages messages;
};

class SisrInterpreter : public ::testing::Test {
protected:
    // The endless loop stops at this limit instead of the default.
    void SetUp() override {
        // The limit is a setting of the class, not of one interpreter, so it outlasts a test.
        // Without saving and restoring it, later tests in the same process would run under the
        // short limit.
        saved_limit_ = TTagInterpreter::TimeLimit();
        // In milliseconds. The time limit test below looks for "300 ms" in the message, so the two
        // numbers must change together.
        TTagInterpreter::SetTimeLimit(300);
    }
    void TearDown() override { TTagInterpreter::SetTimeLimit(saved_limit_); }

    // The first interpretation of the input on the road.
    static Outcome Run(const Road& road, bool literal, const std::string& body, const char* header, const char* input) {
        const char* format = literal ? road.literal_format : road.format;
        TaggedGrammar g(format, "root $r;\n" + body, header);
        // Tests two bits of the load result: a value of 2 passes, while 1, 4 or 5 fails.
        EXPECT_EQ(g.load_result & 5, 0);
        if (road.strict)
            return {g.InterpretStrict(input, format), g.messages};
        // A failing script still counts as one interpretation, with an undefined result, so this
        // holds for the error rows too.
        EXPECT_EQ(g.Interpret(input), 1);
        // EXPECT does not stop the function, so the count is checked again before index 0 is read.
        // With no interpretation the default one stands in, and the caller's comparisons run on
        // it.
        return {g.parser.NumberOfInterpretations() ? g.parser.GetInterpretation(0) : SpeechInterpretation(), g.messages};
    }

    unsigned saved_limit_ = 0;
};

TEST_F(SisrInterpreter, Cases) {
    for (const Road& road : kRoads) {
        for (const SisrCase& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + " on the " + road.what);
            const Outcome o = Run(road, c.literal, c.body, c.header, c.input);
            EXPECT_EQ(Printed(o.result, 0), c.ecma);
            EXPECT_EQ(Printed(o.result, 1), c.xml);
            // A wrong count ends the whole test here, so the rows after it are not run.
            ASSERT_EQ(o.messages.size(), c.diagnostics);
            for (const auto& m : o.messages) {
                // Syntax errors, throws, the time limit, a cycle and a refused hand-over all
                // arrive at the same level with the same prefix; only the text after the prefix
                // differs.
                EXPECT_EQ(m.level, 1);
                EXPECT_NE(m.text.find("ECMAScript error: <Error>"), std::string::npos) << m.text;
            }
        }
    }
}

TEST_F(SisrInterpreter, TheEndlessLoopIsStoppedAtTheTimeLimit) {
    TaggedGrammar g("semantics/1.0.2006", "root $r;\n$r = go {while(1);};\n");
    ASSERT_EQ(g.Interpret("go"), 1);
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_NE(g.messages[0].text.find("time limit of 300 ms"), std::string::npos) << g.messages[0].text;
    // The next interpretation on the thread runs as usual.
    TaggedGrammar next("semantics/1.0.2006", "root $r;\n$r = go {out = 1};\n");
    // A stop request still pending on the thread's context would end this short script as well.
    ASSERT_EQ(next.Interpret("go"), 1);
    EXPECT_EQ(next.Printed(), "1");
    EXPECT_TRUE(next.messages.empty());
}

// meta.current() describes the rule itself, its score on the 0 to 1000 scale.
TEST_F(SisrInterpreter, CurrentDescribesTheRuleItself) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.what);
        const Outcome o = Run(road, false, "$r = hello {out.s = meta.current().score; out.t = meta.current().text};\n",
                              "", "hello");
        const JS_DATA_TYPE::T_DATA_OBJECT* out = o.result.ResultData()->GetObject();
        // The checks for null are ASSERTs because the lines after them dereference the pointers;
        // the printed result shows what came instead of an object.
        ASSERT_NE(out, nullptr) << Printed(o.result, 0);
        ASSERT_NE(out->GetProperty("s"), nullptr);
        // The score has to arrive as an int: a fractional score would be converted to a double and
        // GetInt would not deliver it.
        const JS_DATA_TYPE::T_DATA_INT* score = out->GetProperty("s")->GetInt();
        ASSERT_NE(score, nullptr);
        EXPECT_GE(score->value, 0);
        EXPECT_LE(score->value, 1000);
        // The bound is strict because 1 would fit either scale.
        EXPECT_GT(score->value, 1);  // not the W3C scale of 0 to 1
        EXPECT_STREQ(out->GetProperty("t")->GetString()->value.c_str(), "hello");
    }
}

// Rule results are own properties: nothing reaches Object.prototype, and what
// one interpretation binds is gone in the next.
TEST_F(SisrInterpreter, InterpretationsLeaveNothingBehind) {
    // Plain assignment to a name like __proto__ would replace a prototype instead of adding a
    // property, and later writes of text and score could then land on Object.prototype. The probe
    // looks for exactly those two names on a fresh object.
    TaggedGrammar names("semantics/1.0.2006", "root $r;\n$r = $__proto__ $constructor;\n$__proto__ = x;\n$constructor = y;\n");
    ASSERT_EQ(names.Interpret("x y"), 1);
    TaggedGrammar leak("semantics/1.0.2006", "root $r;\n$r = go {leaked = 1; Math = 2; out = 0};\n");
    ASSERT_EQ(leak.Interpret("go"), 1);
    // The value 0 is set by the last statement of the tag, so it proves that both assignments
    // before it ran.
    ASSERT_EQ(leak.Printed(), "0");
    TaggedGrammar probe("semantics/1.0.2006",
                        "root $r;\n$r = go {!{out = [typeof ({}).text, typeof ({}).score, typeof leaked, typeof Math]}!};\n");
    // The probe must come last, after both other grammars have run on this thread. Had Math = 2
    // survived, its last element would be "number" instead of "object".
    ASSERT_EQ(probe.Interpret("go"), 1);
    EXPECT_EQ(probe.Printed(), "[\n\t\"undefined\",\n\t\"undefined\",\n\t\"undefined\",\n\t\"object\"\n]");
}

// The flag starts as false and needs no tree or log function to be set.
TEST(SisrLiteralFlag, FollowsItsSetter) {
    SISRTagInterpreter sisr(nullptr, nullptr);
    EXPECT_FALSE(sisr.IsLiteral());
    sisr.SetLiteralFlag(true);
    EXPECT_TRUE(sisr.IsLiteral());
}

}  // namespace
