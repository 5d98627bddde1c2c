// Process-wide start-up of the SpiderMonkey engine, shared by the script library
// and the main library. The engine is initialised once, on first use; every
// thread that runs scripts gets one context of its own, made on first use and
// destroyed on that thread when the thread ends (or, for a thread whose context
// is still leased at that moment, when the last lease goes). The engine is shut
// down once, at process exit, so that no program that loads the libraries
// crashes on its way out; it cannot be started again after that.
//
// How a user of the engine works (an engine wrapper, the thread's interpreter
// realm): take a ContextLease for the user's lifetime; make the user's own
// global object (realm) in lease.context() and keep it, and any other
// long-lived value, in a JS::PersistentRooted that is destroyed before the
// lease; do each piece of work inside a JSAutoRealm on that global. A user that
// keeps no engine value between pieces of work (a tag interpreter) needs no
// lease: it takes the calling thread's context for each piece. There are no
// requests. Contexts and everything made in them stay on their thread; each has
// a promise job queue (JobQueue.h). Errors: see EngineErrors.h.
#ifndef TQ_ECMA_ENGINE_STARTUP_H
#define TQ_ECMA_ENGINE_STARTUP_H

#include <cstdint>
#include <thread>

struct JSContext;
struct JSRuntime;

namespace TQECMA {

// Heap cap of each thread's context, 256 MiB unless set: the engine's own heap
// for contexts made afterwards, and what one piece of script work may take
// (ScriptTimeLimit, ThreadRealm.h) from then on, for every thread.
extern const uint32_t kDefaultContextHeapBytes;
uint32_t ContextHeapBytes();
void SetContextHeapBytes(uint32_t bytes);

// Initialises the engine for the process when that has not happened yet.
// False when the engine failed to initialise or has already been shut down.
bool StartEngine();

// The calling thread's context, made on first use; null when the engine or the
// context cannot be made. It lives until the thread ends.
JSContext* ThreadContext();

// The runtime whose context is the parent of every other context: the same for
// every caller while it lives. Makes the calling thread's context first when no
// such runtime exists. Null when the engine cannot be started.
JSRuntime* ProcessRuntime();

// Contexts made and not yet destroyed, in the whole process.
int LiveContextCount();

namespace detail {
struct ThreadRecord;
}

// Keeps the calling thread's context alive for as long as the lease exists, also
// past the end of the thread's own storage (a static object destroyed at exit).
// Holders of rooted engine values take one and release it after those values.
// Made and destroyed on one thread.
class ContextLease {
public:
    ContextLease();
    ~ContextLease();

    // Null when no context could be made.
    JSContext* context() const { return cx_; }
    // Whether the calling thread is the one the context belongs to.
    bool OnOwnerThread() const;

    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;

private:
    detail::ThreadRecord* record_;
    JSContext* cx_;
    std::thread::id owner_;
};

}  // namespace TQECMA

#endif
