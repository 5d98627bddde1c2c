// Sentences parsed and interpreted through the grammar manager by 1, 2, 4 and
// 8 threads, on one shared label and on a label of each thread's own. Each
// iteration takes the label's node as the facade does (found under the
// manager's lock), then, under the node's lock, parses one sentence of an
// order grammar with SISR tags and interprets its parse; the grammars are
// loaded once, outside the timing. Reports sentences per second over all
// threads (real time).
//
// The node lock serialises one label: on the shared label the threads take
// turns, so its rate stays near the one-thread rate whatever the thread count;
// on labels of their own the threads share only the manager's lock, held for
// a map lookup per sentence, and the rate should grow with the threads up to
// the cores there are.
//
// Goals (Release, medians of repetitions): a label per thread, 8 threads at
// least 6 times the 1-thread rate; 1 thread at least 44k sentences/s (twice
// the 22.1k measured when the string library still took class-wide locks);
// one shared label, 8 threads no slower than 1.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "grammar_api/GrammarManager.h"

namespace {

const char kOrderGrammar[] =
    "#ABNF 1.0 UTF-8;\n"
    "language en-US;\n"
    "tag-format <semantics/1.0.2006>;\n"
    "root $order;\n"
    "$order = [i would like | i want | give me] $count $item [please]\n"
    "    {out.count = rules.count; out.item = rules.item;};\n"
    "$count = one {out = 1;} | two {out = 2;} | three {out = 3;} | a {out = 1;};\n"
    "$item = (pizza | pizzas) {out = \"pizza\";} | (coffee | coffees) {out = \"coffee\";}\n"
    "    | (large | small) (tea | teas) {out = \"tea\";};\n";

const char* const kSentences[] = {
    "i want two pizzas please",
    "give me a coffee",
    "i would like three large teas",
    "one pizza",
};
const int kSentenceCount = sizeof kSentences / sizeof kSentences[0];
const int kMaxThreads = 8;

// Diagnostics of the loads and interpretations: none is expected.
std::atomic<int> g_messages{0};
void CountMessage(const char*, int, void*) { g_messages.fetch_add(1); }

std::string OwnLabel(int thread) { return "order-" + std::to_string(thread); }

// The manager, with the shared label and a label for each thread; null when
// the grammar did not load.
GrammarManager* Manager() {
    static GrammarManager* manager = [] {
        GrammarManager* m = new GrammarManager();
        m->RegisterLoggingCallback(&CountMessage, nullptr);
        int failed = m->LoadGrammarFromBuffer("order", kOrderGrammar) & 5;
        for (int t = 0; t < kMaxThreads; ++t)
            failed |= m->LoadGrammarFromBuffer(OwnLabel(t).c_str(), kOrderGrammar) & 5;
        return failed ? nullptr : m;
    }();
    return manager;
}

void ParseAndInterpret(benchmark::State& state, bool shared) {
    GrammarManager* manager = Manager();
    if (manager == nullptr) {
        state.SkipWithError("the order grammar did not load");
        return;
    }
    const std::string label = shared ? "order" : OwnLabel(state.thread_index());
    int sentence = state.thread_index() % kSentenceCount;
    for (auto _ : state) {
        GrammarManager::NodePtr node = manager->FindOrLoadNode(label.c_str());
        CriticalSectionHold hold(node->lock);
        const int parses = node->grammar.ParseText(kSentences[sentence]);
        const int interpretations = node->grammar.InterpretParses();
        if (parses != 1 || interpretations != 1 || g_messages.load() != 0) {
            state.SkipWithError("a sentence did not give its one parse and interpretation without a diagnostic");
            break;
        }
        sentence = (sentence + 1) % kSentenceCount;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ManagerSharedLabel(benchmark::State& state) { ParseAndInterpret(state, true); }
void BM_ManagerOwnLabels(benchmark::State& state) { ParseAndInterpret(state, false); }

BENCHMARK(BM_ManagerSharedLabel)->ThreadRange(1, kMaxThreads)->UseRealTime();
BENCHMARK(BM_ManagerOwnLabels)->ThreadRange(1, kMaxThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
