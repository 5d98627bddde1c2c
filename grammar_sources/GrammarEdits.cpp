// Rule edits of the grammar parser object (add rules from ABNF rule text,
// remove a rule, set the root), the operation records that logged edits append
// to the grammar log, and the replay of stored operation records.
//
// Each logged operation's record carries only the messages of that operation:
// the edit log's message lists are emptied when a logged operation starts and
// again once its record is appended.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/GuardedCall.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

bool IsBlankText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (std::strchr(" \t\f\r\n", *p) == nullptr) return false;
    return true;
}

// A logged operation starts with no messages of earlier operations.
void StartLoggedOperation(GramParserEditLog& log) {
    log.errors.clear();
    log.warnings.clear();
}

// The operation tree made new with the kind and its one text.
void WriteOperationRecord(GramParserEditLog& log, int opId, const char* text) {
    log.operations.NewBTS(4096);
    log.operations.AddInt(static_cast<unsigned long>(opId), GP_OP_ID, -1);
    log.operations.AddString(text != nullptr ? text : "", GramParserOpTextKey(opId), -1);
}

void AddMessageList(clsTypedBTS& tree, const std::vector<GramParserMessage>& messages, const char* countKey,
                    const char* key) {
    tree.AddInt(static_cast<unsigned long>(messages.size()), countKey, -1);
    TQSTRING::fString text;
    for (size_t i = 0; i < messages.size(); ++i) {
        FormatGramParserMessage(messages[i], text);
        tree.AddString(text.c_str(), key, static_cast<long>(i));
    }
}

}  // namespace

const char* GramParserOpTextKey(int opId) {
    switch (opId) {
    case GP_OP_ADD_RULE: return GP_ADD_RULE_RAW_TEXT;
    case GP_OP_REMOVE_RULE: return GP_DEL_RULE_RULENAME;
    case GP_OP_SET_ROOT: return GP_SET_ROOT_RULENAME;
    default: return nullptr;
    }
}

int clsGrammarParser::AddRule(const char* text, bool keepLog, int format, const char* name, const char* alias) {
    return GuardedCall([&] { return AddRuleBody(text, keepLog, format, name, alias); },
                       [this](const char* why) {
                           // The rules stay as the edit left them; what it loaded goes.
                           try {
                               ReleasePendingTrees();
                               AddNewTreesToMap();
                               ReleaseTreeMemory();
                               ReportEditError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, why);
                           } catch (...) {
                           }
                           return GP_FLAG_FATAL;
                       });
}

int clsGrammarParser::AddRuleBody(const char* text, bool keepLog, int format, const char* name,
                                  const char* alias) {
    if (text == nullptr) text = "";
    keep_log = keepLog;
    StartLoadBudget();
    if (keepLog) {
        StartLoggedOperation(edit_log);
        WriteOperationRecord(edit_log, GP_OP_ADD_RULE, text);
    }
    if (format != 1) {
        ReportEditError(GP_FLAG_ERROR, GPE_NOT_ABNF_RULE, -1, -1, nullptr, nullptr, text);
        return GP_FLAG_ERROR;
    }
    if (IsBlankText(text)) {
        ReportEditError(GP_FLAG_ERROR, GPE_EMPTY_STRING, -1, -1, nullptr, nullptr, nullptr);
        return GP_FLAG_ERROR;
    }
    // The last rule of a text may leave out its closing semicolon.
    const std::string terminated = std::string(text) + ";";

    const std::unique_ptr<clsGramParseTree> owned(CreateParseTree(false, true, -1));
    clsGramParseTree* doc = owned.get();
    int bits = doc->LoadEditText(terminated.c_str());
    if ((bits & GP_FLAG_ERROR) == 0) {
        bits |= LoadExtRef();
        if ((bits & GP_FLAG_ERROR) == 0) {
            bits |= TreeToMapAddRule(doc, name, alias);
        } else {
            // Documents that were loaded but not compiled must not wait in
            // load_trees: their syntax memory is freed below, and a later
            // compile would read it.
            AddNewTreesToMap();
        }
    }
    if (keep_log) AddEditLog();
    ReleaseTreeMemory();
    return bits;
}

int clsGrammarParser::RemoveRule(const TQSTRING::fString& name, bool keepLog) {
    // keep_log stays as it is: the compiler removes rules in the middle of an
    // AddRule that may keep its log.
    if (keepLog) {
        StartLoggedOperation(edit_log);
        WriteOperationRecord(edit_log, GP_OP_REMOVE_RULE, name.c_str());
    }
    if (rule_map.find(name, 0) == rule_map.end()) {
        ReportEditError(GP_FLAG_ERROR, GPE_RULE_UNDEFINED, -1, -1, nullptr, nullptr, name.c_str());
        if (keepLog) AddEditLog();
        return GP_FLAG_ERROR;
    }
    const PCFG_Symbol sym = CreateNamedRuleSymbol(name.c_str(), name.c_str(), 0);
    std::set<PCFG_Symbol> removed;
    removed.insert(sym);
    RemoveRuleRecursive(rule_map, sym, removed);
    for (const PCFG_Symbol& s : removed) rule_map.erase(s);
    rule_texts.erase(sym);
    referenced_rules.erase(sym);
    if (keepLog) AddEditLog();
    return 0;
}

void clsGrammarParser::RemoveRuleRecursive(PCFG_RuleMap& map, const PCFG_Symbol& sym,
                                           std::set<PCFG_Symbol>& removed) {
    // Repeat chains nest one unnamed rule per repetition, so the walk keeps its
    // own stack; the set it fills is the same as a depth-first recursion's.
    std::vector<PCFG_Symbol> todo(1, sym);
    while (!todo.empty()) {
        const PCFG_Symbol current = todo.back();
        todo.pop_back();
        auto range = map.equal_range(current);
        for (auto it = range.first; it != range.second; ++it)
            for (const PCFG_Symbol& x : it->rhs)
                if (x.type == PCFG_Symbol::UR && removed.insert(x).second) todo.push_back(x);
    }
}

int clsGrammarParser::SetRoot(const TQSTRING::fString& name, bool keepLog) {
    keep_log = keepLog;
    if (keepLog) {
        StartLoggedOperation(edit_log);
        WriteOperationRecord(edit_log, GP_OP_SET_ROOT, name.c_str());
    }
    const int result = SetRootInternal(true, TQSTRING::fString(name), nullptr);
    if (keep_log) AddEditLog();
    return result;
}

int clsGrammarParser::AddEditLog() {
    ++edit_op_count;
    log_tree.AddInt(static_cast<unsigned long>(edit_op_count), GP_NUM_OF_OP, -1);
    AddMessageList(edit_log.operations, edit_log.warnings, GP_OP_NUM_OF_WNG, GP_OP_WNG);
    AddMessageList(edit_log.operations, edit_log.errors, GP_OP_NUM_OF_ERR, GP_OP_ERR);
    log_tree.AddBTS(edit_log.operations, GP_OP_BTS, edit_op_count - 1, 0);
    StartLoggedOperation(edit_log);
    return 0;
}

namespace {

// The operation's text, or null when the record has none of the string type.
const char* OperationText(const clsTypedBTS& op, int opId) {
    const char* key = GramParserOpTextKey(opId);
    if (key == nullptr || op.GetDataType(key, -1) != clsTypedBTS::BTS_STRING) return nullptr;
    return op.GetString(key, -1);
}

// A stored record that is no operation the parser knows: 313, and an error.
int RefuseRecord(clsGrammarParser& parser) {
    parser.ReportError(GP_FLAG_ERROR, GPE_INVALID_BTS, -1, -1, nullptr, nullptr, nullptr);
    return GP_FLAG_ERROR;
}

}  // namespace

int clsGrammarParser::ReplayOperationBTS(clsTypedBTS& op) {
    const int opId = op.GetDataType(GP_OP_ID, -1) == clsTypedBTS::BTS_INT ? op.GetInt(GP_OP_ID, -1) : -1;
    switch (opId) {
    case GP_OP_ADD_RULE: return ReplayAddRule(op);
    case GP_OP_REMOVE_RULE: return ReplayRemoveRule(op);
    case GP_OP_SET_ROOT: return ReplaySetRoot(op);
    default: return RefuseRecord(*this);
    }
}

int clsGrammarParser::ReplayAddRule(clsTypedBTS& op) {
    const char* text = OperationText(op, GP_OP_ADD_RULE);
    if (text == nullptr) return RefuseRecord(*this);
    return AddRule(text, false, 1, nullptr, nullptr);
}

int clsGrammarParser::ReplayRemoveRule(clsTypedBTS& op) {
    const char* text = OperationText(op, GP_OP_REMOVE_RULE);
    if (text == nullptr) return RefuseRecord(*this);
    return RemoveRule(TQSTRING::fString(text), false);
}

int clsGrammarParser::ReplaySetRoot(clsTypedBTS& op) {
    const char* text = OperationText(op, GP_OP_SET_ROOT);
    if (text == nullptr) return RefuseRecord(*this);
    return SetRoot(TQSTRING::fString(text), false);
}
