// The base of the tag interpreters: the engine context and realm they run in,
// the stack of script scopes of one interpretation, its result as a script
// value tree, and the log function that receives diagnostics naming the parse
// tree, the grammar and the rule at work. An interpreter serves one tag format
// for the parse trees of one request, on whichever thread uses it, one thread
// at a time: each interpretation runs in the calling thread's context and
// realm, and keeps nothing of the engine's between interpretations.
//
// The interpretations of one request share a time limit (TimeLimit, counted
// from the first of them); each may hold up to the engine's heap cap
// (HeapLimit). A script that passes either is stopped and the interpretation
// fails with a diagnostic, as it does when any engine call fails. No engine
// exception or promise job is left pending afterwards.
#ifndef TQ_PARSING_TTAGINTERPRETER_H
#define TQ_PARSING_TTAGINTERPRETER_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ecma_engine/JS_DATA_TYPE.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/ScriptScope.h"
#include "parsing/SpeechParseTree.h"

class JSString;
namespace JS {
class PropertyKey;
template <typename T>
class Handle;
template <typename T>
class MutableHandle;
}  // namespace JS

class TTagInterpreter;

// What the walker callbacks and every scope of an interpretation receive as
// user data; `tree` comes first, the scopes read the tag format through it.
struct TagWalkContext {
    const SpeechParseTree* tree;
    TTagInterpreter* interpreter;
    const SpeechParseTree::Node* current_node;  // the node whose callback runs
    bool in_header_tags;                        // cleared by the first rule entry
};

class TTagInterpreter {
public:
    typedef void (*LogFunction)(const char* text, void* data);
    typedef void (*CallbackHook)(JSContext* cx);

    // No context (and every Interpret failing) when the engine cannot be used
    // on the constructing thread.
    TTagInterpreter(LogFunction log_function, void* log_data);
    virtual ~TTagInterpreter();

    // 0 when the tree was interpreted and `result` set, non-zero when not.
    virtual int Interpret(const SpeechParseTree& tree) = 0;

    // Scopes and result gone.
    void Reset();
    // Destroys the scopes, outermost first, and empties the stack.
    void DestroyScopes();

    static int TerminalCallback(const SpeechParseTree::Node& node, void* user_data);

    // A new value tree of the engine value, owned by the caller, read inside the
    // value's realm. A property or element whose read throws, an object that
    // cannot be enumerated and an array whose length cannot be read give null
    // values (the exception is dropped). Null when it cannot be converted: a
    // cycle, nesting at JS_DATA_TYPE::kMaxStoredDepth, more than
    // kMaxConvertedValues values or kMaxConvertedBytes of texts (`failure` then
    // says which), or an engine call that ran out of memory or was stopped
    // (an exception then left pending for the caller to report).
    static JS_DATA_TYPE::T_DATA_PRIMITIVE* jsval2primitive(const JS::Value* value, JSContext* cx,
                                                           std::string* failure = nullptr);

    // The error function of every scope: the diagnostic with the tree, the
    // grammar, the header tags or the rule expansion at work, and `text`.
    static void OnScriptError(const char* text, void* walk_context);
    // The further diagnostic for an engine error of a tree, or null: a
    // "semantics/1.0" tag that names out, rules or meta.
    static const char* FormatHint(const SpeechParseTree* tree, const char* error);

    // Milliseconds the interpretations of one request may take together, for
    // every interpreter of the process; kDefaultTimeLimit unless set.
    static const unsigned kDefaultTimeLimit;
    static unsigned TimeLimit();
    static void SetTimeLimit(unsigned milliseconds);
    // Bytes of engine memory one interpretation may hold, for every thread's
    // engine context; kDefaultHeapLimit (256 MiB) unless set.
    static const uint32_t kDefaultHeapLimit;
    static uint32_t HeapLimit();
    static void SetHeapLimit(uint32_t bytes);

    // A new request: the time limit counts again from the next interpretation
    // (a new interpreter starts one itself).
    void StartRequest();
    // Whether the request has time left for a further interpretation.
    bool TimeLeft() const;

    // For tests: run at the start of every walker callback and every native that
    // a tag script calls (a collection that moves objects, say). Null: none.
    static void SetCallbackHook(CallbackHook hook);
    static void RunCallbackHook(JSContext* cx);

    static const size_t kMaxConvertedValues;
    static const size_t kMaxConvertedBytes;

    JS_DATA_TYPE::T_DATA_PRIMITIVE* result;  // owned; null when none
    ScriptScope* global_scope;               // also scopes.front()
    std::vector<ScriptScope*> scopes;        // owned, outermost first
    JSContext* context;                      // null when not usable
    LogFunction log_function;
    void* log_data;

    TTagInterpreter(const TTagInterpreter&) = delete;
    TTagInterpreter& operator=(const TTagInterpreter&) = delete;

protected:
    // What an interpreter does at the steps of an interpretation.
    struct Steps {
        // Runs the tree's header tags, the global scope made; null: they are
        // not run. False fails the interpretation.
        bool (*header)(TTagInterpreter& self, const SpeechParseTree& tree, TagWalkContext& walk);
        ParseTreeWalker::Callback enter_rule;
        ParseTreeWalker::Callback exit_rule;
        ParseTreeWalker::Callback tag;
        const char* result;  // the global scope's property that holds the result
    };

    // One interpretation, in the realm and within the time limit: the global
    // scope, the header tags, the walk, the result; no scope is left after.
    int RunInterpretation(const SpeechParseTree& tree, const Steps& steps);

    // Walker callbacks: the walk's current node set, then the step of the
    // walk's interpreter.
    template <class Interpreter, int (Interpreter::*Step)(const SpeechParseTree::Node&, TagWalkContext&)>
    static int Dispatch(const SpeechParseTree::Node& node, void* user_data) {
        TagWalkContext& walk = *static_cast<TagWalkContext*>(user_data);
        walk.current_node = &node;
        return (static_cast<Interpreter*>(walk.interpreter)->*Step)(node, walk);
    }

    // The tree's header tags, each followed by ";\n", appended to the scope's script.
    static void AppendHeaderTags(const SpeechParseTree& tree, ScriptScope& scope);

    // Whether engine calls may be made now (the calling thread's context).
    bool Usable() const;
    // A new scope linked to `outer` (null: none), pushed on the stack; null when
    // it has no object (its diagnostic already delivered).
    ScriptScope* PushScope(const ScriptScope* outer, TagWalkContext& walk);
    // Destroys and pops the innermost scope (null for a rule of words only).
    void PopScope();
    // A rule whose children are all words runs no script and encloses no rule:
    // the interpreters give it no scope of its own (a null entry on the stack).
    static bool HasOnlyWords(const SpeechParseTree::Node& rule);
    // Runs the tag's text, and ";\n" after it, in the scope.
    bool RunTag(ScriptScope& scope, const SpeechParseTree::Node& tag);
    // Converts the value into `result`; false, with a diagnostic through `scope`,
    // when it cannot be converted.
    bool TakeResult(const JS::Value* value, ScriptScope& scope);

    // Engine helpers of both interpreters, inside the realm. Names and texts are
    // UTF-8; a false or null result leaves the engine's exception pending.
    static JSObject* NewGeneralObject(JSContext* cx);  // of the class "clsGeneral"
    static JSString* NewText(JSContext* cx, const char* text);
    // The key of a name; ASCII names are atomized once per thread.
    static bool KeyFor(JSContext* cx, const char* name, JS::MutableHandle<JS::PropertyKey> id);
    static bool DefineValue(JSContext* cx, JS::Handle<JSObject*> object, const char* name,
                            JS::Handle<JS::Value> value, unsigned attributes);
    static bool DefineText(JSContext* cx, JS::Handle<JSObject*> object, const char* name, const char* text,
                           unsigned attributes);
    static bool DefineInt(JSContext* cx, JS::Handle<JSObject*> object, const char* name, int value,
                          unsigned attributes);
    // The object's own property of that name; undefined when it has none (what
    // its prototypes hold is never read).
    static bool GetOwn(JSContext* cx, JS::Handle<JSObject*> object, const char* name,
                       JS::MutableHandle<JS::Value> value);
    // What a rule hands over: the own property `name` of its scope, or the
    // rule's text for a rule of words only (no scope).
    static bool RuleResult(JSContext* cx, const SpeechParseTree::Node& rule, const ScriptScope* own,
                           const char* name, JS::MutableHandle<JS::Value> value);

private:
    int Walk(const SpeechParseTree& tree, TagWalkContext& walk, const Steps& steps);

    std::string tag_script_;  // the text RunTag runs, kept for its buffer
    bool request_started_;
    std::chrono::steady_clock::time_point request_deadline_;
};

#endif
