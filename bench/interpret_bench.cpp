// Tag interpretation of one SISR parse ("semantics/1.0.2006", five rules, tags
// reading rules.X and meta.current()) with the engine warm: the thread's realm
// made and the tag scripts compiled before the timing. Each iteration is what
// the grammar object does per request: an interpreter from the factory, the
// interpretation of the tree into a value tree, the interpreter deleted.
//
// The same runs with the script cache off (every tag compiled anew); both must
// give the same result, checked before the timing. The parse and the
// interpretation together are timed beside them.
//
// Goals: one interpretation under 50 µs with the cache on, and no slower than
// the 14-19 µs it took on a quiet machine before tokens, trees and ratings
// stopped copying counted strings.
#include <benchmark/benchmark.h>

#include <string>

#include "ecma_engine/ThreadRealm.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarParser.h"

namespace {

const char kGrammar[] =
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\nroot $order;\n"
    "$order = $want $count $item $size {out.item = rules.item; out.count = rules.count; out.size = rules.size; "
    "out.confidence = meta.current().score};\n"
    "$want = i want | give me;\n"
    "$count = one {out = 1} | two {out = 2} | three {out = 3};\n"
    "$item = pizza {out = 'pizza'} | coffee {out = 'coffee'};\n"
    "$size = small | large;\n";
const char kSentence[] = "i want two coffee large";
const char kExpected[] = "{\n\tconfidence : 1000,\n\tcount : 2,\n\titem : \"coffee\",\n\tsize : \"large\"\n}";

struct Order {
    Order() {
        load_result = grammar.LoadGrammarFromBuffer(kGrammar);
        parser.LoadGrammar(grammar);
        parses = parser.ParseText(kSentence);
    }
    // The printed result of one interpretation with the cache on or off.
    std::string Interpreted(bool cache) {
        TQECMA::SetScriptCacheEnabled(cache);
        const int n = parser.InterpretParses();
        TQECMA::SetScriptCacheEnabled(true);
        return n == 1 ? parser.GetInterpretation(0).InterpretationString(0) : "(none)";
    }
    ABNF_Grammar grammar;
    CompiledGrammarParser parser;
    int load_result = -1;
    int parses = 0;
};

Order& TheOrder() {
    static Order* order = new Order;
    return *order;
}

// Fails the run unless the grammar parses once and both cache settings give
// the expected result.
bool Ready(benchmark::State& state, Order& order) {
    if ((order.load_result & 5) || order.parses != 1) {
        state.SkipWithError("the grammar did not load or the sentence did not give one tree");
        return false;
    }
    const std::string cached = order.Interpreted(true), uncached = order.Interpreted(false);
    if (cached != kExpected || uncached != cached) {
        state.SkipWithError(("results differ: cached " + cached + ", uncached " + uncached).c_str());
        return false;
    }
    return true;
}

void Interpret(benchmark::State& state, bool cache) {
    Order& order = TheOrder();
    if (!Ready(state, order))
        return;
    TQECMA::SetScriptCacheEnabled(cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(order.parser.InterpretParses());
    TQECMA::SetScriptCacheEnabled(true);
}

void BM_InterpretSisr(benchmark::State& state) { Interpret(state, true); }
void BM_InterpretSisrUncached(benchmark::State& state) { Interpret(state, false); }

void BM_ParseAndInterpretSisr(benchmark::State& state) {
    Order& order = TheOrder();
    if (!Ready(state, order))
        return;
    for (auto _ : state) {
        order.parser.ParseText(kSentence);
        benchmark::DoNotOptimize(order.parser.InterpretParses());
    }
}

BENCHMARK(BM_InterpretSisr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpretSisrUncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndInterpretSisr)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
