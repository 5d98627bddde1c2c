// Helpers of the parser tests: a grammar compiled into a production map, symbol
// lookup by label, initial stacks and a readable text of a stack's path.
#ifndef TQ_TESTS_PARSING_PARSINGTESTUTIL_H
#define TQ_TESTS_PARSING_PARSINGTESTUTIL_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/PCFG_StackHistory.h"
#include "parsing/TextParser.h"

namespace parsing_test {

// A grammar body (rules, root first) compiled into a production map.
struct CompiledMap {
    explicit CompiledMap(const std::string& body, const std::string& header = "") {
        const std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n" + header + body;
        load_result = grammar.LoadGrammarFromBuffer(text.c_str());
        map.LoadGrammar(grammar);
    }
    // The symbol of that kind and label; null when there is none.
    const PCFG_IndexedSymbol* Find(int32_t type, const char* label) const {
        for (unsigned i = 0; i < map.symbol_count; ++i)
            if (map.symbol_table[i].type == type && std::strcmp(map.symbol_table[i].label, label) == 0)
                return &map.symbol_table[i];
        return nullptr;
    }
    ABNF_Grammar grammar;
    PCFG_ProductionMap map;
    int load_result = -1;
};

// The stack that starts a parse: one frame over the first start rule.
inline PCFG_StackHistory InitialStack(const PCFG_ProductionMap& map, PCFG_StackHistoryManager& m) {
    PCFG_StackHistory s(&map, &m);
    const PCFG_IndexedRule* r = map.symbol_table[0].rules_begin;
    s.score = r->log_prob;
    s.PushFrame(r->rhs_begin, r->rhs_end);
    return s;
}

// "$rule", "word", "{tag}", "%%%" (wildcard), "</>" (END_OF_RULE), "$VOID", "?" others.
inline std::string SymbolText(const PCFG_IndexedSymbol* s) {
    if (!s) return "null";
    switch (s->type) {
    case PCFG_Symbol::NR:
    case PCFG_Symbol::GARBAGE_RULE:
    case PCFG_Symbol::VOID_RULE:
    case PCFG_Symbol::NULL_RULE: return std::string("$") + s->label;
    case PCFG_Symbol::TAG: return std::string("{") + s->label + "}";
    case PCFG_Symbol::END_OF_RULE: return "</>";
    case PCFG_Symbol::WILDCARD: return "%%%";
    case PCFG_Symbol::TER: return s->label;
    default: return "#";
    }
}

inline std::string PathText(const PCFG_StackHistory& s) {
    std::string out;
    for (const PCFG_IndexedSymbol* p : s.Path()) {
        if (!out.empty()) out += ' ';
        out += SymbolText(p);
    }
    return out;
}

// The top symbol as text, or "done" for a completed stack.
inline std::string TopText(const PCFG_StackHistory& s) { return s.depth ? SymbolText(s.Top()) : "done"; }

// Trees that one word gives against a compiled grammar's map (loaded first), or
// -1 when a limit stopped the parse.
inline int TreeCount(CompiledGrammar& c, const char* word) {
    c.LoadProductionMap();
    SpeechTokenList tokens;
    tokens.AppendToken(SpeechToken(word, false));
    PCFG_StackHistoryManager m(1000);
    stacklist result(&m);
    if (ParseTokenList(c.production_map, m, tokens.Begin(), tokens.End(), result) != 0) return -1;
    std::vector<SpeechParseTree> trees;
    return BuildSpeechParseTrees(tokens, result, c.header, trees);
}

}  // namespace parsing_test

#endif
