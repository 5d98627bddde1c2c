// Copy-on-write string: capacity rules, edge cases, isolation of copies, texts
// that refer to the string itself, two threads combining the same two strings,
// and eight threads changing copies of shared strings.
#include "core/fString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using TQSTRING::fString;

namespace {

// One row of the table below. The string is built by calling `make` inside the loop, so a failure
// there falls under the row's trace. `text` is borrowed, and whatever it points into must outlive
// the table.
struct TextCase {
    const char* name;
    std::function<fString()> make;
    const char* text;
    int capacity;  // -1: not checked
};

// Reserves first and assigns second, so a row can set the capacity apart from the text's length.
fString Assigned(unsigned int capacity, const std::string& text) {
    fString s(capacity);
    s = text;
    return s;
}

// Appends the parts one at a time, so each += starts from the capacity the last one left: "hello"
// has 6, adding "abc" needs 8 and gets 8, adding "d" then gets 9. A null part is passed on as it
// is.
fString Appended(const char* start, std::initializer_list<const char*> parts) {
    fString s(start);
    for (const char* p : parts) s += p;
    return s;
}

TEST(FStringTest, TextAndCapacityTable) {
    // Declared before the table because its rows keep pointers into both strings. The two lengths
    // sit on either side of a limit: 45 characters keep a capacity of 300, 44 give it up.
    const std::string chars45(45, 'x');
    const std::string chars44(44, 'y');
    // A count of 0 means different things: SubString(1, 0) is empty, while Erase(1, 0) removes
    // everything from position 1, just as Erase(1, 10) does. In the overflowing row, 4 +
    // 0xFFFFFFFE wraps to 2 in 32 bits, so an end computed by plain addition would land before the
    // start; the count has to be limited to what is left.
    const TextCase cases[] = {
        {"null text", [] { return fString(nullptr); }, "", 2},
        {"five letters", [] { return fString("hello"); }, "hello", 6},
        {"default", [] { return fString(); }, "", 3},
        {"assign 45 into 300 keeps", [&] { return Assigned(300, chars45); }, chars45.c_str(), 300},
        {"assign 44 into 300 shrinks", [&] { return Assigned(300, chars44); }, chars44.c_str(), 44},
        {"assign past capacity grows exactly",
         [] {
             fString s("hello");
             s = "0123456789";
             return s;
         },
         "0123456789", 10},
        {"assign equal to capacity keeps",
         [] {
             fString s("hello");
             // Six characters in a capacity of 6 still fit, so the terminator is not counted in
             // the capacity.
             s = "abcdef";
             return s;
         },
         "abcdef", 6},
        {"assign null", [] {
             fString s("hello");
             // The cast selects the const char* assignment. Null acts as empty text and the
             // capacity stays.
             s = static_cast<const char*>(nullptr);
             return s;
         },
         "", 6},
        {"append reallocates to 8", [] { return Appended("hello", {"abc"}); }, "helloabc", 8},
        {"append again to 9", [] { return Appended("hello", {"abc", "d"}); }, "helloabcd", 9},
        {"append that fits stays", [] { return Appended("hello", {"!"}); }, "hello!", 6},
        {"append null", [] { return Appended("hello", {nullptr}); }, "hello", 6},
        {"plus null", [] { return fString("hello") + static_cast<const char*>(nullptr); }, "hello", -1},
        {"plus string", [] { return fString("ab") + fString("cd"); }, "abcd", 4},
        {"substring 1,3", [] { return fString("hello").SubString(1, 3); }, "ell", 4},
        {"substring to end", [] { return fString("hello").SubString(2, 0xFFFFFFFFu); }, "llo", 4},
        {"substring past end", [] { return fString("hello").SubString(3, 100); }, "lo", 3},
        {"substring at end", [] { return fString("hello").SubString(5, 1); }, "", 3},
        {"substring count 0", [] { return fString("hello").SubString(1, 0); }, "", 3},
        {"substring overflowing range", [] { return fString("hello").SubString(4, 0xFFFFFFFEu); }, "o", 3},
        {"erase 1,2", [] { return fString("hello").Erase(1, 2); }, "hlo", -1},
        {"erase 1,0", [] { return fString("hello").Erase(1, 0); }, "h", -1},
        {"erase 1,10", [] { return fString("hello").Erase(1, 10); }, "h", -1},
        {"erase past end", [] { return fString("hello").Erase(7, 1); }, "hello", -1},
        {"erase uri prefix", [] { return fString("file:/a/b").Erase(0, 5); }, "/a/b", -1},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        fString s = c.make();
        // Even a string made from null must give a readable pointer. A failure here ends the whole
        // test, leaving the later rows unrun.
        ASSERT_NE(s.c_str(), nullptr);
        EXPECT_STREQ(s.c_str(), c.text);
        // The check must come before the cast, which would turn -1 into a huge unsigned number.
        if (c.capacity >= 0) {
            EXPECT_EQ(s.Capacity(), static_cast<unsigned>(c.capacity));
        }
    }
}

TEST(FStringTest, ChangingACopyLeavesTheOriginal) {
    fString a("hello");
    fString b(a);
    EXPECT_EQ(a.Store().Count(), 2);
    EXPECT_EQ(a.c_str(), b.c_str());  // shared, not copied

    // "hellox" would fit the shared capacity of 6, so it is the sharing, not a lack of room, that
    // must move `b` to another store. Writing in place would change `a` too.
    b += "x";
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "hellox");
    // Moving away must also give up the reference `b` held, or the count would stay at 2.
    EXPECT_EQ(a.Store().Count(), 1);

    fString c("mixed Case");
    fString d;
    d = c;
    d.ToUpper();
    EXPECT_STREQ(c.c_str(), "mixed Case");
    EXPECT_STREQ(d.c_str(), "MIXED CASE");

    fString e("keep");
    fString f(e);
    f = "other";
    EXPECT_STREQ(e.c_str(), "keep");
    EXPECT_STREQ(f.c_str(), "other");

    fString g("unique");
    fString h(g);
    h.MakeUnique();
    // The texts are equal either way; only the differing addresses show that a separate store was
    // made.
    EXPECT_NE(g.c_str(), h.c_str());
    EXPECT_STREQ(h.c_str(), "unique");
}

// The argument lies in the very buffer being changed, so it must stay readable until it has been
// copied, even if the string moves to a new store or the source and target overlap.
TEST(FStringTest, OwnTextAsArgument) {
    struct Case {
        const char* name;
        std::function<void(fString&)> act;
        const char* start;
        bool shared;
        const char* expected;
    };
    const Case cases[] = {
        {"self append", [](fString& s) { s += s; }, "ab", false, "abab"},
        {"self append shared", [](fString& s) { s += s; }, "ab", true, "abab"},
        {"append own c_str", [](fString& s) { s += s.c_str(); }, "ab", false, "abab"},
        {"append own c_str shared", [](fString& s) { s += s.c_str(); }, "ab", true, "abab"},
        {"assign own tail", [](fString& s) { s = s.c_str() + 2; }, "hello", false, "llo"},
        {"assign own tail shared", [](fString& s) { s = s.c_str() + 2; }, "hello", true, "llo"},
        {"self assign", [](fString& s) { s = s; }, "hello", false, "hello"},
        {"self plus", [](fString& s) { s = s + s; }, "ab", false, "abab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fString s(c.start);
        // Keeps a second reference alive during the change when the row asks for sharing;
        // otherwise it holds unrelated text and `s` is alone with its store.
        fString other(c.shared ? s : fString("unrelated"));
        c.act(s);
        EXPECT_STREQ(s.c_str(), c.expected);
        if (c.shared) {
            EXPECT_STREQ(other.c_str(), c.start);
        }
    }

    // With room to spare the text is written in place.
    fString roomy(200u);
    roomy = "ab";
    // The length has to be taken before copying: the first 'a' written lands on the old
    // terminator, so a copy running until the terminator would never meet it. The unchanged
    // capacity of 200 shows that no new buffer was taken.
    roomy += roomy;
    EXPECT_STREQ(roomy.c_str(), "abab");
    EXPECT_EQ(roomy.Capacity(), 200u);

    fString alone("solo");
    // Self-assignment must neither release the only reference nor leave an extra one behind.
    alone = alone;
    EXPECT_STREQ(alone.c_str(), "solo");
    EXPECT_EQ(alone.Store().Count(), 1);
}

TEST(FStringTest, ToUpperKeepsBytesAbove0x7F) {
    // Where char is signed these three bytes are negative, outside the range the C function
    // toupper accepts. Only the ASCII letters may change.
    fString s("a\x80\xe9\xff-z");
    s.ToUpper();
    EXPECT_STREQ(s.c_str(), "A\x80\xe9\xff-Z");
}

TEST(FStringTest, ComparisonsAndOrdering) {
    fString a("abc");
    fString b("abd");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == "abc");
    // A null pointer compares as empty text.
    EXPECT_TRUE(fString() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(fString("").empty());
    EXPECT_EQ(fString("hello").length(), 5u);
    fString c;
    c = std::string("from std");
    EXPECT_TRUE(c == "from std");
}

// a += b on one thread while b += a runs on another (and a + b against b + a):
// the two store locks are taken in the same order on both threads.
TEST(FStringTest, OppositeCombinationsOnTwoThreadsDoNotDeadlock) {
    fString a("a");
    fString b("b");
    std::atomic<int> finished{0};
    // Each thread changes only `mine` but reads `theirs` while the other thread is changing it.
    auto worker = [&finished](fString& mine, fString& theirs, const char* seed) {
        for (int i = 0; i < 3000; ++i) {
            mine += theirs;
            fString sum = mine + theirs;
            if (sum.length() == 0) std::abort();
            // Without this reset the two strings would feed each other and grow exponentially over
            // the 3000 rounds.
            if (mine.length() > 200) mine = seed;
        }
        ++finished;
    };
    // std::ref is needed because std::thread copies its arguments; with copies the threads would
    // not meet on the same two strings.
    std::thread t1(worker, std::ref(a), std::ref(b), "a");
    std::thread t2(worker, std::ref(b), std::ref(a), "b");

    // Deadlock watchdog: threads that never finish cannot be joined.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (finished.load() < 2) {
        std::fprintf(stderr, "deadlock: a += b and b += a never finished\n");
        // Returning is no way out either: destroying a joinable std::thread ends the program,
        // without this message.
        std::abort();
    }
    t1.join();
    t2.join();
    // Read only after both joins, when nothing changes the strings any more. Any other character
    // would mean a text was copied while half written.
    for (const fString* s : {&a, &b})
        for (const char* p = s->c_str(); *p; ++p) EXPECT_TRUE(*p == 'a' || *p == 'b');
}

// Eight threads copy the same strings and change their copies, each change
// moving the copy to a store of its own while the others still share the old
// one: every result is right, the originals keep their text, and once the
// copies are gone each original is alone with its store again.
TEST(FStringTest, EightThreadsChangeCopiesOfSharedStrings) {
    struct Case {
        const char* name;
        std::function<fString(const fString& original)> act;
        const char* expected;  // for the original "shared text"
    } cases[] = {
        {"append", [](const fString& o) { fString s(o); s += "!"; return s; }, "shared text!"},
        {"append itself", [](const fString& o) { fString s(o); s += o; return s; }, "shared textshared text"},
        {"append a copy", [](const fString& o) { fString s(o); fString t(o); s += t; return s; },
         "shared textshared text"},
        {"assign a text", [](const fString& o) { fString s(o); s = "other"; return s; }, "other"},
        {"assign the original", [](const fString& o) { fString s("x"); s = o; s = o; return s; }, "shared text"},
        {"upper case", [](const fString& o) { fString s(o); s.ToUpper(); return s; }, "SHARED TEXT"},
        {"erase", [](const fString& o) { fString s(o); s.Erase(6, 1); return s; }, "sharedtext"},
        {"sub-string", [](const fString& o) { return o.SubString(7, 0xFFFFFFFFu); }, "text"},
        {"sum of two copies", [](const fString& o) { fString s(o); return s + o; }, "shared textshared text"},
        {"made unique", [](const fString& o) { fString s(o); s.MakeUnique(); return s; }, "shared text"},
    };
    const int threads = 8;
    const int rounds = 2000;
    const fString original("shared text");
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // The thread number shifts the start, so threads in the same round run different
                // cases: in round 0, thread 0 appends while thread 7 takes a sub-string. With ten
                // cases, 2000 rounds run each one 200 times per thread.
                const Case& c = cases[(t + i) % (sizeof cases / sizeof cases[0])];
                // The result is a temporary that dies with this statement, so no copy outlives its
                // round. Failures are only counted here and checked once after the joins.
                if (c.act(original) != c.expected) wrong.fetch_add(1);
            }
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_STREQ(original.c_str(), "shared text");
    // Meaningful only after the joins: a higher count would be a reference that some change failed
    // to give back.
    EXPECT_EQ(original.Store().Count(), 1);
    EXPECT_EQ(original.Store()->lock.Count(), 1);
}

}  // namespace
