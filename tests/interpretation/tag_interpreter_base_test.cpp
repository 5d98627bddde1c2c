// What both interpreters share: engine values converted into value trees
// (numbers keep their doubles, texts their UTF-8; cycles, depth, too many
// values or bytes are refused), and the diagnostic that names the tree, the
// grammar, the header tags or the rule expansion at work.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <jsapi.h>
#include <js/PropertyAndElement.h>

#include "InterpretationTestUtil.h"
#include "core/ScriptRuntime.h"
#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/JS_DATA_Printer.h"
#include "ecma_engine/JS_DATA_Storage.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/SISRTagInterpreter.h"
#include "parsing/ScriptScope.h"

namespace {

using namespace JS_DATA_TYPE;
using interp_test::End;
using interp_test::HandTree;
using interp_test::Rule;
using interp_test::Tag;
using interp_test::Word;

// Comparing one printed string checks a whole value tree at once, nesting and member order
// included: the object with b: 1, a: 2 must print b before a.
std::string Ecma(const T_DATA_PRIMITIVE* v) {
    T_JS_DATA_ECMA_Printer p;
    p.print(v, 0, true);
    return p.out;
}

// Runs `var v = <expression>` in a scope of its own and converts v.
class Conversion {
public:
    // Wraps the tree with ReleaseJSData as its deleter; a refused conversion gives an empty
    // pointer, for which no deleter runs. The scope is local, so it is gone by the time the caller
    // looks at the tree. The fields failure and pending describe the latest call only and must be
    // read before the next one.
    std::unique_ptr<T_DATA_PRIMITIVE, void (*)(T_DATA_PRIMITIVE*)> Of(const std::string& expression) {
        JSContext* cx = lease_.context();
        ScriptScope scope(GetScriptRuntime(), cx, nullptr, nullptr, nullptr);
        scope.script = ("var v = " + expression + ";").c_str();
        EXPECT_TRUE(scope.Evaluate(nullptr, GetScriptRuntime())) << expression;
        // The property is read inside the realm of its object, so the realm is entered first. The
        // rooted handles keep object and value alive for the garbage collector while getters or
        // proxy traps run script during the read and the conversion.
        JSAutoRealm realm(cx, scope.Object());
        JS::RootedObject object(cx, scope.Object());
        JS::RootedValue v(cx);
        EXPECT_TRUE(JS_GetProperty(cx, object, "v", &v));
        // Without this, the message of an earlier refusal would still stand here after a
        // conversion that succeeds.
        failure.clear();
        T_DATA_PRIMITIVE* out = TTagInterpreter::jsval2primitive(v.address(), cx, &failure);
        // Has to be read before the next line clears it. The clearing keeps an exception of one
        // expression from reaching the next, which runs on the same context.
        pending = JS_IsExceptionPending(cx);
        JS_ClearPendingException(cx);
        return {out, &ReleaseJSData};
    }

    std::string failure;
    bool pending = false;

private:
    // One lease serves all calls on this object: the expressions share a context, but each gets a
    // new ScriptScope, so every v is a fresh variable.
    TQECMA::ContextLease lease_;
};

// The kind follows the value, not its spelling: 2.0 * 3 becomes JS_INT 6, 2147483647 is the last
// value that fits a signed 32-bit int, and 2147483648 turns into JS_DOUBLE. Minus zero is a double
// too, because an int cannot hold its sign. Null, undefined and a symbol all end as JS_NULL,
// printed as [Undefined].
TEST(ValueConversion, KindsAndTexts) {
    struct Case {
        const char* expression;
        int kind;
        const char* ecma;
    };
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD. The hole in [, 1]
    // keeps its place as a null value, so later elements do not move up. Object.defineProperty
    // makes h non-enumerable by default, hence only s is converted.
    const Case cases[] = {
        {"42", JS_INT, "42"},
        {"2.0 * 3", JS_INT, "6"},
        {"2147483647", JS_INT, "2147483647"},
        {"2147483648", JS_DOUBLE, "2147483648"},
        {"-2147483649", JS_DOUBLE, "-2147483649"},
        {"4.5", JS_DOUBLE, "4.5"},
        {"0.1", JS_DOUBLE, "0.1"},
        {"1 / 3", JS_DOUBLE, "0.3333333333333333"},
        {"-0", JS_DOUBLE, "-0"},
        {"true", JS_BOOL, "true"},
        {"''", JS_STRING, "\"\""},
        {"'abc'", JS_STRING, "\"abc\""},
        {"'caf\\u00e9 \\u4e2d'", JS_STRING, "\"caf\xc3\xa9 \xe4\xb8\xad\""},
        {"'\\ud800'", JS_STRING, "\"\xef\xbf\xbd\""},
        {"null", JS_NULL, "[Undefined]"},
        {"undefined", JS_NULL, "[Undefined]"},
        {"Symbol('s')", JS_NULL, "[Undefined]"},
        {"[1, 'a', null]", JS_ARRAY, "[\n\t1,\n\t\"a\",\n\t[Undefined]\n]"},
        {"[, 1]", JS_ARRAY, "[\n\t[Undefined],\n\t1\n]"},
        {"({b: 1, a: 2})", JS_OBJECT, "{\n\tb : 1,\n\ta : 2\n}"},
        {"(function () {})", JS_OBJECT, "{\n}"},
        {"(function () { var o = {}; Object.defineProperty(o, 'h', {value: 1}); o.s = 2; return o; })()", JS_OBJECT,
         "{\n\ts : 2\n}"},
    };
    Conversion convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        auto v = convert.Of(c.expression);
        // Leaves the test on a null result, because the next lines dereference v.
        ASSERT_NE(v, nullptr) << convert.failure;
        EXPECT_EQ(v->type, c.kind);
        EXPECT_EQ(Ecma(v.get()), c.ecma);
    }
    // Doubles keep every bit.
    auto tenth = convert.Of("0.1");
    ASSERT_NE(tenth->GetDouble(), nullptr);
    EXPECT_EQ(tenth->GetDouble()->value, 0.1);
    auto zero = convert.Of("-0");
    ASSERT_NE(zero->GetDouble(), nullptr);
    // Minus zero compares equal to 0.0, so only the sign bit shows whether it survived.
    EXPECT_TRUE(std::signbit(zero->GetDouble()->value));
}

TEST(ValueConversion, BoundsAreKept) {
    struct Case {
        const char* what;
        std::string expression;
        // A fragment of the expected message, enough to tell which bound refused the value.
        const char* failure;
    };
    // Small engine values can stand for huge trees. The sparse array stores no element, yet its
    // length alone is refused. Twenty doublings of [1, 1] make only 21 arrays but 2^21 = 2097152
    // leaves once shared parts are written out. One text of 2^20 bytes, listed twenty times, would
    // need 20971520 bytes.
    const Case cases[] = {
        {"a cycle", "(function () { var o = {a: [1]}; o.a.push(o); return o; })()", "cycle"},
        {"nesting past the stored depth",
         "(function () { var o = 1; for (var i = 0; i < " + std::to_string(kMaxStoredDepth + 1) +
             "; ++i) o = [o]; return o; })()",
         "deeper than"},
        {"a huge sparse array", "(function () { var a = []; a.length = 4000000000; return a; })()", "values"},
        {"shared parts that multiply", "(function () { var a = [1, 1]; for (var i = 0; i < 20; ++i) a = [a, a]; return a; })()",
         "values"},
        {"texts past the byte budget",
         "(function () { var s = 'x'.repeat(1 << 20); var a = []; for (var i = 0; i < 20; ++i) a.push(s); return a; })()",
         "bytes"},
    };
    Conversion convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert.Of(c.expression), nullptr);
        EXPECT_NE(convert.failure.find(c.failure), std::string::npos) << convert.failure;
        // A refusal is told through the failure text alone, never as an exception left on the
        // context.
        EXPECT_FALSE(convert.pending);
    }
    // Nesting up to the stored depth converts; a shared object that is no cycle too.
    EXPECT_NE(convert.Of("(function () { var o = 1; for (var i = 0; i < " + std::to_string(kMaxStoredDepth) +
                         "; ++i) o = [o]; return o; })()"),
              nullptr);
    // A cycle means an object inside itself. Here s merely appears twice side by side, so a check
    // that refused any object seen before would be too strict.
    EXPECT_NE(convert.Of("(function () { var s = {}; return [s, s]; })()"), nullptr);
}

// A read that throws and an object that cannot be enumerated give null values;
// the rest converts and nothing is pending.
TEST(ValueConversion, ThrowingReadsGiveNullValues) {
    struct Case {
        const char* what;
        const char* expression;
        const char* ecma;
    };
    // How much is lost depends on which step throws. If the keys or a descriptor cannot be had,
    // the whole object becomes null; if only the get trap throws, the object stays and just x is
    // null. The sibling b: 2 shows that the conversion goes on after the failure.
    const Case cases[] = {
        {"a getter that throws", "({get a() { throw 1; }, b: 2})", "{\n\ta : [Undefined],\n\tb : 2\n}"},
        {"an element getter that throws",
         "(function () { var a = [1, 2]; Object.defineProperty(a, 0, {get() { throw new Error('x'); }}); return a; })()",
         "[\n\t[Undefined],\n\t2\n]"},
        {"an ownKeys trap that throws", "({a: new Proxy({}, {ownKeys() { throw 1; }}), b: 2})",
         "{\n\ta : [Undefined],\n\tb : 2\n}"},
        {"a descriptor trap that throws",
         "({a: new Proxy({x: 1}, {getOwnPropertyDescriptor() { throw 1; }}), b: 2})",
         "{\n\ta : [Undefined],\n\tb : 2\n}"},
        {"a get trap that throws", "({a: new Proxy({x: 1}, {get() { throw 1; }}), b: 2})",
         "{\n\ta : {\n\t\tx : [Undefined]\n\t},\n\tb : 2\n}"},
        {"a revoked proxy",
         "(function () { var p = Proxy.revocable({}, {}); p.revoke(); return {a: p.proxy, b: 2}; })()",
         "{\n\ta : [Undefined],\n\tb : 2\n}"},
    };
    Conversion convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = convert.Of(c.expression);
        ASSERT_NE(v, nullptr) << convert.failure;
        EXPECT_EQ(Ecma(v.get()), c.ecma);
        EXPECT_FALSE(convert.pending);
    }
}

struct Logged {
    std::vector<std::string> texts;
};

// The data pointer must be the Logged given to the interpreter along with this function, as the
// cast checks nothing. The text is copied into a string, so it need not outlive the call.
void Log(const char* text, void* data) {
    static_cast<Logged*>(data)->texts.push_back(text);
}

TEST(TagInterpreterDiagnostics, NameTheTreeTheGrammarAndThePlace) {
    struct Case {
        const char* what;
        std::vector<interp_test::Item> items;
        const char* label;
        std::vector<std::string> header_tags;
        const char* text;
    };
    // The three failures come from different stages. Header tags are all listed, not just the one
    // that threw. The tag in city is placed in the expansion of city, not of the root, with the
    // caret under the semicolon. In the last case the script itself runs without error, and it is
    // the conversion of out that fails; the place is then the root rule with an empty expansion.
    const Case cases[] = {
        {"header tags",
         {Rule("r"), Word("go"), End()},
         "cities",
         {"var a = 1", "throw 2"},
         "While interpreting the parse tree: \n$r[\"go\"]\nCreated by grammar cities\nHeader tags: \n{!{var a = 1}!}\n"
         "{!{throw 2}!}\nProcessing header tags:\nECMAScript error: <Error>uncaught exception: 2\n\n"},
        {"a tag of the rule city",
         {Rule("r"), Rule("city"), Word("new"), Word("york"), Tag("x = "), End(), Word("after"), End()},
         "",
         {},
         "While interpreting the parse tree: \n$r[$city[\"new\",\"york\",{!{x = }!}],\"after\"]\nCreated by grammar "
         "(unnamed)\n\nProcessing rule expansion: \n$city: \"new\" \"york\" {!{x = }!};\nECMAScript error: "
         "<Error>SyntaxError: expected expression, got ';'\nx = ;\n    ^\n\n"},
        {"the result",
         {Rule("r"), Word("go"), Tag("out = []; out.push(out)"), End()},
         "",
         {},
         "While interpreting the parse tree: \n$r[\"go\",{!{out = []; out.push(out)}!}]\nCreated by grammar "
         "(unnamed)\n\nProcessing rule expansion: \n$r:;\nECMAScript error: <Error>the result holds itself (a cycle "
         "of objects)\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Logged logged;
        SISRTagInterpreter sisr(&Log, &logged);
        const SpeechParseTree tree = HandTree(c.items, "semantics/1.0.2006", c.label, c.header_tags);
        // A return of 1 means failure; the whole diagnostic arrives in a single call of the log
        // function.
        EXPECT_EQ(sisr.Interpret(tree), 1);
        ASSERT_EQ(logged.texts.size(), 1u);
        EXPECT_EQ(logged.texts[0], c.text);
        EXPECT_FALSE(JS_IsExceptionPending(TQECMA::ThreadContext()));
    }
}

// With no function to report to, the caller learns of the failure only from the return value and
// the null result.
TEST(TagInterpreterDiagnostics, WithoutLogFunctionAFailureIsQuiet) {
    SISRTagInterpreter sisr(nullptr, nullptr);
    const SpeechParseTree tree = HandTree({Rule("r"), Word("go"), Tag("throw 1"), End()}, "semantics/1.0.2006");
    EXPECT_EQ(sisr.Interpret(tree), 1);
    EXPECT_EQ(sisr.result, nullptr);
    EXPECT_FALSE(JS_IsExceptionPending(TQECMA::ThreadContext()));
}

}  // namespace
