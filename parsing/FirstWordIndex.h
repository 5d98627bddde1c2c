// Which alternatives of a rule can show a given word first.
//
// An alternative whose right-hand side holds only tags before its first
// significant symbol, and that symbol a word, makes a stack that shows that word
// at once; when the next input word is known, such a stack is made only when the
// word can match. The index groups the alternatives of every symbol with many
// of them by that first word, so an expansion visits only the ones that can
// survive. Built once per production map (`PCFG_ProductionMap::ParserIndex`).
#ifndef TQ_PARSING_FIRSTWORDINDEX_H
#define TQ_PARSING_FIRSTWORDINDEX_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grammar_model/PCFG_ProductionMap.h"

// The next input word as the expansion sees it.
struct AgendaFilter {
    bool has_word;      // false after the last token
    const char* word;   // the next token's word
    bool oov;           // the next token is out of vocabulary
    bool keep_waiting;  // after the last token, keep stacks that wait for a word
    // A terminal labelled "%%%" takes exactly the out-of-vocabulary tokens (the
    // tokeniser's own grammar spells its wildcard so).
    bool wildcard_label_takes_oov = false;
};

// True when a stack showing `word` (a TER or WILDCARD symbol) may survive.
bool WordMayFollow(const AgendaFilter& filter, const PCFG_IndexedSymbol& word);

// The word an alternative's stack shows right after it is pushed, or null.
const PCFG_IndexedSymbol* FirstWordOf(const PCFG_IndexedRule& rule);

class FirstWordIndex : public PCFG_ParserIndex {
public:
    // Symbols with fewer alternatives are checked one by one.
    static constexpr size_t kIndexedRuleCount = 8;

    explicit FirstWordIndex(const PCFG_ProductionMap& map);

    static std::shared_ptr<const PCFG_ParserIndex> Build(const PCFG_ProductionMap& map);
    static std::shared_ptr<const FirstWordIndex> Of(const PCFG_ProductionMap& map);

    // Appends to `out`, in table order, the alternatives of `symbol` whose stacks
    // may survive the filter; `scratch` is working room the caller keeps.
    void Candidates(const PCFG_IndexedSymbol& symbol, const AgendaFilter& filter,
                    std::vector<const PCFG_IndexedRule*>& out, std::vector<uint32_t>& scratch) const;
    void Candidates(const PCFG_IndexedSymbol& symbol, const AgendaFilter& filter,
                    std::vector<const PCFG_IndexedRule*>& out) const {
        std::vector<uint32_t> scratch;
        Candidates(symbol, filter, out, scratch);
    }

    // True when expanding the symbol leads back to it without a word, so that
    // the agenda run can never end (see ExpansionCycles.h).
    bool ExpandsWithoutEnd(const PCFG_IndexedSymbol& symbol) const {
        const size_t i = static_cast<size_t>(&symbol - table_);
        return i < endless_.size() && endless_[i];
    }

private:
    const PCFG_IndexedSymbol* table_;
    std::vector<bool> endless_;
    struct SymbolEntry {
        std::vector<uint32_t> other;     // alternatives without a first word
        std::vector<uint32_t> wildcard;  // alternatives that show the wildcard
        // (hash of the folded word, alternative), sorted
        std::vector<std::pair<uint64_t, uint32_t>> words;
    };
    std::unordered_map<const PCFG_IndexedSymbol*, SymbolEntry> entries_;
};

#endif
