// Critical section over a recursive pthread mutex.
#include "TCriticalSection.h"

#include <ctime>

namespace SRE {

TCriticalSection::TCriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&mutex_); }

bool TCriticalSection::Lock(long timeout) {
    if (timeout < 0) return pthread_mutex_lock(&mutex_) == 0;
    timespec until;
    // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME deadline, so the relative time-out
    // is added to that clock and not to a monotonic one.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout / 1000;
    until.tv_nsec += (timeout % 1000) * 1000000L;
    // 2500 ms added to 100 s + 600000000 ns gives 102 s + 1100000000 ns, carried to 103 s +
    // 100000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return pthread_mutex_timedlock(&mutex_, &until) == 0;
}

void TCriticalSection::Unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace SRE
