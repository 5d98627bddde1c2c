// Writing values as ABNF lexemes of the grammar library's scanner (see AbnfLexemes.h).
#include "AbnfLexemes.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace tq_gram_adapter {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scanner's byte classes. Every byte from 0x80 is a name byte (UTF-8 text in any script).
bool IsNameStart(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsNameRunChar(char c) {
  return IsNameChar(c) || c == '-' || c == '.' || c == ':' || c == '\'';
}

// Bytes of the scanner's URI lexeme, less "~" (the parser cuts a reference at its first "~",
// taking what follows for a media type) and "%" (taken only as the start of an escape).
bool IsPlainUriChar(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || IsDigit(c)) return true;
  switch (c) {
    case ' ': case '!': case '#': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';':
    case '=': case '?': case '@': case '\\': case '_':
      return true;
    default:
      return false;
  }
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void AppendEscape(unsigned char b, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// An unsigned decimal with optional fraction and exponent. `plain` is set when the text
// already has the scanner's weight form (digits with an optional fraction, no exponent).
bool ParseDecimal(const std::string& text, double& value, bool& plain) {
  size_t i = 0, n = text.size();
  size_t intDigits = 0, fracDigits = 0;
  while (i < n && IsDigit(text[i])) { ++i; ++intDigits; }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) { ++i; ++fracDigits; }
  }
  if (intDigits + fracDigits == 0) return false;
  plain = true;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    plain = false;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) { ++i; ++expDigits; }
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  // Out-of-range values make the stream fail; the scanner's reader would give infinity.
  return !in.fail() && std::isfinite(value);
}

// `v` (finite, not negative) as a plain decimal: the shortest digits that read back as `v`,
// without an exponent, since the scanner's weight lexeme has none.
std::string PlainDecimal(double v) {
  std::string sci;
  for (int precision = 0; precision <= 16; ++precision) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << std::scientific << std::setprecision(precision) << v;
    sci = os.str();
    std::istringstream in(sci);
    in.imbue(std::locale::classic());
    double back = 0;
    in >> back;
    if (back == v) break;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (IsDigit(sci[i])) digits += sci[i];
  }
  long exponent = std::strtol(sci.c_str() + e + 1, nullptr, 10);
  long point = 1 + exponent;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

bool WriteNumber(const std::string& value, double maximum, std::string& out) {
  std::string text = TrimSpace(value);
  double v = 0;
  bool plain = false;
  if (!ParseDecimal(text, v, plain) || v > maximum) return false;
  out += '/';
  out += plain ? text : PlainDecimal(v);
  out += '/';
  return true;
}

bool ParseBound(const std::string& digits, long long& v) {
  if (digits.empty() || digits.size() > 12) return false;
  v = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  return v <= INT_MAX;
}

}  // namespace

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string CollapseSpace(const std::string& text) {
  std::string out;
  bool pendingBlank = false;
  for (char c : text) {
    if (IsXmlSpace(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    out += c;
  }
  return out;
}

std::string TrimSpace(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsXmlSpace(text[b])) ++b;
  while (e > b && IsXmlSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool IsRuleName(const std::string& name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

bool IsLanguageCode(const std::string& code) {
  if (code.empty()) return false;
  for (char c : code) {
    if (!IsNameRunChar(c)) return false;
  }
  return true;
}

bool WriteToken(const std::string& token, bool dtmf, std::string& out) {
  if (token.find('"') != std::string::npos) return false;
  bool word = IsLanguageCode(token);  // the same byte run as a word
  if (dtmf && (token == "pound" || token == "star")) word = false;
  if (word) {
    out += token;
  } else {
    out += '"';
    out += token;
    out += '"';
  }
  return true;
}

bool WriteTag(const std::string& text, std::string& out) {
  // A brace tag ends at the first "}", and "{!{" opens a bang tag instead.
  if (text.find('}') == std::string::npos && text.compare(0, 2, "!{") != 0) {
    out += '{';
    out += text;
    out += '}';
    return true;
  }
  // A bang tag ends at the first "}!}", which must be the one written after the text.
  bool endsEarly = text.find("}!}") != std::string::npos ||
                   (text.size() >= 2 && text.compare(text.size() - 2, 2, "}!") == 0);
  if (endsEarly) return false;
  out += "{!{";
  out += text;
  out += "}!}";
  return true;
}

void WriteUri(const std::string& uri, std::string& out) {
  out += '<';
  for (size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '%' && i + 2 < uri.size() && IsHexDigit(uri[i + 1]) && IsHexDigit(uri[i + 2])) {
      out += c;
    } else if (IsPlainUriChar(c)) {
      out += c;
    } else {
      AppendEscape(b, out);
    }
  }
  out += '>';
}

bool WriteHeaderString(const std::string& text, std::string& out) {
  char quote = '"';
  if (text.find('"') != std::string::npos) {
    if (text.find('\'') != std::string::npos) return false;
    quote = '\'';
  }
  out += quote;
  out += text;
  out += quote;
  return true;
}

bool WriteWeight(const std::string& value, std::string& out) {
  return WriteNumber(value, HUGE_VAL, out);
}

bool WriteProbability(const std::string& value, std::string& out) {
  return WriteNumber(value, 1.0, out);
}

bool WriteRepeatCount(const std::string& value, std::string& out) {
  std::string text = TrimSpace(value);
  size_t dash = text.find('-');
  long long lo = 0, hi = 0;
  if (dash == std::string::npos) {
    if (!ParseBound(text, lo)) return false;
    out += std::to_string(lo);
    return true;
  }
  if (!ParseBound(text.substr(0, dash), lo)) return false;
  std::string upper = text.substr(dash + 1);
  if (upper.empty()) {
    out += std::to_string(lo) + "-";
    return true;
  }
  if (!ParseBound(upper, hi) || hi < lo) return false;
  out += std::to_string(lo) + "-" + std::to_string(hi);
  return true;
}

}  // namespace tq_gram_adapter
