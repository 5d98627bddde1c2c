// ABNF scanner: turns the UTF-8 text of one grammar document into tokens for the
// ABNF parser. Hand-written over start conditions, each with an ordered list of
// patterns: the longest match wins, and between equally long matches the one
// listed first. Actions keep 1-based line and byte-column counts (a tab is one
// column; "\n", "\r\n" and a lone "\r" each end one line), collect strings, tags
// and comments, check bracket nesting and report lexical diagnostics to the parse
// object. Internal to grammar_sources: only the ABNF parser drives it.
#ifndef TQ_GRAMMAR_SOURCES_ABNFSCANNER_H
#define TQ_GRAMMAR_SOURCES_ABNFSCANNER_H

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>

class clsGramParseTree;
class clsMemoryPool;
struct GramSourceLines;

// Token codes; 0 is the end of input. 276 and 288 are never produced.
enum SrgsTokenCode {
    TOK_END_OF_INPUT = 0,
    TOK_ABNF_HEADER = 258,
    TOK_ROOT = 259,
    TOK_BASE = 260,
    TOK_LANGUAGE = 261,
    TOK_MODE = 262,
    TOK_TAG_FORMAT = 263,
    TOK_META = 264,
    TOK_IS = 265,
    TOK_LEXICON = 266,
    TOK_REPEAT_OPEN = 267,
    TOK_REPEAT_CLOSE = 268,
    TOK_LEFT_PAREN = 269,
    TOK_RIGHT_PAREN = 270,
    TOK_LEFT_BRACKET = 271,
    TOK_RIGHT_BRACKET = 272,
    TOK_EQUALS = 273,
    TOK_ALTERNATIVE = 274,
    TOK_SEMICOLON = 275,
    TOK_SCOPE = 277,
    TOK_ROOT_RULE_NAME = 278,
    TOK_BASE_URI = 279,
    TOK_LANGUAGE_CODE = 280,
    TOK_MODE_NAME = 281,
    TOK_TAG_FORMAT_URI = 282,
    TOK_SINGLE_QUOTED = 283,
    TOK_DOUBLE_QUOTED = 284,
    TOK_LEXICON_URI = 285,
    TOK_RULE_REFERENCE = 286,
    TOK_RULE_NAME = 287,
    TOK_WEIGHT = 289,
    TOK_REPEAT_COUNT = 290,
    TOK_EXTERNAL_REFERENCE = 291,
    TOK_SPECIAL_RULE = 292,
    TOK_WORD = 293,
    TOK_LANGUAGE_ATTACHMENT = 294,
    TOK_TAG = 295,
    TOK_HEADER_TAG = 296,
    TOK_QUOTED_ATTACHMENT = 297
};

// Location of a token or a reduced symbol: 1-based, the last column inclusive.
struct SrgsLocation {
    int first_line;
    int first_column;
    int last_line;
    int last_column;
};

// The minimal scanner interface.
class FlexLexer {
public:
    virtual ~FlexLexer();
    virtual int yylex() = 0;
    virtual void switch_streams(std::istream* in, std::ostream* out) = 0;

    const char* YYText() const { return yytext; }
    int YYLeng() const { return yyleng; }

protected:
    const char* yytext = nullptr;
    int yyleng = 0;
};

// Input buffering and the start-condition register of the scanner.
class srgsFlexLexer : public FlexLexer {
public:
    srgsFlexLexer();
    ~srgsFlexLexer() override;

    // Takes `in` as the input (read wholly, from its current position); `out` is
    // accepted and not used. A null stream gives an empty input.
    void switch_streams(std::istream* in, std::ostream* out) override;

protected:
    virtual size_t LexerInput(char* buffer, size_t maxSize);

    int ByteAt(size_t offset) const;  // -1 past the end
    size_t Remaining() const { return input_.size() - pos_; }
    const char* Here() const { return input_.data() + pos_; }
    void Skip(size_t n);
    void SetStart(int condition) { start_ = condition; }
    int Start() const { return start_; }

    std::istream* yyin;
    std::string input_;
    size_t pos_;
    int start_;
};

struct BracketMark {
    char kind;  // '(' or '['
    int line;
    int column;
};

class SRGS_LEXER : public srgsFlexLexer {
public:
    enum StartCondition {
        INITIAL,
        HEADER,
        ROOT_VALUE,
        BASE_VALUE,
        LANGUAGE_VALUE,
        MODE_VALUE,
        TAG_FORMAT_VALUE,
        LEXICON_VALUE,
        RULE_HEAD,
        RULE_BODY,
        REPEAT,
        SQUOTE,
        DQUOTE,
        BRACE_TAG,
        BANG_TAG,
        COMMENT,
        SKIP_TOKEN,
        SKIP_LINE
    };

    SRGS_LEXER(clsGramParseTree* tree, GramSourceLines* sourceLines, clsMemoryPool* pool);
    ~SRGS_LEXER() override;

    // The next token code, or 0 at the end of the input (and on every later call).
    // A token's text goes through `yylval` when the parser has set it.
    int yylex() override;

    void CopyToken(char** slot, const char* bytes, size_t length);
    void ConvertTokenFromUTF8(char** slot, const char* charset);

    // True once the end of the input was reported with a message (105-108, 111).
    bool EndOfInputReported() const { return endReported_; }

    clsGramParseTree* tree;
    bool suppressTokens;
    char** yylval;
    SrgsLocation* yylloc;
    std::deque<BracketMark> bracketStack;
    int line;
    int column;
    int tokenLine;
    int tokenColumn;
    // Collectors: plain buffers, since tags and illegal tokens grow a run at a time.
    std::string tagText;
    std::string quoteText;
    std::string pendingText;
    int markColumn;
    int markLine;
    GramSourceLines* sourceLines;
    clsMemoryPool* pool;

private:
    int ScanInitial();
    int ScanHeader();
    int ScanValue();
    int ScanRuleHead();
    int ScanRuleBody();
    int ScanRepeat();
    int ScanQuote();
    int ScanBraceTag();
    int ScanBangTag();
    int ScanComment();
    int ScanSkipToken();
    int ScanSkipLine();
    int EndOfInput();

    // Returns `code` (copying `length` bytes of `text` as its text when text is
    // given) unless tokens are suppressed; then -1 (scan on).
    int Deliver(int code, const char* text = nullptr, size_t length = 0);
    void BeginToken();
    void LineStep();
    void Consume(size_t n);  // n bytes of the current line
    // Actions shared by the start conditions: each takes the match of `n` bytes
    // and returns what the scanner function returns (-1 means scan on).
    int Token(size_t n, int code, const char* text = nullptr, size_t length = 0);  // through Deliver
    int SkipText(size_t n);     // blanks or a comment within the line
    int SkipLineEnd(size_t n);  // a line end
    int SkipLayout(int rule, size_t n);  // a comment, blanks or a line end
    int IllegalByte(int resume);
    void EnterSkipToken(int resume);
    void ResumeAfterSkip();
    void BeginMarkedToken();
    int OpenQuote(int condition);
    int OpenTag(size_t delimiterLength);
    int OpenComment();
    const char* CurrentSourceLine() const;
    const char* SourceLineAt(int lineNumber) const;
    void Report(int code, int line, int column, const char* token, const char* sourceLine);
    void ReportPendingToken(const char* sourceLine);

    int resumeCondition_;
    int afterDoubleQuote_;
    int afterBraceTag_;
    int afterBangTag_;
    int afterComment_;
    bool finished_;
    bool endReported_;
};

#endif
