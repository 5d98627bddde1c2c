// Endless expansions: rules walked as the agenda loop walks them, a fixed point
// for the rules that can complete without a word, and the strongly connected
// parts of the graph of rule symbols that can come on top without a word.
#include "parsing/ExpansionCycles.h"

#include <algorithm>
#include <cstdint>

#include "parsing/PCFG_StackHistory.h"

namespace {

bool HasRules(const PCFG_IndexedSymbol* s) { return s->rules_begin != s->rules_end; }

// Walks one right-hand side as the agenda loop would from its push, without
// consuming a word. Appends every rule symbol that comes on top (and is then
// expanded) to `reached`; true when the walk reaches the end of the right-hand
// side, that is, when the rule can complete without a word.
bool Walk(const PCFG_IndexedRule& rule, const PCFG_IndexedSymbol* table, const std::vector<char>& nullable,
          std::vector<const PCFG_IndexedSymbol*>* reached) {
    PCFG_IndexedSymbol* const* p = rule.rhs_begin;
    PCFG_IndexedSymbol* const* const end = rule.rhs_end;
    if (p == end || !p) return true;
    // The first symbol of a pushed right-hand side is on top whatever its kind.
    const PCFG_IndexedSymbol* first = *p;
    if (IsWordKind(first->type)) return false;
    if (first->type != PCFG_Symbol::TAG) {
        if (HasRules(first)) {
            if (reached) reached->push_back(first);
            if (!nullable[static_cast<size_t>(first - table)]) return false;
        } else if (first->type != PCFG_Symbol::NULL_RULE) {
            // A rule-less reference other than $NULL survives only into a word.
            return false;
        }
    }
    // From here on the stack advances: passable symbols are stepped over.
    for (++p;; ++p) {
        while (p != end && !IsSignificantKind((*p)->type)) ++p;
        if (p == end) return true;
        const PCFG_IndexedSymbol* s = *p;
        if (IsWordKind(s->type) || !HasRules(s)) return false;
        if (reached) reached->push_back(s);
        if (!nullable[static_cast<size_t>(s - table)]) return false;
    }
}

}  // namespace

std::vector<bool> FindEndlessExpansions(const PCFG_ProductionMap& map) {
    const size_t n = map.symbol_count;
    const PCFG_IndexedSymbol* table = map.symbol_table;
    std::vector<bool> endless(n, false);
    if (n == 0) return endless;

    // Rules that complete without a word: grows to its fixed point.
    std::vector<char> nullable(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            if (nullable[i] || !HasRules(&table[i])) continue;
            for (const PCFG_IndexedRule* r = table[i].rules_begin; r != table[i].rules_end; ++r) {
                if (Walk(*r, table, nullable, nullptr)) {
                    nullable[i] = 1;
                    changed = true;
                    break;
                }
            }
        }
    }

    // Edges: symbol -> the rule symbols that come on top while it expands.
    std::vector<std::vector<uint32_t>> next(n);
    std::vector<const PCFG_IndexedSymbol*> reached;
    for (size_t i = 0; i < n; ++i) {
        if (!HasRules(&table[i])) continue;
        reached.clear();
        for (const PCFG_IndexedRule* r = table[i].rules_begin; r != table[i].rules_end; ++r)
            Walk(*r, table, nullable, &reached);
        for (const PCFG_IndexedSymbol* s : reached) next[i].push_back(static_cast<uint32_t>(s - table));
        std::sort(next[i].begin(), next[i].end());
        next[i].erase(std::unique(next[i].begin(), next[i].end()), next[i].end());
    }

    // Tarjan's strongly connected components, iteratively: a symbol expands
    // without end when it lies on a cycle (its component has more than one
    // symbol, or it reaches itself).
    const uint32_t kUnseen = UINT32_MAX;
    std::vector<uint32_t> index(n, kUnseen), low(n, 0);
    std::vector<char> on_stack(n, 0);
    std::vector<uint32_t> stack;
    struct Frame {
        uint32_t v;
        size_t edge;
    };
    std::vector<Frame> calls;
    uint32_t counter = 0;
    for (uint32_t root = 0; root < n; ++root) {
        if (index[root] != kUnseen || next[root].empty()) continue;
        calls.push_back({root, 0});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = 1;
        while (!calls.empty()) {
            Frame& f = calls.back();
            if (f.edge < next[f.v].size()) {
                const uint32_t w = next[f.v][f.edge++];
                if (index[w] == kUnseen) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    on_stack[w] = 1;
                    calls.push_back({w, 0});
                } else if (on_stack[w]) {
                    low[f.v] = std::min(low[f.v], index[w]);
                }
                continue;
            }
            const uint32_t v = f.v;
            calls.pop_back();
            if (!calls.empty()) low[calls.back().v] = std::min(low[calls.back().v], low[v]);
            if (low[v] != index[v]) continue;
            std::vector<uint32_t> component;
            uint32_t w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = 0;
                component.push_back(w);
            } while (w != v);
            const bool self_loop = std::binary_search(next[v].begin(), next[v].end(), v);
            if (component.size() > 1 || self_loop)
                for (uint32_t c : component) endless[c] = true;
        }
    }
    return endless;
}
