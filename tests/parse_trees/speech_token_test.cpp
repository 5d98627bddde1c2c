// Tokens and token lists: construction, merging, fillers, equality, the
// token-list record, and matching tokens against compiled symbols.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TreeTestUtil.h"
#include "clsTypedBTS.h"
#include "parsing/SpeechToken.h"

namespace {

using tree_test::Words;

// The two-argument constructor upper-cases the word and sets the score to 1000; the long one keeps
// the case as passed; the default one leaves the score at 0. The Word() setter upper-cases too,
// while Phonemes() keeps its text.
TEST(SpeechToken, ConstructorsKeepOrUpperCaseTheWord) {
    const SpeechToken plain("hello", false);
    EXPECT_STREQ("HELLO", plain.Word());
    EXPECT_EQ(1000, plain.Score());
    EXPECT_EQ(0, plain.BeginFrame());
    EXPECT_STREQ("", plain.Phonemes());
    EXPECT_FALSE(plain.IsOOV());

    const SpeechToken full("hello", "hh ah", 3, 7, 640, true);
    EXPECT_STREQ("hello", full.Word());
    EXPECT_STREQ("hh ah", full.Phonemes());
    EXPECT_EQ(3, full.BeginFrame());
    EXPECT_EQ(7, full.EndFrame());
    EXPECT_EQ(640, full.Score());
    EXPECT_TRUE(full.IsOOV());

    const SpeechToken empty;
    EXPECT_STREQ("", empty.Word());
    EXPECT_EQ(0, empty.Score());

    SpeechToken t;
    EXPECT_STREQ("MIXED", t.Word("MiXed"));
    EXPECT_STREQ("Ph Ons", t.Phonemes("Ph Ons"));
    EXPECT_EQ(12, t.Score(12));

    std::ostringstream out;
    out << full;
    EXPECT_EQ("hello", out.str());
}

// Words and phonemes must be copied, not shared: changing b leaves a's strings as they were.
TEST(SpeechToken, CopiesAreIndependent) {
    SpeechToken a("one", "w ah n", 1, 2, 500, false);
    SpeechToken b(a);
    b.Word("two");
    b.Phonemes("t uw");
    EXPECT_STREQ("one", a.Word());
    EXPECT_STREQ("w ah n", a.Phonemes());
    EXPECT_STREQ("TWO", b.Word());
}

TEST(SpeechToken, CopiesShareTheirTexts) {
    const SpeechToken a("one", "w ah n", 1, 2, 500, false);
    SpeechToken b(a);
    EXPECT_EQ(a.Word(), b.Word());
    EXPECT_EQ(a.Phonemes(), b.Phonemes());
    // The same word again, upper-cased, leaves the shared text in place.
    SpeechToken c("one", false);
    SpeechToken d(c);
    EXPECT_STREQ("ONE", d.Word("One"));
    EXPECT_EQ(c.Word(), d.Word());
    // Merging a token into itself joins its own texts.
    SpeechToken e("ab", "a b", 0, 0, 0, false);
    e += e;
    EXPECT_STREQ("ab ab", e.Word());
    EXPECT_STREQ("a b & a b", e.Phonemes());
    // Copies made and dropped by many threads at once: the last one frees the
    // text (the sanitizers watch the count).
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&a]() {
            for (int i = 0; i < 2000; ++i) {
                SpeechToken copy(a);
                SpeechToken other;
                other = copy;
                EXPECT_STREQ("one", other.Word());
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_STREQ("w ah n", a.Phonemes());
}

// The separator goes in whenever the left side has text, even if the right side is empty: A plus
// nothing gives A with a trailing space. An empty left side takes the right text as it is. The OOV
// mark of the added token is taken over, but frames and score stay those of the left token, so 4,
// 5 and 300 survive.
TEST(SpeechToken, MergingJoinsWordsAndPhonemes) {
    const struct {
        const char *word, *phonemes, *other_word, *other_phonemes, *word_after, *phonemes_after;
    } cases[] = {
        {"", "", "B", "b", "B", "b"},
        {"A", "a", "", "", "A ", "a & "},
        {"A", "a", "B", "b", "A B", "a & b"},
        {"A", "", "B", "b", "A B", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + "+" + c.other_word);
        SpeechToken t(c.word, c.phonemes, 4, 5, 300, false);
        t += SpeechToken(c.other_word, c.other_phonemes, 8, 9, 900, true);
        EXPECT_STREQ(c.word_after, t.Word());
        EXPECT_STREQ(c.phonemes_after, t.Phonemes());
        EXPECT_TRUE(t.IsOOV());
        EXPECT_EQ(4, t.BeginFrame());
        EXPECT_EQ(5, t.EndFrame());
        EXPECT_EQ(300, t.Score());
    }
}

// A filler is either enclosed, by + on both sides or by square brackets, or is a whole silence or
// sentence mark such as sil. An enclosed filler needs two characters, so a single + cannot serve
// as both ends; SIL_X shows that a matching prefix is not enough.
TEST(SpeechToken, FillerWords) {
    const struct {
        const char* word;
        bool filler;
    } cases[] = {
        {"+", false},     {"[", false},     {"++", true},     {"+laugh+", true}, {"[]", true},
        {"[noise]", true}, {"sil", true},    {"SIL", true},    {"<S>", true},     {"</s>", true},
        {"<sil>", true},  {"SIL_X", false}, {"+laugh", false}, {"[noise", false}, {"", false},
        {"hello", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.filler, SpeechToken(c.word, "", 0, 0, 0, false).IsFiller());
    }
}

// Two OOV tokens are equal whatever their words, as foo and bar show. For two tokens without the
// mark just the words count, without regard to case; phonemes, frames and scores are ignored.
TEST(SpeechToken, EqualityIgnoresCaseAndOOVWords) {
    EXPECT_TRUE(SpeechToken("yes", false) == SpeechToken("YES", "", 1, 1, 1, false));
    EXPECT_TRUE(SpeechToken("yes", "", 0, 0, 0, false) == SpeechToken("YES", "y", 1, 1, 1, false));
    EXPECT_TRUE(SpeechToken("foo", true) == SpeechToken("bar", true));
    EXPECT_FALSE(SpeechToken("foo", true) == SpeechToken("bar", false));
    EXPECT_FALSE(SpeechToken("yes", false) == SpeechToken("no", false));
}

TEST(SpeechTokenList, GetTokenChecksTheRange) {
    SpeechTokenList list = Words("a b");
    EXPECT_STREQ("b", list.GetToken(1).Word());
    for (int i : {-1, 2, 100}) {
        SCOPED_TRACE(i);
        try {
            list.GetToken(i);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            // The exact text is part of the check, so a plain vector::at, whose message varies
            // between standard libraries, might not pass.
            EXPECT_STREQ("vector::_M_range_check", e.what());
        }
    }
    EXPECT_EQ(2, list.NumberOfTokens());

    int n = 0;
    // Iterators write through to the list: the scores 0 and 1 set here are read back below through
    // the const view.
    for (SpeechTokenList::Iterator it = list.Begin(); it != list.End(); it++) {
        it->Score(n);
        ++n;
    }
    const SpeechTokenList& view = list;
    SpeechTokenList::ConstIterator c = view.Begin();
    EXPECT_EQ(0, (c++)->Score());
    EXPECT_EQ(1, (*c).Score());
    EXPECT_TRUE(++c == view.End());
    list.Clear();
    EXPECT_EQ(0, list.NumberOfTokens());
    EXPECT_TRUE(list.Begin() == list.End());
}

TEST(SpeechTokenList, RecordRoundTrip) {
    SpeechTokenList list;
    list.AppendToken(SpeechToken("<s>", "", 0, 1, 1000, false));
    list.AppendToken(SpeechToken("hello", "hh ah l ow", 2, 30, 870, false));
    list.AppendToken(SpeechToken("[noise]", "", 31, 40, 200, false));
    list.AppendToken(SpeechToken("Zorg", "z ao r g", 41, 60, 300, true));
    list.AppendToken(SpeechToken("sil", "", -5, -1, -7, false));

    clsTypedBTS record(4096);
    // Saving has to clear the record first, so this entry must be gone afterwards.
    record.AddString("left over", "OTHER", -1);
    ASSERT_TRUE(list.SaveToBTS(record));
    EXPECT_FALSE(record.KeyExists("OTHER", -1));
    EXPECT_EQ(5, record.GetInt("FCOUNT", -1));
    EXPECT_STREQ("hello", record.GetString("FCO", 1));
    EXPECT_STREQ("hh ah l ow", record.GetString("FPN", 1));
    EXPECT_EQ(30, record.GetInt("FEF", 1));
    EXPECT_EQ(1, record.GetInt("SPEECH_TOKEN_IS_OOV", 3));
    EXPECT_EQ(0, record.GetInt("SPEECH_TOKEN_IS_OOV", 1));
    // One count at index -1, plus six fields for each of five tokens, makes 31 entries: word,
    // phonemes, begin frame, end frame, score and OOV mark.
    EXPECT_EQ(1 + 5 * 6u, record.EntryCount());
    ASSERT_TRUE(SpeechTokenList::ValidateBTSFormat(record));

    SpeechTokenList all;
    // False keeps the fillers, so all five tokens return, the last with its negative frames and
    // score.
    ASSERT_TRUE(all.LoadFromBTS(record, false));
    ASSERT_EQ(5, all.NumberOfTokens());
    EXPECT_EQ(-5, all.GetToken(4).BeginFrame());
    EXPECT_EQ(-7, all.GetToken(4).Score());

    // The list already holds x y z: loading replaces them and does not append. With true the three
    // fillers are dropped, and hello and Zorg move up to 0 and 1.
    SpeechTokenList words = Words("x y z");
    ASSERT_TRUE(words.LoadFromBTS(record, true));
    ASSERT_EQ(2, words.NumberOfTokens());
    const SpeechToken& hello = words.GetToken(0);
    EXPECT_STREQ("hello", hello.Word());
    EXPECT_STREQ("hh ah l ow", hello.Phonemes());
    EXPECT_EQ(2, hello.BeginFrame());
    EXPECT_EQ(30, hello.EndFrame());
    EXPECT_EQ(870, hello.Score());
    EXPECT_FALSE(hello.IsOOV());
    EXPECT_STREQ("Zorg", words.GetToken(1).Word());
    EXPECT_TRUE(words.GetToken(1).IsOOV());
}

TEST(SpeechTokenList, RecordsThatFailKeepTheList) {
    auto valid = [] {
        clsTypedBTS r(4096);
        Words("a b").SaveToBTS(r);
        return r;
    };
    const struct {
        const char* name;
        // Each row breaks one thing in a valid record of two tokens. A count of 3 fails because
        // token 2 has no fields, and a text entry is not taken as a number even when it spells
        // one.
        void (*spoil)(clsTypedBTS&);
    } cases[] = {
        {"no count", [](clsTypedBTS& r) { r.NewBTS(4096); }},
        {"count as text", [](clsTypedBTS& r) { r.AddString("2", "FCOUNT", -1); }},
        {"count past the tokens", [](clsTypedBTS& r) { r.AddInt(3, "FCOUNT", -1); }},
        {"huge count", [](clsTypedBTS& r) { r.AddInt(0x7fffffff, "FCOUNT", -1); }},
        {"word as number", [](clsTypedBTS& r) { r.AddInt(1, "FCO", 1); }},
        {"phonemes as number", [](clsTypedBTS& r) { r.AddInt(1, "FPN", 0); }},
        {"begin as text", [](clsTypedBTS& r) { r.AddString("1", "FBF", 1); }},
        {"end as text", [](clsTypedBTS& r) { r.AddString("1", "FEF", 0); }},
        {"score as text", [](clsTypedBTS& r) { r.AddString("1", "FSC", 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS record = valid();
        c.spoil(record);
        EXPECT_FALSE(SpeechTokenList::ValidateBTSFormat(record));
        // A load that fails must leave the old list whole, so nothing may be cleared or replaced
        // before the record has proved readable.
        SpeechTokenList list = Words("keep me");
        EXPECT_FALSE(list.LoadFromBTS(record, true));
        ASSERT_EQ(2, list.NumberOfTokens());
        EXPECT_STREQ("keep", list.GetToken(0).Word());
    }
}

// A count of zero or less is valid and empties the list, whereas a missing count makes the load
// fail. A negative count goes in as unsigned and has to be read back as signed, or -1 would look
// like a huge count.
TEST(SpeechTokenList, EmptyAndNegativeCountsEmptyTheList) {
    for (int count : {0, -1, -100}) {
        SCOPED_TRACE(count);
        clsTypedBTS record(4096);
        record.AddInt(static_cast<uint32_t>(count), "FCOUNT", -1);
        SpeechTokenList list = Words("gone");
        EXPECT_TRUE(list.LoadFromBTS(record, true));
        EXPECT_EQ(0, list.NumberOfTokens());
    }
}

// A record with no SPEECH_TOKEN_IS_OOV entries still loads, and the mark then comes from the word.
// It has to start with AAADM in upper case: AAADM alone is enough, AAAD is too short, and XAAADMY
// has it in the wrong place.
TEST(SpeechTokenList, WithoutTheOOVKeyTheMarkerPrefixDecides) {
    const struct {
        const char* word;
        bool oov;
    } cases[] = {
        {"AAADMY", true}, {"AAADMYX", true}, {"AAADM", true}, {"AAAD", false},
        {"aaadmy", false}, {"XAAADMY", false}, {"hello", false},
    };
    clsTypedBTS record(4096);
    record.AddInt(sizeof cases / sizeof cases[0], "FCOUNT", -1);
    for (int i = 0; i < static_cast<int>(sizeof cases / sizeof cases[0]); ++i) {
        record.AddString(cases[i].word, "FCO", i);
        record.AddString("", "FPN", i);
        record.AddInt(0, "FBF", i);
        record.AddInt(0, "FEF", i);
        record.AddInt(0, "FSC", i);
    }
    SpeechTokenList list;
    ASSERT_TRUE(list.LoadFromBTS(record, true));
    // None of the words is a filler, so tokens keep the indexes of their rows; the loop below
    // relies on that for cases[i].
    ASSERT_EQ(static_cast<int>(sizeof cases / sizeof cases[0]), list.NumberOfTokens());
    for (int i = 0; i < list.NumberOfTokens(); ++i) {
        SCOPED_TRACE(cases[i].word);
        EXPECT_EQ(cases[i].oov, list.GetToken(i).IsOOV());
    }
}

// The OOV mark decides first: an OOV token matches the wildcard even if its word is hello, and
// then does not match the symbol Hello. A token without the mark needs the whole word, regardless
// of case, and spelling %%% does not reach the wildcard.
TEST(TokenMatchesSymbol, WildcardTakesExactlyTheOOVTokens) {
    tree_test::Symbols symbols;
    const PCFG_IndexedSymbol& wildcard = *symbols.Item("%");
    const PCFG_IndexedSymbol& word = *symbols.Item("Hello");
    const PCFG_IndexedSymbol& filler = *symbols.Item("sil");
    const struct {
        SpeechToken token;
        const PCFG_IndexedSymbol* symbol;
        bool matches;
    } cases[] = {
        {SpeechToken("zorg", "", 0, 0, 0, true), &wildcard, true},
        {SpeechToken("hello", "", 0, 0, 0, true), &wildcard, true},
        {SpeechToken("zorg", "", 0, 0, 0, false), &wildcard, false},
        {SpeechToken("%%%", "", 0, 0, 0, false), &wildcard, false},
        {SpeechToken("HELLO", "", 0, 0, 0, false), &word, true},
        {SpeechToken("hello", "", 0, 0, 0, false), &word, true},
        {SpeechToken("hello", "", 0, 0, 0, true), &word, false},
        {SpeechToken("hell", "", 0, 0, 0, false), &word, false},
        {SpeechToken("SIL", "", 0, 0, 0, false), &filler, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token.Word()) + (c.token.IsOOV() ? " (oov) " : " ") + c.symbol->label);
        EXPECT_EQ(c.matches, TokenMatchesSymbol(c.token, *c.symbol));
        EXPECT_EQ(c.matches, TokenMatchesSymbol(*c.symbol, c.token));
    }
}

}  // namespace
