// URI tools on uriparser: reference escaping, RFC 3986 resolution and
// normalisation, escape decoding, the working directory as a file URI.
#include "uritools.h"

#include <uriparser/Uri.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(unsigned char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool IsUnreserved(unsigned char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(unsigned char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

void AppendEscape(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Percent-encodes what may not stand in a URI reference. Escapes already
// present are kept; '[' and ']' only inside an authority (IPv6 literals);
// a second '#' is data of the fragment.
std::string EscapeReference(const std::string& in)
{
    const size_t n = in.size();
    size_t schemeEnd = 0;
    if (n > 0 && IsAlpha(in[0])) {
        size_t i = 1;
        while (i < n && (IsAlpha(in[i]) || IsDigit(in[i]) || in[i] == '+' || in[i] == '-' ||
                         in[i] == '.')) {
            ++i;
        }
        if (i < n && in[i] == ':') schemeEnd = i + 1;
    }
    size_t authStart = std::string::npos;
    size_t authEnd = std::string::npos;
    if (in.compare(schemeEnd, 2, "//") == 0) {
        authStart = schemeEnd + 2;
        authEnd = in.find_first_of("/?#", authStart);
        if (authEnd == std::string::npos) authEnd = n;
    }

    std::string out;
    out.reserve(n);
    bool inFragment = false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        bool keep;
        if (c == '%') {
            keep = i + 2 < n && IsHex(in[i + 1]) && IsHex(in[i + 2]);
        } else if (c == '#') {
            keep = !inFragment;
            inFragment = true;
        } else if (c == '[' || c == ']') {
            keep = authStart != std::string::npos && i >= authStart && i < authEnd;
        } else {
            keep = IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '/' || c == '?' ||
                   c == '@';
        }
        if (keep) {
            out += static_cast<char>(c);
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

// A filesystem path as the path of a file URI: every byte outside pchar and
// '/' is escaped, '%' included (a path has no escapes of its own).
std::string EscapePath(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        if (IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@' || c == '/') {
            out += static_cast<char>(c);
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

std::string RangeText(const UriTextRangeA& range)
{
    if (range.first == nullptr || range.afterLast == nullptr) return std::string();
    return std::string(range.first, range.afterLast);
}

bool RangePresent(const UriTextRangeA& range) { return range.first != nullptr; }

// A parsed URI that frees itself. The text it was parsed from is kept alive
// beside it, since the parse points into it.
class ParsedUri {
public:
    ParsedUri() { std::memset(&uri_, 0, sizeof uri_); }
    ~ParsedUri()
    {
        if (parsed_) uriFreeUriMembersA(&uri_);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool Parse(const std::string& text)
    {
        text_ = text;
        const char* errorPos = nullptr;
        // On failure the parser frees what it built itself.
        parsed_ = uriParseSingleUriA(&uri_, text_.c_str(), &errorPos) == URI_SUCCESS;
        return parsed_;
    }

    // Resolves `reference` against `base` into this object.
    bool Resolve(ParsedUri& reference, ParsedUri& base)
    {
        parsed_ = uriAddBaseUriExA(&uri_, &reference.uri_, &base.uri_, URI_RESOLVE_STRICTLY) ==
                  URI_SUCCESS;
        // The result may point into the other two; give it its own copy.
        if (parsed_ && uriMakeOwnerA(&uri_) != URI_SUCCESS) return false;
        return parsed_;
    }

    bool Normalise()
    {
        const unsigned mask = uriNormalizeSyntaxMaskRequiredA(&uri_);
        return mask == URI_NORMALIZED || uriNormalizeSyntaxExA(&uri_, mask) == URI_SUCCESS;
    }

    bool ToString(std::string& out) const
    {
        int chars = 0;
        if (uriToStringCharsRequiredA(&uri_, &chars) != URI_SUCCESS) return false;
        std::vector<char> buffer(static_cast<size_t>(chars) + 1);
        if (uriToStringA(buffer.data(), &uri_, chars + 1, nullptr) != URI_SUCCESS) return false;
        out.assign(buffer.data());
        return true;
    }

    bool HasScheme() const { return RangePresent(uri_.scheme); }
    const UriUriA& Uri() const { return uri_; }

private:
    UriUriA uri_;
    std::string text_;
    bool parsed_ = false;
};

bool WorkingDirectoryUri(std::string& out)
{
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
    std::string path(buffer.data());
    if (path.empty() || path.back() != '/') path += '/';
    out = "file://" + EscapePath(path);
    return true;
}

// The absolute (scheme-bearing) form of a base, or false when it is invalid.
bool AbsoluteBase(const char* base, std::string& out)
{
    std::string cwd;
    if (base == nullptr || *base == '\0') return WorkingDirectoryUri(out);

    ParsedUri given;
    if (!given.Parse(EscapeReference(base))) return false;
    if (given.HasScheme()) return given.ToString(out);

    ParsedUri dir;
    ParsedUri absolute;
    if (!WorkingDirectoryUri(cwd) || !dir.Parse(cwd) || !absolute.Resolve(given, dir)) return false;
    return absolute.ToString(out);
}

int SchemeKind(const std::string& scheme)
{
    if (scheme == "file") return T_URI::SCHEME_FILE;
    if (scheme == "http" || scheme == "https") return T_URI::SCHEME_HTTP;
    if (scheme == "ftp") return T_URI::SCHEME_FTP;
    return T_URI::SCHEME_OTHER;
}

std::string PathText(const UriUriA& uri)
{
    std::string path;
    if (uri.absolutePath || RangePresent(uri.hostText)) {
        if (uri.pathHead != nullptr) path = "/";
    }
    for (const UriPathSegmentA* s = uri.pathHead; s != nullptr; s = s->next) {
        path += RangeText(s->text);
        if (s->next != nullptr) path += '/';
    }
    return path;
}

std::string AuthorityText(const UriUriA& uri)
{
    std::string text;
    if (RangePresent(uri.userInfo)) text += RangeText(uri.userInfo) + "@";
    if (uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr) {
        text += "[" + RangeText(uri.hostText) + "]";
    } else {
        text += RangeText(uri.hostText);
    }
    if (RangePresent(uri.portText)) text += ":" + RangeText(uri.portText);
    return text;
}

}  // namespace

int ResolveURI(T_URI& record, const char* uri, const char* base)
{
    record = T_URI();
    if (uri == nullptr) return URITOOLS_INVALID_URI;

    ParsedUri reference;
    if (!reference.Parse(EscapeReference(uri))) {
        record.path = uri;
        record.hasPath = true;
        return URITOOLS_INVALID_URI;
    }

    std::string baseText;
    ParsedUri baseUri;
    if (!AbsoluteBase(base, baseText) || !baseUri.Parse(baseText)) {
        record.base = base != nullptr ? base : "";
        return URITOOLS_INVALID_BASE;
    }

    ParsedUri resolved;
    std::string full;
    if (!resolved.Resolve(reference, baseUri) || !resolved.Normalise() || !resolved.ToString(full)) {
        record.base = baseText;
        return URITOOLS_RESOLVE_FAILED;
    }

    const UriUriA& u = resolved.Uri();
    std::string path = PathText(u);
    // Without an authority, a path that begins with "//" once its dot segments
    // are gone ("x:/.//g") would read back as one ("x://g"): "/." keeps it a
    // path, so that the text means what was resolved.
    if (!RangePresent(u.hostText) && path.compare(0, 2, "//") == 0) {
        full.insert(full.find(':') + 1, "/.");
        path.insert(0, "/.");
    }
    // Components are escaped, so the first '#' is the fragment's.
    record.uri = full.substr(0, full.find('#'));
    // The document's own URI is the base of its relative references.
    record.base = record.uri;
    record.hasFragment = RangePresent(u.fragment);
    record.fragment = RangeText(u.fragment);
    record.hasScheme = RangePresent(u.scheme);
    record.scheme = RangeText(u.scheme);
    record.hasAuthority = RangePresent(u.hostText);
    record.authority = record.hasAuthority ? AuthorityText(u) : std::string();
    record.path = path;
    record.hasPath = !record.path.empty();
    record.hasQuery = RangePresent(u.query);
    record.query = RangeText(u.query);
    record.schemeKind = SchemeKind(record.scheme);
    return URITOOLS_OK;
}

int ResolveURI(std::string& uri, const char* base)
{
    if (uri.empty()) return URITOOLS_OK;
    T_URI record;
    const int result = ResolveURI(record, uri.c_str(), base);
    if (result != URITOOLS_OK) return result;
    uri = record.uri;
    if (record.hasFragment) uri += "#" + record.fragment;
    return URITOOLS_OK;
}

void DecodeURI(std::string& uri)
{
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && IsHex(uri[i + 1]) && IsHex(uri[i + 2])) {
            const int value = HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]);
            if (value != 0) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    uri.swap(out);
}

void GetWorkingDirectory(std::string& out)
{
    if (!WorkingDirectoryUri(out)) out.clear();
}

void ConcatenateCanonicalize(std::string& target, const std::string& relative)
{
    T_URI record;
    if (ResolveURI(record, relative.c_str(), target.c_str()) != URITOOLS_OK) {
        target = relative;
        return;
    }
    target = record.uri;
    if (record.hasFragment) target += "#" + record.fragment;
}
