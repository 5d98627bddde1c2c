// Grammar manager facade: forwards to the manager; the language and mode reads
// go to the managed grammar under its lock.
#include "grammar_api/TQGrammarManager.h"

#include <cstring>
#include <string>

#include "grammar_api/GrammarManager.h"

// Puts a plain interface in front of one GrammarManager, which this object creates, owns and
// deletes. The editing and loading calls pass their arguments on and return the manager's result.
// The language and mode calls instead fetch the label's node first, and the two that read the
// grammar hold the node's lock while they do so. Their results outlive that lock because they are
// static texts or a copy kept for the calling thread.
TQGrammarManager::TQGrammarManager() : impl(new GrammarManager()) {}

// The manager is built first and told of the callback afterwards, so its constructor runs without
// one.
TQGrammarManager::TQGrammarManager(LoggingCallback callback, void* user_data) : impl(new GrammarManager()) {
    impl->RegisterLoggingCallback(callback, user_data);
}

TQGrammarManager::~TQGrammarManager() {
    // Copying is deleted in the class, so no second object can delete the same manager.
    delete impl;
    impl = nullptr;
}

void TQGrammarManager::RegisterLoggingCallback(LoggingCallback callback, void* user_data) {
    impl->RegisterLoggingCallback(callback, user_data);
}

void TQGrammarManager::RegisterLoggingCallback(const char* label, LoggingCallback callback, void* user_data) {
    impl->RegisterLoggingCallback(label, callback, user_data);
}

int TQGrammarManager::SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri) {
    return impl->SetBuiltinGrammarURI(name, dtmf, uri);
}

bool TQGrammarManager::IsGrammarLoaded(const char* label) { return impl->IsGrammarLoaded(label); }
void TQGrammarManager::UnloadGrammars() { impl->UnloadGrammars(); }
int TQGrammarManager::UnloadGrammar(const char* label) { return impl->UnloadGrammar(label); }
int TQGrammarManager::LoadGrammar(const char* label, const char* uri) { return impl->LoadGrammar(label, uri); }

int TQGrammarManager::LoadGrammarFromBuffer(const char* label, const char* text) {
    return impl->LoadGrammarFromBuffer(label, text);
}

int TQGrammarManager::LoadGrammarFromObject(const char* label, SpeechGrammar& grammar) {
    return impl->LoadGrammarFromObject(label, grammar);
}

int TQGrammarManager::AppendSREGrammar(SREGrammarSet& set, const char* label) {
    // Passes the addresses of the set's compiled part and log part, so the manager works on the
    // caller's own set and not on a copy.
    return impl->AppendSREGrammar(&set.GetCompiledSet(), &set.GetLogSet(), label);
}

int TQGrammarManager::ResetGrammar(const char* label) { return impl->ResetGrammar(label); }
int TQGrammarManager::ValidateGrammar(const char* label) { return impl->ValidateGrammar(label); }
int TQGrammarManager::SetRoot(const char* label, const char* rule) { return impl->SetRoot(label, rule); }

int TQGrammarManager::AddRule(const char* label, const char* name, const char* rhs) {
    return impl->AddRule(label, name, rhs);
}

int TQGrammarManager::RemoveRule(const char* label, const char* rule) { return impl->RemoveRule(label, rule); }

int TQGrammarManager::AddPhrase(const char* label, const char* concept, const char* phrase) {
    return impl->AddPhrase(label, concept, phrase);
}

int TQGrammarManager::RemoveConcept(const char* label, const char* concept) {
    return impl->RemoveConcept(label, concept);
}

int TQGrammarManager::SetConceptRepetition(const char* label, int min, int max) {
    return impl->SetConceptRepetition(label, min, max);
}

int TQGrammarManager::SetConceptRepetitionMin(const char* label, int min) {
    return impl->SetConceptRepetitionMin(label, min);
}

int TQGrammarManager::SetConceptRepetitionMax(const char* label, int max) {
    return impl->SetConceptRepetitionMax(label, max);
}

int TQGrammarManager::SetConceptPhraseLang(const char* label, const char* language) {
    GrammarManager::NodePtr node = impl->FindOrLoadNode(label);
    if (node) node->SetConceptPhraseLang(language);
    // The result is 0 even when no node was found, so a caller cannot tell from it whether the
    // language was set.
    return 0;
}

// Never a pointer into the grammar: another thread may unload or change it as
// soon as the node's lock is released.
const char* TQGrammarManager::GrammarLanguage(const char* label) {
    // One buffer per thread serves every label and every manager. After reading label A and then
    // label B on one thread, the pointer returned for A must no longer be used.
    static thread_local std::string language;
    GrammarManager::NodePtr node = impl->FindOrLoadNode(label);
    // This exit leaves the buffer alone, so a pointer from an earlier call stays valid.
    if (!node) return "";
    // Declared after the node pointer, the hold is destroyed before it, so the lock is released
    // while the pointer still refers to its node.
    CriticalSectionHold hold(node->lock);
    language = node->grammar.Language();
    return language.c_str();
}

const char* TQGrammarManager::GrammarMode(const char* label) {
    GrammarManager::NodePtr node = impl->FindOrLoadNode(label);
    if (!node) return "";
    CriticalSectionHold hold(node->lock);
    // The mode is compared under the lock and answered with a literal, so no pointer into the
    // grammar gets out. The match is exact: "dtmf" gives "dtmf", while any other text, such as
    // "DTMF", gives "voice".
    return std::strcmp(node->grammar.Mode(), "dtmf") == 0 ? "dtmf" : "voice";
}
