// One grammar document while a clsGrammarParser loads it: its texts as received and
// as transformed, its diagnostics, its text split into source lines, its SRGS
// header, the rule definitions the ABNF parser built (syntax trees in the
// document's own memory pool), its external references and its status bits.
// The owning clsGrammarParser creates, loads and deletes every document.
#ifndef TQ_GRAMMAR_SOURCES_GRAMPARSETREE_H
#define TQ_GRAMMAR_SOURCES_GRAMPARSETREE_H

#include <cstring>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "core/fString.h"
#include "grammar_model/PCFG_RuleMap.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_sources/GramParserMessage.h"
#include "uritools.h"

class clsGrammarParser;
class clsGramParseTree;
class clsMemoryPool;
class T_RULE_DEF;

// The text being parsed, one NUL-terminated copy per line, each with its line end
// ("\n", "\r\n" or a lone "\r"); `currentLine` is the scanner's line cursor.
// The copies lie back to back in one block (a word list has a line per word, and
// a block of its own per line would cost more than the line).
struct GramSourceLines {
    GramSourceLines();
    ~GramSourceLines();
    GramSourceLines(const GramSourceLines&) = delete;
    GramSourceLines& operator=(const GramSourceLines&) = delete;

    void Split(const char* text);
    void Clear();

    // Byte length of the line at `index` (0 past the end).
    size_t Length(size_t index) const {
        if (index >= lines.size()) return 0;
        const char* next = index + 1 < lines.size() ? lines[index + 1] : blockEnd;
        return static_cast<size_t>(next - lines[index]) - 1;
    }

    std::vector<char*> lines;  // into `block`
    int currentLine;

private:
    char* block;
    const char* blockEnd;
};

// A rule reference by URI: the document that serves it (owned by the parser
// object; null until resolved) and the rule named after '#'.
struct ExternalRef {
    ExternalRef() : tree(nullptr) {}
    clsGramParseTree* tree;
    TQSTRING::fString rootName;
};

class clsGramParseTree : public GramParseTreeLog {
public:
    // A document delivers and keeps at most this many messages; later ones only
    // add their flags to the status.
    static constexpr int kMaxMessages = 1000;

    // How the document was received.
    enum { SOURCE_URI = 0, SOURCE_BUFFER = 1, SOURCE_LOG = 2, SOURCE_EDIT = 3 };

    clsGramParseTree(bool keepLog, clsGrammarParser* owner, int index);
    ~clsGramParseTree();
    clsGramParseTree(const clsGramParseTree&) = delete;
    clsGramParseTree& operator=(const clsGramParseTree&) = delete;

    // Frees the syntax trees (the memory pool) and the source lines; texts,
    // messages and the header stay.
    void ReleaseParseMemory();
    // The right-hand-side text of a rule definition: held once, by the document,
    // and shared with the rule texts of the compiled grammar (a word list's one
    // rule is nearly the whole document). `def->rhs_text` reads it.
    void KeepRuleText(T_RULE_DEF* def, const TQSTRING::fString& text);
    // The text kept for `def`, or a copy of its rhs_text.
    TQSTRING::fString RuleText(const T_RULE_DEF* def) const;
    int GetGrammarFormat() const { return grammarFormat; }
    void ClearLoggedURI();

    // Loads the document a URI names (fetched, or a built-in grammar); 0/1/2/4.
    int LoadFromURI(const char* uri, const char* rootName, bool clearLoggedUri);
    // Loads a grammar held in memory; the status bits.
    int LoadFromBuffer(const char* text, unsigned length, const char* label, bool clearLoggedUri);
    // Parses the text of a rule edit as it is; the status when it has the error bit, else 0.
    int LoadEditText(const char* text);
    // Detects the format of `length` bytes, converts GrXML, and parses; the status bits.
    int ParseText(const char* text, unsigned length);
    // Runs the ABNF parser over `parseInput`; the status bits.
    int Parse();

    // 0 resolved into `uriRecord`, 1 failed (reported).
    int ResolveURI(const char* uri, const char* base);
    void AddExternalReference(const char* uri);
    void ResolveExternalReferences();

    // The one entry for every diagnostic about the document. Null texts are empty;
    // line or column -1 means none.
    void ReportError(int flags, GramParserErrCode code, int line, int column, const char* token,
                     const char* sourceLine, const char* extraText);
    void SetOOV(bool on);

    // The document's grammar-log record, made new (empty when it keeps no log).
    clsTypedBTS& ToBTS();
    // Rebuilds the document from its grammar-log record; the status bits. An
    // empty `rootName` keeps the stored document's own root.
    int LoadFromBTS(clsTypedBTS& record, const char* rootName);

    // Built-in grammars ("builtin:" URIs, GramBuiltin.cpp); each returns the load result.
    int LoadBuiltinGrammar(const char* uri);
    int LoadBuiltinGarbage(bool dtmf, bool span);
    int LoadBuiltinTime(bool dtmf, bool span);
    int LoadBuiltinPhone(bool dtmf, bool span);
    int LoadBuiltinNumber(bool dtmf, bool span);
    int LoadBuiltinCurrency(bool dtmf, bool span);
    int LoadBuiltinDate(bool dtmf, bool span);
    int LoadBuiltinDigits(const TQSTRING::fString& params, bool dtmf, bool span);
    int LoadBuiltinBoolean(const TQSTRING::fString& params, bool dtmf, bool span);

    GramSourceLines sourceLines;
    GrammarHeader header;
    // Rule names in the order of fString (byte order); a name is also found by
    // its plain text or an fString, without making a string of it for each
    // reference. The names are held inline (short ones within the node), so
    // that a search reads no text stored elsewhere.
    struct RuleNameLess {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a < b; }
        bool operator()(const std::string& a, const char* b) const { return std::strcmp(a.c_str(), b) < 0; }
        bool operator()(const char* a, const std::string& b) const { return std::strcmp(a, b.c_str()) < 0; }
        bool operator()(const std::string& a, const TQSTRING::fString& b) const { return (*this)(a, b.c_str()); }
        bool operator()(const TQSTRING::fString& a, const std::string& b) const { return (*this)(a.c_str(), b); }
    };
    // The rule tables take their nodes from pools of their own: a large
    // document's rules are read in name order, not in the order they were
    // made, and nodes scattered among the parse's other memory would each be
    // a cache miss.
    PCFG_RuleNodePool definitionNodes;
    PCFG_RuleNodePool ruleTextNodes;
    PCFG_RuleNodePool rulePublicNodes;
    template <class Key, class Value, class Less = std::less<Key>>
    using PooledMap = std::map<Key, Value, Less, PCFG_RuleNodeAllocator<std::pair<const Key, Value>>>;
    using DefinitionMap = PooledMap<std::string, T_RULE_DEF*, RuleNameLess>;
    using RuleTextMap = PooledMap<const T_RULE_DEF*, TQSTRING::fString>;
    using RulePublicMap = PooledMap<std::string, bool, RuleNameLess>;
    DefinitionMap ruleDefinitions{DefinitionMap::allocator_type(&definitionNodes)};  // empty once the pool is freed
    RuleTextMap ruleTexts{RuleTextMap::allocator_type(&ruleTextNodes)};               // goes with the pool
    // Whether each rule defined here is public; kept after the syntax trees are freed,
    // so later edits can still check references into this document.
    RulePublicMap rulePublic{RulePublicMap::allocator_type(&rulePublicNodes)};
    std::map<TQSTRING::fString, ExternalRef> externalRefs;
    T_URI uriRecord;
    int status;
    int sourceKind;
    bool keepLog;
    TQSTRING::fString label;
    clsGrammarParser* owner;
    std::istream* parseInput;
    int index;
    bool loggedUriSet;
    TQSTRING::fString loggedUri;
    clsMemoryPool* memoryPool;

private:
    int messageCount_;
    bool counted_;  // counted against the load's document bound

    // Counts the document against the load's bound once; false (after a fatal
    // 405) when the load already holds as many as it may.
    bool CountDocument();

    // Splits `text` into the source lines and parses it.
    void ParseDocumentText(const char* text);
    // The root checks after a parse with a header: 208 for a reserved root, 308 for
    // an undefined one (both leave no root). False when one of them was reported.
    bool CheckDeclaredRoot();
    // The file-backed built-ins: a registered URI, else the grammar's file.
    int LoadBuiltinFile(int grammar, bool dtmf, bool span);
};

// True when the URI's first eight characters are "builtin:".
bool IsBuiltinGrammarURI(const char* uri);

#endif
