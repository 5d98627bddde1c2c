// Script value model: factories, deep copy, release, comparison and the object
// and array members.
#include "ecma_engine/JS_DATA_TYPE.h"

#include <cstring>
#include <set>

#include "ecma_engine/ScriptValueAccess.h"

namespace JS_DATA_TYPE {

namespace internal {

namespace {
// Both tests must pass: the kind code is compared first, and only then does the cast check the
// real class. A value whose type field was overwritten by hand therefore gives null, not a pointer
// to the wrong class. A null v is accepted and gives null.
template <typename T>
const T* As(const T_DATA_PRIMITIVE* v, int kind) {
    return v && v->type == kind ? dynamic_cast<const T*>(v) : nullptr;
}
}  // namespace

const T_DATA_BOOL* AsBool(const T_DATA_PRIMITIVE* v) { return As<T_DATA_BOOL>(v, JS_BOOL); }
const T_DATA_INT* AsInt(const T_DATA_PRIMITIVE* v) { return As<T_DATA_INT>(v, JS_INT); }
const T_DATA_DOUBLE* AsDouble(const T_DATA_PRIMITIVE* v) { return As<T_DATA_DOUBLE>(v, JS_DOUBLE); }
const T_DATA_STRING* AsString(const T_DATA_PRIMITIVE* v) { return As<T_DATA_STRING>(v, JS_STRING); }
const T_DATA_OBJECT* AsObject(const T_DATA_PRIMITIVE* v) { return As<T_DATA_OBJECT>(v, JS_OBJECT); }
const T_DATA_ARRAY* AsArray(const T_DATA_PRIMITIVE* v) { return As<T_DATA_ARRAY>(v, JS_ARRAY); }

// One instance serves every caller, and no tree owns it. It must not be stored as a child, since
// the owning object or array would delete it; CopyChild makes a new null value instead.
const T_DATA_PRIMITIVE* MissingChild() {
    static const T_DATA_NULL missing;
    return &missing;
}

// The pairs point into the object's own map, so they hold only while its properties stay
// unchanged. With keys a and b and the name list b, x, b, the result is b, then a: x is no key,
// the second b is already seen, and a is added by the second pass.
std::vector<NamedChild> OrderedProperties(const T_DATA_OBJECT& object) {
    std::vector<NamedChild> out;
    out.reserve(object.properties.size());
    std::set<std::string> seen;
    for (const std::string& name : object.property_names) {
        auto it = object.properties.find(name);
        // The map lookup comes first so that names without a property never enter seen. That keeps
        // seen and out the same size.
        if (it != object.properties.end() && seen.insert(name).second)
            out.emplace_back(&it->first, Child(it->second));
    }
    // Equal sizes mean that every key was listed, so the second pass is needed only when out is
    // shorter.
    if (out.size() < object.properties.size()) {
        for (const auto& entry : object.properties) {
            if (!seen.count(entry.first))
                out.emplace_back(&entry.first, Child(entry.second));
        }
    }
    return out;
}

}  // namespace internal

using namespace internal;

namespace {

// Copy of a child by its kind code; anything that is not one of the six kinds
// becomes a new null value.
T_DATA_PRIMITIVE* CopyChild(const T_DATA_PRIMITIVE* v) {
    // Copying an object or array runs its copy constructor, which calls back here for each child,
    // so the recursion goes as deep as the tree. A null v fails every test and ends at the new
    // null value.
    if (const T_DATA_BOOL* b = AsBool(v))
        return new T_DATA_BOOL(*b);
    if (const T_DATA_INT* i = AsInt(v))
        return new T_DATA_INT(*i);
    if (const T_DATA_DOUBLE* d = AsDouble(v))
        return new T_DATA_DOUBLE(*d);
    if (const T_DATA_STRING* s = AsString(v))
        return new T_DATA_STRING(*s);
    if (const T_DATA_OBJECT* o = AsObject(v))
        return new T_DATA_OBJECT(*o);
    if (const T_DATA_ARRAY* a = AsArray(v))
        return new T_DATA_ARRAY(*a);
    return new T_DATA_NULL;
}

}  // namespace

T_DATA_PRIMITIVE::~T_DATA_PRIMITIVE() = default;

T_DATA_BOOL* T_DATA_PRIMITIVE::GetBool() { return const_cast<T_DATA_BOOL*>(AsBool(this)); }
T_DATA_INT* T_DATA_PRIMITIVE::GetInt() { return const_cast<T_DATA_INT*>(AsInt(this)); }
T_DATA_DOUBLE* T_DATA_PRIMITIVE::GetDouble() { return const_cast<T_DATA_DOUBLE*>(AsDouble(this)); }
T_DATA_STRING* T_DATA_PRIMITIVE::GetString() { return const_cast<T_DATA_STRING*>(AsString(this)); }
T_DATA_OBJECT* T_DATA_PRIMITIVE::GetObject() { return const_cast<T_DATA_OBJECT*>(AsObject(this)); }
T_DATA_ARRAY* T_DATA_PRIMITIVE::GetArray() { return const_cast<T_DATA_ARRAY*>(AsArray(this)); }

// ---- objects

T_DATA_OBJECT::T_DATA_OBJECT(const T_DATA_OBJECT& other) : T_DATA_PRIMITIVE(other) {
    CopyChildrenFrom(other);
}

T_DATA_OBJECT& T_DATA_OBJECT::operator=(const T_DATA_OBJECT& other) {
    if (this == &other)
        return *this;
    // Copy before releasing: the source may be one of this object's children.
    T_DATA_OBJECT copy(other);
    // From here on other may already be freed, so the kind code and the children are taken from
    // copy.
    ReleaseChildren();
    type = copy.type;
    // The swap leaves copy with the emptied containers, so its destructor frees none of the
    // children that now belong here.
    properties.swap(copy.properties);
    property_names.swap(copy.property_names);
    return *this;
}

T_DATA_OBJECT::~T_DATA_OBJECT() { ReleaseChildren(); }

void T_DATA_OBJECT::ReleaseChildren() {
    for (auto& entry : properties)
        delete entry.second;
    properties.clear();
    property_names.clear();
}

void T_DATA_OBJECT::CopyChildrenFrom(const T_DATA_OBJECT& other) {
    // Key order, whatever the order of the source's name list.
    for (const auto& entry : other.properties)
        AddPropertyData(entry.first.c_str(), CopyChild(Child(entry.second)));
}

// The caller must not use value after this call, because a null or duplicate name deletes it at
// once. Adding a as 1 and then a as 2 keeps 1 and frees 2.
void T_DATA_OBJECT::AddPropertyData(const char* name, T_DATA_PRIMITIVE* value) {
    if (!name) {
        delete value;
        return;
    }
    if (!value)
        value = new T_DATA_NULL;
    auto inserted = properties.emplace(name, value);
    if (inserted.second)
        property_names.push_back(name);
    else
        delete value;
}

// The object still owns the result. A stored script null comes back as a value of kind JS_NULL,
// while an absent name gives a null pointer.
T_DATA_PRIMITIVE* T_DATA_OBJECT::GetProperty(const char* name) const {
    if (!name)
        return nullptr;
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : it->second;
}

bool T_DATA_OBJECT::PropertyExist(const char* name) const {
    return name && properties.count(name) != 0;
}

const char* T_DATA_OBJECT::GetPropertyId(unsigned int i) const {
    // Both sizes are checked because a list filled by hand can be longer or shorter than the map.
    if (i >= properties.size() || i >= property_names.size())
        return nullptr;
    return property_names[i].c_str();
}

// The result is the object's own list, not a copy. Rebuilding it can change which name an index
// means and invalidates pointers obtained earlier from GetPropertyId.
std::vector<std::string>& T_DATA_OBJECT::GetPropertyList() {
    property_names.clear();
    for (const auto& entry : properties)
        property_names.push_back(entry.first);
    return property_names;
}

// ---- arrays

T_DATA_ARRAY::T_DATA_ARRAY(const T_DATA_ARRAY& other) : T_DATA_PRIMITIVE(other) {
    CopyElementsFrom(other);
}

T_DATA_ARRAY& T_DATA_ARRAY::operator=(const T_DATA_ARRAY& other) {
    if (this == &other)
        return *this;
    // The source may be an element of this array, so it is copied before the elements are
    // released.
    T_DATA_ARRAY copy(other);
    ReleaseElements();
    type = copy.type;
    elements.swap(copy.elements);
    return *this;
}

T_DATA_ARRAY::~T_DATA_ARRAY() { ReleaseElements(); }

void T_DATA_ARRAY::ReleaseElements() {
    for (T_DATA_PRIMITIVE* e : elements)
        delete e;
    elements.clear();
}

void T_DATA_ARRAY::CopyElementsFrom(const T_DATA_ARRAY& other) {
    // With the room reserved, push_back does not reallocate, so it cannot fail and lose a copy
    // just made. Null elements become null values, which keeps every index in place.
    elements.reserve(other.elements.size());
    for (const T_DATA_PRIMITIVE* e : other.elements)
        elements.push_back(CopyChild(Child(e)));
}

T_DATA_PRIMITIVE* T_DATA_ARRAY::At(unsigned int i) const {
    return i < elements.size() ? elements[i] : nullptr;
}

// ---- namespace functions

T_DATA_NULL* CreateNull() { return new T_DATA_NULL; }
T_DATA_BOOL* CreateBool() { return new T_DATA_BOOL; }
T_DATA_INT* CreateInt() { return new T_DATA_INT; }
T_DATA_DOUBLE* CreateDouble() { return new T_DATA_DOUBLE; }
T_DATA_STRING* CreateString() { return new T_DATA_STRING; }
T_DATA_OBJECT* CreateObject() { return new T_DATA_OBJECT; }
T_DATA_ARRAY* CreateArray() { return new T_DATA_ARRAY; }

void ReleaseJSData(T_DATA_PRIMITIVE* value) { delete value; }

T_DATA_PRIMITIVE* Clone(T_DATA_PRIMITIVE* value) {
    if (!value)
        return nullptr;
    // CopyChild would reset an unmatched value to code 0, so such values are sorted out first. A
    // top value with code 9 clones with code 9, but as a child inside a tree it is copied with
    // code 0.
    if (AsBool(value) || AsInt(value) || AsDouble(value) || AsString(value) || AsObject(value) ||
        AsArray(value))
        return CopyChild(value);
    return new T_DATA_NULL(value->type);
}

bool operator==(const T_DATA_NULL&, const T_DATA_NULL&) { return true; }
bool operator==(const T_DATA_BOOL& a, const T_DATA_BOOL& b) { return a.value == b.value; }
bool operator==(const T_DATA_INT& a, const T_DATA_INT& b) { return a.value == b.value; }
bool operator==(const T_DATA_DOUBLE& a, const T_DATA_DOUBLE& b) { return a.value == b.value; }

bool operator==(const T_DATA_STRING& a, const T_DATA_STRING& b) {
    return std::strcmp(a.value.c_str(), b.value.c_str()) == 0;
}

// Keys are unique, so equal counts plus every key of a found in b prove the same key set without a
// reverse pass. Children go through the T_DATA_PRIMITIVE overload, which picks the comparison by
// kind.
bool operator==(const T_DATA_OBJECT& a, const T_DATA_OBJECT& b) {
    if (a.properties.size() != b.properties.size())
        return false;
    for (const auto& entry : a.properties) {
        auto other = b.properties.find(entry.first);
        if (other == b.properties.end() || !(*Child(entry.second) == *Child(other->second)))
            return false;
    }
    return true;
}

bool operator==(const T_DATA_ARRAY& a, const T_DATA_ARRAY& b) {
    if (a.elements.size() != b.elements.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i) {
        if (!(*Child(a.elements[i]) == *Child(b.elements[i])))
            return false;
    }
    return true;
}

// Kinds are never converted: integer 1 and double 1.0 are unequal. The As helpers return the
// concrete class, which selects the typed overload; comparing the base references again would
// recurse without end.
bool operator==(const T_DATA_PRIMITIVE& a, const T_DATA_PRIMITIVE& b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case JS_BOOL:
        if (AsBool(&a) && AsBool(&b))
            return *AsBool(&a) == *AsBool(&b);
        break;
    case JS_INT:
        if (AsInt(&a) && AsInt(&b))
            return *AsInt(&a) == *AsInt(&b);
        break;
    case JS_DOUBLE:
        if (AsDouble(&a) && AsDouble(&b))
            return *AsDouble(&a) == *AsDouble(&b);
        break;
    case JS_STRING:
        if (AsString(&a) && AsString(&b))
            return *AsString(&a) == *AsString(&b);
        break;
    case JS_OBJECT:
        if (AsObject(&a) && AsObject(&b))
            return *AsObject(&a) == *AsObject(&b);
        break;
    case JS_ARRAY:
        if (AsArray(&a) && AsArray(&b))
            return *AsArray(&a) == *AsArray(&b);
        break;
    default:
        return true;  // null, and codes outside the six kinds
    }
    // A kind code whose class does not match it: equal only to itself.
    return &a == &b;
}

}  // namespace JS_DATA_TYPE
