// "http:" labels against a loopback server: compiled grammars and stored files
// keep their own label, grammar text is loaded as text, each document is asked
// for once per load, a load with warnings is kept as it came, a stalling server
// ends the load within the transfer limits and holds up no other label, callers
// of a label being loaded wait for that load, and a failed slow load never
// removes the grammar another thread put under the label meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ManagerTestSupport.h"
#include "grammar_api/GrammarManager.h"
#include "grammar_api/TQGrammarManager.h"
#include "grammar_sources/GramLoadLimits.h"

namespace {

using fetchtest::ScratchDir;
using manager_test::FolderServer;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ManagerOverHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ScratchDir();
        folder_->Write("good.gram", manager_test::kGood);
        folder_->Write("bad.gram", manager_test::kBad);
        SpeechGrammar served;
        served.LoadGrammarFromBuffer(manager_test::kGood);
        served.Label("served");
        clsTypedBTS file(4096);
        served.SaveGrammarToBTS(file);
        file.WriteBTSFile((folder_->Path() + "/stored.bts").c_str());
        served.SREGrammarFormat().WriteBTSFile((folder_->Path() + "/image.bts").c_str());
        // A grammar log whose load warns (no language).
        SpeechGrammar warns;
        warns.LoadGrammarFromBuffer(manager_test::kWarns);
        clsTypedBTS log(4096);
        warns.SRGSGrammarLog(log).WriteBTSFile((folder_->Path() + "/warns.log.bts").c_str());
        server_ = new FolderServer();
        skip_ = server_->Start(folder_->Path());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
        server_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }
    static std::string Url(const std::string& path) { return server_->Url(path); }

    static ScratchDir* folder_;
    static FolderServer* server_;
    static std::string skip_;
};
ScratchDir* ManagerOverHttp::folder_ = nullptr;
FolderServer* ManagerOverHttp::server_ = nullptr;
std::string ManagerOverHttp::skip_;

TEST_F(ManagerOverHttp, EachKindOfDocument) {
    struct Case {
        const char* path;
        int result;
        const char* label;  // of the loaded grammar; null: the label is gone
    } cases[] = {
        {"/files/good.gram", 0, "h"},          // text: no tree, loaded as text
        {"/files/image.bts", 0, "served"},     // a compiled grammar keeps its label
        {"/files/stored.bts", 0, "served"},
        {"/files/warns.log.bts", 2, ""},       // kept with its warnings, not fetched again as text
        {"/files/bad.gram", 1, nullptr},
        {"/files/absent.gram", 4, nullptr},    // 404 on both roads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GrammarManager manager;
        server_->CountRequests(c.path);
        EXPECT_EQ(manager.LoadGrammar("h", Url(c.path).c_str()), c.result);
        // Tried as a compiled grammar, then as text: from one download.
        EXPECT_EQ(server_->CountRequests(c.path), 1);
        EXPECT_EQ(manager.IsGrammarLoaded("h"), c.label != nullptr);
        if (c.label == nullptr) continue;
        // What the label appends names one grammar, whatever came over the wire.
        SREGrammarSet set;
        ASSERT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), "h"), 0);
        manager_test::ExpectPaired(set);
        GrammarManager::NodePtr node = manager.FindOrCreateNode("h");
        CriticalSectionHold hold(node->lock);
        EXPECT_STREQ(node->grammar.Label(), c.label);
    }
}

// A server that sends its headers and then nothing: the append's two loads (the
// silent one, then the one the client hears) each end at the low-speed limit,
// lowered here to two seconds.
TEST_F(ManagerOverHttp, AStallingServerEndsTheLoadWithinTheLimits) {
    const GramLoadLimits saved = GramLoadLimits::Current();
    GramLoadLimits::Current().lowSpeedSeconds = 2;
    TQGrammarManager facade;
    const auto start = std::chrono::steady_clock::now();
    SREGrammarSet set;
    EXPECT_EQ(facade.AppendSREGrammar(set, Url("/stall").c_str()), 1);
    const double seconds = Since(start);
    GramLoadLimits::Current() = saved;
    EXPECT_FALSE(facade.IsGrammarLoaded(Url("/stall").c_str()));
    EXPECT_GE(seconds, 2.0);
    // Two loads, each ended by the limit.
    EXPECT_LT(seconds, 30.0);
}

// While one label's load stalls on the server, every other label is served:
// each call returns within a second, all while the stalled load is still under
// way; the stalled label's caller then gets what it would have got alone.
TEST_F(ManagerOverHttp, AStalledLoadHoldsUpNoOtherLabel) {
    const GramLoadLimits saved = GramLoadLimits::Current();
    GramLoadLimits::Current().lowSpeedSeconds = 3;
    const std::string good = folder_->Path() + "/good.gram";
    const std::string stalled = Url("/stall");
    manager_test::Recorder recorder;
    TQGrammarManager facade(&manager_test::Recorder::Callback, &recorder);
    ASSERT_EQ(facade.LoadGrammar("loaded", good.c_str()), 0);
    ASSERT_EQ(facade.LoadGrammar("unloaded", good.c_str()), 0);
    server_->CountRequests("/stall");
    std::future<int> append = std::async(std::launch::async, [&] {
        SREGrammarSet set;
        return facade.AppendSREGrammar(set, stalled.c_str());
    });
    ASSERT_TRUE(server_->WaitForRequest("/stall", 20000));

    struct Call {
        const char* name;
        std::function<bool()> run;
    } calls[] = {
        {"IsGrammarLoaded", [&] { return facade.IsGrammarLoaded("loaded"); }},
        {"IsGrammarLoaded of an absent label", [&] { return !facade.IsGrammarLoaded("absent"); }},
        {"LoadGrammar", [&] { return facade.LoadGrammar("new", good.c_str()) == 0; }},
        {"AppendSREGrammar",
         [&] {
             SREGrammarSet set;
             return facade.AppendSREGrammar(set, "loaded") == 0 && set.NumberOfGrammars() == 1;
         }},
        {"AppendSREGrammar of a label loaded as its URI",
         [&] {
             SREGrammarSet set;
             return facade.AppendSREGrammar(set, good.c_str()) == 0 && set.NumberOfGrammars() == 1;
         }},
        {"UnloadGrammar", [&] { return facade.UnloadGrammar("unloaded") == 0 && !facade.IsGrammarLoaded("unloaded"); }},
    };
    for (const Call& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(call.run()) << call.name;
        EXPECT_LT(Since(start), 1.0) << call.name;
    }
    EXPECT_EQ(append.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the stalled load ended before the other labels were served";

    EXPECT_EQ(append.get(), 1);
    GramLoadLimits::Current() = saved;
    EXPECT_FALSE(facade.IsGrammarLoaded(stalled.c_str()));
    bool told = false;
    for (const manager_test::Message& m : recorder.Take())
        told |= m.level == 1 && m.text == "Grammar Manager could not activate grammar " + stalled + ".";
    EXPECT_TRUE(told);
    // The silent load's request was waited for above; the load the client
    // heard made one more.
    EXPECT_EQ(server_->CountRequests("/stall"), 1);
}

// Callers of a label that is being loaded as its URI wait for that load and get
// what follows it: the grammar it loaded, which was asked for once.
TEST_F(ManagerOverHttp, CallersOfALabelBeingLoadedWaitForThatLoad) {
    const std::string slow = Url("/slow/good.gram");
    TQGrammarManager facade;
    server_->CountRequests("/slow/good.gram");
    std::future<int> first = std::async(std::launch::async, [&] {
        SREGrammarSet set;
        return facade.AppendSREGrammar(set, slow.c_str());
    });
    ASSERT_TRUE(server_->WaitForRequest("/slow/good.gram", 20000));
    std::future<bool> loaded = std::async(std::launch::async, [&] { return facade.IsGrammarLoaded(slow.c_str()); });
    std::future<std::string> language =
        std::async(std::launch::async, [&] { return std::string(facade.GrammarLanguage(slow.c_str())); });
    std::future<int> second = std::async(std::launch::async, [&] {
        SREGrammarSet set;
        return facade.AppendSREGrammar(set, slow.c_str()) == 0 ? set.NumberOfGrammars() : -1;
    });
    EXPECT_TRUE(loaded.get());
    EXPECT_EQ(language.get(), "EN-US");
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(first.get(), 0);
    // None besides the one waited for above.
    EXPECT_EQ(server_->CountRequests("/slow/good.gram"), 0);
}

// A loads a bad grammar from a slow server; meanwhile B unloads the label and
// loads it again. A's failure removes only the node it loaded into: the
// label stays, with B's grammar.
TEST_F(ManagerOverHttp, AFailedSlowLoadLeavesALabelLoadedMeanwhile) {
    const std::string good = folder_->Path() + "/good.gram";
    TQGrammarManager facade;
    ASSERT_EQ(facade.LoadGrammar("L", good.c_str()), 0);
    std::future<int> a = std::async(std::launch::async, [&] {
        return facade.LoadGrammar("L", Url("/slow/bad.gram").c_str());
    });
    ASSERT_TRUE(server_->WaitForRequest("/slow/bad.gram", 20000));
    EXPECT_EQ(facade.UnloadGrammar("L"), 0);
    EXPECT_EQ(facade.LoadGrammar("L", good.c_str()), 0);
    EXPECT_EQ(a.get(), 1);
    EXPECT_TRUE(facade.IsGrammarLoaded("L"));
    EXPECT_STREQ(facade.GrammarLanguage("L"), "EN-US");
}

}  // namespace
