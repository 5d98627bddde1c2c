// The compiled form of a grammar object: a compiled grammar that also
// tokenises, parses and interprets, keeping the parse trees of the last parse
// (at most MaxParseTrees, in the parser's order) and the distinct
// interpretations of the last interpretation, and reporting to the client's
// logging callback (level 1 for errors; texts cut at kMaxLogText bytes). One
// thread at a time.
#ifndef TQ_PARSING_COMPILEDGRAMMARPARSER_H
#define TQ_PARSING_COMPILEDGRAMMARPARSER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "parsing/CompiledGrammar.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/SpeechParseTree.h"

class CompiledGrammarParser : public CompiledGrammar {
public:
    typedef void (*LoggingCallback)(const char* message, int level, void* user_data);
    // (current, end) over the production map's terminal and wildcard records.
    typedef std::pair<const PCFG_IndexedSymbol*, const PCFG_IndexedSymbol*> TerminalRange;

    CompiledGrammarParser();
    // Copies take the compiled grammar and the callback, never trees or
    // interpretations; an assignment keeps the target's.
    CompiledGrammarParser(const CompiledGrammarParser& other);
    CompiledGrammarParser& operator=(const CompiledGrammarParser& other);
    ~CompiledGrammarParser();

    // A null callback silences the parser.
    void RegisterLoggingCallback(LoggingCallback callback, void* user_data);

    // Recompiles; trees and interpretations are dropped.
    void LoadGrammar(ABNF_Grammar& grammar);
    // Drops trees and interpretations and takes the stored grammar with its
    // production map; false when the record or its production map is refused.
    bool LoadFromFile(const clsTypedBTS& tree);
    bool SaveToFile(clsTypedBTS& tree);
    static bool ValidateFileFormat(const clsTypedBTS& tree);

    TerminalRange TerminalsBegin();
    TerminalRange TerminalsEnd();

    // The number of token lists of the text.
    int TokeniseText(const char* text);
    int NumberOfTokenLists();
    // Throws std::out_of_range past the last list.
    const SpeechTokenList& GetTokenList(int i);

    // Parses every token list into trees (the old ones dropped); the number of
    // trees. A list stopped at the time or memory limit gives none and is
    // reported; so are the trees past MaxParseTrees (once per parse), which are
    // dropped. Running out of memory while the trees are built leaves no tree,
    // and says so.
    int ParseTokens();
    int ParseText(const char* text);
    int ParseSREOutput(const clsTypedBTS& tokens);
    // Whether a parse of the text could take a further word; the trees of its
    // complete parses are kept.
    bool HasNextTransition(const char* text);

    int NumberOfParses() const { return static_cast<int>(parse_trees.size()); }
    // Throws std::out_of_range for an index not below NumberOfParses().
    const SpeechParseTree& GetParseTree(int i) const;

    // Interprets every tree with the interpreter of the header's tag format and
    // keeps the distinct results in tree order; 0, and none kept, when no
    // interpreter serves the format. The interpretations of one call share the
    // interpreters' time limit: once it is used up, the remaining trees get
    // none, and the callback says so once.
    int InterpretParses();
    int NumberOfInterpretations() const { return static_cast<int>(interpretations.size()); }
    const SpeechInterpretation& GetInterpretation(int i) const;

    // Writes the tokeniser's and the production map's rules to the file
    // "c:\compiledgrammar.rules" in the current directory, and says so on
    // standard output when that worked.
    void PrintRules();

    // The rules file of PrintRules.
    static const char kRulesFile[];

    // The trees one parse keeps, for every parser of the process;
    // kDefaultMaxParseTrees unless set.
    static const size_t kDefaultMaxParseTrees;
    static size_t MaxParseTrees();
    static void SetMaxParseTrees(size_t trees);
    // Whether the last parse dropped trees past MaxParseTrees.
    bool TreesDropped() const { return trees_dropped; }

    // Longest text handed to the logging callback; a longer one is cut at a
    // character boundary and ends in kCutMarker.
    static const size_t kMaxLogText;
    static const char kCutMarker[];
    static std::string CutForLog(const char* text);

private:
    struct Logger {
        LoggingCallback callback;
        void* user_data;
    };
    static void LogAdapter(const char* message, void* data);
    void Log(const char* message) const;
    // Parses every token list into trees; with `waiting`, also tells whether a
    // stack waits for a further word.
    int ParseAll(bool* waiting);
    // ParseAll's loop over the token lists; `dropped` counts the trees past the limit.
    void ParseLists(bool* waiting, size_t& dropped);
    void ReportStoppedParse(const char* what, int code) const;

    std::vector<SpeechParseTree> parse_trees;
    std::vector<SpeechInterpretation> interpretations;
    LoggingCallback logging_callback;
    void* user_data;
    bool trees_dropped = false;
};

#endif
