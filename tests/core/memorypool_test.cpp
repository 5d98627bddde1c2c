// Parse-time memory pool: one chunk per request, totals, reset and the report.
#include "core/posix_gpmemorypool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises the pool through its public chunk list as well as its return values, so the layout
// itself is under test. The first tests use allocate, which gives each request a chunk of its own
// with four spare bytes and puts it at the head of the list. The PoolCarving tests use
// CarvePoolMemory and CarvePoolText, which share blocks of the same pool, records from the front
// and texts from the end. Two helpers support the exact comparison of the printed report: one
// captures it, the other builds the line expected for a chunk.
std::string Report(clsMemoryPool& pool) {
    testing::internal::CaptureStdout();
    pool.report();
    return testing::internal::GetCapturedStdout();
}

// The end address is mem plus the requested size, so the four spare bytes are left out of the
// range. Pointers are printed with the same %p here and in the expected text, whose form differs
// between platforms.
std::string ChunkLine(const clsMemoryChunk* c) {
    char line[128];
    std::snprintf(line, sizeof line, "chunk: from:%p to:%p size:%u\n", static_cast<void*>(c->mem),
                  static_cast<void*>(c->mem + c->size), static_cast<unsigned>(c->size));
    return line;
}

TEST(MemoryPoolTest, NewPoolReportsOnlyBeginAndEnd) {
    clsMemoryPool pool(0);
    EXPECT_EQ(pool.total(), 0u);
    EXPECT_EQ(pool.listOfMemoryChunks, nullptr);
    // The begin line ends in a newline, the end line does not.
    EXPECT_EQ(Report(pool), "begin:mem pool report:\nend:mem pool report");
}

TEST(MemoryPoolTest, EachRequestGetsItsOwnChunkNewestFirst) {
    clsMemoryPool pool(0);
    void* p10 = pool.allocate(10);
    void* p20 = pool.allocate(20);
    void* p30 = pool.allocate(30);
    // Each request costs its size plus four: 14 + 24 + 34 = 72.
    EXPECT_EQ(pool.total(), 72u);

    const clsMemoryChunk* c30 = pool.listOfMemoryChunks;
    ASSERT_NE(c30, nullptr);
    const clsMemoryChunk* c20 = c30->next;
    ASSERT_NE(c20, nullptr);
    const clsMemoryChunk* c10 = c20->next;
    ASSERT_NE(c10, nullptr);
    EXPECT_EQ(c10->next, nullptr);
    // The caller's pointer is the chunk's mem itself, with no header in between.
    EXPECT_EQ(c30->mem, p30);
    EXPECT_EQ(c20->mem, p20);
    EXPECT_EQ(c10->mem, p10);
    EXPECT_EQ(c30->allocatedSize, 34u);

    EXPECT_EQ(Report(pool), "begin:mem pool report:\n" + ChunkLine(c30) + ChunkLine(c20) + ChunkLine(c10) +
                                "end:mem pool report");
}

TEST(MemoryPoolTest, ResetEmptiesAndThePoolServesAgain) {
    clsMemoryPool pool(0);
    pool.allocate(10);
    pool.allocate(20);
    pool.reset(1000);
    EXPECT_EQ(pool.listOfMemoryChunks, nullptr);
    EXPECT_EQ(pool.total(), 0u);
    EXPECT_EQ(pool.chunkSize(), 1000u);

    // One chunk of 5 + 4 = 9 bytes results: the chunk size of 1000 set by the reset does not round
    // the request up.
    pool.expandStorage(5);
    ASSERT_NE(pool.listOfMemoryChunks, nullptr);
    EXPECT_EQ(pool.listOfMemoryChunks->next, nullptr);
    EXPECT_EQ(pool.total(), 9u);
}

TEST(MemoryPoolTest, ZeroByteRequestGetsAFourByteBlock) {
    clsMemoryPool pool(0);
    // The four spare bytes alone make up the block, so even an empty request yields a usable
    // address.
    ASSERT_NE(pool.allocate(0), nullptr);
    EXPECT_EQ(pool.listOfMemoryChunks->size, 0u);
    EXPECT_EQ(pool.listOfMemoryChunks->allocatedSize, 4u);
    EXPECT_EQ(pool.total(), 4u);
}

TEST(MemoryPoolTest, RequestTooLargeForTheSlackThrowsAndLeavesThePool) {
    clsMemoryPool pool(0);
    pool.allocate(8);
    clsMemoryChunk* before = pool.listOfMemoryChunks;
    // Adding four to SIZE_MAX - 1 wraps round to 2, so an unchecked sum would yield a tiny block
    // for a huge request.
    EXPECT_THROW(pool.allocate(SIZE_MAX - 1), std::bad_alloc);
    // The failed request must not touch the list or the count: the first chunk remains, with 8 + 4
    // = 12 bytes.
    EXPECT_EQ(pool.listOfMemoryChunks, before);
    EXPECT_EQ(pool.total(), 12u);
}

}  // namespace

// Small records carved from shared pool blocks: aligned, disjoint, and released
// with the pool.
TEST(PoolCarving, SmallRecordsShareBlocksLargeOnesGetTheirOwn) {
    clsMemoryPool pool(0);
    std::vector<char*> pieces;
    for (size_t size : {0u, 1u, 7u, 16u, 100u, 4096u}) {
        char* p = static_cast<char*>(CarvePoolMemory(&pool, size));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(double)) << size;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(void*)) << size;
        std::memset(p, 0x5a, size);
        pieces.push_back(p);
    }
    int chunks = 0;
    for (clsMemoryChunk* c = pool.listOfMemoryChunks; c != nullptr; c = c->next) ++chunks;
    EXPECT_EQ(1, chunks) << "all six fit one block";
    // Strictly rising addresses mean that the zero-byte piece also takes up space; otherwise it
    // would share its address with the next one.
    for (size_t i = 1; i < pieces.size(); ++i) EXPECT_LT(pieces[i - 1], pieces[i]);

    char* large = static_cast<char*>(CarvePoolMemory(&pool, 10000));
    EXPECT_EQ(large, pool.listOfMemoryChunks->mem) << "a large request is a chunk of its own";
    // A reserved of zero marks a chunk that is not open for carving; a shared block has a non-zero
    // value.
    EXPECT_EQ(0u, pool.listOfMemoryChunks->reserved);
    char* next = static_cast<char*>(CarvePoolMemory(&pool, 8));
    EXPECT_NE(next, large);
    EXPECT_NE(0u, pool.listOfMemoryChunks->reserved) << "carving goes on in a new block";

    // Many records: every one inside a block of the pool.
    for (int i = 0; i < 20000; ++i) CarvePoolMemory(&pool, 24);
    pool.reset(0);
    EXPECT_EQ(nullptr, pool.listOfMemoryChunks);
    EXPECT_EQ(0u, pool.total());
}

// Texts share the records' blocks without costing them alignment: records go on
// from the front, texts unrounded from the end, and the two never meet.
TEST(PoolCarving, TextsPackFromTheEndOfTheRecordsBlock) {
    clsMemoryPool pool(0);
    char* first = static_cast<char*>(CarvePoolMemory(&pool, 24));
    char* five = CarvePoolText(&pool, 5);
    char* three = CarvePoolText(&pool, 3);
    char* second = static_cast<char*>(CarvePoolMemory(&pool, 8));
    // The front moved only by the first record's 24 bytes, although 8 bytes of text were taken in
    // between.
    EXPECT_EQ(first + 24, second) << "no padding after the texts";
    // Texts grow downwards, so the later one lies directly below the earlier one.
    EXPECT_EQ(three + 3, five) << "texts packed without gaps";
    const clsMemoryChunk* block = pool.listOfMemoryChunks;
    EXPECT_EQ(block->mem + block->size, five + 5);
    EXPECT_NE(CarvePoolText(&pool, 0), CarvePoolText(&pool, 0)) << "an empty text has an address of its own";

    // Filling blocks from both ends: every piece inside one block, aligned
    // records, and nothing written over.
    std::vector<std::pair<char*, size_t>> pieces;
    for (int i = 0; i < 30000; ++i) {
        // Lengths run from 1 to 13 and repeat, so most of them would upset the records' alignment
        // if they were taken from the front.
        const size_t textSize = static_cast<size_t>(1 + i % 13);
        char* record = static_cast<char*>(CarvePoolMemory(&pool, 16));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(record) % alignof(double));
        char* text = CarvePoolText(&pool, textSize);
        // A record and its text carry the same mark, and the next pair a different one, so an
        // overlap between pairs changes a byte that is checked later.
        std::memset(record, static_cast<int>(i & 0x7f), 16);
        std::memset(text, static_cast<int>(i & 0x7f), textSize);
        pieces.emplace_back(record, 16);
        pieces.emplace_back(text, textSize);
    }
    int blocks = 0;
    for (const clsMemoryChunk* c = pool.listOfMemoryChunks; c != nullptr; c = c->next) {
        ++blocks;
        // Here reserved counts one more than the bytes used by records, hence the subtraction. The
        // two ends together may fill the block but not pass each other.
        EXPECT_LE(c->reserved - 1 + c->textReserved, c->size);
    }
    EXPECT_GT(blocks, 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Pieces were stored in pairs, so i / 2 gives back the loop number: piece 261 belongs to
        // round 130, and 130 & 0x7f is 2.
        const char mark = static_cast<char>((i / 2) & 0x7f);
        for (size_t k = 0; k < pieces[i].second; ++k) ASSERT_EQ(mark, pieces[i].first[k]) << i;
    }

    char* large = CarvePoolText(&pool, 10000);
    EXPECT_EQ(large, pool.listOfMemoryChunks->mem) << "a large text is a chunk of its own";
}
