// An empty or null label is no identifier: every label-keyed operation says so
// once, at level 1, creates no node and fails (int operations give 1).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ManagerTestSupport.h"
#include "grammar_api/GrammarManager.h"
#include "grammar_api/TQGrammarManager.h"

namespace {

using manager_test::Message;
using manager_test::Recorder;

// One operation with the result expected for an invalid label. The target is a template parameter
// so that the manager and the facade can share the table form, and run turns each result into a
// string so that bool, int, pointer and void operations compare alike.
template <class Target>
struct LabelCase {
    const char* operation;
    std::string expected;
    std::function<std::string(Target&, const char*)> run;
};

std::string Int(int v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "true" : "false"; }

// Takes the messages out of the recorder and requires exactly one. A wrong count ends only this
// helper, so the caller's further checks still run.
void ExpectOneInvalidLabelMessage(Recorder& recorder) {
    const std::vector<Message> messages = recorder.Take();
    ASSERT_EQ(messages.size(), 1u);
    // The label is printed between the two spaces. An empty and a null label must both give this
    // same text.
    EXPECT_EQ(messages[0].text, "Grammar Manager:  is not a valid identifier.");
    EXPECT_EQ(messages[0].level, 1);
}

TEST(InvalidLabels, EveryManagerOperation) {
    using Case = LabelCase<GrammarManager>;
    // Shared by all cases, which is why its size is checked after each one: an append that went
    // through would show at once.
    SREGrammarSet set;
    SpeechGrammar source;
    // A sound grammar, so that LoadGrammarFromObject can fail only because of the label.
    source.LoadGrammarFromBuffer(manager_test::kGood);
    // Each operation gets otherwise plausible arguments. The file "x.gram" must not even be tried,
    // since a second message about it would break the count of one.
    const Case cases[] = {
        {"IsGrammarLoaded", "false", [](GrammarManager& m, const char* l) { return Bool(m.IsGrammarLoaded(l)); }},
        {"UnloadGrammar", "1", [](GrammarManager& m, const char* l) { return Int(m.UnloadGrammar(l)); }},
        {"LoadGrammar", "1", [](GrammarManager& m, const char* l) { return Int(m.LoadGrammar(l, "x.gram")); }},
        {"LoadGrammarFromBuffer", "1",
         [](GrammarManager& m, const char* l) { return Int(m.LoadGrammarFromBuffer(l, manager_test::kGood)); }},
        {"LoadGrammarFromObject", "1",
         [&](GrammarManager& m, const char* l) { return Int(m.LoadGrammarFromObject(l, source)); }},
        {"AppendSREGrammar", "1",
         [&](GrammarManager& m, const char* l) {
             // The compiled grammars and their logs are passed as two separate sets, so both sizes
             // are checked below.
             return Int(m.AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), l));
         }},
        {"ResetGrammar", "1", [](GrammarManager& m, const char* l) { return Int(m.ResetGrammar(l)); }},
        {"ValidateGrammar", "1", [](GrammarManager& m, const char* l) { return Int(m.ValidateGrammar(l)); }},
        {"SetRoot", "1", [](GrammarManager& m, const char* l) { return Int(m.SetRoot(l, "main")); }},
        {"AddRule", "1", [](GrammarManager& m, const char* l) { return Int(m.AddRule(l, "a", "b")); }},
        {"RemoveRule", "1", [](GrammarManager& m, const char* l) { return Int(m.RemoveRule(l, "a")); }},
        {"AddPhrase", "1", [](GrammarManager& m, const char* l) { return Int(m.AddPhrase(l, "c", "p")); }},
        {"RemoveConcept", "1", [](GrammarManager& m, const char* l) { return Int(m.RemoveConcept(l, "c")); }},
        {"SetConceptRepetition", "1",
         [](GrammarManager& m, const char* l) { return Int(m.SetConceptRepetition(l, 1, 2)); }},
        {"SetConceptRepetitionMin", "1",
         [](GrammarManager& m, const char* l) { return Int(m.SetConceptRepetitionMin(l, 1)); }},
        {"SetConceptRepetitionMax", "1",
         [](GrammarManager& m, const char* l) { return Int(m.SetConceptRepetitionMax(l, 2)); }},
        {"RegisterLoggingCallback(label)", "",
         [](GrammarManager& m, const char* l) {
             // This operation returns nothing, so the empty string is a placeholder and the
             // message is the real check. It must reach the recorder registered for the whole
             // manager.
             m.RegisterLoggingCallback(l, nullptr, nullptr);
             return std::string();
         }},
        {"FindOrCreateNode", "none", [](GrammarManager& m, const char* l) { return m.FindOrCreateNode(l) ? "node" : "none"; }},
        {"FindOrLoadNode", "none", [](GrammarManager& m, const char* l) { return m.FindOrLoadNode(l) ? "node" : "none"; }},
    };
    // The cast is needed because a bare nullptr has a type of its own, and the list would then
    // have no single element type.
    for (const char* label : {"", static_cast<const char*>(nullptr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.operation) + (label ? " with an empty label" : " with a null label"));
            // The recorder is declared before the manager and so outlives it, as the manager holds
            // a pointer to it. Both are new for each case, so messages and nodes come from one
            // operation alone.
            Recorder recorder;
            GrammarManager manager;
            manager.RegisterLoggingCallback(&Recorder::Callback, &recorder);
            EXPECT_EQ(c.run(manager, label), c.expected);
            ExpectOneInvalidLabelMessage(recorder);
            // Covers FindOrCreateNode above all, which must not add a node under an empty key.
            EXPECT_TRUE(manager.nodes.empty());
            EXPECT_EQ(set.NumberOfGrammars(), 0);
            EXPECT_EQ(set.GetLogSet().Size(), 0);
        }
    }
}

// The facade's own routes: the three reads that load an absent label, and the
// append into a recogniser grammar set.
TEST(InvalidLabels, FacadeRoutes) {
    using Case = LabelCase<TQGrammarManager>;
    SREGrammarSet set;
    // SetConceptPhraseLang gives 0 here, unlike the other int operations, so only the message
    // tells of the bad label. GrammarLanguage and GrammarMode must return an empty string and not
    // null, because a std::string is built from the result.
    const Case cases[] = {
        {"SetConceptPhraseLang", "0",
         [](TQGrammarManager& m, const char* l) { return Int(m.SetConceptPhraseLang(l, "fr-FR")); }},
        {"GrammarLanguage", "", [](TQGrammarManager& m, const char* l) { return std::string(m.GrammarLanguage(l)); }},
        {"GrammarMode", "", [](TQGrammarManager& m, const char* l) { return std::string(m.GrammarMode(l)); }},
        {"AppendSREGrammar", "1", [&](TQGrammarManager& m, const char* l) { return Int(m.AppendSREGrammar(set, l)); }},
        {"LoadGrammar", "1", [](TQGrammarManager& m, const char* l) { return Int(m.LoadGrammar(l, "x.gram")); }},
    };
    for (const char* label : {"", static_cast<const char*>(nullptr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.operation) + (label ? " with an empty label" : " with a null label"));
            Recorder recorder;
            // The facade takes the callback in its constructor, so messages are recorded from the
            // first call on.
            TQGrammarManager facade(&Recorder::Callback, &recorder);
            EXPECT_EQ(c.run(facade, label), c.expected);
            ExpectOneInvalidLabelMessage(recorder);
            EXPECT_EQ(set.NumberOfGrammars(), 0);
        }
    }
}

// A label too long for the message buffer is cut, not written past it.
TEST(InvalidLabels, LongLabelsAreCutInTheMessage) {
    Recorder recorder;
    TQGrammarManager facade(&Recorder::Callback, &recorder);
    // 16 characters of folder, 1000 of name and 5 of extension make a label of 1021. It is a valid
    // identifier, but no such file exists, so the append fails later than in the tests above.
    const std::string label = "/no/such/folder/" + std::string(1000, 'x') + ".gram";
    SREGrammarSet set;
    EXPECT_EQ(facade.AppendSREGrammar(set, label.c_str()), 1);
    const std::vector<Message> messages = recorder.Take();
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(messages.empty());
    const Message& last = messages.back();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(last.text.rfind("Grammar Manager could not activate grammar /no/such/folder/xxx", 0), 0u);
    // 255 characters and the closing zero fill 256 bytes. The words before the label take 43, so
    // 212 characters of it remain: the folder and 196 of the 1000 x.
    EXPECT_EQ(last.text.size(), 255u);
    EXPECT_EQ(last.level, 1);
}

}  // namespace
