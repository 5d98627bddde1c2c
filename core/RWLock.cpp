// Lock object of a character store and its guards. Both guards hold the section
// exclusively; the counted reference keeps the lock object alive while held, even
// when the store it came from is replaced or deleted meanwhile.
#include "core/RWLock.h"

#include "linux_win32.h"

namespace TQCLS {

clsRWLock::clsRWLock() { InitializeCriticalSection(&section); }

clsRWLock::~clsRWLock() { DeleteCriticalSection(&section); }

clsLockEx::clsLockEx(const NoCheck_RCPtr<clsRWLock>& lock) : lock_(nullptr), lockRef_(lock) {
    lock_ = lockRef_.get();
    if (lock_ != nullptr) EnterCriticalSection(&lock_->section);
}

void clsLockEx::Release() {
    if (lock_ != nullptr) {
        LeaveCriticalSection(&lock_->section);
        lock_ = nullptr;
    }
}

// Release() is idempotent: the derived destructors release first, the base again
// so that no path leaves the section held.
clsLockEx::~clsLockEx() { Release(); }

clsReadLockEx::clsReadLockEx(const NoCheck_RCPtr<clsRWLock>& lock) : clsLockEx(lock) {}
clsReadLockEx::~clsReadLockEx() { Release(); }

clsWriteLockEx::clsWriteLockEx(const NoCheck_RCPtr<clsRWLock>& lock) : clsLockEx(lock) {}
clsWriteLockEx::~clsWriteLockEx() { Release(); }

}  // namespace TQCLS
