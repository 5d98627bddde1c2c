// ABNF parser: reads the token stream of one grammar document and, through its
// actions, fills the parse object: header declarations into its GrammarHeader,
// one syntax tree per accepted rule definition into its rule-definition map,
// references to other documents into its external-reference table, warnings and
// errors through its ReportError. Hand-written to behave as an LALR(1) parser of
// the ABNF grammar: one token of lookahead, read on entering every state; on a
// syntax error it unwinds to the nearest point where a statement may begin,
// skips to the next ";" and reports 205 once per skipped statement.
// Internal to grammar_sources: clsGramParseTree::Parse drives it.
#ifndef TQ_GRAMMAR_SOURCES_ABNFPARSER_H
#define TQ_GRAMMAR_SOURCES_ABNFPARSER_H

#include <iosfwd>

#include "core/fString.h"
#include "grammar_sources/AbnfScanner.h"

class clsGramParseTree;
class clsMemoryPool;
struct GramSourceLines;
class T_ATTACHMENT;
class T_RULE_EXP;
class T_SEQ_ELEM;

// The parser machinery: the token in hand and how the next one is obtained.
class SRGSBISON {
public:
    SRGSBISON();
    virtual ~SRGSBISON();

    virtual void SyntaxError(const char* message) = 0;
    virtual int NextToken(char** value, SrgsLocation* location) = 0;

protected:
    struct Token {
        int code;
        char* text;
        SrgsLocation location;
    };

    // Reads the next token into `lookahead`; returns the token it replaces.
    Token Shift();

    Token lookahead;
};

class SRGS_PARSER : public SRGSBISON {
public:
    // Results of Parse.
    enum { PARSE_ACCEPTED = 0, PARSE_GAVE_UP = 1, PARSE_TOO_DEEP = 2 };
    // Groups nest at most this deep (a deeper one stops the parse with 205):
    // it bounds the parse stack and every later walk down a tree.
    static constexpr int kMaxGroupNesting = 1000;
    // The repeat counts of one document add up to at most this; the count that
    // passes it is refused with 109, so a few characters cannot make a grammar
    // that needs unbounded memory to compile.
    static constexpr long kRepeatCountBudget = 100000;

    explicit SRGS_PARSER(clsGramParseTree* tree);
    ~SRGS_PARSER() override;
    SRGS_PARSER(const SRGS_PARSER&) = delete;
    SRGS_PARSER& operator=(const SRGS_PARSER&) = delete;

    // Parses the whole input. A result other than 0 has always been reported as
    // an error on the document.
    int Parse(std::istream* input);

    void SyntaxError(const char* message) override;
    int NextToken(char** value, SrgsLocation* location) override;

    // 206 for "NULL" or "VOID", 207 for a name the document defines already, else 0.
    int CheckRuleName(const char* name);
    // The source text from (firstLine, firstColumn) through (lastLine, lastColumn).
    TQSTRING::fString GetSourceText(int firstLine, int firstColumn, int lastLine, int lastColumn);

    clsGramParseTree* tree;
    GramSourceLines* sourceLines;
    clsMemoryPool* pool;
    SRGS_LEXER* lexer;

private:
    enum Step { STEP_OK, STEP_SYNTAX_ERROR, STEP_TOO_DEEP };

    int ParseGrammar();
    int ParseRuleList(int statements, bool headerClosed);
    bool ParseDeclaration();
    Step ParseRuleDefinition();
    Step ParseAlternatives(T_RULE_EXP** expansion);
    T_SEQ_ELEM* ParseSimpleItem();
    T_ATTACHMENT* ParseAttachment();
    Step ParseRepeat(T_SEQ_ELEM* element);
    bool Recover();

    void DeclareBase(const Token& value);
    void DeclareLanguage(const Token& value);
    void DeclareMode(const Token& value);
    void DeclareRoot(const Token& value);
    void DeclareTagFormat(const Token& value);
    TQSTRING::fString ExternalName(const char* reference);
    const char* SourceLine(int lineNumber) const;
    void Warn(int code, const SrgsLocation& at, const char* token);

    long repeatCountTotal_;
};

#endif
