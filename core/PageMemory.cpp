// Page memory: mmap for large blocks, the heap for the rest.
//
// A freed block is kept, up to kKeptPageMemory bytes in all, for the next
// large request of any size: the stages of a large grammar's load and compile
// free their tables just before the next stage asks for its own, and a block
// taken afresh from the system costs a page fault for each page it touches.
// A kept block serves a smaller request by handing out its head; a larger
// request grows the largest kept block, whose pages move with it.
#include "core/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace {

struct Block {
    char* at;
    size_t bytes;
};

class KeptBlocks {
public:
    // A kept block for `bytes` (whole pages), or nullptr.
    void* Take(size_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        if (count_ == 0) return nullptr;
        size_t best = count_, largest = 0;
        for (size_t i = 0; i < count_; ++i) {
            if (blocks_[i].bytes >= bytes && (best == count_ || blocks_[i].bytes < blocks_[best].bytes)) best = i;
            if (blocks_[i].bytes > blocks_[largest].bytes) largest = i;
        }
        if (best != count_) {
            Block& b = blocks_[best];
            char* head = b.at;
            b.at += bytes;
            b.bytes -= bytes;
            kept_ -= bytes;
            if (b.bytes == 0) Remove(best);
            return head;
        }
        // None is large enough: the largest grows, keeping its pages.
        Block& b = blocks_[largest];
        void* grown = mremap(b.at, b.bytes, bytes, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) return nullptr;
        kept_ -= b.bytes;
        Remove(largest);
        return grown;
    }
    // Keeps a freed block (whole pages), giving back blocks kept before it
    // when there is no room: the newest pages are the likeliest to be in the
    // cache. False when the block alone is more than may be kept.
    bool Keep(char* at, size_t bytes) {
        if (bytes > kKeptPageMemory) return false;
        std::lock_guard<std::mutex> hold(lock_);
        while (count_ > 0 && (kept_ + bytes > kKeptPageMemory || count_ == kSlots)) {
            munmap(blocks_[0].at, blocks_[0].bytes);
            kept_ -= blocks_[0].bytes;
            Remove(0);
        }
        kept_ += bytes;
        for (size_t i = 0; i < count_; ++i) {
            Block& b = blocks_[i];
            if (b.at + b.bytes == at) {
                b.bytes += bytes;
                return true;
            }
            if (at + bytes == b.at) {
                b.at = at;
                b.bytes += bytes;
                return true;
            }
        }
        blocks_[count_++] = Block{at, bytes};
        return true;
    }

private:
    static constexpr size_t kSlots = 32;

    void Remove(size_t i) { blocks_[i] = blocks_[--count_]; }

    std::mutex lock_;
    Block blocks_[kSlots] = {};
    size_t count_ = 0;
    size_t kept_ = 0;
};

KeptBlocks& Kept() {
    // Never destroyed: blocks may be freed by static destructors after it.
    static KeptBlocks* const kept = new KeptBlocks;
    return *kept;
}

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// A block's length in whole pages (an allocated block's length never wraps).
size_t WholePages(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

void* AllocatePageMemory(size_t bytes) {
    if (bytes < kPageMemoryFrom) return ::operator new(bytes);
    if (bytes > SIZE_MAX - PageSize()) throw std::bad_alloc();
    const size_t pages = WholePages(bytes);
    if (void* kept = Kept().Take(pages)) return kept;
    void* block = mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void FreePageMemory(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kPageMemoryFrom) {
        ::operator delete(block);
        return;
    }
    const size_t pages = WholePages(bytes);
    if (!Kept().Keep(static_cast<char*>(block), pages)) munmap(block, pages);
}

namespace {
// Keeps the records after it aligned for any scalar.
constexpr size_t kTableHeader = 16;
}

void* AllocateTableMemory(size_t bytes) {
    if (bytes > SIZE_MAX - kTableHeader) throw std::bad_alloc();
    char* block = static_cast<char*>(AllocatePageMemory(bytes + kTableHeader));
    *reinterpret_cast<size_t*>(block) = bytes + kTableHeader;
    return block + kTableHeader;
}

void FreeTableMemory(void* table) noexcept {
    if (table == nullptr) return;
    char* block = static_cast<char*>(table) - kTableHeader;
    FreePageMemory(block, *reinterpret_cast<size_t*>(block));
}
