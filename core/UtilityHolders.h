// Small holders shared by the libraries (a memory-mapped file, a handle with its
// function table, an owned polymorphic object), the watch base template, and a
// counter guarded by one process-wide section.
#ifndef TQ_CORE_UTILITY_HOLDERS_H
#define TQ_CORE_UTILITY_HOLDERS_H

#include <cstddef>
#include <cstdint>

#include "core/clsCS.h"

// A memory-mapped file; the destructor syncs and unmaps an open mapping.
class MemMap {
public:
    virtual ~MemMap();

    int32_t offsetLow = 0;
    int32_t offsetHigh = 0;
    char reserved[4] = {};
    void* address = nullptr;
    size_t length = 0;
    bool mapped = false;
    char fileName[1024] = {};
    char mappedName[1024] = {};
    int descriptor = -1;
};

// A handle with the table of functions that serves it; the third function closes it.
typedef void (*clsBTSExFunction)(void* handle);

class clsBTSEx {
public:
    virtual ~clsBTSEx();

    const clsBTSExFunction* functions = nullptr;
    void* handle = nullptr;
};

namespace TQSTRING {

// Base of the objects a clsVA owns.
class clsVAObject {
public:
    virtual ~clsVAObject() = default;
};

class clsVA {
public:
    virtual ~clsVA();

    char reserved[16] = {};
    clsVAObject* object = nullptr;  // owned
};

}  // namespace TQSTRING

// Empty base named by classes that are watched; it has no fields and no functions.
template <class Derived>
class clsCWatch {};

// One section per library for every guarded counter; internal to the library that
// defines it, so each library constructs and destroys only its own.
extern clsCS g_CounterLock __attribute__((visibility("hidden")));

unsigned int LockedFetchAndIncrement(unsigned int* counter);  // returns the value before
unsigned int LockedRead(unsigned int* counter);
void LockedIncrement(unsigned int* counter);

#endif
