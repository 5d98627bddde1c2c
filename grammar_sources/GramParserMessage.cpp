// Diagnostic texts, the message record and its rendering.
#include "grammar_sources/GramParserMessage.h"

#include <cstring>
#include <string>

namespace {

// Turns numeric diagnostic codes into texts, files message records as errors or warnings, and
// renders a record as readable lines. A code is split into group and position to index one
// constant table, whose order and size are checked at compile time. The document log and the edit
// log each keep their own lists but share the helpers that file a message and read it back. A
// record holds the code, not the text, which is looked up when the message is formatted.
struct MessageText {
    int code;
    const char* text;
};

// Every code with a text, in code order; each group's codes are consecutive from
// group * 100.
constexpr MessageText kMessageTexts[] = {
    {100, "Missing '('."},
    {101, "Missing '['."},
    {102, "Missing ')'."},
    {103, "Missing ']'."},
    {104, "Illegal position of '='. Possible missing ';' in last rule definition."},
    {105, "Reached EOF within single quotes."},
    {106, "Reached EOF within double quotes."},
    {107, "Reached EOF in tag."},
    {108, "Reached EOF in comment."},
    {109, "Illegal token."},
    {110, "Missing '>'."},
    {111, "Unexpected EOF."},
    {112, "Illegal token. Might be caused by the following tag string literal."},

    {200, "The max repetition number is less than the min repetition number. They were switched automatically."},
    {201, "Illegal repeat probability ignored. Probabilities have to be in the range [0.0-1.0]."},
    {202, "Repeating special rule VOID, Combined them into single VOID."},
    {203, "Converted zero repetition into single NULL."},
    {204, "Repeating tag. Set max repetition to the min repetition."},
    {205, "Unrecognized rule definition."},
    {206, "Defining reserved rule name. Skipped this definition."},
    {207, "Rule redefinition skipped."},
    {208, "Root name must not be a reserved rule name."},
    {209, "Base URI redefinition skipped."},
    {210, "Language code redefinition skipped."},
    {211, "Mode redefinition skipped."},
    {212, "Root redefinition skipped."},
    {213, "Tag-format redefinition skipped."},
    {214, "Language code was not declared for voice mode. Using system setting"},
    {215, "To use a header declaration, the grammar must start with \"#ABNF 1.0\"."},

    {300, "Left recursion."},
    {301, "Empty string."},
    {302, "Cannot modify reserved rules."},
    {303, "Cannot modify internal rules."},
    {304, "Time out occurred attempting to load grammar."},
    {305, "Referencing an external root rule. But the root was not defined in target grammar."},
    {306, "Referencing an undefined external rule."},
    {307, "Referencing a private external rule."},
    {308, "Declaring root using undefined rule name."},
    {309, "Referencing undefined rule."},
    {310, "Mismatched mode on external reference."},
    {311, "Currently only support adding SRGS ABNF format rules."},
    {312, "Please set root rule before check left recursion."},
    {313, "Not a valid grammar parser BTS."},
    {314, "Couldn't find builtin grammar directory, please check environment variable."},
    {315, "Invalid builtin grammar URI."},
    {316, "Not a valid builtin grammar name."},
    {317, "Digits grammar parameter error(s)."},

    {400, "Unsupported URI type."},
    {401, "Invalid URI."},
    {402, "Invalid base URI."},
    {403, "Failed resolving URI."},
    {404, "Unsupported scheme."},
    {405, "Failed opening uri."},
    {406, "FTP failed."},
    {407, "HTTP failed."},
    {408, "Unsupported grammar format."},
    {409, "Can't read grammar."},
    {410, "Error during XML to ABNF transformation."},
    {411, "Unsupported character encoding."},
    {412, "The GrXML to ABNF stylesheet is not available."},
};

// Each start is the sum of the sizes before it: 13, 13 + 16 = 29, 29 + 18 = 47. A new text goes at
// the end of its group and also raises that group's size, the later starts and the total of 60
// asserted below.
constexpr int kGroupSize[4] = {13, 16, 18, 13};
constexpr int kGroupStart[4] = {0, 13, 29, 47};

// Walks the groups as the lookup does. With g = 2 and i = 5 it reads entry 29 + 5 = 34, which must
// carry code 305. A gap or a swapped row stops the build instead of giving a code its neighbour's
// text.
constexpr bool TableIsConsistent() {
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < kGroupSize[g]; ++i)
            if (kMessageTexts[kGroupStart[g] + i].code != (g + 1) * 100 + i) return false;
    return true;
}
// Checked apart from the order, because the walk visits only the rows the group sizes cover and
// would miss a surplus row at the end.
static_assert(sizeof(kMessageTexts) / sizeof(kMessageTexts[0]) == 60, "one text per code");
static_assert(TableIsConsistent(), "message table out of order");

const char kUndefinedText[] = "Undefined Error";

// The reference points into the list, so it holds only until the list next changes. A negative or
// too large index gives the newest message, and an empty list gives a shared blank record.
const GramParserMessage& EntryOrLast(const std::vector<GramParserMessage>& list, int index) {
    // Never destroyed: its strings must outlive every static destructor.
    static const GramParserMessage* const kEmpty = new GramParserMessage();
    if (list.empty()) return *kEmpty;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return list.back();
    return list[static_cast<size_t>(index)];
}

// The flags are compared whole, not bit by bit: a value combining several bits matches neither
// test, and the message lands in neither list.
void KeepMessage(int flags, const GramParserMessage& message, std::vector<GramParserMessage>& errors,
                 std::vector<GramParserMessage>& warnings) {
    if (flags == GP_FLAG_ERROR)
        errors.push_back(message);
    else if (flags == GP_FLAG_WARNING)
        warnings.push_back(message);
}

}  // namespace

// Code 313 splits into group 3 and position 13, which is entry 29 + 13 = 42. The bounds are tested
// before the table is read, so 113, one past its group, gives the undefined text. The result is
// static text that the caller must not free.
const char* GetGramParserErrText(GramParserErrCode code) {
    const int value = static_cast<int>(code);
    const int group = value / 100;
    const int index = value % 100;
    if (group < 1 || group > 4 || index < 0 || index >= kGroupSize[group - 1]) return kUndefinedText;
    return kMessageTexts[kGroupStart[group - 1] + index].text;
}

// A line or column of -1 means none, and the formatter then leaves that part out.
GramParserMessage::GramParserMessage() : code(GPE_NONE), flags(0), line(-1), column(-1) {}

GramParserMessage::GramParserMessage(GramParserErrCode code_, int flags_, int line_, int column_,
                                     const char* uri_, const char* sourceLine_, const char* token_,
                                     const char* extraText_)
    : code(code_),
      flags(flags_),
      line(line_),
      column(column_),
      uri(uri_),
      sourceLine(),
      token(token_),
      extraText(extraText_) {
    if (sourceLine_ == nullptr) return;
    // Looking one byte past the limit is enough to tell a line that fits from one that must be
    // cut, without scanning a very long line to its end. The limit counts bytes.
    const size_t length = strnlen(sourceLine_, kMaxSourceLineLength + 1);
    if (length <= kMaxSourceLineLength)
        sourceLine = sourceLine_;
    else
        sourceLine = std::string(sourceLine_, kMaxSourceLineLength);
}

void FormatGramParserMessage(const GramParserMessage& m, TQSTRING::fString& out) {
    std::string s;
    s += (m.flags & (GP_FLAG_ERROR | GP_FLAG_FATAL)) ? "<Error> " : "<Warning> ";
    s += m.uri.c_str();
    s += '\n';

    const bool hasToken = !m.token.empty();
    // A column is printed only along with a line; without one it still sets the caret indent
    // below.
    if (m.line != -1) {
        s += "line " + std::to_string(m.line);
        if (m.column != -1) s += ",column " + std::to_string(m.column);
    }
    if (hasToken) {
        if (m.line != -1) s += ',';
        s += '"';
        s += m.token.c_str();
        s += '"';
    }
    if (m.line != -1 || hasToken) s += ": ";
    s += GetGramParserErrText(m.code);
    s += '\n';

    if (!m.sourceLine.empty()) {
        const char* src = m.sourceLine.c_str();
        const size_t srcLength = m.sourceLine.length();
        s += src;
        // The last line of a text has no line end of its own; the caret line
        // still goes on a line of its own.
        const char last = srcLength ? src[srcLength - 1] : '\0';
        if (last != '\n' && last != '\r') s += '\n';
        // The indent copies tabs from the source line so the carets line up; it
        // stops at the end of the stored text.
        for (int i = 0; i + 1 < m.column && static_cast<size_t>(i) < srcLength; ++i)
            s += src[i] == '\t' ? '\t' : ' ';
        // One caret per byte of the token. Columns count from 1, so column 5 puts four indent
        // characters before the first caret.
        s.append(m.token.length(), '^');
        s += '\n';
    }
    if (!m.extraText.empty()) {
        s += m.extraText.c_str();
        s += '\n';
    }
    out = s;
}

GramParseTreeLog::GramParseTreeLog() : grammarFormat(0), logRecord(4096) {}

// No limit is applied here, so a cap on the number of kept messages has to be held by the caller.
void GramParseTreeLog::AddMessage(int flags, const GramParserMessage& message) {
    KeepMessage(flags, message, errors, warnings);
}

const GramParserMessage& GramParseTreeLog::GetError(int index) const { return EntryOrLast(errors, index); }

const GramParserMessage& GramParseTreeLog::GetWarning(int index) const {
    return EntryOrLast(warnings, index);
}

GramParserEditLog::GramParserEditLog() : operations(4096) {}

void GramParserEditLog::AddMessage(int flags, const GramParserMessage& message) {
    KeepMessage(flags, message, errors, warnings);
}

const GramParserMessage& GramParserEditLog::GetError(int index) const { return EntryOrLast(errors, index); }

const GramParserMessage& GramParserEditLog::GetWarning(int index) const {
    return EntryOrLast(warnings, index);
}
