// Exit check for the main library: the runtime made at load serves the main
// thread and a worker, a script runs on each, and the process ends normally.
// CTest fails the test on any non-zero status (a crash at exit included).
#include <cstdio>
#include <cstring>
#include <thread>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "core/ScriptRuntime.h"
#include "ecma_engine/EngineStartup.h"

namespace {

JSClass g_global = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

int RunInThreadContext(const char* text) {
    JSContext* cx = TQECMA::ThreadContext();
    if (!cx)
        return -1;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &g_global, nullptr, JS::FireOnNewGlobalHook,
                                                   JS::RealmOptions()));
    if (!global)
        return -2;
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx))
        return -3;
    JS::CompileOptions options(cx);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed))
        return -4;
    JS::RootedValue result(cx);
    if (!JS::Evaluate(cx, options, source, &result) || !result.isInt32())
        return -5;
    return result.toInt32();
}

}  // namespace

int main() {
    JSRuntime* rt = GetScriptRuntime();
    if (!rt) {
        std::fprintf(stderr, "no script runtime after load\n");
        return 1;
    }
    if (RunInThreadContext("var a = []; for (var i = 0; i < 20000; i++) a.push({i: i}); a.length") != 20000) {
        std::fprintf(stderr, "script on the main thread failed\n");
        return 2;
    }
    JSRuntime* seenByWorker = nullptr;
    int workerResult = 0;
    std::thread worker([&] {
        seenByWorker = GetScriptRuntime();
        workerResult = RunInThreadContext("6 * 7");
    });
    worker.join();
    if (seenByWorker != rt || workerResult != 42) {
        std::fprintf(stderr, "worker: runtime %p (expected %p), result %d\n", static_cast<void*>(seenByWorker),
                     static_cast<void*>(rt), workerResult);
        return 3;
    }
    return 0;
}
