// Arena for records that live exactly as long as one parse. Every request gets a
// chunk of its own; chunks are freed all at once by reset() or the destructor.
#ifndef TQ_CORE_POSIX_GPMEMORYPOOL_H
#define TQ_CORE_POSIX_GPMEMORYPOOL_H

#include <cstddef>

class clsMemoryChunk {
public:
    clsMemoryChunk(clsMemoryChunk* next, size_t size);
    virtual ~clsMemoryChunk();
    void print();

    clsMemoryChunk* next;
    char* mem;
    size_t size;
    size_t reserved;
    size_t allocatedSize;
    size_t textReserved;  // carving blocks: bytes of text carved from the end

    clsMemoryChunk(const clsMemoryChunk&) = delete;
    clsMemoryChunk& operator=(const clsMemoryChunk&) = delete;
};

class clsMemoryPool {
public:
    explicit clsMemoryPool(size_t chunkSize = 0);
    ~clsMemoryPool();

    void expandStorage(size_t size);
    void* allocate(size_t size);
    void reset(size_t chunkSize);
    void report();

    size_t total() const { return total_; }
    size_t chunkSize() const { return chunkSize_; }

    clsMemoryChunk* listOfMemoryChunks;

    clsMemoryPool(const clsMemoryPool&) = delete;
    clsMemoryPool& operator=(const clsMemoryPool&) = delete;

private:
    void freeAll();
    size_t chunkSize_;
    size_t total_;
};

// For users with many small records: carves `size` bytes (aligned for pointers,
// integers and doubles; without the four bytes of slack that `allocate` adds)
// out of shared blocks of the pool, so that a record costs no chunk of its own. Carving blocks are chunks of the
// pool like any other and go with it; a block marks itself through the chunk
// field the pool leaves alone (`reserved`: bytes used + 1). Requests larger
// than a block's eighth get a chunk of their own.
void* CarvePoolMemory(clsMemoryPool* pool, size_t size);

// The same for text, which needs no alignment: carved unrounded from the end of
// the block that records are carved from the front of, so that short strings
// between records cost no padding.
char* CarvePoolText(clsMemoryPool* pool, size_t size);

#endif
