// The expansion engine of the top-down parsers: expands rule references of the
// agenda's stacks breadth-first until each shows a word on top or has completed
// its start rule, and moves those stacks to `out`. It consumes no input.
#ifndef TQ_PARSING_RUNAGENDA_H
#define TQ_PARSING_RUNAGENDA_H

#include "linux_win32.h"
#include "parsing/FirstWordIndex.h"
#include "parsing/PCFG_StackHistory.h"

// Milliseconds an agenda run may take from its own start.
inline constexpr DWORD kAgendaTimeLimit = 200000;

// 0 when the agenda ran empty, -6 when the time limit passed, -7 when the
// manager's memory estimate reached its limit (or a page could not be had).
// After -6 or -7 the agenda may still hold stacks.
int RunAgenda(stacklist& out, stacklist& agenda);
// The same, making no stack whose word on top the filter refuses; `index` (the
// map's first-word index) may be null. With an index, a run that comes to
// expand a symbol that expands without end (ExpansionCycles.h) returns -7 at
// once instead of growing until a limit stops it.
int RunAgenda(stacklist& out, stacklist& agenda, const AgendaFilter* filter,
              const FirstWordIndex* index);

// The millisecond clock of the time limit; null restores GetTickCount. For tests.
typedef DWORD (*AgendaClock)();
void SetAgendaClock(AgendaClock clock);

#endif
