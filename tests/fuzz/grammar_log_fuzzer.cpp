// Fuzz target of grammar logs and grammar file trees: a record tree read
// leniently from the input (see FuzzSupport.h; seeds are images of logs and of
// saved grammars) is rebuilt by the grammar parser object and by the grammar
// source object, and its header record is read. A grammar that rebuilds must
// save and rebuild again.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GramParserLog.h"
#include "grammar_sources/GrammarParser.h"

namespace {

void Discard(const char*, int, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS tree(4096);
    fuzz::LenientTree(data, size).Read(tree);

    clsGrammarParser parser(&Discard, nullptr, "file:///fuzz/");
    parser.LoadGrammarFromBTS(tree);
    parser.GetBTS();

    GrammarHeader header;
    clsTypedBTS headerRecord(4096);
    if (tree.GetBTS(headerRecord, "HEADER_BTS", true, -1)) header.LoadFromBTS(headerRecord, -1);
    header.LoadFromBTS(tree, -1);

    ABNF_Grammar grammar;
    grammar.RegisterLoggingCallback(&Discard, nullptr);
    if ((grammar.LoadGrammarFromBTS(tree) & 5) != 0) return 0;
    clsTypedBTS saved(4096);
    grammar.SaveGrammarToBTS(saved);
    ABNF_Grammar again;
    again.RegisterLoggingCallback(&Discard, nullptr);
    again.LoadGrammarFromBTS(saved);
    return 0;
}
