// Lock object of one character store and its scoped guards. Both guards take the
// lock exclusively and re-entrantly, and keep the lock object alive while held;
// nothing else: a guard allocates nothing and takes no other lock.
#ifndef TQ_CORE_RWLOCK_H
#define TQ_CORE_RWLOCK_H

#include <pthread.h>

#include "core/RCObject.h"

namespace TQCLS {

class clsRWLock {
public:
    clsRWLock();
    virtual ~clsRWLock();

    pthread_mutex_t section;  // the platform's re-entrant section

    clsRWLock(const clsRWLock&) = delete;
    clsRWLock& operator=(const clsRWLock&) = delete;
};

class clsLockEx {
public:
    virtual ~clsLockEx();

    clsLockEx(const clsLockEx&) = delete;
    clsLockEx& operator=(const clsLockEx&) = delete;

protected:
    explicit clsLockEx(const NoCheck_RCPtr<clsRWLock>& lock);
    void Release();

    clsRWLock* lock_;
    NoCheck_RCPtr<clsRWLock> lockRef_;
};

class clsReadLockEx : public clsLockEx {
public:
    explicit clsReadLockEx(const NoCheck_RCPtr<clsRWLock>& lock);
    ~clsReadLockEx() override;
};

class clsWriteLockEx : public clsLockEx {
public:
    explicit clsWriteLockEx(const NoCheck_RCPtr<clsRWLock>& lock);
    ~clsWriteLockEx() override;
};

}  // namespace TQCLS

#endif
