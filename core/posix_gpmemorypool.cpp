// Parse-time arena: one chunk per request, all chunks freed together.
#include "core/posix_gpmemorypool.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/PageMemory.h"

namespace {
const size_t kChunkSlack = 4;  // every block is 4 bytes longer than asked for
const size_t kCarveBlock = 32768;
// Carving blocks grow with the pool up to this size: a large parse then takes
// its memory from the system in few large blocks, which go back to it whole
// when the pool is freed.
const size_t kLargestCarveBlock = 1u << 20;
// Carved records hold pointers, integers and doubles, never long double.
const size_t kCarveAlign = alignof(double) > alignof(void*) ? alignof(double) : alignof(void*);
}

clsMemoryChunk::clsMemoryChunk(clsMemoryChunk* next, size_t size)
    : next(next), mem(nullptr), size(size), reserved(0), allocatedSize(0), textReserved(0) {
    // A size so large that the slack would wrap must not yield a tiny block.
    if (size > SIZE_MAX - kChunkSlack) throw std::bad_alloc();
    mem = static_cast<char*>(AllocatePageMemory(size + kChunkSlack));
    allocatedSize = size + kChunkSlack;
    assert(mem);
}

clsMemoryChunk::~clsMemoryChunk() { FreePageMemory(mem, allocatedSize); }

void clsMemoryChunk::print() {
    std::printf("chunk: from:%p to:%p size:%u\n", static_cast<void*>(mem),
                static_cast<void*>(mem + size), static_cast<unsigned>(size));
}

clsMemoryPool::clsMemoryPool(size_t chunkSize)
    : listOfMemoryChunks(nullptr), chunkSize_(chunkSize), total_(0) {}

clsMemoryPool::~clsMemoryPool() { freeAll(); }

void clsMemoryPool::freeAll() {
    while (listOfMemoryChunks != nullptr) {
        clsMemoryChunk* chunk = listOfMemoryChunks;
        listOfMemoryChunks = chunk->next;
        delete chunk;
    }
}

void clsMemoryPool::expandStorage(size_t size) {
    listOfMemoryChunks = new clsMemoryChunk(listOfMemoryChunks, size);
    total_ += listOfMemoryChunks->allocatedSize;
    assert(listOfMemoryChunks);
}

void* clsMemoryPool::allocate(size_t size) {
    expandStorage(size);
    return listOfMemoryChunks->mem;
}

void clsMemoryPool::reset(size_t chunkSize) {
    chunkSize_ = chunkSize;
    freeAll();
    total_ = 0;
}

void clsMemoryPool::report() {
    std::printf("begin:mem pool report:\n");
    for (clsMemoryChunk* chunk = listOfMemoryChunks; chunk != nullptr; chunk = chunk->next) chunk->print();
    std::printf("end:mem pool report");
    std::fflush(stdout);
}

namespace {

// The pool's current carving block with `piece` bytes free between its records
// and its texts, or a new block.
clsMemoryChunk* CarvingBlock(clsMemoryPool* pool, size_t piece) {
    clsMemoryChunk* block = pool->listOfMemoryChunks;
    if (block == nullptr || block->reserved == 0 || block->size - (block->reserved - 1) - block->textReserved < piece) {
        const size_t grown = pool->total() / 4 > kCarveBlock ? pool->total() / 4 : kCarveBlock;
        pool->expandStorage(grown < kLargestCarveBlock ? grown : kLargestCarveBlock);
        block = pool->listOfMemoryChunks;
        block->reserved = 1;
    }
    return block;
}

}  // namespace

void* CarvePoolMemory(clsMemoryPool* pool, size_t size) {
    if (size > kCarveBlock / 8) return pool->allocate(size);
    // Every record gets an address of its own, an empty one too.
    const size_t piece = ((size ? size : 1) + kCarveAlign - 1) & ~(kCarveAlign - 1);
    clsMemoryChunk* block = CarvingBlock(pool, piece);
    char* memory = block->mem + (block->reserved - 1);
    block->reserved += piece;
    return memory;
}

char* CarvePoolText(clsMemoryPool* pool, size_t size) {
    if (size > kCarveBlock / 8) return static_cast<char*>(pool->allocate(size));
    const size_t piece = size ? size : 1;
    clsMemoryChunk* block = CarvingBlock(pool, piece);
    block->textReserved += piece;
    return block->mem + block->size - block->textReserved;
}
