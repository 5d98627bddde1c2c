// The recogniser side's critical section: re-entrant for its holder, exclusive
// for every other thread, with and without a time-out.
#include "TCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

namespace {

// Runs `work`, failing the whole test binary at once if it has not ended within
// `limit`: a lost wake-up would otherwise hang until the test driver's limit.
template <class Work>
void EndsWithin(std::chrono::seconds limit, Work work) {
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!ended.load()) {
            if (std::chrono::steady_clock::now() > give_up) {
                std::fprintf(stderr, "the threads did not end within %lld s: a waiter was never woken\n",
                             static_cast<long long>(limit.count()));
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    work();
    ended = true;
    watchdog.join();
}

void BusyFor(std::chrono::microseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace

// Threads that each come straight back for the section, holding it for about a
// parse each time, all get it while the others keep it busy.
TEST(TCriticalSection, ThreadsKeepingItBusyAllGetTurns) {
    SRE::TCriticalSection cs;
    const int kThreads = 6;
    const long kWanted = 5;
    std::vector<long> entries(kThreads, 0);
    std::atomic<int> satisfied{0};
    std::atomic<bool> stop{false};
    EndsWithin(std::chrono::seconds(60), [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                while (!stop.load()) {
                    cs.Lock(-1);
                    if (++entries[t] == kWanted) satisfied.fetch_add(1);
                    BusyFor(std::chrono::microseconds(30));
                    cs.Unlock();
                }
            });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (satisfied.load() < kThreads && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
        for (std::thread& thread : threads) thread.join();
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_GE(entries[t], kWanted) << "thread " << t;
}

// Waiters with short time-outs give up among waiters without one: a wake a
// leaving waiter took reaches the others, every entry is counted once, and the
// section is free for a newcomer at the end.
TEST(TCriticalSection, WaitersGivingUpLeaveTheSectionToTheOthers) {
    SRE::TCriticalSection cs;
    const int kThreads = 8;
    const int kRounds = 400;
    long inside = 0;
    std::atomic<long> entered{0};
    std::atomic<long> gave_up{0};
    EndsWithin(std::chrono::seconds(60), [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    const long timeout = t % 2 == 0 ? -1 : i % 3;  // without limit, or 0-2 ms
                    if (!cs.Lock(timeout)) {
                        gave_up.fetch_add(1);
                        continue;
                    }
                    ++inside;
                    BusyFor(std::chrono::microseconds(i % 7 == 0 ? 600 : 20));
                    cs.Unlock();
                    entered.fetch_add(1);
                }
            });
        for (std::thread& thread : threads) thread.join();
    });
    EXPECT_EQ(inside, entered.load());
    EXPECT_EQ(entered.load() + gave_up.load(), long{kThreads} * kRounds);
    EXPECT_GT(gave_up.load(), 0) << "the time-outs were never reached: the test shows nothing";
    // Free again for a newcomer.
    EXPECT_TRUE(cs.Lock(0));
    cs.Unlock();
}
