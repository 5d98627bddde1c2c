// Reading engine values back as script value trees, for the tests.
#include "engine_values.h"

#include <jsapi.h>
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "ecma_engine/EngineStartup.h"

namespace testvalues {

namespace {

// Turns the result of a script into a tree of value nodes that tests can compare. EvaluateToValue
// runs the script and hands the rooted result to Convert, which calls itself for array elements
// and object properties and uses Utf8 for strings and keys. Engine values are kept in rooted
// handles because the collector may move or free them during these calls.
std::string Utf8(JSContext* cx, JSString* s) {
    JS::RootedString str(cx, s);
    JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, str);
    return bytes ? std::string(bytes.get()) : std::string();
}

T_DATA_PRIMITIVE* Convert(JSContext* cx, JS::HandleValue v) {
    if (v.isInt32())
        return Int(v.toInt32());
    if (v.isDouble())
        return Dbl(v.toDouble());
    if (v.isBoolean())
        return Bool(v.toBoolean());
    if (v.isString())
        return Str(Utf8(cx, v.toString()));
    // Undefined, symbols and the like become the same Null node as null, so a test cannot tell
    // them apart here.
    if (!v.isObject())
        return Null();
    JS::RootedObject obj(cx, &v.toObject());
    // Element and property reads need a current realm, so the object's own is entered.
    JSAutoRealm realm(cx, obj);
    bool isArray = false;
    if (!JS::IsArrayObject(cx, obj, &isArray))
        return Null();
    if (isArray) {
        uint32_t length = 0;
        JS::GetArrayLength(cx, obj, &length);
        T_DATA_ARRAY* a = CreateArray();
        for (uint32_t i = 0; i < length; ++i) {
            JS::RootedValue e(cx);
            // An unreadable element still adds a Null node, which keeps later elements at their
            // index.
            a->elements.push_back(JS_GetElement(cx, obj, i, &e) ? Convert(cx, e) : Null());
        }
        return a;
    }
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, obj, &ids))
        return Null();
    T_DATA_OBJECT* o = CreateObject();
    for (size_t i = 0; i < ids.length(); ++i) {
        JS::RootedValue idValue(cx);
        JS_IdToValue(cx, ids[i], &idValue);
        // Ids can be integers as well as strings; the key 0 becomes "0".
        JSString* name = JS::ToString(cx, idValue);
        JS::RootedValue p(cx);
        const std::string key = name ? Utf8(cx, name) : std::string();
        o->AddPropertyData(key.c_str(), JS_GetPropertyById(cx, obj, ids[i], &p) ? Convert(cx, p) : Null());
    }
    return o;
}

}  // namespace

Value EvaluateToValue(TECMA_Engine& engine, const std::string& script) {
    if (!engine.RunScript(script.c_str(), static_cast<int>(script.size())))
        return nullptr;
    JSContext* cx = TQECMA::ThreadContext();
    JS::RootedValue result(cx, *engine.GetResult());
    return Value(Convert(cx, result));
}

}  // namespace testvalues
