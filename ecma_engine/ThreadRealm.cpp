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
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Interrupt.h>
#include <js/SourceText.h>

#include "ecma_engine/EngineStartup.h"

namespace TQECMA {

// The extern declaration in the header gives this constant external linkage; a plain const at
// namespace scope would be private to this file.
const size_t kScriptCacheEntries = 1024;

namespace {

using Clock = std::chrono::steady_clock;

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
        global_.reset();
    }

    // False when the global could not be made.
    bool Init() {
        JSContext* cx = lease_.context();
        if (!cx)
            return false;
        // Rooted on the stack until global_ takes it over, since setting up the standard classes
        // can run the garbage collector.
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &realm_global_class, nullptr, JS::FireOnNewGlobalHook,
                                                       JS::RealmOptions()));
        if (!global) {
            JS_ClearPendingException(cx);
            return false;
        }
        {
            JSAutoRealm realm(cx, global);
            if (!JS::InitRealmStandardClasses(cx)) {
                JS_ClearPendingException(cx);
                return false;
            }
        }
        global_ = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global);
        return true;
    }

    JSObject* Global() const { return global_ ? global_->get() : nullptr; }

    JSScript* Compile(JSContext* cx, const char* text, size_t length) {
        const bool keep = g_cacheEnabled.load(std::memory_order_relaxed);
        // Each thread empties its own cache here, as the rooted scripts belong to its context and
        // cannot be released by the thread that turned the switch.
        if (!keep && !cache_.empty()) {
            cache_.clear();
            order_.clear();
        }
        std::string key;
        if (keep) {
            // The key is the whole text, taken by length, so two scripts match only when all their
            // bytes do, embedded zero bytes included.
            key.assign(text, length);
            auto found = cache_.find(key);
            if (found != cache_.end()) {
                // splice relinks the list node without copying it, so the iterator stored in the
                // entry stays valid.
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
        // At 1024 entries the last one in order_ goes, leaving 1023, and the insertion below makes
        // it 1024 again. The map entry is erased first because its key is read from the list.
        if (cache_.size() >= kScriptCacheEntries) {
            cache_.erase(order_.back());
            order_.pop_back();
        }
        // The list gets its own copy of the key before the map takes the original by move; begin()
        // is then this script's position.
        order_.push_front(key);
        Entry entry{std::make_unique<JS::PersistentRooted<JSScript*>>(cx, script), order_.begin()};
        cache_.emplace(std::move(key), std::move(entry));
        return script;
    }

private:
    struct Entry {
        std::unique_ptr<JS::PersistentRooted<JSScript*>> script;
        std::list<std::string>::iterator position;
    };

    // Declared first and so destroyed last, after the rooted members that need its context.
    ContextLease lease_;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> global_;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Entry> cache_;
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
thread_local JSContext* t_interruptContext = nullptr;  // the context that has the callback

// Returning false ends the running script, true lets it go on. An interrupt that comes with no
// limit set, or before the innermost one has expired, therefore changes nothing.
bool OnInterrupt(JSContext*) {
    const ScriptTimeLimit* limit = t_limit;
    return !(limit && limit->Expired());
}

}  // namespace

// Shared by the owning thread and the watchdog. The deadline is fixed before the record is
// inserted; expired is atomic because Expired() reads it without the lock.
struct ScriptTimeLimit::Record {
    JSContext* cx;
    Clock::time_point deadline;
    std::atomic<bool> expired{false};
    const ScriptTimeLimit* previous;
};

namespace {

// One thread for the process: it sleeps until the earliest deadline of the
// limits alive, marks the ones that passed and asks their contexts to stop.
// Never destroyed: the thread may still wait when the process exits.
struct Watchdog {
    std::mutex lock;
    std::condition_variable wake;
    std::set<ScriptTimeLimit::Record*> active;
    bool started = false;

    // Each wake-up scans the whole set again, so a spurious one does no harm. With deadlines 50
    // and 200 ms away it sleeps 50 ms, marks the first record and in the same pass picks the
    // second as the next deadline.
    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (ScriptTimeLimit::Record* r : active) {
                // An expired record stays in the set until its owner removes it; skipping it keeps
                // the interrupt to one request.
                if (r->expired.load())
                    continue;
                if (r->deadline <= now) {
                    r->expired.store(true);
                    // The record's owner waits on `lock` to go, so its context lives.
                    JS_RequestInterruptCallback(r->cx);
                } else {
                    next = std::min(next, r->deadline);
                }
            }
            // No deadline is left to wait for, so the thread sleeps without a timeout until a new
            // limit notifies it.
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

}  // namespace

ScriptTimeLimit::ScriptTimeLimit(JSContext* cx, unsigned milliseconds)
    : record_(new Record), milliseconds_(milliseconds) {
    record_->cx = cx;
    record_->deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    record_->previous = t_limit;
    t_limit = this;
    // Callbacks add up on a context, so the thread remembers where it has put this one and does
    // not add it for each new limit.
    if (cx && t_interruptContext != cx && JS_AddInterruptCallback(cx, &OnInterrupt))
        t_interruptContext = cx;
    // Without a context nothing can be interrupted, but Expired() still works from the clock.
    if (!cx)
        return;
    Watchdog& w = TheWatchdog();
    std::lock_guard<std::mutex> guard(w.lock);
    w.active.insert(record_);
    if (!w.started) {
        std::thread([&w] { w.Run(); }).detach();
        w.started = true;
    }
    // The new deadline may come before the one the watchdog is sleeping towards, so it has to look
    // again.
    w.wake.notify_one();
}

// Erasing under the lock waits for a scan in progress; after that the watchdog cannot reach the
// record and it can be deleted. Limits must end in reverse order of their making, since each one
// puts back its predecessor.
ScriptTimeLimit::~ScriptTimeLimit() {
    if (record_->cx) {
        Watchdog& w = TheWatchdog();
        std::lock_guard<std::mutex> guard(w.lock);
        w.active.erase(record_);
    }
    t_limit = record_->previous;
    delete record_;
}

bool ScriptTimeLimit::Expired() const {
    // The clock is read as well, so a limit counts as expired even before the watchdog has woken
    // to mark it.
    return record_->expired.load() || Clock::now() >= record_->deadline;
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

void SetScriptCacheEnabled(bool enabled) {
    g_cacheEnabled.store(enabled);
}

bool ScriptCacheEnabled() {
    return g_cacheEnabled.load();
}

}  // namespace TQECMA
