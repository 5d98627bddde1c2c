// Grammar symbols: the value type of every left side and right-side item of a
// rule, with its total order, display texts, stored record and factories.
#ifndef TQ_GRAMMAR_MODEL_PCFG_SYMBOL_H
#define TQ_GRAMMAR_MODEL_PCFG_SYMBOL_H

#include <cstdint>
#include <iosfwd>
#include <string>

class clsTypedBTS;

class PCFG_Symbol {
public:
    // Single-bit kinds. The underlying type is fixed so that any stored 32-bit
    // value is a valid enumeration value.
    enum symbol_type : int32_t {
        START_RULE = 0,
        END_OF_RULE = 1,
        END_OF_PARSE = 2,
        GARBAGE_RULE = 4,
        VOID_RULE = 8,
        NULL_RULE = 16,
        WILDCARD = 32,
        TER = 64,
        TAG = 128,
        NR = 256,
        UR = 512,
        // Never created; ordered, printed and stored like UR.
        UR_RESERVED_1024 = 1024,
        UR_RESERVED_2056 = 0x808
    };

    PCFG_Symbol();
    PCFG_Symbol(unsigned long id, symbol_type type, int scope);
    // Identifying text, display text, kind, scope. A leading "$" of the display
    // text is dropped and concept-phrase escapes of the identifying text undone.
    PCFG_Symbol(const char* id_text, const char* label_text, symbol_type type, int scope);
    PCFG_Symbol(const std::string& id_text, const std::string& label_text, symbol_type type,
                int scope);
    PCFG_Symbol(const PCFG_Symbol& other);
    PCFG_Symbol(PCFG_Symbol&& other) noexcept
        : type(other.type), scope_id(other.scope_id), id(other.id), id_string(std::move(other.id_string)),
          label(other.label) {
        other.label = nullptr;
    }
    PCFG_Symbol& operator=(const PCFG_Symbol& other);
    PCFG_Symbol& operator=(PCFG_Symbol&& other) noexcept;
    ~PCFG_Symbol() { FreeLabel(label); }

    // id_string for NR and TER, label for every other kind.
    const std::string& ID_String() const;
    // NR: the alias when set, else the name; TER: the label; others: id_string.
    const std::string& Label() const;
    // Set the stored texts as they are.
    void ID_String(const std::string& text);
    void Label(const std::string& text);
    // The stored texts as they are, whatever the kind.
    const std::string& IdText() const { return id_string; }
    const std::string& LabelText() const {
        if (label == nullptr) return EmptyText();
        return label == SameAsId() ? id_string : *label;
    }

    // How the label is held: none, the id's own text, or a text of its own.
    enum LabelForm : uint8_t { kNoLabel, kLabelIsId, kOwnLabel };
    LabelForm HeldLabel() const {
        return label == nullptr ? kNoLabel : (label == SameAsId() ? kLabelIsId : kOwnLabel);
    }

    unsigned long ID() const { return id; }
    int Scope_id() const { return scope_id; }
    void Scope_id(int scope) { scope_id = scope; }

    // Undoes the escapes of a "__TQCP__" concept-phrase name in id_string.
    void DemangleConceptPhrase();

    // The stored record: TYPE and LABEL strings at `index`.
    void ToBTS(clsTypedBTS& tree, int index) const;
    void FromBTS(clsTypedBTS& tree, int index);

    // Plain value fields; code that needs the kind reads `type` directly.
    symbol_type type;
    int scope_id;
    unsigned long id;

private:
    friend PCFG_Symbol CreateTerminalSymbol(std::string word, int scope);
    // A symbol whose label is its identifying text, taken over as it is.
    PCFG_Symbol(std::string&& id_text, symbol_type kind, int scope)
        : type(kind), scope_id(scope), id(0), id_string(std::move(id_text)), label(SameAsId()) {}

    // The label is held only when it differs from id_string: most words are
    // their own label, and a large grammar has millions of them. Null for the
    // empty label, SameAsId() for a label equal to id_string.
    static std::string* SameAsId() { return &same_as_id_; }
    static const std::string& EmptyText();
    // Only its address is used.
    static std::string same_as_id_;
    // A label that is id_string gets its own copy before id_string changes.
    void DetachLabel();
    static std::string* CopyLabel(const std::string* label);
    // Frees a held label; the marker is never freed.
    static void FreeLabel(std::string* held) {
        if (held != SameAsId()) delete held;
    }

    std::string id_string;
    std::string* label;
};

// The symbol order: by kind; kinds up to WILDCARD are one symbol each; then by
// scope, and by number (unnamed rules) or identifying text in byte order.
// Inline, since the rule and symbol sets compare on every step.
inline bool operator<(const PCFG_Symbol& a, const PCFG_Symbol& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.type <= PCFG_Symbol::WILDCARD) return false;
    if (a.scope_id != b.scope_id) return a.scope_id < b.scope_id;
    if (a.type > PCFG_Symbol::NR) return a.id < b.id;
    return a.IdText() < b.IdText();  // char_traits<char> compares as unsigned bytes
}
bool operator==(const PCFG_Symbol& a, const PCFG_Symbol& b);
bool operator>=(const PCFG_Symbol& a, const PCFG_Symbol& b);
bool operator<=(const PCFG_Symbol& a, const PCFG_Symbol& b);
bool operator>(const PCFG_Symbol& a, const PCFG_Symbol& b);
bool operator!=(const PCFG_Symbol& a, const PCFG_Symbol& b);

// The label a terminal word gets: "{ text : label }" gives label (trimmed); other
// braced words have their white space collapsed; anything else is the word.
std::string NormaliseTerminalLabel(const std::string& word);

// Kinds that stand for a rule and can be a rule's left-hand side: START_RULE,
// GARBAGE_RULE, VOID_RULE, NULL_RULE, NR and the unnamed kinds.
bool IsRuleSymbolKind(int32_t type);

// The name under which diagnostics speak of a symbol.
std::string SymbolLabel(const PCFG_Symbol& symbol);
// The form in which rule dumps print a symbol.
std::ostream& operator<<(std::ostream& out, const PCFG_Symbol& symbol);

PCFG_Symbol CreateStartRuleSymbol();
PCFG_Symbol CreateEndOfRuleSymbol();
PCFG_Symbol CreateEndOfParseSymbol();
PCFG_Symbol CreateGarbageRuleSymbol();
PCFG_Symbol CreateVoidSymbol();
PCFG_Symbol CreateNullSymbol();
PCFG_Symbol CreateWildCardSymbol();
PCFG_Symbol CreateTagSymbol(const char* text, int scope);
PCFG_Symbol CreateTagSymbol(const std::string& text, int scope);
PCFG_Symbol CreateNamedRuleSymbol(const char* name, const char* alias, int scope);
PCFG_Symbol CreateNamedRuleSymbol(const std::string& name, const std::string& alias, int scope);
PCFG_Symbol CreateTerminalSymbol(const char* word, int scope);
PCFG_Symbol CreateTerminalSymbol(std::string word, int scope);
PCFG_Symbol CreateUnnamedRuleSymbol(unsigned long id, int scope);

#endif
