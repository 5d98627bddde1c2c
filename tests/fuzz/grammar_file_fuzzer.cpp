// Fuzz target of stored grammar files as a server meets them: a typed-record-tree
// image is loaded by the grammar object (a stored grammar file, a bare compiled
// image or a source tree); whatever loads parses a few sentences, interprets
// their trees (its tags run, under short limits), prints every interpretation in
// both forms, and is stored again, and what is stored must load again.
#include <cstddef>
#include <cstdint>

#include "clsTypedBTS.h"
#include "grammar_api/SpeechGrammar.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/TTagInterpreter.h"

namespace {

const char* const kSentences[] = {"yes", "go go", "one two three", "alpha bravo new york"};

void Quiet(const char*, int, void*) {}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Tags of a mutated grammar may loop or allocate without end.
    TTagInterpreter::SetTimeLimit(200);
    TTagInterpreter::SetHeapLimit(64u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS record(4096);
    if (record.ExistingBTS(data, size, true) != 0)
        return 0;
    SpeechGrammar grammar;
    grammar.RegisterLoggingCallback(&Quiet, nullptr);
    if (grammar.LoadGrammarFromBTS(record) & 5)
        return 0;
    for (const char* sentence : kSentences) {
        grammar.ParseText(sentence);
        const int n = grammar.InterpretParses();
        for (int i = 0; i < n; ++i) {
            grammar.GetInterpretation(i).InterpretationString(0);
            grammar.GetInterpretation(i).InterpretationString(1);
        }
    }
    clsTypedBTS saved(4096);
    grammar.SaveGrammarToBTS(saved);
    SpeechGrammar again;
    again.RegisterLoggingCallback(&Quiet, nullptr);
    if (SpeechGrammar::ValidSpeechGrammarBTS(saved) && (again.LoadGrammarFromBTS(saved) & 4))
        __builtin_trap();
    return 0;
}
