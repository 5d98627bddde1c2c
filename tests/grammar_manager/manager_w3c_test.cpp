// The W3C SRGS test grammars through the manager: each is loaded under a label
// (its file path as the URI) and appended to one recogniser grammar set; then
// each in.N sentence, parsed by the label's grammar under its node lock as the
// facade reaches it, gives out.N (or no tree for REJECT) and interprets without
// a diagnostic. Grammars whose expected trees hold tags are read as
// "semantics/1.0.2006-literals", since in the default format their tags are no
// scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ManagerTestSupport.h"
#include "common/W3cCases.h"
#include "common/W3cGrammarFixture.h"
#include "grammar_api/GrammarManager.h"
#include "parsing/SpeechParseTree.h"

namespace {

namespace fs = std::filesystem;
using manager_test::Message;
using manager_test::Recorder;
using W3cThroughTheManager = tq_test::W3cGrammarFixture;

bool HasTags(const std::map<std::string, std::string>& out) {
    for (const auto& entry : out)
        if (entry.second.find("{!{") != std::string::npos) return true;
    return false;
}

TEST_F(W3cThroughTheManager, EachSentenceGivesItsTreeAndInterprets) {
    Recorder recorder;
    GrammarManager manager;
    manager.RegisterLoggingCallback(&Recorder::Callback, &recorder);
    SREGrammarSet set;
    int grammars = 0, cases = 0, passed = 0, deviations = 0, informative = 0, interpreted = 0;
    std::ostringstream report;
    for (const fs::path& path : GrammarFiles()) {
        const std::string name = fs::relative(path, dir_).string();
        const char* label = name.c_str();
        if (manager.LoadGrammar(label, path.string().c_str()) & 5) continue;  // its verdict is the load test's
        SCOPED_TRACE(name);
        ASSERT_EQ(manager.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), label), 0);
        ++grammars;
        recorder.Take();

        GrammarManager::NodePtr node = manager.FindOrLoadNode(label);
        ASSERT_TRUE(node);
        CriticalSectionHold hold(node->lock);
        SpeechGrammar& grammar = node->grammar;
        std::map<std::string, std::string> in, out;
        tq_test::ReadW3cCases(grammar, in, out);
        if (HasTags(out)) grammar.TagFormat("semantics/1.0.2006-literals");
        for (const auto& [n, input] : in) {
            SCOPED_TRACE("in." + n + " \"" + input + "\"");
            ASSERT_EQ(out.count(n), 1u);
            std::vector<std::string> trees;
            const int parses = grammar.ParseText(input.c_str());
            for (int i = 0; i < parses; ++i) {
                const SpeechParseTree& tree = grammar.GetParseTree(i);
                trees.push_back(tree.Root() ? PrintSubTree(*tree.Root()).c_str() : "");
            }
            if (parses > 0) {
                EXPECT_GE(grammar.InterpretParses(), 1);
                ++interpreted;
            }
            for (const Message& m : recorder.Take()) ADD_FAILURE() << "level " << m.level << ": " << m.text;

            const bool ok = tq_test::W3cTreesAnswer(out[n], trees);
            ++cases;
            if (tq_test::IsW3cInformative(name)) {
                ++informative;
                continue;
            }
            if (const tq_test::W3cDeviation* d = tq_test::FindW3cDeviation(name, input, false)) {
                ++deviations;
                EXPECT_FALSE(ok) << "passes now: no longer a deviation (" << d->reason << ")";
                continue;
            }
            EXPECT_TRUE(ok) << "expected " << out[n];
            if (ok) ++passed;
        }
    }
    manager_test::ExpectPaired(set);
    EXPECT_EQ(set.NumberOfGrammars(), grammars);
    std::cout << "W3C grammars through the manager: " << grammars << " loaded and appended, " << cases
              << " cases run, " << passed << " as expected, " << deviations << " listed deviations, " << informative
              << " informative, " << interpreted << " interpreted\n";
}

}  // namespace
