// Page memory: freed blocks serve later requests of other sizes, live blocks
// never share memory, and tables remember their size.
#include "core/PageMemory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMB = 1024 * 1024;

long MinorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Live {
    unsigned char* at;
    size_t bytes;
    unsigned char fill;
};

bool Intact(const Live& b) {
    for (size_t i = 0; i < b.bytes; i += 509)
        if (b.at[i] != b.fill) return false;
    return b.at[b.bytes - 1] == b.fill;
}

// Rounds of blocks from under a megabyte to twelve, some not whole pages,
// freed in a shuffled order: a block given out twice, or split or grown over
// a live one, shows as another block's bytes.
void Churn(unsigned seed, int rounds) {
    std::mt19937 random(seed);
    const size_t sizes[] = {kMB - 1, kMB, kMB + 4, 3 * kMB + 100, 2 * kMB, 7 * kMB + 1, 12 * kMB, 5000};
    std::vector<Live> live;
    unsigned char fill = static_cast<unsigned char>(seed);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 6; ++i) {
            const size_t bytes = sizes[random() % (sizeof sizes / sizeof sizes[0])];
            auto* at = static_cast<unsigned char*>(AllocatePageMemory(bytes));
            std::memset(at, ++fill, bytes);
            live.push_back({at, bytes, fill});
        }
        std::shuffle(live.begin(), live.end(), random);
        while (live.size() > 2) {
            ASSERT_TRUE(Intact(live.back())) << "round " << round << ", " << live.back().bytes << " bytes";
            FreePageMemory(live.back().at, live.back().bytes);
            live.pop_back();
        }
    }
    for (const Live& b : live) {
        ASSERT_TRUE(Intact(b));
        FreePageMemory(b.at, b.bytes);
    }
}

TEST(PageMemoryTest, LiveBlocksNeverShareMemory) { Churn(7, 40); }

TEST(PageMemoryTest, ThreadsShareTheKeptBlocksSafely) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back([t] { Churn(100 + t, 15); });
    for (auto& thread : threads) thread.join();
}

// The point of keeping blocks: one stage's freed pages are the next stage's,
// whatever the sizes, without a fault for each page.
TEST(PageMemoryTest, FreedPagesServeRequestsOfOtherSizes) {
    const size_t first = 8 * kMB;
    void* block = AllocatePageMemory(first);
    std::memset(block, 1, first);
    FreePageMemory(block, first);

    const long before = MinorFaults();
    const size_t parts[] = {3 * kMB, 2 * kMB + 12, 3 * kMB - 4096};
    std::vector<void*> taken;
    for (size_t bytes : parts) {
        taken.push_back(AllocatePageMemory(bytes));
        std::memset(taken.back(), 2, bytes);
    }
    for (size_t i = 0; i < taken.size(); ++i) FreePageMemory(taken[i], parts[i]);
    void* larger = AllocatePageMemory(first + 2 * kMB);  // the kept pages and a little more
    std::memset(larger, 3, first);
    const long faults = MinorFaults() - before;
    FreePageMemory(larger, first + 2 * kMB);
    EXPECT_LT(faults, static_cast<long>(first / 4096 / 4));
}

TEST(PageMemoryTest, TablesOfAnySizeAreFreedWithoutTheirSize) {
    for (size_t n : {size_t{1}, size_t{1000}, kMB / 8 - 2, kMB / 8, 3 * kMB}) {
        uint64_t* table = NewTable<uint64_t>(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % alignof(std::max_align_t), 0u);
        for (size_t i = 0; i < n; ++i) table[i] = i;
        EXPECT_EQ(table[n - 1], n - 1);
        TablePtr<uint64_t> owner(table);
    }
    TablePtr<char> none;
    EXPECT_THROW(NewTable<uint64_t>(SIZE_MAX / 4), std::bad_alloc);
}

}  // namespace
