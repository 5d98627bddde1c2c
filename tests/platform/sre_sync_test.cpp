// The recogniser side's critical section: re-entrant for its holder, exclusive
// for every other thread, with and without a time-out.
#include "TCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(TCriticalSection, ReentrantForItsHolderExclusiveForOthers) {
    SRE::TCriticalSection cs;
    ASSERT_TRUE(cs.Lock(-1));
    ASSERT_TRUE(cs.Lock(-1));  // the holder takes it again
    std::atomic<bool> entered{false};
    // The other thread's Lock(-1) waits without a time-out and must return after the second
    // Unlock, not after the first.
    std::thread other([&] {
        cs.Lock(-1);
        entered = true;
        cs.Unlock();
    });
    cs.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load()) << "released once of twice: still held";
    cs.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(TCriticalSection, TimeOutGivesUpOnlyWhileAnotherThreadHoldsIt) {
    SRE::TCriticalSection cs;
    EXPECT_TRUE(cs.Lock(0));
    EXPECT_TRUE(cs.Lock(0));  // the holder never waits
    bool gotIt = true;
    // The attempt runs on another thread, since the holder would succeed at once; join comes
    // before gotIt is read, so a plain bool is enough.
    std::thread([&] { gotIt = cs.Lock(30); }).join();
    EXPECT_FALSE(gotIt);
    cs.Unlock();
    cs.Unlock();
    std::thread([&] {
        gotIt = cs.Lock(30);
        // Unlocked by the thread that took it, as the section belongs to its holder.
        if (gotIt) cs.Unlock();
    }).join();
    EXPECT_TRUE(gotIt);
}

TEST(TCriticalSection, CountsStayExactUnderContention) {
    SRE::TCriticalSection cs;
    // A plain long: the section alone keeps the increments apart, and 4 threads of 20000 must give
    // 80000. The inner Unlock must not let another thread in.
    long counter = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 20000; ++i) {
                cs.Lock(-1);
                cs.Lock(-1);
                ++counter;
                cs.Unlock();
                cs.Unlock();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000);
}
