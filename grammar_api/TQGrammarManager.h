// The exported grammar manager: servers load grammars by label, edit them and
// append their compiled images and grammar logs to recogniser grammar sets.
// Any number of threads may call one manager at once (not while it is built or
// destroyed); work on one label is serialised, different labels run in
// parallel.
//
// Logging callbacks: (message text, level, user data). A grammar's callback is
// the manager's at the time its label was first used, unless set for the label.
// Callbacks run under the grammar's lock and the grammar compiler's report
// lock: a callback may call IsGrammarLoaded or UnloadGrammar, but must not call
// any operation that works on a grammar (loads, edits, appends, language and
// mode reads), on this manager or any other, or it may deadlock.
#ifndef TQ_GRAMMAR_API_TQGRAMMARMANAGER_H
#define TQ_GRAMMAR_API_TQGRAMMARMANAGER_H

#include "grammar_api/SpeechGrammar.h"
#include "parsing/SREGrammarSet.h"

class GrammarManager;

class TQGrammarManager {
public:
    typedef void (*LoggingCallback)(const char* text, int level, void* user_data);

    TQGrammarManager();
    TQGrammarManager(LoggingCallback callback, void* user_data);
    ~TQGrammarManager();
    TQGrammarManager(const TQGrammarManager&) = delete;
    TQGrammarManager& operator=(const TQGrammarManager&) = delete;

    // The manager's own messages and the grammars of labels used from now on.
    void RegisterLoggingCallback(LoggingCallback callback, void* user_data);
    // One label's grammar (created empty when the label is absent).
    void RegisterLoggingCallback(const char* label, LoggingCallback callback, void* user_data);
    int SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri);

    bool IsGrammarLoaded(const char* label);
    void UnloadGrammars();
    // 0 removed, 1 absent.
    int UnloadGrammar(const char* label);
    // 0 or 2 loaded; 1 or 4 failed, and the label is removed.
    int LoadGrammar(const char* label, const char* uri);
    // The load result; the label stays whatever the result.
    int LoadGrammarFromBuffer(const char* label, const char* text);
    // The grammar's validation result; only on 0 is it copied under the label.
    int LoadGrammarFromObject(const char* label, SpeechGrammar& grammar);
    // Appends the label's compiled image and grammar log to the set, loading an
    // absent label as a URI first; 0 appended, 1 neither.
    int AppendSREGrammar(SREGrammarSet& set, const char* label);

    // Edits; an absent label gets an empty grammar first. 1 for an invalid label.
    int ResetGrammar(const char* label);
    int ValidateGrammar(const char* label);
    int SetRoot(const char* label, const char* rule);
    int AddRule(const char* label, const char* name, const char* rhs);
    int RemoveRule(const char* label, const char* rule);
    int AddPhrase(const char* label, const char* concept, const char* phrase);
    int RemoveConcept(const char* label, const char* concept);
    int SetConceptRepetition(const char* label, int min, int max);
    int SetConceptRepetitionMin(const char* label, int min);
    int SetConceptRepetitionMax(const char* label, int max);

    // These three load an absent label as a URI and do nothing when that fails.
    // The language of a concept-and-phrase grammar; always 0.
    int SetConceptPhraseLang(const char* label, const char* language);
    // A copy of the language, kept for the calling thread until its next
    // GrammarLanguage call; "" without a grammar.
    const char* GrammarLanguage(const char* label);
    // "voice" or "dtmf" (static texts); "" without a grammar.
    const char* GrammarMode(const char* label);

private:
    GrammarManager* impl;
};

#endif
