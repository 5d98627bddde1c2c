// The core library's process-wide lock.
#include "clsGlobalLock.h"

#include <mutex>

namespace {
std::mutex& GlobalMutex() {
    static std::mutex m;  // built on first use, so usable from other libraries' static initialisers
    return m;
}
}  // namespace

namespace tq {
clsGlobalLock::clsGlobalLock() { GlobalMutex().lock(); }
clsGlobalLock::~clsGlobalLock() { GlobalMutex().unlock(); }
}  // namespace tq
