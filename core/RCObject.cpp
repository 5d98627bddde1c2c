// Count holder base, and the wait of a thread that meets a busy pointer object.
#include "core/RCObject.h"

#include <thread>

RCObject::~RCObject() = default;

void RCPtrBackOff(unsigned attempt) {
    // A pointer object is busy for a handful of instructions; a holder that was
    // preempted meanwhile is waited for by giving up the time slice.
    if (attempt < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        return;
    }
    std::this_thread::yield();
}
