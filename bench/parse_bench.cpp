// Text parsing of generated sentences: 1, 10, 30 and 100 words against
// $s = $list<1-> over a list of 100,000 words, and a path down the nested
// grammar of 1,000 rules. Each iteration parses the token list and builds its
// trees, as the compiled grammar parser does; loading and compiling the
// grammar happen once, outside the timing. Reports the process's peak resident
// memory and the history records one parse used.
//
// The same 10-word sentence also goes through the compiled grammar's text
// tokeniser as a text; and building the compiled grammar of the 100,000-word
// list (production map and tokeniser) is timed beside the load benchmark.
//
// Beside them, the least any parse of those 10 words must do: look each word up
// in a hash set of the 100,000 words and record it in a vector. The run ends
// with the ratio of the 10-word parse to that lookup.
//
// Goals (Release): 10 words to their tree under 10 µs from tokens and under
// 20 µs from text; 100 words at most 10 times the 10-word time; never the
// memory result (-7) or the time result (-6); building the compiled grammar of
// the 100,000-word list (BM_CompileWordList) at most 1.5 times that list's load
// and compile (BM_WordList/100000 of tq_bench_grammar_load).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "GrammarGenerators.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/TextParser.h"

namespace {

struct Compiled {
    explicit Compiled(const std::string& text) {
        load_result = grammar.LoadGrammarFromBuffer(text.c_str());
        map.LoadGrammar(grammar);
        header = grammar.GetHeader();
    }
    ABNF_Grammar grammar;
    PCFG_ProductionMap map;
    GrammarHeader header;
    int load_result;
};

Compiled& WordList() {
    static Compiled* compiled = new Compiled(RepeatedWordListGrammar(100000));
    return *compiled;
}

Compiled& Nested() {
    static Compiled* compiled = new Compiled(NestedGrammar(1000));
    return *compiled;
}

// The words a0 b0 a1 b1 a3 b3 ...: each rule's first alternative, taking its
// optional left child while there is one.
SpeechTokenList NestedSentence(int rules) {
    SpeechTokenList tokens;
    for (int i = 0; i < rules; i = 2 * i + 1) {
        tokens.AppendToken(SpeechToken(("a" + std::to_string(i)).c_str(), false));
        tokens.AppendToken(SpeechToken(("b" + std::to_string(i)).c_str(), false));
    }
    return tokens;
}

SpeechTokenList ListSentence(int words) {
    SpeechTokenList tokens;
    for (int i = 0; i < words; ++i)
        tokens.AppendToken(SpeechToken(("word" + std::to_string((i * 7919) % 100000)).c_str(), false));
    return tokens;
}

void Parse(benchmark::State& state, const Compiled& g, const SpeechTokenList& tokens) {
    if (g.load_result & 5) {
        state.SkipWithError("the generated grammar did not load");
        return;
    }
    size_t trees_built = 0;
    int records = 0;
    for (auto _ : state) {
        PCFG_StackHistoryManager manager(1000);
        stacklist result(&manager);
        const int rc = ParseTokenList(g.map, manager, tokens.Begin(), tokens.End(), result);
        if (rc != 0) {
            state.SkipWithError(rc == -7 ? "memory limit (-7)" : "time limit (-6)");
            return;
        }
        std::vector<SpeechParseTree> trees;
        BuildSpeechParseTrees(tokens, result, g.header, trees);
        trees_built = trees.size();
        records = manager.count;
        benchmark::DoNotOptimize(trees.data());
    }
    if (trees_built != 1) state.SkipWithError("the sentence did not give exactly one tree");
    state.counters["words"] = tokens.NumberOfTokens();
    state.counters["records"] = records;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// The tokens of ListSentence as one text.
std::string ListText(int words) {
    const SpeechTokenList tokens = ListSentence(words);
    std::string text;
    for (int i = 0; i < tokens.NumberOfTokens(); ++i) text += std::string(i ? " " : "") + tokens.GetToken(i).Word();
    return text;
}

void BM_ParseWordList(benchmark::State& state) {
    Parse(state, WordList(), ListSentence(static_cast<int>(state.range(0))));
}

void BM_ParseNested(benchmark::State& state) {
    Parse(state, Nested(), NestedSentence(1000));
}

// Tokenise the text with the compiled grammar's tokeniser and parse every token
// list, as the compiled grammar parser does.
void BM_TokeniseAndParseWordList(benchmark::State& state) {
    static CompiledGrammar* compiled = nullptr;
    if (!compiled) compiled = new CompiledGrammar(WordList().grammar);
    const std::string text = ListText(static_cast<int>(state.range(0)));
    size_t trees_built = 0;
    for (auto _ : state) {
        const int lists = compiled->tokeniser.TokeniseText(text.c_str());
        std::vector<SpeechParseTree> trees;
        for (int i = 0; i < lists; ++i) {
            const SpeechTokenList& tokens = compiled->tokeniser.GetTokenList(static_cast<unsigned>(i));
            PCFG_StackHistoryManager manager(1000);
            stacklist result(&manager);
            if (ParseTokenList(compiled->production_map, manager, tokens.Begin(), tokens.End(), result) != 0) {
                state.SkipWithError("a limit stopped the parse");
                return;
            }
            BuildSpeechParseTrees(tokens, result, compiled->header, trees);
        }
        trees_built = trees.size();
        benchmark::DoNotOptimize(trees.data());
    }
    if (trees_built != 1) state.SkipWithError("the text did not give exactly one tree");
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// The 10 words of ListSentence looked up in a hash set of the 100,000 words of
// the list and recorded in a vector.
void BM_LookUpWordsInHashSet(benchmark::State& state) {
    static const std::unordered_set<std::string>* words = [] {
        auto* set = new std::unordered_set<std::string>;
        for (int i = 0; i < 100000; ++i) set->insert("WORD" + std::to_string(i));
        return set;
    }();
    const SpeechTokenList tokens = ListSentence(static_cast<int>(state.range(0)));
    size_t found = 0;
    for (auto _ : state) {
        std::vector<const std::string*> recorded;
        for (SpeechTokenList::ConstIterator t = tokens.Begin(); t != tokens.End(); ++t) {
            const auto at = words->find(t->Word());
            if (at != words->end()) recorded.push_back(&*at);
        }
        found = recorded.size();
        benchmark::DoNotOptimize(recorded.data());
    }
    if (found != static_cast<size_t>(tokens.NumberOfTokens())) state.SkipWithError("a word was not in the set");
}

// The compiled grammar of the 100,000-word list: production map and tokeniser.
void BM_CompileWordList(benchmark::State& state) {
    for (auto _ : state) {
        CompiledGrammar compiled(WordList().grammar);
        benchmark::DoNotOptimize(compiled.production_map.rule_table);
    }
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

BENCHMARK(BM_ParseWordList)->Arg(1)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseNested)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokeniseAndParseWordList)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUpWordsInHashSet)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileWordList)->Unit(benchmark::kMillisecond);

// Shows the runs as the console does and keeps each run's time per iteration
// (the median when runs are repeated) for the ratio printed at the end.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.benchmark_name();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) name = name.substr(0, name.size() - std::string("_median").size());
            if (run.run_type == Run::RT_Iteration || median) times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto parse = reporter.times.find("BM_ParseWordList/10");
    const auto lookup = reporter.times.find("BM_LookUpWordsInHashSet/10");
    if (parse != reporter.times.end() && lookup != reporter.times.end() && lookup->second > 0)
        std::printf("10-word parse / hash-set lookup of the same words: %.0f times\n", parse->second / lookup->second);
    benchmark::Shutdown();
    return 0;
}
