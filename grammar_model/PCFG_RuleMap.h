// The editable rule map of one grammar: a multiset of rules ordered by left-hand
// symbol (equivalent rules in insertion order), seeded with the two garbage rules.
#ifndef TQ_GRAMMAR_MODEL_PCFG_RULEMAP_H
#define TQ_GRAMMAR_MODEL_PCFG_RULEMAP_H

#include <set>
#include <utility>

#include "core/fString.h"
#include "grammar_model/PCFG_Rule.h"

class PCFG_RuleMap {
public:
    // A forward position in the map, or null. Access to the rule is modifiable;
    // `lhs` must never be changed through it, since the order rests on it.
    class iterator {
    public:
        iterator() : pos_(), valid_(false) {}
        explicit iterator(std::multiset<PCFG_Rule>::iterator pos) : pos_(pos), valid_(true) {}
        iterator(const iterator&) = default;
        iterator& operator=(const iterator&) = default;

        bool operator==(const iterator& other) const {
            if (valid_ != other.valid_) return false;
            return !valid_ || pos_ == other.pos_;
        }
        bool operator!=(const iterator& other) const { return !(*this == other); }

        PCFG_Rule* operator->() const { return const_cast<PCFG_Rule*>(&*pos_); }
        PCFG_Rule& operator*() const { return const_cast<PCFG_Rule&>(*pos_); }
        iterator& operator++() {
            ++pos_;
            return *this;
        }
        iterator operator++(int) {
            iterator old(*this);
            ++pos_;
            return old;
        }

    private:
        std::multiset<PCFG_Rule>::iterator pos_;
        bool valid_;
    };

    PCFG_RuleMap();
    PCFG_RuleMap(const PCFG_RuleMap& other);
    PCFG_RuleMap& operator=(const PCFG_RuleMap& other);

    // Frees every rule and seeds the two garbage rules again (weights 0.01, 1.0).
    void Reset();
    // Stores a copy after every equivalent rule, merged when merging is on.
    void insert(const PCFG_Rule& rule);
    // The same, taking the rule's symbols over instead of copying them.
    void insert(PCFG_Rule&& rule);
    // Switching on also merges the terminals of every stored rule.
    bool SetMergeTerminals(bool on);

    iterator find(const TQSTRING::fString& name, int scope);
    std::pair<iterator, iterator> equal_range(const PCFG_Symbol& lhs);
    void erase(const PCFG_Symbol& lhs);
    std::pair<iterator, iterator> NamedRuleRange(int scope);

    size_t size() const { return rules.size(); }
    iterator begin() { return iterator(rules.begin()); }
    iterator end() { return iterator(rules.end()); }
    bool HasNoUserRules() const { return size() <= 2; }

private:
    void Seed(double wildcard_weight, double null_weight);
    // Adds the rule after every equivalent one.
    void Store(PCFG_Rule&& rule);

    bool merge_terminals;
    std::multiset<PCFG_Rule> rules;
    // The rule stored last, and the last of each kind class (named rules,
    // the others), where the next one most often goes; unset after an erase,
    // a reset or an assignment.
    struct Hint {
        std::multiset<PCFG_Rule>::iterator last;
        bool valid = false;
    };
    static size_t HintSlot(const PCFG_Symbol& lhs);
    void ForgetHints();
    std::multiset<PCFG_Rule>::iterator last_;
    bool has_last_;
    Hint hints_[2];
};

#endif
