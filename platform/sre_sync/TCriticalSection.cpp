// Critical section over a plain pthread mutex, with the holder and its depth
// kept beside it so that the holder may enter again.
#include "TCriticalSection.h"

#include <chrono>
#include <ctime>

namespace SRE {

namespace {

// How long a thread that finds the section held polls it before it sleeps:
// about twice a parse and interpretation under a grammar's lock, so that a
// section passed from thread to thread at that pace never sleeps anyone.
const std::chrono::microseconds kSpinTime(20);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

TCriticalSection::TCriticalSection() { pthread_mutex_init(&mutex_, nullptr); }

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&mutex_); }

bool TCriticalSection::Lock(long timeout) {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id here, so the relaxed read is exact
    // for the question "do I hold it".
    if (holder_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    if (!Acquire(timeout)) return false;
    holder_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

bool TCriticalSection::Acquire(long timeout) {
    const auto spin_end = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned i = 1;; ++i) {
        if (holder_.load(std::memory_order_relaxed) == std::thread::id() && pthread_mutex_trylock(&mutex_) == 0)
            return true;
        CpuRelax();
        if (i % 32 == 0 && std::chrono::steady_clock::now() >= spin_end) break;
    }
    if (timeout < 0) return pthread_mutex_lock(&mutex_) == 0;
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout / 1000;
    until.tv_nsec += (timeout % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return pthread_mutex_timedlock(&mutex_, &until) == 0;
}

void TCriticalSection::Unlock() {
    if (--depth_ > 0) return;
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

}  // namespace SRE
