// Word tables of the parallel parser: grammar words to the client's ids over
// one and two grammars, stored and dictionary pronunciations, repeated ids,
// refusals, a null dictionary and callback; RetrieveDict, ShareSameSymbols; and
// the parse trees a path gives: the words written into the tokens, fillers,
// $VOID, ratings by tag format and the range check.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "distributed_parser/DistributedParserTestUtil.h"
#include "parsing/ParseTreeScores.h"

using namespace dp_test;

namespace {

class Words : public WithDictionary {};

std::vector<std::string> SymbolsOf(const DistributedParser& p, long id) {
    std::vector<std::string> out;
    auto range = p.id_to_symbol_equal_range(id);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second->label);
    return out;
}

// Refuses "world" and every second pronunciation of "hello"; negative ids refuse too.
long Picky(const char* word, const char* pronunciation, void* data) {
    if (strcasecmp(word, "world") == 0) return -3;
    if (strcasecmp(word, "hello") == 0 && std::string(pronunciation) == "hh eh l ow") return 0;
    return WordIds::Callback(word, pronunciation, data);
}

// One id for every pronunciation of a word but a new one for each of hello's.
long PerPronunciation(const char* word, const char* pronunciation, void* data) {
    if (strcasecmp(word, "hello") == 0) return std::string(pronunciation) == "hh ah l ow" ? 50 : 51;
    return WordIds::Callback(word, pronunciation, data);
}

TEST_F(Words, RetrievalOverOneAndTwoGrammars) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        DistributedParser::WordCallback callback;
        bool dictionary;
        int count;                                   // NumberOfWordsInGrammar
        std::vector<std::pair<std::string, size_t>> symbols;  // word, symbols under its id
    };
    const Case cases[] = {
        {"one grammar: each accepted pronunciation counts", {"root $r;\n$r = hello world | yes;\n"},
         &WordIds::Callback, true, 4, {{"hello", 1}, {"world", 1}, {"yes", 1}}},
        {"two grammars: each distinct word counts once, in any case",
         {"root $r;\n$r = hello world;\n", "root $r;\n$r = HELLO yes;\n"}, &WordIds::Callback, true, 3,
         {{"hello", 2}, {"world", 1}, {"yes", 1}}},
        {"refused pronunciations and words", {"root $r;\n$r = hello world | yes;\n"}, &Picky, true, 2,
         {{"hello", 1}, {"world", 0}, {"yes", 1}}},
        {"a word outside the dictionary gets no id", {"root $r;\n$r = hello unheard;\n"}, &WordIds::Callback,
         true, 2, {{"hello", 1}, {"unheard", 0}}},
        {"a null dictionary gives no pronunciations", {"root $r;\n$r = hello world;\n"}, &WordIds::Callback,
         false, 0, {{"hello", 0}, {"world", 0}}},
        {"a null callback accepts none", {"root $r;\n$r = hello world;\n"}, nullptr, true, 0,
         {{"hello", 0}, {"world", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SREGrammarSet set = SetOf(c.bodies);
        DistributedParser p;
        p.LoadGrammar(set);
        WordIds ids;
        p.RetrieveWords(c.callback, c.dictionary ? dictionary.get() : nullptr, &ids);
        EXPECT_EQ(p.NumberOfWordsInGrammar(), c.count);
        for (const auto& w : c.symbols) {
            SCOPED_TRACE(w.first);
            const long id = ids.Of(w.first);
            EXPECT_EQ(id == 0 ? 0u : SymbolsOf(p, id).size(), w.second);
        }
        // The wildcard "%%%" is offered like any word run symbol but has no pronunciation.
        for (const auto& o : ids.offered) EXPECT_STRNE(o.first.c_str(), "%%%");
    }
}

TEST_F(Words, RepeatedIdsAndPronunciations) {
    SREGrammarSet set = SetOf({"root $r;\n$r = hello world;\n"});
    DistributedParser p;
    p.LoadGrammar(set);
    WordIds ids;
    p.RetrieveWords(&WordIds::Callback, dictionary.get(), &ids);
    // Both of hello's pronunciations were offered and answered with one id: one pair.
    EXPECT_EQ(std::count_if(ids.offered.begin(), ids.offered.end(),
                            [](const std::pair<std::string, std::string>& o) { return o.first == "hello"; }),
              2);
    EXPECT_EQ(SymbolsOf(p, ids.Of("hello")), std::vector<std::string>{"hello"});
    EXPECT_EQ(p.NumberOfWordsInGrammar(), 3);

    // An id per pronunciation: both ids stand for the one symbol, and the
    // transitions out of the start carry both.
    p.RetrieveWords(&PerPronunciation, dictionary.get(), &ids);
    EXPECT_EQ(SymbolsOf(p, 50), std::vector<std::string>{"hello"});
    EXPECT_EQ(SymbolsOf(p, 51), std::vector<std::string>{"hello"});
    p.SetSpecialSymbols(kStart, kEnd, kWildcard);
    p.CreateInitialStates();
    EXPECT_EQ(Ids(Transitions(p)), (std::vector<long>{50, 51}));
}

TEST_F(Words, StoredPronunciationsNeedNoDictionary) {
    const char* data = std::getenv("TQ_TEST_DATA");
    ABNF_Grammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer("#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r;\n$r = hello world;\n") & 5, 0);
    CompiledGrammar c;
    DICT::SetDictionaryDirectory((std::string(data) + "/dict").c_str());
    c.LoadGrammar(g);
    DICT::SetDictionaryDirectory("");
    ASSERT_EQ(c.production_map.phoneme_version, 1);
    SREGrammarSet set;
    ASSERT_TRUE(set.AppendGrammarFile(c.SREGrammarFormat(), nullptr, nullptr, 1.0));
    DistributedParser p;
    p.LoadGrammar(set);
    WordIds ids;
    p.RetrieveWords(&WordIds::Callback, nullptr, &ids);
    EXPECT_EQ(p.NumberOfWordsInGrammar(), 3);
    EXPECT_EQ(ids.offered, (std::vector<std::pair<std::string, std::string>>{
                               {"hello", "hh ah l ow"}, {"hello", "hh eh l ow"}, {"world", "w er l d"}}));
}

TEST_F(Words, RetrieveDictChecksEveryWordAndEmptiesTheTables) {
    auto p = Parser({"root $r;\n$r = hello world;\n", "root $r;\n$r = yes;\n"});
    const long hello = words.Of("hello");
    struct Case {
        const char* name;
        std::vector<TQSTRING::fString> list;
        bool result;
    };
    const Case cases[] = {
        {"every word, in another case", {"HELLO", "World", "yes", "extra"}, true},
        {"a word of the second grammar missing", {"hello", "world"}, false},
        {"an empty list", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
        ASSERT_EQ(SymbolsOf(*p, hello).size(), 1u);
        EXPECT_EQ(p->RetrieveDict(c.list), c.result);
        EXPECT_TRUE(SymbolsOf(*p, hello).empty());
        // The count stays what the retrieval made it.
        EXPECT_EQ(p->NumberOfWordsInGrammar(), 3);
    }
}

TEST_F(Words, ShareSameSymbols) {
    SREGrammarSet set = SetOf({"root $r;\n$r = hello world;\n", "root $r;\n$r = hello yes;\n"});
    DistributedParser p;
    p.LoadGrammar(set);
    WordIds ids;
    p.RetrieveWords(&PerPronunciation, dictionary.get(), &ids);
    struct Case {
        long a, b;
        bool shared;
    };
    const Case cases[] = {
        {50, 50, true},                               // an id with itself
        {50, 51, true},                               // two ids, the same two symbols in the same order
        {ids.Of("world"), ids.Of("yes"), false},      // one symbol each, different ones
        {50, ids.Of("world"), false},                 // two symbols against one
        {777, 778, true},                             // no symbols on either side
        {777, ids.Of("world"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(p.ShareSameSymbols(c.a, c.b), c.shared);
        EXPECT_EQ(p.ShareSameSymbols(c.b, c.a), c.shared);
    }
    EXPECT_EQ(SymbolsOf(p, 50).size(), 2u);
}

TEST_F(Words, TreesOfAPath) {
    auto p = Parser({"root $r;\n$r = hello $w | hello $VOID world;\n$w = world {out=\"w\"};\n"});
    DistributedParserPath path;
    EXPECT_EQ(p->CreateParseTrees(path), 0);
    EXPECT_THROW(p->GetParseTree(0), std::out_of_range);

    ASSERT_TRUE(Follow(*p, words, Sentence(words, "Hello world"), path));
    // The $VOID alternative gives no tree; the other one still does.
    ASSERT_EQ(p->CreateParseTrees(path), 1);
    EXPECT_EQ(Printed(*p), std::vector<std::string>{"$r[\"hello\",$w[\"world\",{!{out=\"w\"}!}]]"});
    // The tokens now carry the grammar's words, upper-cased.
    std::vector<std::string> written;
    for (auto t = path.TokensBegin(); t != path.TokensEnd(); ++t) written.push_back(t->Word());
    EXPECT_EQ(written, (std::vector<std::string>{"HELLO", "WORLD", ""}));
    EXPECT_THROW(p->GetParseTree(-1), std::out_of_range);
    EXPECT_THROW(p->GetParseTree(1), std::out_of_range);
    const DistributedParser& view = *p;
    EXPECT_EQ(view.GetParseTree(0).TagFormat(), std::string("semantics/1.0-literals"));
    EXPECT_THROW(view.GetParseTree(-1), std::out_of_range);
}

TEST_F(Words, RatingFollowsTheTagFormat) {
    struct Case {
        const char* tag_format;
        int (*rating)(SpeechParseTree&);
    };
    const Case cases[] = {
        {"semantics/1.0", &InterpretationScore},
        {"tesqoran/1.0", &InterpretationScore},
        {"semantics/1.0.2006-literals", &InterpretationScore},
        {"semantics/1.0-literals", &GeometricAverageScore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag_format);
        words = WordIds();
        auto p = Parser({"root $r;\n$r = $a $b {x=$a};\n$a = hello;\n$b = world;\n"}, c.tag_format);
        std::vector<SpeechToken> tokens{SpeechToken("hello", "hh ah", 0, 9, 100, false),
                                        SpeechToken("world", "w er l d", 10, 19, 900, false)};
        DistributedParserPath path;
        ASSERT_TRUE(Follow(*p, words, tokens, path));
        ASSERT_EQ(p->CreateParseTrees(path), 1);
        SpeechParseTree copy = p->GetParseTree(0);
        const int interpretation = InterpretationScore(copy);
        const int geometric = GeometricAverageScore(copy);
        ASSERT_NE(interpretation, geometric);
        // The score is held on the log scale: compare through the same conversion.
        SpeechParseTree rated;
        rated.Score(c.rating(copy));
        EXPECT_EQ(p->GetParseTree(0).Score(), rated.Score());
    }
}

// A grammar word that is a filler keeps its token, even one the recogniser
// marked out of vocabulary.
TEST_F(Words, GrammarWordsThatAreFillers) {
    auto p = Parser({"root $r;\n$r = hello sil \"[noise]\" world;\n"});
    for (bool oov : {false, true}) {
        SCOPED_TRACE(oov ? "fillers marked out of vocabulary" : "fillers in the vocabulary");
        std::vector<SpeechToken> tokens{SpeechToken("hello", false), SpeechToken("sil", false),
                                        SpeechToken("[noise]", false), SpeechToken("world", false)};
        DistributedParserPath path;
        ASSERT_TRUE(Follow(*p, words, tokens, path));
        // The recogniser's own tokens for the two fillers.
        auto element = std::next(path.elements.begin());
        element->token = SpeechToken("sil", "sil", 10, 19, 700, oov);
        (++element)->token = SpeechToken("[noise]", "+noise+", 20, 29, 600, oov);
        ASSERT_EQ(p->CreateParseTrees(path), 1);
        EXPECT_EQ(Printed(*p), std::vector<std::string>{"$r[\"hello\",\"sil\",\"[noise]\",\"world\"]"});
        std::vector<int> frames;
        const SpeechParseTree& t = p->GetParseTree(0);
        for (auto w = t.TerminalsBegin(); w != t.TerminalsEnd(); ++w) frames.push_back(w->BeginFrame());
        EXPECT_EQ(frames, (std::vector<int>{0, 10, 20, 0}));
    }
}

TEST_F(Words, ActiveWordSizeAndGrammarCount) {
    auto p = Parser({"root $r;\n$r = hello world;\n", "root $r;\n$r = yes | no | hello;\n"});
    EXPECT_EQ(p->NumberOfActiveGrammars(), 2);
    EXPECT_EQ(p->GetActiveWordSize(), 5);
    DistributedParser empty;
    EXPECT_EQ(empty.NumberOfActiveGrammars(), 1);
    EXPECT_EQ(empty.GetActiveWordSize(), 0);
}

}  // namespace
