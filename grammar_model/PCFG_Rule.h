// One weighted context-free rule: a left-hand symbol, a weight and the
// right-hand symbols in order.
#ifndef TQ_GRAMMAR_MODEL_PCFG_RULE_H
#define TQ_GRAMMAR_MODEL_PCFG_RULE_H

#include <iosfwd>
#include <list>

#include "grammar_model/PCFG_Symbol.h"

class PCFG_Rule {
public:
    PCFG_Rule(const PCFG_Symbol& left, double rule_weight);

    // Replaces each run of adjacent terminals in rhs by one terminal whose texts
    // are the run's texts joined by single blanks.
    void MergeTerminals();

    PCFG_Symbol lhs;
    double weight;
    std::list<PCFG_Symbol> rhs;
};

// Rules are ordered by their left-hand symbols alone.
inline bool operator<(const PCFG_Rule& a, const PCFG_Rule& b) { return a.lhs < b.lhs; }

// "<lhs> = <rhs1> <rhs2> ... [<weight>]", without a line end.
std::ostream& operator<<(std::ostream& out, const PCFG_Rule& rule);

#endif
