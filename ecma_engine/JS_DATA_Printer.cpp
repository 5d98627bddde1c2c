// ECMAScript-text and XML printers of script value trees.
#include "ecma_engine/JS_DATA_Printer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "ecma_engine/ScriptValueAccess.h"

namespace JS_DATA_TYPE {

using namespace internal;

namespace {

const char kUndefined[] = "[Undefined]";

// The classic locale keeps a program-wide locale from putting group separators into the digits:
// 1234567 must not become 1,234,567.
template <typename Number>
void AppendNumber(std::string& out, Number n) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << n;
    out += stream.str();
}

// The shortest text that reads back as the same double; infinities and
// not-a-number as the standard library spells them.
void AppendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        AppendNumber(out, d);
        return;
    }
    // The longest shortest form of a double has 24 characters, such as -1.7976931348623157e+308,
    // so the conversion cannot run out of room and its error code needs no test. No terminator is
    // written; r.ptr marks the end.
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

// Appends the scalar's text; false when the value is not a scalar.
bool AppendScalar(std::string& out, const T_DATA_PRIMITIVE* v) {
    // When no kind matches, nothing has been appended, so callers can go on to test for strings
    // and containers with the same output.
    if (const T_DATA_BOOL* b = AsBool(v))
        out += b->value ? "true" : "false";
    else if (const T_DATA_INT* i = AsInt(v))
        AppendNumber(out, i->value);
    else if (const T_DATA_DOUBLE* d = AsDouble(v))
        AppendDouble(out, d->value);
    else
        return false;
    return true;
}

// ---- ECMAScript text

void AppendHexEscape(std::string& out, unsigned code) {
    // Seven characters with the terminator, enough for codes up to 0xffff; the callers pass
    // nothing above 0x2029.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
}

void AppendEcmaString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // As unsigned, UTF-8 bytes from 0x80 up do not look negative and so do not fall under the
        // control character test. Apart from the two line separators below, they are copied as
        // they are.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                AppendHexEscape(out, c);
            } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8) {
                // U+2028 and U+2029 end a line in older readers of script text.
                AppendHexEscape(out, 0x2000u | (static_cast<unsigned char>(text[i + 2]) - 0x80u));
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Decides whether a property name can stand without quotes: a9 can, while 9a, a-b, the empty name
// and names with non-ASCII letters cannot. Reserved words pass, since ECMAScript 5 and later
// accept them as property names.
bool IsAsciiIdentifier(const std::string& name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// Recursive printer behind the ECMAScript print method. indent_first is false for a property
// value, which follows its name on the same line, and true for an array element, which starts a
// line of its own. An object with a = 1 at depth 0 prints as an opening brace, a line with one tab
// and "a : 1", and a closing brace.
void PrintEcma(std::string& out, const T_DATA_PRIMITIVE* value, int depth, bool indent_first) {
    value = Child(value);
    // A negative depth would turn into a huge tab count in the conversion to size_t.
    if (depth < 0)
        depth = 0;
    const std::string indent(static_cast<size_t>(depth), '\t');
    if (indent_first)
        out += indent;
    if (AppendScalar(out, value))
        return;
    if (const T_DATA_STRING* s = AsString(value)) {
        AppendEcmaString(out, s->value);
    } else if (const T_DATA_OBJECT* o = AsObject(value)) {
        out += "{\n";
        const std::vector<NamedChild> props = OrderedProperties(*o);
        for (size_t i = 0; i < props.size(); ++i) {
            out += indent;
            out += '\t';
            if (IsAsciiIdentifier(*props[i].first))
                out += *props[i].first;
            else
                AppendEcmaString(out, *props[i].first);
            out += " : ";
            PrintEcma(out, props[i].second, depth + 1, false);
            // The comma goes only between entries, so the last one has none; the array branch does
            // the same.
            if (i + 1 < props.size())
                out += ',';
            out += '\n';
        }
        out += indent;
        out += '}';
    } else if (const T_DATA_ARRAY* a = AsArray(value)) {
        out += "[\n";
        for (size_t i = 0; i < a->elements.size(); ++i) {
            PrintEcma(out, a->elements[i], depth + 1, true);
            if (i + 1 < a->elements.size())
                out += ',';
            out += '\n';
        }
        // The closing bracket lines up with the container's own depth, one tab less than its
        // elements.
        out += indent;
        out += ']';
    } else {
        out += kUndefined;  // null, and anything that is not one of the kinds
    }
}

// ---- XML

size_t DecodeUtf8(const std::string& text, size_t i, unsigned& cp);

// Characters XML 1.0 holds: tab, line feed, carriage return, and from U+0020
// on, less the surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(unsigned cp) {
    return cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd) ||
           (cp >= 0x10000 && cp <= 0x10ffff);
}

// Escaped text; what XML 1.0 cannot hold (control characters, malformed
// UTF-8) is written as U+FFFD.
void AppendXmlText(std::string& out, const std::string& text, bool attribute) {
    for (size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        const size_t len = DecodeUtf8(text, i, cp);
        if (len == 0 || !IsXmlChar(cp)) {
            out += "\xef\xbf\xbd";
            i += len == 0 ? 1 : len;
            continue;
        }
        if (len > 1) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        const char ch = text[i++];
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\r': out += "&#13;"; break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default: out += ch;
        }
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when malformed.
size_t DecodeUtf8(const std::string& text, size_t i, unsigned& cp) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xe0) == 0xc0) {
        cp = c & 0x1f;
        len = 2;
    } else if ((c & 0xf0) == 0xe0) {
        cp = c & 0x0f;
        len = 3;
    } else if ((c & 0xf8) == 0xf0) {
        cp = c & 0x07;
        len = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
    // inside the string.
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    // The smallest code point for each length, indexed by the length, which rejects overlong
    // forms: c0 80 decodes to 0 with length 2, below 0x80. Surrogates and values past 0x10ffff are
    // refused too. On failure cp may hold a partial value, so callers must look at the returned
    // length first.
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

// XML 1.0 name characters, without the colon (names stay namespace-free).
bool IsNameStart(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xc0 && c <= 0xd6) ||
           (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff) || (c >= 0x370 && c <= 0x37d) ||
           (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d) || (c >= 0x2070 && c <= 0x218f) ||
           (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff) || (c >= 0xf900 && c <= 0xfdcf) ||
           (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool IsNameChar(unsigned c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xb7 ||
           (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Codes above 0xffff take eight digits, the others four: a blank becomes _x0020_, and U+F0000
// becomes _x000F0000_.
void AppendNameEscape(std::string& out, unsigned code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, code > 0xffff ? "_x%08X_" : "_x%04X_", code);
    out += buf;
}

void AppendXmlName(std::string& out, const std::string& name) {
    // An element needs some name, so an empty one gets this marker. A property really named _x_
    // cannot collide with it: its first underscore is escaped below, giving _x005F_x_.
    if (name.empty()) {
        out += "_x_";
        return;
    }
    for (size_t i = 0; i < name.size();) {
        unsigned cp = 0;
        const size_t len = DecodeUtf8(name, i, cp);
        if (len == 0) {
            // Only the one bad byte is escaped, by its own value (0xff gives _x00FF_), and
            // decoding starts afresh at the next byte, so one malformed byte does not take valid
            // characters with it.
            AppendNameEscape(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        // The first character has the stricter rule: 1a becomes _x0031_a, while a1 stays as it is.
        const bool valid = i == 0 ? IsNameStart(cp) : IsNameChar(cp);
        // "_x" then a hex digit or "_" would read back as an escape.
        const bool escapeLike = cp == '_' && i + 2 < name.size() && name[i + 1] == 'x' &&
                                (IsHex(name[i + 2]) || name[i + 2] == '_');
        if (!valid || escapeLike)
            AppendNameEscape(out, cp);
        else
            out.append(name, i, len);
        i += len;
    }
}

}  // namespace

T_JS_DATA_Printer::~T_JS_DATA_Printer() = default;

void T_JS_DATA_ECMA_Printer::print(const T_DATA_PRIMITIVE* value, int depth, bool indent_first) {
    PrintEcma(out, value, depth, indent_first);
}

// No line breaks or tabs are added, since they would become part of the element text; depth and
// indent_first are merely handed down. Each object property becomes an element, with its value
// printed inside by recursion.
void T_JS_DATA_XML_Printer::print(const T_DATA_PRIMITIVE* value, int depth, bool indent_first) {
    value = Child(value);
    if (AppendScalar(out, value))
        return;
    if (const T_DATA_STRING* s = AsString(value)) {
        AppendXmlText(out, s->value, false);
    } else if (const T_DATA_OBJECT* o = AsObject(value)) {
        for (const NamedChild& prop : OrderedProperties(*o)) {
            const std::string& name = *prop.first;
            // Attributes were already written into the start tag by the level above. At the
            // outermost object there is no such tag, so they give no output.
            if (name == "_attributes")
                continue;
            // The value is printed without an element of its own, which lets an element have both
            // attributes and plain content: a property a holding _attributes with id = 1 and
            // _value "x" gives <a id="1">x</a>.
            if (name == "_value") {
                print(prop.second, depth, indent_first);
                continue;
            }
            out += '<';
            AppendXmlName(out, name);
            // The attributes must be looked up one level ahead, before the start tag is closed. An
            // _attributes entry that is not an object adds nothing.
            if (const T_DATA_OBJECT* inner = AsObject(prop.second)) {
                if (const T_DATA_OBJECT* attributes = AsObject(inner->GetProperty("_attributes")))
                    print_attribute(attributes);
            }
            out += '>';
            print(prop.second, depth + 1, indent_first);
            out += "</";
            AppendXmlName(out, name);
            out += '>';
        }
    } else if (const T_DATA_ARRAY* a = AsArray(value)) {
        // Elements have no names, so each is wrapped in an item that carries its position, counted
        // from 0: an array holding true gives <item index="0">true</item>.
        for (size_t i = 0; i < a->elements.size(); ++i) {
            out += "<item index=\"";
            AppendNumber(out, i);
            out += "\">";
            print(a->elements[i], depth + 1, indent_first);
            out += "</item>";
        }
    } else {
        out += kUndefined;
    }
}

void T_JS_DATA_XML_Printer::print_attribute(const T_DATA_OBJECT* attributes) {
    if (!attributes)
        return;
    for (const NamedChild& prop : OrderedProperties(*attributes)) {
        const T_DATA_STRING* s = AsString(prop.second);
        // The kind is tested before anything is written, so a skipped property leaves no name or
        // opening quote behind.
        if (!s && !AsBool(prop.second) && !AsInt(prop.second) && !AsDouble(prop.second))
            continue;  // null values, objects and arrays give no attribute
        out += ' ';
        AppendXmlName(out, *prop.first);
        out += "=\"";
        // Strings are escaped in attribute form. Scalar text holds no character that needs
        // escaping and goes in directly.
        if (s)
            AppendXmlText(out, s->value, true);
        else
            AppendScalar(out, prop.second);
        out += '"';
    }
}

}  // namespace JS_DATA_TYPE
