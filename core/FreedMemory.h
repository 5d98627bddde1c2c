// Hands the pages of freed heap blocks back to the system. A large grammar is
// built in stages whose scratch structures are many small blocks; the allocator
// keeps such blocks resident after they are freed, and the next stage's large
// tables take fresh pages beside them, so the peak would count both.
#ifndef TQ_CORE_FREEDMEMORY_H
#define TQ_CORE_FREEDMEMORY_H

#include <cstddef>

// Worth doing once at least this much was freed since the last call.
inline constexpr size_t kReturnFreedMemoryAfter = 2u << 20;

// Returns the free pages of the heap to the system; the blocks stay usable.
void ReturnFreedMemory();

#endif
