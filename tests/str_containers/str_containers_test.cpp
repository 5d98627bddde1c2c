// Printed text of the named containers, their separators and construction.
#include "str_containers/StrContainers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// Checks container wrappers that carry a separator character: how they print, which separator they
// hold after construction and assignment, and which of them have a virtual destructor. Print sends
// a wrapper through its stream operator into a string, and the printing table and several later
// tests compare that string. MakeStrVec supplies filled vectors with a chosen separator.
template <class T>
std::string Print(const T& wrapper) {
    std::ostringstream out;
    out << wrapper;
    return out.str();
}

// assign replaces the elements only, so the separator stays sep; the = operator would also replace
// the separator.
STRVEC MakeStrVec(char sep, std::vector<std::string> items) {
    STRVEC v(sep);
    v.assign(items.begin(), items.end());
    return v;
}

// print builds its container when it is called, so the cases share no state.
struct PrintCase {
    const char* name;
    std::function<std::string()> print;
    const char* expected;
};

// Separators stand between elements, so n elements give n - 1 of them and three empty strings
// print as ",,". A map entry is key, " : " and value, which leaves "z : " with a trailing space
// when the value is empty. A STRVECPR prints its own separator even when both vectors are empty.
const PrintCase kPrintCases[] = {
    {"strvec empty", [] { return Print(STRVEC(',')); }, ""},
    {"strvec one", [] { return Print(MakeStrVec(',', {"a"})); }, "a"},
    {"strvec three", [] { return Print(MakeStrVec(',', {"a", "b", "c"})); }, "a,b,c"},
    {"strvec empty strings keep separators", [] { return Print(MakeStrVec(',', {"", "", ""})); }, ",,"},
    {"charlist three", [] { CHARLIST c(' '); c.push_back('x'); c.push_back('y'); c.push_back('z');
                            return Print(c); }, "x y z"},
    {"charlist empty", [] { return Print(CHARLIST('-')); }, ""},
    {"strdeq three", [] { STRDEQ d(':'); d.push_back("p"); d.push_back("q"); d.push_front("o");
                          return Print(d); }, "o:p:q"},
    {"strdeq one", [] { STRDEQ d(':'); d.push_back("p"); return Print(d); }, "p"},
    {"strset sorted", [] { STRSET s('/'); s.insert("c"); s.insert("a"); s.insert("b"); s.insert("a");
                           // "a" is inserted twice but printed once, and the order comes from the
                           // set, not from the insertions.
                           return Print(s); }, "a/b/c"},
    {"strset empty", [] { return Print(STRSET('/')); }, ""},
    {"strlist three", [] { STRLIST l('+'); l.push_back("1"); l.push_back("2"); l.push_back("3");
                           return Print(l); }, "1+2+3"},
    {"strlist one", [] { STRLIST l('+'); l.push_back("1"); return Print(l); }, "1"},
    {"dblvec default formatting", [] { DBLVEC v(','); v.push_back(0.5); v.push_back(2);
                                       // A stream shows six significant digits by default, so
                                       // 1234567 is rounded to 1.23457e+06.
                                       v.push_back(1234567); return Print(v); }, "0.5,2,1.23457e+06"},
    {"dblvec empty", [] { return Print(DBLVEC(',')); }, ""},
    {"ulvec three", [] { ULVEC v(' '); v.push_back(0); v.push_back(42); v.push_back(4294967295UL);
                         // 4294967295 is the largest value of a 32-bit unsigned long, so the case
                         // also holds where the type is no wider.
                         return Print(v); }, "0 42 4294967295"},
    {"ulvec one", [] { ULVEC v(' '); v.push_back(7); return Print(v); }, "7"},
    {"strmap key order", [] { STRMAP m(';'); m["b"] = "2"; m["a"] = "1"; return Print(m); },
     "a : 1;b : 2"},
    {"strmap empty", [] { return Print(STRMAP(';')); }, ""},
    {"strmap three", [] { STRMAP m(','); m["z"] = ""; m["x"] = "1"; m["y"] = "2"; return Print(m); },
     "x : 1,y : 2,z : "},
    {"strulmap one", [] { STRULMAP m(','); m["count"] = 12; return Print(m); }, "count : 12"},
    {"strulmap three", [] { STRULMAP m('\n'); m["c"] = 3; m["a"] = 1; m["b"] = 2; return Print(m); },
     "a : 1\nb : 2\nc : 3"},
    {"strvecpr empty", [] { return Print(STRVECPR('|')); }, "|"},
    {"strvecpr inner separators are line feeds",
     [] { STRVECPR p('|'); p.first.push_back("a"); p.first.push_back("b"); p.second.push_back("c");
          // The '|' given to the constructor stands only between the two vectors; the vectors it
          // creates separate their own elements with line feeds.
          return Print(p); }, "a\nb|c"},
    {"strvecpr keeps the vectors' own separators",
     [] { STRVECPR p(std::make_pair(MakeStrVec(',', {"a", "b"}), MakeStrVec(';', {"c", "d", "e"})));
          // The constructor gets only the pair here, so the separator between the halves is set
          // afterwards, while ',' and ';' arrive with the vectors.
          p.separator = '|'; return Print(p); }, "a,b|c;d;e"},
    {"strvecpr one element", [] { STRVECPR p('#'); p.second.push_back("s"); return Print(p); }, "#s"},
};

TEST(NamedContainerPrint, Table) {
    for (const auto& c : kPrintCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.print(), c.expected);
    }
}

TEST(NamedContainerPrint, FollowsStreamNumberFormatting) {
    DBLVEC v(',');
    v.push_back(0.5);
    v.push_back(2);
    std::ostringstream out;
    // The settings made on the stream before the output must reach all elements, not just the
    // first: 2 becomes 2.00 as the second element.
    out << std::fixed;
    out.precision(2);
    out << v;
    EXPECT_EQ(out.str(), "0.50,2.00");

    ULVEC u(',');
    u.push_back(255);
    std::ostringstream hex;
    hex << std::hex << u;
    EXPECT_EQ(hex.str(), "ff");
}

TEST(StrDeq, StringConversionMatchesStreamOutput) {
    // Covers no element, one, two, and an empty string in the middle, which must still give two
    // separators in a row: "a--c".
    const std::vector<std::vector<std::string>> contents = {{}, {"x"}, {"x", "y"}, {"a", "", "c"}};
    for (const auto& items : contents) {
        STRDEQ d('-');
        d.assign(items.begin(), items.end());
        EXPECT_EQ(static_cast<std::string>(d), Print(d));
    }
    // The loop only shows that both ways agree; this fixed text also shows what they produce.
    STRDEQ d('-');
    d.push_back("x");
    d.push_back("y");
    EXPECT_EQ(static_cast<std::string>(d), "x-y");
}

TEST(RangeConstructors, CopyHalfOpenRange) {
    const std::deque<std::string> source = {"a", "b", "c", "d"};
    // Positions 1 and 2 are copied and position 3 is excluded, which leaves "b" and "c".
    STRDEQ middle(source.begin() + 1, source.begin() + 3, '.');
    EXPECT_EQ(Print(middle), "b.c");
    // Equal iterators give an empty container, which still has to keep the separator it was given.
    STRDEQ none(source.begin() + 2, source.begin() + 2, '.');
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.separator, '.');

    const std::vector<std::string> words = {"p", "q", "r"};
    // Without a separator argument the wrapper falls back to kDefaultSeparator.
    STRVEC tail(words.begin() + 1, words.end());
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0], "q");
    EXPECT_EQ(tail[1], "r");
    EXPECT_EQ(tail.separator, kDefaultSeparator);
    STRVEC empty(words.end(), words.end());
    EXPECT_TRUE(empty.empty());
}

// Element assignment takes the separator of a wrapper built from the elements.
TEST(ElementAssignment, SeparatorFollowsElementConstructor) {
    const std::vector<std::string> words = {"a", "b"};
    STRVEC v(',');
    v = words;
    EXPECT_EQ(v.separator, STRVEC(words).separator);
    EXPECT_EQ(Print(v), Print(STRVEC(words)));

    STRMAP m(';');
    m = std::map<std::string, std::string>{{"k", "v"}};
    EXPECT_EQ(m.separator, kDefaultSeparator);
    EXPECT_EQ(m.at("k"), "v");

    STRVECPR p('|');
    // Only the outer separator falls back to the default and loses '|'; the two vectors are
    // wrappers themselves and bring theirs along.
    p = std::make_pair(MakeStrVec(',', {"a", "b"}), MakeStrVec(';', {"c"}));
    EXPECT_EQ(p.separator, kDefaultSeparator);
    EXPECT_EQ(p.first.separator, ',');
    EXPECT_EQ(p.second.separator, ';');

    // Copying a wrapper keeps its separator.
    STRVEC original(':');
    STRVEC copy(',');
    copy = original;
    EXPECT_EQ(copy.separator, ':');
}

TEST(Polymorphic, DeleteThroughWrapperPointer) {
    // The destructor sets a flag outside the object, so the flag turns true only if deleting
    // through the STRVEC pointer reaches the derived destructor.
    struct Tagged : STRVEC {
        explicit Tagged(bool* flag) : STRVEC(','), flag_(flag) {}
        ~Tagged() override { *flag_ = true; }
        bool* flag_;
    };
    bool destroyed = false;
    std::unique_ptr<STRVEC> p(new Tagged(&destroyed));
    p->push_back("x");
    p.reset();
    EXPECT_TRUE(destroyed);

    // These are checked at compile time. A derived object may be deleted through a pointer to one
    // of the first five types; for the last four, which have no virtual functions, that would be
    // undefined.
    static_assert(std::has_virtual_destructor<STRDEQ>::value, "");
    static_assert(std::has_virtual_destructor<STRSET>::value, "");
    static_assert(std::has_virtual_destructor<DBLVEC>::value, "");
    static_assert(std::has_virtual_destructor<ULVEC>::value, "");
    static_assert(std::has_virtual_destructor<STRLIST>::value, "");
    static_assert(!std::is_polymorphic<CHARLIST>::value, "");
    static_assert(!std::is_polymorphic<STRMAP>::value, "");
    static_assert(!std::is_polymorphic<STRULMAP>::value, "");
    static_assert(!std::is_polymorphic<STRVECPR>::value, "");
}

}  // namespace
