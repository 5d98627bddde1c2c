// Tags and parses a hostile grammar can bring: promise jobs, dynamic imports,
// endless memory, conversions that throw, huge messages (each in a child
// process of its own that measures its peak memory), then what one
// interpretation leaves for the next (nothing), interpreters used on another
// thread, and the bounds on trees and on the time of one request.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InterpretationTestUtil.h"
#include "parsing/TQTagInterpreter.h"

extern char** environ;

namespace {

using interp_test::TaggedGrammar;

const char* const kFormats[] = {"semantics/1.0.2006", "tesqoran/1.0"};

// The name a tag gives its rule's result in the format.
std::string ResultName(const std::string& format) {
    return format == "tesqoran/1.0" ? "$" : "out";
}

// Every "OUT" of the text replaced by the format's result name.
std::string ForFormat(std::string text, const std::string& format) {
    for (size_t at = text.find("OUT"); at != std::string::npos; at = text.find("OUT", at))
        text.replace(at, 3, ResultName(format));
    return text;
}

struct ChildRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs the child program with the arguments; its exit status and output lines.
ChildRun RunChild(const std::vector<std::string>& args) {
    ChildRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all{TQ_HOSTILE_TAG_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TQ_HOSTILE_TAG_CHILD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

// One row: a tag of rule $r (matching "go"), its printed result, and the text
// its one diagnostic holds ("" for none).
struct HostileTag {
    const char* what;
    const char* tag;
    const char* result;
    const char* diagnostic;
    unsigned limit_ms = 2000;  // the request's time limit
};

TEST(HostileTags, EachEndsWithinItsLimitsAndBoundedMemory) {
    const HostileTag rows[] = {
        {"a promise reaction", "Promise.resolve(1).then(function (v) { OUT = v + 4; });", "5", ""},
        {"an async function", "(async function () { await null; OUT = 7; })();", "7", ""},
        {"an async generator's next()",
         "(async function* () { yield 8; })().next().then(function (r) { OUT = r.value; });", "8", ""},
        {"a rejected promise nobody handles", "Promise.reject(new Error('x')); OUT = 1;", "1", ""},
        {"a dynamic import", "import('x'); OUT = 1;", "[Undefined]", "import() is not available"},
        {"a dynamic import caught", "try { import('x'); } catch (e) {} OUT = 1;", "[Undefined]",
         "import() is not available"},
        {"promise jobs without end", "(function again() { Promise.resolve().then(again); })(); OUT = 1;",
         "[Undefined]", "time limit of 2000 ms"},
        {"memory without end", "var a = []; while (1) a.push(new Array(1e6).fill(1.5));", "[Undefined]",
         "memory limit of 256 MiB"},
        // Slow under the sanitizers: the cap must come before the time limit.
        {"objects without end", "var a = []; while (1) a.push({x: a.length});", "[Undefined]",
         "memory limit of 256 MiB", 20000},
        {"texts without end", "var s = 'x'; while (1) s = s + s;", "[Undefined]", "<Error>"},
        {"a getter that throws", "OUT = {get a() { throw 1; }, b: 2};", "{\\n\ta : [Undefined],\\n\tb : 2\\n}",
         ""},
        {"a proxy whose traps throw",
         "OUT = {a: new Proxy({}, {ownKeys: function () { throw 1; }}), b: 2};",
         "{\\n\ta : [Undefined],\\n\tb : 2\\n}", ""},
        {"a huge thrown message", "throw 'x'.repeat(1 << 27);", "[Undefined]", "[cut]"},
    };
    for (const char* format : kFormats) {
        for (const HostileTag& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " in " + format);
            const std::string rules = "$r = go {!{" + ForFormat(row.tag, format) + "}!};\n";
            const ChildRun run = RunChild({format, rules, "go", std::to_string(row.limit_ms)});
            ASSERT_EQ(run.status, 0);
            ASSERT_GE(run.lines.size(), 2u);
            long count = -1, ms = -1, messages = -1, peak_kib = -1;
            ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "result %ld %ld %ld %ld", &count, &ms, &messages, &peak_kib),
                      4);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(run.lines[1], row.result);
            EXPECT_LT(ms, static_cast<long>(row.limit_ms) + 1000);
            EXPECT_LT(peak_kib, 1400L * 1024) << "peak memory of the child";
            // The thread's engine goes on.
            EXPECT_EQ(run.lines.back(), "again \"ok\"");
            if (*row.diagnostic) {
                ASSERT_EQ(messages, 1);
                ASSERT_EQ(run.lines.size(), 4u);
                EXPECT_NE(run.lines[2].find(row.diagnostic), std::string::npos) << run.lines[2];
                EXPECT_EQ(run.lines[2].find("longer than the cut"), std::string::npos);
            } else {
                EXPECT_EQ(messages, 0) << (run.lines.size() > 2 ? run.lines[2] : "");
            }
        }
    }
}

// The heap limit is settable: a smaller one stops the same tag sooner.
TEST(HostileTags, TheHeapLimitIsSettable) {
    const ChildRun run = RunChild({"semantics/1.0.2006",
                                   "$r = go {!{var a = []; while (1) a.push(new Array(1e5).fill(1.5));}!};\n", "go",
                                   "5000", "48"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    long count = -1, ms = -1, messages = -1, peak_kib = -1;
    ASSERT_EQ(std::sscanf(run.lines[0].c_str(), "result %ld %ld %ld %ld", &count, &ms, &messages, &peak_kib), 4);
    EXPECT_EQ(messages, 1);
    EXPECT_NE(run.lines[2].find("memory limit of 48 MiB"), std::string::npos) << run.lines[2];
    EXPECT_LT(peak_kib, 1000L * 1024);
    EXPECT_EQ(run.lines[3], "again \"ok\"");
}

// Grammar A tries to leave traces for later interpretations; B writes what A
// would capture; C looks for A's traces. Nothing of A reaches B or C.
struct IsolationCase {
    std::string a, b, c;
};

IsolationCase IsolationGrammars(const std::string& format) {
    const std::string out = ResultName(format);
    IsolationCase g;
    g.a = "$r = go {!{"
          "try { globalThis.leak = 'a'; } catch (e) {}"
          "try { leak2 = 'a'; } catch (e) {}"
          "try { JSON.stringify = function () { return 'a'; }; } catch (e) {}"
          "try { String.prototype.toUpperCase = function () { return 'a'; }; } catch (e) {}"
          "try { Object.defineProperty(Object.prototype, 'spy', {set: function (v) { Object.prototype.got = v; },"
          "                            get: function () { return 'a'; }}); } catch (e) {}"
          "try { Object.getPrototypeOf([][Symbol.iterator]()).next = function () { return {done: true}; }; }"
          "catch (e) {}"
          "/secret(\\d+)/.exec('secret123');" +
          out + " = 1;}!};\n";
    g.b = "$r = go {!{" + out +
          " = {}; " + out + ".spy = 'b'; " + out + ".json = JSON.stringify({k: 1}); " + out +
          ".upper = 'b'.toUpperCase(); " + out + ".leak = typeof leak; " + out + ".spread = [...[1, 2]].length;}!};\n";
    g.c = "$r = go {!{" + out + " = {spy: typeof ({}).spy, got: typeof ({}).got, leak: typeof leak, leak2: typeof leak2, "
          "global: typeof globalThis.leak, regexp: RegExp.$1};}!};\n";
    return g;
}

const char kB[] = "{\n\tjson : \"{\\\"k\\\":1}\",\n\tleak : \"undefined\",\n\tspread : 2,\n\tspy : \"b\",\n\tupper : \"B\"\n}";
const char kC[] =
    "{\n\tglobal : \"undefined\",\n\tgot : \"undefined\",\n\tleak : \"undefined\",\n\tleak2 : \"undefined\",\n\tregexp : "
    "\"\",\n\tspy : \"undefined\"\n}";

// The printed interpretation of "go" (tesqoran results carry no
// _attributes once a tag sets $).
std::string Interpreted(TaggedGrammar& g) {
    return g.Interpret("go") == 1 ? g.Printed() : "(none)";
}

TEST(Isolation, NothingAnInterpretationLeavesReachesTheNext) {
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const IsolationCase text = IsolationGrammars(format);
        TaggedGrammar a(format, "root $r;\n" + text.a), b(format, "root $r;\n" + text.b),
            c(format, "root $r;\n" + text.c);
        EXPECT_EQ(Interpreted(a), "1");
        EXPECT_EQ(Interpreted(b), kB);
        EXPECT_EQ(Interpreted(c), kC);
        // Two threads at once: each repeats its grammars.
        std::vector<std::string> seen_b, seen_c;
        std::thread first([&] {
            TaggedGrammar ta(format, "root $r;\n" + text.a), tb(format, "root $r;\n" + text.b);
            for (int i = 0; i < 20; ++i) {
                Interpreted(ta);
                seen_b.push_back(Interpreted(tb));
            }
        });
        std::thread second([&] {
            TaggedGrammar ta(format, "root $r;\n" + text.a), tc(format, "root $r;\n" + text.c);
            for (int i = 0; i < 20; ++i) {
                Interpreted(ta);
                seen_c.push_back(Interpreted(tc));
            }
        });
        first.join();
        second.join();
        for (const std::string& s : seen_b)
            EXPECT_EQ(s, kB);
        for (const std::string& s : seen_c)
            EXPECT_EQ(s, kC);
        EXPECT_EQ(Interpreted(c), kC);
    }
}

// Header variables still reach the rules of the same interpretation.
TEST(Isolation, HeaderVariablesKeepWorking) {
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        TaggedGrammar g(format, "root $r;\n$r = go {!{" + ResultName(format) + " = base + 1;}!};\n",
                        "{!{var base = 41;}!};\n");
        EXPECT_EQ(Interpreted(g), "42");
    }
}

// An interpreter of the strict factory made on this thread and used on
// another gives what it gives here.
TEST(InterpreterThreads, AnotherThreadGivesTheSameResult) {
    const struct {
        const char* grammar_format;
        const char* strict_format;
    } roads[] = {{"semantics/1.0", "semantics/1.0"}, {"tesqoran/1.0", "tesqoran/1.0"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.strict_format);
        TaggedGrammar g(road.grammar_format,
                        "root $r;\n$r = $c go {!{" + ResultName(road.strict_format) + " = {n: 1 + 1, c: 'x'};}!};\n"
                        "$c = one;\n");
        ASSERT_EQ(g.parser.ParseText("one go"), 1);
        interp_test::Messages here_messages, there_messages;
        std::unique_ptr<TTagInterpreter> interpreter(TagInterpreterFactory::CreateTagInterpreter(
            road.strict_format, true, &interp_test::RecordScriptMessage, &here_messages));
        ASSERT_NE(interpreter, nullptr);
        const SpeechInterpretation here(g.parser.GetParseTree(0), interpreter.get());
        std::string there;
        std::thread other([&] {
            interpreter->log_data = &there_messages;
            const SpeechInterpretation made(g.parser.GetParseTree(0), interpreter.get());
            there = interp_test::Printed(made, 0);
        });
        other.join();
        EXPECT_EQ(interp_test::Printed(here, 0), "{\n\tc : \"x\",\n\tn : 2\n}");
        EXPECT_EQ(there, interp_test::Printed(here, 0));
        EXPECT_TRUE(here_messages.empty());
        EXPECT_TRUE(there_messages.empty()) << there_messages[0].text;
        // And back here again after the other thread ended.
        const SpeechInterpretation again(g.parser.GetParseTree(0), interpreter.get());
        EXPECT_EQ(interp_test::Printed(again, 0), interp_test::Printed(here, 0));
    }
}

std::string Words(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += i ? " hello" : "hello";
    return text;
}

size_t CountContaining(const interp_test::Messages& messages, const std::string& part) {
    size_t n = 0;
    for (const auto& m : messages)
        n += m.text.find(part) != std::string::npos;
    return n;
}

// Ambiguous grammars end at once with the cap's number of trees; the callback
// says once that trees were dropped.
TEST(TreeCap, AmbiguousGrammarsKeepTheFirstTrees) {
    // Each word reaches its rule through ten nested rules.
    std::string nested = "root $r;\n$r = ($x | $y)<1->;\n$x = $x0;\n$y = $y0;\n";
    for (const char* side : {"x", "y"})
        for (int i = 0; i < 10; ++i)
            nested += std::string("$") + side + std::to_string(i) + " = " +
                      (i < 9 ? std::string("$") + side + std::to_string(i + 1) : std::string("hello")) + ";\n";
    const struct {
        const char* what;
        std::string rules;
        int words;
    } cases[] = {
        {"two ways per word", "root $r;\n$r = ($x | $y)<1->;\n$x = hello;\n$y = hello;\n", 15},
        {"ten nested rules", nested, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaggedGrammar g("semantics/1.0.2006", c.rules);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(g.parser.ParseText(Words(c.words).c_str()),
                  static_cast<int>(CompiledGrammarParser::kDefaultMaxParseTrees));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(g.parser.TreesDropped());
        EXPECT_EQ(CountContaining(g.messages, "further trees were dropped"), 1u);
    }
    // The cap is settable; the trees kept are the first of the parser's order.
    TaggedGrammar g("semantics/1.0.2006", cases[0].rules);
    ASSERT_EQ(g.parser.ParseText(Words(4).c_str()), 16);
    std::vector<std::string> all;
    for (int i = 0; i < 16; ++i)
        all.push_back(PrintSubTree(*g.parser.GetParseTree(i).Root()).c_str());
    CompiledGrammarParser::SetMaxParseTrees(5);
    EXPECT_EQ(g.parser.ParseText(Words(4).c_str()), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PrintSubTree(*g.parser.GetParseTree(i).Root()).c_str(), all[i]);
    CompiledGrammarParser::SetMaxParseTrees(CompiledGrammarParser::kDefaultMaxParseTrees);
    g.messages.clear();
    EXPECT_EQ(g.parser.ParseText(Words(4).c_str()), 16);
    EXPECT_FALSE(g.parser.TreesDropped());
    EXPECT_TRUE(g.messages.empty());
}

// One request's interpretations share the time limit: an endless tag on every
// tree costs the limit once, and the trees left get none, said once.
TEST(RequestTime, TheLimitHoldsForTheWholeRequest) {
    const unsigned saved = TTagInterpreter::TimeLimit();
    TTagInterpreter::SetTimeLimit(300);
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        TaggedGrammar g(format, "root $r;\n$r = ($x | $y)<1-> {!{while (1) {}}!};\n$x = hello;\n$y = hello;\n");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(g.Interpret(Words(3).c_str()), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(g.parser.NumberOfParses(), 8);
        EXPECT_EQ(CountContaining(g.messages, "time limit of 300 ms"), 2u);
        EXPECT_EQ(CountContaining(g.messages, "7 of 8 trees got no interpretation"), 1u);
        // The next request has its own time.
        TaggedGrammar quick(format, "root $r;\n$r = go {!{" + ResultName(format) + " = 3;}!};\n");
        EXPECT_EQ(Interpreted(quick), "3");
    }
    TTagInterpreter::SetTimeLimit(saved);
}

// Duplicates go, the kept interpretations stay in tree order; with many
// distinct ones every one is kept.
TEST(Duplicates, RemovedKeepingTheOrder) {
    TaggedGrammar g("semantics/1.0.2006",
                    "root $r;\n$r = $a | $b | $c | $d;\n$a = go {!{out = 2;}!};\n$b = go {!{out = 1;}!};\n"
                    "$c = go {!{out = 2;}!};\n$d = go {!{out = {k: [1, 'x']};}!};\n");
    ASSERT_EQ(g.Interpret("go"), 3);
    EXPECT_EQ(interp_test::Printed(g.parser.GetInterpretation(0), 0), "2");
    EXPECT_EQ(interp_test::Printed(g.parser.GetInterpretation(1), 0), "1");
    EXPECT_EQ(interp_test::Printed(g.parser.GetInterpretation(2), 0), "{\n\tk : [\n\t\t1,\n\t\t\"x\"\n\t]\n}");
    // 64 trees that all interpret differently (the count of each word's choice).
    TaggedGrammar many("semantics/1.0.2006",
                       "root $r;\n$r = {!{out = '';}!} ($x {!{out += 'x';}!} | $y {!{out += 'y';}!})<1->;\n"
                       "$x = hello;\n$y = hello;\n");
    EXPECT_EQ(many.Interpret(Words(6).c_str()), 64);
}

}  // namespace
