// Reference-count base and the counted pointer whose count lives in a separate
// holder. Every change of who shares a holder runs under one class-wide lock per
// pointee type (a clsCS created on first use).
#ifndef TQ_CORE_RCOBJECT_H
#define TQ_CORE_RCOBJECT_H

#include <pthread.h>

#include <atomic>

#include "clsGlobalLock.h"
#include "core/clsCS.h"

class RCObject {
public:
    RCObject();
    virtual ~RCObject();

    int count;
    pthread_mutex_t countMutex;

    // Count changes, made with the count mutex held; each returns the new count.
    // The count is stored atomically so that the lock-free read of Count() is sound.
    int IncrementCount() { return ChangeCount(1); }
    int DecrementCount() { return ChangeCount(-1); }
    int ReadCount() const { return __atomic_load_n(&count, __ATOMIC_ACQUIRE); }

    RCObject(const RCObject&) = delete;
    RCObject& operator=(const RCObject&) = delete;

private:
    int ChangeCount(int delta) {
        pthread_mutex_lock(&countMutex);
        int value = count + delta;
        __atomic_store_n(&count, value, __ATOMIC_RELEASE);
        pthread_mutex_unlock(&countMutex);
        return value;
    }
};

template <class T>
class NoCheck_RCPtr {
public:
    class NoCheck_CountHolder : public RCObject {
    public:
        NoCheck_CountHolder() : object(nullptr) {}
        ~NoCheck_CountHolder() override;
        T* object;
    };

    NoCheck_RCPtr() : holder_(nullptr) {}  // an empty pointer (no holder)
    explicit NoCheck_RCPtr(T* object);
    NoCheck_RCPtr(const NoCheck_RCPtr& other);
    NoCheck_RCPtr& operator=(const NoCheck_RCPtr& other);
    ~NoCheck_RCPtr();

    T* operator->() const { return holder_->object; }
    T& operator*() const { return *holder_->object; }
    T* get() const { return holder_ ? holder_->object : nullptr; }  // null-safe
    int Count() const { return holder_ ? holder_->ReadCount() : 0; }
    bool IsEmpty() const { return holder_ == nullptr; }

    static clsCS* GetLock();

private:
    static void Release(NoCheck_CountHolder* holder);  // caller holds the class lock

    NoCheck_CountHolder* holder_;
};

template <class T>
NoCheck_RCPtr<T>::NoCheck_CountHolder::~NoCheck_CountHolder() {
    if (object != nullptr) delete object;
}

// The class lock is made once under the process-wide lock and published with
// release ordering, so the unlocked fast path never sees a half-built section.
template <class T>
clsCS* NoCheck_RCPtr<T>::GetLock() {
    static std::atomic<clsCS*> classLock{nullptr};
    clsCS* lock = classLock.load(std::memory_order_acquire);
    if (lock != nullptr) return lock;
    tq::clsGlobalLock global;
    lock = classLock.load(std::memory_order_relaxed);
    if (lock == nullptr) {
        lock = new clsCS;
        classLock.store(lock, std::memory_order_release);
    }
    return lock;
}

template <class T>
void NoCheck_RCPtr<T>::Release(NoCheck_CountHolder* holder) {
    if (holder != nullptr && holder->DecrementCount() == 0) delete holder;
}

// The new holder owns `object` from the start: when the holder cannot be made the
// object is deleted rather than leaked.
template <class T>
NoCheck_RCPtr<T>::NoCheck_RCPtr(T* object) : holder_(nullptr) {
    try {
        clsMomentaryLock guard(GetLock());
        NoCheck_CountHolder* holder = new NoCheck_CountHolder;
        holder_ = holder;
        holder->IncrementCount();
        holder->object = object;
    } catch (...) {
        delete object;
        throw;
    }
}

template <class T>
NoCheck_RCPtr<T>::NoCheck_RCPtr(const NoCheck_RCPtr& other) : holder_(nullptr) {
    if (other.holder_ == nullptr) return;  // copying an empty pointer takes no lock
    clsMomentaryLock guard(GetLock());
    holder_ = other.holder_;
    if (holder_ != nullptr) holder_->IncrementCount();
}

template <class T>
NoCheck_RCPtr<T>& NoCheck_RCPtr<T>::operator=(const NoCheck_RCPtr& other) {
    if (holder_ == other.holder_) return *this;  // includes a = a and two empty pointers
    clsMomentaryLock guard(GetLock());
    if (holder_ == other.holder_) return *this;
    NoCheck_CountHolder* old = holder_;
    holder_ = other.holder_;
    if (holder_ != nullptr) holder_->IncrementCount();
    Release(old);
    return *this;
}

template <class T>
NoCheck_RCPtr<T>::~NoCheck_RCPtr() {
    if (holder_ == nullptr) return;  // an empty pointer takes no lock
    clsMomentaryLock guard(GetLock());
    NoCheck_CountHolder* holder = holder_;
    holder_ = nullptr;
    Release(holder);
}

#endif
