// Copy-on-write string. A store is written in place only while one string refers
// to it; otherwise the string first moves to a private store. Texts are copied into
// a new allocation before the old one is released, so an argument that points into
// the string's own text stays valid, and a failed allocation (std::bad_alloc)
// leaves the store as it was.
#include "core/fString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

namespace TQSTRING {

namespace {

char* AllocateText(size_t capacity) {
    char* text = static_cast<char*>(std::malloc(capacity + 1));
    if (text == nullptr) throw std::bad_alloc();
    return text;
}

// Sizes a private store for `len` characters: the allocation stays when it fits
// with at most 255 characters to spare, else it is replaced by one of exactly len.
// The text is not kept.
void SizeForText(clsCharString* store, size_t len) {
    size_t cap = store->capacity;
    if (store->text != nullptr && len <= cap && cap - len <= 255) return;
    char* text = AllocateText(len);
    text[0] = '\0';
    std::free(store->text);
    store->text = text;
    store->capacity = static_cast<unsigned int>(len);
}

// A store of `capacity` holding `first` followed by `second`.
NoCheck_RCPtr<clsCharString> NewStore(size_t capacity, const char* first, size_t firstLen,
                                      const char* second = nullptr, size_t secondLen = 0) {
    NoCheck_RCPtr<clsCharString> store = NoCheck_RCPtr<clsCharString>::Make(static_cast<unsigned int>(capacity));
    char* text = store->text;
    std::memcpy(text, first, firstLen);
    if (secondLen != 0) std::memcpy(text + firstLen, second, secondLen);
    text[firstLen + secondLen] = '\0';
    return store;
}

// Guards on two store locks, taken in address order of the lock objects so that
// two threads combining the same pair of strings in opposite roles cannot block
// each other. The same lock twice is entered twice (the section is re-entrant).
class PairGuard {
public:
    PairGuard(const NoCheck_RCPtr<TQCLS::clsRWLock>& mine,
              const NoCheck_RCPtr<TQCLS::clsRWLock>& other) {
        if (std::less<const TQCLS::clsRWLock*>()(other.get(), mine.get())) {
            read_.emplace(other);
            write_.emplace(mine);
        } else {
            write_.emplace(mine);
            read_.emplace(other);
        }
    }

private:
    std::optional<TQCLS::clsWriteLockEx> write_;
    std::optional<TQCLS::clsReadLockEx> read_;
};

}  // namespace

// A zero capacity still gets room for the terminator: a store's text is never null.
clsCharString::clsCharString(unsigned int capacity)
    : capacity(capacity), flag(false), text(nullptr), lock(NoCheck_RCPtr<TQCLS::clsRWLock>::Make()) {
    text = AllocateText(capacity);
    text[0] = '\0';
}

clsCharString::~clsCharString() { std::free(text); }

fString::fString(const char* text)
    : store_(NoCheck_RCPtr<clsCharString>::Make(text != nullptr ? static_cast<unsigned int>(std::strlen(text) + 1)
                                                                : 2)) {
    if (text != nullptr) std::strcpy(store_->text, text);
}

fString::fString(unsigned int capacity) : store_(NoCheck_RCPtr<clsCharString>::Make(capacity)) {}

fString::fString(const fString& other) : store_(other.store_) {}

fString::~fString() {}

const char* fString::c_str() const { return store_->text; }

size_t fString::length() const { return std::strlen(c_str()); }

bool fString::empty() const { return c_str()[0] == '\0'; }

unsigned int fString::Capacity() const { return store_->capacity; }

bool fString::operator<(const fString& other) const {
    const char* a = c_str();
    const char* b = other.c_str();
    return a != nullptr && b != nullptr && std::strcmp(a, b) < 0;
}

bool fString::operator==(const char* text) const {
    return std::strcmp(c_str(), text != nullptr ? text : "") == 0;
}

fString& fString::operator=(const char* text) {
    TQCLS::clsWriteLockEx guard(store_->lock);
    AssignNoLock(text);
    return *this;
}

fString& fString::operator=(const std::string& text) {
    TQCLS::clsWriteLockEx guard(store_->lock);
    AssignNoLock(text.c_str());
    return *this;
}

fString& fString::operator=(const fString& other) {
    TQCLS::clsReadLockEx guard(other.store_->lock);
    store_ = other.store_;
    return *this;
}

fString& fString::operator+=(const char* text) {
    TQCLS::clsWriteLockEx guard(store_->lock);
    AppendNoLock(text);
    return *this;
}

fString& fString::operator+=(const fString& other) {
    PairGuard guard(store_->lock, other.store_->lock);
    AppendNoLock(other.c_str());
    return *this;
}

void fString::AssignNoLock(const char* text) {
    if (text == nullptr) text = "";
    size_t len = std::strlen(text);
    if (store_.Count() != 1) {
        store_ = NewStore(len + 1, text, len);
        return;
    }
    clsCharString* store = store_.operator->();
    size_t cap = store->capacity;
    if (len <= cap && cap - len <= 255) {
        std::memmove(store->text, text, len + 1);
        return;
    }
    char* fresh = AllocateText(len);
    std::memcpy(fresh, text, len + 1);
    std::free(store->text);
    store->text = fresh;
    store->capacity = static_cast<unsigned int>(len);
}

void fString::AppendNoLock(const char* text) {
    if (text == nullptr) return;
    clsCharString* store = store_.operator->();
    size_t cur = std::strlen(store->text);
    size_t add = std::strlen(text);
    if (store_.Count() != 1) {
        store_ = NewStore(cur + add + 1, store->text, cur, text, add);
        return;
    }
    size_t total = cur + add;
    if (total > store->capacity) {
        char* fresh = AllocateText(total);
        std::memcpy(fresh, store->text, cur);
        std::memcpy(fresh + cur, text, add);
        fresh[total] = '\0';
        std::free(store->text);
        store->text = fresh;
        store->capacity = static_cast<unsigned int>(total);
        return;
    }
    // With room to spare, `text` (even the string's own) ends at or before cur.
    std::memmove(store->text + cur, text, add);
    store->text[total] = '\0';
}

void fString::MakeUnique() {
    if (store_.Count() <= 1) return;
    size_t len = std::strlen(store_->text);
    store_ = NewStore(len + 1, store_->text, len);
}

fString& fString::ToUpper() {
    TQCLS::clsWriteLockEx guard(store_->lock);
    MakeUnique();
    for (char* p = store_->text; *p != '\0'; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return *this;
}

fString fString::operator+(const fString& other) const {
    PairGuard guard(store_->lock, other.store_->lock);
    fString result(c_str());
    result.AppendNoLock(other.c_str());
    return result;
}

fString fString::operator+(const char* text) const {
    TQCLS::clsReadLockEx guard(store_->lock);
    fString result(c_str());
    result.AppendNoLock(text);
    return result;
}

fString fString::SubString(unsigned int start, unsigned int count) const {
    TQCLS::clsReadLockEx guard(store_->lock);
    fString result;
    const char* text = c_str();
    size_t len = std::strlen(text);
    if (start >= len) return result;
    size_t n = count;
    if (count == 0xFFFFFFFFu || n > len - start) n = len - start;
    clsCharString* store = result.store_.operator->();
    SizeForText(store, n + 1);
    std::memcpy(store->text, text + start, n);
    store->text[n] = '\0';
    return result;
}

fString& fString::Erase(unsigned int start, unsigned int count) {
    fString rest = SubString(0, start);
    size_t len = length();
    if (count != 0 && start <= len && count <= len - start) rest = rest + SubString(start + count, 0xFFFFFFFFu);
    TQCLS::clsWriteLockEx guard(store_->lock);
    *this = rest;
    return *this;
}

}  // namespace TQSTRING
