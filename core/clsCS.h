// Re-entrant critical section over the Win32-style platform section, and the
// scope guard that holds one for the lifetime of a block.
#ifndef TQ_CORE_CLSCS_H
#define TQ_CORE_CLSCS_H

#include <pthread.h>

class clsCS {
public:
    clsCS();
    virtual ~clsCS();
    virtual void Enter();
    virtual void Leave();

    clsCS(const clsCS&) = delete;
    clsCS& operator=(const clsCS&) = delete;

private:
    bool locked_;
    pthread_mutex_t section_;
};

class clsMomentaryLock {
public:
    explicit clsMomentaryLock(clsCS* section);  // enters; the pointer must not be null
    virtual ~clsMomentaryLock();                // leaves

    clsMomentaryLock(const clsMomentaryLock&) = delete;
    clsMomentaryLock& operator=(const clsMomentaryLock&) = delete;

private:
    clsCS* section_;
};

#endif
