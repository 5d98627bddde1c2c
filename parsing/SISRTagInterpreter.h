// The tag interpreter of the W3C semantic interpretation formats: in a tag
// script each rule works on `out` (its result), `rules` (the results of the
// rules it referenced, by name, with `rules.latest()`), `meta` (their text and
// score, with `meta.latest()` and `meta.current()`), and its own `text` and
// `score`; what the grammar's header tags define is visible, read-only,
// everywhere. In the literal formats a tag is no script: its text becomes the
// rule's `out`, and header tags are not run.
//
// A rule's results reach its enclosing rule as own properties under its name,
// so no rule name reaches a prototype or a built-in.
#ifndef TQ_PARSING_SISRTAGINTERPRETER_H
#define TQ_PARSING_SISRTAGINTERPRETER_H

#include "parsing/TTagInterpreter.h"

class SISRTagInterpreter : public TTagInterpreter {
public:
    SISRTagInterpreter(LogFunction log_function, void* log_data);
    ~SISRTagInterpreter() override;

    // 0 with the result set, 1 when the interpretation failed.
    int Interpret(const SpeechParseTree& tree) override;

    void SetLiteralFlag(bool literal) { literal_ = literal; }
    bool IsLiteral() const { return literal_; }

    // Walker callbacks; the user data is the walk context. 0 goes on, 1 stops.
    static int EnterRuleCallback(const SpeechParseTree::Node& node, void* user_data);
    static int ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data);
    static int TagCallback(const SpeechParseTree::Node& node, void* user_data);

private:
    int Run(const SpeechParseTree& tree, TagWalkContext& walk);
    bool RunHeaderTags(const SpeechParseTree& tree, TagWalkContext& walk);
    int EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk);
    int ExitRule(const SpeechParseTree::Node& node);
    bool DefaultResult(const SpeechParseTree::Node& node, ScriptScope& own);
    bool HandOver(const SpeechParseTree::Node& node, ScriptScope& own, ScriptScope& enclosing);
    int Tag(const SpeechParseTree::Node& node);

    // The natives of `rules` and `meta`; their scope and holder are in reserved slots.
    static bool Latest(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Current(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool DefineNative(JSContext* cx, JS::Handle<JSObject*> scope, JS::Handle<JSObject*> holder,
                             const char* name, bool (*native)(JSContext*, unsigned, JS::Value*));
    static bool DefineRuleProperties(JSContext* cx, JS::Handle<JSObject*> scope, const SpeechParseTree::Node& node);

    bool literal_;
};

#endif
