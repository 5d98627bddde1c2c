// Writes the seed corpus of compiled_grammar_fuzzer into the folder given as the
// only argument: compiled grammar images and a recogniser grammar set as the
// system writes them.
//   build-fuzz/tests/fuzz/compiled_grammar_seeds tests/fuzz/corpus/compiled_grammar
#include <cstdio>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "tests/fuzz/SeedFiles.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/SREGrammarSet.h"
#include "tests/fuzz/SeedMain.h"

namespace {

// WriteSeeds picks each root rule by position here: the first text must define $a, each later one
// $d.
const char* const kGrammars[] = {
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $a;\n$a = alpha [bravo] | \"new york\" {out = 1};\n",
    "#ABNF 1.0 UTF-8;\nlanguage fr-FR;\nmode dtmf;\nroot $d;\n$d = (1 | 2 | 3)<1-4>;\n",
};

}  // namespace

static int WriteSeeds(const std::string& dir) {
    bool ok = true;
    SREGrammarSet set;
    int k = 0;
    for (const char* text : kGrammars) {
        ABNF_Grammar source;
        // Bit 1 or bit 4 of the result ends the run with 1, and seeds already written stay in the
        // folder; a result of 2 would pass.
        if (source.LoadGrammarFromBuffer(text) & 5) return 1;
        CompiledGrammar compiled(source);
        compiled.SetRoot(TQSTRING::fString(k == 0 ? "a" : "d"));
        // The increment comes after the root choice above, which needs the index of the current
        // grammar; the names run grammar0, grammar1.
        const std::string name = "grammar" + std::to_string(k++);
        // After a failed write, ok short-circuits the later ones, though the loop still fills the
        // set.
        ok = ok && tq_fuzz::WriteSeed(dir, name.c_str(), compiled.SREGrammarFormat());
        set.AppendGrammarFile(compiled.SREGrammarFormat(), name.c_str(), nullptr, 1.5);
        clsTypedBTS log(4096);
        log.AddString(name.c_str(), "GP_LABEL", -1);
        set.AppendGrammarLog(log);
    }
    clsTypedBTS both(4096);
    // Logs and grammars go into one record, so a single seed holds both.
    set.SRGSLogToBTS(both);
    set.SaveToFile(both);
    ok = ok && tq_fuzz::WriteSeed(dir, "grammar_set", both);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) { return tq_fuzz::SeedMain(argc, argv, WriteSeeds); }
