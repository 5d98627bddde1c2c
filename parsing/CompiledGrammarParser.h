// The compiled form of a grammar object: a compiled grammar that also
// tokenises, parses and interprets, keeping the parse trees of the last parse
// and the distinct interpretations of the last interpretation, and reporting
// to the client's logging callback (level 1 for errors). One thread at a time.
#ifndef TQ_PARSING_COMPILEDGRAMMARPARSER_H
#define TQ_PARSING_COMPILEDGRAMMARPARSER_H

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
    // reported.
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
    // keeps the distinct results; 0, and none kept, when no interpreter serves
    // the format.
    int InterpretParses();
    int NumberOfInterpretations() const { return static_cast<int>(interpretations.size()); }
    const SpeechInterpretation& GetInterpretation(int i) const;

    // Writes the tokeniser's and the production map's rules to the file
    // "c:\compiledgrammar.rules" in the current directory, and says so on
    // standard output when that worked.
    void PrintRules();

    // The rules file of PrintRules.
    static const char kRulesFile[];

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
    void ReportStoppedParse(const char* what, int code) const;

    std::vector<SpeechParseTree> parse_trees;
    std::vector<SpeechInterpretation> interpretations;
    LoggingCallback logging_callback;
    void* user_data;
};

#endif
