// ABNF parser: productions, actions and error recovery.
//
// The grammar (start symbol `grammar`, `error` the recovery token):
//   grammar          -> rule_list | header rule_list
//   header           -> ABNF_HEADER | ABNF_HEADER declaration_list
//   declaration      -> ";" | base | language | mode | root | tag-format | lexicon
//                     | meta KEY is VALUE ";" | HEADER_TAG ";"
//   rule_list        -> (rule_definition | empty_statement)+
//   rule_definition  -> [SCOPE] RULE_NAME "=" alternatives ";"
//   empty_statement  -> ";" | error ";"
//   alternatives     -> sequence ("|" sequence)*
//   sequence         -> [WEIGHT] sequence_item sequence_item*
//   sequence_item    -> item [repeat_operator]
//   item             -> token_item [attachment] | rule_reference [attachment] | TAG
//                     | "(" ")" | "(" alternatives ")" [attachment]
//                     | "[" alternatives "]" [attachment]
//   repeat_operator  -> "<" COUNT [WEIGHT] ">"
//   attachment       -> LANG [QUOTED] | QUOTED [LANG]
// A ";" after the header line or a declaration is an empty declaration. Groups are
// parsed with an explicit stack, so nesting costs no native stack.
#include "grammar_sources/AbnfParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/posix_gpmemorypool.h"
#include "grammar_sources/AbnfSyntaxTree.h"
#include "grammar_sources/GramCharset.h"
#include "grammar_sources/GramParseTree.h"
#include "uritools.h"

namespace {

// The URI that ExternalName returns for $GARBAGE, so that reference goes into the tree as an
// external one, the same way as a reference written with a URI.
const char kGarbageGrammarURI[] = "builtin:grammar/garbage?";

// ParseAlternatives uses this set twice: a sequence must begin with one of these codes, and any
// other code ends the sequence being read. Attachments and repeat operators are left out because
// they are taken together with the item they follow.
bool IsItemStart(int code) {
    switch (code) {
    case TOK_WORD:
    case TOK_DOUBLE_QUOTED:
    case TOK_RULE_REFERENCE:
    case TOK_EXTERNAL_REFERENCE:
    case TOK_SPECIAL_RULE:
    case TOK_TAG:
    case TOK_LEFT_PAREN:
    case TOK_LEFT_BRACKET: return true;
    default: return false;
    }
}

// The header loop in ParseGrammar runs while this holds, so a scope or rule name ends the header
// without any closing mark. A code added here also needs a branch in ParseDeclaration, which
// otherwise returns false for it.
bool IsDeclarationStart(int code) {
    switch (code) {
    case TOK_BASE:
    case TOK_LANGUAGE:
    case TOK_MODE:
    case TOK_ROOT:
    case TOK_TAG_FORMAT:
    case TOK_LEXICON:
    case TOK_META:
    case TOK_HEADER_TAG: return true;
    default: return false;
    }
}

bool IsQuoted(int code) { return code == TOK_SINGLE_QUOTED || code == TOK_DOUBLE_QUOTED; }

// Tokens without text, such as ";" or "=", carry a null pointer. Reading them through here keeps
// strcmp, strlen and string construction from receiving null.
const char* TextOf(const char* text) { return text ? text : ""; }

// The text without its first and last character ("" when it has fewer than two).
std::string Inner(const char* text) {
    // Drops the outer two bytes without looking at what they are, so callers pass text that still
    // has its delimiters: "<a/b>" has length 5 and gives the 3 bytes "a/b". A null text counts as
    // length 0 and gives "".
    const size_t length = std::strlen(TextOf(text));
    return length >= 2 ? std::string(text + 1, length - 2) : std::string();
}

TQSTRING::fString Normalised(const std::string& text) {
    TQSTRING::fString s(text.c_str());
    CollapseWhitespace(s);
    return s;
}

}  // namespace

// The lookahead begins as a placeholder. The first token is read by the opening Shift of
// ParseGrammar, because NextToken is virtual and has no implementation to call while this base is
// being constructed.
SRGSBISON::SRGSBISON() : lookahead{TOK_END_OF_INPUT, nullptr, {0, 0, 0, 0}} {}

SRGSBISON::~SRGSBISON() = default;

SRGSBISON::Token SRGSBISON::Shift() {
    const Token taken = lookahead;
    // The text slot is cleared first because the scanner returns at the end of the input without
    // writing to it; the previous token's pointer would otherwise show up again.
    lookahead.text = nullptr;
    lookahead.code = NextToken(&lookahead.text, &lookahead.location);
    return taken;
}

// Parser and scanner work on the same tree, source lines and pool, which belong to the tree passed
// in. The scanner is the one object here that the parser owns and deletes, so the tree has to
// outlive the parser.
SRGS_PARSER::SRGS_PARSER(clsGramParseTree* tree_)
    : tree(tree_),
      sourceLines(&tree_->sourceLines),
      pool(tree_->memoryPool),
      lexer(new SRGS_LEXER(tree_, &tree_->sourceLines, tree_->memoryPool)),
      repeatCountTotal_(0) {}

SRGS_PARSER::~SRGS_PARSER() { delete lexer; }

// Does nothing: the message that reaches the document is written by Recover, or by
// ParseAlternatives when groups nest too deep.
void SRGS_PARSER::SyntaxError(const char* /*message*/) {}

// Points the scanner at the caller's text and location slots, so yylex writes the token text
// straight into the lookahead. Positions are copied afterwards from the scanner's own counters.
int SRGS_PARSER::NextToken(char** value, SrgsLocation* location) {
    lexer->yylval = value;
    lexer->yylloc = location;
    const int code = lexer->yylex();
    location->first_line = lexer->tokenLine;
    location->first_column = lexer->tokenColumn;
    location->last_line = lexer->line;
    // The scanner's column is already one past the token, hence the minus one: a three-byte word
    // at column 5 leaves it at 8 and ends at 7. The header line token takes its line end with it,
    // so it ends at column 0 of the next line.
    location->last_column = lexer->column - 1;
    return code;
}

// Drives one document: loads the stream into the scanner, resets the per-document repeat budget
// and runs the grammar. Tree nodes and warnings are produced along the way, so a failed parse may
// already have added rules and header values to the tree.
int SRGS_PARSER::Parse(std::istream* input) {
    lexer->bracketStack.clear();
    lexer->switch_streams(input, nullptr);
    repeatCountTotal_ = 0;
    const int result = ParseGrammar();
    // A text that was not read whole is never a success: when the scanner has
    // not already reported the end of the input, say so here.
    if (result == PARSE_GAVE_UP && !lexer->EndOfInputReported())
        tree->ReportError(GP_FLAG_ERROR, GPE_UNEXPECTED_EOF, -1, -1, nullptr, nullptr, nullptr);
    return result;
}

// The comparison is exact, so "null" is an ordinary name. Reserved names are tested first. A
// non-zero result makes ParseRuleDefinition drop the new rule, which means the first definition of
// a name is the one that stays.
int SRGS_PARSER::CheckRuleName(const char* name) {
    if (std::strcmp(name, "NULL") == 0 || std::strcmp(name, "VOID") == 0) return GPE_RESERVED_RULE_DEFINED;
    if (tree->ruleDefinitions.count(name)) return GPE_RULE_REDEFINED;
    return 0;
}

// Lines count from 1 while the stored list counts from 0. Null is returned for a line outside the
// list, and callers pass that on to ReportError as it is.
const char* SRGS_PARSER::SourceLine(int lineNumber) const {
    if (lineNumber < 1) return nullptr;
    const size_t index = static_cast<size_t>(lineNumber - 1);
    return index < sourceLines->lines.size() ? sourceLines->lines[index] : nullptr;
}

// Both ends are inclusive and columns count bytes. On one line, columns 3 to 5 give 5 - 3 + 1 = 3
// bytes; over several lines the first is taken from its column on, the middle ones whole and the
// last up to its column. An end before the start gives empty text.
TQSTRING::fString SRGS_PARSER::GetSourceText(int firstLine, int firstColumn, int lastLine, int lastColumn) {
    // Appends up to `count` bytes of line `lineNumber` from the 1-based `column` on;
    // lines are read by their stored lengths, so the cost is that of the text taken.
    std::string result;
    auto take = [this, &result](int lineNumber, int column, long count) {
        if (lineNumber < 1 || count <= 0) return;
        const size_t index = static_cast<size_t>(lineNumber - 1);
        if (index >= sourceLines->lines.size()) return;
        const size_t length = sourceLines->Length(index);
        const size_t start = static_cast<size_t>(std::max(column, 1) - 1);
        // Has to come before the subtraction below: with start beyond the length, the unsigned
        // length - start would wrap to a huge count.
        if (start >= length) return;
        result.append(sourceLines->lines[index] + start, std::min(static_cast<size_t>(count), length - start));
    };
    if (firstLine == lastLine) {
        // Widened to long before the arithmetic. An end column just before the start gives a count
        // of 0, which take ignores.
        take(firstLine, firstColumn, static_cast<long>(lastColumn) - firstColumn + 1);
    } else if (firstLine < lastLine) {
        take(firstLine, firstColumn, LONG_MAX);
        for (int l = firstLine + 1; l < lastLine; ++l) take(l, 1, LONG_MAX);
        take(lastLine, 1, lastColumn);
    }
    return TQSTRING::fString(result.c_str());
}

// For problems that do not stop the parse: the statement is still accepted, and the quoted source
// line is the one on which the given position starts.
void SRGS_PARSER::Warn(int code, const SrgsLocation& at, const char* token) {
    tree->ReportError(GP_FLAG_WARNING, static_cast<GramParserErrCode>(code), at.first_line, at.first_column, token,
                      SourceLine(at.first_line), nullptr);
}

// Reads the optional header, then hands over to ParseRuleList. The count and flag passed on tell
// that method whether a statement has been used up already and whether the header ended normally.
int SRGS_PARSER::ParseGrammar() {
    Shift();
    int statements = 0;
    bool headerClosed = false;
    if (lookahead.code == TOK_ABNF_HEADER) {
        Shift();
        for (;;) {
            if (lookahead.code == TOK_SEMICOLON) {
                Shift();
                continue;
            }
            if (!IsDeclarationStart(lookahead.code)) {
                // Set when a token that cannot start a declaration ends the header. It becomes
                // has_header once the document is accepted, so a header abandoned through an error
                // leaves has_header false.
                headerClosed = true;
                break;
            }
            if (!ParseDeclaration()) {
                // An error inside a declaration abandons the header: recovery
                // starts over at the beginning of the input.
                SyntaxError("parse error");
                if (!Recover()) return PARSE_GAVE_UP;
                // The skipped declaration counts as one statement, so a document that ends right
                // after it is accepted, although an error has been reported on it.
                statements = 1;
                break;
            }
        }
    }
    return ParseRuleList(statements, headerClosed);
}

// Takes statements until the input ends. Empty, refused and skipped ones all count, so the result
// tells whether the text was read through, not whether it was free of errors.
int SRGS_PARSER::ParseRuleList(int statements, bool headerClosed) {
    for (;;) {
        switch (lookahead.code) {
        case TOK_END_OF_INPUT:
            // A document needs at least one statement after the header. Here the parser gives up
            // without a message; Parse adds one if the scanner has not.
            if (statements == 0) return PARSE_GAVE_UP;
            tree->header.has_header = headerClosed;
            return PARSE_ACCEPTED;
        case TOK_SEMICOLON: Shift(); break;
        case TOK_SCOPE:
        case TOK_RULE_NAME: {
            const Step step = ParseRuleDefinition();
            // A group nested too deep has been reported already and ends the whole parse, so
            // Recover is not called and the following rules are not read.
            if (step == STEP_TOO_DEEP) return PARSE_TOO_DEEP;
            if (step == STEP_SYNTAX_ERROR) {
                SyntaxError("parse error");
                if (!Recover()) return PARSE_GAVE_UP;
            }
            break;
        }
        default:
            SyntaxError("parse error");
            if (!Recover()) return PARSE_GAVE_UP;
            break;
        }
        ++statements;
    }
}

// Skips to the next ";" and reports the skipped statement once, at the token
// where the error was found. False when the input ends first.
bool SRGS_PARSER::Recover() {
    // Copied before skipping, since each Shift overwrites the lookahead and its location. If the
    // error was found at the ";" itself, the loop does not run and that ";" ends the bad
    // statement.
    const SrgsLocation at = lookahead.location;
    while (lookahead.code != TOK_SEMICOLON) {
        // Nothing is reported here when the input ends first; the result becomes PARSE_GAVE_UP and
        // Parse makes sure the end of the input is reported once.
        if (lookahead.code == TOK_END_OF_INPUT) return false;
        Shift();
    }
    // Taking the ";" reads the first token of the next statement, so anything the scanner reports
    // about that token comes before the 205 for the skipped one.
    Shift();
    const TQSTRING::fString token = GetSourceText(at.first_line, at.first_column, at.last_line, at.last_column);
    tree->ReportError(GP_FLAG_ERROR, GPE_UNRECOGNIZED_RULE, at.first_line, at.first_column, token.c_str(), nullptr,
                      nullptr);
    return true;
}

// Returns false with the offending token still in hand, from which Recover takes its position. An
// action runs after the ";" has been seen, so an unfinished declaration changes nothing in the
// header.
bool SRGS_PARSER::ParseDeclaration() {
    // keyword value ";" declarations, with the action run once the ";" is taken.
    static const struct {
        int keyword;
        int value;
        void (SRGS_PARSER::*action)(const Token&);
    } kSimple[] = {
        {TOK_BASE, TOK_BASE_URI, &SRGS_PARSER::DeclareBase},
        {TOK_LANGUAGE, TOK_LANGUAGE_CODE, &SRGS_PARSER::DeclareLanguage},
        {TOK_MODE, TOK_MODE_NAME, &SRGS_PARSER::DeclareMode},
        {TOK_ROOT, TOK_ROOT_RULE_NAME, &SRGS_PARSER::DeclareRoot},
        {TOK_TAG_FORMAT, TOK_TAG_FORMAT_URI, &SRGS_PARSER::DeclareTagFormat},
        {TOK_LEXICON, TOK_LEXICON_URI, nullptr},
    };
    GrammarHeader& header = tree->header;
    for (const auto& d : kSimple) {
        if (lookahead.code != d.keyword) continue;
        Shift();
        if (lookahead.code != d.value) return false;
        const Token value = Shift();
        if (lookahead.code != TOK_SEMICOLON) return false;
        Shift();
        // The null action marks the lexicon, which may be declared repeatedly: each one is added.
        // The declarations with an action keep their first value and warn about later ones.
        if (d.action)
            (this->*d.action)(value);
        else
            header.AddLexicon(TQSTRING::fString(TextOf(value.text)));
        return true;
    }
    if (lookahead.code == TOK_META) {
        Shift();
        // Key and value may each be in single or double quotes. Both still have their quotes here,
        // which Inner removes before they are stored.
        if (!IsQuoted(lookahead.code)) return false;
        const Token key = Shift();
        if (lookahead.code != TOK_IS) return false;
        Shift();
        if (!IsQuoted(lookahead.code)) return false;
        const Token value = Shift();
        if (lookahead.code != TOK_SEMICOLON) return false;
        Shift();
        header.AddMetaProperty(TQSTRING::fString(Inner(key.text).c_str()),
                               TQSTRING::fString(Inner(value.text).c_str()));
        return true;
    }
    if (lookahead.code == TOK_HEADER_TAG) {
        const Token tag = Shift();
        if (lookahead.code != TOK_SEMICOLON) return false;
        Shift();
        header.AddHeaderTag(TQSTRING::fString(StripTagDelimiters(TextOf(tag.text)).c_str()));
        return true;
    }
    return false;
}

// The first base wins; a second one draws a warning and leaves the header alone. base_declared
// also switches on the joining in ExternalName, so it is set together with the value.
void SRGS_PARSER::DeclareBase(const Token& v) {
    GrammarHeader& header = tree->header;
    if (header.base_declared) return Warn(GPE_BASE_REDEFINED, v.location, v.text);
    header.Base(Inner(v.text).c_str());
    header.base_declared = true;
}

void SRGS_PARSER::DeclareLanguage(const Token& v) {
    GrammarHeader& header = tree->header;
    if (header.language_declared) return Warn(GPE_LANGUAGE_REDEFINED, v.location, v.text);
    header.Language(TextOf(v.text));
    header.language_declared = true;
}

// A text other than "dtmf" is stored as "voice". The mode has an effect beyond the header:
// ParseSimpleItem consults it when it turns words into keypad symbols.
void SRGS_PARSER::DeclareMode(const Token& v) {
    GrammarHeader& header = tree->header;
    if (header.mode_declared) return Warn(GPE_MODE_REDEFINED, v.location, v.text);
    header.Mode(TQSTRING::fString(std::strcmp(TextOf(v.text), "dtmf") == 0 ? "dtmf" : "voice"));
    header.mode_declared = true;
}

void SRGS_PARSER::DeclareRoot(const Token& v) {
    GrammarHeader& header = tree->header;
    // The scanner hands over root names without their "$", so it is put back for the message. The
    // temporary string lives until Warn returns.
    if (header.root_declared) return Warn(GPE_ROOT_REDEFINED, v.location, (std::string("$") + TextOf(v.text)).c_str());
    header.Root(TextOf(v.text));
    header.root_declared = true;
}

void SRGS_PARSER::DeclareTagFormat(const Token& v) {
    GrammarHeader& header = tree->header;
    if (header.tag_format_declared) return Warn(GPE_TAG_FORMAT_REDEFINED, v.location, v.text);
    header.TagFormat(Normalised(Inner(v.text)).c_str());
    header.tag_format_declared = true;
}

// Parses the whole statement before judging the name, so a refused rule is still read up to its
// ";" and the next statement starts in the right place. A rule without a scope is private.
SRGS_PARSER::Step SRGS_PARSER::ParseRuleDefinition() {
    bool isPublic = false;
    if (lookahead.code == TOK_SCOPE) {
        isPublic = std::strcmp(TextOf(Shift().text), "public") == 0;
        if (lookahead.code != TOK_RULE_NAME) return STEP_SYNTAX_ERROR;
    }
    const Token name = Shift();
    if (lookahead.code != TOK_EQUALS) return STEP_SYNTAX_ERROR;
    const Token equals = Shift();
    // With "=" taken, the lookahead is the first token of the expansion, so this is where the
    // stored rule text begins.
    const SrgsLocation first = lookahead.location;
    T_RULE_EXP* expansion = nullptr;
    const Step step = ParseAlternatives(&expansion);
    if (step != STEP_OK) return step;
    // The expansion's text runs up to the terminating ";", which is in hand.
    const SrgsLocation end = lookahead.location;
    // Overwrites the lookahead with the next statement's first token, which is why the position of
    // the ";" was copied first.
    Shift();

    const char* ruleName = TextOf(name.text);
    const int code = CheckRuleName(ruleName);
    // A refused name is a warning and the step still succeeds, so Recover does not run and swallow
    // the next statement. The parsed expansion is simply not attached to a definition.
    if (code != 0) {
        const std::string token = std::string("$") + ruleName;
        tree->ReportError(GP_FLAG_WARNING, static_cast<GramParserErrCode>(code), name.location.first_line,
                          name.location.first_column, token.c_str(), SourceLine(equals.location.first_line), nullptr);
        return STEP_OK;
    }
    T_RULE_DEF* definition = NewPoolNode<T_RULE_DEF>(pool);
    definition->SetName(pool, ruleName);
    definition->expansion = expansion;
    definition->is_public = isPublic;
    // The ";" is one byte, so the column before its end is the last one of the text. In "$a = hi;"
    // the expansion starts at column 6 and the ";" is at 8, giving columns 6 to 7, "hi". A ";" at
    // column 1 of its own line gives 0, and that line adds nothing.
    tree->KeepRuleText(definition,
                       GetSourceText(first.first_line, first.first_column, end.last_line, end.last_column - 1));
    tree->ruleDefinitions.emplace(definition->name, definition);
    return STEP_OK;
}

// Each pass either opens a group, ends a sequence or completes one element and appends it to the
// top frame. For "x [y | z];" the "[" pushes a frame, y and z become its two sequences, and "]"
// pops it into one optional element that joins x. The rule's own ";" is the closer of the bottom
// frame.
SRGS_PARSER::Step SRGS_PARSER::ParseAlternatives(T_RULE_EXP** expansion) {
    // One frame per open group; the bottom one is the rule's expansion.
    struct Frame {
        T_RULE_EXP* exp;
        T_RULE_ALTER* alt;    // the sequence being read, null before its first item
        const char* weight;   // weight written before that first item
        int closer;
        bool optional;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{nullptr, nullptr, nullptr, TOK_SEMICOLON, false});
    bool sequenceStart = true;

    for (;;) {
        if (sequenceStart) {
            Frame& f = frames.back();
            f.weight = nullptr;
            // The weight waits in the frame because the first item may be a group: in "/2/ (a | b)
            // c" the inner sequences come and go in their own frame before the outer sequence gets
            // its node and the 2.
            if (lookahead.code == TOK_WEIGHT) f.weight = Shift().text;
            // Refuses empty sequences, such as "(a | )", and a weight with nothing after it.
            if (!IsItemStart(lookahead.code)) return STEP_SYNTAX_ERROR;
            sequenceStart = false;
        }

        T_SEQ_ELEM* element = nullptr;
        if (IsItemStart(lookahead.code)) {
            const int code = lookahead.code;
            if (code == TOK_LEFT_PAREN || code == TOK_LEFT_BRACKET) {
                const Token open = Shift();
                // "()" is the special rule NULL, not an empty group. There is no such form for
                // "[]": it opens a group whose sequence then has no first item, which is a syntax
                // error.
                if (code == TOK_LEFT_PAREN && lookahead.code == TOK_RIGHT_PAREN) {
                    Shift();
                    element = NewPoolNode<T_SEQ_ELEM>(pool);
                    element->kind = SE_SPECIAL_RULE;
                    element->SetText(pool, "NULL");
                } else {
                    // The bottom frame is counted too: with 1000 groups open the size is 1001, so
                    // the next one is refused while the thousandth still fits.
                    if (static_cast<int>(frames.size()) > kMaxGroupNesting) {
                        SyntaxError("parser stack overflow");
                        tree->ReportError(GP_FLAG_ERROR, GPE_UNRECOGNIZED_RULE, open.location.first_line,
                                          open.location.first_column, code == TOK_LEFT_PAREN ? "(" : "[", nullptr,
                                          nullptr);
                        return STEP_TOO_DEEP;
                    }
                    frames.push_back(Frame{nullptr, nullptr, nullptr,
                                           code == TOK_LEFT_PAREN ? TOK_RIGHT_PAREN : TOK_RIGHT_BRACKET,
                                           code == TOK_LEFT_BRACKET});
                    sequenceStart = true;
                    continue;
                }
            } else {
                element = ParseSimpleItem();
                if (element == nullptr) return STEP_SYNTAX_ERROR;
            }
        } else {
            // The current sequence ends here.
            Frame& f = frames.back();
            // A sequence may end at "|" or at the closer of its own frame, so "(a ]" is refused
            // here rather than closing the wrong group.
            if (lookahead.code != TOK_ALTERNATIVE && lookahead.code != f.closer) return STEP_SYNTAX_ERROR;
            if (f.exp == nullptr) f.exp = NewPoolNode<T_RULE_EXP>(pool);
            // The sequence is not null here: sequenceStart let it begin with an item only, and
            // that item, or the group it opened, has been appended by now.
            f.exp->Append(pool, f.alt);
            f.alt = nullptr;
            if (lookahead.code == TOK_ALTERNATIVE) {
                Shift();
                sequenceStart = true;
                continue;
            }
            if (frames.size() == 1) {
                *expansion = f.exp;
                return STEP_OK;
            }
            // Copied because pop_back destroys the frame that f refers to.
            const Frame group = f;
            frames.pop_back();
            Shift();
            element = NewPoolNode<T_SEQ_ELEM>(pool);
            element->SetGroup(group.exp);
            if (group.optional) {
                element->optional = true;
                element->repeat_prob = 0.5;
            }
            if (lookahead.code == TOK_LANGUAGE_ATTACHMENT || lookahead.code == TOK_QUOTED_ATTACHMENT)
                element->SetAttachment(ParseAttachment());
        }

        const Step step = ParseRepeat(element);
        if (step != STEP_OK) return step;
        // Looked up again, since opening or closing a group may have changed the top frame since
        // the start of the pass.
        Frame& f = frames.back();
        if (f.alt == nullptr) {
            f.alt = NewPoolNode<T_RULE_ALTER>(pool);
            f.alt->Append(pool, element);
            if (f.weight != nullptr) f.alt->SetWeight(f.weight);
            f.weight = nullptr;
        } else {
            f.alt->Append(pool, element);
        }
    }
}

// Builds the element for a word, quoted text, tag or reference; the caller has checked that the
// lookahead is one of these and handles groups itself. A tag returns early and takes no
// attachment.
T_SEQ_ELEM* SRGS_PARSER::ParseSimpleItem() {
    const Token t = Shift();
    const char* text = TextOf(t.text);
    T_SEQ_ELEM* element = NewPoolNode<T_SEQ_ELEM>(pool);
    switch (t.code) {
    case TOK_TAG: element->SetTag(pool, text); return element;
    case TOK_WORD:
    case TOK_DOUBLE_QUOTED: {
        // The element takes its text straight from the token, which already
        // lives in the pool: a word list costs one copy of each word.
        element->kind = SE_TERMINAL;
        if (t.code == TOK_WORD) {
            const GrammarHeader& header = tree->header;
            // In a dtmf grammar the words "pound" and "star" mean the keys "#" and "*". Quoted
            // text is not translated. The mode must be known by now, which holds because the
            // header comes before the rules.
            if (header.mode_declared && header.Mode() == "dtmf") {
                if (std::strcmp(text, "pound") == 0) text = "#";
                if (std::strcmp(text, "star") == 0) text = "*";
            }
            // The pointers are compared, not the characters: an untouched word keeps the token's
            // pool copy, while a replaced one points at a literal and needs a copy of its own in
            // the pool.
            element->text = text == t.text ? t.text : T_BaseTokenType::CopyString(pool, text);
        } else {
            const TQSTRING::fString quoted = Normalised(text);
            // Blanks next to the quotes become the ends of the text only after Inner has removed
            // the quotes, so the whitespace is collapsed a second time.
            element->text = T_BaseTokenType::CopyString(pool, Normalised(Inner(quoted.c_str())).c_str());
        }
        break;
    }
    default: {
        // This node lives on the stack until the end of the block, with its name in the pool. The
        // element must not hold on to its address.
        T_RULE_REF reference(pool);
        if (t.code == TOK_EXTERNAL_REFERENCE) {
            const TQSTRING::fString name = ExternalName(text);
            reference.SetName(pool, name.c_str());
            reference.kind = RR_EXTERNAL;
            tree->AddExternalReference(name.c_str());
        } else {
            reference.SetName(pool, text);
            reference.kind = t.code == TOK_SPECIAL_RULE ? RR_SPECIAL : RR_LOCAL;
        }
        element->SetFromRuleRef(&reference);
        break;
    }
    }
    if (lookahead.code == TOK_LANGUAGE_ATTACHMENT || lookahead.code == TOK_QUOTED_ATTACHMENT)
        element->SetAttachment(ParseAttachment());
    return element;
}

// The caller has checked that an attachment token is in hand. Either kind may come first, and the
// other is taken if it follows; a missing one is passed as null. Two of the same kind, as in "x
// !en !fr", leave the second in hand, which ParseAlternatives then refuses.
T_ATTACHMENT* SRGS_PARSER::ParseAttachment() {
    const char* language = nullptr;
    const char* value = nullptr;
    const int first = lookahead.code;
    const char* text = Shift().text;
    (first == TOK_LANGUAGE_ATTACHMENT ? language : value) = text;
    const int second = first == TOK_LANGUAGE_ATTACHMENT ? TOK_QUOTED_ATTACHMENT : TOK_LANGUAGE_ATTACHMENT;
    if (lookahead.code == second) (second == TOK_LANGUAGE_ATTACHMENT ? language : value) = Shift().text;
    T_ATTACHMENT* attachment = NewPoolNode<T_ATTACHMENT>(pool);
    attachment->Set(pool, language, value);
    return attachment;
}

// An optional repeat operator after an item, then the item's repeat range.
SRGS_PARSER::Step SRGS_PARSER::ParseRepeat(T_SEQ_ELEM* element) {
    if (lookahead.code != TOK_REPEAT_OPEN) {
        // Without an operator an item occurs exactly once, and -1.0 is passed in place of a
        // probability.
        element->SetRepeat(1, 1, -1.0);
        return STEP_OK;
    }
    const SrgsLocation at = Shift().location;
    if (lookahead.code != TOK_REPEAT_COUNT) return STEP_SYNTAX_ERROR;
    const Token count = Shift();
    const char* probability = nullptr;
    if (lookahead.code == TOK_WEIGHT) probability = Shift().text;
    if (lookahead.code != TOK_REPEAT_CLOSE) return STEP_SYNTAX_ERROR;
    Shift();

    T_REPEAT_OP* op = NewPoolNode<T_REPEAT_OP>(pool);
    const int opCode = op->Set(TextOf(count.text), probability);
    // A count that Set objects to is a warning; the range it left in the node is still used below.
    if (opCode != 0) Warn(opCode, count.location, count.text);
    // A max of -1 is charged by its min, so "5-" costs 5 while "2-5" costs 5 through its max.
    // Taking the larger of the two also covers a range written backwards.
    const long cost = op->max == -1 ? op->min : std::max(op->min, op->max);
    // Compared with what is left rather than by adding first, so a huge count cannot overflow the
    // sum. With 99990 used, "5-20" costs 20 against the 10 left and is refused.
    if (cost > kRepeatCountBudget - repeatCountTotal_) {
        tree->ReportError(GP_FLAG_ERROR, GPE_ILLEGAL_TOKEN, count.location.first_line, count.location.first_column,
                          count.text, SourceLine(count.location.first_line), nullptr);
        // The refused operator becomes exactly once, so the element stays usable and parsing goes
        // on; nothing is charged for it.
        op->min = op->max = 1;
    } else {
        // A negative cost counts as 0, so it cannot give budget back.
        repeatCountTotal_ += std::max(cost, 0L);
    }

    const int code = element->SetRepeat(op->min, op->max, op->prob);
    if (code != 0)
        tree->ReportError(GP_FLAG_WARNING, static_cast<GramParserErrCode>(code), at.first_line, at.first_column,
                          nullptr, SourceLine(at.first_line), nullptr);
    return STEP_OK;
}

TQSTRING::fString SRGS_PARSER::ExternalName(const char* reference) {
    // Only the bare $GARBAGE token names the built-in garbage grammar.
    if (std::strcmp(reference, "GARBAGE") == 0) return TQSTRING::fString(kGarbageGrammarURI);
    std::string uri(reference);
    const size_t tilde = uri.find('~');
    if (tilde != std::string::npos) uri.erase(tilde);
    uri = Inner(uri.c_str());
    const GrammarHeader& header = tree->header;
    // Without a declared base the URI is returned as written, even when the document's own URI is
    // known.
    if (header.base_declared) {
        std::string base(header.Base().c_str());
        // A relative base is relative to the document itself; left as it is, the
        // join would take it against the process's working directory.
        T_URI document;
        if (!tree->uriRecord.uri.empty() &&
            ::ResolveURI(document, base.c_str(), tree->uriRecord.uri.c_str()) == URITOOLS_OK)
            base = document.uri;
        // The joined URI is written into base, which is what gets returned. If the document has no
        // URI or ResolveURI failed, base is still the text from the header.
        ConcatenateCanonicalize(base, uri);
        return TQSTRING::fString(base.c_str());
    }
    return TQSTRING::fString(uri.c_str());
}
