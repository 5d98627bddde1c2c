// Fuzz target of the readers of stored-record images: the input, after its
// first byte, is a typed record tree image, read as a grammar-log document
// record, a grammar log and a grammar-log set by the views, and as a grammar log
// by the GrXML regeneration, whose every document must then be well-formed XML,
// and as a phonetic-lattice record by the decoder, which must load again
// whatever it saves.
// The first byte picks the options: bit 0 sets local URIs (with characters that
// markup would read), bit 1 regenerates a second time into the same object.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_api/clsGrammarForDisplay.h"
#include "grammar_api/PhoneticLatticeDecoderApp.h"
#include "grammar_api/clsLogBtsToGrammars.h"

namespace {

void Views(clsTypedBTS& tree) {
    clsGrammarForDisplay document;
    document.LoadFromBTS(tree);
    clsGrammarLogForDisplay log;
    log.LoadFromBTS(tree);
    if (!log.getGrammarVector().empty()) log.getGrammar(UINT32_MAX);
    clsGrammarLogSetForDisplay set;
    set.LoadFromBTS(tree);
    if (!set.getGrammarLogVector().empty()) set.getGrammarLog(UINT32_MAX);
}

void RequireWellFormed(const char* text) {
    if (text == nullptr) return;
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "regenerated.grxml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (doc == nullptr) std::abort();
    xmlFreeDoc(doc);
}

void Regenerate(clsLogBtsToGrammars& regen, clsTypedBTS& tree, bool localUris) {
    const int count = regen.AssignLogBts(tree);
    if (count < 0) return;
    for (int i = 0; localUris && i < count; ++i)
        regen.SetLocalURI(("g&<\"--" + std::to_string(i) + "-").c_str(), static_cast<unsigned>(i));
    regen.CreateGrammars();
    for (int i = 0; i <= count; ++i) RequireWellFormed(regen.GetGrammarContent(static_cast<unsigned>(i)));
}

// Loads the tree, reports a detection on every entry at its threshold, and saves
// over a copy of the tree (stale detections included): the saved record must
// load with the same entries and detections.
void Decode(const clsTypedBTS& tree) {
    clsTypedBTS record(tree);
    PhoneticLatticeDecoderApp decoder;
    decoder.LoadFromFile(record);
    size_t nodes = 0;
    for (auto it = decoder.NodesBegin(); it != decoder.NodesEnd(); ++it, ++nodes)
        decoder.OutputDetected(it->stream_id, it->pronunciation, it->threshold, 1, 2);
    decoder.SaveToFile(record);
    PhoneticLatticeDecoderApp again;
    if (again.LoadFromFile(record) != 1 || again.Detections().size() != decoder.Detections().size()) std::abort();
    size_t again_nodes = 0;
    for (auto it = again.NodesBegin(); it != again.NodesEnd(); ++it) ++again_nodes;
    if (again_nodes != nodes) std::abort();
}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    clsTypedBTS tree(4096);
    if (tree.ExistingBTS(data + 1, size - 1, true) != 0) return 0;
    Views(tree);
    Decode(tree);
    clsLogBtsToGrammars regen;
    Regenerate(regen, tree, (options & 1) != 0);
    if (options & 2) Regenerate(regen, tree, (options & 1) == 0);
    return 0;
}
