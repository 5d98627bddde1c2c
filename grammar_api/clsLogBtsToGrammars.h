// GrXML regeneration from grammar logs: a stored grammar log is rebuilt by a
// grammar compiler of this object's own, and every grammar document of it is
// written back as an SRGS XML document from the compiled rules (so rule names
// and the grouping of alternatives may differ from the source). The caller
// names the URI under which it stores each document, so that references
// between the documents resolve.
//
// Calling order: AssignLogBts, SetLocalURI for each grammar number,
// CreateGrammars, GetGrammarContent for each grammar number. The documents are
// well-formed XML whatever the grammar texts hold; a text that XML cannot hold
// at all (control characters, broken UTF-8) fails its document.
#ifndef TQ_GRAMMAR_API_CLSLOGBTSTOGRAMMARS_H
#define TQ_GRAMMAR_API_CLSLOGBTSTOGRAMMARS_H

#include <cstdint>
#include <vector>

#include "clsTypedBTS.h"
#include "core/fString.h"

class clsGrammarParser;
class clsGramParseTree;

// One generated document.
class clsGramContent {
public:
    clsGramContent() : content("") {}
    explicit clsGramContent(const TQSTRING::fString& text) : content(text) {}
    clsGramContent(const clsGramContent& other) = default;
    clsGramContent& operator=(const clsGramContent& other) = default;
    ~clsGramContent() = default;

    // A null text sets "".
    void SetContent(const char* text);
    // The text, or null when it is empty.
    const char* GetContent() const;

private:
    TQSTRING::fString content;
};

class clsLogBtsToGrammars {
public:
    // A generated document grows to at most this many bytes; one that needs more
    // fails. A bounded repeat of a group copies the group once per repetition,
    // so nested repeats of a short grammar would otherwise ask for a text that
    // grows exponentially.
    static constexpr size_t kMaxDocumentBytes = 32u << 20;

    clsLogBtsToGrammars();
    ~clsLogBtsToGrammars();
    clsLogBtsToGrammars(const clsLogBtsToGrammars&) = delete;
    clsLogBtsToGrammars& operator=(const clsLogBtsToGrammars&) = delete;

    // Loads a grammar log: the number of its grammar documents, or -1 when the
    // compiler refuses it. Local URIs and documents of an earlier log are gone
    // either way.
    int AssignLogBts(clsTypedBTS& log);
    // 0, or -1 when i is not below the count; a null URI sets "".
    int SetLocalURI(const char* uri, unsigned int i);
    // The local URI of grammar i; null when it is empty or i is not below the count.
    const char* GetLocalURI(unsigned int i) const;
    // Writes every document in grammar-number order; 0, or the first failure
    // (-1), leaving that document and those after it as they were.
    int CreateGrammars();
    // Document i; null when it is empty or i is not below the count.
    const char* GetGrammarContent(unsigned int i) const;
    // Replace `text` by document i, or by its head; 0, or -1 when i is not below
    // the count or the document cannot be written.
    int CreateSingleGrammar(TQSTRING::fString& text, unsigned int i);
    int AssembleHeader(TQSTRING::fString& text, unsigned int i);

private:
    clsGrammarParser* parser;
    std::vector<TQSTRING::fString> local_uris;  // per grammar number
    std::vector<clsGramContent> contents;       // per grammar number
    std::vector<clsGramParseTree*> documents;   // per grammar number, owned by the parser
    uint32_t top_level;
};

#endif
