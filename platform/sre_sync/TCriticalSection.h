// The recogniser side's lock class: a critical section that the thread holding
// it may take again (each Lock is matched by one Unlock), taken with a time-out
// in milliseconds (negative: wait without limit).
//
// Built for sections held for a parse at a time by several threads, such as a
// shared grammar's: waking a thread costs more than such a parse, so the holder
// keeps the section while it comes straight back for it, one waiter spins to
// take it as soon as it is let go, and the other waiters sleep. A release with
// a spinner present wakes nobody. Every few milliseconds a release passes the
// section to the spinner, and the thread that lost it wakes a sleeper to spin
// next and sleeps itself, so the waiters get the section by turns.
#ifndef TQ_SRE_SYNC_TCRITICALSECTION_H
#define TQ_SRE_SYNC_TCRITICALSECTION_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace SRE {

class TCriticalSection {
public:
    TCriticalSection() = default;
    virtual ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    // True once held; false when `timeout` ms passed first (never for a
    // negative time-out).
    virtual bool Lock(long timeout);
    // Gives up one hold of the calling thread, which must hold the section.
    virtual void Unlock();

private:
    typedef std::chrono::steady_clock Clock;

    bool Acquire(long timeout);
    // Takes a free section (a newcomer may not take one passed to the waiters).
    bool TakeFree();
    // Takes a free or passed section.
    bool TakeAsWaiter();
    // Holds the spinner's place while it polls, until `end`; true once taken.
    bool SpinAsTheSpinner(Clock::time_point end);
    // Waits among the sleepers, taking the spinner's place when woken.
    bool Sleep(bool timed, Clock::time_point deadline);
    // True when the waiters' turn is due (asked by the holder as it lets go).
    bool TurnDue();
    // Wakes one sleeper, if any sleeps.
    void WakeOne();

    std::atomic<uint32_t> locked_{0};
    std::atomic<uint32_t> wakes_{0};  // sleepers wait for this to change
    std::atomic<int> spinners_{0};    // 0 or 1
    std::atomic<int> sleepers_{0};
    std::atomic<int64_t> next_turn_{0};  // steady-clock ticks
    // Only the holder writes these; another thread reading holder_ learns only
    // that it is not itself.
    std::atomic<std::thread::id> holder_{};
    unsigned depth_ = 0;  // the holder's count of Lock calls not yet undone
};

}  // namespace SRE

#endif
