// Parse stacks of the top-down parsers and the paged history they share.
//
// A stack's frames walk right-hand sides of a compiled production map; its path
// so far is a backward chain of small records in the manager's pages, so stacks
// copied from one another share their common prefix. Stacks, frame arrays and
// ring slots come from the manager's pool and live until the manager goes.
#ifndef TQ_PARSING_PCFG_STACKHISTORY_H
#define TQ_PARSING_PCFG_STACKHISTORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/posix_gpmemorypool.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"

// Kind classes of the parsers.
// Significant: a stack stops here (a word to match or a rule to expand).
inline bool IsSignificantKind(int32_t t) {
    return t == PCFG_Symbol::START_RULE || t == PCFG_Symbol::WILDCARD || t == PCFG_Symbol::TER ||
           t == PCFG_Symbol::NR || t == PCFG_Symbol::UR || t == PCFG_Symbol::UR_RESERVED_1024 ||
           t == PCFG_Symbol::UR_RESERVED_2056;
}
// Words consume one input token.
inline bool IsWordKind(int32_t t) { return t == PCFG_Symbol::TER || t == PCFG_Symbol::WILDCARD; }
// Entering a rule of a named kind records its left-hand symbol; leaving it, an
// END_OF_RULE mark.
inline bool IsNamedKind(int32_t t) {
    return t == PCFG_Symbol::NR || t == PCFG_Symbol::GARBAGE_RULE || t == PCFG_Symbol::VOID_RULE;
}
// Passable symbols a look-ahead writes into the history.
inline bool IsRecordedPassableKind(int32_t t) {
    return t == PCFG_Symbol::TAG || t == PCFG_Symbol::VOID_RULE;
}

struct PCFG_HistoryRecord {
    const PCFG_IndexedSymbol* symbol;
    int previous;  // record before this one on the path; -1 for a path's first
    int index;     // own position in the store
};

struct PCFG_StackFrame {
    PCFG_IndexedSymbol* const* cursor;           // symbol being worked on
    PCFG_IndexedSymbol* const* end;              // past the rule's last symbol
    PCFG_IndexedSymbol* const* significant_end;  // past the last significant symbol
};

class PCFG_StackHistory;

class PCFG_StackHistoryManager {
public:
    // Each history page counts this much towards the parsers' memory estimate.
    static constexpr size_t kPageWeight = 120000;
    // Estimates at or past this stop a parse with -7.
    static constexpr size_t kMemoryLimit = 0xC800000;

    explicit PCFG_StackHistoryManager(int records_per_page = 1000);
    ~PCFG_StackHistoryManager();
    PCFG_StackHistoryManager(const PCFG_StackHistoryManager&) = delete;
    PCFG_StackHistoryManager& operator=(const PCFG_StackHistoryManager&) = delete;

    // Appends a record of `symbol` to the stack's path. When no page can be had,
    // sets `failed` and changes nothing else (false).
    bool Append(PCFG_StackHistory& stack, const PCFG_IndexedSymbol* symbol);

    // The symbols of the path ending in `record`, oldest first (appended to `out`).
    void Flatten(std::vector<const PCFG_IndexedSymbol*>& out, const PCFG_HistoryRecord& record) const;

    const PCFG_HistoryRecord& Record(int index) const {
        return pages[static_cast<size_t>(index) / records_per_page][index % records_per_page];
    }

    // Pool memory for stacks, frames and slot arrays (zeroed).
    void* Allocate(size_t bytes);

    size_t MemoryEstimate() const { return pages.size() * kPageWeight + pool.total(); }
    bool OverMemoryLimit() const { return failed || MemoryEstimate() >= kMemoryLimit; }

    clsMemoryPool pool;
    std::vector<PCFG_HistoryRecord*> pages;
    int records_per_page;
    bool failed;
    int count;  // records handed out, the sentinel included
    // Pages the manager may obtain; one more fails as a refused allocation would
    // (lets tests reach the failure path).
    size_t page_limit;
    // Working room of the agenda runs on this manager's stacks: the alternatives
    // of a symbol that may follow the next word. Kept from run to run, so a
    // parse allocates it once, not once per word.
    std::vector<const PCFG_IndexedRule*> candidate_rules;
    std::vector<uint32_t> candidate_words;
};

class PCFG_StackHistory {
public:
    // An initial stack: no frames, log-probability 0, the sentinel as last record.
    PCFG_StackHistory(const PCFG_ProductionMap* grammar, PCFG_StackHistoryManager* manager);
    // Frames into a new array of the same capacity; an empty symbol cache; the
    // scratch flag is not copied.
    PCFG_StackHistory(const PCFG_StackHistory& other);
    PCFG_StackHistory& operator=(const PCFG_StackHistory&) = delete;
    ~PCFG_StackHistory() = default;

    // The symbol under the top frame's cursor; null for a completed stack.
    const PCFG_IndexedSymbol* Top() const {
        return depth > 0 ? *frames[depth - 1].cursor : nullptr;
    }
    // The flattened path, cached.
    const std::vector<const PCFG_IndexedSymbol*>& Path() const;

    // Pushes a frame over [first, end), growing the frame array when full.
    void PushFrame(PCFG_IndexedSymbol* const* first, PCFG_IndexedSymbol* const* end);
    // Copies another stack's fields and frames into this object, growing the
    // frame array when it is too small (slot reuse and scratch stacks).
    void Assign(const PCFG_StackHistory& other);

    uint32_t scratch_flag;
    bool match_mark;
    PCFG_StackFrame* frames;
    int depth;
    int frame_capacity;
    const PCFG_ProductionMap* grammar;
    int score;
    PCFG_StackHistoryManager* manager;
    PCFG_HistoryRecord last_record;
    mutable std::vector<const PCFG_IndexedSymbol*> symbol_cache;
    mutable bool cache_valid;
    PCFG_StackHistory* parent;

private:
    friend class stacklist;
    PCFG_StackHistory() = default;
};

bool operator==(const PCFG_StackHistory& a, const PCFG_StackHistory& b);
bool operator!=(const PCFG_StackHistory& a, const PCFG_StackHistory& b);

// Adds a rule's log-probability to a score, held within [log zero, INT32_MAX].
int AddLogScore(int score, int32_t log_prob);

// Where the past-the-significant-symbols position of a right-hand side lies.
PCFG_IndexedSymbol* const* SignificantEnd(PCFG_IndexedSymbol* const* first,
                                          PCFG_IndexedSymbol* const* end);

// Moves the stack past the word (or tag) under its top cursor and on to the next
// significant symbol, popping finished frames; records the word found there and
// looks ahead from it.
void AdvanceStack(PCFG_StackHistory& stack);

// Records the tags, VOID_RULE symbols and END_OF_RULE marks met from position p
// of the top frame on, down through the frames, up to the next significant
// symbol. Cursors and depth do not change.
void LookAhead(PCFG_StackHistory& stack, PCFG_IndexedSymbol* const* p);

// Ring buffer of stack objects from a manager's pool.
class stacklist {
public:
    explicit stacklist(PCFG_StackHistoryManager* manager);
    ~stacklist();
    stacklist(const stacklist&) = delete;
    stacklist& operator=(const stacklist&) = delete;

    void push_back(const PCFG_StackHistory& s);
    PCFG_StackHistory& front() { return *sl[b]; }
    void pop_front() {
        --cap;
        b = (b + 1) % sz;
    }
    bool empty() const { return cap == 0; }
    int size() const { return cap; }
    // Stack i counted from the front.
    PCFG_StackHistory& at(int i) { return *sl[(b + i) % sz]; }
    const PCFG_StackHistory& at(int i) const { return *sl[(b + i) % sz]; }
    // Drops every stack; the slot objects stay for reuse.
    void clear() { b = e = cap = 0; }

    PCFG_StackHistory** sl;
    int b;
    int e;
    int sz;
    int cap;
    PCFG_StackHistoryManager* manager;
};

// Same number of stacks, and each stack of either list has an equal one in the other.
bool operator==(const stacklist& a, const stacklist& b);

#endif
