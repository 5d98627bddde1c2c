// Helpers of the ABNF front-end tests: a parse object with an owner that records
// every delivered message, drivers for the scanner and the parser, and compact
// text dumps of messages, tokens and syntax trees to compare against.
#ifndef TQ_TESTS_GRAMMAR_SOURCES_ABNFTESTUTIL_H
#define TQ_TESTS_GRAMMAR_SOURCES_ABNFTESTUTIL_H

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grammar_sources/AbnfParser.h"
#include "grammar_sources/AbnfScanner.h"
#include "grammar_sources/AbnfSyntaxTree.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace abnf_test {

// "CODE@LINE:COLUMN'TOKEN'", the token part only when there is one.
inline std::string Brief(const GramParserMessage& m) {
    // A message without a position prints its -1 values as they are, so the missing language comes
    // out as "214@-1:-1".
    std::string s = std::to_string(static_cast<int>(m.code)) + "@" + std::to_string(m.line) + ":" +
                    std::to_string(m.column);
    if (!m.token.empty()) s += std::string("'") + m.token.c_str() + "'";
    return s;
}

// Joins the messages with one blank in list order; an empty list gives "", which is how the tables
// say that no message is expected.
inline std::string Brief(const std::vector<GramParserMessage>& list) {
    std::string s;
    for (const GramParserMessage& m : list) s += (s.empty() ? "" : " ") + Brief(m);
    return s;
}

// Owner with a callback that keeps the rendered texts in arrival order.
struct RecordingOwner {
    static void Callback(const char* text, int flags, void* data) {
        // `data` must be the RecordingOwner handed over in the constructor, as the cast cannot
        // check it. The text is copied into a std::string, so an entry outlives the caller's
        // buffer.
        static_cast<RecordingOwner*>(data)->delivered.emplace_back(flags, text);
    }
    // Messages go to the address passed here, so an owner must stay where it was built: a copy
    // would still deliver into the first one.
    RecordingOwner() : parser(&Callback, this, nullptr) {}
    // Declared before the parser, hence built earlier and destroyed later, so the list is there
    // for as long as the parser can deliver.
    std::vector<std::pair<int, std::string>> delivered;
    clsGrammarParser parser;
};

// One document on a recording owner, logging its messages.
struct Document {
    // The source kind and the label are set by hand, because Scan and ParseInto bypass the load
    // methods of the tree.
    Document() : tree(new clsGramParseTree(true, &owner.parser, 0)) {
        tree->sourceKind = clsGramParseTree::SOURCE_BUFFER;
        tree->label = "Buffer_Grammar";
    }
    RecordingOwner owner;
    // Released before the owner, whose parser the tree points to; swapping the two members would
    // turn that order round.
    std::unique_ptr<clsGramParseTree> tree;
};

// A code missing from the switch dumps as "?", so a new token needs a line here before a test can
// name it.
inline const char* TokenName(int code) {
    switch (code) {
    case TOK_ABNF_HEADER: return "ABNF_HEADER";
    case TOK_ROOT: return "ROOT";
    case TOK_BASE: return "BASE";
    case TOK_LANGUAGE: return "LANGUAGE";
    case TOK_MODE: return "MODE";
    case TOK_TAG_FORMAT: return "TAG_FORMAT";
    case TOK_META: return "META";
    case TOK_IS: return "IS";
    case TOK_LEXICON: return "LEXICON";
    case TOK_REPEAT_OPEN: return "REPEAT_OPEN";
    case TOK_REPEAT_CLOSE: return "REPEAT_CLOSE";
    case TOK_LEFT_PAREN: return "LEFT_PAREN";
    case TOK_RIGHT_PAREN: return "RIGHT_PAREN";
    case TOK_LEFT_BRACKET: return "LEFT_BRACKET";
    case TOK_RIGHT_BRACKET: return "RIGHT_BRACKET";
    case TOK_EQUALS: return "EQUALS";
    case TOK_ALTERNATIVE: return "ALTERNATIVE";
    case TOK_SEMICOLON: return "SEMICOLON";
    case TOK_SCOPE: return "SCOPE";
    case TOK_ROOT_RULE_NAME: return "ROOT_RULE_NAME";
    case TOK_BASE_URI: return "BASE_URI";
    case TOK_LANGUAGE_CODE: return "LANGUAGE_CODE";
    case TOK_MODE_NAME: return "MODE_NAME";
    case TOK_TAG_FORMAT_URI: return "TAG_FORMAT_URI";
    case TOK_SINGLE_QUOTED: return "SINGLE_QUOTED";
    case TOK_DOUBLE_QUOTED: return "DOUBLE_QUOTED";
    case TOK_LEXICON_URI: return "LEXICON_URI";
    case TOK_RULE_REFERENCE: return "RULE_REFERENCE";
    case TOK_RULE_NAME: return "RULE_NAME";
    case TOK_WEIGHT: return "WEIGHT";
    case TOK_REPEAT_COUNT: return "REPEAT_COUNT";
    case TOK_EXTERNAL_REFERENCE: return "EXTERNAL_REFERENCE";
    case TOK_SPECIAL_RULE: return "SPECIAL_RULE";
    case TOK_WORD: return "WORD";
    case TOK_LANGUAGE_ATTACHMENT: return "LANGUAGE_ATTACHMENT";
    case TOK_TAG: return "TAG";
    case TOK_HEADER_TAG: return "HEADER_TAG";
    case TOK_QUOTED_ATTACHMENT: return "QUOTED_ATTACHMENT";
    default: return "?";
    }
}

struct ScannedToken {
    int code;
    std::string text;
    SrgsLocation location;
};

// Runs the scanner over `text` to the end of the input.
inline std::vector<ScannedToken> Scan(Document& doc, const std::string& text) {
    doc.tree->sourceLines.Split(text.c_str());
    SRGS_LEXER lexer(doc.tree.get(), &doc.tree->sourceLines, doc.tree->memoryPool);
    std::istringstream in(text);
    lexer.switch_streams(&in, nullptr);
    std::vector<ScannedToken> tokens;
    // The bound ends the loop for a scanner that fails to return 0; the list then stops at 100000
    // tokens without an error.
    for (size_t guard = 0; guard < 100000; ++guard) {
        char* value = nullptr;
        // Points to a fresh null each round, so a token that sets no text does not inherit the
        // text of the one before.
        lexer.yylval = &value;
        const int code = lexer.yylex();
        if (code == 0) break;
        tokens.push_back(ScannedToken{code, value ? value : "",
                                      {lexer.tokenLine, lexer.tokenColumn, lexer.line, lexer.column - 1}});
    }
    return tokens;
}

// "NAME" or "NAME(text)" per token, blank-separated; line ends in texts as \n, \r.
inline std::string Describe(const std::vector<ScannedToken>& tokens) {
    std::string s;
    for (const ScannedToken& t : tokens) {
        if (!s.empty()) s += ' ';
        s += TokenName(t.code);
        if (!t.text.empty()) {
            s += '(';
            // Backslashes are left as they are, so a text holding a backslash followed by n dumps
            // just like a line feed.
            for (char c : t.text) s += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
            s += ')';
        }
    }
    return s;
}

// Parses `text` into the document as the parse object does; the parser's result.
inline int ParseInto(Document& doc, const std::string& text) {
    // The lines are split first because messages quote the source line they point at. The return
    // value is the parser's, not tree->status: a skipped statement leaves an error in the log and
    // can still give 0.
    doc.tree->sourceLines.Split(text.c_str());
    std::istringstream in(text);
    SRGS_PARSER parser(doc.tree.get());
    return parser.Parse(&in);
}

inline std::string Number(double v) {
    std::ostringstream s;
    // Default stream format: 0.5 gives "0.5" and 2.0 gives "2".
    s << v;
    return s.str();
}

// Declared ahead because elements and expansions call each other: a group dumps its inner
// expansion, whose elements may again be groups.
std::string DumpExpansion(const T_RULE_EXP* exp);

inline std::string DumpElement(const T_SEQ_ELEM* e) {
    std::string s;
    const char* text = e->text ? e->text : "";
    switch (e->kind) {
    case SE_TERMINAL: s = std::string("'") + text + "'"; break;
    case SE_RULE_REF: s = std::string("$") + text; break;
    case SE_GROUP: s = (e->optional ? "[" : "(") + DumpExpansion(e->group) + (e->optional ? "]" : ")"); break;
    case SE_SPECIAL_RULE: s = std::string("$") + text; break;
    case SE_EXTERNAL_REF: s = std::string("$<") + text + ">"; break;
    case SE_TAG: s = std::string("{") + text + "}"; break;
    default: s = "?"; break;
    }
    // Exactly one occurrence is the default and is left out. A maximum of -1 means no upper limit,
    // so minimum 2 with maximum -1 gives "<2->".
    if (e->repeat_min != 1 || e->repeat_max != 1)
        s += "<" + std::to_string(e->repeat_min) + "-" + (e->repeat_max == -1 ? "" : std::to_string(e->repeat_max)) +
             ">";
    if (e->repeat_prob != 1.0) s += "/" + Number(e->repeat_prob) + "/";
    // The language text brings its own "!" and the value its own quotes, so just the colon is
    // added, as in 'x'!en:"v".
    if (e->language) s += e->language;
    if (e->value) s += std::string(":") + e->value;
    return s;
}

inline std::string DumpExpansion(const T_RULE_EXP* exp) {
    std::string s;
    for (const T_NodeListCell* a = exp->alternatives.first; a; a = a->next) {
        const T_RULE_ALTER* alt = static_cast<const T_RULE_ALTER*>(a->item);
        if (!s.empty()) s += " | ";
        // A weight of 1 is left out, so a dump cannot tell a written /1/ from no weight.
        if (alt->weight != 1.0) s += "/" + Number(alt->weight) + "/ ";
        std::string seq;
        for (const T_NodeListCell* c = alt->elements.first; c; c = c->next)
            seq += (seq.empty() ? "" : " ") + DumpElement(static_cast<const T_SEQ_ELEM*>(c->item));
        s += seq;
    }
    return s;
}

// "name = expansion;" per rule in name order, "public " in front of public ones.
inline std::string DumpRules(const clsGramParseTree& tree) {
    std::string s;
    for (const auto& entry : tree.ruleDefinitions) {
        const T_RULE_DEF* def = entry.second;
        if (!s.empty()) s += ' ';
        s += std::string(def->is_public ? "public " : "") + "$" + def->name + " = " + DumpExpansion(def->expansion) +
             ";";
    }
    return s;
}

}  // namespace abnf_test

#endif
