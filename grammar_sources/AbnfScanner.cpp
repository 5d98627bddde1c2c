// ABNF scanner: start conditions, patterns and actions.
#include "grammar_sources/AbnfScanner.h"

#include <cstring>
#include <istream>

#include "core/posix_gpmemorypool.h"
#include "grammar_sources/GramCharset.h"
#include "grammar_sources/GramParseTree.h"

namespace {

// One bit for each character class, so a byte can belong to several and one lookup answers a
// question about a union of classes.
enum : unsigned char {
    kNameStart = 1,  // A-Z _ a-z and every byte from 0x80 (UTF-8 text in any script)
    kDigit = 2,
    kNmExtra = 4,  // - . : '
    kUri = 8,
    kHex = 16,
};

// Filled in at compile time. The letter "a" gets kNameStart, kUri and kHex; "5" gets kDigit, kUri
// and kHex. "<", ">" and "%" get no bits: the brackets delimit a URI, and MatchUri checks escapes
// by itself.
struct ByteClassTable {
    unsigned char bits[256];
    constexpr ByteClassTable() : bits() {
        for (int c = 'A'; c <= 'Z'; ++c) bits[c] |= kNameStart | kUri;
        for (int c = 'a'; c <= 'z'; ++c) bits[c] |= kNameStart | kUri;
        for (int c = 0x80; c <= 0xFF; ++c) bits[c] |= kNameStart;
        bits[int('_')] |= kNameStart | kUri;
        for (int c = '0'; c <= '9'; ++c) bits[c] |= kDigit | kUri | kHex;
        for (int c = 'a'; c <= 'f'; ++c) bits[c] |= kHex;
        for (int c = 'A'; c <= 'F'; ++c) bits[c] |= kHex;
        bits[int('-')] |= kNmExtra;
        bits[int('.')] |= kNmExtra;
        bits[int(':')] |= kNmExtra;
        bits[int('\'')] |= kNmExtra;
        // The blank is in this list, so a URI may contain spaces. The double quote is not.
        const char uriPunct[] = " !#$&'()*+,-./:;=?@\\~";
        for (const char* p = uriPunct; *p; ++p) bits[static_cast<unsigned char>(*p)] |= kUri;
    }
};
constexpr ByteClassTable kClasses;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise become a
// negative index.
inline unsigned char Bits(char c) { return kClasses.bits[static_cast<unsigned char>(c)]; }
inline bool IsNameStart(char c) { return Bits(c) & kNameStart; }
// Narrower than IsNmChar: "-", ".", ":" and "'" may stand in words and language codes but not in
// rule names, so "$a-b" is read as the name "a" followed by the word "-b".
inline bool IsNameChar(char c) { return Bits(c) & (kNameStart | kDigit); }
inline bool IsNmChar(char c) { return Bits(c) & (kNameStart | kDigit | kNmExtra); }
inline bool IsDigit(char c) { return Bits(c) & kDigit; }
// Line ends are left out on purpose, because they have to pass through LineStep to keep the line
// count right.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Like the other matchers, returns the matched length or 0 for no match. It does not look at what
// follows the literal, so "root" also matches at the start of "rooted".
size_t MatchLiteral(const char* p, size_t n, const char* literal) {
    const size_t length = std::strlen(literal);
    return (n >= length && std::memcmp(p, literal, length) == 0) ? length : 0;
}

// The longest of several literals (a pattern "a" | "b" | ...).
template <size_t N>
size_t MatchAnyOf(const char* p, size_t n, const char* const (&literals)[N]) {
    size_t best = 0;
    for (const char* literal : literals) {
        const size_t length = MatchLiteral(p, n, literal);
        if (length > best) best = length;
    }
    return best;
}

const char* const kHeaderKeywords[] = {"root", "base", "language", "mode", "tag-format",
                                       "lexicon", "meta", "http-equiv", "is"};
const char* const kScopes[] = {"public", "private"};
const char* const kMetaKeywords[] = {"meta", "http-equiv"};
const char* const kModeNames[] = {"voice", "dtmf"};
// These compete with MatchDollarName. "$NULL" ties at 5 bytes and the special rule wins by being
// listed first, whereas "$NULLS" is longer as a name and stays an ordinary reference.
const char* const kSpecialRules[] = {"$NULL", "$VOID"};

// "\r\n" counts as one line end of 2 bytes, and a lone "\r" counts too. Treating the pair as two
// would number every later line wrongly.
size_t MatchLineEnd(const char* p, size_t n) {
    if (n == 0) return 0;
    if (p[0] == '\n') return 1;
    if (p[0] == '\r') return (n > 1 && p[1] == '\n') ? 2 : 1;
    return 0;
}

size_t MatchBlanks(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && IsBlank(p[i])) ++i;
    return i;
}

size_t MatchName(const char* p, size_t n) {
    if (n == 0 || !IsNameStart(p[0])) return 0;
    size_t i = 1;
    while (i < n && IsNameChar(p[i])) ++i;
    return i;
}

// The length includes the "$", so callers that want the bare name pass p + 1 and length - 1. A "$"
// without a name start after it gives 0.
size_t MatchDollarName(const char* p, size_t n) {
    if (n == 0 || p[0] != '$') return 0;
    const size_t length = MatchName(p + 1, n - 1);
    return length ? length + 1 : 0;
}

// Unlike a name, a run may begin with a digit or with punctuation, which lets words such as "24"
// or "-x" through.
size_t MatchNmRun(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && IsNmChar(p[i])) ++i;
    return i;
}

// "<", one or more URI characters or %-escapes, ">".
size_t MatchUri(const char* p, size_t n) {
    if (n == 0 || p[0] != '<') return 0;
    size_t i = 1;
    for (;;) {
        if (i < n && (Bits(p[i]) & kUri)) {
            // An escape is taken as a whole or not at all: "%2F" adds 3, while in "<a%2>" the loop
            // stops at the "%", which is not ">", and the whole match fails.
            ++i;
        } else if (i + 2 < n && p[i] == '%' && (Bits(p[i + 1]) & kHex) && (Bits(p[i + 2]) & kHex)) {
            i += 3;
        } else {
            break;
        }
    }
    // i is still 1 when nothing stood between the brackets, so "<>" is not a URI.
    return (i > 1 && i < n && p[i] == '>') ? i + 1 : 0;
}

// A URI in angle brackets, optionally "~" and a media type in angle brackets.
size_t MatchUriWithType(const char* p, size_t n) {
    const size_t first = MatchUri(p, n);
    if (first == 0) return 0;
    // The second part counts only when it is complete: "<a>~<b>" gives 3 + 1 + 3 = 7, but "<a>~b"
    // gives 3 and leaves "~b" in the input.
    if (first < n && p[first] == '~') {
        const size_t second = MatchUri(p + first + 1, n - first - 1);
        if (second) return first + 1 + second;
    }
    return first;
}

// "/" digits ["." digits] "/" or "/" "." digits "/".
size_t MatchWeight(const char* p, size_t n) {
    // The shortest weight is "/1/". For "//" the digit count stays 0 and no "." follows, so a line
    // comment is not mistaken for a weight.
    if (n < 3 || p[0] != '/') return 0;
    size_t i = 1;
    size_t digits = 0;
    while (i < n && IsDigit(p[i])) ++i, ++digits;
    if (digits > 0) {
        // Digits after the point are optional once there are digits before it: "/2./" matches with
        // length 4, but "/./" does not match.
        if (i < n && p[i] == '.') {
            ++i;
            while (i < n && IsDigit(p[i])) ++i;
        }
    } else {
        if (i >= n || p[i] != '.') return 0;
        ++i;
        size_t fraction = 0;
        while (i < n && IsDigit(p[i])) ++i, ++fraction;
        if (fraction == 0) return 0;
    }
    return (i < n && p[i] == '/') ? i + 1 : 0;
}

// digits, optionally "-" and any digits.
size_t MatchCount(const char* p, size_t n) {
    // The whole range is one token: "2-5" gives 3 and the open range "2-" gives 2. A count cannot
    // begin with "-".
    size_t i = 0;
    while (i < n && IsDigit(p[i])) ++i;
    if (i == 0) return 0;
    if (i < n && p[i] == '-') {
        ++i;
        while (i < n && IsDigit(p[i])) ++i;
    }
    return i;
}

// "//" and the bytes up to the line end.
size_t MatchLineComment(const char* p, size_t n) {
    if (n < 2 || p[0] != '/' || p[1] != '/') return 0;
    // The line end stays in the input so that it is scanned, and counted, as a line end.
    size_t i = 2;
    while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
    return i;
}

// The self-identifying header line: "#ABNF 1.0", optionally one blank and a
// character-set name, then ";" directly followed by a line end.
size_t MatchHeaderLine(const char* p, size_t n) {
    const size_t head = MatchLiteral(p, n, "#ABNF 1.0");
    if (head == 0) return 0;
    // The length returned covers the ";" and the line end, so the caller must step the line
    // itself. "#ABNF 1.0;" with "\n" gives 9 + 1 + 1 = 11. A header line that ends the input
    // without a line end does not match.
    auto tail = [&](size_t at) -> size_t {
        if (at >= n || p[at] != ';') return 0;
        const size_t end = MatchLineEnd(p + at + 1, n - at - 1);
        return end ? at + 1 + end : 0;
    };
    if (head < n && p[head] == ' ') {
        const size_t name = MatchNmRun(p + head + 1, n - head - 1);
        if (name) {
            const size_t length = tail(head + 1 + name);
            if (length) return length;
        }
    }
    return tail(head);
}

// A run of bytes other than line ends and the given stop bytes.
size_t MatchRunExcept(const char* p, size_t n, const char* stops) {
    // The stop list is a C string, so it may be empty; the run then goes up to the line end, as
    // ScanSkipLine needs.
    auto isStop = [stops](char c) {
        for (const char* s = stops; *s; ++s)
            if (*s == c) return true;
        return c == '\n' || c == '\r';
    };
    size_t i = 0;
    while (i < n && !isStop(p[i])) ++i;
    return i;
}

// Picks the longest candidate, the first one listed among equally long ones.
class LongestMatch {
public:
    // Strictly longer is required, so the earlier of two equal matches stays. A length of 0 cannot
    // win, which lets callers pass the result of a failed matcher directly. If all of them fail,
    // rule() stays -1 and falls into the default branch of the caller's switch.
    void Consider(int rule, size_t length) {
        if (length > length_) {
            length_ = length;
            rule_ = rule;
        }
    }
    int rule() const { return rule_; }
    size_t length() const { return length_; }

private:
    int rule_ = -1;
    size_t length_ = 0;
};

// Rule numbers of the patterns that the statement-level conditions share, after
// each condition's own.
enum LayoutRule { kLineComment = 100, kBlockComment, kBlanks, kLineEnd, kSemicolon };

// Comments, blanks, line ends and ";", in that order after a condition's own
// patterns; INITIAL has no block comments.
void ConsiderLayout(LongestMatch& m, const char* p, size_t n, bool blockComments) {
    m.Consider(kLineComment, MatchLineComment(p, n));
    if (blockComments) m.Consider(kBlockComment, MatchLiteral(p, n, "/*"));
    m.Consider(kBlanks, MatchBlanks(p, n));
    m.Consider(kLineEnd, MatchLineEnd(p, n));
    m.Consider(kSemicolon, p[0] == ';' ? 1 : 0);
}

// Relies on the order of LayoutRule: the first four are dropped text, and kSemicolon comes last
// because it is a real token. A new entry has to go on the proper side of kLineEnd.
bool IsSkippedLayout(int rule) { return rule >= kLineComment && rule <= kLineEnd; }

// Every pattern of a rule body against the input at p.
LongestMatch MatchRuleBody(const char* p, size_t n) {
    const char c = p[0];
    LongestMatch m;
    // The rule numbers are the case labels in ScanRuleBody and have to be changed together. Rules
    // 0 and 1 come before the general name of rule 2 so that they win ties.
    m.Consider(0, MatchLiteral(p, n, "$GARBAGE"));
    m.Consider(1, MatchAnyOf(p, n, kSpecialRules));
    m.Consider(2, MatchDollarName(p, n));
    m.Consider(3, MatchWeight(p, n));
    // An external reference is "$" directly followed by a bracketed URI; the added 1 is the "$".
    if (c == '$') {
        const size_t uri = MatchUriWithType(p + 1, n - 1);
        m.Consider(4, uri ? uri + 1 : 0);
    }
    m.Consider(5, MatchNmRun(p, n));
    // A lone "!" has no code after it and matches nothing, which makes it an illegal byte.
    if (c == '!') {
        const size_t code = MatchNmRun(p + 1, n - 1);
        m.Consider(6, code ? code + 1 : 0);
    }
    if (c == ':' && n > 1 && p[1] == '"') {
        const size_t inner = MatchRunExcept(p + 2, n - 2, "\"");
        // The attachment must be non-empty and close on the same line. For :"abc" the inner run is
        // 3, and the colon and two quotes bring the match to 6, which beats the one-byte word ":"
        // of rule 5.
        if (inner > 0 && 2 + inner < n && p[2 + inner] == '"') m.Consider(7, inner + 3);
    }
    m.Consider(8, c == '<' ? 1 : 0);
    m.Consider(9, c == '(' ? 1 : 0);
    m.Consider(10, c == ')' ? 1 : 0);
    m.Consider(11, c == '[' ? 1 : 0);
    m.Consider(12, c == ']' ? 1 : 0);
    m.Consider(13, c == '=' ? 1 : 0);
    m.Consider(14, c == '|' ? 1 : 0);
    m.Consider(15, c == '"' ? 1 : 0);
    m.Consider(16, c == '{' ? 1 : 0);
    // "{!{" also starts with "{", and wins over this one through its length.
    m.Consider(17, MatchLiteral(p, n, "{!{"));
    ConsiderLayout(m, p, n, true);
    return m;
}

}  // namespace

FlexLexer::~FlexLexer() = default;

srgsFlexLexer::srgsFlexLexer() : yyin(nullptr), pos_(0), start_(0) {}

srgsFlexLexer::~srgsFlexLexer() = default;

// Reads the whole stream into memory, so matchers can look ahead as far as they like and pointers
// into the text stay valid until the next call. A null stream leaves an empty input.
void srgsFlexLexer::switch_streams(std::istream* in, std::ostream* /*out*/) {
    yyin = in;
    input_.clear();
    pos_ = 0;
    if (yyin == nullptr) return;
    char block[8192];
    for (;;) {
        const size_t got = LexerInput(block, sizeof block);
        if (got == 0) break;
        input_.append(block, got);
    }
}

size_t srgsFlexLexer::LexerInput(char* buffer, size_t maxSize) {
    // A short last block sets the stream's end and fail bits but is still returned through gcount;
    // the call after it stops here with 0, which ends the loading loop.
    if (yyin == nullptr || !*yyin) return 0;
    yyin->read(buffer, static_cast<std::streamsize>(maxSize));
    return static_cast<size_t>(yyin->gcount());
}

// Goes through unsigned char so that a 0xFF byte reads as 255 and cannot be confused with the -1
// for the end of the input.
int srgsFlexLexer::ByteAt(size_t offset) const {
    return pos_ + offset < input_.size() ? static_cast<unsigned char>(input_[pos_ + offset]) : -1;
}

// Moves the position without touching line or column, which is up to the caller. yytext points
// into the input and is not null-terminated, so it must be read together with yyleng.
void srgsFlexLexer::Skip(size_t n) {
    yytext = input_.data() + pos_;
    yyleng = static_cast<int>(n);
    pos_ += n;
}

SRGS_LEXER::SRGS_LEXER(clsGramParseTree* tree_, GramSourceLines* sourceLines_, clsMemoryPool* pool_)
    : tree(tree_),
      suppressTokens(false),
      yylval(nullptr),
      yylloc(nullptr),
      line(1),
      column(1),
      tokenLine(1),
      tokenColumn(1),
      markColumn(0),
      markLine(0),
      sourceLines(sourceLines_),
      pool(pool_),
      resumeCondition_(INITIAL),
      afterDoubleQuote_(INITIAL),
      afterBraceTag_(INITIAL),
      afterBangTag_(INITIAL),
      afterComment_(INITIAL),
      finished_(false),
      endReported_(false) {}

SRGS_LEXER::~SRGS_LEXER() = default;

void SRGS_LEXER::CopyToken(char** slot, const char* bytes, size_t length) {
    // The copy goes into the pool, so a token's text outlives both the next token and the input
    // buffer. The extra byte is for the terminator.
    char* copy = CarvePoolText(pool, length + 1);
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    *slot = copy;
}

// Replaces the slot's text with its converted form. If the conversion fails, the slot keeps the
// UTF-8 text. The temporary result is freed on either path, after it has been copied to the pool.
void SRGS_LEXER::ConvertTokenFromUTF8(char** slot, const char* charset) {
    if (slot == nullptr || *slot == nullptr) return;
    char* converted = nullptr;
    unsigned convertedLength = 0;
    const unsigned length = static_cast<unsigned>(std::strlen(*slot));
    if (ConvertCharset("UTF-8", *slot, length, charset, &converted, &convertedLength) == 0)
        CopyToken(slot, converted ? converted : "", converted ? convertedLength : 0);
    delete[] converted;
}

// Calls the scan method of the current condition until one produces a token. Each method handles
// one piece of input and returns -1 when it delivered nothing, for example after a blank, a piece
// of a quote or skipped text. 0 means the end of the input.
int SRGS_LEXER::yylex() {
    for (;;) {
        // Keeps later calls at 0, so the end of the input is reported once however often the
        // parser asks.
        if (finished_) return 0;
        // Guarantees the scan methods at least one byte, which they read as p[0] without checking.
        if (Remaining() == 0) return EndOfInput();
        int token = -1;
        switch (Start()) {
        case INITIAL: token = ScanInitial(); break;
        case HEADER: token = ScanHeader(); break;
        case ROOT_VALUE:
        case BASE_VALUE:
        case LANGUAGE_VALUE:
        case MODE_VALUE:
        case TAG_FORMAT_VALUE:
        case LEXICON_VALUE: token = ScanValue(); break;
        case RULE_HEAD: token = ScanRuleHead(); break;
        case RULE_BODY: token = ScanRuleBody(); break;
        case REPEAT: token = ScanRepeat(); break;
        case SQUOTE:
        case DQUOTE: token = ScanQuote(); break;
        case BRACE_TAG: token = ScanBraceTag(); break;
        case BANG_TAG: token = ScanBangTag(); break;
        case COMMENT: token = ScanComment(); break;
        case SKIP_TOKEN: token = ScanSkipToken(); break;
        case SKIP_LINE: token = ScanSkipLine(); break;
        default: SetStart(INITIAL); break;
        }
        if (token >= 0) return token;
    }
}

int SRGS_LEXER::Deliver(int code, const char* text, size_t length) {
    // Recovery has to clear this flag before a token can get through again; a token offered while
    // it is set is dropped and scanning goes on.
    if (suppressTokens) return -1;
    if (yylval != nullptr) {
        if (text != nullptr)
            CopyToken(yylval, text, length);
        else
            *yylval = nullptr;
    }
    return code;
}

// Must run before Consume or LineStep, which move the counters on; NextToken later copies the
// saved position as the token's start.
void SRGS_LEXER::BeginToken() {
    tokenLine = line;
    tokenColumn = column;
}

// Follows a Skip over a line end. The shared currentLine moves along with the scanner's own line,
// because CurrentSourceLine looks up the text for messages through it.
void SRGS_LEXER::LineStep() {
    ++line;
    column = 1;
    if (sourceLines != nullptr) ++sourceLines->currentLine;
}

// Columns are counted in bytes, so a two-byte UTF-8 character moves the column by 2. Text with a
// line end must go through Skip and LineStep instead.
void SRGS_LEXER::Consume(size_t n) {
    column += static_cast<int>(n);
    Skip(n);
}

// n is what leaves the input and length is what the parser gets, and they may differ: "$abc"
// consumes 4 bytes and delivers "abc". The text may point into the input, which Consume leaves in
// place.
int SRGS_LEXER::Token(size_t n, int code, const char* text, size_t length) {
    BeginToken();
    Consume(n);
    return Deliver(code, text, length);
}

int SRGS_LEXER::SkipText(size_t n) {
    BeginToken();
    Consume(n);
    return -1;
}

int SRGS_LEXER::SkipLineEnd(size_t n) {
    BeginToken();
    // Skip rather than Consume, since LineStep sets the column back to 1 anyway; a two-byte "\r\n"
    // still steps one line.
    Skip(n);
    LineStep();
    return -1;
}

int SRGS_LEXER::SkipLayout(int rule, size_t n) {
    switch (rule) {
    case kBlockComment: return OpenComment();
    case kLineEnd: return SkipLineEnd(n);
    default: return SkipText(n);  // a line comment or blanks
    }
}

const char* SRGS_LEXER::SourceLineAt(int lineNumber) const {
    if (sourceLines == nullptr || lineNumber < 1) return nullptr;
    const size_t index = static_cast<size_t>(lineNumber - 1);
    return index < sourceLines->lines.size() ? sourceLines->lines[index] : nullptr;
}

// currentLine counts from 0 and SourceLineAt from 1, hence the plus one.
const char* SRGS_LEXER::CurrentSourceLine() const {
    return sourceLines ? SourceLineAt(sourceLines->currentLine + 1) : nullptr;
}

// Scanner messages are all errors. Without a tree they are dropped and scanning goes on.
void SRGS_LEXER::Report(int code, int line_, int column_, const char* token, const char* sourceLine) {
    if (tree != nullptr)
        tree->ReportError(GP_FLAG_ERROR, static_cast<GramParserErrCode>(code), line_, column_, token, sourceLine,
                          nullptr);
}

void SRGS_LEXER::ReportPendingToken(const char* sourceLine) {
    // Points at the mark set when skipping began, not at the current position, which has moved
    // past the skipped text.
    Report(GPE_ILLEGAL_TOKEN, markLine, markColumn, pendingText.c_str(), sourceLine);
}

// Recovery starts where the skipped text starts, so a 109 that follows another
// message points at what it skips.
void SRGS_LEXER::EnterSkipToken(int resume) {
    resumeCondition_ = resume;
    pendingText.clear();
    markLine = line;
    markColumn = column;
    SetStart(SKIP_TOKEN);
}

// A quote, tag or comment opens here: the mark is where an end-of-input
// message points.
void SRGS_LEXER::BeginMarkedToken() {
    BeginToken();
    markLine = line;
    markColumn = column;
}

// The skipped text is done with: tokens flow again in the condition recovery returns to.
void SRGS_LEXER::ResumeAfterSkip() {
    pendingText.clear();
    suppressTokens = false;
    SetStart(resumeCondition_);
}

// The byte stays in the input; SKIP_TOKEN collects it.
int SRGS_LEXER::IllegalByte(int resume) {
    // Reports nothing itself. The message comes from ScanSkipToken, once the full extent of the
    // illegal text is known.
    BeginToken();
    suppressTokens = true;
    EnterSkipToken(resume);
    return -1;
}

// The quote itself goes into quoteText, and the closing one is added later, so the parser receives
// the text with both. The current condition must be saved before SetStart replaces it. Single
// quotes need no saving, as ScanQuote returns them to HEADER.
int SRGS_LEXER::OpenQuote(int condition) {
    BeginMarkedToken();
    quoteText.assign(Here(), 1);
    Consume(1);
    if (condition == DQUOTE) afterDoubleQuote_ = Start();
    SetStart(condition);
    return -1;
}

// The length tells the two kinds apart: 3 for "{!{" and 1 for "{". The condition saved here
// decides later whether the tag is delivered as a header tag or as a rule item.
int SRGS_LEXER::OpenTag(size_t delimiterLength) {
    BeginMarkedToken();
    tagText.assign(Here(), delimiterLength);
    Consume(delimiterLength);
    if (delimiterLength == 3) {
        afterBangTag_ = Start();
        SetStart(BANG_TAG);
    } else {
        afterBraceTag_ = Start();
        SetStart(BRACE_TAG);
    }
    return -1;
}

int SRGS_LEXER::OpenComment() {
    BeginMarkedToken();
    Consume(2);
    // A comment may stand between a header keyword and its value or inside a rule, so scanning has
    // to go back to the condition it interrupted.
    afterComment_ = Start();
    SetStart(COMMENT);
    return -1;
}

// The condition before any header or rule has been seen. The header line leads to HEADER, and a
// scope or rule name leads straight to RULE_HEAD, so a text without the header line can still be
// scanned for rules.
int SRGS_LEXER::ScanInitial() {
    const char* p = Here();
    const size_t n = Remaining();
    LongestMatch m;
    m.Consider(0, MatchHeaderLine(p, n));
    m.Consider(1, MatchAnyOf(p, n, kHeaderKeywords));
    m.Consider(2, MatchDollarName(p, n));
    m.Consider(3, MatchAnyOf(p, n, kScopes));
    ConsiderLayout(m, p, n, false);
    const size_t len = m.length();
    if (IsSkippedLayout(m.rule())) return SkipLayout(m.rule(), len);
    switch (m.rule()) {
    case 0:
        BeginToken();
        // The match includes the line end, so the line is stepped instead of moving the column.
        Skip(len);
        LineStep();
        SetStart(HEADER);
        return Deliver(TOK_ABNF_HEADER, p, len);
    // A declaration keyword without the header line before it. The keyword is reported here, and
    // the text after it goes through the skipping conditions before INITIAL is tried again.
    case 1: {
        BeginToken();
        const std::string keyword(p, len);
        Consume(len);
        Report(GPE_HEADER_WITHOUT_ABNF, tokenLine, tokenColumn, keyword.c_str(), CurrentSourceLine());
        suppressTokens = true;
        EnterSkipToken(INITIAL);
        return -1;
    }
    case 2:
        SetStart(RULE_HEAD);
        return Token(len, TOK_RULE_NAME, p + 1, len - 1);
    case 3:
        SetStart(RULE_HEAD);
        return Token(len, TOK_SCOPE, p, len);
    case kSemicolon:
        SetStart(HEADER);
        return Token(1, TOK_SEMICOLON);
    default: return IllegalByte(INITIAL);
    }
}

// Reads declaration keywords and the pieces of meta declarations and header tags. A keyword with a
// single value switches to a condition of its own, because the same characters mean different
// things as a URI, a rule name or a language code.
int SRGS_LEXER::ScanHeader() {
    static const struct {
        const char* keyword;
        int condition;
        int token;
    } kDeclarations[] = {
        {"root", ROOT_VALUE, TOK_ROOT},
        {"base", BASE_VALUE, TOK_BASE},
        {"language", LANGUAGE_VALUE, TOK_LANGUAGE},
        {"mode", MODE_VALUE, TOK_MODE},
        {"tag-format", TAG_FORMAT_VALUE, TOK_TAG_FORMAT},
        {"lexicon", LEXICON_VALUE, TOK_LEXICON},
    };
    const char* p = Here();
    const size_t n = Remaining();
    LongestMatch m;
    // The table index is the rule number, so the six rows take 0 to 5 and the numbers below
    // continue at 6. A new row means renumbering them and the cases.
    for (int i = 0; i < 6; ++i) m.Consider(i, MatchLiteral(p, n, kDeclarations[i].keyword));
    m.Consider(6, MatchAnyOf(p, n, kMetaKeywords));
    m.Consider(7, MatchLiteral(p, n, "is"));
    m.Consider(8, MatchDollarName(p, n));
    m.Consider(9, MatchAnyOf(p, n, kScopes));
    m.Consider(10, p[0] == '\'' ? 1 : 0);
    m.Consider(11, p[0] == '"' ? 1 : 0);
    m.Consider(12, p[0] == '{' ? 1 : 0);
    m.Consider(13, MatchLiteral(p, n, "{!{"));
    ConsiderLayout(m, p, n, true);
    const int rule = m.rule();
    const size_t len = m.length();
    if (IsSkippedLayout(rule)) return SkipLayout(rule, len);
    if (rule >= 0 && rule < 6) {
        SetStart(kDeclarations[rule].condition);
        return Token(len, kDeclarations[rule].token);
    }
    switch (rule) {
    case 6:
        return Token(len, TOK_META);
    case 7:
        return Token(len, TOK_IS);
    // The first scope or rule name leaves the header; the parser notices because the token cannot
    // start a declaration.
    case 8:
        SetStart(RULE_HEAD);
        return Token(len, TOK_RULE_NAME, p + 1, len - 1);
    case 9:
        SetStart(RULE_HEAD);
        return Token(len, TOK_SCOPE, p, len);
    case 10: return OpenQuote(SQUOTE);
    case 11: return OpenQuote(DQUOTE);
    case 12: return OpenTag(1);
    case 13: return OpenTag(3);
    case kSemicolon: return Token(1, TOK_SEMICOLON);
    default: return IllegalByte(INITIAL);
    }
}

// Reads the value after a keyword; the condition selects the pattern and the token. Blanks,
// comments and line ends may come first and leave the condition as it is.
int SRGS_LEXER::ScanValue() {
    const char* p = Here();
    const size_t n = Remaining();
    size_t valueLength = 0;
    int token = 0;
    size_t textOffset = 0;
    switch (Start()) {
    case ROOT_VALUE:
        valueLength = MatchDollarName(p, n);
        token = TOK_ROOT_RULE_NAME;
        // Drops the "$" from the delivered name, while the full length is still consumed.
        textOffset = 1;
        break;
    case BASE_VALUE:
        valueLength = MatchUri(p, n);
        token = TOK_BASE_URI;
        break;
    case LANGUAGE_VALUE:
        valueLength = MatchNmRun(p, n);
        token = TOK_LANGUAGE_CODE;
        break;
    case MODE_VALUE:
        valueLength = MatchAnyOf(p, n, kModeNames);
        token = TOK_MODE_NAME;
        break;
    case TAG_FORMAT_VALUE:
        valueLength = MatchUri(p, n);
        token = TOK_TAG_FORMAT_URI;
        break;
    // The remaining condition is LEXICON_VALUE, whose URI may carry a media type.
    default:
        valueLength = MatchUriWithType(p, n);
        token = TOK_LEXICON_URI;
        break;
    }
    LongestMatch m;
    m.Consider(0, valueLength);
    ConsiderLayout(m, p, n, true);
    const size_t len = m.length();
    if (IsSkippedLayout(m.rule())) return SkipLayout(m.rule(), len);
    switch (m.rule()) {
    case 0:
        SetStart(HEADER);
        return Token(len, token, p + textOffset, len - textOffset);
    // A ";" in place of the value goes through as a token: "root ;" reaches the parser as keyword
    // and ";", and the parser treats it as a syntax error that ends right there.
    case kSemicolon:
        SetStart(HEADER);
        return Token(1, TOK_SEMICOLON);
    default: return IllegalByte(INITIAL);
    }
}

// Between statements and up to the "=". Scopes, names and ";" leave the condition unchanged, and
// their order is for the parser to check. It is also the one condition in which the input may end
// without a scanner error.
int SRGS_LEXER::ScanRuleHead() {
    const char* p = Here();
    const size_t n = Remaining();
    LongestMatch m;
    m.Consider(0, MatchAnyOf(p, n, kScopes));
    m.Consider(1, MatchDollarName(p, n));
    m.Consider(2, p[0] == '=' ? 1 : 0);
    ConsiderLayout(m, p, n, true);
    const size_t len = m.length();
    if (IsSkippedLayout(m.rule())) return SkipLayout(m.rule(), len);
    switch (m.rule()) {
    case 0:
        return Token(len, TOK_SCOPE, p, len);
    case 1:
        return Token(len, TOK_RULE_NAME, p + 1, len - 1);
    case 2:
        SetStart(RULE_BODY);
        return Token(1, TOK_EQUALS);
    case kSemicolon: return Token(1, TOK_SEMICOLON);
    default: return IllegalByte(RULE_HEAD);
    }
}

int SRGS_LEXER::ScanRuleBody() {
    const char* p = Here();
    const size_t n = Remaining();
    const char c = p[0];
    // Words, blanks and "|" are most of a rule body, and no other pattern can
    // start with their bytes: they skip the longest-match contest.
    int rule;
    size_t len;
    // Tests IsNameChar and not the wider IsNmChar: a ":" may start a quoted attachment as well as
    // a word, so it and the other punctuation need the full contest.
    if (n > 0 && IsNameChar(c)) {
        rule = 5;
        len = MatchNmRun(p, n);
    } else if (n > 0 && IsBlank(c)) {
        rule = kBlanks;
        len = MatchBlanks(p, n);
    } else if (n > 0 && c == '|') {
        rule = 14;
        len = 1;
    } else {
        const LongestMatch m = MatchRuleBody(p, n);
        rule = m.rule();
        len = m.length();
    }
    if (IsSkippedLayout(rule)) return SkipLayout(rule, len);
    switch (rule) {
    case 0:
    case 1:
    case 2:
    case 4: {
        // Indexed by rule number. Slot 3 is an unused filler, since weights have a case of their
        // own. The text starts after the "$", so $GARBAGE arrives as "GARBAGE".
        static const int kTokens[] = {TOK_EXTERNAL_REFERENCE, TOK_SPECIAL_RULE, TOK_RULE_REFERENCE, 0,
                                      TOK_EXTERNAL_REFERENCE};
        return Token(len, kTokens[rule], p + 1, len - 1);
    }
    case 3:
        return Token(len, TOK_WEIGHT, p, len);
    case 5: {
        BeginToken();
        // A word that ends in ":" before a quote leaves the colon to start the
        // quoted attachment.
        if (p[len - 1] == ':' && len < n && (p[len] == '"' || p[len] == '\'')) {
            // For foo:"bar" the run is "foo:", 4 bytes. Three are delivered as the word, and the
            // next call starts at the colon and finds the attachment :"bar".
            if (len > 1) {
                Consume(len - 1);
                return Deliver(TOK_WORD, p, len - 1);
            }
            // Reached when the colon stands alone before a quote that formed no attachment, as in
            // :"" or when the closing quote is not on the same line.
            Report(GPE_ILLEGAL_TOKEN_BEFORE_LITERAL, tokenLine, tokenColumn, ":", CurrentSourceLine());
            suppressTokens = true;
            EnterSkipToken(RULE_BODY);
            return -1;
        }
        Consume(len);
        return Deliver(TOK_WORD, p, len);
    }
    case 6:
        return Token(len, TOK_LANGUAGE_ATTACHMENT, p, len);
    case 7:
        return Token(len, TOK_QUOTED_ATTACHMENT, p + 1, len - 1);
    case 8:
        SetStart(REPEAT);
        return Token(1, TOK_REPEAT_OPEN);
    case 9:
    case 11:
        BeginToken();
        Consume(1);
        // Stores the position with the bracket, so a missing closer can be reported at the bracket
        // that was left open.
        bracketStack.push_back(BracketMark{c, tokenLine, tokenColumn});
        return Deliver(c == '(' ? TOK_LEFT_PAREN : TOK_LEFT_BRACKET);
    case 10:
    case 12: {
        BeginToken();
        Consume(1);
        const char open = c == ')' ? '(' : '[';
        // The closer has to fit the innermost open bracket. In "(a ]" the top is "(", so "]" is
        // reported as missing its left bracket even though a bracket is open.
        if (!bracketStack.empty() && bracketStack.back().kind == open) {
            bracketStack.pop_back();
            return Deliver(c == ')' ? TOK_RIGHT_PAREN : TOK_RIGHT_BRACKET);
        }
        const char token[2] = {c, '\0'};
        Report(c == ')' ? GPE_MISSING_LEFT_PAREN : GPE_MISSING_LEFT_BRACKET, tokenLine, tokenColumn, token,
               CurrentSourceLine());
        // The statement is being abandoned; marks left here would be reported again as unclosed at
        // a later ";".
        bracketStack.clear();
        suppressTokens = true;
        EnterSkipToken(RULE_HEAD);
        return -1;
    }
    case 13:
        // "=" belongs to a rule head. In "$a = x $b = y;" the second one is reported, and scanning
        // resumes as if a new statement were due.
        BeginToken();
        Consume(1);
        Report(GPE_ILLEGAL_EQUALS, tokenLine, tokenColumn, "=", CurrentSourceLine());
        EnterSkipToken(RULE_HEAD);
        return -1;
    case 14:
        return Token(1, TOK_ALTERNATIVE);
    case 15: return OpenQuote(DQUOTE);
    case 16: return OpenTag(1);
    case 17: return OpenTag(3);
    case kSemicolon:
        BeginToken();
        Consume(1);
        if (!bracketStack.empty()) {
            // Only the innermost open bracket is reported. The ";" still ends the
            // statement, so the rules after it are read as usual.
            const BracketMark open = bracketStack.back();
            Report(open.kind == '(' ? GPE_MISSING_RIGHT_PAREN : GPE_MISSING_RIGHT_BRACKET, open.line, open.column,
                   ";", SourceLineAt(open.line));
            bracketStack.clear();
        }
        SetStart(RULE_HEAD);
        return Deliver(TOK_SEMICOLON);
    default: return IllegalByte(RULE_HEAD);
    }
}

// Reads what stands between "<" and ">". Comments and ";" have no pattern here, so they count as a
// missing ">".
int SRGS_LEXER::ScanRepeat() {
    const char* p = Here();
    const size_t n = Remaining();
    LongestMatch m;
    m.Consider(0, MatchWeight(p, n));
    m.Consider(1, MatchCount(p, n));
    m.Consider(2, p[0] == '>' ? 1 : 0);
    m.Consider(3, MatchBlanks(p, n));
    m.Consider(4, MatchLineEnd(p, n));
    const size_t len = m.length();
    switch (m.rule()) {
    case 0:
        return Token(len, TOK_WEIGHT, p, len);
    case 1:
        return Token(len, TOK_REPEAT_COUNT, p, len);
    case 2:
        SetStart(RULE_BODY);
        return Token(1, TOK_REPEAT_CLOSE);
    case 3:
        return SkipText(len);
    case 4:
        return SkipLineEnd(len);
    default: {
        // The byte stays in the input and is read again in the rule body.
        BeginToken();
        const char token[2] = {p[0], '\0'};
        Report(GPE_MISSING_REPEAT_CLOSE, tokenLine, tokenColumn, token, CurrentSourceLine());
        // For "x<3;" the ";" is reported and then read again by the rule body, where it still ends
        // the statement. The parser, finding no closing token, skips that one statement.
        SetStart(RULE_BODY);
        return -1;
    }
    }
}

// Each call takes one piece: a run of text, a line end or the closing quote. Text gathers in
// quoteText across calls, and a token appears with the last piece.
int SRGS_LEXER::ScanQuote() {
    const bool single = Start() == SQUOTE;
    const char quote = single ? '\'' : '"';
    const char stops[2] = {quote, '\0'};
    const char* p = Here();
    const size_t n = Remaining();
    const size_t run = MatchRunExcept(p, n, stops);
    if (run > 0) {
        quoteText.append(p, run);
        Consume(run);
        return -1;
    }
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        Skip(end);
        LineStep();
        // A line end inside quotes becomes one blank, also for "\r\n", so text broken over two
        // lines keeps its words apart.
        quoteText += ' ';
        return -1;
    }
    quoteText += quote;
    Consume(1);
    SetStart(single ? HEADER : afterDoubleQuote_);
    return Deliver(single ? TOK_SINGLE_QUOTED : TOK_DOUBLE_QUOTED, quoteText.data(), quoteText.size());
}

// The first "}" closes the tag, so this form cannot contain one; the "{!{" form can.
int SRGS_LEXER::ScanBraceTag() {
    const char* p = Here();
    const size_t n = Remaining();
    const size_t run = MatchRunExcept(p, n, "}");
    if (run > 0) {
        tagText.append(p, run);
        Consume(run);
        return -1;
    }
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        // Line ends are kept as written, unlike in quotes, so the tag's content reaches the parser
        // unchanged.
        tagText.append(p, end);
        Skip(end);
        LineStep();
        return -1;
    }
    tagText += '}';
    Consume(1);
    SetStart(afterBraceTag_);
    return Deliver(afterBraceTag_ == HEADER ? TOK_HEADER_TAG : TOK_TAG, tagText.data(), tagText.size());
}

// Like ScanBraceTag, but just "}!}" closes it, so single braces may stand in the content.
int SRGS_LEXER::ScanBangTag() {
    const char* p = Here();
    const size_t n = Remaining();
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        tagText.append(p, end);
        Skip(end);
        LineStep();
        return -1;
    }
    if (MatchLiteral(p, n, "}!}")) {
        tagText.append(p, 3);
        Consume(3);
        SetStart(afterBangTag_);
        return Deliver(afterBangTag_ == HEADER ? TOK_HEADER_TAG : TOK_TAG, tagText.data(), tagText.size());
    }
    // Bytes up to the next "}" or line end, or a "}" that does not close.
    const size_t run = p[0] == '}' ? 1 : MatchRunExcept(p, n, "}");
    tagText.append(p, run);
    // A "}" that does not close is taken alone, so that the next byte gets its own try: in "a}}!}"
    // the first brace becomes text and the second starts the closer.
    Consume(run);
    return -1;
}

int SRGS_LEXER::ScanComment() {
    const char* p = Here();
    const size_t n = Remaining();
    BeginToken();
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        Skip(end);
        LineStep();
        return -1;
    }
    // The run is at least one byte, because line ends and "*" have been ruled out, so each call
    // makes progress.
    if (p[0] != '*') {
        Consume(MatchRunExcept(p, n, "*"));
        return -1;
    }
    size_t stars = 0;
    while (stars < n && p[stars] == '*') ++stars;
    if (stars < n && p[stars] == '/') {
        Consume(stars + 1);
        SetStart(afterComment_);
        return -1;
    }
    // Stars before a line end, the end of the input or other text are comment text.
    const bool textFollows = stars < n && p[stars] != '\r' && p[stars] != '\n';
    // The byte after the stars is neither "*" nor "/", so it cannot belong to a closer and can be
    // taken with them.
    Consume(textFollows ? stars + 1 : stars);
    return -1;
}

int SRGS_LEXER::ScanSkipToken() {
    const char* p = Here();
    const size_t n = Remaining();
    if (p[0] == ';') {
        // The statement ends here: what was skipped is reported, and tokens flow again.
        if (!pendingText.empty()) ReportPendingToken(CurrentSourceLine());
        // The open brackets belong to the statement just abandoned; kept, they would make the next
        // rule's ";" report a missing closer.
        bracketStack.clear();
        // Must come before Token, because Deliver drops tokens while suppressTokens is set and the
        // parser needs this ";" to finish its own recovery.
        ResumeAfterSkip();
        return Token(1, TOK_SEMICOLON);
    }
    const size_t blanks = MatchBlanks(p, n);
    // A blank ends the illegal text. The rest of the line, including any ";" on it, is then
    // dropped by SKIP_LINE, and tokens start again on the next line.
    if (blanks > 0) {
        ReportPendingToken(CurrentSourceLine());
        pendingText.clear();
        BeginToken();
        Consume(blanks);
        SetStart(SKIP_LINE);
        return -1;
    }
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        // Reported before the line end is skipped, since LineStep moves on the line that
        // CurrentSourceLine looks up.
        ReportPendingToken(CurrentSourceLine());
        SkipLineEnd(end);
        ResumeAfterSkip();
        return -1;
    }
    size_t run = 0;
    while (run < n && p[run] != ';' && !IsBlank(p[run]) && p[run] != '\r' && p[run] != '\n') ++run;
    BeginToken();
    // Only collects; whatever ends the text on a later call, be it ";", a blank, a line end or the
    // end of the input, decides when it is reported.
    pendingText.append(p, run);
    Consume(run);
    return -1;
}

int SRGS_LEXER::ScanSkipLine() {
    const char* p = Here();
    const size_t n = Remaining();
    const size_t end = MatchLineEnd(p, n);
    if (end > 0) {
        Skip(end);
        LineStep();
        // Goes back to the condition that was chosen when skipping began.
        ResumeAfterSkip();
        return -1;
    }
    Consume(MatchRunExcept(p, n, ""));
    return -1;
}

// Runs once, guarded by finished_, and decides from the current condition whether the text broke
// off in the middle of something.
int SRGS_LEXER::EndOfInput() {
    finished_ = true;
    switch (Start()) {
    // Ends without a message and without endReported_, so if the parser still misses something, as
    // after a lone "public", Parse adds the error itself.
    case RULE_HEAD: return 0;
    // Open quotes, tags and comments are reported at the mark where they began, since the end of
    // the input would not show which one was left open.
    case SQUOTE: Report(GPE_EOF_IN_SINGLE_QUOTES, markLine, markColumn, "'", nullptr); break;
    case DQUOTE: Report(GPE_EOF_IN_DOUBLE_QUOTES, markLine, markColumn, "\"", nullptr); break;
    case BRACE_TAG: Report(GPE_EOF_IN_TAG, markLine, markColumn, "{", nullptr); break;
    case BANG_TAG: Report(GPE_EOF_IN_TAG, markLine, markColumn, "{!{", nullptr); break;
    case COMMENT: Report(GPE_EOF_IN_COMMENT, markLine, markColumn, "/*", nullptr); break;
    default:
        // An illegal token that runs into the end of the input is reported too.
        if (Start() == SKIP_TOKEN && !pendingText.empty()) ReportPendingToken(CurrentSourceLine());
        // There is no useful position for a text that merely stops, so -1 is given for line and
        // column. Empty input ends up here too.
        Report(GPE_UNEXPECTED_EOF, -1, -1, nullptr, nullptr);
        break;
    }
    // Read by Parse through EndOfInputReported, so that the same end is not reported a second
    // time.
    endReported_ = true;
    return 0;
}
