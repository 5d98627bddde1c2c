// Win32-style events, critical sections and tick count.
#include "linux_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Win32Event, AutoResetReleasesOneWaitThenTimesOut) {
    // The second argument FALSE asks for auto-reset and the third for a start unsignalled. A wait
    // that succeeds takes the signal with it.
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);  // reset by the wait above
    CloseHandle(e);
}

TEST(Win32Event, ManualResetStaysSignalledUntilReset) {
    HANDLE e = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    // With manual reset a wait leaves the signal in place, so the second one succeeds as well.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Win32Event, InfiniteWaitReturnsWhenAnotherThreadSignals) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Either order of SetEvent and the wait works, because the event stays signalled until a wait
    // takes it.
    std::thread t([e] { SetEvent(e); });
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    t.join();
    CloseHandle(e);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Win32CriticalSection, ReentrantForOwnerExclusiveForOthers) {
    pthread_mutex_t cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // must not deadlock
    std::atomic<bool> entered{false};
    std::thread t([&] {
        EnterCriticalSection(&cs);
        entered = true;
        LeaveCriticalSection(&cs);
    });
    // The first leave brings two entries down to one, so the other thread stays out until the
    // second leave.
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());  // still held once
    LeaveCriticalSection(&cs);
    t.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&cs);
}

TEST(Win32Tick, Advances) {
    DWORD a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    DWORD b = GetTickCount();
    // The unsigned difference stays right when the tick count wraps. The bound of 10 against a
    // sleep of 15 allows for a coarse tick.
    EXPECT_GE(static_cast<DWORD>(b - a), 10u);
}
