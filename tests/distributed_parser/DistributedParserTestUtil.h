// Helpers of the parallel-parser tests: grammar sets from ABNF bodies, the test
// dictionary, a word-id callback that gives one id per word (any letter case),
// and a client that drives the parser along a sentence.
#ifndef TQ_TESTS_DISTRIBUTED_PARSER_DISTRIBUTEDPARSERTESTUTIL_H
#define TQ_TESTS_DISTRIBUTED_PARSER_DISTRIBUTEDPARSERTESTUTIL_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DICT.h"
#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/DistributedParser.h"
#include "parsing/SREGrammarSet.h"

namespace dp_test {

// Special ids, apart from the word ids the callback hands out (1, 2, ...).
constexpr long kStart = 900;
constexpr long kEnd = 901;
constexpr long kWildcard = 902;

inline std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A grammar body (rules, root first) compiled; the header names the tag format.
inline CompiledGrammar Compile(const std::string& body, const std::string& label = "",
                               const std::string& tag_format = "semantics/1.0-literals") {
    ABNF_Grammar g;
    const std::string text =
        "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <" + tag_format + ">;\n" + body;
    const int rc = g.LoadGrammarFromBuffer(text.c_str());
    EXPECT_EQ(rc & 5, 0) << text;
    CompiledGrammar c(g);
    if (!label.empty()) c.header.Label(label.c_str());
    c.image_current = false;
    return c;
}

// A recogniser set of the bodies, labelled g0, g1, ...
inline SREGrammarSet SetOf(const std::vector<std::string>& bodies,
                           const std::string& tag_format = "semantics/1.0-literals") {
    SREGrammarSet set;
    for (size_t i = 0; i < bodies.size(); ++i) {
        CompiledGrammar c = Compile(bodies[i], "g" + std::to_string(i), tag_format);
        clsTypedBTS image = c.SREGrammarFormat();
        EXPECT_TRUE(set.AppendGrammarFile(image, nullptr, nullptr, 1.0));
    }
    return set;
}

// The dictionary of tests/data/distributed_parser (null when TQ_TEST_DATA is not set).
inline std::unique_ptr<DICT> TestDictionary() {
    const char* data = std::getenv("TQ_TEST_DATA");
    if (!data) return nullptr;
    DICT::SetDictionaryDirectory((std::string(data) + "/distributed_parser").c_str());
    std::unique_ptr<DICT> d(new DICT());
    const int rc = d->LoadDictionary("ParserWords");
    DICT::SetDictionaryDirectory("");
    if (rc != 0) return nullptr;
    return d;
}

// One id per word whatever its letter case, handed out from 1 in the order the
// words are offered; every offer is kept.
struct WordIds {
    std::map<std::string, long> ids;
    std::vector<std::pair<std::string, std::string>> offered;  // word, pronunciation

    long Of(const std::string& word) const {
        auto it = ids.find(Upper(word));
        return it == ids.end() ? 0 : it->second;
    }
    static long Callback(const char* word, const char* pronunciation, void* data) {
        WordIds& self = *static_cast<WordIds*>(data);
        self.offered.emplace_back(word, pronunciation);
        auto it = self.ids.emplace(Upper(word), static_cast<long>(self.ids.size()) + 1).first;
        return it->second;
    }
};

// A fixture with the dictionary; skips when the test data are missing.
class WithDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        dictionary = TestDictionary();
        if (!dictionary) GTEST_SKIP() << "TQ_TEST_DATA is not set: the test dictionary is needed";
    }
    // A parser over the bodies with the special ids and the word ids set.
    std::unique_ptr<DistributedParser> Parser(const std::vector<std::string>& bodies,
                                              const std::string& tag_format = "semantics/1.0-literals") {
        SREGrammarSet set = SetOf(bodies, tag_format);
        std::unique_ptr<DistributedParser> p(new DistributedParser());
        p->LoadGrammar(set);
        p->SetSpecialSymbols(kStart, kEnd, kWildcard);
        p->RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
        return p;
    }
    std::unique_ptr<DICT> dictionary;
    WordIds words;
};

// Every transition the parser offers now, in the order it hands them out.
inline std::vector<DistributedStateTransitionPair> Transitions(DistributedParser& p) {
    std::vector<DistributedStateTransitionPair> out;
    while (p.HasNextTransition()) out.push_back(p.NextTransition());
    return out;
}

inline std::vector<long> Ids(const std::vector<DistributedStateTransitionPair>& ts) {
    std::vector<long> ids;
    for (const auto& t : ts) ids.push_back(t.transition.id);
    return ids;
}

// The transition under the id, or null.
inline const DistributedStateTransitionPair* Find(const std::vector<DistributedStateTransitionPair>& ts, long id) {
    for (const auto& t : ts)
        if (t.transition.id == id) return &t;
    return nullptr;
}

// A client following one sentence: each known word under its id, each unknown
// one (out of vocabulary) under the wildcard id, then the end id. False when
// some step has no transition; `path` then holds the steps taken.
inline bool Follow(DistributedParser& p, const WordIds& words, const std::vector<SpeechToken>& sentence,
                   DistributedParserPath& path) {
    path.Reset();
    p.Reset();
    p.CreateInitialStates();
    for (const SpeechToken& token : sentence) {
        const long id = token.IsOOV() ? kWildcard : words.Of(token.Word());
        const auto ts = Transitions(p);
        const DistributedStateTransitionPair* t = Find(ts, id);
        if (!t) return false;
        path.Append(DistributedParserPath::Element(t->transition, token));
        p.CreateTransitions(t->state);
    }
    const auto ts = Transitions(p);
    const DistributedStateTransitionPair* end = Find(ts, kEnd);
    if (!end) return false;
    path.Append(DistributedParserPath::Element(end->transition, SpeechToken()));
    return true;
}

// Tokens of a sentence: words the ids know are in the vocabulary, others not.
// Token i spans frames 10i to 10i + 9 and has a score of its own.
inline std::vector<SpeechToken> Sentence(const WordIds& words, const std::string& text) {
    std::vector<SpeechToken> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        const int i = static_cast<int>(out.size());
        out.emplace_back(w.c_str(), "", 10 * i, 10 * i + 9, 400 + (137 * i) % 600, words.Of(w) == 0);
    }
    return out;
}

// The printed trees the parser holds, in its order.
inline std::vector<std::string> Printed(const DistributedParser& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.NumberOfParses(); ++i) {
        const SpeechParseTree& t = p.GetParseTree(i);
        out.push_back(t.Root() ? PrintSubTree(*t.Root()).c_str() : "(no root)");
    }
    return out;
}

}  // namespace dp_test

#endif
