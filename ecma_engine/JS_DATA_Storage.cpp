// Writing and reading the stored form of script value trees.
#include "ecma_engine/JS_DATA_Storage.h"

#include <cstring>
#include <memory>
#include <string>

#include "ecma_engine/ScriptValueAccess.h"

namespace JS_DATA_TYPE {

using namespace internal;

namespace {

const char kType[] = "JS_DATA_TYPE";
const char kValue[] = "JS_DATA_VALUE";
const char kObjectCount[] = "JS_OBJECT_ELEM_NUM";
const char kPropName[] = "JS_OBJECT_PROP_NAME";
const char kPropValue[] = "JS_OBJECT_PROP_VALUE";  // records of names that cannot be keys
const char kArrayCount[] = "JS_ARRAY_ELEM_NUM";
const char kArrayValue[] = "JS_ARRAY_VALUE";

const char* const kRecordKeys[] = {kType, kValue, kObjectCount, kPropName, kPropValue, kArrayCount, kArrayValue};

// Whether a property of this name has its record under kPropValue.
bool StoredByPosition(const std::string& name) {
    if (name.empty())
        return true;
    for (const char* key : kRecordKeys) {
        if (name == key)
            return true;
    }
    return false;
}

bool SaveValue(clsTypedBTS& tree, const T_DATA_PRIMITIVE* value, int depth) {
    tree.NewBTS(4096);
    value = Child(value);
    const int kind = value->type;
    if (kind == JS_NULL) {
        tree.AddInt(JS_NULL, kType);
        return true;
    }
    if (const T_DATA_BOOL* b = AsBool(value)) {
        tree.AddInt(kind, kType);
        tree.AddInt(b->value ? 1 : 0, kValue);
        return true;
    }
    if (const T_DATA_INT* i = AsInt(value)) {
        tree.AddInt(kind, kType);
        tree.AddInt(static_cast<unsigned long>(static_cast<long>(i->value)), kValue);
        return true;
    }
    if (const T_DATA_DOUBLE* d = AsDouble(value)) {
        tree.AddInt(kind, kType);
        tree.AddVoid(&d->value, sizeof(double), kValue);
        return true;
    }
    if (const T_DATA_STRING* s = AsString(value)) {
        tree.AddInt(kind, kType);
        tree.AddString(s->value.c_str(), kValue);
        return true;
    }
    if (depth >= kMaxStoredDepth)
        return false;  // objects and arrays nest at most kMaxStoredDepth deep
    clsTypedBTS child(4096);
    if (const T_DATA_OBJECT* o = AsObject(value)) {
        tree.AddInt(kind, kType);
        const std::vector<NamedChild> props = OrderedProperties(*o);
        tree.AddInt(props.size(), kObjectCount);
        long index = 0;
        for (const NamedChild& prop : props) {
            const std::string& name = *prop.first;
            if (name.find('\0') != std::string::npos)
                return false;  // a stored name ends at its first zero byte
            tree.AddString(name.c_str(), kPropName, index);
            if (!SaveValue(child, prop.second, depth + 1))
                return false;
            const int added = StoredByPosition(name) ? tree.AddBTS(child, kPropValue, index, 0)
                                                     : tree.AddBTS(child, name.c_str(), -1, 0);
            if (added < 0)
                return false;
            ++index;
        }
        return true;
    }
    if (const T_DATA_ARRAY* a = AsArray(value)) {
        tree.AddInt(kind, kType);
        tree.AddInt(a->elements.size(), kArrayCount);
        for (size_t i = 0; i < a->elements.size(); ++i) {
            if (!SaveValue(child, a->elements[i], depth + 1))
                return false;
            if (tree.AddBTS(child, kArrayValue, static_cast<long>(i), 0) < 0)
                return false;
        }
        return true;
    }
    return false;
}

// A record cannot list more children than it has entries; the bound keeps a
// forged count from running the loop for billions of absent indexes.
long ChildBound(const clsTypedBTS& tree, int count) {
    const long entries = static_cast<long>(tree.EntryCount());
    return count < entries ? count : entries;
}

T_DATA_PRIMITIVE* LoadValue(const clsTypedBTS& tree, int depth) {
    const int kind = tree.GetInt(kType);
    if ((kind == JS_OBJECT || kind == JS_ARRAY) && depth >= kMaxStoredDepth)
        return nullptr;  // deeper than any tree that is written
    switch (kind) {
    case JS_NULL:
        return CreateNull();
    case JS_BOOL: {
        T_DATA_BOOL* b = CreateBool();
        b->value = tree.GetInt(kValue) != 0;
        return b;
    }
    case JS_INT: {
        T_DATA_INT* i = CreateInt();
        i->value = tree.GetInt(kValue);
        return i;
    }
    case JS_DOUBLE: {
        const void* bytes = tree.GetVoid(kValue);
        if (!bytes || tree.GetDataType(kValue) != clsTypedBTS::BTS_VOID || tree.GetDataSize(kValue) < sizeof(double))
            return nullptr;
        T_DATA_DOUBLE* d = CreateDouble();
        std::memcpy(&d->value, bytes, sizeof(double));
        return d;
    }
    case JS_STRING: {
        const char* text = tree.GetString(kValue);
        if (!text)
            return nullptr;
        T_DATA_STRING* s = CreateString();
        s->value = text;
        return s;
    }
    case JS_OBJECT: {
        const int count = tree.GetInt(kObjectCount);
        if (count < 0)
            return nullptr;
        // Held while the children are read: a child that cannot be made (memory
        // ran out) must not leak what was built so far.
        std::unique_ptr<T_DATA_OBJECT> o(CreateObject());
        clsTypedBTS child(4096);
        const long bound = ChildBound(tree, count);
        for (long i = 0; i < bound; ++i) {
            const char* name = tree.GetString(kPropName, i);
            if (!name)
                continue;
            const bool found = StoredByPosition(name) ? tree.GetBTS(child, kPropValue, false, i)
                                                      : tree.GetBTS(child, name, false, -1);
            if (!found)
                continue;
            std::unique_ptr<T_DATA_PRIMITIVE> value(LoadValue(child, depth + 1));
            if (!value)
                value.reset(CreateNull());  // no value: a null value
            // Taken over before the call: from here on the object frees it.
            o->AddPropertyData(name, value.release());
        }
        return o.release();
    }
    case JS_ARRAY: {
        const int count = tree.GetInt(kArrayCount);
        if (count < 0)
            return nullptr;
        std::unique_ptr<T_DATA_ARRAY> a(CreateArray());
        clsTypedBTS child(4096);
        const long bound = ChildBound(tree, count);
        for (long i = 0; i < bound; ++i) {
            if (!tree.GetBTS(child, kArrayValue, false, i))
                continue;
            std::unique_ptr<T_DATA_PRIMITIVE> element(LoadValue(child, depth + 1));
            if (!element)
                element.reset(CreateNull());
            a->elements.push_back(element.get());
            element.release();
        }
        return a.release();
    }
    default:
        return nullptr;
    }
}

}  // namespace

bool SaveJSDataToFile(clsTypedBTS& tree, const T_DATA_PRIMITIVE* value) {
    return SaveValue(tree, value, 0);
}

T_DATA_PRIMITIVE* LoadJSDataFromFile(clsTypedBTS& tree) {
    try {
        return LoadValue(tree, 0);
    } catch (...) {
        return nullptr;  // memory ran out: no value, as for a bad record
    }
}

}  // namespace JS_DATA_TYPE
