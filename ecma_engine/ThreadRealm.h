// The realm in which a thread's tag interpreters run: one global object with the
// standard classes per thread (a realm costs about a millisecond and 100 KB, so
// never one per interpretation), a bounded per-thread cache of compiled scripts,
// and the time and memory limits of a piece of script work (an interrupt
// callback on the thread's context, fired by one watchdog thread for the whole
// process or by the context's own collections).
//
// Nothing one piece of work leaves in the realm reaches the next: before any
// script runs, the global object, the standard classes, their prototypes and
// every object reachable from them (the hidden iterator and generator
// prototypes too) are frozen, so work keeps its names in its own environments;
// the legacy RegExp statics are cleared at the start of each piece of work.
//
// Everything here runs on the thread that owns the context, with a ContextLease
// held (EngineStartup.h). Scripts are compiled for non-syntactic scopes, so they
// run in environment chains (js/friend/JSMEnvironment.h), never on the shared
// global itself.
#ifndef TQ_ECMA_THREAD_REALM_H
#define TQ_ECMA_THREAD_REALM_H

#include <chrono>
#include <cstddef>

struct JSContext;
class JSObject;
class JSScript;

namespace TQECMA {

// The calling thread's interpreter global, made on first use in the thread's
// context; null when the engine, the context or the global cannot be made. It
// lives until the thread ends: root it (JS::PersistentRooted) to keep it beyond.
JSObject* ThreadRealmGlobal();

// Empties what the realm keeps from one piece of work to the next on its own
// (the RegExp statics). Inside a JSAutoRealm on ThreadRealmGlobal().
void ClearRealmTraces(JSContext* cx);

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

// While it lives, script work of the calling thread may take `milliseconds`
// (or run until `deadline`), and the memory it holds may grow by the context's
// heap cap (ContextHeapBytes, EngineStartup.h: checked whenever the context
// collects, so a script may pass it by what it allocates between two
// collections); past either the running script stops at its next interrupt
// check, and the failing engine call leaves no pending exception. Limits
// nest: the innermost one is the thread's. Made and destroyed on the
// context's thread.
class ScriptTimeLimit {
public:
    using Clock = std::chrono::steady_clock;

    ScriptTimeLimit(JSContext* cx, unsigned milliseconds);
    // `milliseconds` names the limit in diagnostics.
    ScriptTimeLimit(JSContext* cx, Clock::time_point deadline, unsigned milliseconds);
    ~ScriptTimeLimit();

    bool Expired() const;
    unsigned Milliseconds() const { return milliseconds_; }
    // Whether the work passed the memory cap; it then stopped.
    bool MemoryExceeded() const;
    // The cap in force while the limit lives.
    size_t HeapBytes() const;

    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

    struct Record;
    Record* record() const { return record_; }

private:
    Record* record_;
    unsigned milliseconds_;
};

// The innermost time limit of the calling thread, or null.
const ScriptTimeLimit* ThreadTimeLimit();

}  // namespace TQECMA

#endif
