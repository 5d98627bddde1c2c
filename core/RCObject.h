// Reference-count base and the counted pointer whose count lives in a separate
// holder. Counts are atomic; no lock is shared between pointer objects. What
// must not tear (one pointer object copied, assigned or released by several
// threads at once) is serialised on that pointer object alone: the low bit of
// its holder address is a busy flag, held for the few instructions that read
// the holder and count it.
#ifndef TQ_CORE_RCOBJECT_H
#define TQ_CORE_RCOBJECT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

class RCObject {
public:
    RCObject() : count(0) {}
    virtual ~RCObject();

    std::atomic<int> count;

    // Each returns the count its own change produced, so that exactly one
    // release sees 0.
    int IncrementCount() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int DecrementCount() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int ReadCount() const { return count.load(std::memory_order_acquire); }

    RCObject(const RCObject&) = delete;
    RCObject& operator=(const RCObject&) = delete;
};

// Waits a little longer at each call while another thread holds a pointer
// object's busy flag: a pause first, then a yield of the time slice.
void RCPtrBackOff(unsigned attempt);

template <class T>
class NoCheck_RCPtr {
public:
    class NoCheck_CountHolder : public RCObject {
    public:
        NoCheck_CountHolder() : object(nullptr) {}
        ~NoCheck_CountHolder() override;
        T* object;
    };

    NoCheck_RCPtr() : word_(0) {}  // an empty pointer (no holder)
    explicit NoCheck_RCPtr(T* object);
    // A pointer to a new T(args...) that lives in one allocation with its
    // holder; it is shared, counted and destroyed as any other.
    template <class... Args>
    static NoCheck_RCPtr Make(Args&&... args);
    NoCheck_RCPtr(const NoCheck_RCPtr& other);
    NoCheck_RCPtr& operator=(const NoCheck_RCPtr& other);
    ~NoCheck_RCPtr();

    T* operator->() const { return Holder()->object; }
    T& operator*() const { return *Holder()->object; }
    T* get() const {  // null-safe
        NoCheck_CountHolder* holder = Holder();
        return holder ? holder->object : nullptr;
    }
    int Count() const {
        NoCheck_CountHolder* holder = Holder();
        return holder ? holder->ReadCount() : 0;
    }
    bool IsEmpty() const { return Holder() == nullptr; }

private:
    typedef std::uintptr_t Word;
    static const Word kBusy = 1;
    static_assert(alignof(NoCheck_CountHolder) > 1, "the low address bit serves as the busy flag");

    static Word WordOf(NoCheck_CountHolder* holder) { return reinterpret_cast<Word>(holder); }
    static NoCheck_CountHolder* HolderOf(Word word) { return reinterpret_cast<NoCheck_CountHolder*>(word & ~kBusy); }
    NoCheck_CountHolder* Holder() const { return HolderOf(word_.load(std::memory_order_acquire)); }

    // Sets the busy flag (waiting while another thread holds it) and returns the
    // holder; Publish stores a holder and clears the flag.
    NoCheck_CountHolder* Claim() const;
    void Publish(NoCheck_CountHolder* holder) const { word_.store(WordOf(holder), std::memory_order_release); }

    // A holder with room for its object.
    class NoCheck_InlineHolder : public NoCheck_CountHolder {
    public:
        template <class... Args>
        explicit NoCheck_InlineHolder(Args&&... args) {
            this->object = new (storage_) T(std::forward<Args>(args)...);
        }
        ~NoCheck_InlineHolder() override {
            this->object->~T();
            this->object = nullptr;
        }

    private:
        alignas(T) unsigned char storage_[sizeof(T)];
    };

    static void Release(NoCheck_CountHolder* holder) {
        if (holder != nullptr && holder->DecrementCount() == 0) delete holder;
    }

    mutable std::atomic<Word> word_;
};

template <class T>
NoCheck_RCPtr<T>::NoCheck_CountHolder::~NoCheck_CountHolder() {
    if (object != nullptr) delete object;
}

template <class T>
typename NoCheck_RCPtr<T>::NoCheck_CountHolder* NoCheck_RCPtr<T>::Claim() const {
    Word word = word_.load(std::memory_order_relaxed);
    for (unsigned attempt = 0;; ++attempt) {
        if ((word & kBusy) == 0 &&
            word_.compare_exchange_weak(word, word | kBusy, std::memory_order_acquire, std::memory_order_relaxed))
            return HolderOf(word);
        if ((word & kBusy) != 0) {
            RCPtrBackOff(attempt);
            word = word_.load(std::memory_order_relaxed);
        }
    }
}

// The new holder owns `object` from the start: when the holder cannot be made the
// object is deleted rather than leaked.
template <class T>
NoCheck_RCPtr<T>::NoCheck_RCPtr(T* object) : word_(0) {
    NoCheck_CountHolder* holder;
    try {
        holder = new NoCheck_CountHolder;
    } catch (...) {
        delete object;
        throw;
    }
    holder->IncrementCount();
    holder->object = object;
    word_.store(WordOf(holder), std::memory_order_release);
}

template <class T>
template <class... Args>
NoCheck_RCPtr<T> NoCheck_RCPtr<T>::Make(Args&&... args) {
    NoCheck_RCPtr made;
    NoCheck_CountHolder* holder = new NoCheck_InlineHolder(std::forward<Args>(args)...);
    holder->IncrementCount();
    made.word_.store(WordOf(holder), std::memory_order_release);
    return made;
}

template <class T>
NoCheck_RCPtr<T>::NoCheck_RCPtr(const NoCheck_RCPtr& other) : word_(0) {
    if (other.word_.load(std::memory_order_relaxed) == 0) return;  // an empty pointer is copied without a claim
    NoCheck_CountHolder* holder = other.Claim();
    if (holder != nullptr) holder->IncrementCount();
    other.Publish(holder);
    word_.store(WordOf(holder), std::memory_order_relaxed);
}

template <class T>
NoCheck_RCPtr<T>& NoCheck_RCPtr<T>::operator=(const NoCheck_RCPtr& other) {
    if (this == &other || Holder() == other.Holder()) return *this;  // a = a, or one holder already
    // Both objects are claimed, in address order, so that a = b and b = a on
    // two threads cannot wait for each other.
    const bool thisFirst = std::less<const NoCheck_RCPtr*>()(this, &other);
    const NoCheck_RCPtr& first = thisFirst ? *this : other;
    const NoCheck_RCPtr& second = thisFirst ? other : *this;
    NoCheck_CountHolder* firstHolder = first.Claim();
    NoCheck_CountHolder* secondHolder = second.Claim();
    NoCheck_CountHolder* old = thisFirst ? firstHolder : secondHolder;
    NoCheck_CountHolder* shared = thisFirst ? secondHolder : firstHolder;
    if (old == shared) {
        second.Publish(secondHolder);
        first.Publish(firstHolder);
        return *this;
    }
    if (shared != nullptr) shared->IncrementCount();
    other.Publish(shared);
    Publish(shared);
    Release(old);  // after both flags are clear: deleting may release further pointers
    return *this;
}

template <class T>
NoCheck_RCPtr<T>::~NoCheck_RCPtr() {
    if (word_.load(std::memory_order_relaxed) == 0) return;  // an empty pointer claims nothing
    NoCheck_CountHolder* holder = Claim();
    Publish(nullptr);
    Release(holder);
}

#endif
