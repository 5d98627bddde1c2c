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
#include "parsing/ParseTreeScores.h"
#include "parsing/SISRTagInterpreter.h"

namespace {

// JSPROP_PERMANENT is left out on purpose of reuse: scripts can't assign to these properties, but
// they stay configurable, so HandOver can define `$$` again when the next rule is left.
const unsigned kReadOnlyEnumerable = JSPROP_READONLY | JSPROP_ENUMERATE;

// SisrLiteral is the same interpreter class as Sisr with its literal flag set; None means that the
// format is refused at that strictness.
enum class Kind { None, Native, Sisr, SisrLiteral };

struct FormatChoice {
    const char* format;
    Kind plain;   // strict false
    Kind strict;  // strict true
};

// The same name can lead to different interpreters: "semantics/1.0" gives the native one when
// strict is false and the SISR one when it is true. The names with 2006 are served only when
// strict is false.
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
    // The result is read from `$$` of the global scope, where HandOver puts the root rule's value
    // when that rule is left.
    const Steps steps{&TQTagInterpreter::HeaderTags, &TQTagInterpreter::EnterRuleCallback,
                      &TQTagInterpreter::ExitRuleCallback, &TQTagInterpreter::TagCallback, "$$"};
    return RunInterpretation(tree, steps);
}

// The header tags run in the global scope: their variables are the rules'.
bool TQTagInterpreter::HeaderTags(TTagInterpreter& self, const SpeechParseTree& tree, TagWalkContext&) {
    // The tags are joined into one script first and then evaluated together. A false result ends
    // the interpretation before the first rule is entered.
    AppendHeaderTags(tree, *self.global_scope);
    return self.global_scope->Evaluate(nullptr, GetScriptRuntime());
}

int TQTagInterpreter::EnterRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    return Dispatch<TQTagInterpreter, &TQTagInterpreter::EnterRule>(node, user_data);
}

int TQTagInterpreter::ExitRuleCallback(const SpeechParseTree::Node& node, void* user_data) {
    return Dispatch<TQTagInterpreter, &TQTagInterpreter::ExitRule>(node, user_data);
}

int TQTagInterpreter::TagCallback(const SpeechParseTree::Node& node, void* user_data) {
    return Dispatch<TQTagInterpreter, &TQTagInterpreter::Tag>(node, user_data);
}

// Every rule value starts as an object with an empty `_attributes` object.
int TQTagInterpreter::EnterRule(const SpeechParseTree::Node& node, TagWalkContext& walk) {
    // From here on OnScriptError describes a rule expansion instead of the header tags.
    walk.in_header_tags = false;
    RunCallbackHook(context);
    if (HasOnlyWords(node)) {
        // The empty entry keeps one stack entry for each open rule, so ExitRule still finds the
        // enclosing scope just below the top. No tag can need a scope here, as the rule has only
        // words.
        scopes.push_back(nullptr);
        return 0;
    }
    // The outer scope is the global one, not the enclosing rule's, so a rule doesn't see the
    // variables of the rule that contains it.
    ScriptScope* scope = PushScope(global_scope, walk);
    if (!scope)
        return 1;
    JSContext* cx = context;
    // Creating objects can start a garbage collection that moves earlier ones, so each object is
    // held in a root.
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
        // `$` stays writable, unlike the handed-over names, because tags assign the rule's value
        // to it.
        ok = DefineValue(cx, object, "$", v, JSPROP_ENUMERATE);
    }
    if (!ok) {
        scope->ReportFailure();
        return 1;
    }
    return 0;
}

// `$recognized.text`: all words of the expansion that holds the tag.
int TQTagInterpreter::Tag(const SpeechParseTree::Node& node, TagWalkContext&) {
    RunCallbackHook(context);
    ScriptScope* scope = scopes.empty() ? nullptr : scopes.back();
    // A missing scope stops the walk, since the tag would have nothing to run in.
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
        // `$recognized` is made anew before each tag, so changes that an earlier tag made to it
        // are lost.
        ok = DefineValue(cx, object, "$recognized", v, JSPROP_ENUMERATE);
    }
    if (!ok) {
        scope->ReportFailure();
        return 1;
    }
    return RunTag(*scope, node) ? 0 : 1;
}

int TQTagInterpreter::ExitRule(const SpeechParseTree::Node& node, TagWalkContext&) {
    RunCallbackHook(context);
    // At least two entries are needed: the global scope at the bottom and the rule being left. A
    // rule that contains another rule has more than words, so its own entry is not empty.
    if (scopes.size() < 2 || !scopes[scopes.size() - 2])
        return 1;
    ScriptScope* own = scopes.back();
    ScriptScope& enclosing = *scopes[scopes.size() - 2];
    // Without a tag nothing could have filled the object from EnterRule, so the text takes its
    // place. This must come before HandOver, which reads `$`.
    if (own && !HasTagChild(node)) {
        JS::RootedObject object(context, own->Object());
        if (!DefineText(context, object, "$", node.Text(), JSPROP_ENUMERATE)) {
            own->ReportFailure();
            return 1;
        }
    }
    if (!HandOver(node, own, enclosing)) {
        enclosing.ReportFailure();
        return 1;
    }
    // The scope goes only after HandOver has read from it. The failure paths leave it on the
    // stack, and RunInterpretation destroys it after the walk.
    PopScope();
    return 0;
}

// `$$` and `$$$` for the enclosing rule, and under the rule's name unless it is
// empty (which would overwrite the enclosing rule's own `$` and `$$`) or names
// a rule of another grammar. A rule of words only (no scope) hands over its text.
bool TQTagInterpreter::HandOver(const SpeechParseTree::Node& node, const ScriptScope* own, ScriptScope& enclosing) {
    JSContext* cx = context;
    JS::RootedObject to(cx, enclosing.Object());
    JS::RootedValue value(cx);
    if (!RuleResult(cx, node, own, "$", &value))
        return false;
    // Read-only covers the property, not an object it refers to: `$$` and the named value below
    // share one object, so a field changed through one shows in the other.
    if (!DefineValue(cx, to, "$$", value, kReadOnlyEnumerable))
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
    // A rule named city gives `$city` for the value and `$city$` for the description. A later rule
    // of the same name replaces both.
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
        // Each format has one row, so the first match decides and Kind::None ends the search with
        // null, just like an unknown format.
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
