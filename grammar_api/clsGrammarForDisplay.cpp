// Grammar-log views: reading document records, grammar logs and grammar-log sets.
#include "grammar_api/clsGrammarForDisplay.h"

#include <algorithm>
#include <stdexcept>

#include "grammar_sources/GramParserLog.h"
#include "parsing/T_SRGSLogSet.h"

namespace {

// Keys of the grammar-log set record.
const char* const kNumberOfLogs = T_SRGSLogSet::kCountKey;
const char* const kLog = T_SRGSLogSet::kLogKey;

// The count under `key`: false when the key is missing, or when the count is
// negative or larger than the tree's entries, so a forged count costs no loop.
bool ReadCount(const clsTypedBTS& tree, const char* key, int& count) {
    if (!tree.KeyExists(key, -1)) return false;
    count = tree.GetInt(key, -1);  // -1 for an entry of another type
    return count >= 0 && static_cast<size_t>(count) <= tree.EntryCount();
}

// Loads the nested trees key[0 .. count-1] into views, skipping those that fail;
// true when none failed.
template <class View>
bool LoadEach(const clsTypedBTS& tree, const char* key, int count, std::vector<View>& out) {
    bool all = true;
    for (int i = 0; i < count; ++i) {
        clsTypedBTS record(4096);
        View view;
        if (!tree.GetBTS(record, key, false, i) || view.LoadFromBTS(record) != 0) {
            all = false;
            continue;
        }
        out.push_back(view);
    }
    return all;
}

template <class View>
const View& ElementOrLast(const std::vector<View>& views, unsigned int i, const char* what) {
    if (views.empty()) throw std::out_of_range(what);
    return views[std::min(static_cast<size_t>(i), views.size() - 1)];
}

}  // namespace

// ---- one document ----

clsGrammarForDisplay::clsGrammarForDisplay()
    : original_grammar(""), original_format(0), final_grammar(""), final_format(0), uri(""), equivalent(false) {}

int clsGrammarForDisplay::LoadFromBTS(clsTypedBTS& record) {
    original_grammar = "";
    original_format = 0;
    final_grammar = "";
    final_format = 0;
    equivalent = false;

    if (record.KeyExists(GP_MODIFIED, -1)) {
        // An edited grammar: only its current text says what was compiled.
        const char* modified = record.GetString(GP_MODIFIED, -1);
        if (modified == nullptr) return 1;
        final_grammar = modified;
        final_format = 1;
    } else if (record.KeyExists(GP_GRAM_FORMAT, -1)) {
        original_format = record.GetInt(GP_GRAM_FORMAT, -1);
        if (original_format == 1) {
            const char* raw = record.GetString(GP_RAW_TEXT, -1);
            if (raw == nullptr) return 1;
            original_grammar = raw;
            final_grammar = original_grammar;
            final_format = 1;
            equivalent = true;
        } else if (original_format == 2) {
            const char* translation = record.GetString(GP_TANS, -1);
            if (translation == nullptr) return 1;
            final_grammar = translation;
            final_format = 1;
            equivalent = true;
        } else {
            return 1;
        }
    } else {
        const char* raw = record.GetString(GP_RAW_TEXT, -1);
        if (raw == nullptr) return 1;
        original_grammar = raw;
    }

    const char* stored = record.GetString(GP_URI, -1);
    uri = stored != nullptr ? stored : "";
    return 0;
}

// ---- one grammar log ----

clsGrammarLogForDisplay::clsGrammarLogForDisplay() : label(""), top_level(0) {}

int clsGrammarLogForDisplay::LoadFromBTS(clsTypedBTS& log) {
    grammars.clear();
    const char* stored = log.GetString(GP_LABEL, -1);
    label = stored != nullptr ? stored : "";
    top_level = log.GetDataType(GP_ROOT_IDX, -1) == clsTypedBTS::BTS_INT
                    ? static_cast<uint32_t>(log.GetInt(GP_ROOT_IDX, -1))
                    : 0;

    int count = 0;
    if (!ReadCount(log, GP_NUM_OF_GRAM, count)) return 1;
    if (static_cast<uint32_t>(count) <= top_level) return 1;
    return LoadEach(log, GP_GRAM_BTS, count, grammars) ? 0 : 1;
}

const clsGrammarForDisplay& clsGrammarLogForDisplay::getGrammar(unsigned int i) const {
    return ElementOrLast(grammars, i, "clsGrammarLogForDisplay::getGrammar: the view holds no grammar");
}

// ---- a grammar-log set ----

int clsGrammarLogSetForDisplay::LoadFromBTS(clsTypedBTS& set) {
    logs.clear();
    int count = 0;
    if (!ReadCount(set, kNumberOfLogs, count)) return 1;
    if (count == 0) return -1;
    return LoadEach(set, kLog, count, logs) ? 0 : 1;
}

const clsGrammarLogForDisplay& clsGrammarLogSetForDisplay::getGrammarLog(unsigned int i) const {
    return ElementOrLast(logs, i, "clsGrammarLogSetForDisplay::getGrammarLog: the view holds no grammar log");
}
