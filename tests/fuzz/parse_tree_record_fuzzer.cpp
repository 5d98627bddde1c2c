// Fuzz target of the two loaders of stored parse results: the token-list record
// and the parse-tree record. The first byte picks the filler handling (bit 0:
// skip fillers); the rest is a typed-record-tree image, read with
// clsTypedBTS::ExistingBTS and handed to both loaders. Whatever loaded is saved
// again, and what was saved must load back.
#include <cstddef>
#include <cstdint>

#include "clsTypedBTS.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"

namespace {

int CountNode(const SpeechParseTree::Node&, void* count) {
    ++*static_cast<long*>(count);
    return 0;
}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool skip_fillers = (data[0] & 1) != 0;
    clsTypedBTS record(4096);
    if (record.ExistingBTS(data + 1, size - 1, true) != 0) return 0;

    SpeechTokenList tokens;
    if (tokens.LoadFromBTS(record, skip_fillers)) {
        clsTypedBTS saved(4096);
        tokens.SaveToBTS(saved);
        SpeechTokenList again;
        if (!again.LoadFromBTS(saved, false) || again.NumberOfTokens() != tokens.NumberOfTokens()) __builtin_trap();
    }

    SpeechParseTree tree;
    if (!tree.LoadFromFile(record, skip_fillers)) return 0;
    const SpeechParseTree::Node& root = *tree.Root();
    PrintSubTree(root);
    root.StartTime();
    root.EndTime();
    MinimalConceptScore(tree);
    long visited = 0;
    ParseTreeWalker walker;
    walker.SetEnterRuleCallback(&CountNode, &visited);
    walker.SetTerminalCallback(&CountNode, &visited);
    walker.SetTagCallback(&CountNode, &visited);
    walker.Walk(tree);
    const SpeechParseTree copy(tree);
    (void)(copy == tree);

    clsTypedBTS saved(4096);
    tree.SaveToFile(saved);
    SpeechParseTree reloaded;
    if (!reloaded.LoadFromFile(saved, false)) __builtin_trap();
    return 0;
}
