// Which rule symbols the agenda loop can expand without end: from a stack that
// shows the symbol on top, expansions, tag and $NULL steps and the completion
// of rules that match nothing lead back to the same symbol on top without a
// word being consumed (left recursion, directly or through rules that can match
// nothing, as in `$a = $a x` or an open repeat of an optional item). An agenda
// run that expands such a symbol never empties.
#ifndef TQ_PARSING_EXPANSIONCYCLES_H
#define TQ_PARSING_EXPANSIONCYCLES_H

#include <vector>

#include "grammar_model/PCFG_ProductionMap.h"

// One flag per symbol of the map's table, by position.
std::vector<bool> FindEndlessExpansions(const PCFG_ProductionMap& map);

#endif
