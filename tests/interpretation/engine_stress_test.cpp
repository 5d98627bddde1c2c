// Interpretations under engine stress: a collection that moves objects runs at
// every walker callback and native (so every engine value the interpreters
// hold must be rooted), two threads interpret at once (each in its own
// context and realm), and the script cache changes no result.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jsapi.h>
#include <js/GCAPI.h>

#include "InterpretationTestUtil.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/TTagInterpreter.h"

namespace {

using interp_test::TaggedGrammar;

// One grammar with an input and the exact text its single interpretation must print. The tests
// compile all scenarios once, copy the parsers, and run the copies through Mismatches under moving
// collections, on two threads, and with the script cache off and on; an empty list of mismatches
// is the pass.
struct Scenario {
    const char* format;
    const char* body;  // rules, root $r
    const char* header;
    const char* input;
    const char* ecma;
};

// The rows spread over tag formats, nested and repeated rules, header variables and a throwing
// tag. In "one two one" only the rule alternative "two" sets a value, so the pushes give "one", 2,
// "one". The thrown value still yields one interpretation, printed as [Undefined].
const Scenario kScenarios[] = {
    {"semantics/1.0.2006", "$r = $c and $c {out = [rules.c, meta.c.text, rules.latest(), meta.current().text]};\n"
                           "$c = paris | rome;\n",
     "", "paris and rome", "[\n\t\"rome\",\n\t\"rome\",\n\t\"rome\",\n\t\"paris and rome\"\n]"},
    {"semantics/1.0.2006", "$r = {out = []} ($d {out.push(rules.d)})<1->;\n$d = one | two {out = 2};\n", "",
     "one two one", "[\n\t\"one\",\n\t2,\n\t\"one\"\n]"},
    {"semantics/1.0.2006", "$r = $a {out = rules.a};\n$a = $b;\n$b = go {!{out = {v: v, w: 'x'.repeat(3)}}!};\n",
     "{var v = 'header'};\n", "go", "{\n\tv : \"header\",\n\tw : \"xxx\"\n}"},
    {"semantics/1.0.2006-literals", "$r = $s;\n$s = large {large};\n", "", "large", "\"large\""},
    {"tesqoran/1.0", "$r = $city {$.c = $city; $.t = $city$.text; $.w = $recognized.text};\n$city = new york;\n", "",
     "new york", "{\n\t_attributes : {\n\t},\n\tc : \"new york\",\n\tt : \"new york\",\n\tw : \"new york\"\n}"},
    {"tesqoran/1.0", "$r = go {$ = base * 2};\n", "{var base = 21};\n", "go", "42"},
    {"semantics/1.0.2006", "$r = go {throw 1};\n", "", "go", "[Undefined]"},
};

// Grammars compiled once; each thread interprets with copies of their parsers.
class Grammars {
public:
    Grammars() {
        // Each grammar registers the address of its own message list with its parser, so it lives
        // on the heap, where growth of the vector can't move it. The order follows kScenarios,
        // because Mismatches pairs parsers and scenarios by index.
        for (const Scenario& s : kScenarios)
            grammars.push_back(std::make_unique<TaggedGrammar>(s.format, std::string("root $r;\n") + s.body, s.header));
    }

    // The scenarios whose result differs from the expected one.
    static std::vector<std::string> Mismatches(std::vector<CompiledGrammarParser>& parsers, int rounds) {
        // Differences are collected and returned, so worker threads make no test assertions
        // themselves. The parsers change with each call and must belong to the calling thread
        // alone.
        std::vector<std::string> wrong;
        for (int round = 0; round < rounds; ++round)
            for (size_t i = 0; i < parsers.size(); ++i) {
                parsers[i].ParseText(kScenarios[i].input);
                const int n = parsers[i].InterpretParses();
                // GetInterpretation throws for an index that doesn't exist, hence the check first.
                // Any count other than 1 reads "(none)" and becomes a mismatch.
                const std::string got = n == 1 ? interp_test::Printed(parsers[i].GetInterpretation(0), 0) : "(none)";
                if (got != kScenarios[i].ecma)
                    wrong.push_back(std::string(kScenarios[i].body) + " gave " + got);
            }
        return wrong;
    }

    std::vector<CompiledGrammarParser> Parsers() const {
        std::vector<CompiledGrammarParser> parsers;
        for (const auto& g : grammars) {
            // The mask 5 covers bits 1 and 4, so a load result of 2 passes.
            EXPECT_EQ(g->load_result & 5, 0);
            parsers.push_back(g->parser);
            // A copied parser brings along the callback with the pointer to the original's message
            // list. Without this reset, copies on two threads would append to the same vector when
            // the throwing scenario reports its error.
            parsers.back().RegisterLoggingCallback(nullptr, nullptr);
        }
        return parsers;
    }

    std::vector<std::unique_ptr<TaggedGrammar>> grammars;
};

// Atomic because the hook runs on both interpreting threads.
std::atomic<int> g_collections{0};

void ShrinkingCollection(JSContext* cx) {
    ++g_collections;
    // The engine wants the zones to be collected scheduled before the collection starts. The
    // shrinking kind compacts the heap, so an object pointer that isn't rooted goes stale at once.
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
}

// Clears the hook on every way out of the scope, so that later tests run without forced
// collections. A null hook is a valid argument and means none.
struct HookGuard {
    explicit HookGuard(TTagInterpreter::CallbackHook hook) { TTagInterpreter::SetCallbackHook(hook); }
    ~HookGuard() { TTagInterpreter::SetCallbackHook(nullptr); }
};

TEST(EngineStress, ResultsSurviveCollectionsThatMoveObjects) {
    Grammars g;
    std::vector<CompiledGrammarParser> parsers = g.Parsers();
    HookGuard hook(&ShrinkingCollection);
    // The counter is never reset, so only the difference belongs to this test. Two rounds of 7
    // scenarios are 14 interpretations; more than 50 collections proves that the hook really ran,
    // several times in each on average.
    const int before = g_collections;
    EXPECT_EQ(Grammars::Mismatches(parsers, 2), std::vector<std::string>());
    // Every rule entry, tag, rule exit and native call collected once.
    EXPECT_GT(g_collections - before, 50);
}

TEST(EngineStress, TwoThreadsInterpretAtOnce) {
    Grammars g;
    std::vector<CompiledGrammarParser> first = g.Parsers(), second = g.Parsers();
    // A few rounds with moving collections on both threads, then many without.
    for (const int rounds : {3, 50}) {
        SCOPED_TRACE(rounds);
        // Declared before the threads and destroyed after both joins, so the hook stays the same
        // while they run.
        HookGuard hook(rounds == 3 ? &ShrinkingCollection : nullptr);
        std::vector<std::string> wrong_first, wrong_second;
        std::thread a([&] { wrong_first = Grammars::Mismatches(first, rounds); });
        std::thread b([&] { wrong_second = Grammars::Mismatches(second, rounds); });
        a.join();
        b.join();
        EXPECT_EQ(wrong_first, std::vector<std::string>());
        EXPECT_EQ(wrong_second, std::vector<std::string>());
    }
}

TEST(EngineStress, TheScriptCacheChangesNoResult) {
    Grammars g;
    std::vector<CompiledGrammarParser> parsers = g.Parsers();
    TQECMA::SetScriptCacheEnabled(false);
    const std::vector<std::string> uncached = Grammars::Mismatches(parsers, 2);
    // Switched on again before the results are checked. The second of the following two rounds can
    // then meet scripts cached by the first.
    TQECMA::SetScriptCacheEnabled(true);
    EXPECT_EQ(uncached, std::vector<std::string>());
    EXPECT_EQ(Grammars::Mismatches(parsers, 2), std::vector<std::string>());
}

}  // namespace
