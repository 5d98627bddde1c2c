// The grammar log tree: the document records a load writes, the completion of
// the log when it is handed out, its validation, and the rebuilding of a parser,
// its documents and its rules from a stored log.
//
// A stored log is outside input: every entry is type-checked before it is read,
// counts are only trusted as far as entries exist, and a log that fails the check
// is refused with 313 before anything of it is used.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GuardedCall.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "uritools.h"

namespace {

bool HasType(const clsTypedBTS& tree, const char* key, long index, int type) {
    return tree.GetDataType(key, index) == type;
}

// The string under key, or null when there is none of the string type.
const char* StringOf(const clsTypedBTS& tree, const char* key) {
    return HasType(tree, key, -1, clsTypedBTS::BTS_STRING) ? tree.GetString(key, -1) : nullptr;
}

void AddMessageTexts(clsTypedBTS& tree, const std::vector<GramParserMessage>& messages, const char* countKey,
                     const char* key) {
    tree.AddInt(static_cast<unsigned long>(messages.size()), countKey, -1);
    TQSTRING::fString text;
    for (size_t i = 0; i < messages.size(); ++i) {
        FormatGramParserMessage(messages[i], text);
        tree.AddString(text.c_str(), key, static_cast<long>(i));
    }
}

// An integer count, and entries 0 .. count - 1 of key that are all strings.
bool ValidTextList(const clsTypedBTS& tree, const char* countKey, const char* key) {
    if (!HasType(tree, countKey, -1, clsTypedBTS::BTS_INT)) return false;
    const int count = tree.GetInt(countKey, -1);
    // The loop ends at the first missing entry, so a forged count costs nothing.
    for (int k = 0; k < count; ++k)
        if (!HasType(tree, key, k, clsTypedBTS::BTS_STRING)) return false;
    return true;
}

bool ValidDocumentRecord(const clsTypedBTS& record) {
    if (!HasType(record, GP_URI, -1, clsTypedBTS::BTS_STRING)) return false;
    if (!HasType(record, GP_GRAM_FORMAT, -1, clsTypedBTS::BTS_INT)) return false;
    // A count of another type is left alone; an integer count must hold.
    if (HasType(record, GP_NUM_OF_ERR, -1, clsTypedBTS::BTS_INT) && !ValidTextList(record, GP_NUM_OF_ERR, GP_ERR))
        return false;
    if (HasType(record, GP_NUM_OF_WNG, -1, clsTypedBTS::BTS_INT) && !ValidTextList(record, GP_NUM_OF_WNG, GP_WNG))
        return false;
    return true;
}

bool ValidOperationRecord(const clsTypedBTS& op) {
    if (!HasType(op, GP_OP_ID, -1, clsTypedBTS::BTS_INT)) return false;
    const char* textKey = GramParserOpTextKey(op.GetInt(GP_OP_ID, -1));
    if (textKey == nullptr || !HasType(op, textKey, -1, clsTypedBTS::BTS_STRING)) return false;
    return ValidTextList(op, GP_OP_NUM_OF_ERR, GP_OP_ERR) && ValidTextList(op, GP_OP_NUM_OF_WNG, GP_OP_WNG);
}

// The number of operation records of a valid log.
int OperationCount(const clsTypedBTS& log) {
    if (!HasType(log, GP_NUM_OF_OP, -1, clsTypedBTS::BTS_INT)) return 0;
    const int count = log.GetInt(GP_NUM_OF_OP, -1);
    return count > 0 ? count : 0;
}

}  // namespace

bool ValidGramParserBTS(clsTypedBTS& tree) {
    if (!HasType(tree, GP_NUM_OF_GRAM, -1, clsTypedBTS::BTS_INT)) return false;
    const int documents = tree.GetInt(GP_NUM_OF_GRAM, -1);
    if (tree.KeyExists(GP_ROOT_IDX, -1)) {
        if (!HasType(tree, GP_ROOT_IDX, -1, clsTypedBTS::BTS_INT)) return false;
        const int root = tree.GetInt(GP_ROOT_IDX, -1);
        if (root < 0 || root >= documents) return false;
    }
    for (int i = 0; i < documents; ++i) {
        clsTypedBTS record(4096);
        if (!HasType(tree, GP_GRAM_BTS, i, clsTypedBTS::BTS_TREE)) return false;
        if (!tree.GetBTS(record, GP_GRAM_BTS, false, i) || !ValidDocumentRecord(record)) return false;
    }
    if (!tree.KeyExists(GP_NUM_OF_OP, -1)) return true;
    if (!HasType(tree, GP_NUM_OF_OP, -1, clsTypedBTS::BTS_INT)) return false;
    const int operations = tree.GetInt(GP_NUM_OF_OP, -1);
    for (int j = 0; j < operations; ++j) {
        clsTypedBTS op(4096);
        if (!HasType(tree, GP_OP_BTS, j, clsTypedBTS::BTS_TREE)) return false;
        if (!tree.GetBTS(op, GP_OP_BTS, false, j) || !ValidOperationRecord(op)) return false;
    }
    return true;
}

// ---- one document ----

clsTypedBTS& clsGramParseTree::ToBTS() {
    logRecord.NewBTS(4096);
    if (!keepLog) return logRecord;
    logRecord.AddInt(static_cast<unsigned long>(grammarFormat), GP_GRAM_FORMAT, -1);
    if (loggedUriSet)
        logRecord.AddString(loggedUri.c_str(), GP_URI, -1);
    else if (sourceKind == SOURCE_URI)
        logRecord.AddString(uriRecord.uri.c_str(), GP_URI, -1);
    else if (sourceKind == SOURCE_BUFFER)
        logRecord.AddString(GP_BUFFER_GRAMMAR, GP_URI, -1);
    logRecord.AddString(rawText.c_str(), GP_RAW_TEXT, -1);
    if (grammarFormat == 2) logRecord.AddString(transformedText.c_str(), GP_TANS, -1);
    AddMessageTexts(logRecord, errors, GP_NUM_OF_ERR, GP_ERR);
    AddMessageTexts(logRecord, warnings, GP_NUM_OF_WNG, GP_WNG);
    return logRecord;
}

int clsGramParseTree::LoadFromBTS(clsTypedBTS& record, const char* rootName) {
    const bool rootGiven = rootName != nullptr && *rootName != '\0';
    const std::string root = rootGiven ? rootName : "";
    ClearLoggedURI();
    sourceKind = SOURCE_LOG;
    keepLog = false;
    const char* uri = StringOf(record, GP_URI);
    label = uri != nullptr ? uri : "";

    std::string base = label.c_str();
    if (label == GP_BUFFER_GRAMMAR || label == GP_EDIT_GRAMMAR) base = owner != nullptr ? owner->base_uri.c_str() : "";

    // The current text of an edited grammar comes first: it holds the edits.
    const char* modified = StringOf(record, GP_MODIFIED);
    if (IsBuiltinGrammarURI(base.c_str())) {
        if (modified == nullptr) {
            // An unedited built-in grammar is built again from its URI.
            status = LoadBuiltinGrammar(base.c_str());
            ::ResolveURI(uriRecord, base.c_str(), base.c_str());
            return status;
        }
        // A built-in URI names no document to resolve; it stays the record's URI.
        ::ResolveURI(uriRecord, base.c_str(), base.c_str());
    } else {
        ResolveURI(base.c_str(), nullptr);
    }
    header.Base(uriRecord.base.c_str());

    const char* text = modified;
    if (text == nullptr) text = StringOf(record, GP_TANS);
    if (text == nullptr) text = StringOf(record, GP_RAW_TEXT);
    if (text == nullptr) text = "";
    ParseText(text, static_cast<unsigned>(std::strlen(text)));

    if (header.has_header) {
        if (rootGiven) {
            header.Root(root.c_str());
            header.root_declared = true;
        }
        if (header.root_declared && !CheckDeclaredRoot()) return status & 3;
    }
    if (!externalRefs.empty()) ResolveExternalReferences();
    return status;
}

// ---- the parser's log ----

void clsGrammarParser::ToBTS() {
    log_tree.AddInt(static_cast<unsigned long>(tree_map.size()), GP_NUM_OF_GRAM, -1);
    for (auto& entry : tree_map) {
        clsGramParseTree* doc = entry.second;
        log_tree.AddBTS(doc->ToBTS(), GP_GRAM_BTS, doc->index, 0);
        if (doc == main_tree) log_tree.AddInt(0, GP_ROOT_IDX, -1);
    }
}

clsTypedBTS& clsGrammarParser::GetBTS() {
    const bool edited = OperationCount(log_tree) >= 1;
    if (log_tree.KeyExists(GP_ROOT_IDX, -1)) {
        const int root = log_tree.GetInt(GP_ROOT_IDX, -1);
        clsTypedBTS record(4096);
        if (edited && log_tree.GetBTS(record, GP_GRAM_BTS, false, root)) {
            TQSTRING::fString text;
            GetGrammarText_ABNF_UTF8(text);
            record.AddString(text.c_str(), GP_MODIFIED, -1);
            log_tree.AddBTS(record, GP_GRAM_BTS, root, 0);
        }
    } else if (edited) {
        // A grammar made by edits alone.
        TQSTRING::fString text;
        GetGrammarText_ABNF_UTF8(text);
        clsTypedBTS record(4096);
        record.AddString(GP_EDIT_GRAMMAR, GP_URI, -1);
        record.AddInt(1, GP_GRAM_FORMAT, -1);
        record.AddString(text.c_str(), GP_MODIFIED, -1);
        log_tree.AddBTS(record, GP_GRAM_BTS, 0, 0);
        log_tree.AddInt(0, GP_ROOT_IDX, -1);
        log_tree.AddInt(1, GP_NUM_OF_GRAM, -1);
    }
    log_tree.AddString(header.Label().c_str(), GP_LABEL, -1);
    return log_tree;
}

namespace {

// A document that refers to the main one by URI got a number of its own before
// it was found to be the main one and dropped; numbers close up again, in
// order, since readers of the log index documents by number. `next` becomes
// the number the next further document gets (0 is the main document's).
void NumberDensely(clsGrammarParser::TreeMap& documents, int& next) {
    std::vector<clsGramParseTree*> ordered;
    for (auto& entry : documents) ordered.push_back(entry.second);
    std::sort(ordered.begin(), ordered.end(),
              [](const clsGramParseTree* a, const clsGramParseTree* b) { return a->index < b->index; });
    for (size_t k = 0; k < ordered.size(); ++k) ordered[k]->index = static_cast<int>(k);
    next = std::max(1, static_cast<int>(ordered.size()));
}

}  // namespace

int clsGrammarParser::LoadGrammarFromBTS(clsTypedBTS& log) {
    return GuardedCall([&] { return LoadGrammarFromBTSBody(log); }, [this](const char* why) {
        loading_from_log = false;
        return FailLoad(why);
    });
}

int clsGrammarParser::LoadGrammarFromBTSBody(clsTypedBTS& log) {
    // The caller may hand in this parser's own log, which Reset empties.
    clsTypedBTS stored(log);
    Reset();
    loading_from_log = true;
    keep_log = false;
    if (!ValidGramParserBTS(stored)) {
        ReportError(GP_FLAG_ERROR, GPE_INVALID_BTS, -1, -1, nullptr, nullptr, nullptr);
        loading_from_log = false;
        return GP_FLAG_ERROR;
    }
    header.grammar_format = 0;

    int result = 0;
    if (stored.KeyExists(GP_ROOT_IDX, -1)) {
        clsTypedBTS record(4096);
        stored.GetBTS(record, GP_GRAM_BTS, false, stored.GetInt(GP_ROOT_IDX, -1));
        std::unique_ptr<clsGramParseTree> owned(CreateParseTree(true, false, -1));
        clsGramParseTree* doc = owned.get();
        result = doc->LoadFromBTS(record, "");
        header.grammar_format = doc->GetGrammarFormat();
        const char* label = StringOf(stored, GP_LABEL);
        if (label != nullptr) doc->header.Label(label);
        const char* uri = StringOf(record, GP_URI);
        const TQSTRING::fString key(uri != nullptr && std::strcmp(uri, GP_BUFFER_GRAMMAR) == 0
                                        ? GP_BUFFER_GRAMMAR
                                        : doc->uriRecord.uri.c_str());
        load_trees.insert(std::make_pair(key, doc));
        main_tree = owned.release();
    }

    // Failed external documents show up as failed references when compiling.
    LoadExtRefBTS(stored);
    NumberDensely(load_trees, tree_counter);

    if (main_tree != nullptr) {
        result |= TreeToMap();
        // A copy: setting the root rewrites the header it is read from.
        const TQSTRING::fString root(main_tree->header.Root().c_str());
        if (main_tree->header.root_declared)
            result |= SetRootInternal(false, root, main_tree);
        else
            SetRootInternal(false, TQSTRING::fString(""), nullptr);
        header = main_tree->header;
    }
    log_tree = stored;
    // The operations are not replayed (the stored text holds them), but the next
    // logged edit follows them in the log.
    edit_op_count = OperationCount(stored);
    loading_from_log = false;
    ReleaseTreeMemory();
    return result;
}

namespace {

// Points every reference to `gone` at `kept`.
void RetargetReferences(clsGrammarParser::TreeMap& documents, clsGramParseTree* gone, clsGramParseTree* kept) {
    for (auto& doc : documents)
        for (auto& ref : doc.second->externalRefs)
            if (ref.second.tree == gone) ref.second.tree = kept;
}

}  // namespace

int clsGrammarParser::LoadExtRefBTS(clsTypedBTS log) {
    int result = 0;
    const bool hasRoot = log.KeyExists(GP_ROOT_IDX, -1);
    const int root = hasRoot ? log.GetInt(GP_ROOT_IDX, -1) : -1;
    // The records by URI, found once: a log of n documents that refer to one
    // another is rebuilt in n log n, not n * n.
    std::multimap<std::string, int> recordsByUri;
    const int records = log.GetInt(GP_NUM_OF_GRAM, -1);
    for (int i = 0; i < records; ++i) {
        if (hasRoot && i == root) continue;
        clsTypedBTS record(4096);
        if (!log.GetBTS(record, GP_GRAM_BTS, false, i)) continue;
        const char* uri = StringOf(record, GP_URI);
        if (uri != nullptr) recordsByUri.emplace(uri, i);
    }
    while (!pending_trees.empty()) {
        TreeMap batch;
        batch.swap(pending_trees);
        std::vector<std::pair<TQSTRING::fString, clsGramParseTree*>> toLoad;
        for (auto& entry : batch) {
            auto placed = load_trees.insert(entry);
            if (placed.second || placed.first->second == entry.second) {
                toLoad.push_back(entry);
                continue;
            }
            // The URI already has a document (the main one, whose key was not
            // known while it was rebuilt): the duplicate goes.
            for (TreeMap* documents : {&load_trees, &tree_map, &pending_trees, &batch})
                RetargetReferences(*documents, entry.second, placed.first->second);
            delete entry.second;
        }
        for (auto& entry : toLoad) {
            clsGramParseTree* doc = entry.second;
            const auto found = recordsByUri.equal_range(entry.first.c_str());
            for (auto at = found.first; at != found.second; ++at) {
                clsTypedBTS record(4096);
                if (!log.GetBTS(record, GP_GRAM_BTS, false, at->second)) continue;
                // As on the load road, the document keeps the root it declares:
                // the rule name that the document was first asked for is no root.
                doc->LoadFromBTS(record, "");
                // The document already stands in load_trees under this URI; a
                // second key for the same document would free it twice.
            }
            result |= doc->status;
        }
    }
    return result;
}
