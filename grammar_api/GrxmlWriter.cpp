// XML text writing, the document head and the rule-body writer of the GrXML
// regeneration.
#include "grammar_api/GrxmlWriter.h"

#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Written as the default namespace of the root element, so the elements that follow need no
// prefix.
const char kSrgsNamespace[] = "http://www.w3.org/2001/06/grammar";
const char kAttributeIndent[] = "         ";

// The two places differ because a double quote ends an attribute value but is plain text in
// content.
struct XmlEscape {
    char c;
    const char* content;    // null: written as it is
    const char* attribute;  // null: written as it is
};
// A carriage return is escaped in content as well, because an XML parser turns a bare one into a
// line feed; tabs and line feeds survive in content and stay as they are.
const XmlEscape kXmlEscapes[] = {
    {'&', "&amp;", "&amp;"}, {'<', "&lt;", "&lt;"},     {'>', "&gt;", "&gt;"}, {'"', nullptr, "&quot;"},
    {'\r', "&#13;", "&#13;"}, {'\t', nullptr, "&#9;"}, {'\n', nullptr, "&#10;"},
};

// Null means either that the character has no entry or that its entry needs no escape in this
// place; AppendXml then copies the byte itself.
const char* EscapeOf(char c, XmlPlace place) {
    for (const XmlEscape& e : kXmlEscapes)
        if (e.c == c) return place == XmlPlace::kAttribute ? e.attribute : e.content;
    return nullptr;
}

// Bytes of the UTF-8 sequence at text[i] when it encodes a character that XML
// 1.0 allows, else 0.
size_t XmlCharLength(const std::string& text, size_t i) {
    // Unsigned, since plain char may be signed and a byte from 0x80 up would then pass the ASCII
    // test below as a negative number.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    size_t length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    // The lead byte gives the length and the top bits of the code. The smallest code that needs
    // this length is kept too, so that overlong forms fail: C0 AF decodes to 0x2F, below 0x80, and
    // is refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte without a lead (0x80 to 0xBF), or a byte from 0xF8 up.
        return 0;
    }
    // The caller keeps i below the size, so the subtraction cannot wrap; a sequence cut off by the
    // end of the text is refused before its bytes are read.
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

// Rules of these types are expanded where they are used; a rule of type NR is written as a
// reference instead.
bool IsUnnamed(PCFG_Symbol::symbol_type type) {
    return type == PCFG_Symbol::UR || type == PCFG_Symbol::UR_RESERVED_1024 ||
           type == PCFG_Symbol::UR_RESERVED_2056;
}

// General notation, at most six significant digits, whatever the locale.
std::string WeightText(double weight) {
    std::ostringstream text;
    // Without this a global locale with a decimal comma would give "0,5" for 0.5.
    text.imbue(std::locale::classic());
    text << std::setprecision(6) << weight;
    return text.str();
}

// The one rule X U of an open-ended repeat U, or `end` when U's rules have
// another form.
PCFG_RuleMap::iterator RepeatedRule(const PCFG_Symbol& u, PCFG_RuleMap::iterator first, PCFG_RuleMap::iterator end) {
    // Steps through the range to require exactly two rules, then accepts the $NULL rule and the
    // repeating rule in either order. Only the last symbol is compared with U; a further U inside
    // X is caught later, when Open finds U already being written.
    PCFG_RuleMap::iterator second = first;
    if (first == end || ++second == end) return end;
    PCFG_RuleMap::iterator after = second;
    if (++after != end) return end;
    auto isNull = [](const PCFG_Rule& r) { return r.rhs.size() == 1 && r.rhs.front().type == PCFG_Symbol::NULL_RULE; };
    // At least two symbols, so that X is not empty once the closing U is left out.
    auto isRepeat = [&u](const PCFG_Rule& r) { return r.rhs.size() >= 2 && r.rhs.back() == u; };
    if (isNull(*first) && isRepeat(*second)) return second;
    if (isNull(*second) && isRepeat(*first)) return first;
    return end;
}


// One attribute line of the grammar element.
bool AppendHeadAttribute(std::string& out, const char* name, const std::string& value) {
    out += kAttributeIndent;
    out += name;
    out += "=\"";
    if (!AppendXml(out, value, XmlPlace::kAttribute)) return false;
    out += "\"\n";
    return true;
}

// An ABNF lexicon reference "<uri>" or "<uri>~<type>": the text between the
// first "<" and the next ">", then between the next "<" and the ">" after it.
// An incomplete pair gives "" (both parts for the first pair).
void SplitLexicon(const std::string& entry, std::string& uri, std::string& type) {
    uri.clear();
    type.clear();
    const size_t open = entry.find('<');
    // A missing opening bracket is passed on as npos, so the one test below covers both brackets.
    const size_t close = open == std::string::npos ? open : entry.find('>', open);
    if (close == std::string::npos) return;
    uri = entry.substr(open + 1, close - open - 1);
    const size_t typeOpen = entry.find('<', close);
    const size_t typeClose = typeOpen == std::string::npos ? typeOpen : entry.find('>', typeOpen);
    if (typeClose != std::string::npos) type = entry.substr(typeOpen + 1, typeClose - typeOpen - 1);
}

}  // namespace

bool AppendXml(std::string& out, const std::string& text, XmlPlace place) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = XmlCharLength(text, i);
        if (length == 0) return false;
        const char c = text[i];
        const char* escape = nullptr;
        if (place == XmlPlace::kComment) {
            // Looks at the source text, not at the output, so each hyphen after the first in a run
            // is replaced: "a--b" becomes "a-%2Db". Two hyphens in a row are not allowed inside an
            // XML comment.
            if (c == '-' && ((i > 0 && text[i - 1] == '-') || i + 1 == text.size())) escape = "%2D";
        } else if (length == 1) {
            escape = EscapeOf(c, place);
        }
        if (escape != nullptr)
            out += escape;
        else
            out.append(text, i, length);
        i += length;
    }
    return true;
}

// Leaves the grammar element open, so the caller appends the rules and the end tag. After false,
// the output ends in the middle of the head.
bool WriteGrxmlHead(std::string& out, const GrammarHeader& h, const std::string& localUri,
                    const std::string& sourceUri, const std::string* root) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    out += "<!-- This grammar is automatically created from call logs. -->\n";
    out += "<!-- Rule names might be different from those in original grammars. -->\n\n";
    out += "<!-- Current URI of this grammar is ";
    if (!AppendXml(out, localUri, XmlPlace::kComment)) return false;
    out += " -->\n<!-- The original URI of this grammar is ";
    if (!AppendXml(out, sourceUri, XmlPlace::kComment)) return false;
    out += " -->\n";
    out += std::string("<grammar xmlns=\"") + kSrgsNamespace + "\"\n";
    out += std::string(kAttributeIndent) + "version=\"1.0\"\n";
    if (!AppendHeadAttribute(out, "xml:lang", h.Language().c_str()) ||
        !AppendHeadAttribute(out, "mode", h.Mode().c_str()) ||
        !AppendHeadAttribute(out, "tag-format", h.TagFormat().c_str()))
        return false;
    if (h.base_declared && !AppendHeadAttribute(out, "xml:base", h.Base().c_str())) return false;
    if (root != nullptr && !AppendHeadAttribute(out, "root", *root)) return false;
    out += ">\n";

    for (const TQSTRING::fString& entry : h.lexicons) {
        std::string uri, type;
        SplitLexicon(entry.c_str(), uri, type);
        if (uri.empty()) continue;
        out += "<lexicon uri=\"";
        if (!AppendXml(out, uri, XmlPlace::kAttribute)) return false;
        out += "\" ";
        if (!type.empty()) {
            out += "type=\"";
            if (!AppendXml(out, type, XmlPlace::kAttribute)) return false;
            out += "\"";
        }
        out += "/>\n";
    }
    // The header keeps no difference between name and http-equiv entries.
    for (const auto& meta : h.meta_properties) {
        out += "<meta http-equiv=\"";
        if (!AppendXml(out, meta.first.c_str(), XmlPlace::kAttribute)) return false;
        out += "\" content=\"";
        if (!AppendXml(out, meta.second.c_str(), XmlPlace::kAttribute)) return false;
        out += "\"/>\n";
    }
    for (const TQSTRING::fString& tag : h.header_tags) {
        out += "<tag>";
        if (!AppendXml(out, tag.c_str(), XmlPlace::kContent)) return false;
        out += "</tag>\n";
    }
    return true;
}

// Keeps references to the rule map and the URI list, so both must outlive the writer and the map's
// rules must stay in place during Write.
GrxmlRuleWriter::GrxmlRuleWriter(PCFG_RuleMap& rules, const std::vector<TQSTRING::fString>& localUris, int scope,
                                 size_t budget)
    : rules_(rules), local_uris_(localUris), scope_(scope), budget_(budget) {}

bool GrxmlRuleWriter::Write(const PCFG_Symbol& lhs, std::string& out) {
    // A body that failed earlier may have left frames and open rules behind.
    stack_.clear();
    open_.clear();
    // The budget counts only what this call appends, not what the output already held.
    const size_t limit = out.size() + budget_;
    if (!Open(lhs, out)) return false;
    while (!stack_.empty()) {
        if (out.size() > limit) return false;
        Frame& f = stack_.back();
        if (f.in_rule && f.pos != f.stop) {
            const PCFG_Symbol& symbol = *f.pos++;
            if (!Symbol(symbol, out)) return false;  // may open a frame: `f` is stale now
            continue;
        }
        // The current rule is used up, so its item is closed before the next alternative or the
        // end of the frame.
        if (f.in_rule && f.alternatives) out += "</item>\n";
        f.in_rule = false;
        if (f.next == f.end) {
            out += f.close;
            // Only nesting is refused; once closed, the same unnamed rule may be written again
            // further on.
            if (f.unnamed) open_.erase(f.lhs);
            stack_.pop_back();
            continue;
        }
        const PCFG_Rule& rule = *f.next;
        ++f.next;
        if (f.alternatives) out += "<item weight=\"" + WeightText(rule.weight) + "\">\n";
        f.pos = rule.rhs.begin();
        f.stop = rule.rhs.end();
        // Cannot pass the beginning, since RepeatedRule accepts only rules of two or more symbols.
        if (f.repeat) --f.stop;  // the repeat's own symbol
        f.in_rule = true;
    }
    // The loop tests the size before each step, so what the last step wrote is still to be
    // checked.
    return out.size() <= limit;
}

bool GrxmlRuleWriter::Open(const PCFG_Symbol& lhs, std::string& out) {
    const bool unnamed = IsUnnamed(lhs.type);
    // Named rules are not tracked, because recursion through a name becomes a reference and never
    // nests frames.
    if (unnamed && !open_.insert(lhs).second) return false;
    auto range = rules_.equal_range(lhs);
    if (range.first == range.second) return false;
    Frame f;
    f.lhs = lhs;
    f.unnamed = unnamed;
    f.next = range.first;
    f.end = range.second;
    // A named rule is never folded into a repeat, even if its rules have that form; the end of the
    // range stands for no repeat.
    PCFG_RuleMap::iterator repeated = unnamed ? RepeatedRule(lhs, range.first, range.second) : range.second;
    if (repeated != range.second) {
        // Narrows the frame to the repeating rule alone; the $NULL alternative is already covered
        // by the repeat count starting at zero.
        f.next = repeated;
        f.end = ++repeated;
        f.repeat = true;
        f.close = "</item>\n";
        out += "<item repeat=\"0-\">\n";
    } else if (++range.first != range.second) {
        f.alternatives = true;
        f.close = "</one-of>\n";
        out += "<one-of>\n";
    }
    // May reallocate the stack, which invalidates references to frames held by Write.
    stack_.push_back(f);
    return true;
}

bool GrxmlRuleWriter::Symbol(const PCFG_Symbol& s, std::string& out) {
    switch (s.type) {
    case PCFG_Symbol::TER:
        out += "<item>";
        if (!AppendXml(out, s.ID_String(), XmlPlace::kContent)) return false;
        out += "</item>\n";
        return true;
    case PCFG_Symbol::NR: {
        std::string uri;
        const int scope = s.Scope_id();
        // With scope_ 0, rule "digits" of grammar 2 whose URI is "b.grxml" gives "b.grxml#digits",
        // while the same name in grammar 0 gives "#digits". A number outside the list also gives
        // the bare "#digits".
        if (scope != scope_ && scope >= 0 && static_cast<size_t>(scope) < local_uris_.size())
            uri = local_uris_[static_cast<size_t>(scope)].c_str();
        uri += "#" + s.ID_String();
        out += "<ruleref uri=\"";
        if (!AppendXml(out, uri, XmlPlace::kAttribute)) return false;
        out += "\"/>\n";
        return true;
    }
    case PCFG_Symbol::TAG:
        out += "<tag>\n";
        if (!AppendXml(out, s.Label(), XmlPlace::kContent)) return false;
        out += "\n</tag>\n";
        return true;
    case PCFG_Symbol::VOID_RULE: out += "<ruleref special=\"VOID\"/>\n"; return true;
    case PCFG_Symbol::NULL_RULE: out += "<ruleref special=\"NULL\"/>\n"; return true;
    case PCFG_Symbol::GARBAGE_RULE: out += "<ruleref special=\"GARBAGE\"/>\n"; return true;
    default:
        // Markers and the wildcard have no GrXML form.
        return IsUnnamed(s.type) && Open(s, out);
    }
}
