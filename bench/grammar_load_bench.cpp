// Load plus production-map compile of generated grammars: one rule with a word
// list of 1,000, 10,000 and 100,000 alternatives, and a nested grammar of many
// small rules. Reports the time per load-and-compile and the process's peak
// resident memory so far (getrusage ru_maxrss); the sizes run smallest first, so
// the peak reported for a size includes that size's own load.
//
// Targets: the 100,000-word list under 0.3 s and 100 MB, and ten times the words
// for at most twelve times the time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "GrammarGenerators.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

void LoadAndCompile(benchmark::State& state, const std::string& text) {
    unsigned rules = 0;
    for (auto _ : state) {
        ABNF_Grammar grammar;
        const int result = grammar.LoadGrammarFromBuffer(text.c_str());
        if (result & 5) {
            state.SkipWithError("the generated grammar did not load");
            return;
        }
        PCFG_ProductionMap map(grammar);
        rules = map.rule_count;
        benchmark::DoNotOptimize(map.rule_table);
    }
    state.counters["rules"] = rules;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_WordList(benchmark::State& state) {
    LoadAndCompile(state, WordListGrammar(static_cast<int>(state.range(0))));
}

void BM_NestedRules(benchmark::State& state) {
    LoadAndCompile(state, NestedGrammar(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_WordList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRules)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
