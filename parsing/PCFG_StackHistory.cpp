// Parse stacks, their paged history, the advance and look-ahead steps and the
// stack ring.
#include "parsing/PCFG_StackHistory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Floor for the page size passed to the constructor. A request for 10, 0 or a negative number
// gives 100, so divisions by records_per_page stay defined.
const int kMinRecordsPerPage = 100;
// Must be above 0, because ring positions are taken modulo the slot count.
const int kInitialSlots = 20;

}  // namespace

// ---- manager --------------------------------------------------------------

PCFG_StackHistoryManager::PCFG_StackHistoryManager(int per_page)
    : pool(0),
      records_per_page(std::max(per_page, kMinRecordsPerPage)),
      failed(false),
      count(0),
      page_limit(std::numeric_limits<size_t>::max()) {
    pool.reset(4096);
    auto* page = static_cast<PCFG_HistoryRecord*>(
        std::malloc(sizeof(PCFG_HistoryRecord) * static_cast<size_t>(records_per_page)));
    if (!page) {
        failed = true;
        return;
    }
    pages.push_back(page);
    // Position 0 is taken by a sentinel, so real records start at index 1 and an index of 0 or
    // below means an empty path.
    page[0] = {nullptr, -1, -1};
    count = 1;
}

PCFG_StackHistoryManager::~PCFG_StackHistoryManager() {
    for (PCFG_HistoryRecord* page : pages) std::free(page);
}

bool PCFG_StackHistoryManager::Append(PCFG_StackHistory& stack, const PCFG_IndexedSymbol* symbol) {
    if (failed) return false;
    const size_t capacity = pages.size() * static_cast<size_t>(records_per_page);
    // Pages fill in order, so this holds just when the last one is full. With 1000 records per
    // page, record 1000 opens the second page at its slot 0.
    if (static_cast<size_t>(count) >= capacity) {
        // The index must stay a valid int for every record handed out.
        if (pages.size() >= page_limit ||
            capacity + records_per_page > static_cast<size_t>(std::numeric_limits<int>::max())) {
            // The flag is sticky: later appends return false at once. AdvanceStack and LookAhead
            // ignore the result of Append, so a failure there shows through this flag and
            // OverMemoryLimit.
            failed = true;
            return false;
        }
        auto* page = static_cast<PCFG_HistoryRecord*>(
            std::malloc(sizeof(PCFG_HistoryRecord) * static_cast<size_t>(records_per_page)));
        if (!page) {
            failed = true;
            return false;
        }
        try {
            pages.push_back(page);
        } catch (const std::bad_alloc&) {
            // The destructor frees what `pages` lists, and this page did not get in.
            std::free(page);
            failed = true;
            return false;
        }
    }
    const int index = count;
    PCFG_HistoryRecord& record = pages[static_cast<size_t>(index) / records_per_page][index % records_per_page];
    // Linking back to the stack's last record leaves older records untouched, so copies can
    // branch. If two stacks both end at record 5, one appends 6 and the other 7, each with
    // previous 5.
    record = {symbol, stack.last_record.index, index};
    ++count;
    stack.last_record = record;
    stack.cache_valid = false;
    return true;
}

void PCFG_StackHistoryManager::Flatten(std::vector<const PCFG_IndexedSymbol*>& out,
                                       const PCFG_HistoryRecord& record) const {
    // A new stack's last record has index -1, so its path adds nothing to `out`.
    if (record.index <= 0) return;
    // Walk back along the chain, then reverse the part just added: paths can be
    // as long as the input times the grammar depth.
    const size_t start = out.size();
    out.push_back(record.symbol);
    for (int previous = record.previous; previous > 0;) {
        const PCFG_HistoryRecord& r = Record(previous);
        if (r.index <= 0) break;
        out.push_back(r.symbol);
        previous = r.previous;
    }
    // A chain 7, 5, 2 was collected newest first and becomes 2, 5, 7. Entries before `start` keep
    // their order.
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

void* PCFG_StackHistoryManager::Allocate(size_t bytes) {
    void* memory = CarvePoolMemory(&pool, bytes);
    // stacklist depends on the zeroing: a null slot tells it that no stack object has been built
    // there yet.
    std::memset(memory, 0, bytes);
    return memory;
}

// ---- stacks ---------------------------------------------------------------

namespace {

PCFG_StackFrame* NewFrames(PCFG_StackHistoryManager* manager, int capacity) {
    return static_cast<PCFG_StackFrame*>(
        manager->Allocate(sizeof(PCFG_StackFrame) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
}

}  // namespace

PCFG_StackHistory::PCFG_StackHistory(const PCFG_ProductionMap* g, PCFG_StackHistoryManager* m)
    : scratch_flag(0),
      match_mark(false),
      frames(nullptr),
      depth(0),
      frame_capacity(0),
      grammar(g),
      score(0),
      manager(m),
      last_record{nullptr, -1, -1},
      cache_valid(false),
      parent(nullptr) {}

PCFG_StackHistory::PCFG_StackHistory(const PCFG_StackHistory& other)
    : scratch_flag(0),
      match_mark(false),
      frames(nullptr),
      depth(other.depth),
      frame_capacity(other.frame_capacity),
      grammar(other.grammar),
      score(other.score),
      manager(other.manager),
      last_record(other.last_record),
      cache_valid(false),
      parent(other.parent) {
    // A source without an array leaves `frames` null, and the first PushFrame then allocates.
    if (frame_capacity > 0) {
        frames = NewFrames(manager, frame_capacity);
        std::memcpy(frames, other.frames, sizeof(PCFG_StackFrame) * static_cast<size_t>(depth));
    }
}

// The scratch flag and match mark of this object keep their values. Old frames need no saving when
// the array is replaced, since the copy overwrites them.
void PCFG_StackHistory::Assign(const PCFG_StackHistory& other) {
    if (this == &other) return;
    grammar = other.grammar;
    score = other.score;
    manager = other.manager;
    last_record = other.last_record;
    parent = other.parent;
    cache_valid = false;
    if (other.depth > frame_capacity || !frames) {
        // The object keeps the capacity of the array it now holds.
        const int capacity = std::max(2 * other.frame_capacity, std::max(other.depth, 1));
        frames = NewFrames(other.manager, capacity);
        frame_capacity = capacity;
    }
    depth = other.depth;
    if (depth > 0)
        std::memcpy(frames, other.frames, sizeof(PCFG_StackFrame) * static_cast<size_t>(depth));
}

// The reference is to the stack's own cache. After an Append or Assign the next call rebuilds that
// vector in place, so earlier contents and iterators do not survive.
const std::vector<const PCFG_IndexedSymbol*>& PCFG_StackHistory::Path() const {
    if (!cache_valid) {
        symbol_cache.clear();
        manager->Flatten(symbol_cache, last_record);
        cache_valid = true;
    }
    return symbol_cache;
}

void PCFG_StackHistory::PushFrame(PCFG_IndexedSymbol* const* first, PCFG_IndexedSymbol* const* end) {
    if (depth >= frame_capacity) {
        // Capacities run 10, 20, 40 and so on. The outgrown array is not handed back; it stays in
        // the pool.
        const int capacity = frame_capacity > 0 ? 2 * frame_capacity : 10;
        PCFG_StackFrame* grown = NewFrames(manager, capacity);
        if (depth > 0)
            std::memcpy(grown, frames, sizeof(PCFG_StackFrame) * static_cast<size_t>(depth));
        frames = grown;
        frame_capacity = capacity;
    }
    frames[depth++] = {first, end, SignificantEnd(first, end)};
}

// Compares parse positions alone: stacks that reached the same cursors by different paths or with
// different scores are equal.
bool operator==(const PCFG_StackHistory& a, const PCFG_StackHistory& b) {
    if (a.grammar != b.grammar || a.depth != b.depth) return false;
    for (int i = 0; i < a.depth; ++i)
        if (a.frames[i].cursor != b.frames[i].cursor || a.frames[i].end != b.frames[i].end)
            return false;
    return true;
}

bool operator!=(const PCFG_StackHistory& a, const PCFG_StackHistory& b) {
    if (a.grammar != b.grammar || a.depth != b.depth) return true;
    for (int i = 0; i < a.depth; ++i)
        if (a.frames[i].cursor != b.frames[i].cursor) return true;
    return false;
}

int AddLogScore(int score, int32_t log_prob) {
    // Summing in 64 bits keeps the addition from overflowing before the clamps. For example,
    // 2147483640 + 100 gives 2147483740, which is cut to 2147483647.
    int64_t sum = static_cast<int64_t>(score) + log_prob;
    if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
    if (sum < PCFG_LOG_ZERO) sum = PCFG_LOG_ZERO;
    return static_cast<int>(sum);
}

// Scans from the back. For TER, TAG, NR, TAG it returns the position after NR, which is first + 3;
// with no significant symbol it returns `first`.
PCFG_IndexedSymbol* const* SignificantEnd(PCFG_IndexedSymbol* const* first,
                                          PCFG_IndexedSymbol* const* end) {
    for (PCFG_IndexedSymbol* const* p = end; p != first; --p)
        if (IsSignificantKind(p[-1]->type)) return p;
    return first;
}

// Walks with a local level and position. With a top frame of word, TAG over a frame of NR, word,
// starting after the first word, it records the TAG, then the end mark for the NR, and stops at
// the second word.
void LookAhead(PCFG_StackHistory& stack, PCFG_IndexedSymbol* const* p) {
    PCFG_StackHistoryManager& manager = *stack.manager;
    const PCFG_IndexedSymbol* end_of_rule = stack.grammar->symbol_table + 1;
    for (int level = stack.depth - 1; level >= 0;) {
        const PCFG_StackFrame& frame = stack.frames[level];
        for (; p != frame.end; ++p) {
            const int32_t kind = (*p)->type;
            if (IsSignificantKind(kind)) return;
            if (IsRecordedPassableKind(kind)) manager.Append(stack, *p);
        }
        // The bottom frame has no calling symbol below it, so its end gets no mark.
        if (level == 0) return;
        --level;
        const PCFG_StackFrame& below = stack.frames[level];
        // The lower frame's cursor still rests on the symbol whose expansion is the frame just
        // finished, so its kind decides whether an end mark is due.
        if (IsNamedKind((*below.cursor)->type)) manager.Append(stack, end_of_rule);
        p = below.cursor + 1;
    }
}

void AdvanceStack(PCFG_StackHistory& stack) {
    if (stack.depth <= 0) return;
    ++stack.frames[stack.depth - 1].cursor;
    // Skipped symbols are not recorded here: the LookAhead made at the previous word already wrote
    // them, and a second record would duplicate them in the path.
    while (stack.depth >= 1) {
        PCFG_StackFrame& frame = stack.frames[stack.depth - 1];
        while (frame.cursor != frame.end && !IsSignificantKind((*frame.cursor)->type)) ++frame.cursor;
        if (frame.cursor != frame.end) break;
        --stack.depth;
        // Steps past the rule symbol whose expansion has just ended; without this the same rule
        // would be met again.
        if (stack.depth > 0) ++stack.frames[stack.depth - 1].cursor;
    }
    if (stack.depth == 0) return;
    PCFG_IndexedSymbol* const* cursor = stack.frames[stack.depth - 1].cursor;
    // A rule symbol is left under the cursor unrecorded, still to be expanded.
    if (IsWordKind((*cursor)->type)) {
        stack.manager->Append(stack, *cursor);
        LookAhead(stack, cursor + 1);
    }
}

// ---- stack ring -----------------------------------------------------------

stacklist::stacklist(PCFG_StackHistoryManager* m)
    : sl(static_cast<PCFG_StackHistory**>(m->Allocate(sizeof(PCFG_StackHistory*) * kInitialSlots))),
      b(0),
      e(0),
      sz(kInitialSlots),
      cap(0),
      manager(m) {}

stacklist::~stacklist() {
    // Pool memory gets no destructor calls, so the heap storage of each cache is released here.
    // Slots outside the live range count too, as popped stacks keep their objects. The manager
    // must still exist at this point.
    for (int i = 0; i < sz; ++i)
        if (sl[i]) std::vector<const PCFG_IndexedSymbol*>().swap(sl[i]->symbol_cache);
}

void stacklist::push_back(const PCFG_StackHistory& s) {
    PCFG_StackHistory*& slot = sl[e];
    if (slot) {
        // The slot holds a stack popped or cleared earlier, and its frame array is reused. A
        // reference kept from front() past pop_front() can therefore change under a later push.
        slot->Assign(s);
    } else {
        void* memory = manager->Allocate(sizeof(PCFG_StackHistory));
        PCFG_StackHistory* object = new (memory) PCFG_StackHistory();
        object->scratch_flag = 0;
        object->match_mark = false;
        object->frames = nullptr;
        object->frame_capacity = 0;
        object->depth = 0;
        object->cache_valid = false;
        // A fresh object gets an array of the source's capacity.
        const int capacity = std::max(s.frame_capacity, std::max(s.depth, 1));
        // Allocating before Assign matters for size: with null frames Assign would take twice the
        // source's capacity, 20 rather than 10.
        object->frames = NewFrames(s.manager, capacity);
        object->frame_capacity = capacity;
        object->Assign(s);
        slot = object;
    }
    e = (e + 1) % sz;
    ++cap;
    // Growing as soon as the ring is full keeps a free slot at `e`, so a push does not overwrite a
    // live stack. The 20th stack held at once turns 20 slots into 40.
    if (cap == sz) {
        auto** grown = static_cast<PCFG_StackHistory**>(
            manager->Allocate(sizeof(PCFG_StackHistory*) * static_cast<size_t>(2 * cap)));
        // Unrolls the ring from its front: with b at 5, slots 5 to 19 and then 0 to 4 land in 0 to
        // 19. All slots are live now, so no built object is lost.
        for (int i = 0; i < cap; ++i) grown[i] = sl[(b + i) % sz];
        sl = grown;
        b = 0;
        e = cap;
        sz = 2 * cap;
    }
}

bool operator==(const stacklist& a, const stacklist& b) {
    if (a.cap != b.cap) return false;
    auto covered = [](const stacklist& x, const stacklist& y) {
        for (int i = 0; i < x.cap; ++i) {
            bool found = false;
            for (int j = 0; j < y.cap && !found; ++j) found = x.at(i) == y.at(j);
            if (!found) return false;
        }
        return true;
    };
    // Both directions are needed: for X, X against X, Y the first succeeds and the second fails at
    // Y. Order and repeat counts do not matter, so X, X, Y equals X, Y, Y.
    return covered(a, b) && covered(b, a);
}
