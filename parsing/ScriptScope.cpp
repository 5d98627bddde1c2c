// Script scopes on SpiderMonkey 102: environment objects, their links, script
// runs and diagnostics.
//
// The engine has no scope parents and no error-reporter hook any more. An
// unlinked or prototype-linked scope is a JSM environment (it takes `var` and
// undeclared names; JS_SetPrototype gives it the outer object); a parent-linked
// one is a plain object that runs as a with-environment on top of the chain of
// its outer scopes. A failed call leaves a pending exception, which the scope
// whose call failed takes and reports itself; only while it does so is it the
// context's private data.
#include "parsing/ScriptScope.h"

#include <cstring>
#include <string>

#include <jsapi.h>
#include <js/ErrorReport.h>
#include <js/GCVector.h>
#include <js/Warnings.h>
#include <js/friend/JSMEnvironment.h>

#include "ecma_engine/EngineErrors.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/TTagInterpreter.h"

namespace {

const JSClass scope_class = {"clsScope", 0, nullptr, nullptr, nullptr, nullptr};

const char* TagFormatOf(void* error_data) {
    const TagWalkContext* walk = static_cast<const TagWalkContext*>(error_data);
    return walk && walk->tree ? walk->tree->TagFormat() : "";
}

// Warnings of a scope's own run reach its error function; the one the engine
// adds when a script is stopped at the time limit does not (the stop is
// reported as an error).
void ReportWarning(JSContext* cx, JSErrorReport* report) {
    const TQECMA::ScriptTimeLimit* limit = TQECMA::ThreadTimeLimit();
    if (!report || (limit && limit->Expired()))
        return;
    ScriptScope::ReportScriptError(cx, report->message().c_str(), report);
}

// Makes the scope the context's private data and its warning reporter the
// context's, for the length of one of its calls.
class ReportingAs {
public:
    ReportingAs(JSContext* cx, ScriptScope* scope)
        : cx_(cx), previous_(JS_GetContextPrivate(cx)), previous_warnings_(JS::SetWarningReporter(cx, &ReportWarning)) {
        JS_SetContextPrivate(cx, scope);
    }
    ~ReportingAs() {
        JS_SetContextPrivate(cx_, previous_);
        JS::SetWarningReporter(cx_, previous_warnings_);
    }

private:
    JSContext* cx_;
    void* previous_;
    JS::WarningReporter previous_warnings_;
};

}  // namespace

ScriptScope::Link ScriptScope::LinkFor(const char* tag_format) {
    if (!tag_format)
        return kNoLink;
    if (std::strcmp(tag_format, "semantics/1.0.2006") == 0 || std::strcmp(tag_format, "semantics/1.0.2006-literals") == 0)
        return kParentLink;
    if (std::strcmp(tag_format, "semantics/1.0") == 0 || std::strcmp(tag_format, "tesqoran/1.0") == 0)
        return kPrototypeLink;
    return kNoLink;
}

ScriptScope::ScriptScope(JSRuntime*, JSContext* cx, const ScriptScope* outer, ErrorFunction fn, void* data)
    : script(""),
      context(cx),
      scope_object(nullptr),
      error_function(nullptr),
      error_data(nullptr),
      link_(kNoLink),
      outer_(outer) {
    if (!cx)
        return;
    error_function = fn;
    error_data = data;
    JSObject* global = TQECMA::ThreadRealmGlobal();
    if (!global) {
        ReportFailure("no script realm on this thread");
        return;
    }
    link_ = outer ? LinkFor(TagFormatOf(data)) : kNoLink;
    JSAutoRealm realm(cx, global);
    JS::RootedObject object(cx);
    if (link_ == kParentLink) {
        object = outer->Object() ? JS_NewObject(cx, &scope_class) : nullptr;
    } else {
        object = JS::NewJSMEnvironment(cx);
        if (object && link_ == kPrototypeLink) {
            JS::RootedObject proto(cx, outer->Object());
            if (!proto || !JS_SetPrototype(cx, object, proto))
                object = nullptr;
        }
    }
    if (!object) {
        ReportFailure("the scope object cannot be made");
        return;
    }
    scope_object = new JS::PersistentRooted<JSObject*>(cx, object);
}

ScriptScope::~ScriptScope() {
    // Nothing is emptied: a tag may have handed objects of this scope on.
    delete scope_object;
}

JSObject* ScriptScope::Object() const {
    return scope_object ? scope_object->get() : nullptr;
}

bool ScriptScope::Execute(JSScript* compiled) {
    JSContext* cx = context;
    JS::RootedScript script_root(cx, compiled);
    JS::RootedObject object(cx, Object());
    if (link_ != kParentLink)
        return JS::ExecuteInJSMEnvironment(cx, script_root, object);
    // This object, then every outer one up to the environment at the bottom.
    JS::RootedObjectVector chain(cx);
    if (!chain.append(object))
        return false;
    const ScriptScope* s = outer_;
    for (; s && s->link_ == kParentLink; s = s->outer_)
        if (!chain.append(s->Object()))
            return false;
    JS::RootedObject environment(cx, s ? s->Object() : nullptr);
    if (!environment) {
        JS_ReportErrorASCII(cx, "the scope has no outer environment");
        return false;
    }
    return JS::ExecuteInJSMEnvironment(cx, script_root, environment, chain);
}

bool ScriptScope::Evaluate(JS::Value* rval, JSRuntime* runtime) {
    if (rval)
        rval->setUndefined();
    if (!runtime || !context || !scope_object)
        return false;
    JSContext* cx = context;
    JSAutoRealm realm(cx, Object());
    bool compiled = false, ok = false;
    {
        ReportingAs reporting(cx, this);
        JS::RootedScript code(cx, TQECMA::CompileForEnvironments(cx, script.c_str(), script.length()));
        compiled = code != nullptr;
        ok = compiled && Execute(code);
    }
    if (!ok)
        ReportFailure(compiled ? "script stopped" : "the script cannot be compiled");
    return ok;
}

void ScriptScope::ReportFailure(const char* reason) {
    if (!context)
        return;
    JSContext* cx = context;
    if (JS_IsExceptionPending(cx)) {
        ReportingAs reporting(cx, this);
        TQECMA::DeliverPendingException(cx, &ScriptScope::ReportScriptError);
        return;
    }
    std::string message;
    const TQECMA::ScriptTimeLimit* limit = TQECMA::ThreadTimeLimit();
    if (limit && limit->Expired())
        message = "script stopped: the interpretation passed its time limit of " +
                  std::to_string(limit->Milliseconds()) + " ms";
    else
        message = reason ? reason : "script stopped";
    if (error_function)
        error_function(TQECMA::FormatDiagnostic(message.c_str(), nullptr).c_str(), error_data);
}

void ScriptScope::ReportScriptError(JSContext* cx, const char* message, JSErrorReport* report) {
    ScriptScope* scope = cx ? static_cast<ScriptScope*>(JS_GetContextPrivate(cx)) : nullptr;
    if (!scope || !scope->error_function)
        return;
    const std::string text = TQECMA::FormatDiagnostic(message, report);
    scope->error_function(text.c_str(), scope->error_data);
}
