// The phonetic-lattice grammar through the record it compiles: start entries,
// default thresholds, stream additions and removals, resets and pronunciation
// normalisation, with the thresholds the map cannot carry refused.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "LatticeTestUtil.h"
#include "grammar_api/PhoneticLatticeGrammar.h"

using lattice_test::Block;
using lattice_test::MapOf;
using lattice_test::Stream;

namespace {

const int32_t kStartDefault = -1073741824;

// The start entries in set order, all at threshold t.
std::vector<Stream> StartEntries(int32_t t, bool with_breath = true) {
    // Compile writes nodes in byte order of id, so this list is in that order. with_breath is
    // false for a grammar after ResetGrammar, which lacks the ++BREATH++ entry.
    std::vector<Stream> s;
    if (with_breath) s.push_back({"++BREATH++", t, "+BREATH+"});
    for (const Stream& e : std::vector<Stream>{{"++COUGH++", t, "+COUGH+"},
                                               {"++NOISE++", t, "+NOISE+"},
                                               {"++SMACK++", t, "+SMACK+"},
                                               {"++UH++", t, "+UH+"},
                                               {"++UM++", t, "+UM+"},
                                               {"SIL", t, "SIL"}})
        s.push_back(e);
    return s;
}

// Inserts `extra` into the start entries at threshold t, keeping set order.
std::vector<Stream> StartEntriesWith(int32_t t, const std::vector<Stream>& extra) {
    std::vector<Stream> s = StartEntries(t);
    for (const Stream& e : extra) {
        auto at = s.begin();
        // The order is by id and then by pronunciation, so an entry goes before the first one that
        // is not less. An empty id lands in front of ++BREATH++, yes behind SIL. The ids become
        // std::string because comparing the char pointers would compare addresses.
        while (at != s.end() && (std::string(at->id) < e.id ||
                                 (std::string(at->id) == e.id && std::string(at->pronunciation) < e.pronunciation)))
            ++at;
        s.insert(at, e);
    }
    return s;
}

void ExpectCompilesTo(const PhoneticLatticeGrammar& g, const std::vector<Stream>& expected) {
    clsTypedBTS record(4096);
    g.Compile(record);
    EXPECT_EQ(Block(record, PL_MAP), MapOf(expected));
    EXPECT_EQ(record.GetInt(PL_NUM_STREAMS, -1), static_cast<int>(expected.size()));
}

TEST(PhoneticLatticeGrammar, NewGrammarCompilesTheStartEntries) {
    PhoneticLatticeGrammar g;
    clsTypedBTS record(4096);
    record.AddString("kept", "OTHER", -1);
    g.Compile(record);
    EXPECT_EQ(Block(record, PL_MAP), MapOf(StartEntries(kStartDefault)));
    EXPECT_EQ(record.GetDataType(PL_NUM_STREAMS, -1), clsTypedBTS::BTS_INT);
    EXPECT_EQ(record.GetInt(PL_NUM_STREAMS, -1), 7);
    EXPECT_EQ(Block(record, PL_ACOUSTIC_WEIGHT), lattice_test::WeightBytes(15.0f));
    EXPECT_EQ(record.GetDataType(PL_NORMALIZE_SCORES, -1), clsTypedBTS::BTS_INT);
    EXPECT_EQ(record.GetInt(PL_NORMALIZE_SCORES, -1), 0);
    EXPECT_FALSE(record.KeyExists(PL_OUT_STREAMS, -1));
    EXPECT_STREQ(record.GetString("OTHER", -1), "kept");  // Compile adds to the tree
}

// The calls run in order on a new grammar, then the seven start entries must all carry the result.
// A refused call leaves the value set before it, so -500 followed by -1 still compiles as -500.
TEST(PhoneticLatticeGrammar, DefaultThreshold) {
    struct Case {
        const char* name;
        std::vector<long> calls;
        int32_t compiled;
    };
    const Case cases[] = {
        {"a negative value", {-500}, -500},
        {"a positive value becomes 0", {20}, 0},
        {"0", {-500, 0}, 0},
        {"the least 32-bit value", {INT32_MIN}, INT32_MIN},
        {"-2", {-2}, -2},
        {"-1 would close the group: refused", {-500, -1}, -500},
        {"below 32 bits: refused", {-500, static_cast<long>(INT32_MIN) - 1}, -500},
        {"above 32 bits: refused, not 0", {-500, static_cast<long>(INT32_MAX) + 1}, -500},
        {"-1 on a new grammar", {-1}, kStartDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneticLatticeGrammar g;
        for (long t : c.calls) g.SetDefaultThreshold(t);
        ExpectCompilesTo(g, StartEntries(c.compiled));
    }
}

// A pair is known by its id and normalised pronunciation. Adding it again returns false and
// changes nothing, so yes stays at -300 when offered -100. A threshold above 0 is replaced by the
// default, here -700, while 0 is a threshold of its own.
TEST(PhoneticLatticeGrammar, AddPhonemeStream) {
    struct Add {
        const char* id;
        const char* pronunciation;
        long threshold;
        bool inserted;
    };
    struct Case {
        const char* name;
        std::vector<Add> adds;
        std::vector<Stream> added;  // as compiled, default threshold -700
    };
    const Case cases[] = {
        {"normalised, then the same pair again keeps its threshold",
         {{"yes", " y eh s ", -300, true}, {"yes", "Y  EH S", -100, false}},
         {{"yes", -300, "Y EH S"}}},
        {"a second pronunciation of a stream",
         {{"yes", "y eh s", -300, true}, {"yes", "y ae", -200, true}},
         {{"yes", -200, "Y AE"}, {"yes", -300, "Y EH S"}}},
        {"above 0 stands for the default", {{"no", "n ow", 5, true}}, {{"no", -700, "N OW"}}},
        {"0 stays 0", {{"no", "n ow", 0, true}}, {{"no", 0, "N OW"}}},
        {"null pronunciation and stream id give empty texts", {{nullptr, nullptr, -9, true}}, {{"", -9, ""}}},
        {"-1 refused", {{"no", "n ow", -1, false}}, {}},
        {"below 32 bits refused", {{"no", "n ow", static_cast<long>(INT32_MIN) - 1, false}}, {}},
        {"above 32 bits refused", {{"no", "n ow", static_cast<long>(INT32_MAX) + 1, false}}, {}},
        {"a start entry again", {{"SIL", "sil", -5, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneticLatticeGrammar g;
        g.SetDefaultThreshold(-700);
        for (const Add& a : c.adds) EXPECT_EQ(g.AddPhonemeStream(a.id, a.pronunciation, a.threshold), a.inserted);
        ExpectCompilesTo(g, StartEntriesWith(-700, c.added));
    }
}

TEST(PhoneticLatticeGrammar, RemoveStreamID) {
    struct Case {
        const char* name;
        const char* id;
        bool removed;
        std::vector<Stream> left;  // besides the start entries
        bool sil_left;
    };
    // Already in set order: Y AE before Y EH S, and yes before yesterday, of which it is a prefix.
    // They are added in another order below.
    const std::vector<Stream> both = {{"yes", -2, "Y AE"}, {"yes", -3, "Y EH S"}, {"yesterday", -4, "Y EH S T"}};
    // Removal matches the whole id: yes takes both its pronunciations and leaves yesterday, and ye
    // finds nothing although yes is the next greater entry.
    const Case cases[] = {
        {"every pronunciation of the stream", "yes", true, {{"yesterday", -4, "Y EH S T"}}, true},
        {"the stream that sorts last stops at the end", "yesterday", true, {both[0], both[1]}, true},
        {"absent, a greater one present", "ye", false, both, true},
        {"absent, nothing greater", "zzz", false, both, true},
        {"a start entry", "SIL", true, both, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneticLatticeGrammar g;
        g.AddPhonemeStream("yes", "y eh s", -3);
        g.AddPhonemeStream("yes", "y ae", -2);
        g.AddPhonemeStream("yesterday", "y eh s t", -4);
        EXPECT_EQ(g.RemoveStreamID(c.id), c.removed);
        EXPECT_FALSE(g.RemoveStreamID(c.id)) << "nothing left to remove";
        std::vector<Stream> expected = StartEntriesWith(kStartDefault, c.left);
        // The extra ids all start with y and sort behind the start entries, so SIL stays at index
        // 6, after the six entries that begin with ++.
        if (!c.sil_left) expected.erase(expected.begin() + 6);  // "SIL" sorts before "yes"
        ExpectCompilesTo(g, expected);
    }
}

// A reset drops the added streams and the ++BREATH++ entry and puts the default at 0, unlike a new
// grammar, which starts at -1073741824 with seven entries.
TEST(PhoneticLatticeGrammar, ResetGrammar) {
    PhoneticLatticeGrammar g;
    g.SetDefaultThreshold(-500);
    g.AddPhonemeStream("yes", "y eh s", -300);
    g.ResetGrammar();
    ExpectCompilesTo(g, StartEntries(0, false));
    clsTypedBTS record(4096);
    g.Compile(record);
    EXPECT_EQ(Block(record, PL_ACOUSTIC_WEIGHT), lattice_test::WeightBytes(15.0f));
    EXPECT_EQ(record.GetInt(PL_NORMALIZE_SCORES, -1), 0);

    // The default after a reset is 0 until set again.
    g.AddPhonemeStream("no", "n ow", 3);
    // The stream no was added with 3 and so follows the default, even one set after the add: it
    // compiles at -8, not at the 0 in force when it was added.
    g.SetDefaultThreshold(-8);
    std::vector<Stream> expected = StartEntries(-8, false);
    expected.push_back({"no", -8, "N OW"});
    ExpectCompilesTo(g, expected);
}

// Runs of white space become one space, those at the ends vanish, and ASCII letters become upper
// case. In the first case two spaces, h, two spaces, eh, a space, l, a tab, ow and a space give H
// EH L OW.
TEST(PhoneticLatticeGrammar, NormalizePronunciation) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  h  eh l\tow ", "H EH L OW"},
        {"", ""},
        {" \t\r\n ", ""},
        {"ae", "AE"},
        {"already UP", "ALREADY UP"},
        {"+uh+\n\nsil", "+UH+ SIL"},
        {"\xe9t\xe9", "\xe9T\xe9"},  // bytes above ASCII stay as they are in the C locale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TQSTRING::fString p(c.in);
        // The text is changed in place, so a copy taken first shows that the change does not reach
        // other holders of the same text.
        const TQSTRING::fString shared(p);
        PhoneticLatticeGrammar::normalize_pronunciation(p);
        EXPECT_STREQ(p.c_str(), c.out);
        EXPECT_STREQ(shared.c_str(), c.in) << "a copy keeps its text";
    }
}

TEST(PhoneticLatticeGrammar, NodeOrder) {
    typedef PhoneticLatticeGrammar::Node Node;
    EXPECT_TRUE(Node("a", "z", 0) < Node("b", "a", 0));
    EXPECT_TRUE(Node("a", "a", 0) < Node("a", "b", 0));
    // Neither node is less than the other, so a set takes them as the same element whatever their
    // thresholds; this is why adding a pair again is refused.
    EXPECT_FALSE(Node("a", "a", -5) < Node("a", "a", 0));
    EXPECT_FALSE(Node("a", "a", 0) < Node("a", "a", -5));
    EXPECT_TRUE(Node("Z", "", 0) < Node("a", "", 0));  // byte order, not case-blind
    // Taken as signed char, 0xE9 would be -23 and sort before 'a' (97); as unsigned it is 233 and
    // sorts behind.
    EXPECT_TRUE(Node("a", "", 0) < Node("\xe9", "", 0));  // bytes compare unsigned
    EXPECT_STREQ(Node(nullptr, nullptr, 0).stream_id.c_str(), "");
}

}  // namespace
