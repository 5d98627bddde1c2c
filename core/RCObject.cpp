// Count holder base: the count and the mutex that guards its changes.
#include "core/RCObject.h"

RCObject::RCObject() : count(0) { pthread_mutex_init(&countMutex, nullptr); }

RCObject::~RCObject() { pthread_mutex_destroy(&countMutex); }
