// The runner as a program: on the main library with the generated data folder,
// on copies of that folder with planted faults, without TQBIN, with one test
// named, and on small plug-ins (one passing and one failing test; none).
// CTest names the programs and the folder in TQ_TEST_RUNNER, TQ_MAIN_LIBRARY,
// TQ_SMALL_PLUGIN_MIXED, TQ_SMALL_PLUGIN_EMPTY and TQ_SELFTEST_TQBIN.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "common/ScratchDir.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_api/SpeechGrammarSet.h"
#include "selftest_plugin/SelfTestRoutines.h"

namespace fs = std::filesystem;

namespace {

// Starts the runner as a child process and judges it by its exit status and printed text.
// RunRunner puts the runner's path, a plug-in library and an optional test name into an argument
// list; RunProgram forks, sets TQBIN in the child and collects the output through a pipe. For a
// planted fault, a function changes one file in a PlantedFolder, and that copy's path is passed as
// TQBIN, so the generated folder stays as it was. The tests expect status 0 when tests ran and
// none failed, 1 when one failed or none ran, and 2 when the runner refused to run.
struct ProgramRun {
    int status;  // exit status; -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// An unset variable gives an empty string, because building a std::string or a path from a null
// pointer is undefined.
const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The program with its arguments; TQBIN set to `tqbin`, or unset when null.
ProgramRun RunProgram(const std::vector<std::string>& args, const char* tqbin) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one pipe, so a check need not know which of them carried a message.
        // The copies on 1 and 2 survive execv; the original descriptors are no longer needed after
        // this.
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // Done after the fork, so only the child's environment changes. An empty string still sets
        // the variable, which is a different case from null.
        if (tqbin)
            setenv("TQBIN", tqbin, 1);
        else
            unsetenv("TQBIN");
        // execv wants an array of non-const pointers ended by a null pointer. They point into the
        // strings of args, which stay alive until the new program takes over the process.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, so its pending output is not written twice.
        _exit(127);
    }
    // The parent has to give up its write end before it reads: read reports the end only when no
    // write descriptor is open, and the loop below would otherwise never finish.
    close(pipe_fds[1]);
    ProgramRun run{-1, ""};
    char buffer[4096];
    // The output is drained before waitpid, since a child that fills the pipe blocks until
    // somebody reads it.
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal keeps the -1 set above, which no test expects.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

ProgramRun RunRunner(const char* library, const char* tqbin, const char* only = nullptr) {
    std::vector<std::string> args{Env("TQ_TEST_RUNNER"), library};
    if (only) args.push_back(only);
    return RunProgram(args, tqbin);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A copy of the generated TQBIN folder, removed with the object.
class PlantedFolder {
public:
    // root_ is already constructed here and plays the part of the TQBIN folder, so only TestData
    // is copied below it. This form of fs::copy throws on failure, which ends the test before the
    // runner starts.
    PlantedFolder() {
        fs::copy(fs::path(Env("TQ_SELFTEST_TQBIN")) / "TestData", fs::path(root_.Path()) / "TestData",
                 fs::copy_options::recursive);
    }
    const char* tqbin() const { return root_.Path().c_str(); }
    std::string File(const char* name) const { return root_.Path() + "/TestData/TQSpeechGrammar/" + name; }

private:
    tq_test::ScratchDir root_{"tq_selftest"};
};

clsTypedBTS Opened(const std::string& path) {
    clsTypedBTS tree(4096);
    // EXPECT_EQ and not ASSERT_EQ, because a fatal assertion returns without a value and so needs
    // a void function.
    EXPECT_EQ(tree.OpenExistingBTS(path.c_str()), 0) << path;
    return tree;
}

// RefDigitsGrammar.bts replaced by a stored set of these grammars.
void WriteSet(const PlantedFolder& folder, const std::vector<const SpeechGrammar*>& grammars) {
    SpeechGrammarSet set;
    for (const SpeechGrammar* g : grammars) set.AppendGrammar(*g);
    clsTypedBTS tree(4096);
    set.SaveToBTS(tree);
    ASSERT_EQ(tree.WriteBTSFile(folder.File("RefDigitsGrammar.bts").c_str()), 0);
}

// The same valid grammar goes in twice, so the stored set differs in its count, 2 instead of 1,
// and not in the kind of grammar it holds.
void PlantTwoGrammars(const PlantedFolder& folder) {
    SpeechGrammar digits;
    ASSERT_EQ(digits.LoadGrammarFromFile(folder.File("ABNFRefDigits.gram").c_str()), 0);
    WriteSet(folder, {&digits, &digits});
}

void PlantConceptGrammar(const PlantedFolder& folder) {
    const clsTypedBTS data = Opened(folder.File("SpeechGrammarLoadUnload.bts"));
    SpeechGrammar concepts;
    // The size comes from the stored entry, since the buffer has zero bytes inside and cannot be
    // measured as a C string.
    ASSERT_EQ(concepts.LoadConceptPhraseGrammar(static_cast<const char*>(data.GetVoid("CONCEPT_PHRASE_GRAMMAR")),
                                                static_cast<int>(data.GetDataSize("CONCEPT_PHRASE_GRAMMAR"))),
              0);
    WriteSet(folder, {&concepts});
}

// The canonical save of the source grammar with a rule renamed: the sentence
// still parses once, into another tree.
void PlantOtherCanonicalSave(const PlantedFolder& folder) {
    const std::string path = folder.File("SpeechGrammarLoadUnload.bts");
    clsTypedBTS data = Opened(path);
    std::string text = data.GetString("SRGS_SOURCE_GRAMMAR");
    // "beverage" does not contain "drink", so each pass removes one occurrence and the search may
    // start from the beginning again. Rule name, references and properties change together:
    // out.drink = rules.drink becomes out.beverage = rules.beverage.
    for (size_t at; (at = text.find("drink")) != std::string::npos;) text.replace(at, 5, "beverage");
    SpeechGrammar other;
    ASSERT_EQ(other.LoadGrammarFromBuffer(text.c_str()), 0);
    ASSERT_EQ(other.ParseText(data.GetString("SRGS_SOURCE_GRAMMAR_INPUT")), 1);
    ASSERT_TRUE(SaveGrammarToKey(data, other, "SRGS_SOURCE_GRAMMAR_CANONICAL_SAVE", -1));
    // Until this write the exchanged entry exists only in memory; it goes back to the file it was
    // read from.
    ASSERT_EQ(data.WriteBTSFile(path.c_str()), 0);
}

void RemoveDataFile(const PlantedFolder& folder) {
    ASSERT_TRUE(fs::remove(folder.File("SpeechGrammarLoadUnload.bts")));
}

TEST(Runner, PassesAllEightSelfTestsOnTheGeneratedFolder) {
    const ProgramRun run = RunRunner(Env("TQ_MAIN_LIBRARY"), Env("TQ_SELFTEST_TQBIN"));
    EXPECT_EQ(run.status, 0) << run.output;
    // The total of eight also underlies the summaries of the planted faults (7 + 1 and 6 + 2), so
    // a self-test added or removed changes those texts too.
    EXPECT_TRUE(Has(run.output, "8 passed, 0 failed\n")) << run.output;
}

TEST(Runner, ReportsPlantedFaultsWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(const PlantedFolder&)> plant;
        const char* summary;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"two grammars in the set", PlantTwoGrammars, "7 passed, 1 failed",
         {"FAILED SpeechGrammarLoadUnload::load_from_ref_gram",
          "- Expected: 1\n  - Actual  : 2\n  - Load Ref Grammar Test1, NumberOfGrammar didn't return the correct "
          "number of grammars\n"}},
        {"a concept-and-phrase grammar in the set", PlantConceptGrammar, "7 passed, 1 failed",
         {"FAILED SpeechGrammarLoadUnload::load_from_ref_gram",
          "- Load Ref Grammar Test1, IsConceptPhraseGrammar check failed. This grammar shouldn't be "
          "concept-phrase grammar\n"}},
        {"another grammar in the canonical save", PlantOtherCanonicalSave, "7 passed, 1 failed",
         {"FAILED SpeechGrammarLoadUnload::load_from_source_file",
          "- input string 'i want large coffeedid not generate expected parse tree after initial creation\n"}},
        {"no data file", RemoveDataFile, "6 passed, 2 failed",
         {"FAILED SpeechGrammarLoadUnload::load_from_source_file", "forced failure",
          "SpeechGrammarLoadUnload.bts holds no grammar text under the key SRGS_SOURCE_GRAMMAR\n",
          "FAILED SpeechGrammarLoadUnload::load_concept_phrase",
          "SpeechGrammarLoadUnload.bts holds no concept-and-phrase buffer under the key CONCEPT_PHRASE_GRAMMAR\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlantedFolder folder;
        // A failed ASSERT inside the plant function leaves only that function; the runner is still
        // started on the folder as it then is.
        c.plant(folder);
        const ProgramRun run = RunRunner(Env("TQ_MAIN_LIBRARY"), folder.tqbin());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, std::string(c.summary) + "\n")) << run.output;
        for (const std::string& part : c.reported) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
    }
}

TEST(Runner, RefusesWithoutTQBIN) {
    // The cast gives both elements the type const char*; a bare nullptr beside a literal would
    // leave the list's type undeduced.
    for (const char* tqbin : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(tqbin ? "empty" : "unset");
        const ProgramRun run = RunRunner(Env("TQ_MAIN_LIBRARY"), tqbin);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(Has(run.output, "TQBIN is not set")) << run.output;
        EXPECT_FALSE(Has(run.output, "passed")) << run.output;
    }
}

TEST(Runner, RunsOnlyTheNamedTestOrSuite) {
    struct Case {
        const char* only;
        int status;
        const char* reported;
    };
    const Case cases[] = {
        {"MessyABNFGrammarTest", 0, "3 passed, 0 failed\n"},
        {"SpeechGrammarLoadUnload::load_from_ref_gram", 0, "1 passed, 0 failed\n"},
        {"NoSuchTest", 2, "no test or suite named \"NoSuchTest\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only);
        const ProgramRun run = RunRunner(Env("TQ_MAIN_LIBRARY"), Env("TQ_SELFTEST_TQBIN"), c.only);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Has(run.output, c.reported)) << run.output;
    }
}

TEST(Runner, SmallPlugInsFailUnlessATestRanAndNoneFailed) {
    // library holds the name of an environment variable, not a path; Env turns it into the path
    // when the case runs.
    struct Case {
        const char* library;
        const char* summary;
    };
    const Case cases[] = {
        {"TQ_SMALL_PLUGIN_MIXED", "1 passed, 1 failed\n"},
        {"TQ_SMALL_PLUGIN_EMPTY", "0 passed, 0 failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // The small plug-ins never read TQBIN, but the runner refuses an empty one, so a made-up
        // folder name is enough.
        const ProgramRun run = RunRunner(Env(c.library), "/nowhere");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, c.summary)) << run.output;
    }
    const ProgramRun mixed = RunRunner(Env("TQ_SMALL_PLUGIN_MIXED"), "/nowhere");
    EXPECT_TRUE(Has(mixed.output, "FAILED SmallPlugIn::fails (assertion)\n")) << mixed.output;
    EXPECT_TRUE(Has(mixed.output, "  forced failure\n  - planted failure\n")) << mixed.output;
    EXPECT_FALSE(Has(mixed.output, "FAILED SmallPlugIn::passes")) << mixed.output;
}

}  // namespace
