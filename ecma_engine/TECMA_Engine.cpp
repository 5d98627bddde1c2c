// Script engine wrapper on SpiderMonkey 102.
#include "ecma_engine/TECMA_Engine.h"

#include <mutex>
#include <string>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Object.h>
#include <js/SourceText.h>
#include <js/Warnings.h>

#include "ecma_engine/EngineErrors.h"
#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/JobQueue.h"

namespace {

// Reserved slot of the global object that points back at its engine (the first
// of the slots a global keeps for its embedder).
const uint32_t kEngineSlot = 0;
static_assert(kEngineSlot < JSCLASS_GLOBAL_APPLICATION_SLOTS, "an embedder's slot of the global");

// The address of this object marks the globals made here: CurrentEngine compares class pointers
// with it before it reads the engine slot.
const JSClass global_class = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                              nullptr, nullptr, nullptr};

std::mutex g_countLock;  // js_runtime and obj_count

}  // namespace

JSRuntime* TECMA_Engine::js_runtime = nullptr;
int TECMA_Engine::obj_count = 0;

TECMA_Engine::TECMA_Engine(ErrorCallback callback, void* user_data)
    : context_(nullptr),
      global_(nullptr),
      result_(nullptr),
      user_data_(user_data),
      error_callback_(callback),
      lease_(nullptr) {
    {
        std::lock_guard<std::mutex> guard(g_countLock);
        // The first engine alive fetches the runtime and later ones reuse it. A null runtime is
        // kept too, so it is asked for again when the count has gone back to 0.
        if (obj_count == 0)
            js_runtime = TQECMA::ProcessRuntime();
        ++obj_count;  // counted also when the steps below fail
        if (!js_runtime)
            return;
    }
    lease_ = new TQECMA::ContextLease;
    JSContext* cx = lease_->context();
    if (!cx)
        return;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &global_class, nullptr, JS::FireOnNewGlobalHook,
                                                   JS::RealmOptions()));
    if (!global) {
        JS_ClearPendingException(cx);
        return;
    }
    {
        JSAutoRealm realm(cx, global);
        if (!JS::InitRealmStandardClasses(cx)) {
            JS_ClearPendingException(cx);
            return;
        }
    }
    // The slot holds a bare pointer, so the destructor sets it to undefined before this object
    // goes.
    JS_SetReservedSlot(global, kEngineSlot, JS::PrivateValue(this));
    global_ = new JS::PersistentRooted<JSObject*>(cx, global);
    result_ = new JS::PersistentRooted<JS::Value>(cx, JS::UndefinedValue());
    // Set last, so a non-null context_ means that the global, its slot and the result cell are in
    // place. The early returns above leave it null, and RunScript then refuses.
    context_ = cx;
}

TECMA_Engine::~TECMA_Engine() {
    // Without a lease the constructor stopped before it rooted anything, so there is nothing here
    // that depends on the thread.
    if (!lease_ || lease_->OnOwnerThread()) {
        // Rooted values go before the lease that keeps their context.
        if (global_)
            JS_SetReservedSlot(*global_, kEngineSlot, JS::UndefinedValue());
        delete result_;
        delete global_;
        delete lease_;
    }
    // From another thread the engine's roots cannot be touched; they stay.
    std::lock_guard<std::mutex> guard(g_countLock);
    // With two engines the first destructor takes the count from 2 to 1 and keeps the runtime; the
    // second reaches 0 and clears it, and the next constructor fetches it anew.
    if (obj_count > 0 && --obj_count == 0)
        js_runtime = nullptr;  // the engine library itself keeps running
}

bool TECMA_Engine::RunScript(const char* text, int length) {
    if (!context_ || !global_ || !result_ || !lease_->OnOwnerThread() || !text || length < 0)
        return false;
    JSContext* cx = context_;
    JSAutoRealm realm(cx, *global_);
    // The context is the thread's, shared with other engines and interpreters.
    JS::WarningReporter previous = JS::SetWarningReporter(cx, &TECMA_Engine::ReportWarning);
    JS::CompileOptions options(cx);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue value(cx);
    bool ok = source.init(cx, text, static_cast<size_t>(length), JS::SourceOwnership::Borrowed) &&
              JS::Evaluate(cx, options, source, &value);
    // Promise jobs of the run go with it: they run now, or are dropped.
    if (ok)
        ok = TQECMA::RunQueuedJobs(cx);
    else
        TQECMA::DropQueuedJobs(cx);
    result_->set(ok ? value.get() : JS::UndefinedValue());
    if (!ok)
        TQECMA::DeliverPendingException(cx, &TECMA_Engine::ErrorReporter);
    JS::SetWarningReporter(cx, previous);
    return ok;
}

// The address stays the same from run to run while the value in it is overwritten. It ends with
// the engine.
JS::Value* TECMA_Engine::GetResult() {
    return result_ ? result_->address() : nullptr;
}

TECMA_Engine* TECMA_Engine::CurrentEngine(JSContext* cx) {
    JSObject* global = JS::CurrentGlobalOrNull(cx);
    if (!global || JS::GetClass(global) != &global_class)
        return nullptr;
    // The slot is undefined until the constructor fills it and again after the destructor;
    // toPrivate must not be called on such a value.
    const JS::Value& slot = JS::GetReservedSlot(global, kEngineSlot);
    return slot.isUndefined() ? nullptr : static_cast<TECMA_Engine*>(slot.toPrivate());
}

void TECMA_Engine::ReportWarning(JSContext* cx, JSErrorReport* report) {
    if (report)
        ErrorReporter(cx, report->message().c_str(), report);
}

void TECMA_Engine::ErrorReporter(JSContext* cx, const char* message, JSErrorReport* report) {
    TECMA_Engine* engine = cx ? CurrentEngine(cx) : nullptr;
    if (!engine || !engine->error_callback_)
        return;
    // The string is local, so the callback must copy the text if it wants to keep it.
    const std::string text = TQECMA::FormatDiagnostic(message, report);
    engine->error_callback_(text.c_str(), engine->user_data_);
}
