// Helpers of the grammar source object tests: a message collector and a
// canonical dump of a rule map in which unnamed rules are numbered by first use,
// so two maps compare equal whatever numbers their unnamed rules got.
#ifndef TQ_TESTS_ABNF_GRAMMAR_GRAMMARTESTUTIL_H
#define TQ_TESTS_ABNF_GRAMMAR_GRAMMARTESTUTIL_H

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_sources/ABNF_Grammar.h"

namespace grammar_test {

struct Message {
    std::string text;
    int level;
};

// Collects every diagnostic the grammar reports.
struct Messages {
    std::vector<Message> all;
    static void Callback(const char* text, int level, void* user) {
        static_cast<Messages*>(user)->all.push_back({text ? text : "", level});
    }
    void Attach(ABNF_Grammar& g) { g.RegisterLoggingCallback(&Messages::Callback, this); }
    // True when some message holds `text`.
    bool Has(const std::string& text) const {
        for (const Message& m : all)
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Joined() const {
        std::string out;
        for (const Message& m : all) out += m.text + "\n";
        return out;
    }
};

inline std::string SymbolText(const PCFG_Symbol& s, std::map<unsigned long, int>& numbers,
                              std::vector<unsigned long>& queue) {
    if (s.type == PCFG_Symbol::UR) {
        auto it = numbers.emplace(s.ID(), static_cast<int>(numbers.size()) + 1);
        if (it.second) queue.push_back(s.ID());
        return "#" + std::to_string(it.first->second);
    }
    std::ostringstream out;
    out << s;
    return out.str();
}

inline std::string RuleLine(const PCFG_Rule& r, std::map<unsigned long, int>& numbers,
                            std::vector<unsigned long>& queue) {
    std::ostringstream out;
    out << SymbolText(r.lhs, numbers, queue) << " =";
    for (const PCFG_Symbol& s : r.rhs) out << " " << SymbolText(s, numbers, queue);
    out << " [" << r.weight << "]\n";
    return out.str();
}

// Every rule, one per line; unnamed rules after the others, in the order in
// which the dump first meets them.
inline std::string CanonicalRules(ABNF_Grammar& g) {
    std::map<unsigned long, std::vector<const PCFG_Rule*>> unnamed;
    std::vector<const PCFG_Rule*> named;
    for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it) {
        if (it->lhs.type == PCFG_Symbol::UR)
            unnamed[it->lhs.ID()].push_back(&*it);
        else
            named.push_back(&*it);
    }
    std::map<unsigned long, int> numbers;
    std::vector<unsigned long> queue;
    std::string out;
    for (const PCFG_Rule* r : named) out += RuleLine(*r, numbers, queue);
    for (size_t i = 0; i < queue.size(); ++i)
        for (const PCFG_Rule* r : unnamed[queue[i]]) out += RuleLine(*r, numbers, queue);
    if (numbers.size() != unnamed.size()) out += "(unreferenced unnamed rules)\n";
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TestData(const std::string& relative) {
    const char* root = std::getenv("TQ_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/" + relative;
}

}  // namespace grammar_test

#endif
