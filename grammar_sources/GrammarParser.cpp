// Grammar parser object: documents and message delivery.
#include "grammar_sources/GrammarParser.h"

#include <string>

#include "core/clsCS.h"
#include "grammar_sources/GramParseTree.h"
#include "uritools.h"

namespace {

// Held around every call of any parser's logging callback, so callbacks are
// never entered concurrently.
clsCS& ReportLock() {
    // A function-local static gives all parser objects in the process the same lock, created on
    // the first call.
    static clsCS lock;
    return lock;
}

}  // namespace

clsGrammarParser::clsGrammarParser(LoggingCallback callback, void* data, const char* base)
    : main_tree(nullptr),
      callback_data(nullptr),
      logging_callback(nullptr),
      edit_op_count(0),
      log_tree(4096),
      keep_log(false),
      tree_counter(1),
      loading_from_log(false),
      unnamed_rule_counter(0),
      load_documents(0),
      load_fetched_bytes(0),
      load_limit_reached(false) {
    // The callback goes in before the base URI, because SetBaseURI reports an unresolvable base
    // through it.
    RegisterLoggingCallback(callback, data);
    SetBaseURI(base);
}

// Documents made for external references and never loaded are this object's
// too: they go with it.
clsGrammarParser::~clsGrammarParser() {
    // main_tree needs no delete of its own: the loads enter the main document in load_trees, so it
    // is freed here with the others.
    ReleaseTreeMap();
    for (auto& entry : pending_trees) delete entry.second;
}

void clsGrammarParser::RegisterLoggingCallback(LoggingCallback callback, void* data) {
    logging_callback = callback;
    callback_data = data;
}

// The new base is resolved against the old one, which is still empty during construction. The
// result lands in a local first, so base_uri changes only after success. A failed resolution has
// already been reported by ResURI when the working directory takes over.
void clsGrammarParser::SetBaseURI(const char* base) {
    if (base != nullptr) {
        TQSTRING::fString resolved;
        TQSTRING::fString fragment;
        if ((ResURI(base, resolved, fragment) & GP_FLAG_ERROR) == 0) {
            base_uri = resolved;
            return;
        }
    }
    GetWorkingDirectory(base_uri);
}

clsGramParseTree* clsGrammarParser::CreateParseTree(bool is_main, bool is_edit, int index) {
    int scope = index;
    // tree_counter starts at 1, which keeps scope 0 for the main grammar and edit texts. After a
    // Reset, two further documents asked for with -1 get 1 and 2; an explicit index leaves the
    // counter alone.
    if (scope == -1) scope = (is_main || is_edit) ? 0 : tree_counter++;
    return new clsGramParseTree(keep_log, this, scope);
}

// pending_trees is not searched, so a document that is still waiting to be loaded also gives null
// here.
clsGramParseTree* clsGrammarParser::GetTreePtr(const char* uri) {
    const TQSTRING::fString key(uri);
    auto found = tree_map.find(key);
    if (found != tree_map.end()) return found->second;
    found = load_trees.find(key);
    return found != load_trees.end() ? found->second : nullptr;
}

// main_tree is not cleared here and may point at a freed document afterwards; Reset sets it to
// null itself.
void clsGrammarParser::ReleaseTreeMap() {
    for (auto& entry : tree_map) delete entry.second;
    for (auto& entry : load_trees) delete entry.second;
    tree_map.clear();
    load_trees.clear();
}

int clsGrammarParser::ResURI(const char* uri, TQSTRING::fString& resolved, TQSTRING::fString& fragment) {
    T_URI record;
    // Indexed by the result of ResolveURI: a result of 2, for example, reports
    // GPE_INVALID_BASE_URI. Entry 0 only fills the place of a result that is never looked up.
    static const GramParserErrCode kFailures[] = {GPE_NONE, GPE_INVALID_URI, GPE_INVALID_BASE_URI,
                                                  GPE_URI_RESOLVE_FAILED};
    const int result = ResolveURI(record, uri, base_uri.c_str());
    if (result >= 1 && result <= 3) {
        ReportError(GP_FLAG_ERROR, kFailures[result], -1, -1, nullptr, nullptr, uri);
        return 1;
    }
    if (record.schemeKind == T_URI::SCHEME_OTHER) {
        ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_SCHEME, -1, -1, record.scheme.c_str(), nullptr,
                    record.uri.c_str());
        return 1;
    }
    // Both outputs are written only on this success path; after a return of 1 the caller's strings
    // are as they were.
    fragment = record.hasFragment ? record.fragment.c_str() : "";
    resolved = record.uri.c_str();
    return 0;
}

// A parser without a callback takes no lock: a silent load (the grammar
// manager's, under its own lock) must never wait for a callback that is
// itself waiting for that lock.
void clsGrammarParser::ReportError(int flags, const char* text) {
    if (logging_callback == nullptr) return;
    clsMomentaryLock hold(&ReportLock());
    logging_callback(text, flags, callback_data);
}

void clsGrammarParser::ReportError(int flags, GramParserErrCode code, int line, int column, const char* token,
                                   const char* sourceLine, const char* extraText) {
    // Without a callback the message would go nowhere, so the work of rendering it is skipped too.
    if (logging_callback == nullptr) return;
    const GramParserMessage message(code, flags, line, column, "", sourceLine, token, extraText);
    TQSTRING::fString text;
    FormatGramParserMessage(message, text);
    // Rendering is finished before this call, so the process-wide lock is held for the delivery
    // alone.
    ReportError(flags, text.c_str());
}

void clsGrammarParser::ReportEditError(int flags, GramParserErrCode code, int line, int column, const char* token,
                                       const char* sourceLine, const char* extraText) {
    // The edit log is filled before delivery and independently of it: a parser without a callback
    // still records its messages here, although ReportError then returns at once.
    if (keep_log)
        edit_log.AddMessage(flags, GramParserMessage(code, flags, line, column, "", sourceLine, token, extraText));
    ReportError(flags, code, line, column, token, sourceLine, extraText);
}
