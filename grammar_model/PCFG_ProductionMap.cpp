// Production map tables: construction, copying, markers, re-rooting, the rule
// printout and the stored form with its checked reader.
//
// Every way of filling the tables (default map, copy, stored form) first turns
// its input into index form (Flat) and hands it to Assemble, which checks every
// index and text position against its table before it replaces anything.
#include "grammar_model/PCFG_ProductionMap.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "core/GuardedCall.h"
#include "core/PageMemory.h"
#include "grammar_model/PCFG_Symbol.h"

// Holds a weighted grammar as linked tables of texts, pronunciations, symbols, right-hand slots
// and rules, and converts them between memory and a stored tree. Addresses and stored positions
// are reduced to plain indexes, from which new tables are built aside, swapped in and then scanned
// by set_markers for the symbol ranges and each symbol's rules. Saving turns pointers back into
// positions, and SetRoot edits the live tables in place. A parser index is built on request, kept
// under a mutex and dropped when the tables are replaced or re-rooted. The index form only borrows
// its text block, so the source must last until Assemble has copied it.
struct PCFG_ProductionMap::Flat {
    struct Symbol {
        size_t label = 0;
        size_t id = 0;
        int32_t n_pron = 0;
        size_t pron = 0;  // first of n_pron entries of `prons`
        int32_t type = PCFG_Symbol::UR;
    };
    struct Rule {
        size_t lhs = 0;
        int32_t log_prob = PCFG_LOG_ZERO;
        bool has_rhs = false;  // false: null right-hand range
        size_t rhs_begin = 0;
        size_t rhs_end = 0;
    };
    std::vector<Symbol> symbols;  // the given (user-defined) records
    size_t symbol_count = 0;      // all records, defaults included
    std::vector<Rule> rules;
    std::vector<size_t> rhs;      // symbol indexes
    std::vector<size_t> prons;    // string offsets of the pronunciations
    const char* strings = nullptr;
    size_t string_size = 0;
};

namespace {

// Stored record sizes and field offsets (32-bit little-endian words).
const uint32_t kStoredSymbolSize = 88;
// Five words: two rule positions, label, id and type. The type is at offset 16, where the 88-byte
// form has its first pronunciation.
const uint32_t kStoredOldSymbolSize = 20;
const uint32_t kStoredRuleSize = 16;
const uint32_t kStoredRhsSize = 4;

// Start values of the stored tables. Readers use only differences; non-zero and
// far apart, so that a zero right-hand position can only mean "empty".
const uint32_t kStringStart = 0x10000000u;
// The starts are 0x10000000 apart, so a table of up to 268435456 bytes ends before the next one
// begins.
const uint32_t kSymbolStart = 0x20000000u;
const uint32_t kRuleStart = 0x30000000u;
const uint32_t kRhsStart = 0x40000000u;

// Entry types as GetDataType reports them, for the raw blocks and the integers.
enum { kBytes = 1, kInt = 3 };

const char* const kBlockKeys[] = {"STRING_TABLE", "RULE_TABLE", "RHS_TABLE",
                                  "USER_DEFINED_SYMBOL_TABLE"};
const char* const kIntKeys[] = {"STRING_TABLE_START", "RULE_TABLE_START", "RHS_TABLE_START",
                                "SYMBOL_TABLE_START", "SYMBOL_TABLE_SIZE"};
// Kept out of kIntKeys because it is optional: its presence tells the reader that symbol records
// have 88 bytes, its absence that they have 20.
const char kPhonemeVersionKey[] = "PHONEME_VERSION";

// Writes little-endian 32-bit values into a block sized beforehand.
struct Put32 {
    // Next byte to write. Each call moves it on by four with no check against the end, so the
    // number of calls must match the size of the block. 0x200000B0 is written as B0 00 00 20.
    unsigned char* at;
    void operator()(uint32_t v) {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
        at[2] = static_cast<unsigned char>(v >> 16);
        at[3] = static_cast<unsigned char>(v >> 24);
        at += 4;
    }
};

// Each byte is widened before it is shifted, since a top byte of 0x80 or more shifted by 24 would
// not fit an int. Reading by bytes also works at any alignment and on any byte order.
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Index of the record at `position` in a table of `size`-byte records that starts
// at `start`; false when the position is not on a record boundary.
template <class T>
bool RecordIndex(T position, T start, T size, size_t& index) {
    // The arithmetic is unsigned, so a position below the start wraps to a large offset rather
    // than a negative one. With start 0x20000000 and size 88, position 0x200000B0 has offset 176
    // and index 2, while 0x200000B1 leaves a remainder of 1 and is refused. The index is not
    // compared with the table's length here; Assemble does that.
    const T offset = static_cast<T>(position - start);
    if (offset % size != 0) return false;
    index = static_cast<size_t>(offset / size);
    return true;
}

// Byte offset of `position` in a table that starts at `start`.
template <class T>
size_t ByteOffset(T position, T start) {
    // Nothing is checked here: a position before the start wraps to a large value, and Assemble
    // compares the offset with the size of the string table.
    return static_cast<size_t>(static_cast<T>(position - start));
}

// Positions are compared as integers because subtracting pointers is defined only within one
// array, which the input does not guarantee.
std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// In-memory records of either symbol form, as Flat symbols.
bool FlatSymbolTexts(const PCFG_IndexedSymbol& s, std::uintptr_t strings_start,
                     PCFG_ProductionMap::Flat::Symbol& out, std::vector<size_t>& prons) {
    out.label = ByteOffset(Address(s.label), strings_start);
    out.id = ByteOffset(Address(s.id), strings_start);
    out.n_pron = s.n_pron;
    // Checked before the loop below, which reads s.pron; the same check in Assemble would come too
    // late for that.
    if (out.n_pron < 0 || out.n_pron > PCFG_MAX_PRONUNCIATIONS || (out.n_pron > 0 && !s.pron)) return false;
    // Pronunciations of all symbols share one list, and each symbol remembers where its run
    // begins. Symbols with 2, 0 and 3 of them start at 0, 2 and 2.
    out.pron = prons.size();
    for (int k = 0; k < out.n_pron; ++k) prons.push_back(ByteOffset(Address(s.pron[k]), strings_start));
    return true;
}

bool FlatSymbolTexts(const PCFG_OldIndexedSymbol& s, std::uintptr_t strings_start,
                     PCFG_ProductionMap::Flat::Symbol& out, std::vector<size_t>& /*prons*/) {
    // This form has no pronunciations, so the list stays untouched. The caller copies the type for
    // both forms.
    out.label = ByteOffset(Address(s.label), strings_start);
    out.id = ByteOffset(Address(s.id), strings_start);
    out.n_pron = 0;
    return true;
}

// The in-memory tables of another map (or any caller) in index form.
template <class SymbolRecord>
bool FlattenMemory(PCFG_ProductionMap::Flat& flat, const PCFG_IndexedRule* rules,
                   unsigned int rule_count, const SymbolRecord* symbols,
                   std::uintptr_t symbols_start, unsigned int user_symbol_count,
                   unsigned int symbol_count, PCFG_IndexedSymbol* const* rhs,
                   std::uintptr_t rhs_start, unsigned int rhs_count, const char* strings,
                   std::uintptr_t strings_start, unsigned int string_size) {
    // A null table is accepted only together with a count of zero.
    if ((rule_count && !rules) || (user_symbol_count && !symbols) || (rhs_count && !rhs) ||
        (string_size && !strings) || user_symbol_count > symbol_count)
        return false;
    // The record size follows the symbol form, because the addresses in the rules and right-hand
    // slots are multiples of it. Those addresses are only measured against the given starts and
    // never dereferenced, so they may point at old-form records despite their declared type.
    const std::uintptr_t record_size = sizeof(SymbolRecord);
    flat.symbol_count = symbol_count;
    flat.strings = strings;
    flat.string_size = string_size;
    flat.symbols.resize(user_symbol_count);
    for (unsigned int i = 0; i < user_symbol_count; ++i) {
        PCFG_ProductionMap::Flat::Symbol& out = flat.symbols[i];
        if (!FlatSymbolTexts(symbols[i], strings_start, out, flat.prons)) return false;
        out.type = symbols[i].type;
    }
    flat.rules.resize(rule_count);
    for (unsigned int i = 0; i < rule_count; ++i) {
        const PCFG_IndexedRule& r = rules[i];
        PCFG_ProductionMap::Flat::Rule& out = flat.rules[i];
        if (!RecordIndex(Address(r.lhs), symbols_start, record_size, out.lhs)) return false;
        out.log_prob = r.log_prob;
        // Two null ends mean no right-hand range, and has_rhs keeps its false. One null end alone
        // is malformed.
        if (!r.rhs_begin && !r.rhs_end) continue;
        if (!r.rhs_begin || !r.rhs_end) return false;
        out.has_rhs = true;
        const std::uintptr_t slot = sizeof(PCFG_IndexedSymbol*);
        // The end is one past the last slot, so its index may equal rhs_count; Assemble allows for
        // that.
        if (!RecordIndex(Address(r.rhs_begin), rhs_start, slot, out.rhs_begin) ||
            !RecordIndex(Address(r.rhs_end), rhs_start, slot, out.rhs_end))
            return false;
    }
    flat.rhs.resize(rhs_count);
    for (unsigned int i = 0; i < rhs_count; ++i)
        if (!RecordIndex(Address(rhs[i]), symbols_start, record_size, flat.rhs[i])) return false;
    return true;
}

}  // namespace

// Assemble frees the tables the map already holds, so the table pointers must be null by the time
// this body runs.
PCFG_ProductionMap::PCFG_ProductionMap() { AssembleDefault(); }

void PCFG_ProductionMap::AssembleDefault() {
    // "<s>", "<r/>" and "</s>", each the label and id of its marker symbol.
    static const char kMarkerTexts[] = "<s>\0<r/>\0</s>";
    // The order matters: the start symbol must be record 0, where SetRoot looks for it, and the
    // order must match that of the texts above.
    const PCFG_Symbol markers[] = {CreateStartRuleSymbol(), CreateEndOfRuleSymbol(),
                                   CreateEndOfParseSymbol()};
    Flat flat;
    flat.strings = kMarkerTexts;
    flat.string_size = sizeof kMarkerTexts;  // 14, the final NUL included
    flat.symbol_count = 3;
    size_t offset = 0;
    for (const PCFG_Symbol& m : markers) {
        Flat::Symbol s;
        s.label = s.id = offset;
        s.type = m.type;
        // Steps over the text and its NUL: the offsets are 0, 4 and 9, and the sum ends at 14, the
        // size of the block.
        offset += m.Label().size() + 1;
        flat.symbols.push_back(s);
    }
    Assemble(flat);
}

PCFG_ProductionMap::PCFG_ProductionMap(const PCFG_ProductionMap& other) {
    CopyFrom(other);
}

PCFG_ProductionMap& PCFG_ProductionMap::operator=(const PCFG_ProductionMap& other) {
    // Copying onto itself would rebuild the same tables and throw away the parser index for
    // nothing.
    if (this != &other) CopyFrom(other);
    return *this;
}

PCFG_ProductionMap::~PCFG_ProductionMap() { FreeTables(); }

// All records are passed as given ones, so the unnamed symbols are copied too and none is filled
// in by default. The version is taken over only after a successful build, which keeps it in step
// with the tables. The parser index is not copied; the new map builds its own when asked.
void PCFG_ProductionMap::CopyFrom(const PCFG_ProductionMap& other) {
    if (BuildFromOtherMemory(other.rule_table, Address(other.rule_table), other.rule_count,
                             other.symbol_table, Address(other.symbol_table), other.symbol_count,
                             other.symbol_count, other.rhs_table, Address(other.rhs_table),
                             other.rhs_count, other.string_table, Address(other.string_table),
                             other.string_table_size))
        phoneme_version = other.phoneme_version;
}

// The parser index goes first because it was built from these tables. Pointers and counts are
// cleared so that a later call does not free the same memory again. The symbol markers are not
// cleared; Assemble sets them anew through set_markers.
void PCFG_ProductionMap::FreeTables() {
    DropParserIndex();
    FreeTableMemory(rule_table);
    FreeTableMemory(rhs_table);
    FreeTableMemory(symbol_table);
    FreeTableMemory(string_table);
    FreeTableMemory(pron_table);
    rule_table = nullptr;
    rhs_table = nullptr;
    symbol_table = nullptr;
    string_table = nullptr;
    pron_table = nullptr;
    rule_count = rhs_count = symbol_count = string_table_size = pron_count = 0;
}

// The start of the rules is not needed: rules are taken in order, and the only pointers to rules,
// those in the symbols, are worked out again by set_markers. Records from user_symbol_count up to
// symbol_count_in get default values. On false this map is unchanged, since only the local index
// form has been written.
bool PCFG_ProductionMap::BuildFromOtherMemory(
    const PCFG_IndexedRule* rules, std::uintptr_t /*rules_start*/, unsigned int rule_count_in,
    const PCFG_IndexedSymbol* symbols, std::uintptr_t symbols_start,
    unsigned int user_symbol_count, unsigned int symbol_count_in, PCFG_IndexedSymbol* const* rhs,
    std::uintptr_t rhs_start, unsigned int rhs_count_in, const char* strings,
    std::uintptr_t strings_start, unsigned int string_size) {
    Flat flat;
    return FlattenMemory(flat, rules, rule_count_in, symbols, symbols_start, user_symbol_count,
                         symbol_count_in, rhs, rhs_start, rhs_count_in, strings, strings_start,
                         string_size) &&
           Assemble(flat);
}

// Same path for records without pronunciations. The symbol addresses in rules and rhs are taken as
// multiples of the old record size.
bool PCFG_ProductionMap::BuildFromOtherMemory(
    const PCFG_IndexedRule* rules, std::uintptr_t /*rules_start*/, unsigned int rule_count_in,
    const PCFG_OldIndexedSymbol* symbols, std::uintptr_t symbols_start,
    unsigned int user_symbol_count, unsigned int symbol_count_in, PCFG_IndexedSymbol* const* rhs,
    std::uintptr_t rhs_start, unsigned int rhs_count_in, const char* strings,
    std::uintptr_t strings_start, unsigned int string_size) {
    Flat flat;
    return FlattenMemory(flat, rules, rule_count_in, symbols, symbols_start, user_symbol_count,
                         symbol_count_in, rhs, rhs_start, rhs_count_in, strings, strings_start,
                         string_size) &&
           Assemble(flat);
}

// Works in three steps: check every index, build all tables under local owners, then replace the
// old ones. Each table points into those built before it, which fixes the order texts,
// pronunciations, symbols, right-hand slots, rules.
bool PCFG_ProductionMap::Assemble(const Flat& flat) {
    const size_t n_symbols = flat.symbol_count;
    const size_t n_user = flat.symbols.size();
    const size_t n_rules = flat.rules.size();
    const size_t n_rhs = flat.rhs.size();
    const size_t n_strings = flat.string_size;

    // Every map begins with its start symbol, and every text (the defaults' empty
    // text too) needs a NUL-terminated string table to point into.
    if (n_symbols == 0 || n_user > n_symbols || n_strings == 0 || !flat.strings ||
        flat.strings[n_strings - 1] != '\0')
        return false;
    // Records beyond the given ones stand for unnamed rules that rules refer to;
    // bounding them by the tables keeps a forged count from allocating at will.
    if (n_symbols - n_user > n_rules + n_rhs + 3) return false;
    // The counts are kept as unsigned int. The right-hand count must stay below the limit, not
    // just at it, because that table gets one extra slot.
    const size_t limit = static_cast<unsigned int>(-1);
    if (n_symbols > limit || n_rules > limit || n_rhs >= limit || n_strings > limit) return false;
    const size_t n_prons = flat.prons.size();
    for (const Flat::Symbol& s : flat.symbols) {
        if (s.label >= n_strings || s.id >= n_strings) return false;
        if (s.n_pron < 0 || s.n_pron > PCFG_MAX_PRONUNCIATIONS) return false;
        // The start is checked first so that the subtraction cannot wrap. With 5 entries, a run of
        // 3 starting at 3 is refused, since only 2 are left.
        if (s.n_pron > 0 && (s.pron > n_prons || static_cast<size_t>(s.n_pron) > n_prons - s.pron)) return false;
    }
    if (n_prons > limit) return false;
    for (size_t p : flat.prons)
        if (p >= n_strings) return false;
    for (const Flat::Rule& r : flat.rules) {
        if (r.lhs >= n_symbols) return false;
        // An empty range is allowed, and an end equal to n_rhs is valid because it is one past the
        // last slot.
        if (r.has_rhs && (r.rhs_begin > r.rhs_end || r.rhs_end > n_rhs)) return false;
    }
    for (size_t s : flat.rhs)
        if (s >= n_symbols) return false;

    // From here on the local owners hold the new tables until release, so leaving early would not
    // touch the map's own.
    TablePtr<char> strings(NewTable<char>(n_strings));
    std::memcpy(strings.get(), flat.strings, n_strings);
    // The final NUL, which the check above guarantees, serves as the empty text. In the default
    // map's 14 bytes it is at offset 13.
    const char* empty_text = strings.get() + (n_strings - 1);

    TablePtr<const char*> prons(n_prons ? NewTable<const char*>(n_prons) : nullptr);
    for (size_t k = 0; k < n_prons; ++k) prons[k] = strings.get() + flat.prons[k];

    TablePtr<PCFG_IndexedSymbol> symbols(NewTable<PCFG_IndexedSymbol>(n_symbols));
    for (size_t i = 0; i < n_symbols; ++i) {
        PCFG_IndexedSymbol& out = symbols[i];
        // Symbols without rules keep these nulls: set_markers writes only to the left-hand symbols
        // of rules.
        out.rules_begin = out.rules_end = nullptr;
        out.label = out.id = empty_text;
        out.pron = nullptr;
        out.n_pron = 0;
        out.type = PCFG_Symbol::UR;
        // Records past the given ones keep the defaults set above: empty texts, no pronunciations,
        // type UR.
        if (i >= n_user) continue;
        const Flat::Symbol& s = flat.symbols[i];
        out.label = strings.get() + s.label;
        out.id = strings.get() + s.id;
        out.n_pron = s.n_pron;
        if (s.n_pron > 0) out.pron = prons.get() + s.pron;
        out.type = s.type;
    }

    TablePtr<PCFG_IndexedSymbol*> rhs;
    if (n_rhs != 0) {
        // One slot more than needed, set to null, so a range that ends at the table's end points
        // at a real slot.
        rhs.reset(NewTable<PCFG_IndexedSymbol*>(n_rhs + 1));
        for (size_t i = 0; i < n_rhs; ++i) rhs[i] = &symbols[flat.rhs[i]];
        rhs[n_rhs] = nullptr;
    }

    TablePtr<PCFG_IndexedRule> rules;
    if (n_rules != 0) {
        rules.reset(NewTable<PCFG_IndexedRule>(n_rules));
        for (size_t i = 0; i < n_rules; ++i) {
            const Flat::Rule& r = flat.rules[i];
            PCFG_IndexedRule& out = rules[i];
            // Release hands over the same memory, so pointers taken into the new tables stay valid
            // after the swap.
            out.lhs = &symbols[r.lhs];
            out.log_prob = r.log_prob;
            // Without a right-hand table there is no slot to point at.
            const bool has_rhs = r.has_rhs && rhs;
            out.rhs_begin = has_rhs ? rhs.get() + r.rhs_begin : nullptr;
            out.rhs_end = has_rhs ? rhs.get() + r.rhs_end : nullptr;
        }
    }

    // The old tables are freed only now, when nothing more is read from the input. The input may
    // therefore be this map's own tables.
    FreeTables();
    string_table = strings.release();
    string_table_size = static_cast<unsigned int>(n_strings);
    pron_table = prons.release();
    pron_count = static_cast<unsigned int>(n_prons);
    symbol_table = symbols.release();
    symbol_count = static_cast<unsigned int>(n_symbols);
    rhs_table = rhs.release();
    rhs_count = static_cast<unsigned int>(n_rhs);
    rule_table = rules.release();
    rule_count = static_cast<unsigned int>(n_rules);
    // Must come last, as it reads the new tables and their counts.
    set_markers();
    return true;
}

// Only the map's own reference is given up; a caller that still holds the index keeps it alive.
void PCFG_ProductionMap::DropParserIndex() {
    std::lock_guard<std::mutex> hold(parser_index_lock_);
    parser_index_.reset();
}

std::shared_ptr<const PCFG_ParserIndex> PCFG_ProductionMap::ParserIndex(
    std::shared_ptr<const PCFG_ParserIndex> (*build)(const PCFG_ProductionMap&)) const {
    // The lock is held while building, so callers arriving together wait and share one index. The
    // build function must not ask this map for its index, because the mutex is not recursive. A
    // null result is not remembered, and the next call builds again.
    std::lock_guard<std::mutex> hold(parser_index_lock_);
    if (!parser_index_) parser_index_ = build(*this);
    return parser_index_;
}

// Relies on the order of the tables: the word symbols form one run, named symbols come before the
// unnamed ones, and rules with the same left-hand symbol are adjacent.
void PCFG_ProductionMap::set_markers() {
    PCFG_IndexedSymbol* const end = symbol_table + symbol_count;
    auto is_word = [](const PCFG_IndexedSymbol* s) {
        return s->type == PCFG_Symbol::WILDCARD || s->type == PCFG_Symbol::TER;
    };

    wildcard = nullptr;
    PCFG_IndexedSymbol* p = symbol_table;
    while (p != end && !is_word(p)) ++p;
    terminal_begin = p;
    // If the run holds several wildcards, the last one is kept.
    for (; p != end && is_word(p); ++p)
        if (p->type == PCFG_Symbol::WILDCARD) wildcard = p;
    terminal_end = p;
    // One less than the length of the run: words at positions 3 to 7 give 8 - 3 - 1 = 4, and an
    // empty run gives -1.
    vocabulary_size = static_cast<int>(terminal_end - terminal_begin) - 1;

    if (terminal_end == end) {
        user_symbols_end = end;
    } else {
        // Looks for a wildcard after the run only if the run had none. The loop stops one past the
        // one it finds.
        for (; p != end && !wildcard; ++p)
            if (p->type == PCFG_Symbol::WILDCARD) wildcard = p;
        // Without any wildcard the whole table counts as user symbols.
        if (!wildcard) {
            user_symbols_end = end;
        } else {
            while (p != end && p->type != PCFG_Symbol::UR) ++p;
            // The first UR record after that point ends the user symbols. SaveToFile stores
            // nothing from here on, so only records equal to the defaults may follow.
            user_symbols_end = p;
        }
    }

    // Each change of left-hand symbol closes one range and opens the next. For rules A, A, B, A
    // gets 0 to 2 and B starts at 2; the line after the loop ends B at 3. If A came back later,
    // its range would cover the last run only.
    for (unsigned int i = 0; i < rule_count; ++i) {
        PCFG_IndexedRule* r = rule_table + i;
        if (i != 0 && r->lhs == r[-1].lhs) continue;
        if (i != 0) r[-1].lhs->rules_end = r;
        r->lhs->rules_begin = r;
    }
    if (rule_count != 0) rule_table[rule_count - 1].lhs->rules_end = rule_table + rule_count;
}

// Makes the named rule the only thing the start symbol expands to. The name is compared with the
// id, not the label, and the first match wins. If no rule matches, or the start symbol has no
// usable rule, the tables stay as they are.
void PCFG_ProductionMap::SetRoot(const TQSTRING::fString& name) {
    if (symbol_count == 0) return;
    DropParserIndex();
    const char* wanted = name.c_str();
    PCFG_IndexedSymbol* target = nullptr;
    // Starts at 1 because record 0 is the start symbol itself.
    for (unsigned int i = 1; i < symbol_count && !target; ++i) {
        PCFG_IndexedSymbol& s = symbol_table[i];
        if ((s.type == PCFG_Symbol::NR || s.type == PCFG_Symbol::GARBAGE_RULE ||
             s.type == PCFG_Symbol::VOID_RULE) &&
            std::strcmp(s.id, wanted) == 0)
            target = &s;
    }
    if (!target) return;

    PCFG_IndexedSymbol& start = symbol_table[0];
    PCFG_IndexedRule* first = start.rules_begin;
    if (!first || first == start.rules_end) return;
    // The target goes into the first start rule's own first slot; a rule without
    // one has no slot that belongs to it.
    if (!first->rhs_begin || first->rhs_begin == first->rhs_end) return;

    // A log of 0 is probability 1, as the start symbol now has a single choice.
    first->log_prob = 0;
    *first->rhs_begin = target;
    // Cuts the rule to one slot. Any further slots stay in the table, but this rule no longer
    // covers them.
    first->rhs_end = first->rhs_begin + 1;
    // The other start rules remain in the rule table, and a copied or reloaded map works out the
    // start range from that table, which takes them in again. Hence they are given zero
    // probability and an empty right-hand side, not just left out of the range.
    for (PCFG_IndexedRule* r = first + 1; r < start.rules_end; ++r) {
        r->log_prob = PCFG_LOG_ZERO;
        r->rhs_end = r->rhs_begin;
    }
    // Done after the loop, which still needs the old end. With start rules 5 to 7, rule 5 is kept,
    // 6 and 7 are emptied, and the end moves from 8 to 6.
    start.rules_end = start.rules_begin + 1;
}

namespace {

// An unnamed rule has no name: it prints as the positions of its rules in the
// rule table (-1 for none), the same in every run and every copy of the map.
void PrintSymbol(std::ostream& out, const PCFG_IndexedSymbol& s, const PCFG_IndexedRule* rules) {
    auto position = [rules](const PCFG_IndexedRule* r) { return r && rules ? static_cast<long>(r - rules) : -1L; };
    switch (s.type) {
    case PCFG_Symbol::START_RULE:
    case PCFG_Symbol::GARBAGE_RULE:
    case PCFG_Symbol::VOID_RULE:
    case PCFG_Symbol::NULL_RULE:
    case PCFG_Symbol::NR: out << '$' << s.label; break;
    case PCFG_Symbol::TAG: out << "{!{" << s.label << "}!}"; break;
    default:
        // Other types numbered above NR are printed by their rule range, end excluded: rules 4 to
        // 6 give "(4,7) ".
        if (s.type > PCFG_Symbol::NR)
            out << '(' << position(s.rules_begin) << ',' << position(s.rules_end) << ") ";
        else
            out << s.label;
    }
}

}  // namespace

// Writes one line per rule. A rule without a right-hand side has two null ends, so the inner loop
// does not run. A log probability of 0 prints as "/1/".
std::ostream& PCFG_ProductionMap::PrintRules(std::ostream& out) const {
    for (unsigned int i = 0; i < rule_count; ++i) {
        const PCFG_IndexedRule& r = rule_table[i];
        PrintSymbol(out, *r.lhs, rule_table);
        out << " = ";
        for (PCFG_IndexedSymbol* const* p = r.rhs_begin; p != r.rhs_end; ++p) {
            PrintSymbol(out, **p, rule_table);
            out << " ";
        }
        out << " /" << std::exp(r.log_prob * PCFG_LOG_SCALE) << "/" << std::endl;
    }
    return out;
}

// Looks only at presence and type; sizes and positions are checked while loading. The phoneme
// version is not demanded, which lets the older form through.
bool PCFG_ProductionMap::ValidateFileFormat(clsTypedBTS& tree) {
    for (const char* key : kBlockKeys)
        if (!tree.KeyExists(key, -1) || tree.GetDataType(key, -1) != kBytes) return false;
    for (const char* key : kIntKeys)
        if (!tree.KeyExists(key, -1) || tree.GetDataType(key, -1) != kInt) return false;
    return true;
}

bool PCFG_ProductionMap::SaveToFile(clsTypedBTS& tree) const {
    auto symbol_position = [&](const PCFG_IndexedSymbol* s) {
        // Symbol 2 is stored as 0x20000000 + 2 * 88 = 0x200000B0.
        return kSymbolStart + static_cast<uint32_t>(s - symbol_table) * kStoredSymbolSize;
    };
    auto rule_position = [&](const PCFG_IndexedRule* r) {
        // Null is stored as 0, which no real rule position equals because the start is not zero.
        return r ? kRuleStart + static_cast<uint32_t>(r - rule_table) * kStoredRuleSize : 0u;
    };
    auto rhs_position = [&](PCFG_IndexedSymbol* const* p) {
        return p ? kRhsStart + static_cast<uint32_t>(p - rhs_table) * kStoredRhsSize : 0u;
    };
    auto text_position = [&](const char* t) {
        return kStringStart + static_cast<uint32_t>(t - string_table);
    };

    // The unnamed-rule records past user_symbols_end are not stored; a reader
    // rebuilds them as defaults.
    const unsigned int user = symbol_table ? static_cast<unsigned int>(user_symbols_end - symbol_table) : 0;
    // Sized exactly for the 22 words written per symbol. With no symbols the string is empty, and
    // taking the address of its first element is still valid.
    std::string symbols(static_cast<size_t>(user) * kStoredSymbolSize, '\0');
    Put32 put_symbol{reinterpret_cast<unsigned char*>(&symbols[0])};
    for (unsigned int i = 0; i < user; ++i) {
        const PCFG_IndexedSymbol& s = symbol_table[i];
        put_symbol(rule_position(s.rules_begin));
        put_symbol(rule_position(s.rules_end));
        put_symbol(text_position(s.label));
        put_symbol(text_position(s.id));
        // Unused slots are filled with 0 so that every record has the same length. The reader
        // expects the count at offset 80, after 16 slots from offset 16.
        for (int k = 0; k < PCFG_MAX_PRONUNCIATIONS; ++k)
            put_symbol(k < s.n_pron ? text_position(s.pron[k]) : 0u);
        put_symbol(static_cast<uint32_t>(s.n_pron));
        put_symbol(static_cast<uint32_t>(s.type));
    }

    std::string rules(static_cast<size_t>(rule_count) * kStoredRuleSize, '\0');
    Put32 put_rule{reinterpret_cast<unsigned char*>(&rules[0])};
    for (unsigned int i = 0; i < rule_count; ++i) {
        const PCFG_IndexedRule& r = rule_table[i];
        put_rule(symbol_position(r.lhs));
        // The signed value is stored as its 32-bit pattern and cast back when read.
        put_rule(static_cast<uint32_t>(r.log_prob));
        put_rule(rhs_position(r.rhs_begin));
        put_rule(rhs_position(r.rhs_end));
    }

    std::string rhs(static_cast<size_t>(rhs_count) * kStoredRhsSize, '\0');
    Put32 put_rhs{reinterpret_cast<unsigned char*>(&rhs[0])};
    for (unsigned int i = 0; i < rhs_count; ++i) put_rhs(symbol_position(rhs_table[i]));

    tree.AddVoid(string_table, string_table_size, "STRING_TABLE", -1);
    tree.AddInt(kStringStart, "STRING_TABLE_START", -1);
    // The blocks are handed over, not copied: those of a large map are megabytes.
    tree.AddVoid(std::move(symbols), "USER_DEFINED_SYMBOL_TABLE", -1);
    tree.AddInt(kSymbolStart, "SYMBOL_TABLE_START", -1);
    // Counts all symbols, not just the stored ones. With 10 symbols and 7 stored, the reader adds
    // 3 default records, so rules can still refer to symbol 9.
    tree.AddInt(symbol_count, "SYMBOL_TABLE_SIZE", -1);
    tree.AddVoid(std::move(rules), "RULE_TABLE", -1);
    tree.AddInt(kRuleStart, "RULE_TABLE_START", -1);
    tree.AddVoid(std::move(rhs), "RHS_TABLE", -1);
    tree.AddInt(kRhsStart, "RHS_TABLE_START", -1);
    // Always written, so that every saved map (the default map's version 0
    // included) reads back in the form it was written in.
    tree.AddInt(static_cast<unsigned long>(static_cast<uint32_t>(phoneme_version)),
                kPhonemeVersionKey, -1);
    return true;
}

bool PCFG_ProductionMap::LoadFromFile(clsTypedBTS& tree) {
    // The tables are built aside: a stored map too large for memory leaves
    // this one as it was.
    return GuardedCall([&] { return LoadFromFileBody(tree); }, [](const char*) { return false; });
}

// Reads all blocks into the index form and leaves the map alone until Assemble accepts it. Stored
// rule positions are not read, since set_markers derives them from the order of the rules.
bool PCFG_ProductionMap::LoadFromFileBody(clsTypedBTS& tree) {
    if (!ValidateFileFormat(tree)) return false;
    const bool has_version = tree.KeyExists(kPhonemeVersionKey, -1);
    if (has_version && tree.GetDataType(kPhonemeVersionKey, -1) != kInt) return false;
    const uint32_t symbol_size = has_version ? kStoredSymbolSize : kStoredOldSymbolSize;

    // The blocks are used in place, so the tree must not change before Assemble has copied the
    // texts.
    auto block = [&](const char* key, size_t& size) {
        size = tree.GetDataSize(key, -1);
        return static_cast<const unsigned char*>(tree.GetVoid(key, -1));
    };
    size_t string_size = 0, symbol_bytes = 0, rule_bytes = 0, rhs_bytes = 0;
    const unsigned char* strings = block("STRING_TABLE", string_size);
    const unsigned char* symbols = block("USER_DEFINED_SYMBOL_TABLE", symbol_bytes);
    const unsigned char* rules = block("RULE_TABLE", rule_bytes);
    const unsigned char* rhs = block("RHS_TABLE", rhs_bytes);
    if ((string_size && !strings) || (symbol_bytes && !symbols) || (rule_bytes && !rules) ||
        (rhs_bytes && !rhs))
        return false;
    // Every block must hold whole records. A symbol block of 176 bytes is two records of 88 but is
    // refused in the 20-byte form, where 16 bytes would be left over.
    if (symbol_bytes % symbol_size || rule_bytes % kStoredRuleSize || rhs_bytes % kStoredRhsSize)
        return false;
    const int total_symbols = tree.GetInt("SYMBOL_TABLE_SIZE", -1);
    if (total_symbols < 0) return false;

    // The starts are taken from the record, not from the constants above, so a writer may have
    // used other values.
    const uint32_t string_start = static_cast<uint32_t>(tree.GetInt("STRING_TABLE_START", -1));
    const uint32_t symbol_start = static_cast<uint32_t>(tree.GetInt("SYMBOL_TABLE_START", -1));
    const uint32_t rhs_start = static_cast<uint32_t>(tree.GetInt("RHS_TABLE_START", -1));

    Flat flat;
    flat.strings = reinterpret_cast<const char*>(strings);
    flat.string_size = string_size;
    flat.symbol_count = static_cast<size_t>(total_symbols);
    // Refused before the records are read, as the stored ones cannot outnumber the total.
    if (symbol_bytes / symbol_size > flat.symbol_count) return false;

    flat.symbols.resize(symbol_bytes / symbol_size);
    for (size_t i = 0; i < flat.symbols.size(); ++i) {
        const unsigned char* rec = symbols + i * symbol_size;
        Flat::Symbol& s = flat.symbols[i];
        s.label = ByteOffset(Get32(rec + 8), string_start);
        s.id = ByteOffset(Get32(rec + 12), string_start);
        if (has_version) {
            s.n_pron = static_cast<int32_t>(Get32(rec + 80));
            // Must come before the loop: a larger count would read beyond the record's
            // pronunciation slots.
            if (s.n_pron < 0 || s.n_pron > PCFG_MAX_PRONUNCIATIONS) return false;
            s.pron = flat.prons.size();
            for (int k = 0; k < s.n_pron; ++k)
                flat.prons.push_back(ByteOffset(Get32(rec + 16 + 4 * k), string_start));
            s.type = static_cast<int32_t>(Get32(rec + 84));
        } else {
            s.type = static_cast<int32_t>(Get32(rec + 16));
        }
    }

    flat.rules.resize(rule_bytes / kStoredRuleSize);
    for (size_t i = 0; i < flat.rules.size(); ++i) {
        const unsigned char* rec = rules + i * kStoredRuleSize;
        Flat::Rule& r = flat.rules[i];
        // The index may lie past the stored records, as with a rule for an unnamed symbol;
        // Assemble compares it with the full symbol count.
        if (!RecordIndex(Get32(rec), symbol_start, symbol_size, r.lhs)) return false;
        r.log_prob = static_cast<int32_t>(Get32(rec + 4));
        const uint32_t begin = Get32(rec + 8), end = Get32(rec + 12);
        // Both zero is how the writer marks a rule without a right-hand range; one zero alone is
        // malformed.
        if (begin == 0 && end == 0) continue;
        if (begin == 0 || end == 0) return false;
        r.has_rhs = true;
        if (!RecordIndex(begin, rhs_start, kStoredRhsSize, r.rhs_begin) ||
            !RecordIndex(end, rhs_start, kStoredRhsSize, r.rhs_end))
            return false;
    }

    flat.rhs.resize(rhs_bytes / kStoredRhsSize);
    for (size_t i = 0; i < flat.rhs.size(); ++i)
        if (!RecordIndex(Get32(rhs + i * kStoredRhsSize), symbol_start, symbol_size, flat.rhs[i]))
            return false;

    // The version is set only after this succeeds, so a refused record changes neither the tables
    // nor the version.
    if (!Assemble(flat)) return false;
    // The older form carries no version; it has no pronunciations either.
    phoneme_version = has_version ? tree.GetInt(kPhonemeVersionKey, -1) : 0;
    return true;
}
