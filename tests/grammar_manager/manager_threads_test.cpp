// Many threads on one manager: private and shared labels, good, bad and fatal
// loads, edits, appends into per-thread recogniser sets, unloads, language and
// mode reads, and callbacks registered on the way that call IsGrammarLoaded
// from inside the compiler's reports. A deadlock shows as the CTest time-out;
// the race detector build (TQ_TSAN) checks the locking itself. Afterwards
// every set holds one log per grammar, each with its grammar's label.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ManagerTestSupport.h"
#include "grammar_api/TQGrammarManager.h"

namespace {

using fetchtest::ScratchDir;

struct Probe {
    TQGrammarManager* facade;
    std::string label;
    std::atomic<int> calls{0};
};

// Runs under the node's and the report lock: IsGrammarLoaded is allowed there.
void ProbingCallback(const char*, int, void* data) {
    Probe* probe = static_cast<Probe*>(data);
    probe->facade->IsGrammarLoaded(probe->label.c_str());
    probe->calls.fetch_add(1);
}

class ManagerThreads : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        good_ = dir_.Write("good.gram", manager_test::kGood);
        bad_ = dir_.Write("bad.gram", manager_test::kBad);
        missing_ = dir_.Path() + "/missing.gram";
    }

    // One thread's work; what it found amiss goes to `problems`.
    void Work(int thread, int rounds, SREGrammarSet& set, std::vector<std::string>& problems) {
        std::mt19937 random(static_cast<unsigned>(thread) * 7919u + 17u);
        const std::string own = "private-" + std::to_string(thread);
        // Path labels load as their own URI when an operation finds them absent.
        const std::string shared[] = {"shared", good_, bad_, missing_};
        auto expect = [&](bool ok, const std::string& what, const std::string& label) {
            if (!ok) problems.push_back(what + " on " + label);
        };
        for (int round = 0; round < rounds; ++round) {
            const std::string label = random() % 2 ? own : shared[random() % 4];
            const char* l = label.c_str();
            switch (random() % 12) {
            case 0: expect(facade_.LoadGrammar(l, good_.c_str()) == 0, "good load", label); break;
            case 1: expect(facade_.LoadGrammar(l, bad_.c_str()) == 1, "bad load", label); break;
            case 2: expect(facade_.LoadGrammar(l, missing_.c_str()) == 4, "fatal load", label); break;
            case 3: {
                const bool good = random() % 2;
                const int r = facade_.LoadGrammarFromBuffer(l, good ? manager_test::kGood : manager_test::kBad);
                expect(r == (good ? 0 : 1), "buffer load", label);
                break;
            }
            case 4: expect((facade_.AddRule(l, "extra", "x y") & 5) == 0, "edit", label); break;
            case 5:
            case 6: {
                const int before = set.NumberOfGrammars();
                const int r = facade_.AppendSREGrammar(set, l);
                expect(r == 0 || r == 1, "append result", label);
                expect(set.NumberOfGrammars() == before + (r == 0 ? 1 : 0), "append count", label);
                break;
            }
            case 7: facade_.UnloadGrammar(l); break;
            case 8: {
                const std::string language = facade_.GrammarLanguage(l);
                expect(language.empty() || language == "EN-US", "language " + language, label);
                break;
            }
            case 9: {
                const std::string mode = facade_.GrammarMode(l);
                expect(mode.empty() || mode == "voice", "mode " + mode, label);
                break;
            }
            case 10: facade_.RegisterLoggingCallback(l, &ProbingCallback, &probe_); break;
            default:
                if (random() % 2)
                    facade_.RegisterLoggingCallback(&ProbingCallback, &probe_);
                else
                    facade_.RegisterLoggingCallback(nullptr, nullptr);
                break;
            }
        }
    }

    ScratchDir dir_;
    std::string good_, bad_, missing_;
    TQGrammarManager facade_;
    Probe probe_{&facade_, "shared"};
};

TEST_P(ManagerThreads, MixedWorkKeepsEverySetPaired) {
    const int threads = GetParam();
    const int rounds = 2400 / threads;
    facade_.RegisterLoggingCallback(&ProbingCallback, &probe_);
    std::vector<SREGrammarSet> sets(static_cast<size_t>(threads));
    std::vector<std::vector<std::string>> problems(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { Work(t, rounds, sets[t], problems[t]); });
    for (std::thread& w : workers) w.join();

    int appended = 0;
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        for (const std::string& p : problems[t]) ADD_FAILURE() << p;
        manager_test::ExpectPaired(sets[t]);
        appended += sets[t].NumberOfGrammars();
    }
    EXPECT_GT(appended, 0);
    EXPECT_GT(probe_.calls.load(), 0) << "the callbacks ran";
}

INSTANTIATE_TEST_SUITE_P(TwoAndEight, ManagerThreads, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
