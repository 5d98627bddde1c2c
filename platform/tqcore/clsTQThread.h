// Periodic worker thread. Start() runs ThreadEnter, then Thread() - once when the
// interval is 0, otherwise once per interval until Stop() - then ThreadExit, on a
// worker thread of its own. With an interval the first Thread() comes one interval
// after Start (callers do their first pass themselves). An exception thrown by any of
// the three is caught on the worker, which carries on with the next interval. Derived
// classes must call Stop() in their destructor (before their own members go) so that
// Thread() never runs on a half-destroyed object; Thread() must not destroy its object.
#ifndef TQ_CLS_TQ_THREAD_H
#define TQ_CLS_TQ_THREAD_H

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TQLib {

class clsTQThread {
public:
    // `stackSize` in bytes (0x200000 in every caller).
    explicit clsTQThread(unsigned long stackSize = 0x200000);
    virtual ~clsTQThread();

    clsTQThread(const clsTQThread&) = delete;
    clsTQThread& operator=(const clsTQThread&) = delete;

    // Interval in milliseconds between calls of Thread(); 0 (the default) runs it once.
    void SetInterval(unsigned long milliseconds);
    unsigned long GetInterval() const;

    // Starts the worker. `run` false creates nothing and returns false. The name is
    // given to the OS thread, cut to what the system allows. False when already
    // running or when the thread cannot be created.
    bool Start(bool run, const char* name);

    // Asks the worker to end and waits up to `waitMilliseconds` for it. True when
    // the worker has ended within the wait (or never ran). A worker still busy in
    // Thread() after the wait is joined anyway (the result is then false), so on
    // return the worker has always ended. Called from Thread() itself it only asks.
    bool Stop(unsigned long waitMilliseconds);

    bool IsRunning() const;

    // Divides every interval of every thread by `divisor` (>= 1); lets tests shorten
    // the configured intervals. Process-wide.
    static void SetIntervalDivisor(unsigned long divisor);

protected:
    virtual int ThreadEnter();
    virtual int Thread() = 0;
    virtual int ThreadExit();

private:
    static void* Trampoline(void* self);
    void Run();
    unsigned long EffectiveInterval() const;  // under mutex_

    unsigned long stackSize_;
    unsigned long interval_;
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_;
    bool running_;
    bool finished_;
    // A pthread rather than std::thread, so that the stack size can be given.
    pthread_t worker_;
    bool joinable_ = false;
    std::mutex control_;  // serialises Start and Stop (one joiner at a time)
};

}  // namespace TQLib

#endif
