// Re-entrant sections, counted pointers and the store-lock guards.
#include "core/RCObject.h"
#include "core/RWLock.h"
#include "core/clsCS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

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

// An object made together with its holder is shared and counted like any
// other, and destroyed once, by the last release.
TEST_F(CountedPtrTest, ObjectMadeWithItsHolderIsDestroyedOnceByTheLastRelease) {
    auto a = std::make_unique<CountedPtr>(CountedPtr::Make());
    EXPECT_EQ(a->Count(), 1);
    CountedPtr b(*a);
    CountedPtr c;
    c = b;
    EXPECT_EQ(c.get(), a->get());
    EXPECT_EQ(a->Count(), 3);
    a.reset();
    b = CountedPtr();
    EXPECT_EQ(Counted::deleted, 0);
    EXPECT_EQ(c.Count(), 1);
    c = CountedPtr(new Counted);
    EXPECT_EQ(Counted::deleted, 1);
}

// Pointees for the threaded table: every object made and deleted is counted,
// and an object deleted twice, or used after its deletion, shows as a bad mark
// (and to the sanitizers).
struct Tracked {
    static const unsigned kAlive = 0x600dCAFE;
    static const unsigned kDead = 0xDEADBEEF;
    static std::atomic<int> made;
    static std::atomic<int> deleted;
    static std::atomic<int> bad;

    Tracked() { made.fetch_add(1); }
    virtual ~Tracked() {
        if (mark != kAlive) bad.fetch_add(1);
        mark = kDead;
        deleted.fetch_add(1);
    }
    void Use() const {
        if (mark != kAlive) bad.fetch_add(1);
    }
    unsigned mark = kAlive;
};
std::atomic<int> Tracked::made{0};
std::atomic<int> Tracked::deleted{0};
std::atomic<int> Tracked::bad{0};

using TrackedPtr = NoCheck_RCPtr<Tracked>;

// A new object, every other one in one allocation with its holder.
TrackedPtr Fresh(int i) { return i % 2 ? TrackedPtr(new Tracked) : TrackedPtr::Make(); }

const int kThreads = 8;
const int kSharedSlots = 3;
const int kPrivateSlots = 4;

// Pointer objects every thread works on, and each thread's own ones.
struct PointerWorld {
    TrackedPtr shared[kSharedSlots];
    TrackedPtr own[kThreads][kPrivateSlots];
};

// Uses a pointer that may be empty or hold a null object.
void UseIfHeld(const TrackedPtr& p) {
    if (p.get() != nullptr) p->Use();
}

struct ThreadedCase {
    const char* name;
    // Step i of thread t.
    std::function<void(PointerWorld&, int t, int i)> step;
};

// Every thread copies, assigns and releases pointer objects, some of them the
// same objects at the same moment; afterwards each holder's count equals its
// sharers, and once all pointers are gone every object was deleted exactly once.
TEST(CountedPtrThreadsTest, CopiesAssignmentsAndReleasesFromEightThreads) {
    const ThreadedCase cases[] = {
        {"copies of one shared pointer into private ones",
         [](PointerWorld& w, int t, int i) {
             TrackedPtr copy(w.shared[0]);
             copy->Use();
             w.own[t][i % kPrivateSlots] = copy;
             if (i % 7 == 0) w.own[t][(i + 1) % kPrivateSlots] = TrackedPtr();
         }},
        {"new objects assigned into shared pointers while others copy them",
         [](PointerWorld& w, int t, int i) {
             w.shared[(t + i) % kSharedSlots] = Fresh(i);
             TrackedPtr copy(w.shared[(t + i + 1) % kSharedSlots]);
             UseIfHeld(copy);
             w.own[t][i % kPrivateSlots] = w.shared[i % kSharedSlots];
             UseIfHeld(w.own[t][i % kPrivateSlots]);
         }},
        {"shared pointers assigned from each other, itself included",
         [](PointerWorld& w, int t, int i) {
             const int a = (t + i) % kSharedSlots;
             const int b = (t * 3 + i * 5) % kSharedSlots;  // sometimes a itself
             if (i % 11 == 0)
                 w.shared[a] = Fresh(i / 11);
             else
                 w.shared[a] = w.shared[b];
             TrackedPtr copy(w.shared[b]);
             UseIfHeld(copy);
         }},
        {"shared pointers released while others copy and refill them",
         [](PointerWorld& w, int t, int i) {
             const int a = (t + i) % kSharedSlots;
             switch (i % 3) {
             case 0: w.shared[a] = TrackedPtr(); break;  // the release may be the last one
             case 1: w.shared[a] = Fresh(i / 3); break;
             default: w.own[t][i % kPrivateSlots] = w.shared[a]; break;
             }
             TrackedPtr copy(w.shared[(a + 1) % kSharedSlots]);
             UseIfHeld(copy);
         }},
        {"private pointers of every thread sharing holders",
         [](PointerWorld& w, int t, int i) {
             TrackedPtr* mine = w.own[t];
             const int a = i % kPrivateSlots;
             const int b = (i / kPrivateSlots) % kPrivateSlots;
             if (i % 13 == 0)
                 mine[a] = Fresh(i / 13);
             else if (i % 5 == 0)
                 mine[a] = TrackedPtr();
             else
                 mine[a] = mine[b].IsEmpty() ? mine[(b + 1) % kPrivateSlots] : mine[b];
             TrackedPtr copy(mine[b]);
             UseIfHeld(copy);
             {
                 TrackedPtr again(copy);
             }
         }},
        {"holders without objects",
         [](PointerWorld& w, int t, int i) {
             w.shared[(t + i) % kSharedSlots] = TrackedPtr(nullptr);
             TrackedPtr copy(w.shared[i % kSharedSlots]);
             UseIfHeld(copy);
             w.own[t][i % kPrivateSlots] = copy;
         }},
    };
    const int steps = 20000;
    for (const ThreadedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::made = 0;
        Tracked::deleted = 0;
        Tracked::bad = 0;
        auto world = std::make_unique<PointerWorld>();
        // Every thread starts with copies of two common holders.
        TrackedPtr common(new Tracked);
        for (TrackedPtr& p : world->shared) p = common;
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < kPrivateSlots; ++k) world->own[t][k] = k % 2 ? common : world->shared[0];
        common = TrackedPtr::Make();
        world->shared[1] = common;
        common = TrackedPtr();

        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < steps; ++i) c.step(*world, t, i);
            });
        go = true;
        for (std::thread& thread : threads) thread.join();

        // Each holder counts exactly the pointers that share it.
        std::map<const Tracked*, int> sharers;
        std::map<const Tracked*, int> counts;
        auto note = [&](const TrackedPtr& p) {
            if (p.IsEmpty() || p.get() == nullptr) return;
            ++sharers[p.get()];
            counts[p.get()] = p.Count();
        };
        for (const TrackedPtr& p : world->shared) note(p);
        for (auto& mine : world->own)
            for (const TrackedPtr& p : mine) note(p);
        EXPECT_EQ(counts, sharers);
        EXPECT_EQ(Tracked::made.load() - Tracked::deleted.load(), static_cast<int>(sharers.size()));

        world.reset();
        EXPECT_EQ(Tracked::deleted.load(), Tracked::made.load());
        EXPECT_EQ(Tracked::bad.load(), 0);
    }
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

// A thread that holds a guard on a lock builds a second one, of either kind, on
// the same lock without blocking; each guard keeps the lock alive, and once both
// are gone another thread gets the lock.
TEST(StoreLockTest, AGuardEnteredTwiceOnOneThreadDoesNotBlock) {
    struct Case {
        const char* name;
        bool firstWrites, secondWrites;
    } cases[] = {
        {"write, then read", true, false},
        {"read, then read", false, false},
        {"read, then write", false, true},
        {"write, then write", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoCheck_RCPtr<clsRWLock> lock(new clsRWLock);
        {
            std::unique_ptr<TQCLS::clsLockEx> first, second;
            if (c.firstWrites)
                first.reset(new clsWriteLockEx(lock));
            else
                first.reset(new clsReadLockEx(lock));
            if (c.secondWrites)
                second.reset(new clsWriteLockEx(lock));
            else
                second.reset(new clsReadLockEx(lock));
            EXPECT_EQ(lock.Count(), 3);  // each guard holds a reference
            ExpectBlockedUntilReleased([&] { clsWriteLockEx guard(lock); },
                                       [&] {
                                           second.reset();
                                           first.reset();
                                       });
        }
        EXPECT_EQ(lock.Count(), 1);
    }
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
