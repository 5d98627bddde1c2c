// Native tag interpreter on SpiderMonkey 102, and the interpreter factory.
//
// Every rule scope reads the interpretation's global scope (the header's
// variables and the standard classes) through its link; a rule's value and
// description go to the enclosing rule's scope when the rule is left.
#include "parsing/TQTagInterpreter.h"

#include <cstring>
#include <string>

#include <jsapi.h>
#include <js/PropertyAndElement.h>

#include "core/ScriptRuntime.h"
#include "ecma_engine/ThreadRealm.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SISRTagInterpreter.h"

namespace {

const unsigned kReadOnlyEnumerable = JSPROP_READONLY | JSPROP_ENUMERATE;

TagWalkContext& Walk(void* user_data) {
    return *static_cast<TagWalkContext*>(user_data);
}

enum class Kind { None, Native, Sisr, SisrLiteral };

struct FormatChoice {
    const char* format;
    Kind plain;   // strict false
    Kind strict;  // strict true
};

const FormatChoice kFormats[] = {
    {"tesqoran/1.0", Kind::Native, Kind::Native},
    {"semantics/1.0", Kind::Native, Kind::Sisr},
    {"semantics/1.0-literals", Kind::None, Kind::SisrLiteral},
    {"semantics/1.0.2006", Kind::Sisr, Kind::None},
    {"semantics/1.0.2006-literals", Kind::SisrLiteral, Kind::None},
};

}  // namespace

TQTagInterpreter::TQTagInterpreter(LogFunction fn, void* data) : TTagInterpreter(fn, data) {}

TQTagInterpreter::~TQTagInterpreter() = default;

int TQTagInterpreter::Interpret(const SpeechParseTree& tree) {
    if (!Usable())
        return 1;
    TagWalkContext walk{&tree, this, tree.Root(), true};
    JSAutoRealm realm(context, RealmGlobal());
    TQECMA::ScriptTimeLimit limit(context, TimeLimit());
    const int rc = Run(tree, walk);
    DestroyScopes();
    return rc;
}

int TQTagInterpreter::Run(const SpeechParseTree& tree, TagWalkContext& walk) {
    global_scope = PushScope(nullptr, walk);
    if (!global_scope)
        return 1;
    if (tree.NumberOfTagsInHeader() > 0) {
        for (int i = 0; i < tree.NumberOfTagsInHeader(); ++i) {
            global_scope->script += tree.HeaderTag(static_cast<unsigned>(i));
            global_scope->script += ";\n";
        }
        if (!global_scope->Evaluate(nullptr, GetScriptRuntime()))
            return 1;
    }
    ParseTreeWalker walker;
    walker.SetEnterRuleCallback(&TQTagInterpreter::EnterRuleCallback, &walk);
    walker.SetExitRuleCallback(&TQTagInterpreter::ExitRuleCallback, &walk);
    walker.SetTagCallback(&TQTagInterpreter::TagCallback, &walk);
    walker.SetTerminalCallback(&TTagInterpreter::TerminalCallback, &walk);
    if (walker.Walk(tree))
        return 1;
    JS::RootedObject global(context, global_scope->Object());
    JS::RootedValue value(context);
    if (!GetOwn(context, global, "$$", &value)) {
        global_scope->ReportFailure();
        return 1;
    }
    return TakeResult(value.address(), *global_scope) ? 0 : 1;
}

int TQTagInterpreter::EnterRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    return static_cast<TQTagInterpreter*>(walk.interpreter)->EnterRule(node, walk);
}

int TQTagInterpreter::ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    walk.current_node = &node;
    return static_cast<TQTagInterpreter*>(walk.interpreter)->ExitRule(node);
}

int TQTagInterpreter::TagCallback(const SpeechParseTree::Node& node, void* user_data) {
    TagWalkContext& walk = Walk(user_data);
    walk.current_node = &node;
    return static_cast<TQTagInterpreter*>(walk.interpreter)->Tag(node);
}

// Every rule value starts as an object with an empty `_attributes` object.
int TQTagInterpreter::EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk) {
    walk.in_header_tags = false;
    walk.current_node = &node;
    RunCallbackHook(context);
    ScriptScope* scope = PushScope(global_scope, walk);
    if (!scope)
        return 1;
    JSContext* cx = context;
    JS::RootedObject object(cx, scope->Object());
    JS::RootedObject value(cx, JS_NewPlainObject(cx));
    JS::RootedObject attributes(cx, JS_NewPlainObject(cx));
    JS::RootedValue v(cx);
    bool ok = value && attributes;
    if (ok) {
        v.setObject(*attributes);
        ok = DefineValue(cx, value, "_attributes", v, JSPROP_ENUMERATE);
    }
    if (ok) {
        v.setObject(*value);
        ok = DefineValue(cx, object, "$", v, JSPROP_ENUMERATE);
    }
    if (!ok) {
        scope->ReportFailure();
        return 1;
    }
    return 0;
}

// `$recognized.text`: all words of the expansion that holds the tag.
int TQTagInterpreter::Tag(const SpeechParseTree::Node& node) {
    RunCallbackHook(context);
    ScriptScope* scope = scopes.empty() ? nullptr : scopes.back();
    if (!scope)
        return 1;
    JSContext* cx = context;
    JS::RootedObject object(cx, scope->Object());
    JS::RootedObject recognized(cx, JS_NewPlainObject(cx));
    JS::RootedValue v(cx);
    bool ok = recognized && DefineText(cx, recognized, "text", node.Parent() ? node.Parent()->Text() : "",
                                       JSPROP_ENUMERATE);
    if (ok) {
        v.setObject(*recognized);
        ok = DefineValue(cx, object, "$recognized", v, JSPROP_ENUMERATE);
    }
    if (!ok) {
        scope->ReportFailure();
        return 1;
    }
    scope->script = node.Text();
    scope->script += ";\n";
    return scope->Evaluate(nullptr, GetScriptRuntime()) ? 0 : 1;
}

int TQTagInterpreter::ExitRule(const SpeechParseTree::Node& node) {
    RunCallbackHook(context);
    if (scopes.size() < 2)
        return 1;
    ScriptScope& own = *scopes.back();
    ScriptScope& enclosing = *scopes[scopes.size() - 2];
    if (!HasTagChild(node)) {
        JS::RootedObject object(context, own.Object());
        if (!DefineText(context, object, "$", node.Text(), JSPROP_ENUMERATE)) {
            own.ReportFailure();
            return 1;
        }
    }
    if (!HandOver(node, own, enclosing)) {
        enclosing.ReportFailure();
        return 1;
    }
    PopScope();
    return 0;
}

// `$$` and `$$$` for the enclosing rule, and under the rule's name unless it is
// empty (which would overwrite the enclosing rule's own `$` and `$$`) or names
// a rule of another grammar.
bool TQTagInterpreter::HandOver(const SpeechParseTree::Node& node, ScriptScope& own, ScriptScope& enclosing) {
    JSContext* cx = context;
    JS::RootedObject from(cx, own.Object());
    JS::RootedObject to(cx, enclosing.Object());
    JS::RootedValue value(cx);
    if (!GetOwn(cx, from, "$", &value) || !DefineValue(cx, to, "$$", value, kReadOnlyEnumerable))
        return false;
    JS::RootedObject description(cx, NewGeneralObject(cx));
    if (!description || !DefineText(cx, description, "text", node.Text(), kReadOnlyEnumerable) ||
        !DefineText(cx, description, "pronunciation", node.Phonemes(), kReadOnlyEnumerable) ||
        !DefineInt(cx, description, "confidence", node.Score(), kReadOnlyEnumerable))
        return false;
    JS::RootedValue described(cx, JS::ObjectValue(*description));
    if (!DefineValue(cx, to, "$$$", described, kReadOnlyEnumerable))
        return false;
    const char* name = node.RuleName();
    if (!name || !*name || name[0] == '<')
        return true;
    const std::string value_name = std::string("$") + name;
    const std::string description_name = value_name + "$";
    return DefineValue(cx, to, value_name.c_str(), value, kReadOnlyEnumerable) &&
           DefineValue(cx, to, description_name.c_str(), described, kReadOnlyEnumerable);
}

TTagInterpreter* TagInterpreterFactory::CreateTagInterpreter(const char* tag_format, bool strict,
                                                             TTagInterpreter::LogFunction log_function,
                                                             void* log_data) {
    if (!tag_format)
        return nullptr;
    for (const FormatChoice& choice : kFormats) {
        if (std::strcmp(choice.format, tag_format) != 0)
            continue;
        switch (strict ? choice.strict : choice.plain) {
        case Kind::Native:
            return new TQTagInterpreter(log_function, log_data);
        case Kind::Sisr:
            return new SISRTagInterpreter(log_function, log_data);
        case Kind::SisrLiteral: {
            SISRTagInterpreter* sisr = new SISRTagInterpreter(log_function, log_data);
            sisr->SetLiteralFlag(true);
            return sisr;
        }
        case Kind::None:
            return nullptr;
        }
    }
    return nullptr;
}
