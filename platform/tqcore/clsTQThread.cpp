// Periodic worker thread on a pthread with a chosen stack size.
#include "clsTQThread.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>

namespace TQLib {

namespace {

std::atomic<unsigned long> g_intervalDivisor{1};

constexpr size_t kMaxThreadName = 15;  // pthread_setname_np limit, without the NUL

thread_local const clsTQThread* t_current = nullptr;  // the object whose worker this is

// Runs one of the overridable steps; an exception from it must not end the program.
template <class F>
void Guarded(F f) {
    try {
        f();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind
    } catch (...) {
    }
}

}  // namespace

clsTQThread::clsTQThread(unsigned long stackSize)
    : stackSize_(stackSize), interval_(0), stopRequested_(false), running_(false), finished_(false),
      worker_() {}

clsTQThread::~clsTQThread() {
    // Derived classes stop first; this only catches a worker left running.
    Stop(0);
}

void clsTQThread::SetInterval(unsigned long milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = milliseconds;
    wake_.notify_all();  // a sleeping worker picks up the new interval
}

unsigned long clsTQThread::GetInterval() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interval_;
}

void clsTQThread::SetIntervalDivisor(unsigned long divisor) {
    g_intervalDivisor.store(divisor == 0 ? 1 : divisor);
}

unsigned long clsTQThread::EffectiveInterval() const {
    if (interval_ == 0) return 0;
    return std::max(1UL, interval_ / g_intervalDivisor.load());
}

bool clsTQThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && !finished_;
}

bool clsTQThread::Start(bool run, const char* name) {
    if (!run) return false;
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_ && !finished_) return false;
    }
    if (joinable_) {  // an earlier run that has ended: collect it before starting anew
        pthread_join(worker_, nullptr);
        joinable_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = name ? name : "";
        stopRequested_ = false;
        finished_ = false;
        running_ = true;
    }

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        return false;
    }
    // The requested size is a floor: never give the worker less than the default.
    size_t stack = 0;
    pthread_attr_getstacksize(&attr, &stack);
    size_t want = std::max<size_t>({static_cast<size_t>(stackSize_), stack, static_cast<size_t>(PTHREAD_STACK_MIN)});
    if (want != stack) pthread_attr_setstacksize(&attr, want);  // keeps the default on failure
    int rc = pthread_create(&worker_, &attr, &clsTQThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        return false;
    }
    joinable_ = true;
    return true;
}

bool clsTQThread::Stop(unsigned long waitMilliseconds) {
    if (t_current == this) {
        // Called from Thread(): the worker cannot join itself; ask it to end.
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        return false;
    }
    std::lock_guard<std::mutex> control(control_);
    if (!joinable_) return true;

    bool inTime;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopRequested_ = true;
        wake_.notify_all();
        inTime = wake_.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
                                [this] { return finished_; });
    }
    pthread_join(worker_, nullptr);
    joinable_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    return inTime;
}

void* clsTQThread::Trampoline(void* self) {
    static_cast<clsTQThread*>(self)->Run();
    return nullptr;
}

void clsTQThread::Run() {
    t_current = this;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        name = name_.substr(0, kMaxThreadName);
    }
    if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());

    Guarded([this] { ThreadEnter(); });

    std::unique_lock<std::mutex> lock(mutex_);
    if (EffectiveInterval() == 0) {
        if (!stopRequested_) {
            lock.unlock();
            Guarded([this] { Thread(); });
            lock.lock();
        }
    } else {
        // One interval between the end of one pass and the start of the next; an
        // interval changed meanwhile counts from the last pass.
        auto last = std::chrono::steady_clock::now();
        while (!stopRequested_) {
            unsigned long ms = EffectiveInterval();
            if (ms == 0) break;  // switched to run-once after the passes already made
            auto due = last + std::chrono::milliseconds(ms);
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;  // re-check stop, interval and time
            }
            lock.unlock();
            Guarded([this] { Thread(); });
            lock.lock();
            last = std::chrono::steady_clock::now();
        }
    }
    lock.unlock();

    Guarded([this] { ThreadExit(); });

    lock.lock();
    finished_ = true;
    wake_.notify_all();
}

int clsTQThread::ThreadEnter() { return 0; }
int clsTQThread::ThreadExit() { return 0; }

}  // namespace TQLib
