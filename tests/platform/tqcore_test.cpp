// Core library stand-in: typed record tree, periodic thread, GUIDs.
#include "clsGUID.h"
#include "clsTQThread.h"
#include "clsTypedBTS.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Image = std::vector<unsigned char>;

Image ImageOf(const clsTypedBTS& t) {
    Image img;
    EXPECT_EQ(t.WriteBTSImage(img), 0);
    return img;
}

// A tree that uses every type, list indexes and two levels of nesting.
clsTypedBTS SampleTree() {
    clsTypedBTS leaf;
    leaf.AddString("deep", "TEXT");
    leaf.AddInt(static_cast<unsigned long>(-7L), "N");

    clsTypedBTS inner;
    inner.AddBTS(leaf, "LEAF");
    inner.AddString("", "EMPTY");
    for (long i = 0; i < 3; ++i) inner.AddInt(static_cast<unsigned long>(i * 100), "LIST", i);
    inner.AddInt(3, "LIST_COUNT");

    clsTypedBTS t;
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0, 0x80};
    t.AddVoid(bytes, sizeof bytes, "BYTES");
    t.AddVoid(nullptr, 0, "NOTHING");
    t.AddVoid(std::string("\0handed\0over", 13), "HANDED_OVER");
    t.AddString("hello world", "NAME");
    t.AddInt(0xFFFFFFFFUL, "MINUS_ONE");
    t.AddInt(42, "", 7);
    t.AddBTS(inner, "INNER");
    t.AddBTS(inner, "INNER", 0);
    t.AddBTS(clsTypedBTS(), "EMPTY_TREE", 1 );
    t.AddInt(1, "BIG_INDEX", 0x7FFFFFFFL);
    return t;
}

void ExpectSample(const clsTypedBTS& t) {
    ASSERT_EQ(t.EntryCount(), 10u);
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0, 0x80};
    ASSERT_EQ(t.GetDataSize("BYTES"), sizeof bytes);
    EXPECT_EQ(std::memcmp(t.GetVoid("BYTES"), bytes, sizeof bytes), 0);
    EXPECT_EQ(t.GetDataType("NOTHING"), clsTypedBTS::BTS_VOID);
    EXPECT_EQ(t.GetDataSize("NOTHING"), 0u);
    EXPECT_NE(t.GetVoid("NOTHING"), nullptr);
    ASSERT_EQ(t.GetDataSize("HANDED_OVER"), 13u);
    EXPECT_EQ(std::memcmp(t.GetVoid("HANDED_OVER"), "\0handed\0over", 13), 0);
    EXPECT_STREQ(t.GetString("NAME"), "hello world");
    EXPECT_EQ(t.GetDataSize("NAME"), 12u);
    EXPECT_EQ(t.GetInt("MINUS_ONE"), -1);
    EXPECT_EQ(t.GetInt("", 7), 42);
    EXPECT_EQ(t.GetInt("BIG_INDEX", 0x7FFFFFFFL), 1);
    clsTypedBTS empty;
    ASSERT_TRUE(t.GetBTS(empty, "EMPTY_TREE", true, 1));
    EXPECT_EQ(empty.EntryCount(), 0u);
    for (long idx : {-1L, 0L}) {
        clsTypedBTS inner, leaf;
        ASSERT_TRUE(t.GetBTS(inner, "INNER", idx != 0, idx));
        EXPECT_STREQ(inner.GetString("EMPTY"), "");
        EXPECT_EQ(inner.GetInt("LIST", 2), 200);
        EXPECT_EQ(inner.GetInt("LIST_COUNT"), 3);
        ASSERT_TRUE(inner.GetBTS(leaf, "LEAF"));
        EXPECT_STREQ(leaf.GetString("TEXT"), "deep");
        EXPECT_EQ(leaf.GetInt("N"), -7);
    }
}

// Little-endian writer for hand-made images.
struct ImageBuilder {
    Image b;
    ImageBuilder& raw(std::initializer_list<unsigned char> v) { b.insert(b.end(), v); return *this; }
    // Writes the low w bytes of v, lowest first: le(1, 4) gives 01 00 00 00.
    ImageBuilder& le(uint64_t v, int w) {
        for (int i = 0; i < w; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    ImageBuilder& header() { return raw({'T', 'Q', 'B', 'T', 1, 0, 0, 0}); }
    ImageBuilder& count(uint64_t n) { return le(n, 8); }
    // An entry starts with the key's length in 4 bytes, the key without a 0 byte, the index in 8
    // and the type in 1, so key("K", -1, 2) takes 14 bytes. The value follows: 4 bytes for type 3,
    // a blob for 1 and 2, and for 4 another tree beginning with its count, without a header.
    ImageBuilder& key(const std::string& k, int64_t index, int type) {
        le(k.size(), 4);
        b.insert(b.end(), k.begin(), k.end());
        le(static_cast<uint64_t>(index), 8);
        return le(static_cast<uint64_t>(type), 1);
    }
    ImageBuilder& blob(const std::string& bytes) {
        le(bytes.size(), 8);
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// A tree holding one marker, to show a failed load changes nothing.
clsTypedBTS Marked() {
    clsTypedBTS t;
    t.AddString("keep", "MARK");
    return t;
}

bool StillMarked(const clsTypedBTS& t) {
    return t.EntryCount() == 1 && t.GetString("MARK") && std::string(t.GetString("MARK")) == "keep";
}

}  // namespace

// Key and index together name an entry, and adding to a taken pair replaces the value whatever its
// type, so EntryCount stays 1. Getters of another type then answer as if there were no value: -1
// for GetInt, null for GetString.
TEST(TypedBTS, AddReplacesValueAtSameKeyAndIndex) {
    clsTypedBTS t;
    clsTypedBTS sub;
    sub.AddInt(5, "X");
    EXPECT_EQ(t.AddInt(1, "K", 2), 0);
    EXPECT_EQ(t.AddString("two", "K", 2), 0);
    EXPECT_EQ(t.GetDataType("K", 2), clsTypedBTS::BTS_STRING);
    EXPECT_STREQ(t.GetString("K", 2), "two");
    EXPECT_EQ(t.GetInt("K", 2), -1);  // no longer an integer
    EXPECT_EQ(t.AddBTS(sub, "K", 2, 1), 0);
    EXPECT_EQ(t.GetDataType("K", 2), clsTypedBTS::BTS_TREE);
    EXPECT_EQ(t.GetString("K", 2), nullptr);
    EXPECT_EQ(t.AddInt(9, "K", 2), 0);
    EXPECT_EQ(t.GetInt("K", 2), 9);
    EXPECT_EQ(t.EntryCount(), 1u);
    EXPECT_FALSE(t.KeyExists("K"));  // index -1 is another entry
    EXPECT_FALSE(t.KeyExists("K", 3));
    EXPECT_EQ(t.GetDataType("K", 3), clsTypedBTS::BTS_NONE);
    EXPECT_EQ(t.NewBTS(4096), 0);
    EXPECT_EQ(t.EntryCount(), 0u);
}

// The low 32 bits are read as a signed number: 0x1FFFFFFFE keeps 0xFFFFFFFE, which is -2. The
// value must survive the image too.
TEST(TypedBTS, IntegersKeepTheirLow32BitsAsSigned) {
    struct Case { unsigned long in; int out; } cases[] = {
        {0, 0}, {1, 1}, {static_cast<unsigned long>(-1L), -1}, {0xFFFFFFFFUL, -1},
        {0x7FFFFFFFUL, 0x7FFFFFFF}, {0x80000000UL, INT32_MIN}, {0x1FFFFFFFEUL, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        clsTypedBTS t, back;
        t.AddInt(c.in, "I");
        EXPECT_EQ(t.GetInt("I"), c.out);
        ASSERT_EQ(back.ExistingBTS(ImageOf(t).data(), ImageOf(t).size()), 0);
        EXPECT_EQ(back.GetInt("I"), c.out);
    }
    clsTypedBTS t;
    // -1 is also a value that can be stored, so KeyExists or GetDataType is needed to tell a
    // missing entry from a stored -1.
    EXPECT_EQ(t.GetInt("missing"), -1);
}

TEST(TypedBTS, ZeroSizeBlocksAreKept) {
    const char byte = 'x';
    for (const void* p : {static_cast<const void*>(nullptr), static_cast<const void*>(&byte)}) {
        clsTypedBTS t, back;
        ASSERT_EQ(t.AddVoid(p, 0, "Z"), 0);
        Image img = ImageOf(t);
        ASSERT_EQ(back.ExistingBTS(img.data(), img.size()), 0);
        for (const clsTypedBTS* x : {&t, &back}) {
            EXPECT_TRUE(x->KeyExists("Z"));
            EXPECT_EQ(x->GetDataType("Z"), clsTypedBTS::BTS_VOID);
            EXPECT_EQ(x->GetDataSize("Z"), 0u);
            EXPECT_NE(x->GetVoid("Z"), nullptr);
        }
    }
}

TEST(TypedBTS, BadArgumentsAreRefused) {
    clsTypedBTS t;
    EXPECT_LT(t.AddInt(1, nullptr), 0);
    EXPECT_LT(t.AddString(nullptr, "K"), 0);
    EXPECT_LT(t.AddString("x", nullptr), 0);
    EXPECT_LT(t.AddVoid(nullptr, 3, "K"), 0);
    EXPECT_LT(t.AddVoid(std::string("abc"), nullptr), 0);
    EXPECT_LT(t.AddBTS(t, nullptr), 0);
    EXPECT_EQ(t.EntryCount(), 0u);
    EXPECT_FALSE(t.KeyExists(nullptr));
    EXPECT_EQ(t.GetString(nullptr), nullptr);
}

// Each way of copying a tree, checked for independence in both directions, down
// into a nested tree.
TEST(TypedBTS, CopiesAreDeepAndIndependent) {
    enum How { CopyCtor, Assign, AddThenGet, SelfNested };
    for (How how : {CopyCtor, Assign, AddThenGet, SelfNested}) {
        SCOPED_TRACE(how);
        clsTypedBTS original = SampleTree();
        const Image before = ImageOf(original);

        clsTypedBTS copy;
        switch (how) {
        case CopyCtor: { clsTypedBTS c(original); copy = std::move(c); break; }
        case Assign: copy = original; break;
        case AddThenGet: {
            clsTypedBTS holder;
            holder.AddBTS(original, "T", 3, 1);
            ASSERT_TRUE(holder.GetBTS(copy, "T", false, 3));
            break;
        }
        case SelfNested:  // a tree added into itself keeps the old contents inside
            // Source and destination are the same tree in both calls. The add must nest the
            // contents as they were before SELF existed, and the get must replace the tree that
            // holds the very branch being read; afterwards the tree equals the original again.
            copy = original;
            ASSERT_EQ(copy.AddBTS(copy, "SELF"), 0);
            ASSERT_TRUE(copy.GetBTS(copy, "SELF"));
            break;
        }
        ASSERT_EQ(ImageOf(copy), before);

        // Change the copy, inside a nested tree too: the original keeps its state.
        clsTypedBTS inner;
        ASSERT_TRUE(copy.GetBTS(inner, "INNER"));
        inner.AddString("changed", "EMPTY");
        copy.AddBTS(inner, "INNER");
        copy.AddInt(1, "MINUS_ONE");
        EXPECT_EQ(ImageOf(original), before);
        ExpectSample(original);

        // Change the original: the copy keeps its changed state.
        const Image copyImage = ImageOf(copy);
        // NewBTS then empties the original, so a copy that shared storage with it, even in a
        // nested tree, would lose its image.
        original.AddString("other", "NAME");
        original.NewBTS();
        EXPECT_EQ(ImageOf(copy), copyImage);
        ASSERT_TRUE(copy.GetBTS(inner, "INNER"));
        EXPECT_STREQ(inner.GetString("EMPTY"), "changed");
    }
}

TEST(TypedBTS, GetBTSLeavesOutUntouchedWhenAbsent) {
    clsTypedBTS t = SampleTree();
    clsTypedBTS out = Marked();
    EXPECT_FALSE(t.GetBTS(out, "NAME"));     // not a tree
    EXPECT_FALSE(t.GetBTS(out, "MISSING"));
    EXPECT_TRUE(StillMarked(out));
}

TEST(TypedBTSImage, MemoryAndFileRoundTrip) {
    const clsTypedBTS t = SampleTree();
    const Image img = ImageOf(t);

    clsTypedBTS fromMemory = Marked();
    // The target begins with a marker entry, and ExpectSample counts nine entries, so a load that
    // added to the old contents rather than replacing them would fail.
    ASSERT_EQ(fromMemory.ExistingBTS(img.data(), img.size(), true), 0);
    ExpectSample(fromMemory);
    EXPECT_EQ(ImageOf(fromMemory), img);

    std::string path = testing::TempDir() + "tqcore_bts_" + std::to_string(getpid()) + ".bts";
    ASSERT_EQ(t.WriteBTSFile(path.c_str()), 0);
    clsTypedBTS fromFile = Marked();
    ASSERT_EQ(fromFile.OpenExistingBTS(path.c_str()), 0);
    ExpectSample(fromFile);
    EXPECT_EQ(ImageOf(fromFile), img);

    // A truncated file and a missing one are refused.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(img.size() / 2)), 0);
    clsTypedBTS keep = Marked();
    EXPECT_NE(keep.OpenExistingBTS(path.c_str()), 0);
    std::remove(path.c_str());
    EXPECT_NE(keep.OpenExistingBTS(path.c_str()), 0);
    EXPECT_NE(keep.OpenExistingBTS(nullptr), 0);
    EXPECT_TRUE(StillMarked(keep));
}

TEST(TypedBTSImage, LargeTreesRoundTrip) {
    clsTypedBTS t, row;
    for (long i = 0; i < 100000; ++i) t.AddInt(static_cast<unsigned long>(i), "ROW", i);
    row.AddVoid("abc", 3, "DATA");
    for (long i = 0; i < 1000; ++i) t.AddBTS(row, "TREE", i);
    const Image img = ImageOf(t);
    clsTypedBTS back;
    ASSERT_EQ(back.ExistingBTS(img.data(), img.size()), 0);
    EXPECT_EQ(back.EntryCount(), 101000u);
    EXPECT_EQ(back.GetInt("ROW", 99999), 99999);
    EXPECT_EQ(ImageOf(back), img);
}

TEST(TypedBTSImage, EveryTruncationIsRefused) {
    const Image img = ImageOf(SampleTree());
    // len stops one short of the full size, the first length that would load. A failed load must
    // also leave the old contents, so a loader may not empty the tree before the whole image has
    // proved sound.
    for (size_t len = 0; len < img.size(); ++len) {
        // A copy of exactly `len` bytes, so the sanitizer sees any read past the end.
        Image prefix(img.begin(), img.begin() + static_cast<long>(len));
        clsTypedBTS t = Marked();
        // data() of an empty vector may be null; the empty literal makes length 0 a test of a
        // valid pointer with no bytes.
        EXPECT_NE(t.ExistingBTS(len ? static_cast<const void*>(prefix.data()) : "", len), 0) << "length " << len;
        EXPECT_TRUE(StillMarked(t)) << "length " << len;
    }
    clsTypedBTS t = Marked();
    EXPECT_NE(t.ExistingBTS(nullptr, 10), 0);
    EXPECT_TRUE(StillMarked(t));
}

// Every byte changed in several ways: the load either fails and leaves the tree alone,
// or gives a tree that writes and reads back to itself.
TEST(TypedBTSImage, CorruptedBytesNeverGiveABrokenTree) {
    const Image img = ImageOf(SampleTree());
    for (size_t pos = 0; pos < img.size(); ++pos) {
        // 0x01 stands for flipping the lowest bit, the other values overwrite the byte. A flip
        // turns the h of hello (0x68) into i (0x69), which is still a sound string and loads, so
        // success is allowed here.
        for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Image bad = img;
            bad[pos] = static_cast<unsigned char>(v == 0x01 ? bad[pos] ^ 1 : v);
            if (bad == img) continue;
            clsTypedBTS t = Marked();
            if (t.ExistingBTS(bad.data(), bad.size()) != 0) {
                EXPECT_TRUE(StillMarked(t)) << "byte " << pos;
                continue;
            }
            // The tree that loaded is compared with itself after another write and read, not with
            // bad, because an image with its entries in another order is accepted too.
            const Image again = ImageOf(t);
            clsTypedBTS back;
            ASSERT_EQ(back.ExistingBTS(again.data(), again.size()), 0) << "byte " << pos;
            EXPECT_EQ(ImageOf(back), again);
        }
    }
}

TEST(TypedBTSImage, HandMadeImages) {
    // Each outer level is a count of 1 and an entry T of type 4; the innermost is a count of 0.
    // nest(1) is thus an empty tree without nesting.
    auto nest = [](int levels) {  // `levels` trees, each inside the one before
        ImageBuilder b;
        b.header();
        for (int i = 1; i < levels; ++i) b.count(1).key("T", -1, 4);
        return b.count(0).b;
    };
    // The huge lengths and counts exceed the bytes that follow and must fail without being
    // believed. Strings need exactly one 0 byte, at the end; keys none. Two entries with the same
    // key and index are refused, while entries out of order are accepted. Embedded 0 bytes need
    // std::string with an explicit length, as a plain literal would end at the first. In the last
    // case the inner tree promises 2 entries and has 1.
    struct Case { const char* what; Image image; bool ok; } cases[] = {
        {"empty tree", ImageBuilder().header().count(0).b, true},
        {"one string", ImageBuilder().header().count(1).key("K", -1, 2).blob(std::string("v\0", 2)).b, true},
        {"deepest allowed", nest(clsTypedBTS::kMaxDepth), true},
        {"too deep", nest(clsTypedBTS::kMaxDepth + 1), false},
        {"bad magic", ImageBuilder().raw({'T', 'Q', 'B', 'X', 1, 0, 0, 0}).count(0).b, false},
        {"other version", ImageBuilder().raw({'T', 'Q', 'B', 'T', 2, 0, 0, 0}).count(0).b, false},
        {"trailing byte", ImageBuilder().header().count(0).raw({0}).b, false},
        {"string without NUL", ImageBuilder().header().count(1).key("K", -1, 2).blob("v").b, false},
        {"string of no bytes", ImageBuilder().header().count(1).key("K", -1, 2).blob("").b, false},
        {"NUL inside string", ImageBuilder().header().count(1).key("K", -1, 2).blob(std::string("a\0b\0", 4)).b, false},
        {"NUL inside key", ImageBuilder().header().count(1).key(std::string("a\0b", 3), -1, 3).le(1, 4).b, false},
        {"unknown type", ImageBuilder().header().count(1).key("K", -1, 5).le(1, 4).b, false},
        {"type zero", ImageBuilder().header().count(1).key("K", -1, 0).b, false},
        {"repeated entry", ImageBuilder().header().count(2).key("K", 1, 3).le(1, 4).key("K", 1, 3).le(2, 4).b, false},
        {"unsorted entries", ImageBuilder().header().count(2).key("K", 1, 3).le(1, 4).key("A", 1, 3).le(2, 4).b, true},
        {"huge count", ImageBuilder().header().count(UINT64_MAX).key("K", 1, 3).le(1, 4).b, false},
        {"huge block", ImageBuilder().header().count(1).key("K", -1, 1).le(UINT64_MAX, 8).raw({1, 2}).b, false},
        {"huge key", ImageBuilder().header().count(1).le(0xFFFFFFFFu, 4).raw({'K'}).b, false},
        {"tree cut short", ImageBuilder().header().count(1).key("T", -1, 4).count(2).key("K", -1, 3).le(1, 4).b, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clsTypedBTS t = Marked();
        int r = t.ExistingBTS(c.image.data(), c.image.size());
        EXPECT_EQ(r == 0, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(StillMarked(t));
        }
    }
}

TEST(TypedBTS, NestingIsBoundedSoEveryTreeCanBeRead) {
    clsTypedBTS t;
    // Starts at one level and adds one per turn, so t ends with kMaxDepth levels, the deepest an
    // image may have.
    for (int level = 1; level < clsTypedBTS::kMaxDepth; ++level) {
        clsTypedBTS outer;
        ASSERT_EQ(outer.AddBTS(t, "T"), 0) << level;
        t = std::move(outer);
    }
    clsTypedBTS tooDeep;
    EXPECT_LT(tooDeep.AddBTS(t, "T"), 0);
    EXPECT_EQ(tooDeep.EntryCount(), 0u);

    const Image img = ImageOf(t);
    clsTypedBTS back;
    ASSERT_EQ(back.ExistingBTS(img.data(), img.size()), 0);
    // A tree that was loaded must know its depth as well as one that was built.
    EXPECT_LT(tooDeep.AddBTS(back, "T"), 0);

    // Replacing the deep branch with a flat value makes room again.
    clsTypedBTS inner;
    ASSERT_TRUE(t.GetBTS(inner, "T"));
    ASSERT_EQ(t.AddInt(1, "T"), 0);
    EXPECT_EQ(tooDeep.AddBTS(t, "T"), 0);
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits (up to a generous limit) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
    // Returns as soon as done holds, polling about every millisecond; the full 20 seconds pass
    // only when the condition does not come true.
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records what the worker did; `body` is run as Thread().
class Probe : public TQLib::clsTQThread {
public:
    std::function<void(Probe&)> body;
    std::atomic<int> enters{0}, passes{0}, exits{0};
    std::atomic<bool> enteredBeforeFirstPass{false};
    // Not atomic: it is written in the first pass and read after exits has been seen to change.
    std::string osName;  // the worker's name as the system reports it

    explicit Probe(std::function<void(Probe&)> b = {}) : clsTQThread(0x200000), body(std::move(b)) {}
    // Stops the worker while body and the counters still exist; the base destructor runs after
    // they are gone.
    ~Probe() override { Stop(1000); }

protected:
    int ThreadEnter() override { ++enters; return 0; }
    int Thread() override {
        if (passes == 0) {
            enteredBeforeFirstPass = enters == 1;
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            osName = buf;
        }
        // Counted before body runs, so a pass whose body throws is counted too.
        ++passes;
        if (body) body(*this);
        return 0;
    }
    int ThreadExit() override { ++exits; return 0; }
};

constexpr unsigned long kHour = 3600UL * 1000;

}  // namespace

TEST(TQThread, RunsOncePerStartWithoutAnInterval) {
    Probe p;
    EXPECT_FALSE(p.Start(false, "x"));  // creates nothing
    EXPECT_FALSE(p.IsRunning());
    EXPECT_TRUE(p.Stop(1000));  // never started

    ASSERT_TRUE(p.Start(true, "clsGramParseTree::io_thread()GramParseTree"));
    ASSERT_TRUE(WaitFor([&] { return p.exits == 1; }));
    EXPECT_EQ(p.enters, 1);
    EXPECT_EQ(p.passes, 1);
    EXPECT_TRUE(p.enteredBeforeFirstPass);
    EXPECT_EQ(p.osName, "clsGramParseTre");  // cut to the system's 15 characters
    EXPECT_TRUE(p.Stop(1000));
    EXPECT_TRUE(p.Stop(1000));  // a second stop is harmless

    // Runs again after a stop, once more.
    ASSERT_TRUE(p.Start(true, "again"));
    ASSERT_TRUE(WaitFor([&] { return p.exits == 2; }));
    EXPECT_TRUE(p.Stop(1000));
    // The counters are not reset between starts, so the second run brings passes to 2.
    EXPECT_EQ(p.passes, 2);
}

TEST(TQThread, RunsPeriodicallyAndStopsWithoutWaitingOutTheInterval) {
    Probe p;
    p.SetInterval(10);
    EXPECT_EQ(p.GetInterval(), 10u);
    ASSERT_TRUE(p.Start(true, "periodic"));
    EXPECT_FALSE(p.Start(true, "periodic"));  // already running
    EXPECT_TRUE(p.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return p.passes >= 3; }));

    // Now an interval far longer than any test: Stop must wake the sleeping worker.
    p.SetInterval(kHour);
    int seen = p.passes;
    auto t0 = Clock::now();
    // Both the interval and the stop limit are an hour, so returning within 10 seconds proves that
    // the worker was woken.
    EXPECT_TRUE(p.Stop(kHour));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.exits, 1);
    EXPECT_LE(p.passes - seen, 1);  // at most the pass that was under way
}

TEST(TQThread, FirstPassComesOneIntervalAfterStart) {
    Probe p;
    p.SetInterval(kHour);
    ASSERT_TRUE(p.Start(true, "late"));
    // Waits until the worker has entered, so that the stop meets a worker sleeping before its
    // first pass rather than one not yet begun.
    ASSERT_TRUE(WaitFor([&] { return p.enters == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(p.Stop(kHour));
    EXPECT_EQ(p.passes, 0);  // stopped between passes: no extra pass on the way out
    EXPECT_EQ(p.exits, 1);
}

TEST(TQThread, IntervalDivisorShortensIntervals) {
    // 3600000 ms divided by 720000 is 5 ms. The divisor is a static setting that outlives p, so it
    // goes back to 1 before the result of the wait is checked.
    TQLib::clsTQThread::SetIntervalDivisor(kHour / 5);  // one hour becomes 5 ms
    Probe p;
    p.SetInterval(kHour);
    ASSERT_TRUE(p.Start(true, "divided"));
    bool ran = WaitFor([&] { return p.passes >= 2; });
    TQLib::clsTQThread::SetIntervalDivisor(1);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(p.Stop(1000));
}

TEST(TQThread, ExceptionFromThreadDoesNotEndTheWorker) {
    {
        // The worker must survive a std::exception and go on to later passes; once below throws an
        // int, and ThreadExit must run even then.
        Probe p([](Probe&) { throw std::runtime_error("config file not found "); });
        p.SetInterval(2);
        ASSERT_TRUE(p.Start(true, "thrower"));
        EXPECT_TRUE(WaitFor([&] { return p.passes >= 3; }));
        EXPECT_TRUE(p.Stop(1000));
        EXPECT_EQ(p.exits, 1);
    }
    Probe once([](Probe&) { throw 42; });
    ASSERT_TRUE(once.Start(true, "thrower"));
    EXPECT_TRUE(WaitFor([&] { return once.exits == 1; }));
}

TEST(TQThread, StopReturnsWithTheWorkerEndedEvenWhenItIsBusy) {
    std::atomic<bool> inside{false}, release{false};
    Probe p([&](Probe&) {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(p.Start(true, "busy"));
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release = true;
    });
    // The body holds the worker for about 200 ms more, so a limit of 0 runs out and the answer is
    // false. Stop still returns after the worker has ended, which exits == 1 shows; the captured
    // locals may then go out of scope.
    EXPECT_FALSE(p.Stop(0));  // not ended within the wait, joined anyway
    EXPECT_EQ(p.exits, 1);
    EXPECT_FALSE(p.IsRunning());
    releaser.join();
}

TEST(TQThread, StopFromThreadEndsTheLoop) {
    // A thread cannot join itself, so Stop from inside ends the loop and the later Stop from the
    // test thread finds the worker done. With an interval of 1 ms a second pass would follow soon
    // if the loop went on.
    Probe p([](Probe& self) { self.Stop(1000); });
    p.SetInterval(1);
    ASSERT_TRUE(p.Start(true, "self stop"));
    ASSERT_TRUE(WaitFor([&] { return p.exits == 1; }));
    EXPECT_EQ(p.passes, 1);
    EXPECT_TRUE(p.Stop(1000));
}

TEST(TQThread, BaseDestructorStopsASleepingWorker) {
    struct NoStop : TQLib::clsTQThread {  // forgets to stop in its own destructor
        std::atomic<bool> entered{false};
        int ThreadEnter() override { entered = true; return 0; }
        int Thread() override { return 0; }
    };
    auto t0 = Clock::now();
    {
        NoStop n;
        n.SetInterval(kHour);
        ASSERT_TRUE(n.Start(true, "nostop"));
        // ThreadEnter has been reached and the first pass is an hour away, so Thread is not about
        // to be called when the NoStop part of the object is destroyed.
        ASSERT_TRUE(WaitFor([&] { return n.entered.load(); }));  // now only sleeping
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

TEST(GUID, NewGuidsAreDistinctBracedUpperCase) {
    clsGUID nil;
    EXPECT_TRUE(nil.is_nil());
    EXPECT_EQ(nil.to_string(), "{00000000-0000-0000-0000-000000000000}");

    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        clsGUID g;
        ASSERT_EQ(create_guid(g), 0);
        EXPECT_FALSE(g.is_nil());
        const std::string s = g.to_string();
        // 32 hex digits, 4 dashes and 2 braces make 38; the groups of 8, 4, 4, 4 and 12 digits put
        // the dashes at 9, 14, 19 and 24.
        ASSERT_EQ(s.size(), 38u) << s;
        for (size_t k = 0; k < s.size(); ++k) {
            char c = s[k];
            if (k == 0) EXPECT_EQ(c, '{');
            else if (k == 37) EXPECT_EQ(c, '}');
            else if (k == 9 || k == 14 || k == 19 || k == 24) EXPECT_EQ(c, '-');
            else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << s;
        }
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 1000u);

    // The bytes are printed in the order given, with no swapping in the first three groups: 01 23
    // 45 67 becomes 01234567.
    const unsigned char b[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    clsGUID fixed;
    fixed.set_bytes(b);
    EXPECT_EQ(fixed.to_string(), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
}
