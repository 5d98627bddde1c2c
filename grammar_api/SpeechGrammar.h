// The grammar object of the public API: one grammar held in three forms kept in
// step lazily — the editable source (ABNF_Grammar), the compiled form that
// tokenises, parses and interprets (CompiledGrammarParser), and the stored
// grammar file (a record tree holding both). Each form has a current flag; an
// operation that needs a form first makes it current from another, and an
// operation that changes a form marks those derived from it stale. After every
// operation the source or the file form is current.
//
// Texts returned point into the current form and stay valid until it changes;
// references to parse trees, token lists, interpretations, the header and the
// compiled image stay valid until the compiled form changes. One thread at a
// time, const operations included (they fill the forms).
#ifndef TQ_GRAMMAR_API_SPEECHGRAMMAR_H
#define TQ_GRAMMAR_API_SPEECHGRAMMAR_H

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/GrammarId.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"

class ABNF_Grammar;
class CompiledGrammarParser;

class SpeechGrammar {
public:
    typedef void (*LoggingCallback)(const char* text, int level, void* user_data);

    // Walks the labels of the compiled grammar's terminals.
    class TerminalIterator {
    public:
        TerminalIterator();
        // Copies the two addresses {current, end} from the record `position` points to.
        explicit TerminalIterator(void* position);
        TerminalIterator(const TerminalIterator& other);
        TerminalIterator& operator=(const TerminalIterator& other);
        ~TerminalIterator();

        bool operator==(const TerminalIterator& other) const;
        bool operator!=(const TerminalIterator& other) const { return !(*this == other); }
        TerminalIterator& operator++();
        TerminalIterator operator++(int);
        // The label of the current terminal; only before the end.
        const char* operator*() const;

    private:
        friend class SpeechGrammar;
        struct Position;
        Position* position_;
    };

    // An empty grammar (its root derives only $NULL) and an empty compiled form.
    SpeechGrammar();
    // A copy carries the compiled and the stored form; its source form is
    // rebuilt from the stored one when first needed. It starts without a
    // logging callback; an assignment keeps the target's.
    SpeechGrammar(const SpeechGrammar& other);
    SpeechGrammar& operator=(const SpeechGrammar& other);
    virtual ~SpeechGrammar();

    static int SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri, LoggingCallback callback,
                                    void* user_data);
    void RegisterLoggingCallback(LoggingCallback callback, void* user_data);

    // Loads; results are the compiler's bits (0, 1 error, 2 warning, 4 fatal).
    // Text and file loads compile at once, whatever the result.
    int LoadGrammarFromFile(const char* uri);
    int LoadGrammarFromBuffer(const char* text);
    // A stored grammar file, a bare compiled image or a source tree. A bare
    // image empties the grammar form, which takes the image's label. A stored
    // file whose image is refused is compiled from its stored source: 2, with
    // a warning to the callback.
    int LoadGrammarFromBTS(clsTypedBTS& tree);
    // Ends a load that could not go on (memory ran out: `why`): 409 (fatal)
    // on the grammar's document, an empty grammar compiled, the object usable.
    // Returns 4. The loads above end so themselves; no exception leaves them.
    int FailLoad(const char* why);
    // A compiled image or stored grammar file fetched from a URL, else opened as
    // a stored tree on disk: 1 for none, -1 for fetched bytes that are no tree.
    int LoadCompiledGrammarFromURL(const char* url);
    // The same once the URL was fetched: `data` holds the `size` downloaded
    // bytes, or is null when nothing was downloaded.
    int LoadCompiledGrammarFromDownload(const char* url, const char* data, unsigned size);
    int LoadConceptPhraseGrammar(const char* buffer, int size);
    int ResetGrammar();

    // Edits of the source form.
    int SetRoot(const char* name);
    int AddRule(const char* name, const char* rhs);
    int RemoveRule(const char* name);
    int AddPhrase(const char* concept, const char* phrase);
    int RemoveConcept(const char* concept);
    int SetConceptRepetition(int min, int max);
    int SetConceptRepetitionMin(int min);
    int SetConceptRepetitionMax(int max);
    int ValidateGrammar();

    // Header setters: the mode recompiles; the others patch the compiled header.
    const char* Mode(const char* mode);
    const char* TagFormat(const char* format);
    const char* Label(const char* label);
    const char* Language(const char* language);

    // The compiled form's header when that is current, else the source's.
    GrammarHeader& GetHeader() const;
    int GrammarFormat() const;
    const GrammarId& ID() const;
    const char* Mode() const;
    const char* TagFormat() const;
    const char* Language() const;
    const char* Label() const;
    int NumberOfMetaProperties() const;
    // Throw std::out_of_range outside the list.
    const char* MetaPropertyKey(int i) const;
    const char* MetaPropertyValue(int i) const;

    void GetGrammarTextABNF(TQSTRING::fString& out);
    bool IsConceptPhraseGrammar() const;
    int ConceptPhraseBufferSize() const;
    const char* ConceptPhraseBuffer() const;
    // `out`, holding the grammar log.
    clsTypedBTS& SRGSGrammarLog(clsTypedBTS& out) const;

    // The compiled form's operations (it is made current first).
    int TokeniseText(const char* text);
    int NumberOfTokenLists() const;
    const SpeechTokenList& GetTokenList(int i) const;
    int ParseText(const char* text);
    int ParseTokens();
    int ParseSREOutput(clsTypedBTS& tokens);
    bool HasNextTransition(const char* text);
    int NumberOfParses() const;
    const SpeechParseTree& GetParseTree(int i) const;
    int InterpretParses();
    int NumberOfInterpretations() const;
    const SpeechInterpretation& GetInterpretation(int i) const;
    void PrintRules() const;
    clsTypedBTS& SREGrammarFormat() const;

    // The labels of the compiled grammar's terminals (the wildcard at the head
    // of the run is not visited).
    TerminalIterator TerminalsBegin() const;
    TerminalIterator TerminalsEnd() const;
    int TerminalSize() const;

    // `out` renewed as a copy of the stored grammar file; 0.
    int SaveGrammarToBTS(clsTypedBTS& out) const;

    // The three synchronisation steps.
    void make_grammar_current() const;
    void make_parser_current() const;
    void make_file_current() const;

    // True for a stored grammar file (TQSG_GRAMMAR_BTS and TQSG_PARSER_BTS).
    static bool ValidSpeechGrammarBTS(clsTypedBTS& tree);

    ABNF_Grammar* grammar;
    CompiledGrammarParser* parser;
    clsTypedBTS* file;
    mutable bool grammar_current;
    mutable bool parser_current;
    mutable bool file_current;

private:
    int LoadGrammarFromFileBody(const char* uri);
    int LoadGrammarFromBufferBody(const char* text);
    int LoadGrammarFromBTSBody(clsTypedBTS& tree);

    // The callback registered on this object, kept so that a form made anew
    // (an assignment's source form) gets it too.
    LoggingCallback callback_;
    void* callback_data_;
};

#endif
