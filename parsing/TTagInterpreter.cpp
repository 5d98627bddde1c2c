// Tag interpreter base on SpiderMonkey 102: context and realm, scope stack,
// conversion of engine values into value trees, diagnostics.
#include "parsing/TTagInterpreter.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <jsapi.h>
#include <js/Array.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/String.h>
#include <mozilla/Span.h>

#include "core/ScriptRuntime.h"
#include "ecma_engine/EngineErrors.h"
#include "ecma_engine/EngineStartup.h"
#include "ecma_engine/JobQueue.h"
#include "ecma_engine/JS_DATA_Storage.h"
#include "ecma_engine/ThreadRealm.h"

using namespace JS_DATA_TYPE;

// Runs the tags of a parse tree as ECMAScript in the calling thread's engine context and turns the
// final value into a tree of T_DATA values that needs no engine. RunInterpretation enters the
// realm, sets the limits and calls Walk, which pushes the global scope, runs the header step, lets
// the walker call the rule and tag steps it was given, and converts the named result. Scopes live
// on a stack owned by the interpreter and are destroyed before RunInterpretation returns from a
// walk. The helpers at the end create property keys, texts and properties for those steps.
const size_t TTagInterpreter::kMaxConvertedValues = 1u << 17;
// 16777216 bytes of UTF-8, counted over property names as well as string values.
const size_t TTagInterpreter::kMaxConvertedBytes = 1u << 24;
// In milliseconds, the unit in which StartRequest adds the limit to the clock.
const unsigned TTagInterpreter::kDefaultTimeLimit = 10000;
const uint32_t TTagInterpreter::kDefaultHeapLimit = TQECMA::kDefaultContextHeapBytes;

namespace {

// Objects keep a pointer to their class, so it has to outlive them, which static storage ensures.
const JSClass general_class = {"clsGeneral", 0, nullptr, nullptr, nullptr, nullptr};

// Both settings are shared by all threads, hence atomic.
std::atomic<unsigned> g_timeLimit{TTagInterpreter::kDefaultTimeLimit};
std::atomic<TTagInterpreter::CallbackHook> g_hook{nullptr};

bool IsAscii(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80)
            return false;
    return true;
}

// The property key of a UTF-8 name.
bool NameToId(JSContext* cx, const char* name, JS::MutableHandleId id) {
    JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(name, std::strlen(name))));
    return text && JS_StringToId(cx, text, id);
}

// Keys of ASCII names, pinned once per thread (each thread's context has atoms
// of its own): the interpreters' own names and the first rule names met, a
// bounded number. Pinned atoms neither move nor go, so their keys need no root.
class PinnedKeys {
public:
    bool Get(JSContext* cx, const char* name, JS::MutableHandleId id) {
        if (cx != cx_) {
            // The map views texts held in names_, and the recent slots point into them too, so all
            // three are emptied together. Keys of another context's atoms mean nothing in this
            // one.
            keys_.clear();
            names_.clear();
            for (Recent& r : recent_)
                r = Recent();
            cx_ = cx;
        }
        // Most names come again from the same constant: a text compare settles it.
        Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(name) >> 3) % kRecent];
        // The pointer alone proves nothing, since a caller may reuse its buffer for another name.
        // An unused slot has a null name, which keeps strcmp away from its null text. Two names
        // that fall into the same slot only replace each other and are then found through the map.
        if (recent.name == name && std::strcmp(recent.text, name) == 0) {
            id.set(recent.key);
            return true;
        }
        const auto found = keys_.find(std::string_view(name));
        if (found != keys_.end()) {
            recent = Recent{name, found->first.data(), found->second};
            id.set(found->second);
            return true;
        }
        // Pinned atoms are never collected, so a stream of new rule names must not pin without
        // end. Once 256 are held, further names are converted at each call, while those already
        // held are still found above.
        if (keys_.size() >= kMaxKeys)
            return NameToId(cx, name, id);
        JSString* atom = JS_AtomizeAndPinString(cx, name);
        if (!atom)
            return false;
        id.set(JS::PropertyKey::fromPinnedString(atom));
        // The name is copied first so that the map's key views the copy and not the caller's
        // buffer.
        names_.emplace_back(name);
        keys_.emplace(std::string_view(names_.back()), id.get());
        return true;
    }

private:
    struct Recent {
        const char* name = nullptr;  // the caller's pointer
        const char* text = nullptr;  // the cached text
        JS::PropertyKey key;
    };
    static constexpr size_t kMaxKeys = 256;
    static constexpr size_t kRecent = 64;
    JSContext* cx_ = nullptr;
    Recent recent_[kRecent];
    // A deque leaves its elements in place when it grows at the end; a vector would move short
    // strings and leave the views dangling.
    std::deque<std::string> names_;  // the texts the keys of the map view
    std::unordered_map<std::string_view, JS::PropertyKey> keys_;
};

thread_local PinnedKeys t_keys;

// Names that start with a digit may be array indexes, whose keys are no atoms.
bool KeyOf(JSContext* cx, const char* name, JS::MutableHandleId id) {
    // JS_AtomizeAndPinString reads single bytes as characters, so a UTF-8 name has to take the
    // other way. "city" is cached; "12" goes through JS_StringToId, which makes it an integer key.
    if (IsAscii(name) && !(*name >= '0' && *name <= '9'))
        return t_keys.Get(cx, name, id);
    return NameToId(cx, name, id);
}

// A whole number in the int range, and not -0, is an int; any other number keeps
// its double.
T_DATA_PRIMITIVE* NumberValue(double d) {
    // 3.0 becomes the int 3, while 2147483648.0 and -0.0 stay doubles. NaN fails the first
    // comparison and the infinities fail the range, so the cast never sees a value that int cannot
    // hold.
    if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max() &&
        !(d == 0 && std::signbit(d))) {
        T_DATA_INT* i = CreateInt();
        i->value = static_cast<int>(d);
        return i;
    }
    T_DATA_DOUBLE* v = CreateDouble();
    v->value = d;
    return v;
}

// Serves one conversion: the counts, the path and the failure text build up over the whole
// recursion. A null return means that the conversion failed and that the partial containers have
// been released; the failure text is empty when the engine failed rather than a limit.
class Converter {
public:
    explicit Converter(JSContext* cx) : cx_(cx), path_(cx) {}

    T_DATA_PRIMITIVE* Convert(JS::HandleValue v, int depth) {
        // Counts containers and nulls as well, and does so before anything is created: value
        // 131073 is refused.
        if (++values_ > TTagInterpreter::kMaxConvertedValues)
            return Fail("the result holds more than " + std::to_string(TTagInterpreter::kMaxConvertedValues) +
                        " values");
        if (v.isBoolean()) {
            T_DATA_BOOL* b = CreateBool();
            b->value = v.toBoolean();
            return b;
        }
        if (v.isInt32()) {
            T_DATA_INT* i = CreateInt();
            i->value = v.toInt32();
            return i;
        }
        if (v.isDouble())
            return NumberValue(v.toDouble());
        if (v.isString()) {
            JS::RootedString s(cx_, v.toString());
            std::string text;
            if (!Text(s, text))
                return nullptr;
            T_DATA_STRING* str = CreateString();
            str->value.swap(text);
            return str;
        }
        if (!v.isObject())
            return CreateNull();  // null, undefined, symbols, big integers
        // The outermost value has depth 0. Only objects and arrays reach this test, so a plain
        // value may still lie one level below the deepest container. The bound also limits the
        // recursion.
        if (depth >= kMaxStoredDepth)
            return Fail("the result nests objects and arrays deeper than " + std::to_string(kMaxStoredDepth) +
                        " levels");
        JS::RootedObject obj(cx_, &v.toObject());
        // The path holds only the containers around this one, so an object reached twice side by
        // side, as in {a: x, b: x}, is converted twice and is no cycle.
        for (size_t i = 0; i < path_.length(); ++i)
            if (path_[i] == obj)
                return Fail("the result holds itself (a cycle of objects)");
        if (!path_.append(obj))
            return nullptr;
        bool is_array = false;
        T_DATA_PRIMITIVE* out = nullptr;
        if (JS::IsArrayObject(cx_, obj, &is_array))
            out = is_array ? Array(obj, depth) : Object(obj, depth);
        else
            out = NullUnlessFatal();  // a revoked proxy
        path_.popBack();
        return out;
    }

    const std::string& failure() const { return failure_; }

private:
    T_DATA_PRIMITIVE* Fail(const std::string& why) {
        failure_ = why;
        return nullptr;
    }

    // After a failed engine call: a thrown exception is dropped and the value
    // is null; running out of memory and a stopped script fail the conversion.
    T_DATA_PRIMITIVE* NullUnlessFatal() {
        // A failed call with no exception pending is how the engine reports a script that was
        // stopped; turning that into a null value would let the conversion run on.
        if (!JS_IsExceptionPending(cx_) || JS_IsThrowingOutOfMemory(cx_))
            return nullptr;
        JS_ClearPendingException(cx_);
        return CreateNull();
    }

    // Counts the bytes against the budget; false (failure set) past it.
    bool CountBytes(size_t n) {
        bytes_ += n;
        if (bytes_ <= TTagInterpreter::kMaxConvertedBytes)
            return true;
        Fail("the texts of the result pass " + std::to_string(TTagInterpreter::kMaxConvertedBytes) + " bytes");
        return false;
    }

    bool Text(JS::HandleString s, std::string& out) {
        JSLinearString* linear = JS_EnsureLinearString(cx_, s);
        if (!linear)
            return false;
        // The length is measured and charged before the buffer is allocated, so an oversized text
        // is refused without being copied. It counts UTF-8 bytes: "né" takes 3.
        const size_t n = JS::GetDeflatedUTF8StringLength(linear);
        if (!CountBytes(n))
            return false;
        out.assign(n, '\0');
        JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(&out[0], n));
        return true;
    }

    // The subtraction in the length check cannot wrap, because Convert has already counted this
    // array and held values_ to the limit. For an outermost array values_ is 1, so a length of
    // 131071 passes and 131072 is refused before any element is read.
    T_DATA_PRIMITIVE* Array(JS::HandleObject obj, int depth) {
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx_, obj, &length))
            return NullUnlessFatal();
        // Every index gives a value, holes too: a huge sparse array is refused here.
        if (length > TTagInterpreter::kMaxConvertedValues - values_)
            return Fail("the result holds more than " + std::to_string(TTagInterpreter::kMaxConvertedValues) +
                        " values");
        T_DATA_ARRAY* array = CreateArray();
        JS::RootedValue element(cx_);
        for (uint32_t i = 0; i < length; ++i) {
            // Reading an element can run a getter. If it throws, that element alone becomes null
            // and the loop goes on.
            T_DATA_PRIMITIVE* child = JS_GetElement(cx_, obj, i, &element) ? Convert(element, depth + 1)
                                                                            : NullUnlessFatal();
            if (!child) {
                ReleaseJSData(array);
                return nullptr;
            }
            array->elements.push_back(child);
        }
        return array;
    }

    // JS_Enumerate yields the object's own enumerable properties without symbols, so inherited and
    // hidden ones do not reach the result.
    T_DATA_PRIMITIVE* Object(JS::HandleObject obj, int depth) {
        JS::Rooted<JS::IdVector> ids(cx_, JS::IdVector(cx_));
        if (!JS_Enumerate(cx_, obj, &ids))
            return NullUnlessFatal();
        T_DATA_OBJECT* object = CreateObject();
        JS::RootedValue key(cx_), value(cx_);
        JS::RootedString name(cx_);
        std::string name_text;
        for (size_t i = 0; i < ids.length(); ++i) {
            T_DATA_PRIMITIVE* child = nullptr;
            // Integer keys become text here, 0 giving "0". A name that cannot be converted or
            // passes the byte budget leaves child null, which fails the whole object.
            if (JS_IdToValue(cx_, ids[i], &key) && (name = JS::ToString(cx_, key)) && Text(name, name_text))
                child = JS_GetPropertyById(cx_, obj, ids[i], &value) ? Convert(value, depth + 1) : NullUnlessFatal();
            if (!child) {
                ReleaseJSData(object);
                return nullptr;
            }
            object->AddPropertyData(name_text.c_str(), child);
        }
        return object;
    }

    JSContext* cx_;
    JS::RootedObjectVector path_;  // the objects being converted, outermost first
    size_t values_ = 0;
    size_t bytes_ = 0;
    std::string failure_;
};

}  // namespace

TTagInterpreter::TTagInterpreter(LogFunction fn, void* data)
    : result(nullptr),
      global_scope(nullptr),
      context(nullptr),
      log_function(fn),
      log_data(data),
      request_started_(false) {
    // When the engine cannot be started, context stays null and RunInterpretation answers 1
    // without logging.
    if (!GetScriptRuntime())
        return;
    JSContext* cx = TQECMA::ThreadContext();
    if (!cx || !TQECMA::ThreadRealmGlobal())
        return;
    context = cx;
    scopes.reserve(16);
}

// Scopes live only while an interpretation runs, on its thread: none is left.
TTagInterpreter::~TTagInterpreter() {
    DestroyScopes();
    ReleaseJSData(result);
}

void TTagInterpreter::Reset() {
    // Scopes are deleted only on the thread whose context they were made in. The deadline of a
    // started request is left as it is.
    if (Usable())
        DestroyScopes();
    ReleaseJSData(result);
    result = nullptr;
}

void TTagInterpreter::DestroyScopes() {
    for (ScriptScope* s : scopes)
        delete s;
    scopes.clear();
    // Points to an element of scopes, so it must not outlive them.
    global_scope = nullptr;
}

void TTagInterpreter::StartRequest() {
    request_started_ = true;
    // Trees interpreted later in the same request share this deadline: at 10000 ms, a tree begun
    // 7000 ms after the start has 3000 ms until it. The steady clock is immune to changes of the
    // system time.
    request_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeLimit());
}

bool TTagInterpreter::TimeLeft() const {
    return !request_started_ || std::chrono::steady_clock::now() < request_deadline_;
}

int TTagInterpreter::RunInterpretation(const SpeechParseTree& tree, const Steps& steps) {
    if (!context)
        return 1;
    TagWalkContext walk{&tree, this, tree.Root(), true};
    // The calling thread's context and realm, whichever thread made the interpreter.
    JSContext* cx = TQECMA::ThreadContext();
    JSObject* global = cx ? TQECMA::ThreadRealmGlobal() : nullptr;
    if (!global) {
        OnScriptError(TQECMA::FormatDiagnostic("no script engine on this thread", nullptr).c_str(), &walk);
        return 1;
    }
    context = cx;
    if (!request_started_)
        StartRequest();
    JSAutoRealm realm(cx, global);
    TQECMA::ClearRealmTraces(cx);
    TQECMA::ScriptTimeLimit limit(cx, request_deadline_, TimeLimit());
    const int rc = Walk(tree, walk, steps);
    // The scopes were given the address of walk, a local, so they have to go before this method
    // returns. The result no longer needs them, as Walk has converted it.
    DestroyScopes();
    TQECMA::DropQueuedJobs(cx);
    // What the stopped script held goes now, not at the next interpretation's cost.
    if (limit.MemoryExceeded())
        JS_GC(cx);
    return rc;
}

int TTagInterpreter::Walk(const SpeechParseTree& tree, TagWalkContext& walk, const Steps& steps) {
    // A scope that could not be set up is still on the stack, so returning here leaks nothing:
    // RunInterpretation destroys it.
    global_scope = PushScope(nullptr, walk);
    if (!global_scope)
        return 1;
    // The header step is optional and comes before any rule is entered; a false from it ends the
    // interpretation.
    if (steps.header && tree.NumberOfTagsInHeader() > 0 && !steps.header(*this, tree, walk))
        return 1;
    ParseTreeWalker walker;
    walker.SetEnterRuleCallback(steps.enter_rule, &walk);
    walker.SetExitRuleCallback(steps.exit_rule, &walk);
    walker.SetTagCallback(steps.tag, &walk);
    walker.SetTerminalCallback(&TTagInterpreter::TerminalCallback, &walk);
    if (walker.Walk(tree))
        return 1;
    JS::RootedObject global(context, global_scope->Object());
    JS::RootedValue value(context);
    // A result property that was never defined is no failure: GetOwn answers true with undefined,
    // which converts to a null value.
    if (!GetOwn(context, global, steps.result, &value)) {
        global_scope->ReportFailure();
        return 1;
    }
    return TakeResult(value.address(), *global_scope) ? 0 : 1;
}

void TTagInterpreter::AppendHeaderTags(const SpeechParseTree& tree, ScriptScope& scope) {
    for (int i = 0; i < tree.NumberOfTagsInHeader(); ++i) {
        // Each tag ends in a semicolon and a line break. The break also closes a // comment at the
        // end of a tag, which would otherwise swallow the next one.
        scope.script += tree.HeaderTag(static_cast<unsigned>(i));
        scope.script += ";\n";
    }
}

bool TTagInterpreter::Usable() const {
    // A context belongs to one thread, so an interpreter last run elsewhere is not usable here
    // until RunInterpretation gives it this thread's context.
    return context && context == TQECMA::ThreadContext();
}

ScriptScope* TTagInterpreter::PushScope(const ScriptScope* outer, TagWalkContext& walk) {
    ScriptScope* scope = new ScriptScope(GetScriptRuntime(), context, outer, &TTagInterpreter::OnScriptError, &walk);
    // Pushed before the check, so that a scope without an object is still owned and deleted with
    // the others.
    scopes.push_back(scope);
    return scope->Object() ? scope : nullptr;
}

void TTagInterpreter::PopScope() {
    if (scopes.empty())
        return;
    delete scopes.back();
    scopes.pop_back();
    // The global scope is the first one pushed, so it is gone exactly when the stack becomes
    // empty.
    if (scopes.empty())
        global_scope = nullptr;
}

bool TTagInterpreter::RunTag(ScriptScope& scope, const SpeechParseTree::Node& tag) {
    tag_script_.assign(tag.Text());
    tag_script_ += ";\n";
    return scope.Run(tag_script_.data(), tag_script_.size());
}

// Looks at direct children only. One tag or nested rule makes it false; a rule without children
// gives true.
bool TTagInterpreter::HasOnlyWords(const SpeechParseTree::Node& rule) {
    for (auto c = rule.ChildrenBegin(); c != rule.ChildrenEnd(); ++c)
        if (!c->IsTerminal())
            return false;
    return true;
}

bool TTagInterpreter::TakeResult(const JS::Value* value, ScriptScope& scope) {
    std::string failure;
    T_DATA_PRIMITIVE* converted = jsval2primitive(value, context, &failure);
    if (!converted) {
        scope.ReportFailure(failure.empty() ? nullptr : failure.c_str());
        return false;
    }
    // The earlier result is given up only now, so a failed conversion leaves it in place.
    ReleaseJSData(result);
    result = converted;
    return true;
}

int TTagInterpreter::TerminalCallback(const SpeechParseTree::Node&, void*) {
    return 0;
}

// The caller owns the returned tree. The value is rooted at once, because the conversion can run
// getters and collect garbage. failure is written only when a conversion was tried and gave
// nothing.
T_DATA_PRIMITIVE* TTagInterpreter::jsval2primitive(const JS::Value* value, JSContext* cx, std::string* failure) {
    if (!value || !cx)
        return nullptr;
    JS::RootedValue v(cx, *value);
    Converter converter(cx);
    T_DATA_PRIMITIVE* out = converter.Convert(v, 0);
    if (!out && failure)
        *failure = converter.failure();
    return out;
}

// The untyped argument is the TagWalkContext handed to each scope in PushScope. Without a log
// function nothing is built.
void TTagInterpreter::OnScriptError(const char* text, void* walk_context) {
    const TagWalkContext* walk = static_cast<const TagWalkContext*>(walk_context);
    if (!walk || !walk->interpreter || !walk->interpreter->log_function)
        return;
    const SpeechParseTree* tree = walk->tree;
    std::string m = "While interpreting the parse tree: \n";
    m += tree && tree->Root() ? PrintSubTree(*tree->Root()).c_str() : "(null tree)";
    m += "\nCreated by grammar ";
    const char* label = tree ? tree->GrammarLabel() : "";
    m += label && *label ? label : "(unnamed)";
    m += "\n";
    const int tags = tree ? tree->NumberOfTagsInHeader() : 0;
    if (tags > 0) {
        m += "Header tags: ";
        for (int i = 0; i < tags; ++i) {
            m += "\n{!{";
            m += tree->HeaderTag(static_cast<unsigned>(i));
            m += "}!}";
        }
    }
    m += "\n";
    if (walk->in_header_tags) {
        m += "Processing header tags:";
    } else {
        m += "Processing rule expansion: \n$";
        const SpeechParseTree::Node* current = walk->current_node;
        if (current)
            m += current->RuleName();
        m += ":";
        // The siblings show the expansion in which the current rule stands: the word "to" followed
        // by rule city prints $city: "to" $city; while a rule without a parent prints only its
        // name.
        const SpeechParseTree::Node* parent = current ? current->Parent() : nullptr;
        if (parent) {
            for (auto c = parent->ChildrenBegin(); c != parent->ChildrenEnd(); ++c) {
                if (c->IsRule()) {
                    m += " $";
                    m += c->RuleName();
                } else if (c->IsTag()) {
                    m += " {!{";
                    m += c->Text();
                    m += "}!}";
                } else {
                    m += " \"";
                    m += c->Text();
                    m += "\"";
                }
            }
        }
        m += ";";
    }
    m += "\nECMAScript error: ";
    m += text ? text : "";
    walk->interpreter->log_function(m.c_str(), walk->interpreter->log_data);
    if (const char* hint = FormatHint(tree, text))
        walk->interpreter->log_function(hint, walk->interpreter->log_data);
}

// The W3C name "semantics/1.0" runs the native format on the grammar side: a
// tag written for SISR fails there on the first of its names.
const char* TTagInterpreter::FormatHint(const SpeechParseTree* tree, const char* error) {
    const char* format = tree ? tree->TagFormat() : nullptr;
    if (!format || std::strcmp(format, "semantics/1.0") != 0 || !error)
        return nullptr;
    for (const char* name : {"out", "rules", "meta"}) {
        // The whole phrase is searched for, so an undefined "output" does not count as "out".
        const std::string undefined = std::string("ReferenceError: ") + name + " is not defined";
        if (std::strstr(error, undefined.c_str()))
            return "Tag format \"semantics/1.0\" runs the native tag format here (\"tesqoran/1.0\": $ and $$), "
                   "in which out, rules and meta are not defined; declare \"semantics/1.0.2006\" for W3C SISR tags.";
    }
    return nullptr;
}

unsigned TTagInterpreter::TimeLimit() {
    return g_timeLimit.load();
}

void TTagInterpreter::SetTimeLimit(unsigned milliseconds) {
    // Does not move the deadline of a request that has already started.
    g_timeLimit.store(milliseconds);
}

uint32_t TTagInterpreter::HeapLimit() {
    return TQECMA::ContextHeapBytes();
}

void TTagInterpreter::SetHeapLimit(uint32_t bytes) {
    TQECMA::SetContextHeapBytes(bytes);
}

void TTagInterpreter::SetCallbackHook(CallbackHook hook) {
    g_hook.store(hook);
}

void TTagInterpreter::RunCallbackHook(JSContext* cx) {
    // Loaded once, so that a hook cleared by another thread cannot turn null between the test and
    // the call.
    CallbackHook hook = g_hook.load();
    if (hook && cx)
        hook(cx);
}

JSObject* TTagInterpreter::NewGeneralObject(JSContext* cx) {
    return JS_NewObject(cx, &general_class);
}

// Null gives the empty text. JS_NewStringCopyN takes each byte as one character, which is right
// for ASCII only. The returned string is not rooted, so the caller has to store it in a root
// before the next engine call that may allocate.
JSString* TTagInterpreter::NewText(JSContext* cx, const char* text) {
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    return IsAscii(text) ? JS_NewStringCopyN(cx, text, length) : JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text, length));
}

bool TTagInterpreter::KeyFor(JSContext* cx, const char* name, JS::MutableHandleId id) {
    return KeyOf(cx, name, id);
}

bool TTagInterpreter::DefineValue(JSContext* cx, JS::HandleObject object, const char* name, JS::HandleValue value,
                                  unsigned attributes) {
    JS::RootedId id(cx);
    // Defining creates or replaces the object's own property; unlike an assignment it runs no
    // setter, not even an inherited one.
    return KeyOf(cx, name, &id) && JS_DefinePropertyById(cx, object, id, value, attributes);
}

bool TTagInterpreter::DefineText(JSContext* cx, JS::HandleObject object, const char* name, const char* text,
                                 unsigned attributes) {
    // Rooted because making the key in DefineValue may allocate and so trigger a collection.
    JS::RootedString s(cx, NewText(cx, text));
    if (!s)
        return false;
    JS::RootedValue v(cx, JS::StringValue(s));
    return DefineValue(cx, object, name, v, attributes);
}

bool TTagInterpreter::DefineInt(JSContext* cx, JS::HandleObject object, const char* name, int value,
                                unsigned attributes) {
    JS::RootedValue v(cx, JS::Int32Value(value));
    return DefineValue(cx, object, name, v, attributes);
}

// False means that the engine failed; an absent property is true with undefined. A name found only
// on the prototype, such as "toString" on a plain object, counts as absent.
bool TTagInterpreter::GetOwn(JSContext* cx, JS::HandleObject object, const char* name, JS::MutableHandleValue value) {
    value.setUndefined();
    JS::RootedId id(cx);
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
    if (!KeyOf(cx, name, &id) || !JS_GetOwnPropertyDescriptorById(cx, object, id, &found))
        return false;
    if (found.isNothing())
        return true;
    if (found->isDataDescriptor()) {
        value.set(found->value());
        return true;
    }
    // An accessor runs script, so this read can throw or be stopped, unlike the data case above.
    return JS_GetPropertyById(cx, object, id, value);  // its getter
}

bool TTagInterpreter::RuleResult(JSContext* cx, const SpeechParseTree::Node& rule, const ScriptScope* own,
                                 const char* name, JS::MutableHandleValue value) {
    // A rule with a scope of its own gives the named property of that scope; without one its value
    // is its text.
    if (own) {
        JS::RootedObject from(cx, own->Object());
        return GetOwn(cx, from, name, value);
    }
    JSString* text = NewText(cx, rule.Text());
    if (!text)
        return false;
    // No engine call that could collect stands between NewText and this line, so the bare pointer
    // is still valid when the caller's rooted value takes it.
    value.setString(text);
    return true;
}
