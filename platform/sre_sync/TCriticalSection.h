// The recogniser side's lock class: a critical section that the thread holding
// it may take again (each Lock is matched by one Unlock), taken with a time-out
// in milliseconds (negative: wait without limit). A thread that finds it held
// spins a little before it sleeps, as Win32 sections with a spin count do: a
// section held briefly by many threads then passes from one to the next
// without a thread waking up.
#ifndef TQ_SRE_SYNC_TCRITICALSECTION_H
#define TQ_SRE_SYNC_TCRITICALSECTION_H

#include <pthread.h>

#include <atomic>
#include <thread>

namespace SRE {

class TCriticalSection {
public:
    TCriticalSection();
    virtual ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    // True once held; false when `timeout` ms passed first (never for a
    // negative time-out).
    virtual bool Lock(long timeout);
    // Gives up one hold of the calling thread, which must hold the section.
    virtual void Unlock();

private:
    bool Acquire(long timeout);

    pthread_mutex_t mutex_;  // not recursive: the holder and its depth are kept here
    std::atomic<std::thread::id> holder_{};
    unsigned depth_ = 0;  // the holder's count of Lock calls not yet undone
};

}  // namespace SRE

#endif
