// Memory for large scratch tables taken from the system page by page. The heap
// keeps freed blocks resident for reuse; a large grammar is built in stages
// whose scratch tables go before the next stage's tables come, and heap blocks
// would let the peak count both. Freed page blocks are kept for the next large
// request of any size, up to kKeptPageMemory bytes; the rest go back to the
// system at once.
#ifndef TQ_CORE_PAGEMEMORY_H
#define TQ_CORE_PAGEMEMORY_H

#include <cstddef>
#include <memory>
#include <new>

// Blocks from this size on come from the system; smaller ones from the heap,
// which reuses them at once (a fresh page costs a fault each time it is taken).
inline constexpr size_t kPageMemoryFrom = 1024 * 1024;
// Freed page blocks kept for reuse, in all.
inline constexpr size_t kKeptPageMemory = 48 * 1024 * 1024;

// `bytes` of memory aligned for any scalar; throws std::bad_alloc.
void* AllocatePageMemory(size_t bytes);
// Frees a block of AllocatePageMemory; `bytes` as it was asked for.
void FreePageMemory(void* block, size_t bytes) noexcept;

// A block that knows its own size, for tables that outlive the code that sized
// them; freed with FreeTableMemory.
void* AllocateTableMemory(size_t bytes);
void FreeTableMemory(void* block) noexcept;

// An uninitialised table of `n` trivially destructible records.
template <class T>
T* NewTable(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T) - 64) throw std::bad_alloc();
    return static_cast<T*>(AllocateTableMemory(n * sizeof(T)));
}
template <class T>
struct TableDelete {
    void operator()(T* table) const noexcept { FreeTableMemory(const_cast<void*>(static_cast<const void*>(table))); }
};
template <class T>
using TablePtr = std::unique_ptr<T[], TableDelete<T>>;

// A standard allocator over AllocatePageMemory, for scratch vectors.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocatePageMemory(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreePageMemory(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PageAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const PageAllocator<U>&) const { return false; }
};

#endif
