// One rule: terminal merging and the text form used by rule dumps.
#include "grammar_model/PCFG_Rule.h"

#include <ostream>

PCFG_Rule::PCFG_Rule(const PCFG_Symbol& left, double rule_weight) : lhs(left), weight(rule_weight) {}

void PCFG_Rule::MergeTerminals() {
    // Built aside so that a failure leaves rhs as it was.
    std::list<PCFG_Symbol> merged;
    auto it = rhs.begin();
    while (it != rhs.end()) {
        if (it->type != PCFG_Symbol::TER) {
            merged.push_back(*it);
            ++it;
            continue;
        }
        std::string run_label = it->Label();
        std::string run_id = it->ID_String();
        const int run_scope = it->Scope_id();
        for (++it; it != rhs.end() && it->type == PCFG_Symbol::TER; ++it) {
            run_label += " ";
            run_label += it->Label();
            run_id += " ";
            run_id += it->ID_String();
        }
        merged.emplace_back(run_id, run_label, PCFG_Symbol::TER, run_scope);
    }
    rhs.swap(merged);
}

std::ostream& operator<<(std::ostream& out, const PCFG_Rule& rule) {
    out << rule.lhs << " = ";
    for (const PCFG_Symbol& s : rule.rhs) out << s << " ";
    return out << "[" << rule.weight << "]";
}
