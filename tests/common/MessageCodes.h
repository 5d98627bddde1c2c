// Test helper shared by the grammar test programs: the message code of a rendered
// diagnostic, read back from its fixed text.
#ifndef TQ_TESTS_COMMON_MESSAGECODES_H
#define TQ_TESTS_COMMON_MESSAGECODES_H

#include <cstring>
#include <string>

#include "grammar_sources/GramParserMessage.h"

namespace tq_test {

// The code whose fixed text ends the second line of a rendered message; 0 when
// none does. The longest matching text wins, since some texts end others.
inline int MessageCodeOf(const std::string& rendered) {
    const size_t first = rendered.find('\n');
    if (first == std::string::npos) return 0;
    const size_t second = rendered.find('\n', first + 1);
    const std::string line =
        rendered.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    int best = 0;
    size_t bestLength = 0;
    for (int code = 100; code <= 412; ++code) {
        const char* text = GetGramParserErrText(static_cast<GramParserErrCode>(code));
        if (std::strcmp(text, "Undefined Error") == 0) continue;
        const size_t n = std::strlen(text);
        if (n > bestLength && line.size() >= n && line.compare(line.size() - n, n, text) == 0) {
            best = code;
            bestLength = n;
        }
    }
    return best;
}

}  // namespace tq_test

#endif
