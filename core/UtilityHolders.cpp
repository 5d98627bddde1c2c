// Utility holders' destructors and the guarded counter.
#include "core/UtilityHolders.h"

#include <sys/mman.h>
#include <unistd.h>

MemMap::~MemMap() {
    if (!mapped) return;
    // MS_SYNC blocks until changed pages are written, and it must run while the range is still
    // mapped.
    msync(address, length, MS_SYNC);
    munmap(address, length);
    close(descriptor);
    descriptor = -1;
    mapped = false;
    mappedName[0] = '\0';
    address = nullptr;
    offsetLow = 0;
    offsetHigh = 0;
    length = 0;
}

clsBTSEx::~clsBTSEx() {
    // The handle is passed on even when null; only the table and its third entry are checked.
    if (functions != nullptr && functions[2] != nullptr) functions[2](handle);
}

namespace TQSTRING {

clsVA::~clsVA() {
    if (object != nullptr) {
        delete object;
        object = nullptr;
    }
}

}  // namespace TQSTRING

clsCS g_CounterLock;

// Reading and storing under one guard gives concurrent callers distinct values: a counter at 4
// returns 4 and becomes 5; 0xFFFFFFFF wraps to 0.
unsigned int LockedFetchAndIncrement(unsigned int* counter) {
    clsMomentaryLock guard(&g_CounterLock);
    unsigned int value = *counter;
    *counter = value + 1;
    return value;
}

unsigned int LockedRead(unsigned int* counter) {
    clsMomentaryLock guard(&g_CounterLock);
    // The value is copied out before the guard leaves the section.
    return *counter;
}

void LockedIncrement(unsigned int* counter) {
    clsMomentaryLock guard(&g_CounterLock);
    *counter += 1;
}
