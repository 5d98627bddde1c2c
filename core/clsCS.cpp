// Re-entrant critical section and its scope guard. The platform section is a
// recursive mutex, so the owning thread may enter again.
#include "core/clsCS.h"

#include "linux_win32.h"

clsCS::clsCS() : locked_(false) { InitializeCriticalSection(&section_); }

clsCS::~clsCS() { DeleteCriticalSection(&section_); }

void clsCS::Enter() {
    EnterCriticalSection(&section_);
    locked_ = true;
}

void clsCS::Leave() {
    locked_ = false;
    LeaveCriticalSection(&section_);
}

clsMomentaryLock::clsMomentaryLock(clsCS* section) : section_(section) { section_->Enter(); }

clsMomentaryLock::~clsMomentaryLock() { section_->Leave(); }
