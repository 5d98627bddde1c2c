// Agenda loop of the top-down parsers.
#include "parsing/RunAgenda.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

// Atomic so that a clock can be set while another thread runs an agenda; relaxed order is enough
// because no other data is published with the pointer.
std::atomic<AgendaClock> g_clock{nullptr};

DWORD Now() {
    // Loaded once, so the null test and the call see the same pointer even if the clock is
    // replaced in between.
    const AgendaClock clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : GetTickCount();
}

bool ShowsWord(const PCFG_StackHistory& s) {
    // Depth is tested first because a completed stack has no frame for Top() to read.
    return s.depth == 0 || IsWordKind(s.Top()->type);
}

// Moves a finished stack to `out` unless the next word cannot match its top.
void Finish(stacklist& out, const PCFG_StackHistory& s, const AgendaFilter* filter) {
    // A completed stack passes whatever the filter says, as it has no top symbol to compare.
    if (filter && s.depth > 0 && !WordMayFollow(*filter, *s.Top())) return;
    out.push_back(s);
}

}  // namespace

void SetAgendaClock(AgendaClock clock) { g_clock.store(clock, std::memory_order_relaxed); }

int RunAgenda(stacklist& out, stacklist& agenda) { return RunAgenda(out, agenda, nullptr, nullptr); }

namespace {

int Run(stacklist& out, stacklist& agenda, const AgendaFilter* filter, const FirstWordIndex* index) {
    const DWORD start = Now();
    // One working stack serves every alternative; its frame array is reused.
    PCFG_StackHistory* work = nullptr;
    std::vector<const PCFG_IndexedRule*>& candidates = agenda.manager->candidate_rules;

    while (!agenda.empty()) {
        PCFG_StackHistory& h = agenda.front();
        if (ShowsWord(h)) {
            Finish(out, h, filter);
            agenda.pop_front();
            continue;
        }
        const PCFG_IndexedSymbol* s = h.Top();
        if (s->type == PCFG_Symbol::TAG) {
            // The stack stays at the front, and the next turn looks at whatever follows the tag.
            AdvanceStack(h);
            continue;
        }
        // Made at most once per run, and only when a stack needs expanding.
        if (!work) work = new (h.manager->Allocate(sizeof(PCFG_StackHistory))) PCFG_StackHistory(h);

        if (s->rules_begin != s->rules_end) {
            // Such a run would only grow until a limit stopped it.
            if (index && index->ExpandsWithoutEnd(*s)) return -7;
            // The list belongs to the manager and still holds the rules of the symbol expanded
            // before.
            candidates.clear();
            if (!filter) {
                for (const PCFG_IndexedRule* r = s->rules_begin; r != s->rules_end; ++r)
                    candidates.push_back(r);
            } else if (index) {
                index->Candidates(*s, *filter, candidates, agenda.manager->candidate_words);
            } else {
                for (const PCFG_IndexedRule* r = s->rules_begin; r != s->rules_end; ++r) {
                    const PCFG_IndexedSymbol* word = FirstWordOf(*r);
                    // A rule without a known first word is kept; Finish applies the filter once a
                    // word shows.
                    if (!word || WordMayFollow(*filter, *word)) candidates.push_back(r);
                }
            }
            for (const PCFG_IndexedRule* r : candidates) {
                PCFG_StackHistory& k = *work;
                // Resets what the previous alternative left in the working stack.
                k.Assign(h);
                k.score = AddLogScore(k.score, r->log_prob);
                if (IsNamedKind(r->lhs->type)) {
                    h.manager->Append(k, r->lhs);
                } else {
                    // A group that ends its right-hand side takes over its frame.
                    const PCFG_StackFrame& top = k.frames[k.depth - 1];
                    // With two symbols and the cursor on the second, cursor + 1 equals end: the
                    // frame goes before the group's own is pushed, so right-recursive groups do
                    // not deepen the stack.
                    if (top.cursor + 1 == top.end) --k.depth;
                }
                if (r->rhs_begin == r->rhs_end) {
                    AdvanceStack(k);
                } else {
                    k.PushFrame(r->rhs_begin, r->rhs_end);
                    if (IsWordKind((*r->rhs_begin)->type)) {
                        // A leading word joins the history now, so the look-ahead starts behind
                        // it.
                        h.manager->Append(k, *r->rhs_begin);
                        LookAhead(k, r->rhs_begin + 1);
                    } else {
                        LookAhead(k, r->rhs_begin);
                    }
                }
                if (ShowsWord(k))
                    Finish(out, k, filter);
                else
                    agenda.push_back(k);
            }
        } else {
            // A symbol without rules is stepped over; if no word shows then, only a NULL_RULE
            // stack is queued again and others are dropped.
            PCFG_StackHistory& k = *work;
            k.Assign(h);
            AdvanceStack(k);
            if (ShowsWord(k))
                Finish(out, k, filter);
            else if (s->type == PCFG_Symbol::NULL_RULE)
                agenda.push_back(k);
        }
        agenda.pop_front();

        // Unsigned subtraction survives the clock's wrap: start 4294967290 and now 10 give 16.
        // Exactly 200000 still goes on.
        if (Now() - start > kAgendaTimeLimit) return -6;
        if (h.manager->OverMemoryLimit()) return -7;
    }
    return 0;
}

}  // namespace

int RunAgenda(stacklist& out, stacklist& agenda, const AgendaFilter* filter,
              const FirstWordIndex* index) {
    try {
        return Run(out, agenda, filter, index);
    } catch (const std::bad_alloc&) {
        // The pool could not grow: the memory limit, reached another way.
        agenda.manager->failed = true;
        return -7;
    }
}
