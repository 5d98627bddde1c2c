// Loading road of the grammar parser object: the one result of a load, the
// document maps, Reset, copies, mode, the logging callback with its levels and
// its process-wide lock (never taken without a callback), and external
// references between files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompilerTestUtil.h"

using compiler_test::Abnf;
using compiler_test::CodeOf;
using compiler_test::Dump;
using compiler_test::Recorder;

namespace {

// One row of the load table. `result` is the single value a load returns, and `codes` lists the
// delivered messages in order as code/flags pairs separated by spaces, so "200/2 309/1" is message
// 200 with flags 2, then 309 with flags 1.
struct ResultCase {
    const char* name;
    std::string text;
    int result;
    const char* codes;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// ResultCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class LoadResult : public ::testing::TestWithParam<ResultCase> {};

// Each row gets a fresh Recorder, so the codes compared belong to that one text.
TEST_P(LoadResult, ReducedToOneValue) {
    const ResultCase& c = GetParam();
    Recorder r;
    EXPECT_EQ(r.Load(c.text), c.result);
    EXPECT_EQ(r.Codes(), c.codes);
}

// No message gives 0, warnings alone give 2, and one error outweighs the warnings before it:
// WarningThenError delivers flags 2 and then 1, and returns 1. In ErrorBeforeCompileSkipsIt the
// bounds warning of $a still arrives before the two syntax errors of $b.
const ResultCase kResultCases[] = {
    {"Clean", Abnf("$a = x;", "a"), 0, ""},
    {"WarningOnly", "#ABNF 1.0;\n$a = x;", 2, "214/2"},
    {"WarningsOnly", Abnf("$a = x<3-1> | y<0-1 /2/>;", "a"), 2, "200/2 201/2"},
    {"ErrorOnly", Abnf("$a = (x;", "a"), 1, "102/1 205/1"},
    {"WarningThenError", Abnf("$a = x<3-1>;\n$b = $c;", "a"), 1, "200/2 309/1"},
    {"ErrorBeforeCompileSkipsIt", Abnf("$a = x<3-1>;\n$b = (;", "a"), 1, "200/2 102/1 205/1"},
    {"DeclaredRootNotDefined", Abnf("$a = x;", "nosuch"), 1, "308/1"},
    {"NotAGrammar", "hello there, world", 1, "408/1"},
};

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, LoadResult, ::testing::ValuesIn(kResultCases),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

TEST(LoadRoad, UnresolvableURIIsFatalBeforeAnyDocument) {
    Recorder r;
    // An unsupported scheme is refused before any document exists.
    EXPECT_EQ(r.parser.LoadGrammarFromURI("gopher://host/a.gram", true), 4);
    // The message carries flags 1 although the load returned 4, so the result cannot be worked out
    // from the delivered flags alone.
    EXPECT_EQ(r.Codes(), "404/1");
    EXPECT_TRUE(r.parser.GetTreeMap().empty());
    EXPECT_EQ(r.parser.main_tree, nullptr);
    // With no main document GetURI falls back to this fixed name; the tests of Reset and of copies
    // rely on the same value.
    EXPECT_STREQ(r.parser.GetURI(), "Edit_Grammar");
}

TEST(LoadRoad, BuiltinURIGoesToTheDocumentUnchanged) {
    Recorder r;
    const char* uri = "builtin:grammar/no_such_grammar";
    // Which failure it is does not matter here. What counts is that a document was entered under
    // the URI before the load failed, unlike the refused scheme above, which leaves the map empty.
    EXPECT_NE(r.parser.LoadGrammarFromURI(uri, false), 0);
    ASSERT_EQ(r.parser.GetTreeMap().size(), 1u);
    EXPECT_STREQ(r.parser.GetTreeMap().begin()->first.c_str(), uri);

    // Only at the very start does "builtin:" name a built-in grammar.
    Recorder s;
    EXPECT_EQ(s.parser.LoadGrammarFromURI("xbuiltin:grammar/digits", false), 4);
    EXPECT_TRUE(s.parser.GetTreeMap().empty());
}

TEST(LoadRoad, BufferDocumentAndURI) {
    // The base URI given here comes back from GetURI once a buffer is loaded, while the document
    // map files the same document under "Buffer_Grammar". The two names are not interchangeable:
    // ExistingURI knows only the second.
    Recorder r("file:///grammars/here/");
    EXPECT_STREQ(r.parser.GetURI(), "Edit_Grammar");
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a")), 0);
    auto& docs = r.parser.GetTreeMap();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_STREQ(docs.begin()->first.c_str(), "Buffer_Grammar");
    EXPECT_EQ(docs.begin()->second, r.parser.main_tree);
    EXPECT_EQ(r.parser.main_tree->index, 0);
    EXPECT_STREQ(r.parser.GetURI(), "file:///grammars/here/");
    EXPECT_TRUE(r.parser.ExistingURI("Buffer_Grammar"));
    EXPECT_FALSE(r.parser.ExistingURI("file:///grammars/here/"));
    // Syntax memory is released once compiled; texts and headers stay.
    EXPECT_EQ(r.parser.main_tree->memoryPool, nullptr);
    EXPECT_FALSE(r.parser.main_tree->rawText.empty());
    EXPECT_STREQ(r.parser.GetHeader().Root().c_str(), "a");
    EXPECT_STREQ(r.parser.GetHeader().Language().c_str(), "EN-US");
}

TEST(LoadRoad, SyntaxErrorKeepsTheDocumentAndItsMessages) {
    Recorder r;
    EXPECT_EQ(r.Load(Abnf("$a = x;\n$b = (;", "a"), true), 1);
    // A failed load must leave no half-compiled rules behind. This is not the same as an empty
    // map, since the two garbage rules checked in the Reset test are present even without a
    // grammar.
    EXPECT_TRUE(r.parser.rule_map.HasNoUserRules());
    auto& docs = r.parser.GetTreeMap();
    ASSERT_EQ(docs.size(), 1u);
    const clsGramParseTree* doc = docs.begin()->second;
    ASSERT_EQ(doc->errors.size(), 2u);
    EXPECT_EQ(doc->errors[0].code, GPE_MISSING_RIGHT_PAREN);
    EXPECT_TRUE(r.parser.load_trees.empty());
    // The header is the document's all the same.
    EXPECT_STREQ(r.parser.GetHeader().Language().c_str(), "EN-US");
}

TEST(LoadRoad, PendingDocumentsOfAFailedLoadAreFreed) {
    Recorder r("file:///nowhere/");
    // The reference is resolved although the text fails to parse further on.
    EXPECT_EQ(r.Load(Abnf("$a = $<other.gram#x>;\n$b = (;", "a")), 1);
    // The document created for other.gram was still waiting to be loaded when the syntax error
    // ended the load. It is freed and never reaches the document map, which holds the buffer
    // alone.
    EXPECT_TRUE(r.parser.pending_trees.empty());
    EXPECT_EQ(r.parser.GetTreeMap().size(), 1u);
    // The references outlive the freed documents, so their pointers must be cleared or they would
    // dangle.
    for (auto& ref : r.parser.main_tree->externalRefs) EXPECT_EQ(ref.second.tree, nullptr);
}

TEST(LoadRoad, FailedExternalDocumentStillReachesTheDocumentMap) {
    const std::string missing = "file:///no/such/dir/missing.gram";
    Recorder r("file:///no/such/dir/");
    EXPECT_EQ(r.Load(Abnf("$a = $<missing.gram#x> | y;", "a"), true), 4);
    EXPECT_EQ(r.Codes(), "405/4");
    EXPECT_TRUE(r.parser.rule_map.HasNoUserRules());
    auto& docs = r.parser.GetTreeMap();
    ASSERT_EQ(docs.size(), 2u);
    // The key is the resolved URI, base plus "missing.gram", and not the reference as written in
    // the grammar.
    EXPECT_EQ(docs.count(TQSTRING::fString(missing.c_str())), 1u);
    EXPECT_TRUE(r.parser.load_trees.empty());
    EXPECT_TRUE(r.parser.pending_trees.empty());
    std::map<int, TQSTRING::fString> uris;
    r.parser.GetIdxToURIMap(uris);
    // The size is asserted first because operator[] on a std::map would add an empty entry for an
    // absent index and hide the loss.
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_STREQ(uris[0].c_str(), "Buffer_Grammar");
    EXPECT_STREQ(uris[1].c_str(), missing.c_str());
}

TEST(LoadRoad, ResetKeepsCallbackBaseAndKeepLogOnly) {
    Recorder r("file:///grammars/");
    // The text is chosen so that Reset has something to undo: the group (x) makes an unnamed rule
    // and raises its counter to 1, and the mode set next differs from the default.
    ASSERT_EQ(r.Load(Abnf("$a = (x) | y;", "a"), true), 0);
    r.parser.SetMode("dtmf");
    r.parser.Reset();
    EXPECT_EQ(Dump(r.parser), "");
    // Reset does not leave the rule map bare: it holds two expansions of the garbage rule,
    // weighted 0.01 and 1.0 in that order. The size of 2 below shows that nothing else survived.
    auto seeds = r.parser.rule_map.equal_range(CreateGarbageRuleSymbol());
    ASSERT_NE(seeds.first, seeds.second);
    EXPECT_DOUBLE_EQ(seeds.first->weight, 0.01);
    EXPECT_DOUBLE_EQ((++seeds.first)->weight, 1.0);
    EXPECT_EQ(r.parser.rule_map.size(), 2u);
    EXPECT_TRUE(r.parser.GetTreeMap().empty());
    EXPECT_EQ(r.parser.main_tree, nullptr);
    EXPECT_STREQ(r.parser.GetURI(), "Edit_Grammar");
    EXPECT_TRUE(r.parser.rule_texts.empty());
    EXPECT_TRUE(r.parser.referenced_rules.empty());
    EXPECT_EQ(r.parser.unnamed_rule_counter, 0u);
    // Counting restarts at 1 because index 0 belongs to the main document, as the index checks in
    // the other tests show.
    EXPECT_EQ(r.parser.tree_counter, 1);
    EXPECT_STREQ(r.parser.GetHeader().Mode().c_str(), "voice");
    EXPECT_STREQ(r.parser.GetHeader().Root().c_str(), "");
    EXPECT_TRUE(r.parser.keep_log);
    EXPECT_STREQ(r.parser.base_uri.c_str(), "file:///grammars/");
    r.parser.ReportError(GP_FLAG_WARNING, "still heard");
    // One entry in total also proves that neither the clean load nor Reset delivered a message.
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].text, "still heard");
}

TEST(LoadRoad, CopyHasRulesTextsHeaderButNoDocuments) {
    Recorder r("file:///grammars/");
    ASSERT_EQ(r.Load(Abnf("$a = (x) | y;", "a")), 0);
    // Set by hand to a value that no load here produces, so that finding 3 in the copy proves the
    // field was copied.
    r.parser.edit_op_count = 3;
    clsGrammarParser copy(r.parser);
    EXPECT_EQ(Dump(copy), Dump(r.parser));
    EXPECT_EQ(copy.rule_map.size(), r.parser.rule_map.size());
    EXPECT_EQ(copy.rule_texts, r.parser.rule_texts);
    EXPECT_EQ(copy.unnamed_rule_counter, 1u);
    EXPECT_EQ(copy.edit_op_count, 3);
    EXPECT_STREQ(copy.GetHeader().Root().c_str(), "a");
    EXPECT_STREQ(copy.base_uri.c_str(), "file:///grammars/");
    // The documents stay with the original, so everything read through them, the URI and the
    // document counter included, looks like a parser that has loaded nothing.
    EXPECT_TRUE(copy.GetTreeMap().empty());
    EXPECT_EQ(copy.main_tree, nullptr);
    EXPECT_STREQ(copy.GetURI(), "Edit_Grammar");
    EXPECT_EQ(copy.tree_counter, 1);
    // The copy talks to the same callback.
    copy.ReportError(GP_FLAG_ERROR, "from the copy");
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].flags, GP_FLAG_ERROR);
}

TEST(LoadRoad, AssignmentKeepsTheTargetsDocuments) {
    Recorder source;
    ASSERT_EQ(source.Load(Abnf("$a = x;", "a")), 0);
    Recorder target;
    ASSERT_EQ(target.Load(Abnf("$b = y;", "b")), 0);
    // Remembered to show that assignment replaces the rules but neither frees nor swaps the
    // target's document. Afterwards main_tree still describes $b while the rule map holds $a, so
    // the two must not be read as one grammar.
    clsGramParseTree* own = target.parser.main_tree;
    target.parser = source.parser;
    EXPECT_EQ(Dump(target.parser), "<s> = $a [1]\n$a = \"x\" [1]\n");
    EXPECT_EQ(target.parser.main_tree, own);
    EXPECT_EQ(target.parser.GetTreeMap().size(), 1u);
    target.parser = target.parser;  // nothing happens
    EXPECT_EQ(Dump(target.parser), "<s> = $a [1]\n$a = \"x\" [1]\n");
    // Loading the source again leaves the copy alone.
    ASSERT_EQ(source.Load(Abnf("$c = z;", "c")), 0);
    EXPECT_EQ(Dump(target.parser), "<s> = $a [1]\n$a = \"x\" [1]\n");
}

TEST(LoadRoad, SetModeIsCaseSensitive) {
    Recorder r;
    ASSERT_EQ(r.Load(Abnf("$a = x;", "a")), 0);
    r.parser.SetMode("dtmf");
    EXPECT_STREQ(r.parser.GetHeader().Mode().c_str(), "dtmf");
    EXPECT_TRUE(r.parser.GetHeader().mode_declared);
    // SetMode writes the main document's header as well as the parser's own, which keeps the two
    // in step.
    EXPECT_STREQ(r.parser.main_tree->header.Mode().c_str(), "dtmf");
    // The upper-case spelling does not count as "dtmf" and puts the mode back to voice; a null
    // pointer does the same.
    r.parser.SetMode("DTMF");
    EXPECT_STREQ(r.parser.GetHeader().Mode().c_str(), "voice");
    r.parser.SetMode(nullptr);
    EXPECT_STREQ(r.parser.GetHeader().Mode().c_str(), "voice");
}

TEST(Callback, LevelsAndRenderedSeverity) {
    Recorder r("file:///no/such/dir/");
    // 214 is a warning, 309 an error, and a document that cannot be opened fatal.
    EXPECT_EQ(r.Load("#ABNF 1.0;\nroot $a;\n$a = $<missing.gram>;"), 4);
    EXPECT_EQ(r.Codes(), "214/2 405/4");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with".
    EXPECT_EQ(r.delivered[0].text.rfind("<Warning> Buffer_Grammar\n", 0), 0u);
    // A fatal message, flags 4, is rendered with the same <Error> word as an ordinary error; only
    // the flags tell them apart.
    EXPECT_EQ(r.delivered[1].text.rfind("<Error> ", 0), 0u);
    // The Recorder gathers messages across loads, so the list is emptied before the second one.
    r.delivered.clear();
    EXPECT_EQ(r.Load(Abnf("$a = $b;", "a")), 1);
    ASSERT_EQ(r.Codes(), "309/1");
    EXPECT_EQ(r.delivered[0].text.rfind("<Error> Buffer_Grammar\n", 0), 0u);
}

// With keeping the log switched on, the message is stored in the document even though nobody hears
// it. Its token is the rule name without the leading $.
TEST(Callback, NoneRegisteredSilencesButKeepsMessages) {
    clsGrammarParser parser(nullptr, nullptr, nullptr);
    const std::string text = Abnf("$a = $b;", "a");
    EXPECT_EQ(parser.LoadGrammarFromBuffer(text.c_str(), static_cast<int>(text.size()), true), 1);
    ASSERT_EQ(parser.main_tree->errors.size(), 1u);
    EXPECT_EQ(parser.main_tree->errors[0].code, GPE_RULE_UNDEFINED);
    EXPECT_STREQ(parser.main_tree->errors[0].token.c_str(), "b");
}

TEST(Callback, NeverEnteredConcurrently) {
    struct Shared {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> calls{0};
    } shared;
    // The lambda captures nothing, so it converts to a plain function pointer; its state travels
    // through the void pointer.
    auto callback = [](const char*, int, void* data) {
        Shared* s = static_cast<Shared*>(data);
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is already inside. The yield that follows widens the window in which an overlap would
        // show.
        if (s->inside.fetch_add(1) != 0) s->overlaps.fetch_add(1);
        std::this_thread::yield();
        s->calls.fetch_add(1);
        s->inside.fetch_sub(1);
    };
    // Every alternative raises one warning (repeat bounds switched).
    std::string body = "$a = x<2-1>";
    for (int i = 0; i < 200; ++i) body += " | x<2-1>";
    const std::string text = Abnf(body + ";", "a");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&]() {
            // Every thread has its own parser, so a lock held per parser would not keep the
            // callbacks apart.
            clsGrammarParser parser(callback, &shared, nullptr);
            for (int i = 0; i < 5; ++i) parser.LoadGrammarFromBuffer(text.c_str(), static_cast<int>(text.size()), false);
        });
    }
    for (auto& t : threads) t.join();
    // One alternative at the start plus 200 appended make 201 warnings a load; 4 threads with 5
    // loads each give 4020 calls. A lower count would mean lost messages.
    EXPECT_EQ(shared.calls.load(), 4 * 5 * 201);
    EXPECT_EQ(shared.overlaps.load(), 0);
}

// A parser that reports to nobody never waits for the report lock: a callback
// held up inside (as one that waits for the grammar manager's lock is) must not
// stop silent loads elsewhere, which may hold that manager lock.
TEST(Callback, SilentParserTakesNoReportLock) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool inside = false;
        bool release = false;
    } gate;
    auto blocking = [](const char*, int, void* data) {
        Gate* g = static_cast<Gate*>(data);
        std::unique_lock<std::mutex> hold(g->m);
        g->inside = true;
        g->cv.notify_all();
        // Waiting releases the gate's mutex, so the main thread can look at `inside` and set
        // `release`. The predicate covers spurious wake-ups, and the time limit keeps a broken run
        // from hanging.
        g->cv.wait_for(hold, std::chrono::seconds(60), [g] { return g->release; });
    };
    const std::string warns = Abnf("$a = x<2-1>;", "a");
    std::thread reporting([&] {
        clsGrammarParser parser(blocking, &gate, nullptr);
        parser.LoadGrammarFromBuffer(warns.c_str(), static_cast<int>(warns.size()), false);
    });
    {
        std::unique_lock<std::mutex> hold(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(hold, std::chrono::seconds(30), [&] { return gate.inside; }));
    }
    std::promise<int> silentResult;
    std::future<int> silent = silentResult.get_future();
    std::thread quiet([&] {
        clsGrammarParser parser(nullptr, nullptr, nullptr);
        // The text must raise an error: a clean one would give the parser nothing to report and
        // prove nothing about the lock.
        const std::string bad = Abnf("$a = $b;", "a");
        silentResult.set_value(parser.LoadGrammarFromBuffer(bad.c_str(), static_cast<int>(bad.size()), false));
    });
    // The 30 seconds are shorter than the callback's 60, so a silent load stuck behind the
    // callback is noticed while the callback is still held. The outcome is only stored here,
    // because both threads must be released and joined before anything is checked.
    const bool finished = silent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> hold(gate.m);
        gate.release = true;
    }
    gate.cv.notify_all();
    quiet.join();
    reporting.join();
    EXPECT_TRUE(finished) << "the silent load waited for a callback running on another thread";
    EXPECT_EQ(silent.get(), 1);
}

// External references between files under tests/data/compiler. They need the
// file fetcher; a tree that cannot fetch files skips them.
class FileReferences : public ::testing::Test {
protected:
    void SetUp() override {
        const char* data = std::getenv("TQ_TEST_DATA");
        if (data == nullptr) GTEST_SKIP() << "TQ_TEST_DATA is not set";
        dir = std::string(data) + "/compiler/";
        // A trial load of a simple grammar decides whether files can be fetched at all; if not,
        // the skip in SetUp keeps the test bodies from running.
        Recorder probe;
        if (probe.parser.LoadGrammarFromURI((dir + "plain.gram").c_str(), false) != 0)
            GTEST_SKIP() << "grammar files cannot be fetched in this build: " << probe.Codes();
    }
    // Brings a file path into the URI form that the document map uses for its keys, so that the
    // tests can compare and look up directly.
    std::string Uri(const char* file) const {
        std::string uri = dir + file;
        ResolveURI(uri, nullptr);
        return uri;
    }
    std::string dir;
};

TEST_F(FileReferences, DocumentsAreLoadedOnceWithScopesInFirstSeenOrder) {
    Recorder r;
    ASSERT_EQ(r.parser.LoadGrammarFromURI((dir + "main.gram").c_str(), true), 0) << r.Codes();
    std::map<int, TQSTRING::fString> uris;
    r.parser.GetIdxToURIMap(uris);
    ASSERT_EQ(uris.size(), 3u);
    EXPECT_EQ(std::string(uris[0].c_str()), Uri("main.gram"));
    EXPECT_EQ(std::string(uris[1].c_str()), Uri("a.gram"));
    EXPECT_EQ(std::string(uris[2].c_str()), Uri("b.gram"));
    EXPECT_EQ(r.parser.GetURI(), Uri("main.gram"));

    // Prints the expansions of one named rule in one scope. The printed form of a symbol shows no
    // scope, so " @n" is added for each named reference, in the order of the right-hand side.
    auto rules = [&](const char* name, int scope) {
        std::string s;
        auto range = r.parser.rule_map.equal_range(CreateNamedRuleSymbol(name, name, scope));
        for (auto it = range.first; it != range.second; ++it) {
            std::ostringstream out;
            out << *it;
            s += out.str();
            for (const PCFG_Symbol& x : it->rhs)
                if (x.type == PCFG_Symbol::NR) s += " @" + std::to_string(x.Scope_id());
            s += "\n";
        }
        return s;
    };
    EXPECT_EQ(rules("top", 0), "$top = $first $broot [1] @1 @2\n");
    // $pub leads from document 1 to document 2, while $y leads back to the main document, scope 0.
    // Such a circular reference must find the document already loaded, which is why the map above
    // holds just three.
    EXPECT_EQ(rules("first", 1), "$first = $pub \"one\" [0.5] @2\n$first = $y [0.5] @0\n");
    EXPECT_EQ(rules("broot", 2), "$broot = \"two\" [1]\n");
    EXPECT_EQ(r.parser.Verify(true), 0);
}

TEST_F(FileReferences, FragmentNamesTheRoot) {
    Recorder r;
    ASSERT_EQ(r.parser.LoadGrammarFromURI((dir + "b.gram#pub").c_str(), false), 0) << r.Codes();
    EXPECT_STREQ(r.parser.GetHeader().Root().c_str(), "pub");
    // The fragment selects the root but is no part of the key: the document is filed under its URI
    // without "#pub".
    EXPECT_EQ(r.parser.GetTreeMap().count(TQSTRING::fString(Uri("b.gram").c_str())), 1u);
}

TEST_F(FileReferences, BrokenExternalDocumentKeepsItsMessages) {
    Recorder r;
    // A file that is read but does not parse gives 1, whereas one that cannot be opened gives 4.
    EXPECT_EQ(r.parser.LoadGrammarFromURI((dir + "uses_broken.gram").c_str(), true), 1);
    EXPECT_TRUE(r.parser.rule_map.HasNoUserRules());
    auto& docs = r.parser.GetTreeMap();
    ASSERT_EQ(docs.size(), 2u);
    auto broken = docs.find(TQSTRING::fString(Uri("broken.gram").c_str()));
    ASSERT_NE(broken, docs.end());
    EXPECT_FALSE(broken->second->errors.empty());
    EXPECT_EQ(broken->second->index, 1);
}

}  // namespace
