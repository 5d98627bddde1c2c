// The grammar manager through its facade (and, where a node must be reached,
// the manager itself): loads and failed reloads, appends into recogniser
// grammar sets, stored files under a label, grammar objects, callbacks,
// concept-and-phrase grammars and the language and mode reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ManagerTestSupport.h"
#include "grammar_api/GrammarManager.h"
#include "grammar_api/TQGrammarManager.h"
#include "parsing/CompiledGrammarParser.h"

namespace {

using fetchtest::ScratchDir;
using manager_test::ExpectPaired;
using manager_test::LogLabel;
using manager_test::Message;
using manager_test::Recorder;

std::vector<unsigned char> Image(const clsTypedBTS& tree) {
    std::vector<unsigned char> bytes;
    tree.WriteBTSImage(bytes);
    return bytes;
}

bool Contains(const std::vector<Message>& messages, const std::string& text, int level) {
    for (const Message& m : messages)
        if (m.text == text && m.level == level) return true;
    return false;
}

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        good_ = dir_.Write("good.gram", manager_test::kGood);
        bad_ = dir_.Write("bad.gram", manager_test::kBad);
        warns_ = dir_.Write("warns.gram", manager_test::kWarns);
        missing_ = dir_.Path() + "/missing.gram";
    }

    ScratchDir dir_;
    std::string good_, bad_, warns_, missing_;
    Recorder recorder_;
    TQGrammarManager facade_{&Recorder::Callback, &recorder_};
};

TEST_F(Manager, LabelsAreCaseSensitiveAndAFailedReloadLosesTheGrammar) {
    EXPECT_EQ(facade_.LoadGrammar("Main", good_.c_str()), 0);
    EXPECT_TRUE(facade_.IsGrammarLoaded("Main"));
    EXPECT_FALSE(facade_.IsGrammarLoaded("main"));
    EXPECT_EQ(facade_.LoadGrammar("Main", warns_.c_str()), 2);
    EXPECT_TRUE(facade_.IsGrammarLoaded("Main")) << "warnings keep the grammar";
    recorder_.Take();
    struct Case {
        const char* what;
        std::string uri;
        int result;
    } failures[] = {{"syntax error", bad_, 1}, {"missing file", missing_, 4}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(facade_.LoadGrammar("Main", good_.c_str()), 0);
        EXPECT_EQ(facade_.LoadGrammar("Main", c.uri.c_str()), c.result);
        EXPECT_FALSE(facade_.IsGrammarLoaded("Main")) << "a failed reload loses the grammar loaded before";
        bool heard = false;
        for (const Message& m : recorder_.Take()) heard = heard || m.level == c.result;
        EXPECT_TRUE(heard) << "the compiler's diagnostics reach the label's callback";
    }
    // From a buffer the label stays whatever the result.
    EXPECT_EQ(facade_.LoadGrammarFromBuffer("Buffer", manager_test::kBad), 1);
    EXPECT_TRUE(facade_.IsGrammarLoaded("Buffer"));
    EXPECT_EQ(facade_.UnloadGrammar("Buffer"), 0);
    EXPECT_EQ(facade_.UnloadGrammar("Buffer"), 1);
}

TEST_F(Manager, NullURIFailsAndLosesTheLabel) {
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    EXPECT_NE(facade_.LoadGrammar("g", nullptr) & 5, 0);
    EXPECT_FALSE(facade_.IsGrammarLoaded("g"));
}

TEST_F(Manager, AppendEditAppend) {
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    SREGrammarSet set;
    ASSERT_EQ(facade_.AppendSREGrammar(set, "g"), 0);
    ASSERT_EQ(facade_.AppendSREGrammar(set, "g"), 0);
    ASSERT_EQ(set.NumberOfGrammars(), 2);
    EXPECT_EQ(Image(set.GetLogSet().GetLog(0)), Image(set.GetLogSet().GetLog(1))) << "no change, the same log";
    EXPECT_FALSE(set.GetLogSet().GetLog(1).KeyExists("GP_NUM_OF_OP", -1));

    ASSERT_EQ(facade_.AddRule("g", "extra", "x y"), 0);
    ASSERT_EQ(facade_.AppendSREGrammar(set, "g"), 0);
    ASSERT_EQ(set.NumberOfGrammars(), 3);
    EXPECT_EQ(set.GetLogSet().GetLog(2).GetInt("GP_NUM_OF_OP", -1), 1) << "the log of the edited grammar";
    ExpectPaired(set);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(set.GetGrammarLabel(i), "g");
}

TEST_F(Manager, AnAbsentLabelIsLoadedAsItsURI) {
    SREGrammarSet set;
    EXPECT_EQ(facade_.AppendSREGrammar(set, good_.c_str()), 0);
    EXPECT_TRUE(facade_.IsGrammarLoaded(good_.c_str()));
    ASSERT_EQ(set.NumberOfGrammars(), 1);
    EXPECT_EQ(std::string(set.GetGrammarLabel(0)), good_);
    ExpectPaired(set);
    EXPECT_TRUE(recorder_.Take().empty());
}

// Both loads of an absent label fail, with an error or a fatal failure: the
// client hears the second load and the manager, both sets stay as they were
// and no label is left behind. The three reads that load an absent label
// change and read nothing.
TEST_F(Manager, AnAbsentLabelThatCannotBeLoadedLeavesBothSetsUnchanged) {
    SREGrammarSet set;
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    ASSERT_EQ(facade_.AppendSREGrammar(set, "g"), 0);
    recorder_.Take();
    struct Case {
        const char* what;
        std::string label;
        int level;  // of the compiler's diagnostic
    } cases[] = {{"error", bad_, 1}, {"fatal", missing_, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* label = c.label.c_str();
        EXPECT_EQ(facade_.AppendSREGrammar(set, label), 1);
        const std::vector<Message> heard = recorder_.Take();
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard.back().text, "Grammar Manager could not activate grammar " + c.label + ".");
        EXPECT_EQ(heard.back().level, 1);
        EXPECT_TRUE(heard.front().level == c.level) << heard.front().text;
        EXPECT_EQ(set.NumberOfGrammars(), 1);
        EXPECT_EQ(set.GetLogSet().Size(), 1);
        EXPECT_FALSE(facade_.IsGrammarLoaded(label));

        EXPECT_STREQ(facade_.GrammarLanguage(label), "");
        EXPECT_STREQ(facade_.GrammarMode(label), "");
        EXPECT_EQ(facade_.SetConceptPhraseLang(label, "fr-FR"), 0);
        EXPECT_FALSE(facade_.IsGrammarLoaded(label));
        EXPECT_TRUE(recorder_.Take().empty()) << "those loads are silent";
    }
}

// An image the set refuses gets no log beside it, so log i stays grammar i's.
TEST_F(Manager, ARefusedImageKeepsTheSetsPaired) {
    GrammarManager manager;
    ASSERT_EQ(manager.LoadGrammar("good", good_.c_str()), 0);
    ASSERT_EQ(manager.LoadGrammar("broken", good_.c_str()), 0);
    GrammarManager::NodePtr broken = manager.FindOrCreateNode("broken");
    {
        // A compiled form whose image is current but holds no compiled grammar.
        CriticalSectionHold hold(broken->lock);
        broken->grammar.SREGrammarFormat();
        broken->grammar.parser->image.NewBTS(4096);
    }
    SREGrammarSet set;
    EXPECT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), "good"), 0);
    EXPECT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), "broken"), 1);
    EXPECT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), "good"), 0);
    EXPECT_EQ(set.NumberOfGrammars(), 2);
    ExpectPaired(set);
}

// A stored grammar file loaded under a label says that label; a bare compiled
// image keeps the one it was saved with, in its compiled form and its log
// alike, also over a label that held a grammar, and after an edit. A stored
// file whose image is refused is compiled from its source: a warning, and the
// label keeps it.
TEST_F(Manager, StoredFilesUnderALabel) {
    SpeechGrammar saved;
    ASSERT_EQ(saved.LoadGrammarFromBuffer(manager_test::kGood), 0);
    saved.Label("saved");
    clsTypedBTS file(4096);
    saved.SaveGrammarToBTS(file);
    const std::string stored = dir_.Path() + "/stored.bts", image = dir_.Path() + "/image.bts",
                      refused = dir_.Path() + "/refused.bts";
    ASSERT_EQ(file.WriteBTSFile(stored.c_str()), 0);
    ASSERT_EQ(saved.SREGrammarFormat().WriteBTSFile(image.c_str()), 0);
    {
        clsTypedBTS spoilt(file), compiled(4096), map(4096);
        spoilt.GetBTS(compiled, "TQSG_PARSER_BTS", true, -1);
        compiled.GetBTS(map, "PRODUCTION_MAP", true, -1);
        map.AddVoid("x", 1, "RULE_TABLE", -1);
        compiled.AddBTS(map, "PRODUCTION_MAP", -1, 0);
        spoilt.AddBTS(compiled, "TQSG_PARSER_BTS", -1, 0);
        ASSERT_EQ(spoilt.WriteBTSFile(refused.c_str()), 0);
    }

    struct Case {
        const char* label;
        const std::string& path;
        int result;
        const char* reported;
        bool held_before;  // the label held a text grammar first
    } cases[] = {{"from-file", stored, 0, "from-file", false},
                 {"from-image", image, 0, "saved", false},
                 {"image-over-grammar", image, 0, "saved", true},
                 {"from-refused", refused, 2, "from-refused", false}};
    GrammarManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.held_before) {
            ASSERT_EQ(manager.LoadGrammar(c.label, good_.c_str()), 0);
        }
        ASSERT_EQ(manager.LoadGrammar(c.label, c.path.c_str()), c.result);
        EXPECT_TRUE(manager.IsGrammarLoaded(c.label));
        GrammarManager::NodePtr node = manager.FindOrCreateNode(c.label);
        {
            CriticalSectionHold hold(node->lock);
            EXPECT_STREQ(node->grammar.Label(), c.reported);
            EXPECT_EQ(node->grammar.ParseText("good morning"), 1);
        }
        SREGrammarSet set;
        ASSERT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), c.label), 0);
        EXPECT_STREQ(set.GetGrammarLabel(0), c.reported);
        ASSERT_EQ(manager.AddRule(c.label, "extra", "x y"), 0);
        ASSERT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), c.label), 0);
        EXPECT_STREQ(set.GetGrammarLabel(1), c.reported);
        ExpectPaired(set);
    }
    SREGrammarSet set;
    ASSERT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), "from-file"), 0);
    EXPECT_EQ(LogLabel(set, 0), "from-file") << "the stored log takes the label too";
}

// Neither road may block on a FIFO that has no writer: the stored-tree attempt
// and the text load read regular files only.
TEST_F(Manager, AFifoIsRefusedAtOnce) {
    const std::string fifo = dir_.Path() + "/fifo.gram";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(facade_.LoadGrammar("fifo", fifo.c_str()), 4);
    EXPECT_FALSE(facade_.IsGrammarLoaded("fifo"));
    SREGrammarSet set;
    EXPECT_EQ(facade_.AppendSREGrammar(set, fifo.c_str()), 1) << "loaded under the manager's lock";
    EXPECT_EQ(set.NumberOfGrammars(), 0);
}

TEST_F(Manager, GrammarObjectsAreCopiedOnlyWhenValid) {
    SpeechGrammar invalid;
    ASSERT_EQ(invalid.LoadGrammarFromBuffer(manager_test::kGood), 0);
    ASSERT_EQ(invalid.AddRule("main", "$nowhere"), 0);
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    EXPECT_EQ(facade_.LoadGrammarFromObject("g", invalid), 1);
    EXPECT_STREQ(facade_.GrammarLanguage("g"), "EN-US") << "the grammar held before stays";
    EXPECT_EQ(facade_.LoadGrammarFromObject("absent", invalid), 1);
    EXPECT_TRUE(facade_.IsGrammarLoaded("absent")) << "an empty grammar under the label";

    // A valid copy takes the label; the node keeps its own callback, not the source's.
    Recorder sourceRecorder;
    SpeechGrammar valid;
    valid.RegisterLoggingCallback(&Recorder::Callback, &sourceRecorder);
    ASSERT_EQ(valid.LoadGrammarFromBuffer(manager_test::kGood), 0);
    valid.Label("elsewhere");
    recorder_.Take();
    GrammarManager manager;
    manager.RegisterLoggingCallback(&Recorder::Callback, &recorder_);
    ASSERT_EQ(manager.LoadGrammarFromObject("copy", valid), 0);
    GrammarManager::NodePtr node = manager.FindOrCreateNode("copy");
    {
        CriticalSectionHold hold(node->lock);
        EXPECT_STREQ(node->grammar.Label(), "copy");
        EXPECT_EQ(node->grammar.ParseText("hello world"), 1);
    }
    sourceRecorder.Take();
    EXPECT_EQ(manager.AddRule("copy", "broken", "(a"), 1);
    EXPECT_FALSE(recorder_.Take().empty());
    EXPECT_TRUE(sourceRecorder.Take().empty());
}

// A node's callback is the manager's at the node's creation, unless set for
// its label; the manager's own messages go to its current callback.
TEST_F(Manager, CallbacksOfTheManagerAndOfOneLabel) {
    Recorder first, second, label;
    TQGrammarManager facade(&Recorder::Callback, &first);
    auto fails = [&](const char* l) { EXPECT_EQ(facade.AddRule(l, "broken", "(a"), 1); };
    auto heard = [](Recorder& r) { return !r.Take().empty(); };
    fails("old");
    facade.RegisterLoggingCallback(&Recorder::Callback, &second);
    fails("old");
    EXPECT_TRUE(heard(first));
    EXPECT_FALSE(heard(second));
    fails("new");
    EXPECT_TRUE(heard(second));
    facade.RegisterLoggingCallback("old", &Recorder::Callback, &label);
    fails("old");
    EXPECT_TRUE(heard(label));
    EXPECT_EQ(facade.ResetGrammar(""), 1);
    EXPECT_TRUE(Contains(second.Take(), "Grammar Manager:  is not a valid identifier.", 1));
    EXPECT_TRUE(first.Take().empty());
}

// The manager's own messages go out with its lock released: a callback that
// has another thread ask the manager something gets its answer at once.
TEST_F(Manager, ManagerMessagesGoOutWithItsLockReleased) {
    struct Asker {
        TQGrammarManager* facade = nullptr;
        std::thread thread;
        bool answered = false;
    } asker;
    auto callback = [](const char* text, int, void* data) {
        Asker* a = static_cast<Asker*>(data);
        if (a->thread.joinable() || std::strncmp(text, "Grammar Manager", 15) != 0) return;
        std::promise<void> done;
        std::future<void> answer = done.get_future();
        a->thread = std::thread([a, p = std::move(done)]() mutable {
            a->facade->IsGrammarLoaded("other");
            p.set_value();
        });
        a->answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    TQGrammarManager facade(callback, &asker);
    asker.facade = &facade;
    SREGrammarSet set;
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"invalid label", [&] { facade.LoadGrammar("", good_.c_str()); }},
        {"could not activate", [&] { facade.AppendSREGrammar(set, missing_.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asker.answered = false;
        c.run();
        ASSERT_TRUE(asker.thread.joinable());
        asker.thread.join();
        EXPECT_TRUE(asker.answered) << "the callback ran under the manager's lock";
    }
}

TEST_F(Manager, ConceptGrammarsLanguageAndMode) {
    EXPECT_EQ(facade_.AddPhrase("c", "city", "boston"), 0);
    EXPECT_TRUE(facade_.IsGrammarLoaded("c"));
    EXPECT_EQ(facade_.SetConceptPhraseLang("c", "fr-FR"), 0);
    EXPECT_STREQ(facade_.GrammarLanguage("c"), "FR-FR");
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    EXPECT_EQ(facade_.SetConceptPhraseLang("g", "fr-FR"), 0);
    EXPECT_STREQ(facade_.GrammarLanguage("g"), "EN-US") << "a rule grammar keeps its language";
    EXPECT_STREQ(facade_.GrammarMode("g"), "voice");

    GrammarManager manager;
    ASSERT_EQ(manager.LoadGrammar("g", good_.c_str()), 0);
    EXPECT_EQ(manager.ResetGrammar("g"), 0);
    GrammarManager::NodePtr node = manager.FindOrCreateNode("g");
    CriticalSectionHold hold(node->lock);
    EXPECT_STREQ(node->grammar.Label(), "g") << "a reset keeps the label";
    EXPECT_EQ(node->grammar.ParseText("hello world"), 0);
}

// The language and mode texts belong to the caller, not to a grammar another
// thread may unload or change: the mode is a static text, the language a copy
// kept for the calling thread until its next call.
TEST_F(Manager, LanguageAndModeOutliveTheirGrammar) {
    ASSERT_EQ(facade_.LoadGrammar("g", good_.c_str()), 0);
    ASSERT_EQ(facade_.AddPhrase("c", "city", "boston"), 0);
    ASSERT_EQ(facade_.SetConceptPhraseLang("c", "fr-FR"), 0);
    const char* language = facade_.GrammarLanguage("g");
    const char* mode = facade_.GrammarMode("g");
    std::string otherThread;
    std::thread([&] { otherThread = facade_.GrammarLanguage("c"); }).join();
    EXPECT_EQ(otherThread, "FR-FR");
    ASSERT_EQ(facade_.UnloadGrammar("g"), 0);
    ASSERT_EQ(facade_.LoadGrammar("g", warns_.c_str()), 2);
    EXPECT_STREQ(language, "EN-US");
    EXPECT_STREQ(mode, "voice");
    EXPECT_EQ(mode, facade_.GrammarMode("c"));
    EXPECT_STREQ(facade_.GrammarLanguage("c"), "FR-FR");
}

}  // namespace
