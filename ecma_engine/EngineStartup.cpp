// Engine start-up: JS_Init once, one context per thread, JS_ShutDown at exit.
//
// SpiderMonkey 102 crashes at exit when a context was ever made and JS_ShutDown
// is not called, and JS_Init cannot run again after JS_ShutDown. A context must
// be destroyed on its own thread, and child contexts share data of the parent
// runtime (the first context made), so the parent may only go when it is the
// last context alive; a parent whose thread ends while children still live is
// left in place (it cannot be destroyed from another thread) and goes with the
// process.
#include "ecma_engine/EngineStartup.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

#include <jsapi.h>
#include <js/Initialization.h>
#include <js/Stack.h>

#include "ecma_engine/JobQueue.h"

namespace TQECMA {

const uint32_t kDefaultContextHeapBytes = 256u * 1024 * 1024;

namespace detail {

struct ThreadRecord {
    JSContext* cx = nullptr;
    std::thread::id owner;
    int leases = 0;
    bool threadEnded = false;
    bool isRoot = false;
};

}  // namespace detail

namespace {

using detail::ThreadRecord;

enum class EngineState { NotStarted, Running, Failed, ShutDown };

// Never destroyed: thread ends and the exit hook may run after static
// destructors of this library's other objects.
std::recursive_mutex& EngineLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

EngineState g_state = EngineState::NotStarted;
JSContext* g_rootCx = nullptr;   // the first live context; parent of the others
// Written under the engine lock; read without it by ProcessRuntime's fast path
// (set only while the engine runs).
std::atomic<JSRuntime*> g_rootRt{nullptr};
int g_liveContexts = 0;          // root included, orphaned root included
int g_liveChildren = 0;          // destroyable contexts other than the root
std::atomic<uint32_t> g_heapBytes{kDefaultContextHeapBytes};

// Plain thread-locals (no destructor) so that they stay readable during exit.
thread_local ThreadRecord* t_record = nullptr;
thread_local bool t_threadEnded = false;

void ReleaseRecordLocked(ThreadRecord* rec);

// Its destructor is the thread's end; C++ runs it for the main thread at exit
// too (before static destructors), which pthread key destructors do not.
struct ThreadEndHook {
    bool armed = false;
    ~ThreadEndHook() {
        if (!armed)
            return;
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        t_threadEnded = true;
        ThreadRecord* rec = t_record;
        t_record = nullptr;
        if (rec) {
            rec->threadEnded = true;
            if (rec->leases == 0)
                ReleaseRecordLocked(rec);
        }
    }
};
thread_local ThreadEndHook t_endHook;

// Once the engine runs, this library (and with it the engine library) stays
// loaded until process exit, so that the shut-down happens exactly once, at
// exit, and never at an unload after which the engine could not start again.
void PinLibrary() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&StartEngine), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

bool StartEngineLocked() {
    if (g_state == EngineState::NotStarted) {
        if (JS_Init()) {
            g_state = EngineState::Running;
            PinLibrary();
        } else {
            g_state = EngineState::Failed;
        }
    }
    return g_state == EngineState::Running;
}

// Scripts that recurse without end must meet the engine's "too much recursion"
// before they meet the end of the thread's stack.
size_t NativeStackQuota() {
    size_t stackSize = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        if (pthread_attr_getstack(&attr, &addr, &stackSize) != 0)
            stackSize = 0;
        pthread_attr_destroy(&attr);
    }
    const size_t cap = 1024 * 1024;
    if (stackSize == 0)
        return 256 * 1024;
    return stackSize / 2 < cap ? stackSize / 2 : cap;
}

JSContext* MakeContextLocked(ThreadRecord* rec) {
    JSContext* cx = JS_NewContext(ContextHeapBytes(), g_rootRt.load());
    if (!cx)
        return nullptr;
    JS_SetNativeStackQuota(cx, NativeStackQuota());
    if (!JS::InitSelfHostedCode(cx) || !InstallJobQueue(cx)) {
        JS_DestroyContext(cx);
        FreeJobQueue();
        return nullptr;
    }
    rec->cx = cx;
    ++g_liveContexts;
    if (!g_rootCx) {
        g_rootCx = cx;
        g_rootRt = JS_GetRuntime(cx);
        rec->isRoot = true;
    } else {
        ++g_liveChildren;
    }
    return cx;
}

// Destroys the record's context (on its own thread) and frees the record.
void ReleaseRecordLocked(ThreadRecord* rec) {
    if (rec->cx && g_state == EngineState::Running && rec->owner == std::this_thread::get_id()) {
        if (!rec->isRoot) {
            DropQueuedJobs(rec->cx);
            JS_DestroyContext(rec->cx);
            FreeJobQueue();
            --g_liveChildren;
            --g_liveContexts;
        } else if (g_liveChildren == 0) {
            DropQueuedJobs(rec->cx);
            JS_DestroyContext(rec->cx);
            FreeJobQueue();
            --g_liveContexts;
            g_rootCx = nullptr;
            g_rootRt = nullptr;
        }
        // else: children still use the root's shared data; it stays.
    }
    delete rec;
}

ThreadRecord* CurrentRecordLocked() {
    if (t_threadEnded)
        return nullptr;
    if (!t_record) {
        t_record = new ThreadRecord;
        t_record->owner = std::this_thread::get_id();
        t_endHook.armed = true;
    }
    return t_record;
}

JSContext* ThreadContextLocked() {
    if (!StartEngineLocked())
        return nullptr;
    ThreadRecord* rec = CurrentRecordLocked();
    if (!rec)
        return nullptr;
    if (rec->cx)
        return rec->cx;
    return MakeContextLocked(rec);
}

// Shuts the engine down when the library's statics go, at process exit. The
// main thread's own context has gone just before (thread-local destructors run
// first); contexts of threads still running at exit, or leased by objects that
// were never destroyed, are left to the process's end.
struct ExitShutdown {
    ~ExitShutdown() {
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        if (g_state == EngineState::Running) {
            g_state = EngineState::ShutDown;
            g_rootRt = nullptr;
            JS_ShutDown();
        }
    }
};
ExitShutdown g_exitShutdown;

}  // namespace

uint32_t ContextHeapBytes() {
    return g_heapBytes.load(std::memory_order_relaxed);
}

void SetContextHeapBytes(uint32_t bytes) {
    g_heapBytes.store(bytes);
}

bool StartEngine() {
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return StartEngineLocked();
}

JSContext* ThreadContext() {
    ThreadRecord* rec = t_record;
    if (rec && rec->cx)
        return rec->cx;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return ThreadContextLocked();
}

JSRuntime* ProcessRuntime() {
    // Every tag scope asks: once the engine runs, no lock.
    if (JSRuntime* rt = g_rootRt.load(std::memory_order_acquire))
        return rt;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    if (!StartEngineLocked())
        return nullptr;
    if (!g_rootRt)
        ThreadContextLocked();
    return g_rootRt;
}

int LiveContextCount() {
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    return g_liveContexts;
}

ContextLease::ContextLease() : record_(nullptr), cx_(nullptr), owner_(std::this_thread::get_id()) {
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    cx_ = ThreadContextLocked();
    if (cx_) {
        record_ = t_record;
        ++record_->leases;
    }
}

ContextLease::~ContextLease() {
    if (!record_)
        return;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    if (--record_->leases == 0 && record_->threadEnded)
        ReleaseRecordLocked(record_);
}

bool ContextLease::OnOwnerThread() const {
    return owner_ == std::this_thread::get_id();
}

}  // namespace TQECMA
