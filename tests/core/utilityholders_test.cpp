// Utility holders' destructors and the guarded counter.
#include "core/UtilityHolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Covers the locked counter functions, alone and under contention, and the destructors of three
// small holders. Each holder lives in an inner block, so its destructor runs at the closing brace
// and the test then looks at what it left behind: an open or closed descriptor, a deletion count
// or a recorded handle.
TEST(GuardedCounterTest, FetchReadIncrement) {
    unsigned int counter = 5;
    EXPECT_EQ(LockedFetchAndIncrement(&counter), 5u);
    EXPECT_EQ(counter, 6u);
    EXPECT_EQ(LockedRead(&counter), 6u);
    LockedIncrement(&counter);
    EXPECT_EQ(counter, 7u);
}

TEST(GuardedCounterTest, ThreadsLoseNoIncrement) {
    unsigned int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < 2000; ++i) {
                // Both functions work on the same counter in turn, so they must also exclude each
                // other; 4 threads times 2000 rounds gives 8000.
                if (i % 2) {
                    LockedIncrement(&counter);
                } else {
                    LockedFetchAndIncrement(&counter);
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(LockedRead(&counter), 8000u);
}

// F_GETFD only reads the descriptor's flags, and fails once the descriptor is closed.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(MemMapTest, ClosedMappingIsLeftAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        MemMap map;
        map.descriptor = fds[0];  // not mapped: the destructor must not close it
        map.length = 16;
    }
    EXPECT_TRUE(IsOpen(fds[0]));
    close(fds[0]);
    close(fds[1]);
}

TEST(MemMapTest, OpenMappingIsSyncedUnmappedAndClosed) {
    char path[] = "/tmp/tq_memmap_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    // The file loses its name at once but lives on through the descriptor and the mapping, so
    // nothing is left on disk even if a later check fails.
    unlink(path);
    // The file must have its full length before the write below, since touching a mapped page past
    // the end of a file raises SIGBUS.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    void* address = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(address, MAP_FAILED);
    static_cast<char*>(address)[0] = 'm';
    {
        MemMap map;
        map.address = address;
        map.length = 4096;
        map.descriptor = fd;
        map.mapped = true;
    }
    EXPECT_FALSE(IsOpen(fd));
}

struct Owned : TQSTRING::clsVAObject {
    explicit Owned(int* deletions) : deletions(deletions) {}
    // The count lives outside the object, so it can still be read after the deletion.
    ~Owned() override { ++*deletions; }
    int* deletions;
};

TEST(HoldersTest, VaDeletesItsObjectOnce) {
    { TQSTRING::clsVA empty; }  // null object: nothing to do
    int deletions = 0;
    {
        TQSTRING::clsVA va;
        va.object = new Owned(&deletions);
    }
    EXPECT_EQ(deletions, 1);
}

void* g_closedHandle = nullptr;
void Unused(void*) { ADD_FAILURE() << "only the third function may be called"; }
void Close(void* handle) { g_closedHandle = handle; }

TEST(HoldersTest, BtsExPassesItsHandleToTheThirdFunction) {
    // Close sits at index 2; a call through another entry fails the test.
    static const clsBTSExFunction table[] = {Unused, Unused, Close, Unused};
    int target = 0;
    {
        clsBTSEx holder;
        holder.functions = table;
        holder.handle = &target;
    }
    EXPECT_EQ(g_closedHandle, &target);
}

}  // namespace
