// Scope guard on the core library's one process-wide lock.
#ifndef TQ_CLS_GLOBAL_LOCK_H
#define TQ_CLS_GLOBAL_LOCK_H

namespace tq {

class clsGlobalLock {
public:
    clsGlobalLock();
    ~clsGlobalLock();
    clsGlobalLock(const clsGlobalLock&) = delete;
    clsGlobalLock& operator=(const clsGlobalLock&) = delete;
};

}  // namespace tq

#endif
