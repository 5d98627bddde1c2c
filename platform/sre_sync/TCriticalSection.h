// The recogniser side's lock class: a critical section that the thread holding
// it may take again (each Lock is matched by one Unlock), taken with a time-out
// in milliseconds (negative: wait without limit).
#ifndef TQ_SRE_SYNC_TCRITICALSECTION_H
#define TQ_SRE_SYNC_TCRITICALSECTION_H

#include <pthread.h>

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
    pthread_mutex_t mutex_;
};

}  // namespace SRE

#endif
