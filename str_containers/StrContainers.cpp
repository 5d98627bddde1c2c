// Printing and element assignment of the named containers.
#include "str_containers/StrContainers.h"

namespace {

// Elements in container order, the separator between neighbours only.
template <class Container>
std::ostream& WriteJoined(std::ostream& stream, const Container& elements, char separator) {
    // True until one element has been written, so the separator goes before every element but the
    // first. With ',' the elements a, b, c give "a,b,c", one element gives no separator, and an
    // empty container writes nothing.
    bool first = true;
    for (const auto& element : elements) {
        if (!first)
            stream << separator;
        stream << element;
        first = false;
    }
    return stream;
}

// Maps need their own writer because a std::pair has no stream operator. With ',' the items a=1
// and b=2 give "a : 1,b : 2", in the map's key order and not in order of insertion.
template <class Map>
std::ostream& WriteItems(std::ostream& stream, const Map& items, char separator) {
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            stream << separator;
        stream << item.first << " : " << item.second;
        first = false;
    }
    return stream;
}

// Element assignment gives the separator of a wrapper built from the elements alone.
template <class Wrapper, class Elements>
Wrapper& AssignElements(Wrapper& wrapper, const Elements& elements) {
    // The cast selects the assignment of the standard container underneath. Without it the call
    // would resolve to the wrapper's own operator=, which calls this function again and would
    // recurse without end.
    static_cast<Elements&>(wrapper) = elements;
    // A separator set earlier on the wrapper is lost here, so callers who want another one must
    // set it after the assignment.
    wrapper.separator = kDefaultSeparator;
    return wrapper;
}

}  // namespace

CHARLIST& CHARLIST::operator=(const std::list<char>& e) { return AssignElements(*this, e); }
STRDEQ& STRDEQ::operator=(const std::deque<std::string>& e) { return AssignElements(*this, e); }
STRSET& STRSET::operator=(const std::set<std::string>& e) { return AssignElements(*this, e); }
STRMAP& STRMAP::operator=(const std::map<std::string, std::string>& e) {
    return AssignElements(*this, e);
}
STRULMAP& STRULMAP::operator=(const std::map<std::string, unsigned long>& e) {
    return AssignElements(*this, e);
}
DBLVEC& DBLVEC::operator=(const std::vector<double>& e) { return AssignElements(*this, e); }
ULVEC& ULVEC::operator=(const std::vector<unsigned long>& e) { return AssignElements(*this, e); }
STRLIST& STRLIST::operator=(const std::list<std::string>& e) { return AssignElements(*this, e); }
STRVEC& STRVEC::operator=(const std::vector<std::string>& e) { return AssignElements(*this, e); }
// Only the separator between the two halves is reset here; AssignElements does not reach into the
// separators that the halves carry themselves.
STRVECPR& STRVECPR::operator=(const std::pair<STRVEC, STRVEC>& e) {
    return AssignElements(*this, e);
}

STRDEQ::operator std::string() const {
    std::string text;
    for (size_type i = 0; i < size(); ++i) {
        text += (*this)[i];
        // Comparing i + 1 avoids size() - 1, which would wrap round for an unsigned zero. With two
        // elements, i = 0 adds the separator (1 < 2) and i = 1 does not (2 < 2 is false). An empty
        // deque gives an empty string.
        if (i + 1 < size())
            text += separator;
    }
    return text;
}

std::ostream& operator<<(std::ostream& s, const CHARLIST& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRDEQ& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRSET& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRMAP& w) { return WriteItems(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRULMAP& w) { return WriteItems(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const DBLVEC& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const ULVEC& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRLIST& w) { return WriteJoined(s, w, w.separator); }
std::ostream& operator<<(std::ostream& s, const STRVEC& w) { return WriteJoined(s, w, w.separator); }

std::ostream& operator<<(std::ostream& s, const STRVECPR& w) {
    // Each half is printed by the STRVEC operator with its own separator. Halves {a, b} and {c}
    // with ',' inside and ';' here give "a,b;c". The middle separator is written even when a half
    // is empty: {} and {c} give ";c".
    return s << w.first << w.separator << w.second;
}
