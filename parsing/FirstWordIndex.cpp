// First-word index of the alternatives of each symbol.
#include "parsing/FirstWordIndex.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "parsing/ExpansionCycles.h"
#include "parsing/PCFG_StackHistory.h"

namespace {

// Folds case the way strcasecmp compares, so equal words hash alike.
uint64_t FoldedHash(const char* text) {
    uint64_t h = 1469598103934665603ull;
    // Bytes are read as unsigned because tolower is undefined for negative values other than EOF.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= static_cast<uint64_t>(std::tolower(*p));
        h *= 1099511628211ull;
    }
    return h;
}

const char kWildcardLabel[] = "%%%";

}  // namespace

// After the last token the answer is the same for any word. Otherwise the wildcard takes only
// out-of-vocabulary tokens, and spelt terminals only known ones, apart from the "%%%" label when
// the filter gives it the wildcard's role.
bool WordMayFollow(const AgendaFilter& filter, const PCFG_IndexedSymbol& word) {
    if (!filter.has_word) return filter.keep_waiting;
    if (word.type == PCFG_Symbol::WILDCARD) return filter.oov;
    if (filter.wildcard_label_takes_oov && std::strcmp(word.label, kWildcardLabel) == 0) return filter.oov;
    return !filter.oov && strcasecmp(filter.word, word.label) == 0;
}

const PCFG_IndexedSymbol* FirstWordOf(const PCFG_IndexedRule& rule) {
    if (!rule.rhs_begin) return nullptr;
    // A tag on top is stepped over in place, so the first word after leading
    // tags is what the stack shows; anything else on the way decides otherwise.
    for (PCFG_IndexedSymbol* const* p = rule.rhs_begin; p != rule.rhs_end; ++p) {
        const int32_t kind = (*p)->type;
        if (kind == PCFG_Symbol::TAG) continue;
        // The first symbol that is not a tag decides: tag, tag, word gives the word, while tag,
        // rule reference gives null.
        return IsWordKind(kind) ? *p : nullptr;
    }
    return nullptr;
}

FirstWordIndex::FirstWordIndex(const PCFG_ProductionMap& map)
    : table_(map.symbol_table), endless_(FindEndlessExpansions(map)) {
    for (unsigned int i = 0; i < map.symbol_count; ++i) {
        const PCFG_IndexedSymbol& symbol = map.symbol_table[i];
        // A symbol with 7 alternatives gets no entry and Candidates scans it; with 8 it is
        // indexed.
        if (!symbol.rules_begin || symbol.rules_end - symbol.rules_begin <
                                       static_cast<std::ptrdiff_t>(kIndexedRuleCount))
            continue;
        SymbolEntry& entry = entries_[&symbol];
        const uint32_t n = static_cast<uint32_t>(symbol.rules_end - symbol.rules_begin);
        // Each alternative goes into exactly one list. As k rises, other and wildcard come out in
        // table order, which the merge in Candidates relies on.
        for (uint32_t k = 0; k < n; ++k) {
            const PCFG_IndexedSymbol* word = FirstWordOf(symbol.rules_begin[k]);
            if (!word)
                entry.other.push_back(k);
            else if (word->type == PCFG_Symbol::WILDCARD)
                entry.wildcard.push_back(k);
            else
                entry.words.emplace_back(FoldedHash(word->label), k);
        }
        // Sorted by hash for the binary search, then by position, so alternatives with one hash
        // stay in table order.
        std::sort(entry.words.begin(), entry.words.end());
    }
}

std::shared_ptr<const PCFG_ParserIndex> FirstWordIndex::Build(const PCFG_ProductionMap& map) {
    return std::make_shared<const FirstWordIndex>(map);
}

std::shared_ptr<const FirstWordIndex> FirstWordIndex::Of(const PCFG_ProductionMap& map) {
    // The cast holds because Build, the factory passed here, makes a FirstWordIndex.
    return std::static_pointer_cast<const FirstWordIndex>(map.ParserIndex(&FirstWordIndex::Build));
}

void FirstWordIndex::Candidates(const PCFG_IndexedSymbol& symbol, const AgendaFilter& filter,
                                std::vector<const PCFG_IndexedRule*>& out, std::vector<uint32_t>& words) const {
    const PCFG_IndexedRule* rules = symbol.rules_begin;
    const auto found = entries_.find(&symbol);
    if (found == entries_.end() || (!filter.has_word && filter.keep_waiting)) {
        for (const PCFG_IndexedRule* r = symbol.rules_begin; r != symbol.rules_end; ++r) {
            const PCFG_IndexedSymbol* word = FirstWordOf(*r);
            if (!word || WordMayFollow(filter, *word)) out.push_back(r);
        }
        return;
    }
    const SymbolEntry& entry = found->second;

    // The alternatives the next word lets through, in table order.
    words.clear();
    const std::vector<uint32_t>* second = &words;
    auto add_words_spelt = [&](const char* spelling) {
        const uint64_t h = FoldedHash(spelling);
        auto range = std::equal_range(
            entry.words.begin(), entry.words.end(), std::make_pair(h, uint32_t{0}),
            [](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
                return a.first < b.first;
            });
        for (auto it = range.first; it != range.second; ++it)
            if (WordMayFollow(filter, *FirstWordOf(rules[it->second]))) words.push_back(it->second);
    };
    if (filter.has_word) {
        if (!filter.oov) {
            add_words_spelt(filter.word);
        } else if (!filter.wildcard_label_takes_oov) {
            second = &entry.wildcard;
        } else {
            // Wildcards and terminals spelt as one, merged in table order.
            add_words_spelt(kWildcardLabel);
            words.insert(words.end(), entry.wildcard.begin(), entry.wildcard.end());
            std::sort(words.begin(), words.end());
        }
    }

    auto a = entry.other.begin();
    auto b = second->begin();
    while (a != entry.other.end() || b != second->end()) {
        if (b == second->end() || (a != entry.other.end() && *a < *b))
            out.push_back(rules + *a++);
        else
            out.push_back(rules + *b++);
    }
}
