// The compiled form of one grammar: four flat tables that point into one another
// (rules, right-hand sides, symbols, texts). The parsers read these records in
// place, so their layout below is shared with them. The stored form keeps 32-bit
// little-endian records whatever the machine; in memory the records use natural
// pointer sizes.
#ifndef TQ_GRAMMAR_MODEL_PCFG_PRODUCTIONMAP_H
#define TQ_GRAMMAR_MODEL_PCFG_PRODUCTIONMAP_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

#include "core/PageMemory.h"
#include "core/fString.h"

class ABNF_Grammar;
class DICT;
class clsTypedBTS;
class PCFG_Rule;
struct PCFG_IndexedRule;

// Log-probabilities are integers ln(p) / PCFG_LOG_SCALE; probability zero is
// PCFG_LOG_ZERO.
inline constexpr double PCFG_LOG_SCALE = 9.999499889090657e-05;
inline constexpr int32_t PCFG_LOG_ZERO = -690810000;
inline constexpr int PCFG_MAX_PRONUNCIATIONS = 16;

// One symbol. A symbol that is the left-hand side of no rule has null rule
// pointers; texts point into the map's string table. The pronunciations are
// n_pron consecutive entries of the map's pronunciation table (most symbols
// have none, so no record carries slots of its own).
struct PCFG_IndexedSymbol {
    PCFG_IndexedRule* rules_begin;
    PCFG_IndexedRule* rules_end;
    const char* label;
    const char* id;
    const char* const* pron;  // pron[0] .. pron[n_pron - 1]; null when n_pron is 0
    int32_t n_pron;  // 0 to 16
    int32_t type;    // PCFG_Symbol::symbol_type
};

// The symbol record of the older stored form, without pronunciations.
struct PCFG_OldIndexedSymbol {
    PCFG_IndexedRule* rules_begin;
    PCFG_IndexedRule* rules_end;
    const char* label;
    const char* id;
    int32_t type;
};

// One rule; the right-hand range is null for an empty right-hand side.
struct PCFG_IndexedRule {
    PCFG_IndexedSymbol* lhs;
    int32_t log_prob;
    PCFG_IndexedSymbol** rhs_begin;
    PCFG_IndexedSymbol** rhs_end;
};

// Lookup structures that the parsers derive from a map's tables on first use.
struct PCFG_ParserIndex {
    virtual ~PCFG_ParserIndex() = default;
};

class PCFG_ProductionMap {
public:
    // The three marker symbols <s>, <r/> and </s>, no rules.
    PCFG_ProductionMap();
    // The compiled grammar, without pronunciations.
    explicit PCFG_ProductionMap(ABNF_Grammar& grammar);
    PCFG_ProductionMap(const PCFG_ProductionMap& other);
    PCFG_ProductionMap& operator=(const PCFG_ProductionMap& other);
    ~PCFG_ProductionMap();

    // Replaces the tables by the compiled rules of the grammar (PCFG_ProductionMapCompile.cpp):
    // without pronunciations (phoneme_version 2), or with the pronunciations of
    // the language's dictionary when it is available (phoneme_version 1). When
    // memory runs out the tables stay as they were (a new map is the default
    // map, phoneme_version 0); nothing is thrown.
    void LoadGrammar(ABNF_Grammar& grammar);
    void LoadGrammar(ABNF_Grammar& grammar, const char* language);
    // The same for rules given in rule-map order (left sides grouped, as a
    // grammar's rule iterator gives them): the tables are those of a grammar
    // whose rule map holds these rules. The rules are made for the compile,
    // in page memory: a large list's table then reuses the pages of the stage
    // before it instead of the heap's.
    using PageRules = std::vector<PCFG_Rule, PageAllocator<PCFG_Rule>>;
    void LoadRules(const PageRules& rules);
    void LoadRules(const PageRules& rules, const char* language);

    // True when the nine table keys exist with their data types.
    static bool ValidateFileFormat(clsTypedBTS& tree);
    // Adds the stored form to the tree; true.
    bool SaveToFile(clsTypedBTS& tree) const;
    // False (the map unchanged) for a tree that is not a sound stored map.
    bool LoadFromFile(clsTypedBTS& tree);

    // Replaces the tables by copies of the given ones. Every pointer inside the
    // given records holds a position: the start value of the table it points into
    // plus the element's byte offset there (records of their in-memory size). A
    // symbol's pronunciation list is read where `pron` points; its entries are
    // positions in the string table like the other texts. Only the first
    // user_symbol_count of symbol_count symbol records are given; the rest get
    // the defaults. False, the map unchanged, when a position, count or text lies
    // outside its table.
    bool BuildFromOtherMemory(const PCFG_IndexedRule* rules, std::uintptr_t rules_start,
                              unsigned int rule_count, const PCFG_IndexedSymbol* symbols,
                              std::uintptr_t symbols_start, unsigned int user_symbol_count,
                              unsigned int symbol_count, PCFG_IndexedSymbol* const* rhs,
                              std::uintptr_t rhs_start, unsigned int rhs_count,
                              const char* strings, std::uintptr_t strings_start,
                              unsigned int string_size);
    bool BuildFromOtherMemory(const PCFG_IndexedRule* rules, std::uintptr_t rules_start,
                              unsigned int rule_count, const PCFG_OldIndexedSymbol* symbols,
                              std::uintptr_t symbols_start, unsigned int user_symbol_count,
                              unsigned int symbol_count, PCFG_IndexedSymbol* const* rhs,
                              std::uintptr_t rhs_start, unsigned int rhs_count,
                              const char* strings, std::uintptr_t strings_start,
                              unsigned int string_size);

    // Recomputes the terminal run, the wildcard, the vocabulary size, the end of
    // the user symbols and the rule range of every left-hand symbol.
    void set_markers();

    // Points the first start rule at the rule symbol of that name.
    void SetRoot(const TQSTRING::fString& name);

    // One line per rule: "<lhs> = <rhs> ... /<probability>/". An unnamed rule
    // prints as "(first,end) ", the positions of its rules in the rule table, so
    // a map prints the same text in every run.
    std::ostream& PrintRules(std::ostream& out) const;

    PCFG_IndexedRule* rule_table = nullptr;
    unsigned int rule_count = 0;
    PCFG_IndexedSymbol** rhs_table = nullptr;  // rhs_count + 1 slots when not empty
    unsigned int rhs_count = 0;
    PCFG_IndexedSymbol* symbol_table = nullptr;
    unsigned int symbol_count = 0;
    char* string_table = nullptr;
    unsigned int string_table_size = 0;
    const char** pron_table = nullptr;  // every symbol's pronunciations, back to back
    unsigned int pron_count = 0;
    int vocabulary_size = -1;  // records in the wildcard-and-terminal run, minus one
    int phoneme_version = 0;   // 1 with pronunciations, 2 without, 0 for the default map
    PCFG_IndexedSymbol* terminal_begin = nullptr;
    PCFG_IndexedSymbol* terminal_end = nullptr;
    PCFG_IndexedSymbol* wildcard = nullptr;
    PCFG_IndexedSymbol* user_symbols_end = nullptr;

    // The parsers' index of these tables: the one built before, or the result of
    // `build` (kept until the tables change). Safe to call from several threads
    // on one unchanging map.
    std::shared_ptr<const PCFG_ParserIndex> ParserIndex(
        std::shared_ptr<const PCFG_ParserIndex> (*build)(const PCFG_ProductionMap&)) const;

    // Internal: the tables in index form, as every builder hands them over.
    struct Flat;

private:
    void DropParserIndex();
    mutable std::mutex parser_index_lock_;
    mutable std::shared_ptr<const PCFG_ParserIndex> parser_index_;

    bool Assemble(const Flat& flat);
    // The three marker symbols alone.
    void AssembleDefault();
    void LoadGrammar(ABNF_Grammar& grammar, const char* language, bool pronounce);
    // Runs `compile` with the dictionary the language asks for (none without
    // `pronounce`), guarded against memory running out.
    template <class CompileWith>
    void LoadWith(const char* language, bool pronounce, CompileWith compile);
    bool LoadFromFileBody(clsTypedBTS& tree);
    template <class RuleIt>
    void Compile(RuleIt begin, RuleIt end, size_t n_rules, DICT* dictionary);
    void FreeTables();
    void CopyFrom(const PCFG_ProductionMap& other);
};

#endif
