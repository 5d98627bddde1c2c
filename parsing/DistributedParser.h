// The parallel parser for outside recognisers: runs over every grammar of a
// recogniser grammar set at once and is driven word by word by its client.
//
// From a state it computes every transition: for each word id the client gave
// the grammar words (RetrieveWords), the stacks that continue with that word,
// with a score. The client follows transitions, may merge equal states of
// different search paths (DistributedParserState::operator==, hash), and at the
// end hands the path it followed back to get scored parse trees.
//
// Order of use: construct (from a stored set, or empty and LoadGrammar);
// SetSpecialSymbols; RegisterLoggingCallback; RetrieveWords; per utterance
// Reset, CreateInitialStates, NextTransition, CreateTransitions on a state
// followed, ..., CreateParseTrees on the path. States and transitions handed out
// stay valid until Reset, LoadGrammar, assignment or destruction.
//
// Failures are reported, never thrown: each report goes to standard output and
// to the logging callback with its level (-6 time limit, -7 memory limit, -1 a
// caught exception or a grammar that does not load, or the grammar's position
// for an initial expansion that ran out of time or memory). An expansion that
// would come back to its own rule without a word (left recursion) stops at once
// with -7, so it never fills the store the other grammars share.
// CreateParseTrees throws a const char* text when the path does not fit the
// parser's stacks. One thread at a time.
#ifndef TQ_PARSING_DISTRIBUTEDPARSER_H
#define TQ_PARSING_DISTRIBUTEDPARSER_H

#include <strings.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/DistributedParserPath.h"
#include "parsing/DistributedParserState.h"
#include "parsing/PCFG_StackHistory.h"
#include "parsing/SREGrammarSet.h"
#include "parsing/SpeechParseTree.h"

class DICT;

class DistributedParser {
public:
    typedef void (*LoggingCallback)(const char* message, int level, void* user_data);
    // (word label, pronunciation, user data) -> the client's id; 0 or less refuses.
    typedef long (*WordCallback)(const char* word, const char* pronunciation, void* user_data);

    typedef std::multimap<long, const PCFG_IndexedSymbol*> WordToSymbolTable;
    typedef std::multimap<const PCFG_IndexedSymbol*, long> SymbolToWordTable;

    // A position in the word-to-symbol table.
    class id_to_symbol_iterator {
    public:
        id_to_symbol_iterator() = default;
        explicit id_to_symbol_iterator(WordToSymbolTable::const_iterator at) : at_(at) {}
        const std::pair<const long, const PCFG_IndexedSymbol*>& operator*() const { return *at_; }
        const std::pair<const long, const PCFG_IndexedSymbol*>* operator->() const { return &*at_; }
        id_to_symbol_iterator& operator++() {
            ++at_;
            return *this;
        }
        id_to_symbol_iterator operator++(int) {
            id_to_symbol_iterator old(*this);
            ++at_;
            return old;
        }
        bool operator==(const id_to_symbol_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const id_to_symbol_iterator& other) const { return at_ != other.at_; }

    private:
        WordToSymbolTable::const_iterator at_;
    };

    // History pages of the parser's store.
    static constexpr int kRecordsPerPage = 10000;

    // One empty grammar; special ids -1 (they group nothing until set).
    DistributedParser();
    // The grammars of a stored recogniser grammar set; a set that does not load
    // is reported and leaves the parser without grammars.
    explicit DistributedParser(clsTypedBTS& tree);
    // Callback, user data and grammars; everything else starts empty.
    DistributedParser(const DistributedParser& other);
    // The same, into this parser; the special ids stay.
    DistributedParser& operator=(const DistributedParser& other);
    ~DistributedParser();

    // Replaces the grammars by those of the set; every table, transition and
    // parse tree goes. A grammar whose image does not load is reported and
    // stays empty.
    void LoadGrammar(SREGrammarSet& set);

    void SetSpecialSymbols(long start_id, long end_id, long wildcard_id);
    long StartOfParse() const { return start_id_; }
    long EndOfParse() const { return end_id_; }
    long WildCardSymbol() const { return wildcard_id_; }

    void RegisterLoggingCallback(LoggingCallback callback, void* user_data);
    // Writes the message and a newline to standard output, then calls the callback.
    void ReportError(int level, const TQSTRING::fString& message) const;

    // Drops the transitions and parse trees and empties the history store;
    // grammars, word tables and special ids stay.
    void Reset();

    // The transitions out of the start, or out of a state; their number.
    int CreateInitialStates();
    int CreateTransitions(const DistributedParserState& state);
    // Groups the stacks into transitions under their word ids.
    int SetUpTransitionMap(stacklist* parent, long base_score, stacklist& stacks);

    bool HasNextTransition() const { return cursor_ != transitions_.end(); }
    // The transition at the cursor, in ascending id order; only while HasNextTransition().
    DistributedStateTransitionPair NextTransition();

    bool IsFinalState(const DistributedParserState& state) const { return state.IsFinalState(); }
    int NumberOfActiveGrammars() const { return static_cast<int>(grammars_.size()); }

    // Offers every pronunciation of every grammar word to the callback and keeps
    // the accepted ids. Pronunciations come from the grammar when it carries
    // them, else from the dictionary; a null dictionary gives none and a null
    // callback accepts none.
    void RetrieveWords(WordCallback callback, DICT* dictionary, void* user_data);
    // Empties the word tables; whether every grammar word is in the list
    // (ignoring case).
    bool RetrieveDict(std::vector<TQSTRING::fString> words);
    int NumberOfWordsInGrammar() const { return active_word_count_; }
    int GetActiveWordSize();
    bool ShareSameSymbols(long a, long b) const;
    std::pair<id_to_symbol_iterator, id_to_symbol_iterator> id_to_symbol_equal_range(long id) const;

    // The trees of the path's parses, in the order of the parses; their number.
    int CreateParseTrees(DistributedParserPath& path);
    int NumberOfParses() const { return static_cast<int>(parse_trees_.size()); }
    // Throw std::out_of_range outside 0 .. NumberOfParses() - 1.
    SpeechParseTree& GetParseTree(int i);
    const SpeechParseTree& GetParseTree(int i) const;

    // The store every stack lives in (diagnostics and tests).
    PCFG_StackHistoryManager& HistoryManager() { return *history_; }

private:
    // Every constructor: the given callback and grammars, special ids -1, the
    // rest empty.
    DistributedParser(LoggingCallback callback, void* user_data, std::vector<CompiledGrammar> grammars);

    struct CaseLess {
        bool operator()(const char* a, const char* b) const { return strcasecmp(a, b) < 0; }
    };

    void ClearWordTables();
    // Drops transitions and trees and gives the parser a fresh store.
    void ResetStore();
    void RebuildGrammarLookup();
    // A stack list from the store that lives until the store is reset.
    stacklist* NewStackList();

    long start_id_;
    long end_id_;
    long wildcard_id_;
    int active_word_count_;
    LoggingCallback callback_;
    void* user_data_;
    std::vector<CompiledGrammar> grammars_;
    std::map<const PCFG_ProductionMap*, CompiledGrammar*> grammar_lookup_;
    SymbolToWordTable symbol_to_word_;
    WordToSymbolTable word_to_symbol_;
    std::vector<SpeechParseTree> parse_trees_;
    std::map<long, DistributedStateTransitionPair> transitions_;
    std::map<long, DistributedStateTransitionPair>::iterator cursor_;
    std::unique_ptr<PCFG_StackHistoryManager> history_;
    std::set<const char*, CaseLess> distinct_words_;
    // Every list made in the store; their slot objects' caches are released
    // before the store goes.
    std::vector<stacklist*> store_lists_;
};

#endif
