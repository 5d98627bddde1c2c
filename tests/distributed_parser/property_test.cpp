// Driving the parallel parser along a sentence and building the trees of that
// path gives the trees the text parser gives for the sentence, over every short
// sentence of a small vocabulary and random sentences of the grammars
// themselves ($NULL, $GARBAGE, wildcards, repeats, tags, $VOID, letter case).
#include <random>
#include <set>

#include "distributed_parser/DistributedParserTestUtil.h"
#include "grammar_sources/GrammarParser.h"
#include "parsing/TextParser.h"

using namespace dp_test;

namespace {

const std::vector<std::string> kBodies = {
    "root $cmd;\n"
    "$cmd = $GARBAGE $act [please] | $num<1-3> {n} done | $NULL;\n"
    "$act = call $who | dial $num<1-> | go home | go $place;\n"
    "$place = home | $NULL home {h};\n"
    "$who = mom | dad | $GARBAGE;\n"
    "$num = one | two | three;\n",
    "root $b;\n"
    "$b = call (mom | dad) {x} | yes [$GARBAGE] | (one two)<0-2> done | Hello $v | $t | ($m | $n) go;\n"
    "$m = mom;\n"
    "$n = mom {n};\n"
    "$v = world | $VOID | {w} [world] $NULL;\n"
    "$t = {only};\n",
};

const char* const kOov = "zzz";

// A tree as its print, its rating and the first frame of each word.
std::string Key(const SpeechParseTree& t) {
    if (!t.Root()) return "(no root)";
    std::string key = std::string(PrintSubTree(*t.Root()).c_str()) + " @" + std::to_string(t.Score());
    for (auto w = t.TerminalsBegin(); w != t.TerminalsEnd(); ++w) key += " " + std::to_string(w->BeginFrame());
    return key;
}

// A sentence of the grammar: a random walk down its rules; "" when it grows too long.
bool Generate(const PCFG_ProductionMap& map, std::mt19937& rng, std::vector<std::string>& words) {
    words.clear();
    std::vector<const PCFG_IndexedSymbol*> todo{&map.symbol_table[0]};
    int expansions = 0;
    while (!todo.empty()) {
        const PCFG_IndexedSymbol* s = todo.back();
        todo.pop_back();
        if (s->type == PCFG_Symbol::TER) {
            words.push_back(s->label);
        } else if (s->type == PCFG_Symbol::WILDCARD) {
            words.push_back(kOov);
        } else if (s->rules_begin != s->rules_end) {
            if (++expansions > 60) return false;
            const long n = s->rules_end - s->rules_begin;
            const PCFG_IndexedRule* r = s->rules_begin + std::uniform_int_distribution<long>(0, n - 1)(rng);
            for (PCFG_IndexedSymbol** p = r->rhs_end; p != r->rhs_begin; --p) todo.push_back(p[-1]);
        }
    }
    return words.size() <= 8;
}

class Property : public WithDictionary {
protected:
    void SetUp() override {
        WithDictionary::SetUp();
        if (IsSkipped()) return;
        if (clsGrammarParser::BuiltinGrammarPath == nullptr)
            GTEST_SKIP() << "TQLANG is not set: $GARBAGE needs the language pack";
        parser = Parser(kBodies);
        for (size_t i = 0; i < kBodies.size(); ++i) {
            grammars.push_back(Compile(kBodies[i], "g" + std::to_string(i)));
            grammars.back().LoadProductionMap();
        }
    }

    // Both parsers on one sentence.
    void Check(const std::vector<std::string>& sentence) {
        std::string text;
        for (const std::string& w : sentence) text += (text.empty() ? "" : " ") + w;
        SCOPED_TRACE("\"" + text + "\"");
        std::vector<SpeechToken> tokens = Sentence(words, text);
        SpeechTokenList list;
        for (const SpeechToken& t : tokens) list.AppendToken(t);

        std::set<std::string> expected;
        for (CompiledGrammar& g : grammars) {
            PCFG_StackHistoryManager m(1000);
            stacklist result(&m);
            ASSERT_EQ(ParseTokenList(g.production_map, m, list.Begin(), list.End(), result), 0);
            std::vector<SpeechParseTree> trees;
            BuildSpeechParseTrees(list, result, g.header, trees);
            for (const SpeechParseTree& t : trees) expected.insert(Key(t));
        }

        DistributedParserPath path;
        std::set<std::string> got;
        if (Follow(*parser, words, tokens, path)) {
            parser->CreateParseTrees(path);
            for (int i = 0; i < parser->NumberOfParses(); ++i) got.insert(Key(parser->GetParseTree(i)));
        }
        EXPECT_EQ(got, expected);
        if (!expected.empty()) ++accepted;
    }

    std::unique_ptr<DistributedParser> parser;
    std::vector<CompiledGrammar> grammars;
    int accepted = 0;
};

TEST_F(Property, EveryShortSentenceOfTheVocabulary) {
    const std::vector<std::string> vocabulary = {"call", "mom",  "dad", "dial", "go",    "home",  "please", "one",
                                                 "two",  "three", "done", "yes", "hello", "world", kOov};
    // Sentences of up to four words, counted in base |vocabulary|.
    const size_t n = vocabulary.size();
    std::vector<std::string> sentence;
    for (size_t length = 0; length <= 4; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) count *= n;
        for (size_t code = 0; code < count; ++code) {
            sentence.clear();
            for (size_t i = 0, rest = code; i < length; ++i, rest /= n) sentence.push_back(vocabulary[rest % n]);
            Check(sentence);
        }
    }
    // The grammars accept a fair share, so trees were compared, not only their absence.
    EXPECT_GT(accepted, 60);
}

TEST_F(Property, RandomSentencesOfTheGrammars) {
    std::mt19937 rng(20240515);
    std::vector<std::string> sentence;
    for (int round = 0; round < 400; ++round) {
        const CompiledGrammar& g = grammars[static_cast<size_t>(round) % grammars.size()];
        if (!Generate(g.production_map, rng, sentence)) continue;
        Check(sentence);
    }
    EXPECT_GT(accepted, 300);
}

}  // namespace
