// Parallel parser: grammar words to the client's word ids, and the queries on
// them.
//
// A map's word run (terminal_begin to terminal_end) holds the wildcard first,
// then every terminal.
#include <algorithm>
#include <iterator>
#include <set>

#include "DICT.h"
#include "parsing/DistributedParser.h"

// Asks the callback for an id for each pronunciation of each symbol in the word runs and records
// the accepted pairs in both directions, symbol to id and id to symbol.
void DistributedParser::RetrieveWords(WordCallback callback, DICT* dictionary, void* user_data) {
    ClearWordTables();
    const size_t n = grammars_.size();
    int accepted = 0;
    // A set, because several pronunciations of one symbol may get the same id, and the pair must
    // enter the tables once.
    std::set<long> ids;
    for (CompiledGrammar& g : grammars_) {
        g.LoadProductionMap();
        const PCFG_ProductionMap& map = g.production_map;
        for (const PCFG_IndexedSymbol* s = map.terminal_begin; s && s != map.terminal_end; ++s) {
            ids.clear();
            const char* const* prons = nullptr;
            int count = 0;
            if (map.phoneme_version == 1) {
                prons = s->pron;
                count = std::min(s->n_pron, static_cast<int32_t>(PCFG_MAX_PRONUNCIATIONS));
            } else if (dictionary && s->id) {
                // The list has to be created for this symbol before its variations and their
                // number are read.
                dictionary->CreateList(s->id);
                prons = dictionary->variations;
                count = dictionary->NumberOfVariations();
            }
            if (!callback || !prons) count = 0;
            for (int i = 0; i < count; ++i) {
                const char* p = prons[i];
                if (!p || !*p) continue;
                const long id = callback(s->label ? s->label : "", p, user_data);
                // An id below 1 is a refusal: the pronunciation is neither stored nor counted.
                if (id < 1) continue;
                ids.insert(id);
                // One grammar counts accepted pronunciations, several count distinct labels. A
                // word with two accepted pronunciations counts 2 in a single grammar, but 1 when
                // two grammars share it.
                if (n < 2)
                    ++accepted;
                else if (s->label)
                    distinct_words_.insert(s->label);
            }
            for (long id : ids) {
                symbol_to_word_.emplace(s, id);
                word_to_symbol_.emplace(id, s);
            }
        }
    }
    active_word_count_ = n < 2 ? accepted : static_cast<int>(distinct_words_.size());
}

// Only checks that the words cover the terminals of all grammars, ignoring case; it enters no ids
// in the tables. A terminal without label can match nothing and makes the result false.
bool DistributedParser::RetrieveDict(std::vector<TQSTRING::fString> words) {
    ClearWordTables();
    for (CompiledGrammar& g : grammars_) {
        g.LoadProductionMap();
        const PCFG_ProductionMap& map = g.production_map;
        for (const PCFG_IndexedSymbol* s = map.terminal_begin; s && s != map.terminal_end; ++s) {
            if (s->type == PCFG_Symbol::WILDCARD) continue;
            bool found = false;
            for (const TQSTRING::fString& w : words)
                if (s->label && strcasecmp(w.c_str(), s->label) == 0) {
                    found = true;
                    break;
                }
            if (!found) return false;
        }
    }
    return true;
}

// Adds up sizes per grammar, so a word found in two of them counts twice. Sizes 5, -1 and 3 give
// 8.
int DistributedParser::GetActiveWordSize() {
    int sum = 0;
    for (CompiledGrammar& g : grammars_) {
        g.LoadProductionMap();
        // A map without terminals says -1.
        if (g.production_map.vocabulary_size > 0) sum += g.production_map.vocabulary_size;
    }
    return sum;
}

bool DistributedParser::ShareSameSymbols(long a, long b) const {
    auto ra = word_to_symbol_.equal_range(a);
    auto rb = word_to_symbol_.equal_range(b);
    const auto ca = std::distance(ra.first, ra.second);
    const auto cb = std::distance(rb.first, rb.second);
    // With equal counts, finding each symbol of a among those of b is enough. Two ids that are
    // both unknown have no symbols and share the same ones.
    if (ca != cb) return false;
    if (ca == 0) return true;
    // One forward pass over b's symbols: exact for lists in the same order, as
    // the retrieval fills them.
    auto q = rb.first;
    for (auto p = ra.first; p != ra.second; ++p) {
        while (q != rb.second && q->second != p->second) ++q;
        if (q == rb.second) return false;
    }
    return true;
}

std::pair<DistributedParser::id_to_symbol_iterator, DistributedParser::id_to_symbol_iterator>
DistributedParser::id_to_symbol_equal_range(long id) const {
    // An unknown id gives two equal iterators, an empty range.
    auto range = word_to_symbol_.equal_range(id);
    return {id_to_symbol_iterator(range.first), id_to_symbol_iterator(range.second)};
}
