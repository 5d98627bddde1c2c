// SISR tag interpreter on SpiderMonkey 102.
//
// Rule scopes are linked to the scope of the rule's grandparent (the global
// scope for rules at levels 0 and 1), as the tag format says. Nothing is
// emptied when a rule is left: a tag may have handed `rules` or `meta` on, and
// what nothing refers to any more is collected.
#include "parsing/SISRTagInterpreter.h"

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "core/ScriptRuntime.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/ParseTreeScores.h"

namespace {

const char kLatestRule[] = "obfuscated__latest__used__rule_object";
const char kCurrentMeta[] = "obfuscated__currently__used__rule_object__meta";
const char kResultForParent[] = "obfuscated__result__for__parent";

// Reserved slots of the natives.
const size_t kScopeSlot = 0;
const size_t kHolderSlot = 1;

const unsigned kReadOnly = JSPROP_READONLY;
const unsigned kReadOnlyEnumerable = JSPROP_READONLY | JSPROP_ENUMERATE;

TagWalkContext& Walk(void* user_data) {
    return *static_cast<TagWalkContext*>(user_data);
}

}  // namespace

SISRTagInterpreter::SISRTagInterpreter(LogFunction fn, void* data) : TTagInterpreter(fn, data), literal_(false) {}

SISRTagInterpreter::~SISRTagInterpreter() = default;

int SISRTagInterpreter::Interpret(const SpeechParseTree& tree) {
    if (!Usable())
        return 1;
    TagWalkContext walk{&tree, this, tree.Root(), true};
    JSAutoRealm realm(context, RealmGlobal());
    TQECMA::ScriptTimeLimit limit(context, TimeLimit());
    const int rc = Run(tree, walk);
    DestroyScopes();
    return rc;
}

int SISRTagInterpreter::Run(const SpeechParseTree& tree, TagWalkContext& walk) {
    JSContext* cx = context;
    global_scope = PushScope(nullptr, walk);
    if (!global_scope)
        return 1;
    if (!literal_ && tree.NumberOfTagsInHeader() > 0 && !RunHeaderTags(tree, walk))
        return 1;
    ParseTreeWalker walker;
    walker.SetEnterRuleCallback(&SISRTagInterpreter::EnterRuleCallback, &walk);
    walker.SetExitRuleCallback(&SISRTagInterpreter::ExitRuleCallback, &walk);
    walker.SetTagCallback(&SISRTagInterpreter::TagCallback, &walk);
    walker.SetTerminalCallback(&TTagInterpreter::TerminalCallback, &walk);
    if (walker.Walk(tree))
        return 1;
    JS::RootedObject global(cx, global_scope->Object());
    JS::RootedValue out(cx);
    if (!GetOwn(cx, global, kResultForParent, &out)) {
        global_scope->ReportFailure();
        return 1;
    }
    return TakeResult(out.address(), *global_scope) ? 0 : 1;
}

// The header tags run in a scope of their own; what they define becomes a
// read-only global of the interpretation.
bool SISRTagInterpreter::RunHeaderTags(const SpeechParseTree& tree, TagWalkContext& walk) {
    JSContext* cx = context;
    ScriptScope header(GetScriptRuntime(), cx, nullptr, &TTagInterpreter::OnScriptError, &walk);
    if (!header.Object())
        return false;
    for (int i = 0; i < tree.NumberOfTagsInHeader(); ++i) {
        header.script += tree.HeaderTag(static_cast<unsigned>(i));
        header.script += ";\n";
    }
    if (!header.Evaluate(nullptr, GetScriptRuntime()))
        return false;
    JS::RootedObject from(cx, header.Object());
    JS::RootedObject to(cx, global_scope->Object());
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    bool ok = JS_Enumerate(cx, from, &ids);
    JS::RootedValue value(cx);
    for (size_t i = 0; ok && i < ids.length(); ++i)
        ok = JS_GetPropertyById(cx, from, ids[i], &value) &&
             JS_DefinePropertyById(cx, to, ids[i], value, kReadOnlyEnumerable);
    if (!ok)
        header.ReportFailure();
    return ok;
}

int SISRTagInterpreter::EnterRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    return static_cast<SISRTagInterpreter*>(walk.interpreter)->EnterRule(node, walk);
}

int SISRTagInterpreter::ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    walk.current_node = &node;
    return static_cast<SISRTagInterpreter*>(walk.interpreter)->ExitRule(node);
}

int SISRTagInterpreter::TagCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    walk.current_node = &node;
    return static_cast<SISRTagInterpreter*>(walk.interpreter)->Tag(node);
}

int SISRTagInterpreter::EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk) {
    walk.in_header_tags = false;
    walk.current_node = &node;
    RunCallbackHook(context);
    // The grandparent rule's scope: the one second from the top before the push.
    const ScriptScope* outer = node.Level() == 0 || scopes.size() < 2 ? global_scope : scopes[scopes.size() - 2];
    ScriptScope* scope = PushScope(outer, walk);
    if (!scope)
        return 1;
    JS::RootedObject object(context, scope->Object());
    if (!DefineRuleProperties(context, object, node)) {
        scope->ReportFailure();
        return 1;
    }
    return 0;
}

bool SISRTagInterpreter::DefineRuleProperties(JSContext* cx, JS::HandleObject scope, const SpeechParseTree::Node& node) {
    JS::RootedObject out(cx, NewGeneralObject(cx));
    JS::RootedObject rules(cx, NewGeneralObject(cx));
    JS::RootedObject meta(cx, NewGeneralObject(cx));
    JS::RootedObject current(cx, NewGeneralObject(cx));
    if (!out || !rules || !meta || !current)
        return false;
    JS::RootedValue v(cx, JS::ObjectValue(*out));
    if (!DefineValue(cx, scope, "out", v, 0))
        return false;
    v.setObject(*rules);
    if (!DefineNative(cx, scope, rules, "latest", &SISRTagInterpreter::Latest) ||
        !DefineValue(cx, scope, "rules", v, kReadOnly))
        return false;
    v.setUndefined();
    if (!DefineValue(cx, scope, kLatestRule, v, 0))
        return false;
    v.setObject(*current);
    if (!DefineNative(cx, scope, meta, "latest", &SISRTagInterpreter::Latest) ||
        !DefineNative(cx, scope, meta, "current", &SISRTagInterpreter::Current) ||
        !DefineText(cx, current, "text", node.Text(), kReadOnly) ||
        !DefineInt(cx, current, "score", node.Score(), kReadOnly) || !DefineValue(cx, meta, kCurrentMeta, v, kReadOnly))
        return false;
    v.setObject(*meta);
    return DefineValue(cx, scope, "meta", v, kReadOnly) && DefineText(cx, scope, "text", node.Text(), kReadOnlyEnumerable) &&
           DefineInt(cx, scope, "score", node.Score(), kReadOnlyEnumerable);
}

bool SISRTagInterpreter::DefineNative(JSContext* cx, JS::HandleObject scope, JS::HandleObject holder, const char* name,
                                      bool (*native)(JSContext*, unsigned, JS::Value*)) {
    JSFunction* fn = js::NewFunctionWithReserved(cx, native, 0, 0, name);
    if (!fn)
        return false;
    JS::RootedObject function(cx, JS_GetFunctionObject(fn));
    js::SetFunctionNativeReserved(function, kScopeSlot, JS::ObjectValue(*scope));
    js::SetFunctionNativeReserved(function, kHolderSlot, JS::ObjectValue(*holder));
    JS::RootedValue v(cx, JS::ObjectValue(*function));
    return DefineValue(cx, holder, name, v, 0);
}

// rules.latest() and meta.latest(): the holder's own property named by the
// scope's latest-rule marker; undefined before the rule referenced any.
bool SISRTagInterpreter::Latest(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    RunCallbackHook(cx);
    JS::RootedObject callee(cx, &args.callee());
    JS::RootedObject scope(cx, &js::GetFunctionNativeReserved(callee, kScopeSlot).toObject());
    JS::RootedObject holder(cx, &js::GetFunctionNativeReserved(callee, kHolderSlot).toObject());
    JS::RootedValue marker(cx);
    if (!GetOwn(cx, scope, kLatestRule, &marker))
        return false;
    if (marker.isUndefined()) {
        args.rval().setUndefined();
        return true;
    }
    JS::RootedString name(cx, JS::ToString(cx, marker));
    JS::UniqueChars text = name ? JS_EncodeStringToUTF8(cx, name) : nullptr;
    return text && GetOwn(cx, holder, text.get(), args.rval());
}

// meta.current(): the description of the rule itself.
bool SISRTagInterpreter::Current(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    RunCallbackHook(cx);
    JS::RootedObject meta(cx, &js::GetFunctionNativeReserved(&args.callee(), kHolderSlot).toObject());
    return GetOwn(cx, meta, kCurrentMeta, args.rval());
}

int SISRTagInterpreter::Tag(const SpeechParseTree::Node& node) {
    RunCallbackHook(context);
    ScriptScope* scope = scopes.empty() ? nullptr : scopes.back();
    if (!scope)
        return 1;
    if (literal_) {
        JS::RootedObject object(context, scope->Object());
        if (DefineText(context, object, "out", node.Text(), 0))
            return 0;
        scope->ReportFailure();
        return 1;
    }
    scope->script = node.Text();
    scope->script += ";\n";
    return scope->Evaluate(nullptr, GetScriptRuntime()) ? 0 : 1;
}

int SISRTagInterpreter::ExitRule(const SpeechParseTree::Node& node) {
    RunCallbackHook(context);
    if (scopes.size() < 2)
        return 1;
    ScriptScope& own = *scopes.back();
    ScriptScope& enclosing = *scopes[scopes.size() - 2];
    if (!HasTagChild(node) && !DefaultResult(node, own)) {
        own.ReportFailure();
        PopScope();
        return 1;
    }
    if (!HandOver(node, own, enclosing)) {
        enclosing.ReportFailure();
        PopScope();
        return 1;
    }
    PopScope();
    return 0;
}

// A rule without tags: its text, or the result of the rule it referenced last.
bool SISRTagInterpreter::DefaultResult(const SpeechParseTree::Node& node, ScriptScope& own) {
    JSContext* cx = context;
    JS::RootedObject scope(cx, own.Object());
    JS::RootedValue marker(cx);
    if (!GetOwn(cx, scope, kLatestRule, &marker))
        return false;
    if (marker.isUndefined()) {
        JS::RootedString text(cx, NewText(cx, node.Text()));
        JS::RootedValue v(cx, text ? JS::StringValue(text) : JS::UndefinedValue());
        return text && JS_SetProperty(cx, scope, "out", v);
    }
    JS::RootedString name(cx, JS::ToString(cx, marker));
    JS::UniqueChars name_text = name ? JS_EncodeStringToUTF8(cx, name) : nullptr;
    JS::RootedValue rules(cx), value(cx);
    if (!name_text || !GetOwn(cx, scope, "rules", &rules))
        return false;
    if (rules.isObject()) {
        JS::RootedObject rules_object(cx, &rules.toObject());
        if (!GetOwn(cx, rules_object, name_text.get(), &value))
            return false;
    }
    return DefineValue(cx, scope, "out", value, kReadOnlyEnumerable);
}

// The rule's `out` under its name in the enclosing `rules`, its text and score
// under its name in the enclosing `meta`; the root rule's `out` to the global
// scope.
bool SISRTagInterpreter::HandOver(const SpeechParseTree::Node& node, ScriptScope& own, ScriptScope& enclosing) {
    JSContext* cx = context;
    JS::RootedObject from(cx, own.Object());
    JS::RootedObject to(cx, enclosing.Object());
    JS::RootedValue out(cx);
    if (!GetOwn(cx, from, "out", &out))
        return false;
    if (node.Level() < 1)
        return DefineValue(cx, to, kResultForParent, out, kReadOnly);
    const char* name = node.RuleName();
    JS::RootedValue meta(cx), rules(cx), description(cx);
    if (!GetOwn(cx, to, "meta", &meta) || !GetOwn(cx, to, "rules", &rules))
        return false;
    if (!meta.isObject() || !rules.isObject()) {
        JS_ReportErrorASCII(cx, "the enclosing rule has no rules or meta object");
        return false;
    }
    JS::RootedObject meta_object(cx, &meta.toObject());
    JS::RootedObject rules_object(cx, &rules.toObject());
    if (!GetOwn(cx, meta_object, name, &description))
        return false;
    JS::RootedObject entry(cx);
    if (description.isObject()) {
        entry = &description.toObject();
    } else {
        entry = NewGeneralObject(cx);
        JS::RootedValue v(cx, entry ? JS::ObjectValue(*entry) : JS::UndefinedValue());
        if (!entry || !DefineValue(cx, meta_object, name, v, kReadOnlyEnumerable))
            return false;
    }
    return JS_DeleteProperty(cx, entry, "text") && JS_DeleteProperty(cx, entry, "score") &&
           DefineText(cx, entry, "text", node.Text(), kReadOnlyEnumerable) &&
           DefineInt(cx, entry, "score", node.Score(), kReadOnlyEnumerable) &&
           DefineValue(cx, rules_object, name, out, JSPROP_ENUMERATE) &&
           DefineText(cx, to, kLatestRule, name, kReadOnly);
}
