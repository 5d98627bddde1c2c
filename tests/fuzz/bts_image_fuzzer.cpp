// Fuzz target of typed record tree images: the image reader itself, and every
// stored-form reader behind it. A tree that reads must write an image that reads
// back to a tree writing the same image; the tree is handed to the production
// map, header, identifier, grammar log, grammar file tree, script value and
// symbol readers, none of which may fail other than by its result.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "ecma_engine/JS_DATA_Storage.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/GrammarId.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GramParserLog.h"
#include "grammar_sources/GrammarParser.h"

namespace {

void Discard(const char*, int, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS tree(4096);
    if (tree.ExistingBTS(data, size) != 0) return 0;

    std::vector<unsigned char> image, rewritten;
    clsTypedBTS again(4096);
    if (tree.WriteBTSImage(image) != 0 || again.ExistingBTS(image.data(), image.size()) != 0 ||
        again.WriteBTSImage(rewritten) != 0 || rewritten != image)
        std::abort();

    PCFG_ProductionMap map;
    map.LoadFromFile(tree);
    GrammarHeader header;
    header.LoadFromBTS(tree, -1);
    GrammarId id(GrammarId::STANDARD_ID);
    id.load_from_bts(tree);
    PCFG_Symbol symbol;
    symbol.FromBTS(tree, -1);
    JS_DATA_TYPE::ReleaseJSData(JS_DATA_TYPE::LoadJSDataFromFile(tree));
    if (ValidGramParserBTS(tree)) {
        clsGrammarParser parser(&Discard, nullptr, "file:///fuzz/");
        parser.LoadGrammarFromBTS(tree);
    }
    ABNF_Grammar grammar;
    grammar.RegisterLoggingCallback(&Discard, nullptr);
    grammar.LoadGrammarFromBTS(tree);
    return 0;
}
