// Script engine wrapper for programs that link the script library: each engine
// has its own global object (realm) with the standard classes, inside the
// calling thread's context of the shared engine start-up; it runs script texts
// there, keeping their globals from run to run, and keeps the value of the last
// run. Diagnostics go as text to the engine's own callback with its own user
// data.
//
// An engine is made, used and destroyed on one thread (a call from another
// thread fails without touching the engine). Destroying the last engine leaves
// the engine library running: the next engine works as the first did.
#ifndef TQ_ECMA_TECMA_ENGINE_H
#define TQ_ECMA_TECMA_ENGINE_H

struct JSContext;
struct JSRuntime;
class JSErrorReport;
class JSObject;
namespace JS {
class Value;
template <typename T>
class PersistentRooted;
}  // namespace JS
namespace TQECMA {
class ContextLease;
}

class TECMA_Engine {
public:
    typedef void (*ErrorCallback)(const char* text, void* user_data);

    TECMA_Engine(ErrorCallback callback, void* user_data);
    ~TECMA_Engine();

    // Evaluates `length` bytes of UTF-8 text in the engine's global object.
    // False when the engine is not usable (or is used from another thread), on
    // a null text or negative length, and when the script fails.
    bool RunScript(const char* text, int length);

    // The result cell, holding the value of the last run (undefined after a
    // failed one); null when the engine could not be made. Read it on the
    // engine's thread.
    JS::Value* GetResult();

    // Builds the diagnostic text of an engine report ("<Error>" or
    // "<Warning>", the message, the source line with a caret under the
    // offending token) and passes it to the callback of the engine whose
    // global object is current on the context.
    static void ErrorReporter(JSContext* cx, const char* message, JSErrorReport* report);

    TECMA_Engine(const TECMA_Engine&) = delete;
    TECMA_Engine& operator=(const TECMA_Engine&) = delete;

private:
    JSContext* context_;                       // the thread's context; null when not usable
    JS::PersistentRooted<JSObject*>* global_;  // this engine's global object
    JS::PersistentRooted<JS::Value>* result_;  // value of the last run
    void* user_data_;
    ErrorCallback error_callback_;
    TQECMA::ContextLease* lease_;              // keeps the context while the engine lives

    static JSRuntime* js_runtime;  // the shared runtime while engines exist
    static int obj_count;          // engines constructed and not yet destroyed

    static void ReportWarning(JSContext* cx, JSErrorReport* report);
    static TECMA_Engine* CurrentEngine(JSContext* cx);
};

#endif
