// Test helper shared by the grammar test programs: a grammar parser object whose
// logging callback records every delivered message.
#ifndef TQ_TESTS_COMMON_PARSERRECORDER_H
#define TQ_TESTS_COMMON_PARSERRECORDER_H

#include <string>
#include <vector>

#include "common/MessageCodes.h"
#include "grammar_sources/GrammarParser.h"

namespace tq_test {

struct Delivered {
    int flags;
    std::string text;
};

class ParserRecorder {
public:
    // `keepLogByDefault`: the grammar-log setting of Load(text).
    explicit ParserRecorder(bool keepLogByDefault, const char* base = nullptr)
        : parser(&Callback, this, base), keepLogByDefault_(keepLogByDefault) {}

    // The codes of every message so far, blank-separated ("309 308").
    std::string CodesOnly() const { return Join(false); }
    // "code/flags" of every message so far, blank-separated ("309/1 308/2").
    std::string CodesWithFlags() const { return Join(true); }

    int Load(const std::string& text) { return Load(text, keepLogByDefault_); }
    int Load(const std::string& text, bool keepLog) {
        return parser.LoadGrammarFromBuffer(text.c_str(), static_cast<int>(text.size()), keepLog);
    }

    std::vector<Delivered> delivered;
    clsGrammarParser parser;

private:
    static void Callback(const char* text, int flags, void* data) {
        static_cast<ParserRecorder*>(data)->delivered.push_back(Delivered{flags, text});
    }
    std::string Join(bool withFlags) const {
        std::string s;
        for (const Delivered& d : delivered) {
            if (!s.empty()) s += ' ';
            s += std::to_string(MessageCodeOf(d.text));
            if (withFlags) s += '/' + std::to_string(d.flags);
        }
        return s;
    }
    bool keepLogByDefault_;
};

}  // namespace tq_test

#endif
