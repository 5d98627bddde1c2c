// Exit checks for the script library's engine start-up, one case per argument.
// Each case leaves the engine in a different state at exit; CTest fails a case
// on any non-zero status, a crash at exit included.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/TECMA_Engine.h"

namespace {

JSClass g_global = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Runs the text in a fresh global of the calling thread's context; false on an
// engine failure, with the result in *out.
bool Run(const char* text, int* out) {
    JSContext* cx = TQECMA::ThreadContext();
    if (!cx)
        return false;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &g_global, nullptr, JS::FireOnNewGlobalHook,
                                                   JS::RealmOptions()));
    if (!global)
        return false;
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx))
        return false;
    JS::CompileOptions options(cx);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed))
        return false;
    JS::RootedValue result(cx);
    bool ok = JS::Evaluate(cx, options, source, &result);
    if (!ok)
        JS_ClearPendingException(cx);
    *out = ok && result.isInt32() ? result.toInt32() : -1;
    return ok;
}

int Expect(const char* text, int expected) {
    int got = 0;
    if (!Run(text, &got) || got != expected) {
        std::fprintf(stderr, "%s gave %d, expected %d\n", text, got, expected);
        return 1;
    }
    return 0;
}

// A holder of a rooted value that outlives the main thread's thread-locals.
struct LeasedValue {
    TQECMA::ContextLease lease;
    JS::PersistentRootedValue* value = nullptr;
    void Fill() {
        if (lease.context())
            value = new JS::PersistentRootedValue(lease.context(), JS::Int32Value(5));
    }
    ~LeasedValue() { delete value; }
};

LeasedValue* g_leased = nullptr;
struct StaticHolder {
    LeasedValue held;
} * g_static = nullptr;

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "unused")
        return 0;
    if (mode == "worker-first") {
        // The first context is a worker's, and it ends before anyone else starts.
        std::atomic<int> failures{0};
        std::thread first([&] { failures += Expect("1 + 1", 2); });
        first.join();
        failures += Expect("2 + 2", 4);
        std::thread a([&] { failures += Expect("var s = 0; for (var i = 0; i < 1000; i++) s += i; s", 499500); });
        std::thread b([&] { failures += Expect("[1, 2, 3].length", 3); });
        a.join();
        b.join();
        return failures;
    }
    if (mode == "root-thread-ends-first") {
        // The parent context's thread ends while a child context still runs scripts.
        std::atomic<int> failures{0};
        std::atomic<bool> rootRan{false}, childRan{false}, rootEnded{false};
        std::thread root([&] {
            failures += Expect("10", 10);
            rootRan = true;
            while (!childRan)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread child([&] {
            while (!rootRan)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            failures += Expect("3", 3);
            childRan = true;
            while (!rootEnded)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            failures += Expect("var o = {a: 1}; Object.keys(o).length", 1);
        });
        root.join();
        rootEnded = true;
        child.join();
        // The root's thread is gone; new contexts still work.
        failures += Expect("7 * 6", 42);
        std::thread late([&] { failures += Expect("'abc'.length", 3); });
        late.join();
        return failures;
    }
    if (mode == "static-lease") {
        // A static object keeps a rooted value past the main thread's end.
        static StaticHolder holder;
        g_static = &holder;
        holder.held.Fill();
        return holder.held.value ? Expect("1", 1) : 1;
    }
    if (mode == "running-thread") {
        // A thread with a live context is still running when the process exits.
        std::atomic<bool> ready{false};
        std::thread([&] {
            Expect("1", 1);
            ready = true;
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Expect("2", 2);
    }
    if (mode == "leaked") {
        // A holder that is never destroyed keeps its context to the end.
        g_leased = new LeasedValue;
        g_leased->Fill();
        return g_leased->value ? 0 : 1;
    }
    if (mode == "engines") {
        // Engines on two threads, one destroyed at exit as a static object, and
        // one made after the last other engine was destroyed.
        static TECMA_Engine atExit(nullptr, nullptr);
        const char x2[] = "x = 2", x3[] = "x *= 3";
        if (!atExit.RunScript(x2, 5) || !atExit.RunScript(x3, 6) || atExit.GetResult()->toInt32() != 6)
            return 1;
        std::atomic<int> failures{0};
        std::thread worker([&] {
            TECMA_Engine e(nullptr, nullptr);
            if (!e.RunScript(x2, 5) || e.GetResult()->toInt32() != 2)
                ++failures;
        });
        worker.join();
        {
            TECMA_Engine brief(nullptr, nullptr);
            failures += brief.RunScript(x2, 5) ? 0 : 1;
        }
        TECMA_Engine again(nullptr, nullptr);
        failures += again.RunScript(x3, 6) ? 1 : 0;  // x is not defined in a new engine
        return failures;
    }
    if (mode == "recursion") {
        // Runaway recursion is an engine error, not a stack overflow.
        int got = 0;
        if (Run("function f(n) { return f(n + 1) + 1; } f(0)", &got))
            return 1;
        std::thread t([&] { got = Run("function g() { return g(); } g()", &got) ? 1 : 0; });
        t.join();
        return got;
    }
    std::fprintf(stderr, "unknown case '%s'\n", mode.c_str());
    return 2;
}
