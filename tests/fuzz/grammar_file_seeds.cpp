// Writes the seed corpus of grammar_file_fuzzer into the folder given as the only
// argument: stored grammar files of tagged grammars in both script formats (tags
// with promises, getters and nested results among them), and a bare compiled image.
//   build-fuzz/tests/fuzz/grammar_file_seeds tests/fuzz/corpus/grammar_file
#include <cstdio>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_api/SpeechGrammar.h"
#include "tests/fuzz/SeedFiles.h"
#include "tests/fuzz/SeedMain.h"

namespace {

const char* const kGrammars[] = {
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\nroot $r;\n"
    "$r = $n<1-> {!{out = {n: rules.n, s: meta.current().score};}!} | yes {!{out = true;}!};\n"
    "$n = one {!{out = 1;}!} | two {!{out = 2;}!} | three {!{out = 3;}!};\n",
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\nroot $r;\n"
    "$r = (go {!{Promise.resolve(1).then(function (v) { out = {v: v, g: {get a() { throw 1; }}}; });}!})<1->;\n",
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <tesqoran/1.0>;\n{!{var base = 40;}!};\nroot $r;\n"
    "$r = alpha bravo {!{$ = base + 2;}!} | \"new york\" {!{$ = {_attributes: {c: 1}, _value: 'ny'};}!};\n",
};

}  // namespace

static int WriteSeeds(const std::string& dir) {
    bool ok = true;
    int k = 0;
    for (const char* text : kGrammars) {
        SpeechGrammar grammar;
        if (grammar.LoadGrammarFromBuffer(text) & 5)
            return 1;
        clsTypedBTS file(4096);
        grammar.SaveGrammarToBTS(file);
        const std::string name = "grammar" + std::to_string(k++);
        ok = ok && tq_fuzz::WriteSeed(dir, name.c_str(), file);
        if (k == 1)
            ok = ok && tq_fuzz::WriteSeed(dir, "image", grammar.SREGrammarFormat());
    }
    return ok ? 0 : 1;
}

int main(int argc, char** argv) { return tq_fuzz::SeedMain(argc, argv, WriteSeeds); }
