// Helpers of the edit and grammar-log tests: a parser whose callback records
// every delivered message, message codes read back from rendered texts, the rule
// map printout, and the grammar texts and files the tests load.
#ifndef TQ_TESTS_GRAMMAR_EDITS_EDITSTESTUTIL_H
#define TQ_TESTS_GRAMMAR_EDITS_EDITSTESTUTIL_H

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "common/ParserRecorder.h"

namespace edits_test {

using tq_test::Delivered;

inline int CodeOf(const std::string& rendered) { return tq_test::MessageCodeOf(rendered); }

// A parser with a recording callback.
struct Recorder : tq_test::ParserRecorder {
    explicit Recorder(const char* base = nullptr) : ParserRecorder(true, base) {}
    std::string Codes() const { return CodesOnly(); }
};

// The rule map in the rules' printed form, one rule per line, in map order.
inline std::string Dump(clsGrammarParser& parser) {
    std::ostringstream out;
    for (auto it = parser.rule_map.begin(); it != parser.rule_map.end(); ++it) out << *it << "\n";
    return out.str();
}

// A voice grammar with a language (no 214 warning) and, when given, a root.
inline std::string Abnf(const std::string& body, const std::string& root = "") {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";
    if (!root.empty()) text += "root $" + root + ";\n";
    return text + body + "\n";
}

// The folder of this area's data files, or "" when TQ_TEST_DATA is not set.
inline std::string DataDir() {
    const char* dir = std::getenv("TQ_TEST_DATA");
    return dir != nullptr && *dir != '\0' ? std::string(dir) + "/edits" : std::string();
}

// A copy of the stored log after a trip through its stored image.
inline clsTypedBTS ThroughImage(const clsTypedBTS& log) {
    std::vector<unsigned char> image;
    clsTypedBTS copy(4096);
    if (log.WriteBTSImage(image) != 0 || copy.ExistingBTS(image.data(), image.size()) != 0) return clsTypedBTS(4096);
    return copy;
}

inline clsTypedBTS Record(const clsTypedBTS& log, const char* key, long index) {
    clsTypedBTS out(4096);
    log.GetBTS(out, key, false, index);
    return out;
}

inline std::string Text(const clsTypedBTS& tree, const char* key, long index = -1) {
    const char* s = tree.GetString(key, index);
    return s != nullptr ? s : "<none>";
}

}  // namespace edits_test

#endif
