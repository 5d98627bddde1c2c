// Fuzz target of the ABNF scanner and parser, through the parse object's two
// text roads. The first byte picks the road: % 3 == 0 an edit text (parsed as
// it is), 1 a memory buffer as given (format and charset detection first), 2 a
// memory buffer behind a "#ABNF 1.0;" header line; (byte / 3) % 2 turns the
// message log on. The rest of the input is the grammar text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

void Discard(const char*, int, void*) {}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int road = data[0] % 3;
    const bool keepLog = (data[0] / 3) % 2 == 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (road == 2) text = "#ABNF 1.0;\n" + text;

    clsGrammarParser owner(&Discard, nullptr, "file:///fuzz/");
    owner.keep_log = keepLog;
    clsGramParseTree tree(keepLog, &owner, 0);
    if (road == 0)
        tree.LoadEditText(text.c_str());
    else
        tree.LoadFromBuffer(text.data(), static_cast<unsigned>(text.size()), "Buffer_Grammar", true);
    return 0;
}
