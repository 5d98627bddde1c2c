// Test helpers: short builders of script value trees. Each returns a new value
// that the caller (usually a parent builder) owns.
#ifndef TQ_TESTS_ECMA_VALUE_BUILDERS_H
#define TQ_TESTS_ECMA_VALUE_BUILDERS_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ecma_engine/JS_DATA_TYPE.h"

namespace testvalues {

using namespace JS_DATA_TYPE;

struct Release {
    void operator()(T_DATA_PRIMITIVE* v) const { ReleaseJSData(v); }
};
using Value = std::unique_ptr<T_DATA_PRIMITIVE, Release>;

inline T_DATA_PRIMITIVE* Null() { return CreateNull(); }
inline T_DATA_PRIMITIVE* Bool(bool b) {
    T_DATA_BOOL* v = CreateBool();
    v->value = b;
    return v;
}
inline T_DATA_PRIMITIVE* Int(int i) {
    T_DATA_INT* v = CreateInt();
    v->value = i;
    return v;
}
inline T_DATA_PRIMITIVE* Dbl(double d) {
    T_DATA_DOUBLE* v = CreateDouble();
    v->value = d;
    return v;
}
inline T_DATA_PRIMITIVE* Str(const std::string& s) {
    T_DATA_STRING* v = CreateString();
    v->value = s;
    return v;
}
// Properties are added in the order given.
inline T_DATA_PRIMITIVE* Obj(std::vector<std::pair<std::string, T_DATA_PRIMITIVE*>> props) {
    T_DATA_OBJECT* o = CreateObject();
    for (auto& p : props)
        o->AddPropertyData(p.first.c_str(), p.second);
    return o;
}
inline T_DATA_PRIMITIVE* Arr(std::vector<T_DATA_PRIMITIVE*> elements) {
    T_DATA_ARRAY* a = CreateArray();
    a->elements = std::move(elements);
    return a;
}

// The object's name list, joined by commas.
inline std::string Names(T_DATA_PRIMITIVE* v) {
    std::string out;
    T_DATA_OBJECT* o = v ? v->GetObject() : nullptr;
    for (unsigned i = 0; o && o->GetPropertyId(i); ++i)
        out += (i ? "," : "") + std::string(o->GetPropertyId(i));
    return out;
}

}  // namespace testvalues

#endif
