// Child program of the hostile-load tests: one step, named by its argument, run
// under an address-space limit that the work cannot fit in. Prints one line per
// result on standard output:
//   load:    "load <result> <codes>" for a large grammar loaded under the limit,
//            then "again <result> <codes>" for a small one on the same object
//   compile: "compile default|compiled" for a large grammar compiled under the limit
//   image:   "image refused|read" for a large stored tree image read under the limit
//   log:     "log <result> <codes>" for a large grammar log rebuilt under the limit
//   object:  "object <result> <codes>" for a large grammar loaded and compiled by
//            the grammar object, "manager <result> <codes>" for the same through
//            a manager, then "again <result>" for a small one on the same object
//   compiled: "compiled <result> <codes>" and "again" as for object, with room
//            for the source form's load but not for the compiled grammar's build
//   trees:   "trees <count> <messages>" for a parse of many large trees built
//            under the limit
// A code list ends with "out of memory" when a message said so.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "common/MessageCodes.h"
#include "core/GuardedCall.h"
#include "grammar_api/GrammarManager.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/CompiledGrammarParser.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

// Address space a step may take beyond what the process holds when it starts:
// far less than the work needs, yet room for the message that says so.
const rlim_t kHeadroom = 8ull << 20;

std::string g_codes;

void Record(const char* text, int flags, void*) {
    const std::string rendered = text;
    g_codes += " " + std::to_string(tq_test::MessageCodeOf(rendered)) + "/" + std::to_string(flags);
    if (rendered.find(kOutOfMemoryText) != std::string::npos) g_codes += std::string(" ") + kOutOfMemoryText;
}

rlim_t AddressSpaceInUse() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * 4096;
}

// Runs `step` with the address space held to what is in use plus `headroom`.
template <class Step>
void Limited(Step step, rlim_t headroom = kHeadroom) {
    rlimit saved;
    getrlimit(RLIMIT_AS, &saved);
    rlimit tight = saved;
    tight.rlim_cur = AddressSpaceInUse() + headroom;
    setrlimit(RLIMIT_AS, &tight);
    step();
    setrlimit(RLIMIT_AS, &saved);
}

// A word list far larger than the headroom once loaded.
std::string LargeGrammar() {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $list;\n$list = w0";
    for (int i = 1; i < 600000; ++i) text += " | w" + std::to_string(i);
    return text + ";\n";
}

void RecordParse(const char* text, int, void*) {
    const std::string rendered = text;
    g_codes += rendered.find("ran out of memory") != std::string::npos ? " out of memory" : " other:" + rendered;
}

// Every word reaches its rule through forty nested rules, two ways.
std::string ManyTreesGrammar() {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r;\n$r = ($x | $y)<1->;\n$x = $x0;\n$y = $y0;\n";
    for (const char* side : {"x", "y"})
        for (int i = 0; i < 10; ++i)
            text += std::string("$") + side + std::to_string(i) + " = " +
                    (i < 9 ? std::string("$") + side + std::to_string(i + 1) : std::string("hello")) + ";\n";
    return text;
}

void Print(const char* step, const std::string& rest) {
    std::printf("%s %s\n", step, rest.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks go back to the system when freed, so that the address space
    // in use when a step starts is what the step's set-up still holds.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024);
    const std::string step = argc > 1 ? argv[1] : "";
    const std::string large = LargeGrammar();
    int result = 0;

    if (step == "load") {
        ABNF_Grammar grammar;
        grammar.RegisterLoggingCallback(&Record, nullptr);
        Limited([&] { result = grammar.LoadGrammarFromBuffer(large.c_str()); });
        Print("load", std::to_string(result) + g_codes);
        g_codes.clear();
        result = grammar.LoadGrammarFromBuffer("#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $a;\n$a = yes | no;\n");
        Print("again", std::to_string(result) + g_codes);
    } else if (step == "compile") {
        ABNF_Grammar big;
        big.LoadGrammarFromBuffer(large.c_str());
        int version = -1;
        Limited([&] {
            PCFG_ProductionMap map(big);
            version = map.phoneme_version;
        });
        Print("compile", version == 0 ? "default" : "compiled");
    } else if (step == "image") {
        // A thousand copies of a thousand-entry tree: copies share their
        // entries, so only the image reader has to make two million of them.
        clsTypedBTS part(4096);
        for (long i = 0; i < 1000; ++i) part.AddInt(static_cast<unsigned long>(i), "N", i);
        clsTypedBTS whole(4096);
        for (long i = 0; i < 2000; ++i) whole.AddBTS(part, "P", i, 0);
        std::vector<unsigned char> image;
        whole.WriteBTSImage(image);
        whole.NewBTS(4096);
        int read = 0;
        Limited([&] {
            clsTypedBTS tree(4096);
            read = tree.ExistingBTS(image.data(), image.size());
        });
        Print("image", read == 0 ? "read" : "refused");
    } else if (step == "log") {
        ABNF_Grammar big;
        big.LoadGrammarFromBuffer(large.c_str());
        clsTypedBTS log(*big.SRGSGrammarLog());
        ABNF_Grammar grammar;
        grammar.RegisterLoggingCallback(&Record, nullptr);
        Limited([&] { result = grammar.LoadGrammarFromBTS(log); });
        Print("log", std::to_string(result) + g_codes);
    } else if (step == "object" || step == "compiled") {
        // The word list's source form takes about 100 MiB beyond what is in
        // use here; its compile as much again.
        const rlim_t room = step == "object" ? kHeadroom : 200ull << 20;
        const char* small = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $a;\n$a = yes | no;\n";
        SpeechGrammar grammar;
        grammar.RegisterLoggingCallback(&Record, nullptr);
        Limited([&] { result = grammar.LoadGrammarFromBuffer(large.c_str()); }, room);
        Print(step.c_str(), std::to_string(result) + g_codes);
        g_codes.clear();
        if (step == "object") {
            GrammarManager manager;
            manager.RegisterLoggingCallback(&Record, nullptr);
            Limited([&] { result = manager.LoadGrammarFromBuffer("big", large.c_str()); });
            Print("manager", std::to_string(result));
        }
        result = grammar.LoadGrammarFromBuffer(small);
        Print("again", std::to_string(result) + " " + std::to_string(grammar.ParseText("yes")));
    } else if (step == "trees") {
        SpeechGrammar grammar;
        grammar.LoadGrammarFromBuffer(ManyTreesGrammar().c_str());
        grammar.RegisterLoggingCallback(&RecordParse, nullptr);
        CompiledGrammarParser::SetMaxParseTrees(1u << 20);
        std::string words = "hello";
        for (int i = 1; i < 13; ++i) words += " hello";
        grammar.ParseText("hello");  // the tables are built outside the limit
        g_codes.clear();
        // Room for the parse itself, not for its trees.
        Limited([&] { result = grammar.ParseText(words.c_str()); }, 256ull << 20);
        Print("trees", std::to_string(result) + " " + std::to_string(grammar.NumberOfParses()) + g_codes);
    } else {
        return 2;
    }
    return 0;
}
