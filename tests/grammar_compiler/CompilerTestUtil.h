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
#include "common/MessageCodes.h"

namespace compiler_test {

struct Delivered {
    int flags;
    std::string text;
};

inline int CodeOf(const std::string& rendered) { return tq_test::MessageCodeOf(rendered); }

// A parser with a recording callback.
struct Recorder {
    static void Callback(const char* text, int flags, void* data) {
        static_cast<Recorder*>(data)->delivered.push_back(Delivered{flags, text});
    }
    explicit Recorder(const char* base = nullptr) : parser(&Callback, this, base) {}

    // "code/flags" of every message so far, blank-separated.
    std::string Codes() const {
        std::string s;
        for (const Delivered& d : delivered)
            s += (s.empty() ? "" : " ") + std::to_string(CodeOf(d.text)) + "/" + std::to_string(d.flags);
        return s;
    }
    int Load(const std::string& text, bool keepLog = false) {
        return parser.LoadGrammarFromBuffer(text.c_str(), static_cast<int>(text.size()), keepLog);
    }

    std::vector<Delivered> delivered;
    clsGrammarParser parser;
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
