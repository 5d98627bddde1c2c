// A parse-tree record written by hand, as the tree writer lays it out: the
// symbols as PCFG_Symbol::ToBTS stores them, the input tokens, a default
// header, the score and (unless negative) the format version. Shared by the
// parse-tree tests and the fuzz seed generator.
#ifndef TQ_TESTS_PARSE_TREES_TREERECORD_H
#define TQ_TESTS_PARSE_TREES_TREERECORD_H

#include <cstdint>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_Symbol.h"
#include "parsing/SpeechToken.h"

namespace tree_test {

inline clsTypedBTS Record(const std::vector<PCFG_Symbol>& symbols, const SpeechTokenList& tokens, int score = -77,
                          int version = 2) {
    clsTypedBTS symbol_section(4096), input(4096), header(4096), record(4096);
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i].ToBTS(symbol_section, static_cast<int>(i));
    symbol_section.AddInt(symbols.size(), "N", -1);
    tokens.SaveToBTS(input);
    GrammarHeader().SaveToBTS(header, -1);
    record.AddBTS(symbol_section, "SYMBOL_BTS", -1, 0);
    record.AddBTS(input, "INPUT_BTS", -1, 0);
    record.AddBTS(header, "HEADER_BTS", -1, 0);
    record.AddInt(static_cast<uint32_t>(score), "SCORE", -1);
    if (version >= 0) record.AddInt(static_cast<uint32_t>(version), "SPT_VERSION", -1);
    return record;
}

}  // namespace tree_test

#endif
