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

}  // namespace

SISRTagInterpreter::SISRTagInterpreter(LogFunction fn, void* data) : TTagInterpreter(fn, data), literal_(false) {}

SISRTagInterpreter::~SISRTagInterpreter() = default;

int SISRTagInterpreter::Interpret(const SpeechParseTree& tree) {
    const Steps steps{literal_ ? nullptr : &SISRTagInterpreter::HeaderTags, &SISRTagInterpreter::EnterRuleCallback,
                      &SISRTagInterpreter::ExitRuleCallback, &SISRTagInterpreter::TagCallback, kResultForParent};
    return RunInterpretation(tree, steps);
}

bool SISRTagInterpreter::HeaderTags(TTagInterpreter& self, const SpeechParseTree& tree, TagWalkContext& walk) {
    return static_cast<SISRTagInterpreter&>(self).RunHeaderTags(tree, walk);
}

// The header tags run in a scope of their own; what they define becomes a
// read-only global of the interpretation.
bool SISRTagInterpreter::RunHeaderTags(const SpeechParseTree& tree, TagWalkContext& walk) {
    JSContext* cx = context;
    ScriptScope header(GetScriptRuntime(), cx, nullptr, &TTagInterpreter::OnScriptError, &walk);
    if (!header.Object())
        return false;
    AppendHeaderTags(tree, header);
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
    return Dispatch<SISRTagInterpreter, &SISRTagInterpreter::EnterRule>(node, user_data);
}

int SISRTagInterpreter::ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    return Dispatch<SISRTagInterpreter, &SISRTagInterpreter::ExitRule>(node, user_data);
}

int SISRTagInterpreter::TagCallback(const SpeechParseTree::Node& node, void* user_data) {
    return Dispatch<SISRTagInterpreter, &SISRTagInterpreter::Tag>(node, user_data);
}

int SISRTagInterpreter::EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk) {
    walk.in_header_tags = false;
    RunCallbackHook(context);
    if (HasOnlyWords(node)) {
        scopes.push_back(nullptr);
        return 0;
    }
    // The grandparent rule's scope: the one second from the top before the push.
    const ScriptScope* outer = node.Level() == 0 || scopes.size() < 2 ? global_scope : scopes[scopes.size() - 2];
    ScriptScope* scope = PushScope(outer, walk);
    if (!scope)
        return 1;
    scope->SetResolver(&SISRTagInterpreter::ResolveRulesAndMeta, const_cast<SpeechParseTree::Node*>(&node));
    JS::RootedObject object(context, scope->Object());
    if (!DefineRuleProperties(context, object, node)) {
        scope->ReportFailure();
        return 1;
    }
    return 0;
}

bool SISRTagInterpreter::DefineRuleProperties(JSContext* cx, JS::HandleObject scope, const SpeechParseTree::Node& node) {
    JS::RootedObject out(cx, NewGeneralObject(cx));
    JS::RootedString text(cx, NewText(cx, node.Text()));
    if (!out || !text)
        return false;
    JS::RootedValue v(cx, JS::ObjectValue(*out));
    if (!DefineValue(cx, scope, "out", v, 0))
        return false;
    v.setUndefined();
    if (!DefineValue(cx, scope, kLatestRule, v, 0))
        return false;
    v.setString(text);
    return DefineValue(cx, scope, "text", v, kReadOnlyEnumerable) &&
           DefineInt(cx, scope, "score", node.Score(), kReadOnlyEnumerable);
}

// `rules` and `meta` of a rule's scope, made when a referenced rule hands over
// its result or the rule's first tag runs (a scope that resolves names: when a
// tag first looks either up), whichever comes first: nothing that could see
// them runs before.
bool SISRTagInterpreter::EnsureRulesAndMeta(JSContext* cx, JS::HandleObject scope, const SpeechParseTree::Node& node) {
    JS::RootedValue existing(cx);
    if (!GetOwn(cx, scope, "meta", &existing))
        return false;
    if (!existing.isUndefined())
        return true;
    JS::RootedObject rules(cx, NewGeneralObject(cx));
    JS::RootedObject meta(cx, NewGeneralObject(cx));
    JS::RootedObject current(cx, NewGeneralObject(cx));
    JS::RootedValue text(cx);
    if (!rules || !meta || !current || !GetOwn(cx, scope, "text", &text))
        return false;
    JS::RootedValue v(cx, JS::ObjectValue(*rules));
    if (!DefineNative(cx, scope, rules, "latest", &SISRTagInterpreter::Latest) ||
        !DefineValue(cx, scope, "rules", v, kReadOnly))
        return false;
    v.setObject(*current);
    if (!DefineNative(cx, scope, meta, "latest", &SISRTagInterpreter::Latest) ||
        !DefineNative(cx, scope, meta, "current", &SISRTagInterpreter::Current) ||
        !DefineValue(cx, current, "text", text, kReadOnly) ||
        !DefineInt(cx, current, "score", node.Score(), kReadOnly) || !DefineValue(cx, meta, kCurrentMeta, v, kReadOnly))
        return false;
    v.setObject(*meta);
    return DefineValue(cx, scope, "meta", v, kReadOnly);
}

bool SISRTagInterpreter::ResolveRulesAndMeta(JSContext* cx, JS::HandleObject scope, JS::HandleId id, bool* resolved,
                                             void* rule) {
    JS::RootedId rules(cx), meta(cx);
    if (!KeyFor(cx, "rules", &rules) || !KeyFor(cx, "meta", &meta))
        return false;
    if (id.get() != rules.get() && id.get() != meta.get())
        return true;
    *resolved = true;
    return EnsureRulesAndMeta(cx, scope, *static_cast<const SpeechParseTree::Node*>(rule));
}

bool SISRTagInterpreter::DefineNative(JSContext* cx, JS::HandleObject scope, JS::HandleObject holder, const char* name,
                                      bool (*native)(JSContext*, unsigned, JS::Value*)) {
    JS::RootedId id(cx);
    JSFunction* fn = KeyFor(cx, name, &id) ? js::NewFunctionByIdWithReserved(cx, native, 0, 0, id) : nullptr;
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

int SISRTagInterpreter::Tag(const SpeechParseTree::Node& node, TagWalkContext&) {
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
    JS::RootedObject object(context, scope->Object());
    if (scope->GetLink() != ScriptScope::kParentLink &&
        (!node.Parent() || !EnsureRulesAndMeta(context, object, *node.Parent()))) {
        scope->ReportFailure();
        return 1;
    }
    return RunTag(*scope, node) ? 0 : 1;
}

int SISRTagInterpreter::ExitRule(const SpeechParseTree::Node& node, TagWalkContext&) {
    RunCallbackHook(context);
    if (scopes.size() < 2 || !scopes[scopes.size() - 2])
        return 1;
    ScriptScope* own = scopes.back();
    ScriptScope& enclosing = *scopes[scopes.size() - 2];
    if (own && !HasTagChild(node) && !DefaultResult(node, *own)) {
        own->ReportFailure();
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
// scope. A rule of words only (no scope) hands over its text.
bool SISRTagInterpreter::HandOver(const SpeechParseTree::Node& node, const ScriptScope* own, ScriptScope& enclosing) {
    JSContext* cx = context;
    JS::RootedObject to(cx, enclosing.Object());
    JS::RootedValue out(cx);
    if (!RuleResult(cx, node, own, "out", &out))
        return false;
    if (node.Level() < 1)
        return DefineValue(cx, to, kResultForParent, out, kReadOnly);
    const char* name = node.RuleName();
    JS::RootedValue meta(cx), rules(cx), description(cx);
    if (!node.Parent() || !EnsureRulesAndMeta(cx, to, *node.Parent()) || !GetOwn(cx, to, "meta", &meta) ||
        !GetOwn(cx, to, "rules", &rules))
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
    // A rule of words only has its text as its result: the same string serves.
    JS::RootedValue text(cx, out);
    if (own) {
        JS::RootedString made(cx, NewText(cx, node.Text()));
        if (!made)
            return false;
        text.setString(made);
    }
    // The marker holds the name's own atom when it has one.
    JS::RootedId key(cx);
    JS::RootedValue marker(cx);
    if (!KeyFor(cx, name, &key))
        return false;
    if (key.isString()) {
        marker.setString(key.toString());
    } else {
        JS::RootedString made(cx, NewText(cx, name));
        if (!made)
            return false;
        marker.setString(made);
    }
    return DefineValue(cx, entry, "text", text, kReadOnlyEnumerable) &&
           DefineInt(cx, entry, "score", node.Score(), kReadOnlyEnumerable) &&
           DefineValue(cx, rules_object, name, out, JSPROP_ENUMERATE) &&
           DefineValue(cx, to, kLatestRule, marker, kReadOnly);
}
