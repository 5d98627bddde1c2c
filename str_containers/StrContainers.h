// Named containers: standard containers of strings, characters and numbers that
// carry one separator character, written between neighbouring elements when the
// container is sent to an output stream. Each is publicly derived from its
// container, so every operation of the container applies to it.
#ifndef TQ_STR_CONTAINERS_STRCONTAINERS_H
#define TQ_STR_CONTAINERS_STRCONTAINERS_H

#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The separator of a container built from elements alone (no separator given).
constexpr char kDefaultSeparator = '\n';

// The elements live in the base list and the separator stands beside them as a plain public
// member, a pattern the other classes here repeat. No destructor is declared, so the implicit copy
// and move operations remain, and both carry the separator along. The base destructor is not
// virtual, so an object must not be deleted through a std::list<char> pointer.
class CHARLIST : public std::list<char> {
public:
    // CHARLIST(',') is an empty list with a comma as separator, not a list holding one comma.
    // Being explicit, it keeps a stray char from turning into a container in a call.
    explicit CHARLIST(char sep) : separator(sep) {}
    // Left implicit, so a plain list can be passed where a const CHARLIST& is expected, at the
    // price of copying its elements.
    CHARLIST(const std::list<char>& elements)
        : std::list<char>(elements), separator(kDefaultSeparator) {}
    // Takes the base type directly. Without this overload, assigning a plain list would go through
    // the converting constructor, and the temporary's newline would replace the separator already
    // chosen.
    CHARLIST& operator=(const std::list<char>& elements);

    char separator;
};

class STRDEQ : public std::deque<std::string> {
public:
    explicit STRDEQ(char sep) : separator(sep) {}
    STRDEQ(const std::deque<std::string>& elements)
        : std::deque<std::string>(elements), separator(kDefaultSeparator) {}
    // Copies the half-open range [first, last), so equal iterators give an empty deque. The
    // separator must be given here, while the range constructor of STRVEC takes none.
    STRDEQ(std::deque<std::string>::const_iterator first,
           std::deque<std::string>::const_iterator last, char sep)
        : std::deque<std::string>(first, last), separator(sep) {}
    // Allows deletion through a STRDEQ pointer to a derived object; a std::deque pointer still
    // must not be used for that.
    virtual ~STRDEQ() = default;
    // With the destructor and the copy operations declared, no move operations are generated, so
    // std::move on a STRDEQ still copies the strings.
    STRDEQ(const STRDEQ&) = default;
    STRDEQ& operator=(const STRDEQ&) = default;
    STRDEQ& operator=(const std::deque<std::string>& elements);

    // The text that operator<< writes.
    operator std::string() const;

    char separator;
};

// The set sorts its strings and drops duplicates, so the order of insertion is lost: inserting
// "b", "a", "b" leaves "a", "b".
class STRSET : public std::set<std::string> {
public:
    explicit STRSET(char sep) : separator(sep) {}
    STRSET(const std::set<std::string>& elements)
        : std::set<std::string>(elements), separator(kDefaultSeparator) {}
    virtual ~STRSET() = default;
    STRSET(const STRSET&) = default;
    STRSET& operator=(const STRSET&) = default;
    STRSET& operator=(const std::set<std::string>& elements);

    char separator;
};

// Iteration runs in key order. Reading through operator[] inserts an empty value for a key that is
// absent; use find for a pure lookup.
class STRMAP : public std::map<std::string, std::string> {
public:
    explicit STRMAP(char sep) : separator(sep) {}
    STRMAP(const std::map<std::string, std::string>& elements)
        : std::map<std::string, std::string>(elements), separator(kDefaultSeparator) {}
    STRMAP& operator=(const std::map<std::string, std::string>& elements);

    char separator;
};

// As with any std::map, operator[] on an absent key inserts it, here with the value 0.
class STRULMAP : public std::map<std::string, unsigned long> {
public:
    explicit STRULMAP(char sep) : separator(sep) {}
    STRULMAP(const std::map<std::string, unsigned long>& elements)
        : std::map<std::string, unsigned long>(elements), separator(kDefaultSeparator) {}
    STRULMAP& operator=(const std::map<std::string, unsigned long>& elements);

    char separator;
};

class DBLVEC : public std::vector<double> {
public:
    // The base constructors are not inherited, so DBLVEC(5) converts 5 to a char and builds an
    // empty vector, not one of five elements.
    explicit DBLVEC(char sep) : separator(sep) {}
    DBLVEC(const std::vector<double>& elements)
        : std::vector<double>(elements), separator(kDefaultSeparator) {}
    virtual ~DBLVEC() = default;
    DBLVEC(const DBLVEC&) = default;
    DBLVEC& operator=(const DBLVEC&) = default;
    DBLVEC& operator=(const std::vector<double>& elements);

    char separator;
};

class ULVEC : public std::vector<unsigned long> {
public:
    explicit ULVEC(char sep) : separator(sep) {}
    ULVEC(const std::vector<unsigned long>& elements)
        : std::vector<unsigned long>(elements), separator(kDefaultSeparator) {}
    virtual ~ULVEC() = default;
    ULVEC(const ULVEC&) = default;
    ULVEC& operator=(const ULVEC&) = default;
    ULVEC& operator=(const std::vector<unsigned long>& elements);

    char separator;
};

class STRLIST : public std::list<std::string> {
public:
    explicit STRLIST(char sep) : separator(sep) {}
    STRLIST(const std::list<std::string>& elements)
        : std::list<std::string>(elements), separator(kDefaultSeparator) {}
    virtual ~STRLIST() = default;
    STRLIST(const STRLIST&) = default;
    STRLIST& operator=(const STRLIST&) = default;
    STRLIST& operator=(const std::list<std::string>& elements);

    char separator;
};

class STRVEC : public std::vector<std::string> {
public:
    explicit STRVEC(char sep) : separator(sep) {}
    STRVEC(const std::vector<std::string>& elements)
        : std::vector<std::string>(elements), separator(kDefaultSeparator) {}
    // Has no separator parameter, so the result starts with a newline; assign the separator member
    // afterwards for another one.
    STRVEC(std::vector<std::string>::const_iterator first,
           std::vector<std::string>::const_iterator last)
        : std::vector<std::string>(first, last), separator(kDefaultSeparator) {}
    virtual ~STRVEC() = default;
    STRVEC(const STRVEC&) = default;
    STRVEC& operator=(const STRVEC&) = default;
    STRVEC& operator=(const std::vector<std::string>& elements);

    char separator;
};

// Two string vectors; its own separator stands between them when printed.
class STRVECPR : public std::pair<STRVEC, STRVEC> {
public:
    // The argument reaches the outer separator alone: STRVECPR(',') still has a newline as the
    // separator inside both halves.
    explicit STRVECPR(char sep)
        : std::pair<STRVEC, STRVEC>(STRVEC('\n'), STRVEC('\n')), separator(sep) {}
    // The two halves are copied with the separators they already carry; the newline set here
    // concerns the place between them.
    STRVECPR(const std::pair<STRVEC, STRVEC>& elements)
        : std::pair<STRVEC, STRVEC>(elements), separator(kDefaultSeparator) {}
    STRVECPR& operator=(const std::pair<STRVEC, STRVEC>& elements);

    char separator;
};

// The wrapper type picks the overload. A STRDEQ also converts to std::string, but its own overload
// is an exact match and wins.
std::ostream& operator<<(std::ostream& stream, const CHARLIST& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRDEQ& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRSET& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRMAP& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRULMAP& wrapper);
std::ostream& operator<<(std::ostream& stream, const DBLVEC& wrapper);
std::ostream& operator<<(std::ostream& stream, const ULVEC& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRLIST& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRVEC& wrapper);
std::ostream& operator<<(std::ostream& stream, const STRVECPR& wrapper);

#endif
