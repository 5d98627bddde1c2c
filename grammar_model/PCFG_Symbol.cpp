// Grammar symbols: construction, order, concept-phrase decoding, terminal labels,
// display and printed forms, and the two-key stored record.
#include "grammar_model/PCFG_Symbol.h"

#include <cstring>
#include <ostream>

#include <boost/regex.hpp>

#include "clsTypedBTS.h"

namespace {

// The expressions of terminal-label normalisation. `^` and `$` anchor at the
// ends of the whole text, not at embedded line breaks.
struct TerminalLabelRegexes {
    // The first group cannot hold a colon, so the split falls at the first one: "{a:b:c}" gives
    // the label "b:c". Both groups need at least one character, so "{:x}" and "{a:}" do not match.
    boost::regex braced_pair{"\\{([^:]+):(.+)\\}", boost::regex::perl};
    boost::regex leading{"^\\s+", boost::regex::perl | boost::regex::no_mod_m};
    boost::regex trailing{"\\s+$", boost::regex::perl | boost::regex::no_mod_m};
    boost::regex spaces{"\\s+", boost::regex::perl};
};

// The function-local static is built by whichever call comes first, so a terminal created during
// another unit's static initialisation still finds the expressions ready.
const TerminalLabelRegexes& Regexes() {
    static const TerminalLabelRegexes regexes;
    return regexes;
}

// Compile the expressions when the library is loaded, not on first use.
const TerminalLabelRegexes& g_regexes_at_load = Regexes();

const char kConceptPhraseMarker[] = "__TQCP__";

struct Escape {
    const char* escaped;
    const char* plain;
};
// Applied one after another. No plain text here holds a character that occurs in an escape, so
// undoing one can never form another, and their order does not matter.
const Escape kConceptPhraseEscapes[] = {
    {"__CPSPACE__", " "}, {"__CPSLASH__", "/"}, {"__CPDASH__", "-"},
    {"__CPDOT__", "."},   {"__CPCOLON__", ":"},
};

// Replaces in place and resumes after the inserted text, so a replacement is never scanned again.
// `from` must not be empty, since the search would then match at every position without end.
void ReplaceAll(std::string& text, const char* from, const char* to) {
    const size_t from_len = std::strlen(from);
    const size_t to_len = std::strlen(to);
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from_len, to);
        pos += to_len;
    }
}

bool IsUnnamedKind(PCFG_Symbol::symbol_type t) { return t > PCFG_Symbol::NR; }

struct KindEntry {
    PCFG_Symbol::symbol_type type;
    const char* name;
};
const KindEntry kKindNames[] = {
    {PCFG_Symbol::START_RULE, "START_RULE"},     {PCFG_Symbol::END_OF_RULE, "END_OF_RULE"},
    {PCFG_Symbol::END_OF_PARSE, "END_OF_PARSE"}, {PCFG_Symbol::GARBAGE_RULE, "GARBAGE_RULE"},
    {PCFG_Symbol::VOID_RULE, "VOID_RULE"},       {PCFG_Symbol::NULL_RULE, "NULL_RULE"},
    {PCFG_Symbol::WILDCARD, "WILDCARD"},         {PCFG_Symbol::TER, "TER"},
    {PCFG_Symbol::TAG, "TAG"},                   {PCFG_Symbol::NR, "NR"},
};

const char* KindName(PCFG_Symbol::symbol_type type) {
    for (const auto& k : kKindNames)
        if (k.type == type) return k.name;
    // UR and the two reserved kinds have no entry in the table and end here, as does any other
    // value.
    return "UR";
}

// Stored kind names that read back as themselves; every other name reads as UR.
const KindEntry kReadableKinds[] = {
    {PCFG_Symbol::TER, "TER"},     {PCFG_Symbol::WILDCARD, "WILDCARD"},
    {PCFG_Symbol::TAG, "TAG"},     {PCFG_Symbol::NR, "NR"},
    {PCFG_Symbol::END_OF_RULE, "END_OF_RULE"},
};

}  // namespace

PCFG_Symbol::PCFG_Symbol() : type(UR), scope_id(0), id(0), label(nullptr) {}

PCFG_Symbol::PCFG_Symbol(unsigned long number, symbol_type kind, int scope)
    : type(kind), scope_id(scope), id(number), label(nullptr) {}

PCFG_Symbol::PCFG_Symbol(const char* id_text, const char* label_text, symbol_type kind,
                         int scope)
    : PCFG_Symbol(std::string(id_text ? id_text : ""), std::string(label_text ? label_text : ""),
                  kind, scope) {}

// `label` must start as null because Label() frees what is held, and `id_string` must be set
// before it because Label() compares the new text with it.
PCFG_Symbol::PCFG_Symbol(const std::string& id_text, const std::string& label_text,
                         symbol_type kind, int scope)
    : type(kind), scope_id(scope), id(0), id_string(id_text), label(nullptr) {
    // Only one "$" goes: "$$x" becomes "x" with one "$" left, and a lone "$" leaves no label.
    if (!label_text.empty() && label_text[0] == '$')
        Label(label_text.substr(1));
    else
        Label(label_text);
    // Comes after the label is set, so a label equal to the escaped text keeps that escaped form:
    // ID_String() detaches it before the identifying text changes.
    DemangleConceptPhrase();
}

PCFG_Symbol::PCFG_Symbol(const PCFG_Symbol& other)
    : type(other.type), scope_id(other.scope_id), id(other.id), id_string(other.id_string),
      label(CopyLabel(other.label)) {}

// Both steps that allocate come before any change to the label and the plain fields, so running
// out of memory leaves those as they were and frees the new copy.
PCFG_Symbol& PCFG_Symbol::operator=(const PCFG_Symbol& other) {
    if (this == &other) return *this;
    std::string* copy = CopyLabel(other.label);
    try {
        id_string = other.id_string;
    } catch (...) {
        FreeLabel(copy);
        throw;
    }
    FreeLabel(label);
    label = copy;
    type = other.type;
    scope_id = other.scope_id;
    id = other.id;
    return *this;
}

// The label pointer changes owner without a copy; a SameAsId() marker stays right because it now
// refers to the text moved in. Without the self check, the symbol would free its own label and
// lose it.
PCFG_Symbol& PCFG_Symbol::operator=(PCFG_Symbol&& other) noexcept {
    if (this == &other) return *this;
    id_string = std::move(other.id_string);
    FreeLabel(label);
    label = other.label;
    other.label = nullptr;
    type = other.type;
    scope_id = other.scope_id;
    id = other.id;
    return *this;
}

std::string PCFG_Symbol::same_as_id_;

const std::string& PCFG_Symbol::EmptyText() {
    static const std::string empty;
    return empty;
}

// Null and the marker are not owned texts and pass through unchanged, so only a label with its own
// text costs an allocation. The marker is right in the copy because `id_string` is copied along
// with it.
std::string* PCFG_Symbol::CopyLabel(const std::string* from) {
    if (from == nullptr || from == SameAsId()) return const_cast<std::string*>(from);
    return new std::string(*from);
}

void PCFG_Symbol::DetachLabel() {
    if (label == SameAsId()) label = new std::string(id_string);
}

// The new string is made before the old one is freed, so `text` may refer to the present label,
// and a failed allocation leaves that label in place.
void PCFG_Symbol::Label(const std::string& text) {
    std::string* held = nullptr;
    if (text.empty())
        held = nullptr;
    else if (text == id_string)
        held = SameAsId();
    else
        held = new std::string(text);
    FreeLabel(label);
    label = held;
}

// Keeps the displayed label while the identifying text changes. With id "a" and label "a", setting
// "b" leaves an own label "a"; setting "a" again then frees that copy and returns to the marker.
void PCFG_Symbol::ID_String(const std::string& text) {
    if (text == id_string) return;
    DetachLabel();
    id_string = text;
    if (label != nullptr && *label == id_string) {
        // DetachLabel() has already replaced a marker by an own string, so this never deletes the
        // marker.
        delete label;
        label = SameAsId();
    }
}

// For a tag made by CreateTagSymbol this is empty, since its text is held in `id_string` alone;
// Label() returns that text.
const std::string& PCFG_Symbol::ID_String() const {
    return (type == NR || type == TER) ? id_string : LabelText();
}

const std::string& PCFG_Symbol::Label() const {
    // An empty alias is held as null, so null means that the rule has no alias and shows its name.
    if (type == NR) return label == nullptr ? id_string : LabelText();
    if (type == TER) return LabelText();
    return id_string;
}

// For example, "__TQCP__New__CPSPACE__York" becomes "New York". The marker counts only at the very
// start, and text without it is left untouched, escapes included.
void PCFG_Symbol::DemangleConceptPhrase() {
    const size_t marker_len = sizeof(kConceptPhraseMarker) - 1;
    if (id_string.size() < marker_len ||
        id_string.compare(0, marker_len, kConceptPhraseMarker) != 0)
        return;
    std::string text = id_string.substr(marker_len);
    for (const auto& e : kConceptPhraseEscapes) ReplaceAll(text, e.escaped, e.plain);
    ID_String(text);
}

bool operator==(const PCFG_Symbol& a, const PCFG_Symbol& b) {
    if (a.type != b.type) return false;
    if (a.type <= PCFG_Symbol::WILDCARD) return true;
    if (IsUnnamedKind(a.type)) return a.id == b.id;
    // Labels take no part: two terminals with the same word and scope are equal even if they
    // display differently.
    return a.scope_id == b.scope_id && a.IdText() == b.IdText();
}

bool operator>=(const PCFG_Symbol& a, const PCFG_Symbol& b) { return !(a < b); }
bool operator<=(const PCFG_Symbol& a, const PCFG_Symbol& b) { return a < b || a == b; }
bool operator>(const PCFG_Symbol& a, const PCFG_Symbol& b) { return !(a <= b); }
bool operator!=(const PCFG_Symbol& a, const PCFG_Symbol& b) { return !(a == b); }

// Traced: "{ hi : there }" matches the pair and gives "there"; "{ a  b }" has no colon and gives
// "{a b}", braces kept. A pair with only white space after the colon gives an empty label.
std::string NormaliseTerminalLabel(const std::string& word) {
    if (word.empty() || word.front() != '{' || word.back() != '}') return word;
    const TerminalLabelRegexes& re = Regexes();
    boost::smatch m;
    if (boost::regex_match(word, m, re.braced_pair)) {
        std::string label = boost::regex_replace(m[2].str(), re.leading, "");
        return boost::regex_replace(label, re.trailing, "");
    }
    // The word has at least two characters here, since one character cannot be both braces; "{}"
    // gives an empty inner text and comes back as "{}".
    std::string inner = word.substr(1, word.size() - 2);
    inner = boost::regex_replace(inner, re.spaces, " ");
    inner = boost::regex_replace(inner, re.trailing, "");
    inner = boost::regex_replace(inner, re.leading, "");
    return "{" + inner + "}";
}

// Kinds without a case, such as the start, end and wildcard symbols, give an empty text, so
// callers must expect one.
std::string SymbolLabel(const PCFG_Symbol& symbol) {
    switch (symbol.type) {
    case PCFG_Symbol::TER:
    case PCFG_Symbol::TAG:
    case PCFG_Symbol::NR: return symbol.Label();
    case PCFG_Symbol::UR: return "#" + std::to_string(symbol.ID());
    case PCFG_Symbol::VOID_RULE: return "$VOID";
    case PCFG_Symbol::NULL_RULE: return "$NULL";
    case PCFG_Symbol::GARBAGE_RULE: return "$GARBAGE";
    default: return std::string();
    }
}

// A named rule prints its alias when it has one, and an unnamed rule its number, as in "#7".
std::ostream& operator<<(std::ostream& out, const PCFG_Symbol& symbol) {
    switch (symbol.type) {
    case PCFG_Symbol::TER: return out << '"' << symbol.Label() << '"';
    case PCFG_Symbol::TAG: return out << "{!{" << symbol.Label() << "}!}";
    case PCFG_Symbol::NR:
    case PCFG_Symbol::GARBAGE_RULE:
    case PCFG_Symbol::VOID_RULE:
    case PCFG_Symbol::NULL_RULE: return out << '$' << symbol.Label();
    default:
        if (IsUnnamedKind(symbol.type)) return out << '#' << symbol.ID();
        return out << symbol.Label();
    }
}

// Scope and number are not written, so an unnamed rule is stored with an empty LABEL. A terminal
// stores its word and not its label, which FromBTS derives again; a named rule with an alias
// stores the alias in place of the name.
void PCFG_Symbol::ToBTS(clsTypedBTS& tree, int index) const {
    tree.AddString(KindName(type), "TYPE", index);
    const std::string& stored = (type == NR && label != nullptr) ? LabelText() : id_string;
    tree.AddString(stored.c_str(), "LABEL", index);
}

// Replaces the texts and the kind but keeps the scope and number the symbol already has. The label
// is normalised for every kind, not just for terminals.
void PCFG_Symbol::FromBTS(clsTypedBTS& tree, int index) {
    // A missing key reads as the empty text (and so as an unnamed rule).
    const char* text = tree.GetString("LABEL", index);
    const char* kind = tree.GetString("TYPE", index);
    const std::string id_text = text ? text : "";
    const std::string label_text = NormaliseTerminalLabel(id_text);
    FreeLabel(label);
    // Label() below frees the held pointer again, so it must be null by then. `id_string` is set
    // before that call because the label is compared with it.
    label = nullptr;
    id_string = id_text;
    Label(label_text);
    type = UR;
    if (kind) {
        for (const auto& k : kReadableKinds)
            if (std::strcmp(kind, k.name) == 0) type = k.type;
    }
}

PCFG_Symbol CreateStartRuleSymbol() { return PCFG_Symbol("<s>", "<s>", PCFG_Symbol::START_RULE, 0); }
PCFG_Symbol CreateEndOfRuleSymbol() {
    return PCFG_Symbol("<r/>", "<r/>", PCFG_Symbol::END_OF_RULE, 0);
}
// The one fixed symbol whose two texts differ: Label() returns "</s>" and ID_String() returns
// "<r/>".
PCFG_Symbol CreateEndOfParseSymbol() {
    return PCFG_Symbol("</s>", "<r/>", PCFG_Symbol::END_OF_PARSE, 0);
}
PCFG_Symbol CreateGarbageRuleSymbol() {
    return PCFG_Symbol("GARBAGE", "GARBAGE", PCFG_Symbol::GARBAGE_RULE, 0);
}
PCFG_Symbol CreateVoidSymbol() { return PCFG_Symbol("VOID", "VOID", PCFG_Symbol::VOID_RULE, 0); }
PCFG_Symbol CreateNullSymbol() { return PCFG_Symbol("NULL", "NULL", PCFG_Symbol::NULL_RULE, 0); }
PCFG_Symbol CreateWildCardSymbol() { return PCFG_Symbol("%%%", "%%%", PCFG_Symbol::WILDCARD, 0); }

PCFG_Symbol CreateTagSymbol(const char* text, int scope) {
    return CreateTagSymbol(std::string(text ? text : ""), scope);
}
PCFG_Symbol CreateTagSymbol(const std::string& text, int scope) {
    return PCFG_Symbol(text, std::string(), PCFG_Symbol::TAG, scope);
}

PCFG_Symbol CreateNamedRuleSymbol(const char* name, const char* alias, int scope) {
    return CreateNamedRuleSymbol(std::string(name ? name : ""), std::string(alias ? alias : ""),
                                 scope);
}
// An alias equal to the name is passed as empty, so Label() falls back to the name after its
// escapes are undone. Passed on as it is, an escaped name would stay on display as the label.
PCFG_Symbol CreateNamedRuleSymbol(const std::string& name, const std::string& alias, int scope) {
    return PCFG_Symbol(name, name == alias ? std::string() : alias, PCFG_Symbol::NR, scope);
}

PCFG_Symbol CreateTerminalSymbol(const char* word, int scope) {
    return CreateTerminalSymbol(std::string(word ? word : ""), scope);
}
PCFG_Symbol CreateTerminalSymbol(std::string word, int scope) {
    // Most words are plain: nothing to normalise, no "$" to drop and no
    // concept-phrase marker, so the word is its own label.
    const char first = word.empty() ? '{' : word.front();
    // An empty word counts as "{" and so takes the long way, which holds its label as null; the
    // short constructor would mark it as equal to the id. Any word starting with an underscore
    // also goes the long way, whether or not the whole marker follows.
    if (first != '{' && first != '$' && first != kConceptPhraseMarker[0])
        return PCFG_Symbol(std::move(word), PCFG_Symbol::TER, scope);
    // The "$" is dropped from the label only: "$5" keeps "$5" as its identifying text and displays
    // "5".
    std::string label = NormaliseTerminalLabel(word);
    return PCFG_Symbol(word, label, PCFG_Symbol::TER, scope);
}

PCFG_Symbol CreateUnnamedRuleSymbol(unsigned long id, int scope) {
    return PCFG_Symbol(id, PCFG_Symbol::UR, scope);
}

// Takes a plain integer, so a stored kind can be tested before it is used as one. Values must
// match exactly: 768 is rejected, although IsUnnamedKind accepts anything above NR.
bool IsRuleSymbolKind(int32_t type) {
    switch (type) {
    case PCFG_Symbol::START_RULE:
    case PCFG_Symbol::GARBAGE_RULE:
    case PCFG_Symbol::VOID_RULE:
    case PCFG_Symbol::NULL_RULE:
    case PCFG_Symbol::NR:
    case PCFG_Symbol::UR:
    case PCFG_Symbol::UR_RESERVED_1024:
    case PCFG_Symbol::UR_RESERVED_2056: return true;
    default: return false;
    }
}
