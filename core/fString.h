// The system's string: a handle on a reference-counted character store that
// copies share until one of them changes (copy-on-write). Changing operations
// hold the store's lock through the scoped guards.
#ifndef TQ_CORE_FSTRING_H
#define TQ_CORE_FSTRING_H

#include <string>

#include "core/RCObject.h"
#include "core/RWLock.h"

namespace TQSTRING {

class clsCharString {
public:
    explicit clsCharString(unsigned int capacity);
    virtual ~clsCharString();

    unsigned int capacity;
    bool flag;
    char* text;
    NoCheck_RCPtr<TQCLS::clsRWLock> lock;

    clsCharString(const clsCharString&) = delete;
    clsCharString& operator=(const clsCharString&) = delete;
};

class fString {
public:
    fString(const char* text);
    fString(unsigned int capacity = 3);
    fString(const fString& other);
    virtual ~fString();

    const char* c_str() const;
    size_t length() const;
    bool empty() const;
    bool operator<(const fString& other) const;
    bool operator==(const char* text) const;  // strcmp equality (null is "")
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const fString& other) const { return *this == other.c_str(); }
    bool operator!=(const fString& other) const { return !(*this == other); }

    fString& operator=(const char* text);
    fString& operator=(const std::string& text);
    fString& operator=(const fString& other);
    fString& operator+=(const char* text);
    fString& operator+=(const fString& other);
    fString& Erase(unsigned int start, unsigned int count);
    fString& ToUpper();
    void MakeUnique();
    void AssignNoLock(const char* text);
    void AppendNoLock(const char* text);

    fString operator+(const fString& other) const;
    fString operator+(const char* text) const;
    fString SubString(unsigned int start, unsigned int count) const;

    // The store (and its lock), for code that builds its own guards and for tests.
    const NoCheck_RCPtr<clsCharString>& Store() const { return store_; }
    unsigned int Capacity() const;

private:
    NoCheck_RCPtr<clsCharString> store_;
};

}  // namespace TQSTRING

#endif
