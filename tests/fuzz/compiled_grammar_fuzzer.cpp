// Fuzz target of the stored compiled forms: a typed-record-tree image is read as
// a compiled grammar (its map and tokeniser loaded on first use, as a parser
// would) and as a recogniser grammar set; every grammar that loads tokenises and
// parses a short sentence, and is stored again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clsTypedBTS.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/SREGrammarSet.h"
#include "parsing/TextParser.h"

namespace {

const char kSentence[] = "alpha bravo new york zzz";

void ParseWith(CompiledGrammar& g) {
    g.LoadProductionMap();
    g.LoadTextTokeniser();
    const int lists = g.tokeniser.TokeniseText(kSentence);
    for (int i = 0; i < lists; ++i) {
        const SpeechTokenList& tokens = g.tokeniser.GetTokenList(static_cast<unsigned>(i));
        PCFG_StackHistoryManager manager(1000);
        stacklist result(&manager);
        if (ParseTokenList(g.production_map, manager, tokens.Begin(), tokens.End(), result) != 0) continue;
        std::vector<SpeechParseTree> trees;
        BuildSpeechParseTrees(tokens, result, g.header, trees);
    }
    clsTypedBTS saved(4096);
    if (g.SaveToFile(saved, 0) && !CompiledGrammar::ValidateFileFormat(saved, 0)) __builtin_trap();
}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS record(4096);
    if (record.ExistingBTS(data, size, true) != 0) return 0;

    CompiledGrammar grammar;
    if (grammar.LoadFromFile(record, -1)) ParseWith(grammar);

    SREGrammarSet set;
    if (set.LoadFromFile(record)) {
        for (int i = 0; i < set.NumberOfGrammars(); ++i) ParseWith(*set.GetCompiledSet().GetGrammar(static_cast<unsigned>(i)));
        set.ActiveVocabularySize();
        clsTypedBTS saved(4096);
        set.SRGSLogToBTS(saved);
        set.SaveToFile(saved);
        SREGrammarSet again;
        if (!again.LoadFromFile(saved) || again.NumberOfGrammars() != set.NumberOfGrammars()) __builtin_trap();
    }
    return 0;
}
