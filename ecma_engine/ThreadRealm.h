// The realm in which a thread's tag interpreters run: one global object with the
// standard classes per thread (a realm costs about a millisecond and 100 KB, so
// never one per interpretation), a bounded per-thread cache of compiled scripts,
// and the time limit of a piece of script work (an interrupt callback on the
// thread's context, fired by one watchdog thread for the whole process).
//
// Everything here runs on the thread that owns the context, with a ContextLease
// held (EngineStartup.h). Scripts are compiled for non-syntactic scopes, so they
// run in environment chains (js/friend/JSMEnvironment.h), never on the shared
// global itself.
#ifndef TQ_ECMA_THREAD_REALM_H
#define TQ_ECMA_THREAD_REALM_H

#include <cstddef>

struct JSContext;
class JSObject;
class JSScript;

namespace TQECMA {

// The calling thread's interpreter global, made on first use in the thread's
// context; null when the engine, the context or the global cannot be made. It
// lives until the thread ends: root it (JS::PersistentRooted) to keep it beyond.
JSObject* ThreadRealmGlobal();

// Compiled scripts kept per thread; past this the least recently used goes.
extern const size_t kScriptCacheEntries;

// `length` bytes of UTF-8 text compiled for environment chains, from the
// thread's cache when it holds the same text. Inside a JSAutoRealm on
// ThreadRealmGlobal(). Null, with the engine's exception pending, when the text
// does not compile (failures are not kept).
JSScript* CompileForEnvironments(JSContext* cx, const char* text, size_t length);

// With the cache off every call compiles anew and nothing is kept (the caches
// are emptied as their threads next compile). On by default.
void SetScriptCacheEnabled(bool enabled);
bool ScriptCacheEnabled();

// While it lives, script work of the calling thread may take `milliseconds`;
// past that the running script stops at its next interrupt check, and the
// failing engine call leaves no pending exception. Limits nest: the innermost
// one is the thread's. Made and destroyed on the context's thread.
class ScriptTimeLimit {
public:
    ScriptTimeLimit(JSContext* cx, unsigned milliseconds);
    ~ScriptTimeLimit();

    bool Expired() const;
    unsigned Milliseconds() const { return milliseconds_; }

    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

    struct Record;

private:
    Record* record_;
    unsigned milliseconds_;
};

// The innermost time limit of the calling thread, or null.
const ScriptTimeLimit* ThreadTimeLimit();

}  // namespace TQECMA

#endif
