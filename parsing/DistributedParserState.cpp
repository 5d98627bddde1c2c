// Parallel-parser states and transitions: equality, hash, new symbols, dumps.
#include "parsing/DistributedParserState.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>

namespace {

// A frame whose remainder holds nothing significant counts as finished.
bool Finished(const PCFG_StackFrame& f) { return f.cursor == f.end || f.cursor + 1 >= f.significant_end; }

// Frames 0 .. n-1 count: everything from the first unfinished frame below the top.
int CountedFrames(const PCFG_StackHistory& s) {
    // The count stops at the first unfinished frame from the top, so a finished frame beneath it
    // still counts. With depth 3 and only the top frame finished the result is 2; with all frames
    // finished it is 0.
    int n = s.depth;
    while (n > 0 && Finished(s.frames[n - 1])) --n;
    return n;
}

// On 64-bit platforms this keeps only the low 32 bits, so two addresses can give the same number.
// That costs a hash collision at most, because equality compares the pointers themselves.
uint32_t Number(const void* p) { return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Gives each stack of a the first equal stack of b that is still free. First fit is enough because
// DistributedStackEqual is an equivalence, so the stacks that fit are interchangeable.
bool StackListsEqual(const stacklist& a, stacklist& b) {
    if (a.size() != b.size()) return false;
    // Marks left by an earlier comparison would make free stacks look taken.
    for (int j = 0; j < b.size(); ++j) b.at(j).match_mark = false;
    for (int i = 0; i < a.size(); ++i) {
        bool found = false;
        for (int j = 0; j < b.size() && !found; ++j) {
            PCFG_StackHistory& candidate = b.at(j);
            // The mark keeps one stack of b from serving twice: X, X against X, Y fails at the
            // second X.
            if (!candidate.match_mark && DistributedStackEqual(a.at(i), candidate)) {
                candidate.match_mark = true;
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Position of a rule record in its map's table, or -1.
long RuleIndex(const PCFG_StackHistory& s, const PCFG_IndexedRule* r) {
    if (!r || !s.grammar || !s.grammar->rule_table) return -1;
    return static_cast<long>(r - s.grammar->rule_table);
}

const char* LabelOf(const PCFG_IndexedSymbol* s) { return s->label ? s->label : ""; }

}  // namespace


bool DistributedStackEqual(const PCFG_StackHistory& a, const PCFG_StackHistory& b) {
    if (a.grammar != b.grammar) return false;
    // A stack whose frames are all finished also counts 0 frames, yet must stay apart from an
    // empty one, since IsFinalState looks for depth 0.
    if (a.depth == 0) return b.depth == 0;
    if (b.depth == 0) return false;
    const int n = CountedFrames(a);
    if (n != CountedFrames(b)) return false;
    for (int i = 0; i < n; ++i)
        if (a.frames[i].cursor != b.frames[i].cursor || a.frames[i].end != b.frames[i].end) return false;
    return true;
}

// Reads only what DistributedStackEqual compares, so equal stacks cannot hash apart. The sum has
// 2k + 1 addresses, each divided by m = 2k + 1 first (5 for two counted frames), which keeps it
// near the 32-bit range; a wrap is harmless in unsigned arithmetic.
uint32_t DistributedStackHash(const PCFG_StackHistory& s) {
    const uint32_t map = Number(s.grammar);
    if (s.depth == 0) return map;
    const int k = CountedFrames(s);
    const uint32_t m = 2u * static_cast<uint32_t>(k) + 1u;
    uint32_t h = map / m + 1u;
    for (int i = 0; i < k; ++i) h += Number(s.frames[i].end) / m + Number(s.frames[i].cursor) / m;
    return h;
}

void NewSymbols(const PCFG_StackHistory& stack, std::vector<const PCFG_IndexedSymbol*>& out) {
    // The walk ends at the parent's newest record or, without parent, at the sentinel.
    const int stop = stack.parent ? stack.parent->last_record.index : 0;
    const size_t start = out.size();
    PCFG_HistoryRecord r = stack.last_record;
    // Follows the links from newest to oldest. With records 5, 4, 3 and the parent's newest at 3,
    // it collects 5 and 4, later reversed to 4, 5. A stack with nothing new starts at stop and
    // adds nothing.
    while (r.index > 0 && r.index != stop) {
        out.push_back(r.symbol);
        if (r.previous <= 0) break;
        r = stack.manager->Record(r.previous);
    }
    // The caller's earlier entries in out keep their order; only the part added here is turned.
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

void DumpStack(std::ostream& out, const PCFG_StackHistory& s) {
    out << '|';
    if (s.depth == 0) out << "EMPTY";
    for (int level = s.depth - 1; level >= 0; --level) {
        const PCFG_StackFrame& f = s.frames[level];
        out << ',';
        for (PCFG_IndexedSymbol* const* p = f.cursor; p != f.end; ++p) {
            const PCFG_IndexedSymbol* sym = *p;
            if (IsRuleSymbolKind(sym->type)) out << '$';
            if (sym->type == PCFG_Symbol::TAG) out << "{!{";
            // Unnamed rules have no name worth showing: their rule range stands in.
            if (sym->type <= PCFG_Symbol::NR)
                out << LabelOf(sym);
            else
                out << '(' << RuleIndex(s, sym->rules_begin) << ',' << RuleIndex(s, sym->rules_end) << ')';
            if (sym->type == PCFG_Symbol::TAG) out << "}!}";
            out << ' ';
        }
        out << (Finished(f) ? "(complete)" : "(not complete)");
    }
}

void DumpStacks(std::ostream& out, const stacklist& stacks) {
    for (int i = 0; i < stacks.size(); ++i) DumpStack(out, stacks.at(i));
}

// ---- states ---------------------------------------------------------------

DistributedParserState::DistributedParserState() : stacks(nullptr), score(PCFG_LOG_ZERO), manager(nullptr) {}

DistributedParserState::DistributedParserState(PCFG_StackHistoryManager* m, stacklist* s)
    : stacks(s), score(PCFG_LOG_ZERO), manager(m) {}

void DistributedParserState::DeRef() {
    stacks = nullptr;
    score = PCFG_LOG_ZERO;
    manager = nullptr;
}

bool DistributedParserState::operator==(const DistributedParserState& other) const {
    if (stacks == other.stacks) return true;
    // A missing list and an empty one are unequal although both hash to 0, which a hash may do.
    if (!stacks || !other.stacks) return false;
    return StackListsEqual(*stacks, *other.stacks);
}

uint32_t DistributedParserState::hash() const {
    if (!stacks || stacks->empty()) return 0;
    const uint32_t n = static_cast<uint32_t>(stacks->size());
    uint32_t h = 0;
    // A sum does not depend on the order of the stacks, just as equality does not: hashes 10 and 7
    // with n = 2 give 5 + 3 = 8 either way.
    for (int i = 0; i < stacks->size(); ++i) h += DistributedStackHash(stacks->at(i)) / n;
    return h;
}

bool DistributedParserState::IsFinalState() const {
    if (!stacks) return false;
    for (int i = 0; i < stacks->size(); ++i)
        if (stacks->at(i).depth == 0) return true;
    return false;
}

// ---- transitions ----------------------------------------------------------

DistributedTransitionData::DistributedTransitionData()
    : parent_stacks(nullptr), stacks(nullptr), manager(nullptr), id(0), score(PCFG_LOG_ZERO) {}

// Allocates through the parameter m, which must not be null: stacks is declared before manager, so
// the member is not yet set at that point.
DistributedTransitionData::DistributedTransitionData(PCFG_StackHistoryManager* m)
    : parent_stacks(nullptr),
      stacks(new (m->Allocate(sizeof(stacklist))) stacklist(m)),
      manager(m),
      id(0),
      score(PCFG_LOG_ZERO) {}

void DistributedTransitionData::DeRef() {
    parent_stacks = nullptr;
    stacks = nullptr;
    manager = nullptr;
    id = 0;
    score = PCFG_LOG_ZERO;
}

// ---- dumps ----------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const DistributedParserState& state) {
    if (!state.stacks) return out << "EMPTY";
    if (state.stacks->empty()) return out << "EMPTYSTACKLIST";
    DumpStacks(out, *state.stacks);
    return out;
}

std::ostream& operator<<(std::ostream& out, const DistributedTransitionData& transition) {
    if (!transition.stacks) return out;
    std::vector<const PCFG_IndexedSymbol*> symbols;
    for (int i = 0; i < transition.stacks->size(); ++i) {
        if (i > 0) out << '|';
        symbols.clear();
        NewSymbols(transition.stacks->at(i), symbols);
        for (const PCFG_IndexedSymbol* s : symbols) {
            if (!s) continue;
            // A rule r around the word a prints as $r<,a>, in full. Since only new symbols are
            // shown, a rule opened before the copy from the parent can close here without its
            // opening.
            if (IsRuleSymbolKind(s->type))
                out << '$' << LabelOf(s) << '<';
            else if (s->type == PCFG_Symbol::TAG)
                out << "{!{" << LabelOf(s) << "}!},";
            else if (IsWordKind(s->type))
                out << ',' << LabelOf(s);
            else if (s->type == PCFG_Symbol::END_OF_RULE)
                out << ">,";
        }
    }
    return out;
}
