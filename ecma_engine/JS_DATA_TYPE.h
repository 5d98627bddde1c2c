// Script value model: the plain in-memory form of an ECMAScript value after
// interpretation, a tree of null, boolean, integer, double, string, object and
// array values. The kind code in `type` decides every behaviour; the payload
// fields are public because the interpreters fill them directly.
//
// Ownership: object and array values own their children; every other value
// belongs to exactly one outside owner, who frees it with ReleaseJSData.
#ifndef TQ_ECMA_JS_DATA_TYPE_H
#define TQ_ECMA_JS_DATA_TYPE_H

#include <map>
#include <string>
#include <vector>

namespace JS_DATA_TYPE {

enum {
    JS_NULL = 0,
    JS_BOOL = 1,
    JS_INT = 2,
    JS_DOUBLE = 3,
    JS_STRING = 4,
    JS_OBJECT = 5,
    JS_ARRAY = 6
};

class T_DATA_BOOL;
class T_DATA_INT;
class T_DATA_DOUBLE;
class T_DATA_STRING;
class T_DATA_OBJECT;
class T_DATA_ARRAY;

class T_DATA_PRIMITIVE {
public:
    int type;          // kind code
    std::string text;  // last printed form, kept by the owner; never copied

    virtual ~T_DATA_PRIMITIVE();

    // The value itself when its kind code (and class) match, else null.
    T_DATA_BOOL* GetBool();
    T_DATA_INT* GetInt();
    T_DATA_DOUBLE* GetDouble();
    T_DATA_STRING* GetString();
    T_DATA_OBJECT* GetObject();
    T_DATA_ARRAY* GetArray();

protected:
    explicit T_DATA_PRIMITIVE(int kind) : type(kind) {}
    // Copies carry the kind code, never the printed text.
    T_DATA_PRIMITIVE(const T_DATA_PRIMITIVE& other) : type(other.type) {}
    T_DATA_PRIMITIVE& operator=(const T_DATA_PRIMITIVE& other) {
        type = other.type;
        return *this;
    }
};

// Script null and undefined, and whatever could not be converted.
class T_DATA_NULL : public T_DATA_PRIMITIVE {
public:
    explicit T_DATA_NULL(int kind = JS_NULL) : T_DATA_PRIMITIVE(kind) {}
    T_DATA_NULL(const T_DATA_NULL& other) = default;
    T_DATA_NULL& operator=(const T_DATA_NULL& other) = default;
};

class T_DATA_BOOL : public T_DATA_PRIMITIVE {
public:
    bool value;
    T_DATA_BOOL() : T_DATA_PRIMITIVE(JS_BOOL), value(false) {}
    T_DATA_BOOL(const T_DATA_BOOL& other) = default;
    T_DATA_BOOL& operator=(const T_DATA_BOOL& other) = default;
};

class T_DATA_INT : public T_DATA_PRIMITIVE {
public:
    int value;
    T_DATA_INT() : T_DATA_PRIMITIVE(JS_INT), value(0) {}
    T_DATA_INT(const T_DATA_INT& other) = default;
    T_DATA_INT& operator=(const T_DATA_INT& other) = default;
};

class T_DATA_DOUBLE : public T_DATA_PRIMITIVE {
public:
    double value;
    T_DATA_DOUBLE() : T_DATA_PRIMITIVE(JS_DOUBLE), value(0.0) {}
    T_DATA_DOUBLE(const T_DATA_DOUBLE& other) = default;
    T_DATA_DOUBLE& operator=(const T_DATA_DOUBLE& other) = default;
};

class T_DATA_STRING : public T_DATA_PRIMITIVE {
public:
    std::string value;  // bytes as the engine gave them
    T_DATA_STRING() : T_DATA_PRIMITIVE(JS_STRING) {}
    T_DATA_STRING(const T_DATA_STRING& other) = default;
    T_DATA_STRING& operator=(const T_DATA_STRING& other) = default;
};

class T_DATA_OBJECT : public T_DATA_PRIMITIVE {
public:
    // Owned children by name, and the names in the order they were first added
    // (key order after GetPropertyList or a copy). Every key is listed once.
    std::map<std::string, T_DATA_PRIMITIVE*> properties;
    std::vector<std::string> property_names;

    T_DATA_OBJECT() : T_DATA_PRIMITIVE(JS_OBJECT) {}
    T_DATA_OBJECT(const T_DATA_OBJECT& other);  // deep; names in key order
    T_DATA_OBJECT& operator=(const T_DATA_OBJECT& other);
    ~T_DATA_OBJECT() override;

    // Takes ownership of `value` in every case. A new name is appended; a name
    // already present keeps its first value, and `value` is released. A null
    // value is stored as a new null value.
    void AddPropertyData(const char* name, T_DATA_PRIMITIVE* value);

    T_DATA_PRIMITIVE* GetProperty(const char* name) const;
    T_DATA_PRIMITIVE* operator[](const char* name) const { return GetProperty(name); }
    bool PropertyExist(const char* name) const;
    // The i-th name of the name list, or null past the property count.
    const char* GetPropertyId(unsigned int i) const;
    // Rebuilds the name list in ascending key order.
    std::vector<std::string>& GetPropertyList();

private:
    void ReleaseChildren();
    void CopyChildrenFrom(const T_DATA_OBJECT& other);
};

class T_DATA_ARRAY : public T_DATA_PRIMITIVE {
public:
    std::vector<T_DATA_PRIMITIVE*> elements;  // owned, in index order

    T_DATA_ARRAY() : T_DATA_PRIMITIVE(JS_ARRAY) {}
    T_DATA_ARRAY(const T_DATA_ARRAY& other);  // deep
    T_DATA_ARRAY& operator=(const T_DATA_ARRAY& other);
    ~T_DATA_ARRAY() override;

    // Element i, or null past the element count.
    T_DATA_PRIMITIVE* At(unsigned int i) const;
    T_DATA_PRIMITIVE* operator[](unsigned int i) { return At(i); }

private:
    void ReleaseElements();
    void CopyElementsFrom(const T_DATA_ARRAY& other);
};

// Factories: new values that the caller owns, kind code set, text empty.
T_DATA_NULL* CreateNull();
T_DATA_BOOL* CreateBool();
T_DATA_INT* CreateInt();
T_DATA_DOUBLE* CreateDouble();
T_DATA_STRING* CreateString();
T_DATA_OBJECT* CreateObject();
T_DATA_ARRAY* CreateArray();

// Deletes the value with all its children; null is ignored.
void ReleaseJSData(T_DATA_PRIMITIVE* value);

// A new deep copy of the same class. Kind 0, and codes outside 1 to 6, copy as
// a null value that keeps the source's code. Null gives null.
T_DATA_PRIMITIVE* Clone(T_DATA_PRIMITIVE* value);

// Equality by kind code and payload: doubles exactly, strings up to their first
// zero byte, objects by name regardless of order, arrays element by element.
bool operator==(const T_DATA_NULL& a, const T_DATA_NULL& b);
bool operator==(const T_DATA_BOOL& a, const T_DATA_BOOL& b);
bool operator==(const T_DATA_INT& a, const T_DATA_INT& b);
bool operator==(const T_DATA_DOUBLE& a, const T_DATA_DOUBLE& b);
bool operator==(const T_DATA_STRING& a, const T_DATA_STRING& b);
bool operator==(const T_DATA_OBJECT& a, const T_DATA_OBJECT& b);
bool operator==(const T_DATA_ARRAY& a, const T_DATA_ARRAY& b);
bool operator==(const T_DATA_PRIMITIVE& a, const T_DATA_PRIMITIVE& b);

}  // namespace JS_DATA_TYPE

#endif
