// The loading road of the grammar parser object: copies and reset, the document
// maps, loading the documents that external references name, and the two text
// loads (URI and memory buffer) that parse, compile, set the root and reduce
// the status bits to one result.
#include <cstring>
#include <memory>
#include <string>

#include "core/GuardedCall.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

const char kBufferGrammarKey[] = "Buffer_Grammar";
const char kEditGrammarURI[] = "Edit_Grammar";

// The one result of a load: fatal before error before warning.
int ReduceStatus(int bits) {
    if (bits & GP_FLAG_FATAL) return GP_FLAG_FATAL;
    if (bits & GP_FLAG_ERROR) return GP_FLAG_ERROR;
    if (bits & GP_FLAG_WARNING) return GP_FLAG_WARNING;
    return 0;
}

}  // namespace

clsGrammarParser::clsGrammarParser(const clsGrammarParser& other)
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
    *this = other;
}

clsGrammarParser& clsGrammarParser::operator=(const clsGrammarParser& other) {
    if (this == &other) return *this;
    rule_map = other.rule_map;
    rule_texts = other.rule_texts;
    referenced_rules = other.referenced_rules;
    base_uri = other.base_uri;
    header = other.header;
    log_tree = other.log_tree;
    edit_op_count = other.edit_op_count;
    callback_data = other.callback_data;
    logging_callback = other.logging_callback;
    unnamed_rule_counter = other.unnamed_rule_counter;
    return *this;
}

void clsGrammarParser::Reset() {
    rule_map.Reset();
    edit_log.operations.NewBTS(4096);
    edit_log.errors.clear();
    edit_log.warnings.clear();
    ReleaseTreeMap();
    edit_op_count = 0;
    rule_texts.clear();
    ReleasePendingTrees();
    log_tree.NewBTS(4096);
    referenced_rules.clear();
    tree_counter = 1;
    main_tree = nullptr;
    loading_from_log = false;
    unnamed_rule_counter = 0;
    header.Reset();
    StartLoadBudget();
}

void clsGrammarParser::StartLoadBudget() {
    load_documents = 0;
    load_fetched_bytes = 0;
    load_limit_reached = false;
}

void clsGrammarParser::ReleasePendingTrees() {
    if (pending_trees.empty()) return;
    std::set<clsGramParseTree*> gone;
    for (auto& entry : pending_trees) gone.insert(entry.second);
    // No reference may keep pointing at a document that is freed here.
    auto unlink = [&gone](TreeMap& documents) {
        for (auto& doc : documents)
            for (auto& ref : doc.second->externalRefs)
                if (gone.count(ref.second.tree)) ref.second.tree = nullptr;
    };
    unlink(tree_map);
    unlink(load_trees);
    for (clsGramParseTree* doc : gone) {
        for (auto& ref : doc->externalRefs) ref.second.tree = nullptr;
        delete doc;
    }
    pending_trees.clear();
}

void clsGrammarParser::SetMode(const char* mode) {
    const TQSTRING::fString m((mode != nullptr && std::strcmp(mode, "dtmf") == 0) ? "dtmf" : "voice");
    header.Mode(m);
    header.mode_declared = true;
    if (main_tree != nullptr) {
        main_tree->header.Mode(m);
        main_tree->header.mode_declared = true;
    }
}

bool clsGrammarParser::ExistingURI(const char* uri) { return tree_map.count(TQSTRING::fString(uri)) != 0; }

const char* clsGrammarParser::GetURI() {
    return main_tree != nullptr ? main_tree->uriRecord.uri.c_str() : kEditGrammarURI;
}

void clsGrammarParser::GetIdxToURIMap(std::map<int, TQSTRING::fString>& out) {
    for (auto& entry : tree_map) out.insert(std::make_pair(entry.second->index, entry.first));
}

void clsGrammarParser::AddNewTreesToMap() {
    // A URI of tree_map never gets a second document (GetTreePtr looks there
    // first), so no key of load_trees is already present.
    tree_map.insert(load_trees.begin(), load_trees.end());
    load_trees.clear();
}

void clsGrammarParser::ReleaseTreeMemory() {
    for (TreeMap* documents : {&tree_map, &load_trees})
        for (auto& entry : *documents)
            if (entry.second->memoryPool != nullptr) entry.second->ReleaseParseMemory();
}

int clsGrammarParser::LoadExtRef() {
    int result = 0;
    while (!pending_trees.empty()) {
        TreeMap batch;
        batch.swap(pending_trees);
        for (auto& entry : batch) load_trees.insert(entry);
        for (auto& entry : batch) {
            entry.second->LoadFromURI(entry.first.c_str(), "", true);
            result |= entry.second->status;
        }
    }
    return result;
}

int clsGrammarParser::LoadGrammarFromURI(const char* uri, bool keepLog) {
    return GuardedCall([&] { return LoadGrammarFromURIBody(uri, keepLog); },
                       [this](const char* why) { return FailLoad(why); });
}

int clsGrammarParser::LoadGrammarFromURIBody(const char* uri, bool keepLog) {
    Reset();
    keep_log = keepLog;
    if (uri == nullptr) uri = "";
    TQSTRING::fString target;
    TQSTRING::fString fragment;
    int bits = 0;
    if (IsBuiltinGrammarURI(uri)) {
        target = uri;
        fragment = "";
    } else {
        bits = ResURI(uri, target, fragment);
        if (bits & GP_FLAG_ERROR) return GP_FLAG_FATAL;
    }
    std::unique_ptr<clsGramParseTree> doc(CreateParseTree(true, false, -1));
    load_trees.insert(std::make_pair(target, doc.get()));
    main_tree = doc.release();
    bits |= main_tree->LoadFromURI(target.c_str(), fragment.c_str(), true);
    return FinishLoad(bits, keepLog);
}

int clsGrammarParser::LoadGrammarFromBuffer(const char* text, int length, bool keepLog) {
    return GuardedCall([&] { return LoadGrammarFromBufferBody(text, length, keepLog); },
                       [this](const char* why) { return FailLoad(why); });
}

int clsGrammarParser::LoadGrammarFromBufferBody(const char* text, int length, bool keepLog) {
    Reset();
    keep_log = keepLog;
    std::unique_ptr<clsGramParseTree> doc(CreateParseTree(true, false, -1));
    load_trees.insert(std::make_pair(TQSTRING::fString(kBufferGrammarKey), doc.get()));
    main_tree = doc.release();
    if (text == nullptr || length < 0) length = 0;
    int bits = main_tree->LoadFromBuffer(text != nullptr ? text : "", static_cast<unsigned>(length),
                                         kBufferGrammarKey, true);
    return FinishLoad(bits, keepLog);
}

int clsGrammarParser::FinishLoad(int bits, bool keepLog) {
    const int failed = GP_FLAG_ERROR | GP_FLAG_FATAL;
    if ((bits & failed) == 0) bits |= LoadExtRef();
    if ((bits & failed) == 0) {
        bits |= TreeToMap();
        if (main_tree->header.root_declared)
            bits |= SetRootInternal(false, main_tree->header.Root(), main_tree);
        else
            SetRootInternal(false, TQSTRING::fString(""), nullptr);
    } else {
        // A failed load keeps its documents and their messages for the
        // document map and the grammar log, compiled or not.
        AddNewTreesToMap();
    }
    // Documents that a failed document asked for were never loaded.
    ReleasePendingTrees();
    // Past one of the load's bounds, nothing it fetched is kept.
    if (load_limit_reached) DropDocumentTexts();
    header = main_tree->header;
    // The check and the grammar log need no syntax tree: it goes first.
    ReleaseTreeMemory();
    // The parsers never finish a parse through a left recursion: the grammar
    // loads all the same, but its user learns why no sentence will parse.
    const auto start = rule_map.equal_range(CreateStartRuleSymbol());
    if ((bits & failed) == 0 && start.first != start.second && CheckLeftRecursion(false, GP_FLAG_WARNING))
        bits |= GP_FLAG_WARNING;
    if (keepLog) ToBTS();
    return ReduceStatus(bits);
}

void clsGrammarParser::DropDocumentTexts() {
    for (TreeMap* documents : {&tree_map, &load_trees}) {
        for (auto& entry : *documents) {
            clsGramParseTree* doc = entry.second;
            // Nothing of these documents is compiled: no rule needs keeping.
            doc->ruleDefinitions.clear();
            doc->ReleaseParseMemory();
            doc->rawText = "";
            doc->transformedText = "";
        }
    }
}

int clsGrammarParser::FailLoad(const char* why) {
    try {
        // The largest holdings go first, so that the message below finds room.
        rule_map.Reset();
        rule_texts.clear();
        referenced_rules.clear();
        log_tree.NewBTS(4096);
        DropDocumentTexts();
        ReleasePendingTrees();
        AddNewTreesToMap();
        if (main_tree != nullptr) {
            header = main_tree->header;
            main_tree->ReportError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, why);
        } else {
            ReportError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, why);
        }
    } catch (...) {
        // Still no room: the result alone tells.
    }
    return GP_FLAG_FATAL;
}
