// Script scopes: the link each tag format gives, runs and their diagnostics
// (errors with and without source line, warnings, the stop at a time limit),
// and a scope without context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <jsapi.h>
#include <js/PropertyAndElement.h>

#include "InterpretationTestUtil.h"
#include "core/ScriptRuntime.h"
#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/ScriptScope.h"
#include "parsing/TTagInterpreter.h"

namespace {

using interp_test::End;
using interp_test::HandTree;
using interp_test::Rule;
using interp_test::Word;

// Error data of the scopes: the walk context first (the scopes read the tag
// format through it), then what the error function received.
struct Sink {
    TagWalkContext walk;
    std::vector<std::string> texts;
};

void Collect(const char* text, void* data) {
    static_cast<Sink*>(data)->texts.push_back(text);
}

// An outer and an inner scope for a tree of the tag format, on this thread.
class Scopes {
public:
    explicit Scopes(const char* tag_format)
        : tree_(HandTree({Rule("r"), Word("a"), End()}, tag_format)),
          sink_{{&tree_, nullptr, tree_.Root(), false}, {}},
          outer_(GetScriptRuntime(), lease_.context(), nullptr, &Collect, &sink_),
          inner_(GetScriptRuntime(), lease_.context(), &outer_, &Collect, &sink_) {}

    bool Run(ScriptScope& scope, const char* script) {
        scope.script = script;
        return scope.Evaluate(nullptr, GetScriptRuntime());
    }

    // The scope's own property of that name: an int or a string as text, "-"
    // when it has none.
    std::string Own(const ScriptScope& scope, const char* name) {
        JSContext* cx = lease_.context();
        JSAutoRealm realm(cx, scope.Object());
        JS::RootedObject object(cx, scope.Object());
        bool own = false;
        JS::RootedValue v(cx);
        if (!JS_HasOwnProperty(cx, object, name, &own) || !own || !JS_GetProperty(cx, object, name, &v))
            return "-";
        if (v.isInt32())
            return std::to_string(v.toInt32());
        JS::RootedString text(cx, v.isString() ? v.toString() : nullptr);
        return text ? JS_EncodeStringToUTF8(cx, text).get() : "other";
    }

    TQECMA::ContextLease lease_;
    SpeechParseTree tree_;
    Sink sink_;
    ScriptScope outer_;
    ScriptScope inner_;
};

TEST(ScriptScope, LinksByTagFormat) {
    EXPECT_EQ(ScriptScope::LinkFor("semantics/1.0.2006"), ScriptScope::kParentLink);
    EXPECT_EQ(ScriptScope::LinkFor("semantics/1.0.2006-literals"), ScriptScope::kParentLink);
    EXPECT_EQ(ScriptScope::LinkFor("semantics/1.0"), ScriptScope::kPrototypeLink);
    EXPECT_EQ(ScriptScope::LinkFor("tesqoran/1.0"), ScriptScope::kPrototypeLink);
    EXPECT_EQ(ScriptScope::LinkFor("semantics/1.0-literals"), ScriptScope::kNoLink);
    EXPECT_EQ(ScriptScope::LinkFor("TESQORAN/1.0"), ScriptScope::kNoLink);
    EXPECT_EQ(ScriptScope::LinkFor(nullptr), ScriptScope::kNoLink);

    // What the inner scope reads of `var o = 1` in the outer one, and where an
    // assignment to o, its own `var v` and an undeclared name go.
    struct Case {
        const char* format;
        const char* read;   // typeof o in the inner scope
        const char* outer_o;
        const char* inner_o;
        const char* inner_v;
        const char* outer_u;
        const char* inner_u;
    };
    const Case cases[] = {
        {"tesqoran/1.0", "number", "1", "2", "3", "-", "4"},
        {"semantics/1.0", "number", "1", "2", "3", "-", "4"},
        {"semantics/1.0.2006", "number", "2", "-", "3", "4", "-"},
        {"semantics/1.0-literals", "undefined", "1", "2", "3", "-", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Scopes s(c.format);
        ASSERT_TRUE(s.Run(s.outer_, "var o = 1;"));
        ASSERT_TRUE(s.Run(s.inner_, "var read = typeof o; o = 2; var v = 3; u = 4;"));
        EXPECT_EQ(s.Own(s.inner_, "read"), c.read);
        EXPECT_EQ(s.Own(s.outer_, "o"), c.outer_o);
        EXPECT_EQ(s.Own(s.inner_, "o"), c.inner_o);
        EXPECT_EQ(s.Own(s.inner_, "v"), c.inner_v);
        EXPECT_EQ(s.Own(s.outer_, "u"), c.outer_u);
        EXPECT_EQ(s.Own(s.inner_, "u"), c.inner_u);
        EXPECT_TRUE(s.sink_.texts.empty());
    }
}

TEST(ScriptScope, RunsAndDiagnostics) {
    struct Case {
        const char* what;
        const char* script;
        bool ok;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"empty script", "", true, {}},
        {"syntax error, with its line and a caret", "\tx = ;", false,
         {"<Error>SyntaxError: expected expression, got ';'\n\tx = ;\n\t    ^\n\n"}},
        {"a throw has no source line", "throw 1;", false, {"<Error>uncaught exception: 1\n\n"}},
        {"a warning, and the run goes on", "function f() { 'use asm'; return 1; } var w = 1;", true,
         {"<Warning>asm.js type error: expected name of exported function\nfunction f() { 'use asm'; return 1; } var "
          "w = 1;\n" + std::string(33, ' ') + "^\n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scopes s("tesqoran/1.0");
        EXPECT_EQ(s.Run(s.outer_, c.script), c.ok);
        EXPECT_EQ(s.sink_.texts, c.texts);
    }
}

TEST(ScriptScope, AScriptPastTheTimeLimitStopsWithOneDiagnostic) {
    Scopes s("tesqoran/1.0");
    JSAutoRealm realm(s.lease_.context(), s.outer_.Object());
    TQECMA::ScriptTimeLimit limit(s.lease_.context(), 100);
    EXPECT_FALSE(s.Run(s.outer_, "while (true) {}"));
    ASSERT_EQ(s.sink_.texts.size(), 1u);
    EXPECT_EQ(s.sink_.texts[0], "<Error>script stopped: the interpretation passed its time limit of 100 ms\n\n");
    EXPECT_FALSE(JS_IsExceptionPending(s.lease_.context()));
}

// Limits of several threads and nested limits: each stops its own loop near its
// own deadline, whatever longer limits other threads (or an outer limit) hold,
// and a later limit of the same thread stops again.
TEST(ScriptScope, EachLimitStopsItsLoopBesideLongerLimitsOfOtherThreads) {
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    std::thread idle([&] {
        TQECMA::ContextLease lease;
        TQECMA::ScriptTimeLimit longLimit(lease.context(), 600000);
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto started = std::chrono::steady_clock::now();
    std::thread looping([] {
        Scopes s("tesqoran/1.0");
        JSAutoRealm realm(s.lease_.context(), s.outer_.Object());
        TQECMA::ScriptTimeLimit outer(s.lease_.context(), 600000);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            TQECMA::ScriptTimeLimit limit(s.lease_.context(), 100);
            EXPECT_FALSE(s.Run(s.outer_, "while (true) {}"));
        }
        EXPECT_FALSE(outer.Expired());
    });
    looping.join();
    // Far below the long limits: each loop stopped at its own 100 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    release = true;
    idle.join();
}

// The scope reports only while it runs: afterwards the context names no scope.
TEST(ScriptScope, NoScopeStaysTheContextsPrivateData) {
    Scopes s("tesqoran/1.0");
    EXPECT_FALSE(s.Run(s.outer_, "throw 1;"));
    EXPECT_EQ(JS_GetContextPrivate(s.lease_.context()), nullptr);
}

TEST(ScriptScope, WithoutContextNothingRuns) {
    Sink sink{{nullptr, nullptr, nullptr, false}, {}};
    ScriptScope scope(GetScriptRuntime(), nullptr, nullptr, &Collect, &sink);
    EXPECT_EQ(scope.Object(), nullptr);
    scope.script = "1;";
    EXPECT_FALSE(scope.Evaluate(nullptr, GetScriptRuntime()));
    EXPECT_TRUE(sink.texts.empty());
}

}  // namespace
