// URI tools: resolves grammar URIs against a base (RFC 3986, on uriparser),
// decodes escapes and names the working directory.
//
// Contract:
// - Plain paths are references like any other ("/tmp/a.gram", "sub/b.gram");
//   characters that may not stand in a URI (space, non-ASCII bytes, a '%' that
//   starts no escape, ...) are percent-encoded before parsing.
// - A missing or empty base is the working directory. A base without a scheme
//   is first resolved against the working directory, so "/dir/" is
//   "file:///dir/". A relative reference resolves against the base's directory
//   ("a.gram" against "file:///g/main.gram" is "file:///g/a.gram").
// - Results are canonical (scheme and host in lower case, dot segments removed,
//   escapes normalised), so two spellings of one document give one text.
// - The library itself works on std::string; the TQSTRING::fString forms at the
//   end are inline adapters, instantiated in callers that have the string class,
//   so this header and the library need nothing of the project.
#ifndef TQ_URITOOLS_H
#define TQ_URITOOLS_H

#include <string>
#include <type_traits>

namespace TQSTRING {
class fString;
}

// One resolved URI. The texts are empty and the flags false when the component
// is absent; the callers construct and destroy records themselves.
struct T_URI {
    static constexpr int SCHEME_FILE = 1;
    static constexpr int SCHEME_HTTP = 2;   // http and https
    static constexpr int SCHEME_FTP = 3;
    static constexpr int SCHEME_OTHER = 4;  // builtin: and anything else

    int version = 3;           // record layout version
    std::string uri;           // the resolved URI without its fragment
    std::string fragment;      // the text after '#'
    bool hasFragment = false;
    std::string scheme;        // in lower case
    bool hasScheme = false;
    std::string authority;     // user info, host and port
    bool hasAuthority = false;
    std::string path;          // after result 1: the reference that did not parse
    bool hasPath = false;
    std::string query;         // the text after '?'
    bool hasQuery = false;
    std::string base;          // the base of the document's own references: its URI
                               // (after result 2: the base that did not parse)
    int schemeKind = SCHEME_OTHER;
};

// Results of ResolveURI.
enum {
    URITOOLS_OK = 0,
    URITOOLS_INVALID_URI = 1,
    URITOOLS_INVALID_BASE = 2,
    URITOOLS_RESOLVE_FAILED = 3
};

// Resolves `uri` against `base` (null or "" means the working directory) and
// fills `record` (reset first). Returns one of the results above.
int ResolveURI(T_URI& record, const char* uri, const char* base);

// Resolves in place, keeping any fragment. An empty text stays empty. Non-zero
// is failure; `uri` is then unchanged.
int ResolveURI(std::string& uri, const char* base);

// Replaces every escape "%XX" by its byte, except "%00": a NUL would cut the
// text short where it is later used as a C string.
void DecodeURI(std::string& uri);

// The working directory as a file URI ending in '/' ("file:///home/u/"), so
// that relative references resolve inside it; "" when it cannot be read.
void GetWorkingDirectory(std::string& out);

// target := the canonical form of `relative` resolved against `target`, fragment
// kept. When either text is not a valid reference, target := relative.
void ConcatenateCanonicalize(std::string& target, const std::string& relative);

// The same calls on the project's string.
template <class S>
using IfProjectString = std::enable_if_t<std::is_same<S, TQSTRING::fString>::value, int>;

template <class S, IfProjectString<S> = 0>
inline int ResolveURI(S& uri, const char* base)
{
    std::string text(uri.c_str());
    const int result = ResolveURI(text, base);
    if (result == URITOOLS_OK) {
        uri = text;
    }
    return result;
}

template <class S, IfProjectString<S> = 0>
inline void DecodeURI(S& uri)
{
    std::string text(uri.c_str());
    DecodeURI(text);
    uri = text;
}

template <class S, IfProjectString<S> = 0>
inline void GetWorkingDirectory(S& out)
{
    std::string text;
    GetWorkingDirectory(text);
    out = text;
}

#endif
