// Critical section over a lock word and a futex that sleepers wait on, with the
// holder and its depth kept beside it so that the holder may enter again.
//
// Why no lost wake-up: a release frees the lock word and then reads the
// spinner and sleeper counts; a waiter raises its count and then tries the lock
// word (all sequentially consistent), so either the waiter finds the section
// free or the release sees the waiter. A release that sees a spinner wakes
// nobody: the spinner takes the section, or stops spinning, becomes a sleeper
// and tries the lock word once more before it sleeps.
#include "TCriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace SRE {

namespace {

// A thread that finds the section held polls it this long first: enough for
// sections held for a map lookup.
const std::chrono::microseconds kBriefPoll(4);
// The spinner leaves a section just released this long to the thread that
// released it: that thread is often back at once, and keeps its caches warm.
const std::chrono::microseconds kGrace(3);
// How often a release passes the section to the spinner instead. Waking a
// thread costs more than a parse, so the holder keeps the section while it
// comes back for it, and the waiters get it by turns, one per period: the one
// that loses it wakes a sleeper to spin next and sleeps itself.
const std::chrono::microseconds kTurnPeriod(5000);
// The spinner polls this long before it sleeps too: longer than a turn.
const std::chrono::microseconds kSpinTime(2 * kTurnPeriod);

// The lock word.
const uint32_t kFree = 0;
const uint32_t kHeld = 1;
const uint32_t kPassed = 2;  // free for a waiter, not for a newcomer

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

uint32_t* FutexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while `word` still holds `seen`, for at most `relative` (none: no limit);
// returns early on a wake, a change or a signal, which callers treat alike.
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, const timespec* relative) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, relative, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Sleeps until `word` leaves `seen` (or a wake, or the deadline when `timed`).
void WaitForWake(std::atomic<uint32_t>& word, uint32_t seen, bool timed, std::chrono::steady_clock::time_point deadline) {
    if (!timed) return FutexWait(word, seen, nullptr);
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    timespec relative;
    relative.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    relative.tv_nsec = static_cast<long>(left.count() % 1000000000);
    FutexWait(word, seen, &relative);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

TCriticalSection::~TCriticalSection() = default;

bool TCriticalSection::Lock(long timeout) {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id here, so the relaxed read is exact
    // for the question "do I hold it".
    if (holder_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    if (!TakeFree() && !Acquire(timeout)) return false;
    holder_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void TCriticalSection::Unlock() {
    if (--depth_ > 0) return;
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    const bool pass = spinners_.load() > 0 && TurnDue();
    locked_.store(pass ? kPassed : kFree);
    if (spinners_.load() > 0) return;
    // The spinner left meanwhile: a passed section goes back to everyone, so a
    // newcomer's Lock(0) does not find it taken.
    if (pass) {
        uint32_t passed = kPassed;
        locked_.compare_exchange_strong(passed, kFree);
    }
    if (sleepers_.load() > 0) WakeOne();
}

bool TCriticalSection::TakeFree() {
    uint32_t free = kFree;
    return locked_.load(std::memory_order_relaxed) == kFree && locked_.compare_exchange_strong(free, kHeld);
}

bool TCriticalSection::TakeAsWaiter() {
    uint32_t seen = locked_.load();
    return seen != kHeld && locked_.compare_exchange_strong(seen, kHeld);
}

bool TCriticalSection::SpinAsTheSpinner(Clock::time_point end) {
    int none = 0;
    if (!spinners_.compare_exchange_strong(none, 1)) return false;
    bool taken = false;
    Clock::time_point free_since;
    bool free_seen = false;
    for (unsigned i = 1;; ++i) {
        const uint32_t seen = locked_.load(std::memory_order_relaxed);
        if (seen == kPassed) {
            if ((taken = TakeAsWaiter())) break;
        } else if (seen == kFree) {
            const Clock::time_point now = Clock::now();
            if (!free_seen) {
                free_seen = true;
                free_since = now;
            } else if (now - free_since >= kGrace && (taken = TakeAsWaiter())) {
                break;
            }
            if (now >= end) break;
        } else {
            free_seen = false;
        }
        CpuRelax();
        if (i % 32 == 0 && Clock::now() >= end) break;
    }
    spinners_.store(0);
    return taken;
}

bool TCriticalSection::TurnDue() {
    // Only the holder asks, so the reads and writes are ordered by the section.
    const int64_t now = Clock::now().time_since_epoch().count();
    if (now < next_turn_.load(std::memory_order_relaxed)) return false;
    next_turn_.store(now + std::chrono::duration_cast<Clock::duration>(kTurnPeriod).count(), std::memory_order_relaxed);
    return true;
}

void TCriticalSection::WakeOne() {
    wakes_.fetch_add(1);
    FutexWake(wakes_, 1);
}

bool TCriticalSection::Acquire(long timeout) {
    const bool timed = timeout >= 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = timed ? start + std::chrono::milliseconds(timeout) : Clock::time_point::max();
    const Clock::time_point poll_end = std::min(start + kBriefPoll, deadline);
    for (unsigned i = 1;; ++i) {
        if (TakeFree()) return true;
        CpuRelax();
        if (i % 32 == 0 && Clock::now() >= poll_end) break;
    }
    if (timed && Clock::now() >= deadline) return false;
    // Sleepers were here first: one of them spins next, this thread sleeps.
    if (sleepers_.load() > 0)
        WakeOne();
    else if (SpinAsTheSpinner(std::min(Clock::now() + kSpinTime, deadline)))
        return true;
    return Sleep(timed, deadline);
}

bool TCriticalSection::Sleep(bool timed, Clock::time_point deadline) {
    sleepers_.fetch_add(1);
    // The first round never spins: this thread has just handed its turn on,
    // spun already or found another thread spinning.
    bool may_spin = false;
    for (;;) {
        const uint32_t seen = wakes_.load();
        if (TakeAsWaiter()) {
            sleepers_.fetch_sub(1);
            return true;
        }
        if (timed && Clock::now() >= deadline) {
            sleepers_.fetch_sub(1);
            // This thread may have taken the wake of a release: hand it on.
            if (locked_.load() != kHeld && sleepers_.load() > 0) WakeOne();
            return false;
        }
        if (may_spin && spinners_.load(std::memory_order_relaxed) == 0) {
            sleepers_.fetch_sub(1);
            if (SpinAsTheSpinner(std::min(Clock::now() + kSpinTime, deadline))) return true;
            sleepers_.fetch_add(1);
            may_spin = false;  // spun in vain, or another took the place: sleep first
            continue;
        }
        WaitForWake(wakes_, seen, timed, deadline);
        may_spin = true;
    }
}

}  // namespace SRE
