// The scope in which the tag interpreters run a piece of tag script: one engine
// object with the script text to run in it, the function that receives the
// engine's diagnostics, and the link to an outer scope that the grammar's tag
// format chooses. Every scope lives in the calling thread's interpreter realm
// (ecma_engine/ThreadRealm.h) and is used on that thread only.
//
// A scope without an outer scope, or one that is not linked, is an environment
// of its own: `var` and undeclared names bind on its object. Linked by
// prototype it reads the outer scope's names through its object's prototype, and
// an assignment makes a property of its own. Linked as a child (parent link) its
// object holds only the `var` names; every other name is looked up outward, and
// undeclared ones bind on the outermost unlinked scope, never on the shared
// global of the realm.
#ifndef TQ_PARSING_SCRIPTSCOPE_H
#define TQ_PARSING_SCRIPTSCOPE_H

#include "core/fString.h"

struct JSContext;
struct JSRuntime;
class JSObject;
class JSScript;
class JSErrorReport;
namespace JS {
class Value;
template <typename T>
class PersistentRooted;
}  // namespace JS

class ScriptScope {
public:
    typedef void (*ErrorFunction)(const char* text, void* data);

    enum Link { kNoLink, kPrototypeLink, kParentLink };

    // The link an outer scope gets for a tag format: the 2006 formats a parent
    // link, "semantics/1.0" and "tesqoran/1.0" a prototype link, others none.
    static Link LinkFor(const char* tag_format);

    // `error_data` is null or the interpreter's walk context, whose tree gives the
    // tag format that links the scope to `outer` (null: none). The runtime is not
    // used. With a null context the scope has no object and makes no engine call;
    // a failed engine call leaves it without object, its diagnostic delivered.
    ScriptScope(JSRuntime* runtime, JSContext* cx, const ScriptScope* outer, ErrorFunction error_function,
                void* error_data);
    ~ScriptScope();

    // Runs the script text in the scope. False without runtime, context or
    // object, and when the script does not compile, throws or is stopped (the
    // diagnostic has then gone to the error function). `rval` (may be null) gets
    // undefined: the environments a scope runs in give no completion value.
    bool Evaluate(JS::Value* rval, JSRuntime* runtime);

    // Delivers the failure of an engine call made for this scope: the pending
    // exception (taken off the context), else the stop at the time limit, else
    // `reason`.
    void ReportFailure(const char* reason = nullptr);

    // The diagnostic text of an engine report, passed to the error function of
    // the scope that is the context's private data while that scope reports.
    static void ReportScriptError(JSContext* cx, const char* message, JSErrorReport* report);

    // Null when the scope has none.
    JSObject* Object() const;
    Link GetLink() const { return link_; }

    TQSTRING::fString script;
    JSContext* context;
    JS::PersistentRooted<JSObject*>* scope_object;  // owned root, null when none
    ErrorFunction error_function;
    void* error_data;

    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;

private:
    // Inside the scope object's realm, the script rooted by the caller.
    bool Execute(JSScript* compiled);

    Link link_;
    const ScriptScope* outer_;  // outlives this scope
};

#endif
