// Script engine wrapper: globals kept between runs, results, diagnostics with
// their own callback and user data, isolation, life after the last engine, and
// use from other threads.
#include <gtest/gtest.h>

#include <jsapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/TECMA_Engine.h"
#include "engine_values.h"

using namespace testvalues;

namespace {

// The two vectors grow in step: texts[i] arrived with the user pointer data[i].
struct Log {
    std::vector<std::string> texts;
    std::vector<void*> data;
};

// Each engine's user data is its own Log.
void Collect(const char* text, void* user) {
    static_cast<Log*>(user)->texts.push_back(text);
    // Storing the pointer itself lets a test compare data[0] with the address of the Log it gave
    // to the engine.
    static_cast<Log*>(user)->data.push_back(user);
}

// A second callback, to tell callbacks apart.
std::vector<std::string> g_other;
// Takes no notice of the user pointer and writes to a global that outlives a test, so a test
// clears g_other before it counts entries.
void CollectOther(const char* text, void*) { g_other.push_back(text); }

bool RunText(TECMA_Engine& e, const std::string& s) { return e.RunScript(s.c_str(), static_cast<int>(s.size())); }

}  // namespace

TEST(EcmaEngine, GlobalsPersistBetweenRuns) {
    Log log;
    TECMA_Engine e(&Collect, &log);
    ASSERT_TRUE(RunText(e, "x = 2"));
    ASSERT_TRUE(RunText(e, "x *= 3"));
    // An ASSERT, since the next line dereferences the result.
    ASSERT_NE(e.GetResult(), nullptr);
    ASSERT_TRUE(e.GetResult()->isInt32());
    EXPECT_EQ(e.GetResult()->toInt32(), 6);
    ASSERT_TRUE(RunText(e, "var o = {a: [1, 'two']}; o"));
    // Reads the object back as a value tree, so the comparison below is by content and not by
    // pointer. A failed script would give null, which is ruled out before the dereference.
    Value v = EvaluateToValue(e, "o");
    Value expected(Obj({{"a", Arr({Int(1), Str("two")})}}));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(*v == *expected);
    EXPECT_TRUE(log.texts.empty());
}

// Every row gets a fresh engine and Log, so the single diagnostic expected below can only come
// from that row's script.
TEST(EcmaEngine, Diagnostics) {
    struct Case {
        const char* what;
        const char* script;
        bool ok;
        const char* start;  // the diagnostic begins with this
        const char* end;    // and ends with this
    };
    // The caret line is indented to the byte offset of the offending token. In "var = 1;" the "="
    // is at offset 4, so four spaces come first; with a leading tab the tab is repeated, which
    // keeps the caret aligned at any tab width. In the third row the two-byte character puts "*"
    // at byte 17 though it is character 16, and the caret follows the bytes.
    const Case cases[] = {
        {"syntax error", "var = 1;", false, "<Error>SyntaxError: ", "\nvar = 1;\n    ^\n\n"},
        {"syntax error after a tab", "\tfoo bar", false, "<Error>SyntaxError: ", "\n\tfoo bar\n\t    ^\n\n"},
        {"caret counts bytes", "var s = '\xc3\xa9'; s +* 1", false, "<Error>SyntaxError: ",
         "\nvar s = '\xc3\xa9'; s +* 1\n                 ^\n\n"},
        {"runtime error has no source line", "undefinedFunction()", false,
         "<Error>ReferenceError: undefinedFunction is not defined\n", "defined\n\n"},
        {"thrown value", "throw 'oops'", false, "<Error>", "oops\n\n"},
        {"warning", "function f() { return 1; 2; }", true, "<Warning>", "^\n\n"},
        {"runaway recursion", "function f() { return f(); } f()", false, "<Error>InternalError: too much recursion",
         "\n\n"},
        // A message keeps its first 4 KiB, cut between characters.
        {"thrown text past the message cap", "throw '\xc3\xa9'.repeat(3000)", false, "<Error>", "\xc3\xa9...\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        TECMA_Engine e(&Collect, &log);
        EXPECT_EQ(RunText(e, c.script), c.ok);
        // Exactly one message is expected for the warning row too, where the run itself succeeds.
        // The ASSERT also protects the texts[0] below.
        ASSERT_EQ(log.texts.size(), 1u);
        const std::string& t = log.texts[0];
        EXPECT_LT(t.size(), 4200u);
        EXPECT_EQ(t.compare(0, std::strlen(c.start), c.start), 0) << t;
        // Without this check a message shorter than the expected ending would make the unsigned
        // subtraction below wrap, and substr would throw.
        ASSERT_GE(t.size(), std::strlen(c.end));
        EXPECT_EQ(t.substr(t.size() - std::strlen(c.end)), c.end) << t;
        EXPECT_EQ(log.data[0], &log);
    }
}

// Promise jobs a run queues run before the run returns; a job that is never
// resolved stays harmless.
TEST(EcmaEngine, PromiseJobsRunWithTheirRun) {
    Log log;
    TECMA_Engine e(&Collect, &log);
    // The order of the jobs shows in the result: the then callback sets r to 5 and the resumed
    // async function adds 1, giving 6. The other order would end at 5, and jobs left unrun would
    // leave 0.
    ASSERT_TRUE(RunText(e, "var r = 0; Promise.resolve(5).then(function (v) { r = v; }); "
                           "(async function () { await null; r += 1; })(); new Promise(function () {});"));
    Value v = EvaluateToValue(e, "r");
    Value expected(Int(6));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(*v == *expected);
    EXPECT_TRUE(log.texts.empty());
    // A dynamic import is refused as a failed run, and the run after it shows that the engine
    // still works.
    EXPECT_FALSE(RunText(e, "import('x')"));
    EXPECT_TRUE(RunText(e, "r"));
}

TEST(EcmaEngine, EachEngineReportsToItsOwnCallback) {
    Log first, second;
    g_other.clear();
    TECMA_Engine a(&Collect, &first);
    TECMA_Engine b(&CollectOther, &second);
    EXPECT_FALSE(RunText(a, "a syntax error"));
    ASSERT_EQ(first.texts.size(), 1u);
    EXPECT_EQ(first.data[0], &first);
    EXPECT_TRUE(g_other.empty());
    EXPECT_FALSE(RunText(b, "another one"));
    EXPECT_EQ(g_other.size(), 1u);
    // The count for the first engine is checked again, because the error in b must not reach a's
    // Log.
    EXPECT_EQ(first.texts.size(), 1u);

    TECMA_Engine silent(nullptr, nullptr);  // no callback: errors are only a false result
    EXPECT_FALSE(RunText(silent, "("));
}

TEST(EcmaEngine, EnginesAreIsolated) {
    Log log;
    TECMA_Engine a(&Collect, &log), b(&Collect, &log);
    // Changes a built-in prototype as well as a global, so engines that shared their standard
    // objects would be caught by the check on b.
    ASSERT_TRUE(RunText(a, "var y = 1; Object.prototype.polluted = 1;"));
    EXPECT_FALSE(RunText(b, "y"));
    // Member access binds tighter than typeof, so this asks for the property a new object inherits
    // and gives the string "undefined" when there is none.
    ASSERT_TRUE(RunText(b, "typeof ({}).polluted"));
    Value v = EvaluateToValue(b, "typeof ({}).polluted");
    Value expected(Str("undefined"));
    EXPECT_TRUE(*v == *expected);
}

TEST(EcmaEngine, NewEngineAfterTheLastWasDestroyed) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The engine is destroyed at the end of each round, so the next round's engine is made
        // after it has gone. The 10000 objects give it a heap worth tearing down.
        auto e = std::make_unique<TECMA_Engine>(nullptr, nullptr);
        ASSERT_TRUE(RunText(*e, "var a = []; for (var i = 0; i < 10000; i++) a.push({i: i}); a.length"));
        EXPECT_EQ(e->GetResult()->toInt32(), 10000);
    }
    // Many engines one after the other leave nothing behind that stops the next.
    for (int i = 0; i < 50; ++i) {
        TECMA_Engine e(nullptr, nullptr);
        ASSERT_TRUE(RunText(e, "1"));
    }
}

TEST(EcmaEngine, WorksOnAnotherThread) {
    std::atomic<int> result{0};
    std::thread t([&] {
        Log log;
        TECMA_Engine e(&Collect, &log);
        // The result stays 0 if any of these steps fails, so the final 6 proves that all of them
        // worked on the worker.
        if (RunText(e, "x = 2") && RunText(e, "x *= 3") && e.GetResult()->isInt32())
            result = e.GetResult()->toInt32();
        RunText(e, "oops(");
        // Overwrites a good 6 when the syntax error did not produce exactly one diagnostic, so one
        // number reports both checks.
        if (log.texts.size() != 1)
            result = -1;
    });
    TECMA_Engine here(nullptr, nullptr);
    EXPECT_TRUE(RunText(here, "40 + 2"));
    // The join comes before the result is read, and also before the locals the lambda captured by
    // reference go away.
    t.join();
    EXPECT_EQ(result, 6);
    EXPECT_EQ(here.GetResult()->toInt32(), 42);
}

TEST(EcmaEngine, UseFromAnotherThreadFailsCleanly) {
    TECMA_Engine e(nullptr, nullptr);
    ASSERT_TRUE(RunText(e, "1"));
    // Starts as true so that only a refused run on the other thread can make it false.
    std::atomic<bool> ran{true};
    std::thread t([&] { ran = RunText(e, "2"); });
    t.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(RunText(e, "3"));
}

TEST(EcmaEngine, BadArguments) {
    TECMA_Engine e(nullptr, nullptr);
    EXPECT_FALSE(e.RunScript(nullptr, 3));
    EXPECT_FALSE(e.RunScript("1", -1));
    // The length, not the terminator, ends the script: five bytes cover "1 + 1" and the rest is
    // not compiled.
    EXPECT_TRUE(e.RunScript("1 + 1; garbage after the length", 5));
    EXPECT_EQ(e.GetResult()->toInt32(), 2);
    EXPECT_TRUE(e.RunScript("", 0));
    EXPECT_TRUE(e.GetResult()->isUndefined());
}

TEST(EcmaEngine, SharesTheThreadContext) {
    TECMA_Engine a(nullptr, nullptr), b(nullptr, nullptr);
    EXPECT_NE(TQECMA::ThreadContext(), nullptr);
    EXPECT_NE(TQECMA::ProcessRuntime(), nullptr);
    // A lower bound only; the test does not tie the number of contexts to the number of engines.
    EXPECT_GE(TQECMA::LiveContextCount(), 1);
}
