// Internal to grammar_api: the label-keyed registry behind TQGrammarManager.
// Every label maps to one node holding a grammar object, a lock of its own and
// the cached grammar log handed to recogniser grammar sets.
//
// Locks: the manager's lock guards the maps, a node's lock its grammar and log.
// An operation finds the node under the manager's lock, keeps a counted
// reference, releases the manager's lock and only then takes the node's. No
// fetch, compile or parse runs under the manager's lock. The silent load of an
// absent label as a URI runs under the new node's lock alone, the label listed
// as loading meanwhile: callers of that label wait for the node's lock and
// look again, callers of other labels go on. (The loading thread locks the new
// node before any other thread can reach it, and takes the manager's lock to
// list the label and to publish the outcome while it holds the node's: the
// order node, then manager, as in a callback that asks the manager under a
// node's lock.) Messages of the manager go to its callback after its lock
// is released; the grammar compiler's reports reach a node's callback under
// that node's lock.
#ifndef TQ_GRAMMAR_API_GRAMMARMANAGER_H
#define TQ_GRAMMAR_API_GRAMMARMANAGER_H

#include <map>

#include <boost/shared_ptr.hpp>

#include "TCriticalSection.h"
#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_api/SpeechGrammar.h"

class CompiledGrammarSet;
class T_SRGSLogSet;

// Passes messages to the client's logging callback.
class TQSG_Logger {
public:
    typedef void (*LoggingCallback)(const char* text, int level, void* user_data);

    TQSG_Logger() = default;
    TQSG_Logger(const TQSG_Logger&) = delete;
    TQSG_Logger& operator=(const TQSG_Logger&) = delete;

    virtual void RegisterLoggingCallback(LoggingCallback callback, void* user_data);
    virtual ~TQSG_Logger();
    // callback(text, level, user_data) when a callback is set.
    virtual void Log(const char* text, int level);

    LoggingCallback callback = nullptr;
    void* user_data = nullptr;
};

// Holds a critical section, taken without a time limit, for one scope.
class CriticalSectionHold {
public:
    explicit CriticalSectionHold(SRE::TCriticalSection& section) : section_(section) { section_.Lock(-1); }
    ~CriticalSectionHold() { section_.Unlock(); }
    CriticalSectionHold(const CriticalSectionHold&) = delete;
    CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

private:
    SRE::TCriticalSection& section_;
};

// One managed grammar. Every operation runs under `lock`; a caller that reads
// `grammar` directly holds `lock` for as long as it does.
class GrammarManagerNode : public TQSG_Logger {
public:
    GrammarManagerNode();

    // Hands the callback to the grammar, then keeps it.
    void RegisterLoggingCallback(LoggingCallback callback, void* user_data) override;
    ~GrammarManagerNode() override;

    // The grammar's edits; each drops the cached log.
    int AddRule(const char* name, const char* rhs);
    int RemoveRule(const char* name);
    int SetRoot(const char* name);
    int AddPhrase(const char* concept, const char* phrase);
    int RemoveConcept(const char* concept);
    int SetConceptRepetition(int min, int max);
    int SetConceptRepetitionMin(int min);
    int SetConceptRepetitionMax(int max);
    // Empties the grammar, keeping its label; 0.
    int ResetGrammar();
    int ValidateGrammar();

    // Loads `uri` as a stored tree (a stored grammar file takes `label`), else
    // for "http:" as a compiled grammar, else as grammar text labelled `label`.
    // The load result.
    int LoadGrammar(const char* label, const char* uri);
    // The same for a caller that holds `lock` already.
    int LoadGrammarUnlocked(const char* label, const char* uri);
    int LoadGrammarUnguarded(const char* label, const char* uri);
    int LoadGrammarFromBuffer(const char* label, const char* text);
    // Copies `source` under `label` only when its validation gives 0; that result.
    int LoadGrammarFromObject(const char* label, SpeechGrammar& source);
    // Sets the language of a concept-and-phrase grammar; 0.
    int SetConceptPhraseLang(const char* language);

    // The compiled image and the cached grammar log: references into the node,
    // valid while the caller holds `lock`.
    clsTypedBTS& SREGrammarFormat();
    clsTypedBTS& SRGSGrammarLog();

    SpeechGrammar grammar;
    SRE::TCriticalSection lock;
    clsTypedBTS cached_log;
    bool log_cached;
};

class GrammarManager : public TQSG_Logger {
public:
    typedef boost::shared_ptr<GrammarManagerNode> NodePtr;

    GrammarManager();

    // The manager's own callback, set and read as one pair under `lock`; nodes
    // keep the callback they were created with.
    void RegisterLoggingCallback(LoggingCallback callback, void* user_data) override;
    ~GrammarManager() override;
    // Reads the pair under `lock`, calls it after releasing `lock`.
    void Log(const char* text, int level) override;
    // One node's callback, created for an absent label.
    virtual void RegisterLoggingCallback(const char* label, LoggingCallback callback, void* user_data);

    int SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri);
    bool IsGrammarLoaded(const char* label);
    void UnloadGrammars();
    // 0 removed, 1 absent.
    int UnloadGrammar(const char* label);
    // The node's load result; a result with the error or the fatal bit removes
    // the label (unless it has been given another node meanwhile).
    int LoadGrammar(const char* label, const char* uri);
    // Appends the label's compiled image and its grammar log, loading an absent
    // label as a URI first; 0 appended, 1 neither.
    int AppendSREGrammar(CompiledGrammarSet* set, T_SRGSLogSet* logs, const char* label);

    // The node operation of the same name on the label, created empty when
    // absent; 1 for an invalid label.
    int ResetGrammar(const char* label);
    int ValidateGrammar(const char* label);
    int SetRoot(const char* label, const char* rule);
    int AddRule(const char* label, const char* name, const char* rhs);
    int RemoveRule(const char* label, const char* name);
    int AddPhrase(const char* label, const char* concept, const char* phrase);
    int RemoveConcept(const char* label, const char* concept);
    int SetConceptRepetition(const char* label, int min, int max);
    int SetConceptRepetitionMin(const char* label, int min);
    int SetConceptRepetitionMax(const char* label, int max);
    int LoadGrammarFromBuffer(const char* label, const char* text);
    int LoadGrammarFromObject(const char* label, SpeechGrammar& source);

    // The label's node, an empty one inserted when absent; empty for an
    // invalid label.
    NodePtr FindOrCreateNode(const char* label);
    // The label's node, the label loaded silently as a URI when absent; empty
    // for an invalid label or a load with the error or the fatal bit.
    NodePtr FindOrLoadNode(const char* label);

    std::map<TQSTRING::fString, NodePtr> nodes;
    // Labels being loaded silently, each with the node its loading thread holds
    // locked until the outcome is in `nodes`.
    std::map<TQSTRING::fString, NodePtr> loading;
    SRE::TCriticalSection lock;

private:
    // The manager's callback and user data, read as one pair under `lock`.
    void ReadCallback(LoggingCallback& cb, void*& data);
    // Sends "... is not a valid identifier." for the label.
    void LogInvalidLabel(const char* label);
    // The label's node; when absent, a new one, empty or loaded from the label.
    NodePtr FindOrMakeNode(const char* label, bool load);
    // Runs `work` under `lock` once `key` is not being loaded, waiting for the
    // loading thread otherwise.
    template <class Work>
    auto OnceLoaded(const TQSTRING::fString& key, Work work) -> decltype(work());
    // Ends the silent load of `node` under `key`: the label leaves `loading`,
    // the node goes into `nodes` when `keep`. The caller releases the node's
    // lock afterwards.
    void EndLoad(const TQSTRING::fString& key, const NodePtr& node, bool keep);
};

#endif
