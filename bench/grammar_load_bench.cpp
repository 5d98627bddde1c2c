// Load plus production-map compile of generated grammars: one rule with a word
// list of 1,000, 10,000 and 100,000 alternatives, a nested grammar of many small
// rules, and a one-line word list of 50 MB. Reports the time per load-and-compile
// and memory: the process's peak resident memory so far (peak_rss_MB, getrusage
// ru_maxrss), the resident memory when the libraries were loaded (startup_MB,
// at main) and what the grammar took on top of the process and its input text
// (grammar_MB: the peak minus the resident memory just before the first load).
// The peak is the process's high-water mark, so run one size alone
// (--benchmark_filter) for its memory figures.
//
// Targets: the 100,000-word list under 40 ms and its grammar_MB under 48; ten
// times the words (1,000 to 10,000 and 10,000 to 100,000) and ten times the
// nested rules (1,000 to 10,000) for at most eleven times the time. The machine
// these run on is often shared: read the ratios beside instruction counts
// (valgrind --tool=callgrind over one load and compile of each size). The 50 MB
// list's time and peak memory are reported, not bounded.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "GrammarGenerators.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double g_startupMegabytes = 0;

// The word list on one line, 50 MB long (about 3.6 million words).
std::string LargeWordListGrammar() {
    const size_t target = 50000000;
    int words = static_cast<int>(target / 14);
    std::string text = WordListGrammar(words, " | ");
    while (text.size() < target) text = WordListGrammar(words += words / 200, " | ");
    return text;
}

void LoadAndCompile(benchmark::State& state, const std::string& text) {
    // The framework calls a benchmark more than once: its base is the resident
    // memory before its first load.
    static std::map<size_t, double> bases;
    const double before = bases.emplace(text.size(), ResidentMegabytes()).first->second;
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
    state.counters["startup_MB"] = g_startupMegabytes;
    state.counters["grammar_MB"] = PeakResidentMegabytes() - before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_WordList(benchmark::State& state) {
    LoadAndCompile(state, WordListGrammar(static_cast<int>(state.range(0))));
}

void BM_NestedRules(benchmark::State& state) {
    LoadAndCompile(state, NestedGrammar(static_cast<int>(state.range(0))));
}

void BM_LargeWordList(benchmark::State& state) { LoadAndCompile(state, LargeWordListGrammar()); }

BENCHMARK(BM_WordList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRules)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeWordList)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_startupMegabytes = ResidentMegabytes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
