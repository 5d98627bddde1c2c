// Helpers of the grammar compiler tests: a parser whose callback records every
// delivered message, the message codes read back from the rendered texts, and a
// dump of the rule map in the rules' own printed form.
#ifndef TQ_TESTS_GRAMMAR_COMPILER_COMPILERTESTUTIL_H
#define TQ_TESTS_GRAMMAR_COMPILER_COMPILERTESTUTIL_H

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "common/ParserRecorder.h"

namespace compiler_test {

using tq_test::Delivered;

inline int CodeOf(const std::string& rendered) { return tq_test::MessageCodeOf(rendered); }

// A parser with a recording callback.
struct Recorder : tq_test::ParserRecorder {
    explicit Recorder(const char* base = nullptr) : ParserRecorder(false, base) {}
    std::string Codes() const { return CodesWithFlags(); }
};

// One line per rule in map order ("lhs = rhs ... [weight]"), the two garbage
// seed rules left out.
inline std::string Dump(clsGrammarParser& parser) {
    std::ostringstream out;
    for (auto it = parser.rule_map.begin(); it != parser.rule_map.end(); ++it) {
        if (it->lhs.type == PCFG_Symbol::GARBAGE_RULE) continue;
        out << *it << "\n";
    }
    return out.str();
}

// A voice grammar header with a language, so that no 214 warning is raised.
inline std::string Abnf(const std::string& body, const std::string& root = "") {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";
    if (!root.empty()) text += "root $" + root + ";\n";
    return text + body;
}

}  // namespace compiler_test

#endif
