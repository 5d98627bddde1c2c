// Grammar manager: the label map, its nodes and their loads.
#include "grammar_api/GrammarManager.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/GuardedCall.h"
#include "grammar_sources/GramIO.h"
#include "parsing/CompiledGrammarSet.h"
#include "parsing/T_SRGSLogSet.h"

namespace {

const char kGrammarKey[] = "TQSG_GRAMMAR_BTS";
const char kParserKey[] = "TQSG_PARSER_BTS";

// Messages are formatted into a buffer of this size; a long label is cut.
const size_t kMessageBytes = 256;

// Any other text passes, paths and URIs among them, because FindOrLoadNode uses the label itself
// as the address to load.
bool ValidLabel(const char* label) { return label != nullptr && *label != '\0'; }

// Sets the string `name` of the sub-tree `key`, when the tree has that sub-tree.
void SetStringInSubTree(clsTypedBTS& tree, const char* key, const char* name, const char* text) {
    clsTypedBTS sub(4096);
    // The sub-tree is read into a separate object, edited there and added back under its key. A
    // tree without that key is left as it was.
    if (!tree.GetBTS(sub, key, false, -1)) return;
    sub.AddString(text, name, -1);
    tree.AddBTS(sub, key, -1, 0);
}

// A stored grammar file loaded under a label says that label in its grammar
// log, its source header and its compiled header.
void RelabelStoredGrammarFile(clsTypedBTS& tree, const char* label) {
    clsTypedBTS sub(4096);
    // The inner headers are edited in sub first, and sub goes back into the tree after both; the
    // other order would store the old label.
    if (tree.GetBTS(sub, kGrammarKey, false, -1)) {
        SetStringInSubTree(sub, "GRAM_PARSER_LOG", "GP_LABEL", label);
        SetStringInSubTree(sub, "HEADER_BTS", "LABEL", label);
        tree.AddBTS(sub, kGrammarKey, -1, 0);
    }
    if (tree.GetBTS(sub, kParserKey, false, -1)) {
        SetStringInSubTree(sub, "TQSG_HEADER", "LABEL", label);
        tree.AddBTS(sub, kParserKey, -1, 0);
    }
}

// The error and the fatal bit of a load result.
bool LoadFailed(int result) { return (result & 5) != 0; }

}  // namespace

// ---- logger ---------------------------------------------------------------

void TQSG_Logger::RegisterLoggingCallback(LoggingCallback cb, void* data) {
    // The pointer is handed back untouched with each message, so what it refers to must last as
    // long as the registration.
    callback = cb;
    user_data = data;
}

TQSG_Logger::~TQSG_Logger() = default;

void TQSG_Logger::Log(const char* text, int level) {
    if (callback != nullptr) callback(text, level, user_data);
}

// ---- node -----------------------------------------------------------------

GrammarManagerNode::GrammarManagerNode() : cached_log(4096), log_cached(false) {}

GrammarManagerNode::~GrammarManagerNode() = default;

void GrammarManagerNode::RegisterLoggingCallback(LoggingCallback cb, void* data) {
    // The grammar is a logger with a registration of its own, so both get the pair; with just one
    // set, part of the messages would go elsewhere or be dropped.
    grammar.RegisterLoggingCallback(cb, data);
    TQSG_Logger::RegisterLoggingCallback(cb, data);
}

namespace {

// Runs an edit of the node's grammar under its lock; the cached log goes.
template <class Edit>
int EditNode(GrammarManagerNode& node, Edit edit) {
    // Held until the function returns, so the edit and the reset of the flag are one step for
    // other threads that take the lock.
    CriticalSectionHold hold(node.lock);
    const int result = edit(node.grammar);
    // Dropped whatever the edit returned: a refused edit costs one rebuild of the log, while a
    // stale log would describe an earlier grammar.
    node.log_cached = false;
    return result;
}

}  // namespace

// The lambdas here and below capture their arguments by reference, which works because EditNode
// runs them before it returns.
int GrammarManagerNode::AddRule(const char* name, const char* rhs) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.AddRule(name, rhs); });
}
int GrammarManagerNode::RemoveRule(const char* name) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.RemoveRule(name); });
}
int GrammarManagerNode::SetRoot(const char* name) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.SetRoot(name); });
}
int GrammarManagerNode::AddPhrase(const char* concept, const char* phrase) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.AddPhrase(concept, phrase); });
}
int GrammarManagerNode::RemoveConcept(const char* concept) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.RemoveConcept(concept); });
}
int GrammarManagerNode::SetConceptRepetition(int min, int max) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.SetConceptRepetition(min, max); });
}
int GrammarManagerNode::SetConceptRepetitionMin(int min) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.SetConceptRepetitionMin(min); });
}
int GrammarManagerNode::SetConceptRepetitionMax(int max) {
    return EditNode(*this, [&](SpeechGrammar& g) { return g.SetConceptRepetitionMax(max); });
}

int GrammarManagerNode::ResetGrammar() {
    return EditNode(*this, [](SpeechGrammar& g) {
        // Copied into a string of its own before the reset, then set again, so the grammar still
        // carries the label under which the manager files this node.
        const std::string label = g.Label();
        g.ResetGrammar();
        g.Label(label.c_str());
        return 0;
    });
}

int GrammarManagerNode::ValidateGrammar() {
    CriticalSectionHold hold(lock);
    return grammar.ValidateGrammar();
}

// This form is for nodes that other threads can already reach. The manager calls the unlocked one
// on a node that is not yet in its map.
int GrammarManagerNode::LoadGrammar(const char* label, const char* uri) {
    CriticalSectionHold hold(lock);
    return LoadGrammarUnlocked(label, uri);
}

// Running out of memory anywhere in a load (the relabelling, the compile) ends
// it as fatal, the grammar usable.
int GrammarManagerNode::LoadGrammarUnlocked(const char* label, const char* uri) {
    return GuardedCall([&] { return LoadGrammarUnguarded(label, uri); }, [this](const char* why) {
        log_cached = false;
        return grammar.FailLoad(why);
    });
}

int GrammarManagerNode::LoadGrammarUnguarded(const char* label, const char* uri) {
    int result;
    clsTypedBTS stored(4096);
    if (stored.OpenExistingBTS(uri) == 0) {
        if (label != nullptr) RelabelStoredGrammarFile(stored, label);
        result = grammar.LoadGrammarFromBTS(stored);
    } else {
        // Case-sensitive, as the scheme was always matched here.
        const bool http = TQSTRING::fString(uri).SubString(0, 5) == "http:";
        // One fetch serves both attempts: the text load below takes the bytes
        // (or the failure) fetched here instead of asking the server again.
        std::unique_ptr<clsGramPrefetch> fetched(http ? new clsGramPrefetch(uri) : nullptr);
        result = http ? grammar.LoadCompiledGrammarFromDownload(uri, fetched->Data(), fetched->Size()) : -1;
        // A compiled grammar keeps the label stored in it; whatever the URL gave
        // otherwise is grammar text, or nothing.
        if (result != 0 && result != 2) {
            result = grammar.LoadGrammarFromFile(uri);
            grammar.Label(label);
        }
    }
    log_cached = false;
    return result;
}

int GrammarManagerNode::LoadGrammarFromBuffer(const char* label, const char* text) {
    CriticalSectionHold hold(lock);
    log_cached = false;
    return GuardedCall([&] {
        const int result = grammar.LoadGrammarFromBuffer(text);
        grammar.Label(label);
        return result;
    }, [this](const char* why) { return grammar.FailLoad(why); });
}

int GrammarManagerNode::LoadGrammarFromObject(const char* label, SpeechGrammar& source) {
    CriticalSectionHold hold(lock);
    return GuardedCall([&] {
        const int result = source.ValidateGrammar();
        if (result == 0) {
            log_cached = false;
            grammar = source;
            grammar.Label(label);
        }
        return result;
    }, [this](const char* why) {
        log_cached = false;
        return grammar.FailLoad(why);
    });
}

int GrammarManagerNode::SetConceptPhraseLang(const char* language) {
    CriticalSectionHold hold(lock);
    // For other grammars the language is ignored, and the result is 0 all the same.
    if (grammar.IsConceptPhraseGrammar()) grammar.Language(language);
    return 0;
}

// The reference outlives the hold taken here. A caller that reads the tree while other threads may
// edit the node has to hold the node's lock itself, as AppendSREGrammar does; the lock must
// therefore allow the same thread to enter twice.
clsTypedBTS& GrammarManagerNode::SREGrammarFormat() {
    CriticalSectionHold hold(lock);
    return grammar.SREGrammarFormat();
}

clsTypedBTS& GrammarManagerNode::SRGSGrammarLog() {
    CriticalSectionHold hold(lock);
    // Built on first request after a change and then reused. NewBTS starts an empty tree, so
    // entries of the earlier log do not mix with the new ones. The caller gets the member itself,
    // which a later rebuild overwrites.
    if (!log_cached) {
        cached_log.NewBTS(4096);
        log_cached = true;
        grammar.SRGSGrammarLog(cached_log);
    }
    return cached_log;
}

// ---- manager --------------------------------------------------------------

GrammarManager::GrammarManager() = default;

GrammarManager::~GrammarManager() = default;

// Applies to the manager's own messages and to nodes made later. Nodes already in the map keep the
// callback they have.
void GrammarManager::RegisterLoggingCallback(LoggingCallback cb, void* data) {
    CriticalSectionHold hold(lock);
    TQSG_Logger::RegisterLoggingCallback(cb, data);
}

// Both values are copied under one hold, so a callback is not paired with the user data of another
// registration.
void GrammarManager::ReadCallback(LoggingCallback& cb, void*& data) {
    CriticalSectionHold hold(lock);
    cb = callback;
    data = user_data;
}

void GrammarManager::Log(const char* text, int level) {
    LoggingCallback cb;
    void* data;
    ReadCallback(cb, data);
    // Called after ReadCallback has released its hold, so a slow client does not block other
    // threads at this point.
    if (cb != nullptr) cb(text, level, data);
}

void GrammarManager::LogInvalidLabel(const char* label) {
    char message[kMessageBytes];
    // A longer text is cut to 255 characters and the terminator. A null label is replaced because
    // %s needs a string.
    std::snprintf(message, sizeof message, "Grammar Manager: %s is not a valid identifier.", label ? label : "");
    Log(message, 1);
}

template <class Work>
auto GrammarManager::OnceLoaded(const TQSTRING::fString& key, Work work) -> decltype(work()) {
    for (;;) {
        NodePtr pending;
        {
            CriticalSectionHold hold(lock);
            auto found = loading.find(key);
            if (found == loading.end()) return work();
            pending = found->second;
        }
        // Its loading thread holds the node's lock until the outcome is in the
        // map; then look again.
        CriticalSectionHold wait(pending->lock);
    }
}

GrammarManager::NodePtr GrammarManager::FindOrMakeNode(const char* label, bool load) {
    if (!ValidLabel(label)) {
        LogInvalidLabel(label);
        return NodePtr();
    }
    const TQSTRING::fString key(label);
    // A new node is made outside the lock (its empty grammar parses a root
    // rule); a node another thread made meanwhile wins. A node to be loaded is
    // locked before its label is listed as loading and stays locked until the
    // outcome is in the map: callers of this label wait on it, callers of other
    // labels go on.
    struct NewNode {
        NodePtr node;
        bool locked = false;
        ~NewNode() {
            if (locked) node->lock.Unlock();
        }
    } fresh;
    bool loadHere = false;
    for (;;) {
        NodePtr found = OnceLoaded(key, [&]() -> NodePtr {
            auto known = nodes.find(key);
            if (known != nodes.end()) return known->second;
            if (!fresh.node) return NodePtr();
            if (!load) {
                fresh.node->RegisterLoggingCallback(callback, user_data);
                nodes.insert(std::make_pair(key, fresh.node));
                return fresh.node;
            }
            loading.insert(std::make_pair(key, fresh.node));
            loadHere = true;
            return NodePtr();
        });
        if (found) return found;
        if (loadHere) break;
        fresh.node.reset(new GrammarManagerNode());
        if (load) {
            fresh.node->lock.Lock(-1);
            fresh.locked = true;
        } else {
            fresh.node->grammar.Label(label);
        }
    }
    // Outside the manager's lock. The node has no callback yet: nobody hears.
    int result;
    try {
        result = fresh.node->LoadGrammarUnlocked(label, label);
    } catch (...) {
        EndLoad(key, fresh.node, false);
        throw;
    }
    const bool loaded = !LoadFailed(result);
    EndLoad(key, fresh.node, loaded);
    return loaded ? fresh.node : NodePtr();
}

void GrammarManager::EndLoad(const TQSTRING::fString& key, const NodePtr& node, bool keep) {
    CriticalSectionHold hold(lock);
    loading.erase(key);
    if (keep) {
        node->RegisterLoggingCallback(callback, user_data);
        nodes.insert(std::make_pair(key, node));
    }
}

GrammarManager::NodePtr GrammarManager::FindOrCreateNode(const char* label) { return FindOrMakeNode(label, false); }

GrammarManager::NodePtr GrammarManager::FindOrLoadNode(const char* label) { return FindOrMakeNode(label, true); }

void GrammarManager::RegisterLoggingCallback(const char* label, LoggingCallback cb, void* data) {
    // Makes an empty node for a new label, so a callback can be registered ahead of LoadGrammar,
    // which finds this node and reports that load to it.
    NodePtr node = FindOrCreateNode(label);
    if (!node) return;
    CriticalSectionHold hold(node->lock);
    node->RegisterLoggingCallback(cb, data);
}

int GrammarManager::SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri) {
    LoggingCallback cb;
    void* data;
    ReadCallback(cb, data);
    // A static function: the setting belongs to no label or node, so the manager's callback is
    // passed along for its messages.
    return SpeechGrammar::SetBuiltinGrammarURI(name, dtmf, uri, cb, data);
}

bool GrammarManager::IsGrammarLoaded(const char* label) {
    if (!ValidLabel(label)) {
        LogInvalidLabel(label);
        return false;
    }
    const TQSTRING::fString key(label);
    return OnceLoaded(key, [&] { return nodes.find(key) != nodes.end(); });
}

void GrammarManager::UnloadGrammars() {
    std::map<TQSTRING::fString, NodePtr> gone;
    {
        CriticalSectionHold hold(lock);
        gone.swap(nodes);
    }
    // The grammars are freed outside the lock (those still in use live on).
}

int GrammarManager::UnloadGrammar(const char* label) {
    if (!ValidLabel(label)) {
        LogInvalidLabel(label);
        return 1;
    }
    const TQSTRING::fString key(label);
    NodePtr gone;  // freed outside the lock
    const bool removed = OnceLoaded(key, [&] {
        auto found = nodes.find(key);
        if (found == nodes.end()) return false;
        gone = found->second;
        nodes.erase(found);
        return true;
    });
    return removed ? 0 : 1;
}

int GrammarManager::LoadGrammar(const char* label, const char* uri) {
    NodePtr node = FindOrCreateNode(label);
    if (!node) return 1;
    // Runs under the node's lock, not the manager's, so other labels stay usable during a long
    // load. A node that exists already is loaded in place, and whoever holds it sees the new
    // grammar.
    const int result = node->LoadGrammar(label, uri);
    // A failed load removes the label even if it had a usable grammar before; a later request
    // starts with a new node.
    if (LoadFailed(result)) {
        // Only this load's node goes: another thread may have unloaded the
        // label and loaded it again meanwhile.
        const TQSTRING::fString key(label);
        // Declared before the hold and so destroyed after it: locals go in reverse order.
        NodePtr gone;
        CriticalSectionHold hold(lock);
        auto found = nodes.find(key);
        if (found != nodes.end() && found->second == node) {
            gone = found->second;
            nodes.erase(found);
        }
    }
    return result;
}

int GrammarManager::AppendSREGrammar(CompiledGrammarSet* set, T_SRGSLogSet* logs, const char* label) {
    if (!ValidLabel(label)) {
        LogInvalidLabel(label);
        return 1;
    }
    if (set == nullptr || logs == nullptr) return 1;
    // This first attempt is silent, because a node being loaded here has no callback yet.
    NodePtr node = FindOrLoadNode(label);
    if (!node) {
        // Once more with the callback, so that the client hears why.
        if (LoadFailed(LoadGrammar(label, label))) {
            char message[kMessageBytes];
            std::snprintf(message, sizeof message, "Grammar Manager could not activate grammar %s.", label);
            Log(message, 1);
            return 1;
        }
        // Normally finds the node just loaded. It is null if another thread has unloaded the label
        // since and the new load fails.
        node = FindOrLoadNode(label);
        if (!node) return 1;
    }
    // Held over both calls, so the image and the log describe the same state of the grammar even
    // if another thread is waiting to edit it.
    CriticalSectionHold hold(node->lock);
    // An image the set refuses gets no log either: log i stays grammar i's.
    if (!set->AppendGrammarFile(node->SREGrammarFormat(), "", "", 1.0)) return 1;
    logs->AppendLogBTS(node->SRGSGrammarLog());
    return 0;
}

namespace {

// Runs a node operation on the label's node, created empty when absent.
template <class Operation>
int OnNode(GrammarManager& manager, const char* label, Operation operation) {
    // A label not seen before gets an empty node even if the operation then fails or just checks.
    // An invalid label has been logged by now and gives 1; otherwise the result is the operation's
    // own.
    GrammarManager::NodePtr node = manager.FindOrCreateNode(label);
    return node ? operation(*node) : 1;
}

}  // namespace

int GrammarManager::ResetGrammar(const char* label) {
    return OnNode(*this, label, [](GrammarManagerNode& n) { return n.ResetGrammar(); });
}
int GrammarManager::ValidateGrammar(const char* label) {
    return OnNode(*this, label, [](GrammarManagerNode& n) { return n.ValidateGrammar(); });
}
int GrammarManager::SetRoot(const char* label, const char* rule) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.SetRoot(rule); });
}
int GrammarManager::AddRule(const char* label, const char* name, const char* rhs) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.AddRule(name, rhs); });
}
int GrammarManager::RemoveRule(const char* label, const char* name) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.RemoveRule(name); });
}
int GrammarManager::AddPhrase(const char* label, const char* concept, const char* phrase) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.AddPhrase(concept, phrase); });
}
int GrammarManager::RemoveConcept(const char* label, const char* concept) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.RemoveConcept(concept); });
}
int GrammarManager::SetConceptRepetition(const char* label, int min, int max) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.SetConceptRepetition(min, max); });
}
int GrammarManager::SetConceptRepetitionMin(const char* label, int min) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.SetConceptRepetitionMin(min); });
}
int GrammarManager::SetConceptRepetitionMax(const char* label, int max) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.SetConceptRepetitionMax(max); });
}
// Unlike LoadGrammar, a failed load leaves the node in the map under its label.
int GrammarManager::LoadGrammarFromBuffer(const char* label, const char* text) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.LoadGrammarFromBuffer(label, text); });
}
// If the source does not validate, an existing node keeps its grammar and a new one stays in the
// map empty.
int GrammarManager::LoadGrammarFromObject(const char* label, SpeechGrammar& source) {
    return OnNode(*this, label, [&](GrammarManagerNode& n) { return n.LoadGrammarFromObject(label, source); });
}
