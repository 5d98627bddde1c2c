// Win32-style primitives on POSIX threads.
#include "linux_win32.h"

#include <cerrno>
#include <ctime>

namespace {

// State behind an event HANDLE. `mutex` guards `signalled`, and `cond` wakes the threads waiting
// for that flag; `manualReset` is fixed at creation.
struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manualReset;
    bool signalled;
};

// Absolute CLOCK_MONOTONIC deadline `ms` from now.
timespec DeadlineAfter(DWORD ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The carry keeps tv_nsec below one second, as a valid timespec requires. 1500 ms added to 10
    // s + 700000000 ns gives 11 s + 1200000000 ns, which becomes 12 s + 200000000 ns. Both parts
    // start below a second, so one carry is enough.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    Event* e = new Event;
    pthread_mutex_init(&e->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must match the clock DeadlineAfter reads; a condition variable otherwise measures its
    // deadlines against CLOCK_REALTIME.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &attr);
    pthread_condattr_destroy(&attr);
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return e;
}

BOOL SetEvent(HANDLE handle) {
    Event* e = static_cast<Event*>(handle);
    if (!e) return FALSE;
    pthread_mutex_lock(&e->mutex);
    e->signalled = true;
    // A manual-reset event stays signalled, so every waiter may go; an auto-reset one satisfies a
    // single wait, so waking one thread is enough.
    if (e->manualReset)
        pthread_cond_broadcast(&e->cond);
    else
        pthread_cond_signal(&e->cond);
    pthread_mutex_unlock(&e->mutex);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    Event* e = static_cast<Event*>(handle);
    if (!e) return FALSE;
    pthread_mutex_lock(&e->mutex);
    e->signalled = false;
    pthread_mutex_unlock(&e->mutex);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    Event* e = static_cast<Event*>(handle);
    if (!e) return WAIT_FAILED;
    pthread_mutex_lock(&e->mutex);
    if (milliseconds == INFINITE) {
        while (!e->signalled) pthread_cond_wait(&e->cond, &e->mutex);
    } else if (!e->signalled && milliseconds != 0) {
        timespec deadline = DeadlineAfter(milliseconds);
        // A wakeup may be spurious, or another wait may already have consumed the signal, hence
        // the re-check. The deadline is absolute, so going round again does not lengthen the wait.
        while (!e->signalled) {
            if (pthread_cond_timedwait(&e->cond, &e->mutex, &deadline) == ETIMEDOUT) break;
        }
    }
    // The flag decides, not the timed wait's return code, so an event set just as the time runs
    // out still counts. A time-out of 0 comes straight here and only polls.
    DWORD result = e->signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    // Done before the mutex is released, so two waits cannot both take one auto-reset signal.
    if (e->signalled && !e->manualReset) e->signalled = false;
    pthread_mutex_unlock(&e->mutex);
    return result;
}

BOOL CloseHandle(HANDLE handle) {
    Event* e = static_cast<Event*>(handle);
    if (!e) return FALSE;
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
    delete e;
    return TRUE;
}

void InitializeCriticalSection(pthread_mutex_t* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(section, &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(pthread_mutex_t* section) { pthread_mutex_lock(section); }

void LeaveCriticalSection(pthread_mutex_t* section) { pthread_mutex_unlock(section); }

void DeleteCriticalSection(pthread_mutex_t* section) { pthread_mutex_destroy(section); }

DWORD GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(ts.tv_nsec / 1000000L);
    return static_cast<DWORD>(ms);
}
