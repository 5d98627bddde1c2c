// Reference-count base and the counted pointer whose count lives in a separate
// holder. Every change of who shares a holder runs under one class-wide lock per
// pointee type (a clsCS created on first use).
#ifndef TQ_CORE_RCOBJECT_H
#define TQ_CORE_RCOBJECT_H

#include <pthread.h>

#include "core/clsCS.h"

class RCObject {
public:
    RCObject();
    virtual ~RCObject();

    int count;
    pthread_mutex_t countMutex;

    RCObject(const RCObject&) = delete;
    RCObject& operator=(const RCObject&) = delete;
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

    explicit NoCheck_RCPtr(T* object);
    NoCheck_RCPtr(const NoCheck_RCPtr& other);
    NoCheck_RCPtr& operator=(const NoCheck_RCPtr& other);
    ~NoCheck_RCPtr();

    T* operator->() const { return holder_->object; }
    T& operator*() const { return *holder_->object; }
    T* get() const { return holder_ ? holder_->object : nullptr; }  // null-safe
    int Count() const { return holder_ ? holder_->count : 0; }
    bool IsEmpty() const { return holder_ == nullptr; }

    static clsCS* GetLock();

private:
    NoCheck_CountHolder* holder_;
};

// Template definitions follow (written with the implementation).

#endif
