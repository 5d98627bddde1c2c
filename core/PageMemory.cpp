// Page memory: mmap for large blocks, the heap for the rest.
#include "core/PageMemory.h"

#include <sys/mman.h>

void* AllocatePageMemory(size_t bytes) {
    if (bytes < kPageMemoryFrom) return ::operator new(bytes);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void FreePageMemory(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kPageMemoryFrom) {
        ::operator delete(block);
        return;
    }
    munmap(block, bytes);
}
