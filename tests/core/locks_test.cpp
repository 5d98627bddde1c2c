// Re-entrant sections, counted pointers and the store-lock guards.
#include "core/RCObject.h"
#include "core/RWLock.h"
#include "core/clsCS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Pointee that counts its deletions.
struct Counted {
    static int deleted;
    virtual ~Counted() { ++deleted; }
};
int Counted::deleted = 0;

using CountedPtr = NoCheck_RCPtr<Counted>;

class CountedPtrTest : public ::testing::Test {
protected:
    // The counter is static and outlives each test, so it must start again from zero.
    void SetUp() override { Counted::deleted = 0; }
};

// A pointer made from null still gets a holder, with a count of 1 and no object. This differs from
// a default-made pointer, which has no holder and a count of 0.
TEST_F(CountedPtrTest, NullObjectStillHasAHolder) {
    {
        CountedPtr p(nullptr);
        EXPECT_FALSE(p.IsEmpty());
        EXPECT_EQ(p.Count(), 1);
        EXPECT_EQ(p.get(), nullptr);
    }
    EXPECT_EQ(Counted::deleted, 0);
}

TEST_F(CountedPtrTest, EmptyPointersStayEmpty) {
    CountedPtr empty;
    // Copying an empty pointer must not create a holder on the way.
    CountedPtr copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Count(), 0);

    CountedPtr a(new Counted);
    a = empty;  // a was the last sharer: the object goes
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(Counted::deleted, 1);
}

TEST_F(CountedPtrTest, AssigningASharedHolderChangesNothing) {
    CountedPtr a(new Counted);
    // With a single sharer, dropping the old holder before taking the new one would delete the
    // object that is being assigned.
    a = a;
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(Counted::deleted, 0);

    CountedPtr b(a);
    Counted* object = a.get();
    // These are two pointers with one holder, so comparing the addresses of the pointers would not
    // reveal it. The count must come back to 2 each time.
    a = b;
    b = a;
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(b.get(), object);
    EXPECT_EQ(Counted::deleted, 0);
}

TEST_F(CountedPtrTest, AssignmentMovesToTheOtherHolder) {
    CountedPtr a(new Counted);
    CountedPtr b(new Counted);
    Counted* second = b.get();
    a = b;
    EXPECT_EQ(Counted::deleted, 1);  // a's first object had no other sharer
    EXPECT_EQ(a.get(), second);
    EXPECT_EQ(b.Count(), 2);
}

// Each sharer sits in a unique_ptr so that the test can end its life at a chosen moment and watch
// the count go from 3 to 1 before the object goes.
TEST_F(CountedPtrTest, LastSharerDeletesOnce) {
    auto a = std::make_unique<CountedPtr>(new Counted);
    auto b = std::make_unique<CountedPtr>(*a);
    auto c = std::make_unique<CountedPtr>(*b);
    EXPECT_EQ(c->Count(), 3);
    a.reset();
    b.reset();
    EXPECT_EQ(Counted::deleted, 0);
    EXPECT_EQ(c->Count(), 1);
    c.reset();
    EXPECT_EQ(Counted::deleted, 1);
}

// Used by this test alone, so no earlier test can have made the lock for this type.
struct FirstUse {};

TEST(ClassLockTest, ConcurrentFirstUseMakesOneLock) {
    std::atomic<bool> go{false};
    clsCS* seen[2] = {nullptr, nullptr};
    // Both threads spin until go is set, so that their first calls come as close together as
    // possible. Each writes only its own slot of seen.
    auto take = [&](int i) {
        while (!go.load()) std::this_thread::yield();
        seen[i] = NoCheck_RCPtr<FirstUse>::GetLock();
    };
    std::thread t0(take, 0), t1(take, 1);
    go = true;
    t0.join();
    t1.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], NoCheck_RCPtr<FirstUse>::GetLock());
}

// Runs `enter` on another thread and reports whether it got through while the
// caller still holds the lock, and whether it got through once `release` ran.
template <class Enter, class Release>
void ExpectBlockedUntilReleased(Enter enter, Release release) {
    std::atomic<bool> through{false};
    std::thread other([&] {
        enter();
        through = true;
    });
    // Gives the other thread time to reach the lock. If it starts late, a missing block may go
    // unnoticed, but a working lock never fails here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This must not return early: the thread still has to be released and joined, in that order,
    // or the join would wait forever.
    EXPECT_FALSE(through.load()) << "the other thread was not blocked";
    release();
    other.join();
    EXPECT_TRUE(through.load());
}

TEST(ClsCSTest, ReentrantForOwnerExclusiveForOthers) {
    clsCS cs;
    cs.Enter();
    // Each Enter needs its own Leave, so the owner is now two deep.
    cs.Enter();  // does not block the owner
    std::atomic<bool> leftOnce{false};
    ExpectBlockedUntilReleased(
        [&] {
            clsMomentaryLock guard(&cs);
            EXPECT_TRUE(leftOnce.load()) << "entered while the owner still held the section";
        },
        [&] {
            // This goes from two deep to one, so the other thread must stay out during the pause.
            // leftOnce is set before the last Leave; a thread that gets in and finds it false came
            // in too early.
            cs.Leave();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            leftOnce = true;
            cs.Leave();
        });
}

TEST(ClsCSTest, MomentaryLockLeavesWhenAnExceptionLeavesTheScope) {
    clsCS cs;
    try {
        clsMomentaryLock guard(&cs);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    std::atomic<bool> entered{false};
    // The check needs another thread, because the section is re-entrant and would let this one in
    // even if it were still held. A section left locked would show as a join that never ends.
    std::thread other([&] {
        clsMomentaryLock guard(&cs);
        entered = true;
    });
    other.join();
    EXPECT_TRUE(entered.load());
}

using TQCLS::clsReadLockEx;
using TQCLS::clsRWLock;
using TQCLS::clsWriteLockEx;

TEST(StoreLockTest, ReadGuardBlocksAnotherThreadsReadGuard) {
    NoCheck_RCPtr<clsRWLock> lock(new clsRWLock);
    // Read guards exclude each other between threads. The guard is held by a unique_ptr so that
    // the release step can end it from inside the helper.
    auto held = std::make_unique<clsReadLockEx>(lock);
    ExpectBlockedUntilReleased([&] { clsReadLockEx guard(lock); }, [&] { held.reset(); });
}

TEST(StoreLockTest, WriteThenReadOnOneThreadDoesNotBlock) {
    NoCheck_RCPtr<clsRWLock> lock(new clsRWLock);
    {
        clsWriteLockEx write(lock);
        clsReadLockEx read(lock);
        // One reference is the variable lock, the other two belong to the guards.
        EXPECT_EQ(lock.Count(), 3);  // each guard holds a reference
    }
    EXPECT_EQ(lock.Count(), 1);
    // Another thread gets in only if both nested entries were left.
    std::thread other([&] { clsWriteLockEx guard(lock); });
    other.join();
}

TEST(StoreLockTest, GuardOnAHolderWithoutObjectEntersNothing) {
    // The holder exists, so IsEmpty is false; the guards have to look at the object itself before
    // entering.
    NoCheck_RCPtr<clsRWLock> none(nullptr);
    clsWriteLockEx write(none);
    clsReadLockEx read(none);
}

TEST(StoreLockTest, GuardOutlivesTheLastOtherReference) {
    auto ref = std::make_unique<NoCheck_RCPtr<clsRWLock>>(new clsRWLock);
    // The guard shares ownership, so the count is 2 here and 1 after ref goes. With a plain
    // pointer the lock would be deleted while still entered.
    auto guard = std::make_unique<clsWriteLockEx>(*ref);
    ref.reset();    // the guard now holds the only reference
    guard.reset();  // leaves the section, then deletes the lock object
}

}  // namespace
