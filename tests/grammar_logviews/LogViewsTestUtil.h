// Helpers of the grammar-log view and regeneration tests: hand-built grammar-log
// records and the folder of this area's data files.
#ifndef TQ_TESTS_GRAMMAR_LOGVIEWS_LOGVIEWSTESTUTIL_H
#define TQ_TESTS_GRAMMAR_LOGVIEWS_LOGVIEWSTESTUTIL_H

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_sources/GramParserLog.h"

namespace logviews_test {

// The folder of this area's data files, or "" when TQ_TEST_DATA is not set.
inline std::string DataDir() {
    const char* dir = std::getenv("TQ_TEST_DATA");
    return dir != nullptr && *dir != '\0' ? std::string(dir) + "/grammar_logviews" : std::string();
}

// An ABNF document record as a load writes it.
inline clsTypedBTS DocumentRecord(const std::string& uri, const std::string& text) {
    clsTypedBTS record(4096);
    record.AddInt(1, GP_GRAM_FORMAT, -1);
    record.AddString(uri.c_str(), GP_URI, -1);
    record.AddString(text.c_str(), GP_RAW_TEXT, -1);
    record.AddInt(0, GP_NUM_OF_ERR, -1);
    record.AddInt(0, GP_NUM_OF_WNG, -1);
    return record;
}

// A grammar log of the given documents, the first one the top-level document.
inline clsTypedBTS GrammarLog(const std::vector<std::pair<std::string, std::string>>& documents,
                              const char* label = "") {
    clsTypedBTS log(4096);
    log.AddString(label, GP_LABEL, -1);
    log.AddInt(static_cast<unsigned long>(documents.size()), GP_NUM_OF_GRAM, -1);
    if (!documents.empty()) log.AddInt(0, GP_ROOT_IDX, -1);
    for (size_t i = 0; i < documents.size(); ++i)
        log.AddBTS(DocumentRecord(documents[i].first, documents[i].second), GP_GRAM_BTS, static_cast<long>(i), 0);
    return log;
}

// An ABNF text with a header: a language, and a root when one is named.
inline std::string Abnf(const std::string& body, const std::string& root = "") {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";
    if (!root.empty()) text += "root $" + root + ";\n";
    return text + body + "\n";
}

}  // namespace logviews_test

#endif
