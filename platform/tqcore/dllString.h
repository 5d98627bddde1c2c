// A plain owned text handed across library boundaries.
#ifndef TQ_DLL_STRING_H
#define TQ_DLL_STRING_H

#include <string>

namespace tq {

// Owns a copy of a text and treats a null C string as empty in construction, assignment and
// comparison, so a default object equals null.
class dllString {
public:
    dllString() = default;
    dllString(const char* text) : text_(text ? text : "") {}
    dllString(const std::string& text) : text_(text) {}
    dllString& operator=(const char* text) { text_ = text ? text : ""; return *this; }
    const char* c_str() const { return text_.c_str(); }
    // The pointer belongs to this object: it dangles once the object is destroyed, and may do so
    // after an assignment.
    operator const char*() const { return text_.c_str(); }
    size_t length() const { return text_.size(); }
    bool operator==(const char* text) const { return text_ == (text ? text : ""); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(const dllString& o) const { return text_ == o.text_; }
    bool operator<(const dllString& o) const { return text_ < o.text_; }

private:
    std::string text_;
};

}  // namespace tq

#endif
