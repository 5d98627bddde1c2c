// The interpreters' per-thread realm, script cache and time limits.
//
// The realm holder of a thread keeps a ContextLease, so that the context
// outlives the holder's rooted global and scripts whichever of the thread's
// storage goes first at its end.
#include "ecma_engine/ThreadRealm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <thread>
#include <unordered_map>

#include <malloc.h>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/GCAPI.h>
#include <js/Interrupt.h>
#include <js/RegExp.h>
#include <js/SourceText.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator replaces the one mallinfo2 reports on.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "ecma_engine/EngineStartup.h"

namespace TQECMA {

// The extern declaration in the header gives this constant external linkage; a plain const at
// namespace scope would be private to this file.
const size_t kScriptCacheEntries = 1024;

namespace {

using Clock = ScriptTimeLimit::Clock;

// Freezes the global object and everything reachable from it through
// prototypes, property values and accessors, with the intrinsics no property
// names added as roots. Run once, before any other script of the realm.
const char kFreezeRealm[] = R"(
(function () {
    function* generator() {}
    async function asyncFunction() {}
    async function* asyncGenerator() {}
    var proto = Object.getPrototypeOf;
    var roots = [globalThis, proto([][Symbol.iterator]()), proto(""[Symbol.iterator]()),
                 proto(new Map()[Symbol.iterator]()), proto(new Set()[Symbol.iterator]()),
                 proto(/a/[Symbol.matchAll]("")), proto(generator), proto(generator()),
                 proto(asyncFunction), proto(asyncGenerator), proto(asyncGenerator()),
                 proto(Int8Array),
                 (function () { "use strict"; return Object.getOwnPropertyDescriptor(arguments, "callee").get; })()];
    var seen = new Set();
    while (roots.length > 0) {
        var o = roots.pop();
        if (o === null || (typeof o !== "object" && typeof o !== "function") || seen.has(o))
            continue;
        seen.add(o);
        Object.freeze(o);
        roots.push(proto(o));
        var keys = Reflect.ownKeys(o);
        for (var i = 0; i < keys.length; ++i) {
            var d = Reflect.getOwnPropertyDescriptor(o, keys[i]);
            if ("value" in d)
                roots.push(d.value);
            else
                roots.push(d.get, d.set);
        }
    }
})();
)";

const JSClass realm_global_class = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                                    nullptr, nullptr, nullptr};

// One switch for every thread's cache. It guards no other data, so Compile can read it with
// relaxed order.
std::atomic<bool> g_cacheEnabled{true};

class RealmHolder {
public:
    RealmHolder() = default;
    ~RealmHolder() {
        // Rooted values go before the lease that keeps their context.
        cache_.clear();
        order_.clear();
        empty_match_.reset();
        global_.reset();
    }

    // False when the global could not be made.
    bool Init() {
        JSContext* cx = lease_.context();
        if (!cx)
            return false;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &realm_global_class, nullptr, JS::FireOnNewGlobalHook,
                                                       JS::RealmOptions()));
        if (!global) {
            JS_ClearPendingException(cx);
            return false;
        }
        {
            JSAutoRealm realm(cx, global);
            JS::CompileOptions options(cx);
            JS::SourceText<mozilla::Utf8Unit> source;
            JS::RootedValue ignored(cx);
            if (!JS::InitRealmStandardClasses(cx) ||
                !source.init(cx, kFreezeRealm, sizeof kFreezeRealm - 1, JS::SourceOwnership::Borrowed) ||
                !JS::Evaluate(cx, options, source, &ignored)) {
                JS_ClearPendingException(cx);
                return false;
            }
        }
        global_ = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global);
        JSAutoRealm realm(cx, global);
        JS::RootedObject empty(cx, JS::NewRegExpObject(cx, "", 0, JS::RegExpFlag::NoFlags));
        if (!empty) {
            JS_ClearPendingException(cx);
            return false;
        }
        empty_match_ = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, empty);
        return true;
    }

    JSObject* Global() const { return global_ ? global_->get() : nullptr; }

    // The legacy RegExp statics ($1, lastMatch, input...) become those of an
    // empty match of the empty text, whatever earlier work matched.
    void ClearRegExpStatics(JSContext* cx) {
        JS::RootedObject global(cx, Global());
        JS::RootedObject empty(cx, empty_match_->get());
        JS::RootedValue ignored(cx);
        size_t index = 0;
        if (!JS::ExecuteRegExp(cx, global, empty, u"", 0, &index, true, &ignored))
            JS_ClearPendingException(cx);
    }

    JSScript* Compile(JSContext* cx, const char* text, size_t length) {
        const bool keep = g_cacheEnabled.load(std::memory_order_relaxed);
        if (!keep && !cache_.empty()) {
            cache_.clear();
            order_.clear();
        }
        std::string& key = lookup_;
        if (keep) {
            key.assign(text, length);
            auto found = cache_.find(key);
            if (found != cache_.end()) {
                order_.splice(order_.begin(), order_, found->second.position);
                return found->second.script->get();
            }
        }
        JS::CompileOptions options(cx);
        options.setNonSyntacticScope(true);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(cx, text, length, JS::SourceOwnership::Borrowed))
            return nullptr;
        JS::RootedScript script(cx, JS::Compile(cx, options, source));
        if (!script || !keep)
            return script;
        if (cache_.size() >= kScriptCacheEntries) {
            cache_.erase(order_.back());
            order_.pop_back();
        }
        order_.push_front(key);
        Entry entry{std::make_unique<JS::PersistentRooted<JSScript*>>(cx, script), order_.begin()};
        cache_.emplace(key, std::move(entry));
        return script;
    }

private:
    struct Entry {
        std::unique_ptr<JS::PersistentRooted<JSScript*>> script;
        std::list<std::string>::iterator position;
    };

    ContextLease lease_;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> global_;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> empty_match_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> cache_;
    std::string lookup_;  // the key of the last lookup, kept for its buffer
};

// Destroyed at the thread's end; afterwards the thread gets no realm.
struct ThreadRealmSlot {
    std::unique_ptr<RealmHolder> holder;
    bool failed = false;
    bool ended = false;
    ~ThreadRealmSlot() {
        // Set before the holder goes, so that a call made during its destruction finds no holder
        // and does not make a second one.
        ended = true;
        holder.reset();
    }
};
thread_local ThreadRealmSlot t_realm;

RealmHolder* CurrentHolder() {
    ThreadRealmSlot& slot = t_realm;
    if (slot.holder)
        return slot.holder.get();
    if (slot.failed || slot.ended)
        return nullptr;
    auto holder = std::make_unique<RealmHolder>();
    if (!holder->Init()) {
        // A failure is remembered: later calls on this thread return null without trying again.
        slot.failed = true;
        return nullptr;
    }
    slot.holder = std::move(holder);
    return slot.holder.get();
}

// ---- time limits

thread_local const ScriptTimeLimit* t_limit = nullptr;
thread_local JSContext* t_interruptContext = nullptr;  // the context that has the callbacks
thread_local uint32_t t_heapCap = 0;                   // the cap the thread's context has

bool OnInterrupt(JSContext*) {
    const ScriptTimeLimit* limit = t_limit;
    return !(limit && (limit->Expired() || limit->MemoryExceeded()));
}

// Bytes the process's allocator has handed out and not taken back.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void OnGarbageCollection(JSContext* cx, JSGCStatus status, JS::GCReason, void*);

}  // namespace

struct ScriptTimeLimit::Record {
    JSContext* cx;
    Clock::time_point deadline;
    const ScriptTimeLimit* previous;
    // What the thread's watchdog slot held before this limit, put back at its end.
    JSContext* slotCx = nullptr;
    Clock::rep slotDeadline = 0;
    // Memory: the allocator's count at the first collection of the work (what
    // came before that is below the collection's trigger), and the cap.
    bool counted = false;
    size_t allocatedAtStart = 0;
    size_t heapBytes = 0;
    bool memoryExceeded = false;
};

namespace {

// After each collection of a piece of work: the heap the collection kept and
// what the allocator handed out since the work's first collection, against
// the cap. Runs on the context's thread.
void OnGarbageCollection(JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
    const ScriptTimeLimit* limit = t_limit;
    if (status != JSGC_END || !limit || !limit->record())
        return;
    ScriptTimeLimit::Record& r = *limit->record();
    const size_t allocated = AllocatedBytes();
    if (!r.counted) {
        r.counted = true;
        r.allocatedAtStart = allocated;
        return;
    }
    const size_t grown = allocated > r.allocatedAtStart ? allocated - r.allocatedAtStart : 0;
    const size_t heap = JS_GetGCParameter(cx, JSGC_BYTES);
    if (grown + heap > r.heapBytes && !r.memoryExceeded) {
        r.memoryExceeded = true;
        JS_RequestInterruptCallback(cx);
    }
}

}  // namespace

namespace {

// One thread for the process: it sleeps until the earliest deadline of the
// limits alive and asks the contexts whose deadline passed to stop. Each thread
// that runs limited work has a slot of its own, registered once, in which it
// keeps the earliest deadline of its live limits; starting and ending a limit
// touch only that slot (a lock nobody else takes but the watchdog's scan), so
// threads that interpret at once share no lock. A new limit wakes the watchdog
// only when it would otherwise sleep past the new deadline (a limit that ends
// early leaves its wake-up in place), so short pieces of work cost no thread
// switch. Never destroyed: the thread may still wait when the process exits.
struct ThreadSlot {
    std::mutex lock;  // the owner's changes against the watchdog's scan
    JSContext* cx = nullptr;  // while a limit lives on the thread
    // The earliest deadline of the thread's live limits (max: none), in clock
    // ticks; written under `lock`, read by owners without it.
    std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
    Clock::rep fired = 0;  // the deadline the watchdog last stopped the context for
    bool registered = false;
    ~ThreadSlot();
};

Clock::time_point TimePoint(Clock::rep ticks) {
    return Clock::time_point(Clock::duration(ticks));
}

struct Watchdog {
    std::mutex lock;  // the slot list, the start, and the sleep
    std::condition_variable wake;
    std::vector<ThreadSlot*> slots;
    std::atomic<Clock::rep> sleeps_until{Clock::time_point::max().time_since_epoch().count()};
    bool started = false;

    // Stops every context whose deadline passed (once per deadline); the
    // earliest deadline still to come. Under `lock`.
    Clock::time_point Scan() {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (ThreadSlot* slot : slots) {
            std::lock_guard<std::mutex> hold(slot->lock);
            const Clock::rep ticks = slot->deadline.load();
            if (!slot->cx || ticks == slot->fired)
                continue;
            if (TimePoint(ticks) <= now) {
                slot->fired = ticks;
                // The slot's owner clears cx under the slot's lock, so the context lives.
                JS_RequestInterruptCallback(slot->cx);
            } else {
                next = std::min(next, TimePoint(ticks));
            }
        }
        return next;
    }

    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            Clock::time_point next = Scan();
            // A limit started during the scan may have read the old sleep and
            // not woken us: publish the new one, then look again until no
            // earlier deadline appears.
            for (;;) {
                sleeps_until.store(next.time_since_epoch().count());
                const Clock::time_point again = Scan();
                if (again >= next)
                    break;
                next = again;
            }
            if (next == Clock::time_point::max())
                wake.wait(guard);
            else
                wake.wait_until(guard, next);
        }
    }
};

Watchdog& TheWatchdog() {
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
}

ThreadSlot::~ThreadSlot() {
    if (!registered)
        return;
    Watchdog& w = TheWatchdog();
    std::lock_guard<std::mutex> guard(w.lock);
    w.slots.erase(std::find(w.slots.begin(), w.slots.end(), this));
}

thread_local ThreadSlot t_slot;

ThreadSlot& CurrentSlot() {
    ThreadSlot& slot = t_slot;
    if (!slot.registered) {
        Watchdog& w = TheWatchdog();
        std::lock_guard<std::mutex> guard(w.lock);
        w.slots.push_back(&slot);
        slot.registered = true;
        if (!w.started) {
            std::thread([&w] { w.Run(); }).detach();
            w.started = true;
        }
    }
    return slot;
}

}  // namespace

ScriptTimeLimit::ScriptTimeLimit(JSContext* cx, unsigned milliseconds)
    : ScriptTimeLimit(cx, Clock::now() + std::chrono::milliseconds(milliseconds), milliseconds) {}

ScriptTimeLimit::ScriptTimeLimit(JSContext* cx, Clock::time_point deadline, unsigned milliseconds)
    : record_(new Record), milliseconds_(milliseconds) {
    record_->cx = cx;
    record_->deadline = deadline;
    record_->previous = t_limit;
    record_->heapBytes = ContextHeapBytes();
    t_limit = this;
    if (cx && t_interruptContext != cx && JS_AddInterruptCallback(cx, &OnInterrupt)) {
        JS_SetGCCallback(cx, &OnGarbageCollection, nullptr);
        t_interruptContext = cx;
    }
    if (!cx)
        return;
    if (t_heapCap != record_->heapBytes) {
        JS_SetGCParameter(cx, JSGC_MAX_BYTES, record_->heapBytes);
        t_heapCap = static_cast<uint32_t>(record_->heapBytes);
    }
    ThreadSlot& slot = CurrentSlot();
    const Clock::rep ticks = deadline.time_since_epoch().count();
    {
        std::lock_guard<std::mutex> hold(slot.lock);
        record_->slotCx = slot.cx;
        record_->slotDeadline = slot.deadline.load();
        slot.cx = cx;
        slot.deadline.store(std::min(ticks, record_->slotDeadline));
    }
    Watchdog& w = TheWatchdog();
    if (ticks < w.sleeps_until.load()) {
        std::lock_guard<std::mutex> guard(w.lock);
        w.wake.notify_one();
    }
}

ScriptTimeLimit::~ScriptTimeLimit() {
    if (record_->cx) {
        ThreadSlot& slot = t_slot;
        std::lock_guard<std::mutex> hold(slot.lock);
        slot.cx = record_->slotCx;
        slot.deadline.store(record_->slotDeadline);
    }
    t_limit = record_->previous;
    delete record_;
}

bool ScriptTimeLimit::Expired() const {
    return Clock::now() >= record_->deadline;
}

bool ScriptTimeLimit::MemoryExceeded() const {
    return record_->memoryExceeded;
}

size_t ScriptTimeLimit::HeapBytes() const {
    return record_->heapBytes;
}

const ScriptTimeLimit* ThreadTimeLimit() {
    return t_limit;
}

JSObject* ThreadRealmGlobal() {
    RealmHolder* holder = CurrentHolder();
    return holder ? holder->Global() : nullptr;
}

JSScript* CompileForEnvironments(JSContext* cx, const char* text, size_t length) {
    RealmHolder* holder = CurrentHolder();
    if (!holder || !text)
        return nullptr;
    return holder->Compile(cx, text, length);
}

void ClearRealmTraces(JSContext* cx) {
    RealmHolder* holder = CurrentHolder();
    if (holder)
        holder->ClearRegExpStatics(cx);
}

void SetScriptCacheEnabled(bool enabled) {
    g_cacheEnabled.store(enabled);
}

}  // namespace TQECMA
