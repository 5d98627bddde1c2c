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
#include <js/Object.h>
#include <js/Warnings.h>
#include <js/friend/JSMEnvironment.h>

#include "ecma_engine/EngineErrors.h"
#include "ecma_engine/JobQueue.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/TTagInterpreter.h"

namespace {

// Reserved slot of a parent-linked scope's object: its ScriptScope, while it lives.
const uint32_t kScopeSlot = 0;

const char* TagFormatOf(void* error_data) {
    const TagWalkContext* walk = static_cast<const TagWalkContext*>(error_data);
    return walk && walk->tree ? walk->tree->TagFormat() : "";
}

// Warnings of a scope's own run reach its error function; the one the engine
// adds when a script is stopped at the time limit does not (the stop is
// reported as an error).
void ReportWarning(JSContext* cx, JSErrorReport* report) {
    const TQECMA::ScriptTimeLimit* limit = TQECMA::ThreadTimeLimit();
    if (!report || (limit && (limit->Expired() || limit->MemoryExceeded())))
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

const JSClassOps scope_class_ops = {nullptr, nullptr, nullptr, nullptr, &ScriptScope::ResolveName,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClass scope_class = {"clsScope", JSCLASS_HAS_RESERVED_SLOTS(1), &scope_class_ops, nullptr, nullptr, nullptr};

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
      outer_(outer),
      resolver_(nullptr),
      resolver_data_(nullptr),
      resolving_(false) {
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
    if (link_ == kParentLink)
        JS_SetReservedSlot(object, kScopeSlot, JS::PrivateValue(this));
    scope_object = new JS::PersistentRooted<JSObject*>(cx, object);
}

ScriptScope::~ScriptScope() {
    // Nothing is emptied: a tag may have handed objects of this scope on, and
    // the object no longer names this scope.
    if (scope_object && link_ == kParentLink)
        JS_SetReservedSlot(*scope_object, kScopeSlot, JS::UndefinedValue());
    delete scope_object;
}

bool ScriptScope::SetResolver(Resolver resolver, void* data) {
    if (link_ != kParentLink || !scope_object)
        return false;
    resolver_ = resolver;
    resolver_data_ = data;
    return true;
}

bool ScriptScope::ResolveName(JSContext* cx, JS::HandleObject object, JS::HandleId id, bool* resolved) {
    *resolved = false;
    const JS::Value& slot = JS::GetReservedSlot(object, kScopeSlot);
    ScriptScope* scope = slot.isUndefined() ? nullptr : static_cast<ScriptScope*>(slot.toPrivate());
    if (!scope || !scope->resolver_ || scope->resolving_)
        return true;
    scope->resolving_ = true;
    const bool ok = scope->resolver_(cx, object, id, resolved, scope->resolver_data_);
    scope->resolving_ = false;
    if (*resolved)
        scope->resolver_ = nullptr;
    return ok;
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
    return runtime && Run(script.c_str(), script.length());
}

bool ScriptScope::Run(const char* text, size_t length) {
    if (!context || !scope_object || !text)
        return false;
    JSContext* cx = context;
    JSAutoRealm realm(cx, Object());
    bool compiled = false, ok = false;
    {
        ReportingAs reporting(cx, this);
        JS::RootedScript code(cx, TQECMA::CompileForEnvironments(cx, text, length));
        compiled = code != nullptr;
        // The promise jobs the script queued run now, inside its limits and
        // while its scope lives; none is left for later work.
        ok = compiled && Execute(code) && TQECMA::RunQueuedJobs(cx);
        if (!ok)
            TQECMA::DropQueuedJobs(cx);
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
    if (TQECMA::TakeRefusedImport())
        message = "script stopped: import() is not available to tags";
    else if (limit && limit->MemoryExceeded())
        message = "script stopped: the interpretation passed its memory limit of " +
                  std::to_string(limit->HeapBytes() >> 20) + " MiB";
    else if (limit && limit->Expired())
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
