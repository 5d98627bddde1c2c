// Helpers of the interpretation tests: a grammar compiled into a compiled
// grammar parser that records what its logging callback receives, its
// interpretations printed as ECMAScript text or XML, the same through an
// interpreter of the strict factory, and parse trees built by hand.
#ifndef TQ_TESTS_INTERPRETATION_INTERPRETATIONTESTUTIL_H
#define TQ_TESTS_INTERPRETATION_INTERPRETATIONTESTUTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grammar_model/GrammarHeader.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parse_trees/TreeTestUtil.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/TQTagInterpreter.h"

namespace interp_test {

struct LoggedMessage {
    std::string text;
    int level;
};
using Messages = std::vector<LoggedMessage>;

inline void RecordGrammarMessage(const char* message, int level, void* data) {
    static_cast<Messages*>(data)->push_back({message ? message : "", level});
}

inline void RecordScriptMessage(const char* message, void* data) {
    static_cast<Messages*>(data)->push_back({message ? message : "", 1});
}

inline std::string Printed(const SpeechInterpretation& interpretation, int format) {
    const char* text = interpretation.InterpretationString(format);
    return text ? text : "(null)";
}

// A grammar (header lines and rules, root first) compiled with its tag format.
class TaggedGrammar {
public:
    TaggedGrammar(const std::string& tag_format, const std::string& body, const std::string& header = "") {
        std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";
        if (!tag_format.empty())
            text += "tag-format <" + tag_format + ">;\n";
        text += header + body;
        load_result = grammar.LoadGrammarFromBuffer(text.c_str());
        parser.LoadGrammar(grammar);
        parser.RegisterLoggingCallback(&RecordGrammarMessage, &messages);
    }

    // Parses and interprets the text as the grammar side does; the number of
    // interpretations.
    int Interpret(const char* text) {
        messages.clear();
        parser.ParseText(text);
        return parser.InterpretParses();
    }

    // The first interpretation printed (0 ECMAScript, 1 XML); "(none)" without.
    std::string Printed(int format = 0) const {
        return parser.NumberOfInterpretations() == 0 ? "(none)" : interp_test::Printed(parser.GetInterpretation(0), format);
    }

    // The first parse of the text interpreted by the strict factory's
    // interpreter of `format`; the diagnostics land in `messages`.
    SpeechInterpretation InterpretStrict(const char* text, const char* format) {
        messages.clear();
        if (parser.ParseText(text) == 0)
            return SpeechInterpretation();
        std::unique_ptr<TTagInterpreter> interpreter(
            TagInterpreterFactory::CreateTagInterpreter(format, true, &RecordScriptMessage, &messages));
        EXPECT_NE(interpreter, nullptr) << format;
        return SpeechInterpretation(parser.GetParseTree(0), interpreter.get());
    }

    ABNF_Grammar grammar;
    CompiledGrammarParser parser;
    Messages messages;
    int load_result = -1;
};

// One item of a tree built by hand: a kind and a label, or a closing "]".
struct Item {
    int type;
    std::string label;
};
inline Item Rule(const std::string& name) { return {PCFG_Symbol::NR, name}; }
inline Item Word(const std::string& word) { return {PCFG_Symbol::TER, word}; }
inline Item Tag(const std::string& text) { return {PCFG_Symbol::TAG, text}; }
inline Item End() { return {PCFG_Symbol::END_OF_RULE, "<r/>"}; }

// A tree of the items (each rule closed by End()), its words taking tokens of
// confidence 1000, with a header of the tag format, label and header tags.
inline SpeechParseTree HandTree(const std::vector<Item>& items, const char* tag_format, const char* label = "",
                                const std::vector<std::string>& header_tags = {}) {
    tree_test::Symbols symbols;
    std::vector<const PCFG_IndexedSymbol*> path;
    SpeechTokenList tokens;
    for (const Item& i : items) {
        path.push_back(symbols.Make(i.type, i.label, i.label));
        if (i.type == PCFG_Symbol::TER)
            tokens.AppendToken(SpeechToken(i.label.c_str(), "", 0, 9, 1000, false));
    }
    GrammarHeader header;
    header.TagFormat(tag_format);
    header.Label(label);
    for (const std::string& t : header_tags)
        header.AddHeaderTag(TQSTRING::fString(t.c_str()));
    return SpeechParseTree(path, 0, tokens, header);
}

}  // namespace interp_test

#endif
