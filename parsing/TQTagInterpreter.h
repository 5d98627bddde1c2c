// The tag interpreter of the product's own format "tesqoran/1.0" (and, from
// the grammar side, "semantics/1.0"), and the factory that picks the
// interpreter of a tag format.
//
// Its tags work on dollar names: `$` the value of the current rule (an object
// with an empty `_attributes` object, or the rule's text when it has no tags),
// `$$` the value of the rule left last and `$$$` its description (text,
// pronunciation, confidence), `$name` and `$name$` the same for the rule left
// last under that name, and `$recognized.text` the words of the rule in which
// a tag stands. Words reach the engine as values, never as script text.
#ifndef TQ_PARSING_TQTAGINTERPRETER_H
#define TQ_PARSING_TQTAGINTERPRETER_H

#include "parsing/TTagInterpreter.h"

class TQTagInterpreter : public TTagInterpreter {
public:
    TQTagInterpreter(LogFunction log_function, void* log_data);
    ~TQTagInterpreter() override;

    // 0 with the result set, 1 when the interpretation failed.
    int Interpret(const SpeechParseTree& tree) override;

    // Walker callbacks; the user data is the walk context. 0 goes on, 1 stops.
    static int EnterRuleCallback(const SpeechParseTree::Node& node, void* user_data);
    static int ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data);
    static int TagCallback(const SpeechParseTree::Node& node, void* user_data);

private:
    int Run(const SpeechParseTree& tree, TagWalkContext& walk);
    int EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk);
    int ExitRule(const SpeechParseTree::Node& node);
    bool HandOver(const SpeechParseTree::Node& node, ScriptScope& own, ScriptScope& enclosing);
    int Tag(const SpeechParseTree::Node& node);
};

class TagInterpreterFactory {
public:
    // A new interpreter for the tag format (exact comparison), owned by the
    // caller; null when none serves it. `strict` maps the W3C names to the SISR
    // interpreter only; the grammar side asks with strict false.
    static TTagInterpreter* CreateTagInterpreter(const char* tag_format, bool strict,
                                                 TTagInterpreter::LogFunction log_function, void* log_data);
};

#endif
