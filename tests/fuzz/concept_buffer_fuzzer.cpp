// Fuzz target of concept-and-phrase buffers: the input is a buffer handed to
// LoadConceptPhraseGrammar with its size. A buffer that loads must give a
// grammar that reads, and a buffer of its own that loads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

void Discard(const char*, int, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ABNF_Grammar grammar;
    grammar.RegisterLoggingCallback(&Discard, nullptr);
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    if ((grammar.LoadConceptPhraseGrammar(buffer.data(), static_cast<int>(buffer.size())) & 5) != 0) return 0;
    grammar.NumberOfRules();
    TQSTRING::fString text;
    grammar.GetGrammarTextABNF(text);

    const char* own = grammar.ConceptPhraseBuffer();
    if (own == nullptr) return 0;
    const std::string copy(own, grammar.ConceptPhraseBufferSize());
    ABNF_Grammar again;
    again.RegisterLoggingCallback(&Discard, nullptr);
    if ((again.LoadConceptPhraseGrammar(copy.data(), static_cast<int>(copy.size())) & 5) != 0) std::abort();
    return 0;
}
