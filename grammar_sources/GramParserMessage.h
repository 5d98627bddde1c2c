// Numbered diagnostics of the grammar sources: the code numbering with its fixed
// texts, the message record, the one text layout a message is rendered in (what the
// logging callback receives and the grammar log stores), and the two message lists.
#ifndef TQ_GRAMMAR_SOURCES_GRAMPARSERMESSAGE_H
#define TQ_GRAMMAR_SOURCES_GRAMPARSERMESSAGE_H

#include <cstddef>
#include <vector>

#include "clsTypedBTS.h"
#include "core/fString.h"

// group * 100 + index: 1xx syntax, 2xx header and rule definitions, 3xx semantic
// checks, edits and built-in grammars, 4xx URIs, fetching, formats, charsets.
enum GramParserErrCode {
    GPE_NONE = 0,

    GPE_MISSING_LEFT_PAREN = 100,
    GPE_MISSING_LEFT_BRACKET = 101,
    GPE_MISSING_RIGHT_PAREN = 102,
    GPE_MISSING_RIGHT_BRACKET = 103,
    GPE_ILLEGAL_EQUALS = 104,
    GPE_EOF_IN_SINGLE_QUOTES = 105,
    GPE_EOF_IN_DOUBLE_QUOTES = 106,
    GPE_EOF_IN_TAG = 107,
    GPE_EOF_IN_COMMENT = 108,
    GPE_ILLEGAL_TOKEN = 109,
    GPE_MISSING_REPEAT_CLOSE = 110,
    GPE_UNEXPECTED_EOF = 111,
    GPE_ILLEGAL_TOKEN_BEFORE_LITERAL = 112,

    GPE_REPEAT_RANGE_SWITCHED = 200,
    GPE_ILLEGAL_REPEAT_PROB = 201,
    GPE_REPEATED_VOID = 202,
    GPE_ZERO_REPEAT = 203,
    GPE_REPEATED_TAG = 204,
    GPE_UNRECOGNIZED_RULE = 205,
    GPE_RESERVED_RULE_DEFINED = 206,
    GPE_RULE_REDEFINED = 207,
    GPE_RESERVED_ROOT = 208,
    GPE_BASE_REDEFINED = 209,
    GPE_LANGUAGE_REDEFINED = 210,
    GPE_MODE_REDEFINED = 211,
    GPE_ROOT_REDEFINED = 212,
    GPE_TAG_FORMAT_REDEFINED = 213,
    GPE_NO_LANGUAGE = 214,
    GPE_HEADER_WITHOUT_ABNF = 215,

    GPE_LEFT_RECURSION = 300,
    GPE_EMPTY_STRING = 301,
    GPE_MODIFY_RESERVED = 302,
    GPE_MODIFY_INTERNAL = 303,
    GPE_LOAD_TIMEOUT = 304,
    GPE_EXTERNAL_ROOT_UNDEFINED = 305,
    GPE_EXTERNAL_RULE_UNDEFINED = 306,
    GPE_EXTERNAL_RULE_PRIVATE = 307,
    GPE_ROOT_UNDEFINED = 308,
    GPE_RULE_UNDEFINED = 309,
    GPE_EXTERNAL_MODE_MISMATCH = 310,
    GPE_NOT_ABNF_RULE = 311,
    GPE_ROOT_NOT_SET = 312,
    GPE_INVALID_BTS = 313,
    GPE_NO_BUILTIN_DIRECTORY = 314,
    GPE_INVALID_BUILTIN_URI = 315,
    GPE_INVALID_BUILTIN_NAME = 316,
    GPE_DIGITS_PARAMETERS = 317,

    GPE_UNSUPPORTED_URI_TYPE = 400,
    GPE_INVALID_URI = 401,
    GPE_INVALID_BASE_URI = 402,
    GPE_URI_RESOLVE_FAILED = 403,
    GPE_UNSUPPORTED_SCHEME = 404,
    GPE_OPEN_URI_FAILED = 405,
    GPE_FTP_FAILED = 406,
    GPE_HTTP_FAILED = 407,
    GPE_UNSUPPORTED_FORMAT = 408,
    GPE_CANNOT_READ = 409,
    GPE_GRXML_TRANSFORM_FAILED = 410,
    GPE_UNSUPPORTED_ENCODING = 411,
    GPE_NO_GRXML_STYLESHEET = 412
};

// Severity bits of a message and of every status that ORs them.
enum { GP_FLAG_ERROR = 1, GP_FLAG_WARNING = 2, GP_FLAG_FATAL = 4 };

// The fixed text of a code; "Undefined Error" for any code without one. Never null.
const char* GetGramParserErrText(GramParserErrCode code);

// One diagnostic. Unset texts are empty, never null; copies share the strings.
class GramParserMessage {
public:
    // A message keeps at most this much of its source line, so a huge one-line
    // text cannot make every message carry the whole text.
    static constexpr size_t kMaxSourceLineLength = 4096;

    GramParserMessage();
    // Null texts stand for empty ones; the source line is cut to its first
    // kMaxSourceLineLength bytes.
    GramParserMessage(GramParserErrCode code, int flags, int line, int column, const char* uri,
                      const char* sourceLine, const char* token, const char* extraText);

    GramParserErrCode code;
    int flags;
    int line;    // 1-based; -1 when there is no position
    int column;  // 1-based byte column; -1 when there is none
    TQSTRING::fString uri;
    TQSTRING::fString sourceLine;  // as stored, with its own line end
    TQSTRING::fString token;
    TQSTRING::fString extraText;
};

// Renders `message` in the system's layout (severity and URI, position, token and
// text, source line with a caret line under the token, extra text) into `out`.
void FormatGramParserMessage(const GramParserMessage& message, TQSTRING::fString& out);

// The message lists of one document while it is loaded. The first six members are
// the document's log part; clsGramParseTree derives from this.
class GramParseTreeLog {
public:
    GramParseTreeLog();

    // Flags 1 keeps a copy in `errors`, flags 2 in `warnings`; anything else nothing.
    void AddMessage(int flags, const GramParserMessage& message);
    // The record at `index`; an index past the end gives the last record.
    const GramParserMessage& GetError(int index) const;
    const GramParserMessage& GetWarning(int index) const;

    TQSTRING::fString rawText;
    TQSTRING::fString transformedText;
    std::vector<GramParserMessage> errors;
    std::vector<GramParserMessage> warnings;
    int grammarFormat;  // 0 unknown, 1 ABNF, 2 GrXML
    clsTypedBTS logRecord;
};

// The messages of the parser object's current edit operation, beside the
// operation's record tree.
class GramParserEditLog {
public:
    GramParserEditLog();

    void AddMessage(int flags, const GramParserMessage& message);
    const GramParserMessage& GetError(int index) const;
    const GramParserMessage& GetWarning(int index) const;

    clsTypedBTS operations;
    std::vector<GramParserMessage> errors;
    std::vector<GramParserMessage> warnings;
};

#endif
