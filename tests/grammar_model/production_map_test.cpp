// Production map tables: building, markers, copying, re-rooting, printing and
// the stored form, including the refusal of damaged stored tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"

namespace {

using S = PCFG_Symbol;

// One symbol as plain data; the number of prons becomes n_pron, and its place in the list is the
// index that rules use.
struct SymbolRow {
    int32_t type;
    const char* label;
    const char* id;
    std::vector<std::string> prons;
};

// lhs and rhs are indexes into the symbol rows, and log_prob is the scaled integer logarithm, with
// 0 for probability 1.
struct RuleRow {
    int lhs;
    int32_t log_prob;
    std::vector<int> rhs;  // empty: null right-hand range
};

// In-memory tables made from rows, handed to BuildFromOtherMemory with their
// own addresses as start values, the way a copy hands over another map.
class Tables {
public:
    Tables(const std::vector<SymbolRow>& symbols, const std::vector<RuleRow>& rules) {
        // Texts are recorded as offsets first, because strings_ may move while it grows; pointers
        // are taken only after the last text has been added.
        std::vector<std::vector<size_t>> places;
        for (const SymbolRow& s : symbols) {
            std::vector<size_t> p = {Add(s.label), Add(s.id)};
            for (const std::string& pron : s.prons) p.push_back(Add(pron));
            places.push_back(p);
        }
        // Both vectors get their full size before any address is taken, since rules point at
        // elements of symbols_ and symbols point into the lists in prons_.
        symbols_.resize(symbols.size());
        prons_.resize(symbols.size());
        for (size_t i = 0; i < symbols.size(); ++i) {
            PCFG_IndexedSymbol& r = symbols_[i];
            // Zeroing leaves the rule range of each symbol null, so the ranges the tests find in a
            // built map must have been worked out from the rules.
            std::memset(&r, 0, sizeof r);
            r.label = strings_.data() + places[i][0];
            r.id = strings_.data() + places[i][1];
            r.n_pron = static_cast<int32_t>(symbols[i].prons.size());
            // Offsets 0 and 1 are the label and the id, so pronunciation k is at 2 + k.
            for (int k = 0; k < r.n_pron; ++k) prons_[i].push_back(strings_.data() + places[i][2 + k]);
            // Taken once the list is complete; another push_back could move it and leave pron
            // dangling.
            r.pron = prons_[i].empty() ? nullptr : prons_[i].data();
            r.type = symbols[i].type;
        }
        // Reserving the exact number of slots keeps rhs_ from reallocating below, which would
        // invalidate the ranges of rules already made.
        size_t slots = 0;
        for (const RuleRow& r : rules) slots += r.rhs.size();
        rhs_.reserve(slots);
        for (const RuleRow& row : rules) {
            PCFG_IndexedRule r{&symbols_[row.lhs], row.log_prob, nullptr, nullptr};
            if (!row.rhs.empty()) {
                // The begin is taken before the pushes and the end after them. Rule 5 of the
                // grammar below starts when six slots are filled, so it gets 6 to 8.
                r.rhs_begin = rhs_.data() + rhs_.size();
                for (int s : row.rhs) rhs_.push_back(&symbols_[s]);
                r.rhs_end = rhs_.data() + rhs_.size();
            }
            rules_.push_back(r);
        }
    }

    // The two counts are passed separately so that a test can hand over a pair that does not fit
    // the tables.
    bool Build(PCFG_ProductionMap& map, unsigned int user_count, unsigned int total) {
        return map.BuildFromOtherMemory(
            rules_.data(), Addr(rules_.data()), static_cast<unsigned int>(rules_.size()),
            symbols_.data(), Addr(symbols_.data()), user_count, total, rhs_.data(),
            Addr(rhs_.data()), static_cast<unsigned int>(rhs_.size()), strings_.data(),
            Addr(strings_.data()), static_cast<unsigned int>(strings_.size()));
    }
    bool Build(PCFG_ProductionMap& map) {
        const auto n = static_cast<unsigned int>(symbols_.size());
        return Build(map, n, n);
    }

private:
    static std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
    // Appends the text with its NUL and returns an offset, which stays valid when the vector
    // moves.
    size_t Add(const std::string& text) {
        const size_t at = strings_.size();
        strings_.insert(strings_.end(), text.begin(), text.end());
        strings_.push_back('\0');
        return at;
    }
    std::vector<char> strings_;
    std::vector<PCFG_IndexedSymbol> symbols_;
    std::vector<std::vector<const char*>> prons_;  // each symbol's list, read where it stands
    std::vector<PCFG_IndexedRule> rules_;
    std::vector<PCFG_IndexedSymbol*> rhs_;
};

// Indexes of the grammar below.
enum { START, EOR, EOP, GARBAGE, NUL, WILD, HELLO, NY, WORLD, OTHER, ROOT, UR1, UR2, COUNT };

// Sixteen is the most a stored symbol record has room for; the damage test below has a count of 17
// refused.
std::vector<std::string> ManyProns() {
    std::vector<std::string> p;
    for (int i = 0; i < 16; ++i) p.push_back("n y " + std::to_string(i));
    return p;
}

// The order must match the enum above. The wildcard and the words stand together as one run, and
// the unnamed rules come last; the map's markers depend on both. NY has a label that differs from
// its id, so mixing up the two shows in the dump.
const std::vector<SymbolRow> kSymbols = {
    {S::START_RULE, "<s>", "<s>", {}},
    {S::END_OF_RULE, "<r/>", "<r/>", {}},
    {S::END_OF_PARSE, "</s>", "<r/>", {}},
    {S::GARBAGE_RULE, "GARBAGE", "GARBAGE", {}},
    {S::NULL_RULE, "NULL", "NULL", {}},
    {S::WILDCARD, "%%%", "%%%", {}},
    {S::TER, "hello", "hello", {"hh ah l ow", "hh eh l ow"}},
    {S::TER, "NY", "{ New York : NY }", ManyProns()},
    {S::TER, "world", "world", {"world"}},  // a pronunciation equal to a symbol text
    {S::NR, "other", "other", {}},
    {S::NR, "root", "root", {}},
    {S::UR, "", "", {}},
    {S::UR, "", "", {}},
};

// Rules with the same left side are adjacent, so a single begin and end pair can describe the
// rules of a symbol. The expected rule numbers in the tests are positions in this list.
const std::vector<RuleRow> kRules = {
    {START, 0, {ROOT}},
    {START, 0, {OTHER}},
    {GARBAGE, -23027, {WILD, GARBAGE}},
    {GARBAGE, -1054, {NUL}},
    {OTHER, 0, {WORLD}},
    {ROOT, -6932, {HELLO, UR1}},
    {ROOT, -6932, {UR2}},
    {UR1, 0, {NY, WORLD}},
    {UR2, 0, {}},
};

// The map as text, with table indexes in place of pointers; every pointer must
// point into the map's own tables.
std::string Dump(const PCFG_ProductionMap& m) {
    std::ostringstream out;
    // Null prints as "-", which keeps a null pointer apart from an empty range such as 3..3.
    auto sym = [&](const PCFG_IndexedSymbol* s) -> std::string {
        if (!s) return "-";
        // One past the last record is allowed, because range ends such as terminal_end may point
        // there.
        EXPECT_TRUE(s >= m.symbol_table && s <= m.symbol_table + m.symbol_count);
        return std::to_string(s - m.symbol_table);
    };
    auto rule = [&](const PCFG_IndexedRule* r) -> std::string {
        if (!r) return "-";
        EXPECT_TRUE(r >= m.rule_table && r <= m.rule_table + m.rule_count);
        return std::to_string(r - m.rule_table);
    };
    auto slot = [&](PCFG_IndexedSymbol* const* p) -> std::string {
        if (!p) return "-";
        EXPECT_TRUE(p >= m.rhs_table && p <= m.rhs_table + m.rhs_count);
        return std::to_string(p - m.rhs_table);
    };
    auto text = [&](const char* t) -> std::string {
        // Unlike the range pointers, a text is read, so the end of the string table is not
        // accepted here.
        EXPECT_TRUE(t >= m.string_table && t < m.string_table + m.string_table_size);
        return t;
    };
    // The version stands first in the dump; the test of the older form replaces exactly these
    // leading characters.
    out << "version " << m.phoneme_version << " vocabulary " << m.vocabulary_size << " run "
        << sym(m.terminal_begin) << ".." << sym(m.terminal_end) << " wildcard " << sym(m.wildcard)
        << " user " << sym(m.user_symbols_end) << " strings " << m.string_table_size << "\n";
    for (unsigned int i = 0; i < m.symbol_count; ++i) {
        const PCFG_IndexedSymbol& s = m.symbol_table[i];
        out << "S" << i << " " << s.type << " '" << text(s.label) << "' '" << text(s.id)
            << "' rules " << rule(s.rules_begin) << ".." << rule(s.rules_end);
        // Pronunciations come last on the symbol line, so WithoutPronunciations can cut everything
        // from the first " [".
        for (int k = 0; k < s.n_pron; ++k) out << " [" << text(s.pron[k]) << "]";
        out << "\n";
    }
    for (unsigned int i = 0; i < m.rule_count; ++i) {
        const PCFG_IndexedRule& r = m.rule_table[i];
        out << "R" << i << " " << sym(r.lhs) << " " << r.log_prob << " " << slot(r.rhs_begin)
            << ".." << slot(r.rhs_end) << ":";
        // An empty right-hand side has two null pointers; they are equal, so the loop does not
        // run.
        for (PCFG_IndexedSymbol* const* p = r.rhs_begin; p != r.rhs_end; ++p) out << " " << sym(*p);
        out << "\n";
    }
    return out.str();
}

// The same dump with the pronunciations left out.
std::string WithoutPronunciations(std::string dump) {
    std::string out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        const size_t bracket = line.find(" [");
        // Only symbol lines are cut; the header and the rule lines pass through as they are.
        if (line[0] == 'S' && bracket != std::string::npos) line.erase(bracket);
        out += line + "\n";
    }
    return out;
}

PCFG_ProductionMap Compiled() {
    PCFG_ProductionMap map;
    // The tables are destroyed when this function returns, so the map has to own copies of
    // everything it was built from.
    Tables tables(kSymbols, kRules);
    EXPECT_TRUE(tables.Build(map));
    // The version is not among the arguments of the build, so it is set by hand to differ from the
    // default 0.
    map.phoneme_version = 1;
    return map;
}

std::string Printed(const PCFG_ProductionMap& m) {
    std::ostringstream out;
    m.PrintRules(out);
    return out.str();
}

TEST(ProductionMapTables, DefaultMap) {
    const PCFG_ProductionMap map;
    EXPECT_EQ(map.symbol_count, 3u);
    EXPECT_EQ(map.rule_count, 0u);
    EXPECT_EQ(map.rhs_count, 0u);
    ASSERT_EQ(map.string_table_size, 14u);
    // The explicit length keeps the embedded NULs in the comparison: 4 + 5 + 5 = 14 bytes. Each
    // text is there once, although label and id both use it.
    EXPECT_EQ(std::string(map.string_table, 14), std::string("<s>\0<r/>\0</s>\0", 14));
    EXPECT_EQ(map.phoneme_version, 0);
    // The terminal run is empty and sits one past the last symbol. The vocabulary is the length of
    // the run less one, here 0 - 1 = -1.
    EXPECT_EQ(Dump(map),
              "version 0 vocabulary -1 run 3..3 wildcard - user 3 strings 14\n"
              "S0 0 '<s>' '<s>' rules -..-\n"
              "S1 1 '<r/>' '<r/>' rules -..-\n"
              "S2 2 '</s>' '</s>' rules -..-\n");
    EXPECT_EQ(Printed(map), "");
}

TEST(ProductionMapTables, MarkersAndRuleRanges) {
    const PCFG_ProductionMap map = Compiled();
    // The run goes from index 5 to index 9, which is 4 symbols, and one less is 3.
    EXPECT_EQ(map.vocabulary_size, 3);  // wildcard and three words
    EXPECT_EQ(map.wildcard, map.symbol_table + WILD);
    EXPECT_EQ(map.terminal_begin, map.symbol_table + WILD);
    EXPECT_EQ(map.terminal_end, map.symbol_table + OTHER);
    // The marker is the first unnamed rule, so named symbols are those with indexes 0 to 10.
    EXPECT_EQ(map.user_symbols_end, map.symbol_table + UR1);
    // Ranges are half-open indexes into the rule table; -1 stands for the null pointers of a
    // symbol without rules.
    const struct {
        int symbol, first, last;
    } ranges[] = {{START, 0, 2}, {GARBAGE, 2, 4}, {OTHER, 4, 5}, {ROOT, 5, 7},
                  {UR1, 7, 8},   {UR2, 8, 9},     {HELLO, -1, -1}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.symbol);
        const PCFG_IndexedSymbol& s = map.symbol_table[r.symbol];
        EXPECT_EQ(s.rules_begin, r.first < 0 ? nullptr : map.rule_table + r.first);
        EXPECT_EQ(s.rules_end, r.last < 0 ? nullptr : map.rule_table + r.last);
    }
    EXPECT_EQ(map.symbol_table[NY].n_pron, 16);
}

TEST(ProductionMapTables, CopiesAreDeepAndCarryTheVersion) {
    const PCFG_ProductionMap map = Compiled();
    const PCFG_ProductionMap copy(map);
    EXPECT_EQ(Dump(copy), Dump(map));
    EXPECT_NE(copy.symbol_table, map.symbol_table);
    EXPECT_NE(copy.string_table, map.string_table);
    // The pronunciation lists are the copy's own, pointing into its own texts.
    ASSERT_EQ(copy.symbol_table[NY].n_pron, 16);
    // A copied pointer to the list would make both maps depend on one table, so the list and the
    // texts it points to are checked separately.
    EXPECT_NE(copy.pron_table, map.pron_table);
    for (int k = 0; k < copy.symbol_table[NY].n_pron; ++k) {
        const char* p = copy.symbol_table[NY].pron[k];
        EXPECT_TRUE(p >= copy.string_table && p < copy.string_table + copy.string_table_size);
    }

    PCFG_ProductionMap assigned;
    assigned = map;
    EXPECT_EQ(Dump(assigned), Dump(map));
    // Self-assignment must not release the tables before they have been read.
    assigned = assigned;
    EXPECT_EQ(Dump(assigned), Dump(map));
}

TEST(ProductionMapTables, BadInMemoryTablesAreRefused) {
    PCFG_ProductionMap map = Compiled();
    const std::string before = Dump(map);
    Tables tables(kSymbols, kRules);
    // 13 symbols are given with a total of 12.
    EXPECT_FALSE(tables.Build(map, COUNT, COUNT - 1));  // more given than the total
    EXPECT_FALSE(tables.Build(map, 0, 0));              // no start symbol
    std::vector<RuleRow> stray = kRules;
    // Left side 15, while the symbol records run from 0 to 12.
    stray.push_back({COUNT + 2, 0, {}});
    Tables beyond(kSymbols, stray);
    EXPECT_FALSE(beyond.Build(map, COUNT, COUNT));  // a rule of a record that is not there
    // None of the refused builds may have changed the map, not even in part.
    EXPECT_EQ(Dump(map), before);
}

TEST(ProductionMapRoot, SetRoot) {
    PCFG_ProductionMap map = Compiled();
    const std::string before = Dump(map);
    // An unknown name leaves the map as it was, and so does the name of a word.
    map.SetRoot(TQSTRING::fString("nowhere"));
    map.SetRoot(TQSTRING::fString("hello"));  // a word, not a rule
    EXPECT_EQ(Dump(map), before);

    map.SetRoot(TQSTRING::fString("other"));
    const std::string printed = Printed(map);
    // The first start rule now names the new root with probability 1, and the second stays in the
    // table with an empty right side and probability 0. Cutting at "$GARBAGE" leaves just these
    // two lines.
    EXPECT_EQ(printed.substr(0, printed.find("$GARBAGE")), "$<s> = $other  /1/\n$<s> =  /0/\n");
    const PCFG_IndexedRule& second = map.rule_table[1];
    EXPECT_EQ(second.log_prob, PCFG_LOG_ZERO);
    // This empty range has non-null pointers, unlike the null range of a rule built without a
    // right side.
    EXPECT_EQ(second.rhs_begin, second.rhs_end);
    EXPECT_NE(second.rhs_begin, nullptr);
    // The range of the start symbol shrinks to one rule, while the rule table keeps its length.
    EXPECT_EQ(map.symbol_table[START].rules_end, map.rule_table + 1);

    // Again, to the rule the first start rule named before.
    map.SetRoot(TQSTRING::fString("root"));
    // 18 characters of the first line with its newline, plus the "$" that opens the next.
    EXPECT_EQ(Printed(map).substr(0, 19), "$<s> = $root  /1/\n$");

    PCFG_ProductionMap empty;
    // The default map has no rules, so there is no start rule to redirect.
    empty.SetRoot(TQSTRING::fString("root"));
    EXPECT_EQ(Printed(empty), "");
}

TEST(ProductionMapPrint, OneLinePerRule) {
    const PCFG_ProductionMap map = Compiled();
    // Unnamed rules by the positions of their rules in the rule table.
    const std::string text = "$<s> = $root  /1/\n"
                             "$<s> = $other  /1/\n"
                             "$GARBAGE = %%% $GARBAGE  /0.1/\n"
                             "$GARBAGE = $NULL  /0.899969/\n"
                             "$other = world  /1/\n"
                             "$root = hello (7,8)   /0.499991/\n"
                             "$root = (8,9)   /0.499991/\n"
                             "(7,8)  = NY world  /1/\n"
                             "(8,9)  =  /1/\n";
    EXPECT_EQ(Printed(map), text);
    // The same text from a copy and from the stored form read back, whose
    // tables lie elsewhere.
    EXPECT_EQ(Printed(PCFG_ProductionMap(map)), text);
    clsTypedBTS tree;
    ASSERT_TRUE(map.SaveToFile(tree));
    PCFG_ProductionMap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(tree));
    EXPECT_EQ(Printed(loaded), text);
}

// --- stored form ---------------------------------------------------------------

uint32_t Word(const clsTypedBTS& tree, const char* key, size_t offset) {
    // Bytes are put together one by one, so the result does not depend on the byte order of the
    // host. The cast keeps the top byte from being shifted into the sign bit of an int.
    const auto* p = static_cast<const unsigned char*>(tree.GetVoid(key, -1)) + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns a copy, so tests can alter the bytes without touching the tree they came from.
std::vector<unsigned char> Block(const clsTypedBTS& tree, const char* key) {
    const auto* p = static_cast<const unsigned char*>(tree.GetVoid(key, -1));
    return std::vector<unsigned char>(p, p + tree.GetDataSize(key, -1));
}

// Writes the same little-endian order that Word reads.
void PutWord(std::vector<unsigned char>& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Changes one word in a copy of the block and stores it back under the same key; this relies on
// AddVoid replacing the entry that is there.
void SetWord(clsTypedBTS& tree, const char* key, size_t offset, uint32_t v) {
    std::vector<unsigned char> b = Block(tree, key);
    PutWord(b, offset, v);
    tree.AddVoid(b.data(), b.size(), key, -1);
}

clsTypedBTS Saved(const PCFG_ProductionMap& map) {
    clsTypedBTS tree(4096);
    EXPECT_TRUE(map.SaveToFile(tree));
    return tree;
}

TEST(ProductionMapStore, RecordLayout) {
    const clsTypedBTS tree = Saved(Compiled());
    // Only the symbols before the first unnamed rule are stored, 11 of 13; SYMBOL_TABLE_SIZE still
    // counts them all.
    EXPECT_EQ(tree.GetDataSize("USER_DEFINED_SYMBOL_TABLE", -1), 11u * 88u);
    EXPECT_EQ(tree.GetInt("SYMBOL_TABLE_SIZE", -1), COUNT);
    EXPECT_EQ(tree.GetDataSize("RULE_TABLE", -1), 9u * 16u);
    // The right sides add up to 1 + 1 + 2 + 1 + 1 + 2 + 1 + 2 + 0 = 11 slots of 4 bytes each.
    EXPECT_EQ(tree.GetDataSize("RHS_TABLE", -1), 11u * 4u);
    EXPECT_EQ(tree.GetInt("PHONEME_VERSION", -1), 1);

    // Stored pointers are 32-bit numbers: the start value of the table plus a byte offset.
    // Subtracting the start value gives the place in the block.
    const uint32_t sym0 = static_cast<uint32_t>(tree.GetInt("SYMBOL_TABLE_START", -1));
    const uint32_t rule0 = static_cast<uint32_t>(tree.GetInt("RULE_TABLE_START", -1));
    const uint32_t rhs0 = static_cast<uint32_t>(tree.GetInt("RHS_TABLE_START", -1));
    const uint32_t str0 = static_cast<uint32_t>(tree.GetInt("STRING_TABLE_START", -1));
    // Zero marks a null range, so the right-hand table must not start at position 0, or its first
    // slot would look like null.
    EXPECT_NE(rhs0, 0u);
    // Rule 5: $root = hello #1, log-probability -6932 as little-endian bytes.
    EXPECT_EQ(Word(tree, "RULE_TABLE", 5 * 16), sym0 + ROOT * 88);
    EXPECT_EQ(Word(tree, "RULE_TABLE", 5 * 16 + 4), static_cast<uint32_t>(-6932));
    // -6932 is 0xFFFFE4EC, so the lowest byte, 0xEC, comes first.
    EXPECT_EQ(Block(tree, "RULE_TABLE")[5 * 16 + 4], 0xEC);
    // The rules before this one use six slots and this one uses two, hence 6 to 8.
    EXPECT_EQ(Word(tree, "RULE_TABLE", 5 * 16 + 8), rhs0 + 6 * 4);
    EXPECT_EQ(Word(tree, "RULE_TABLE", 5 * 16 + 12), rhs0 + 8 * 4);
    // The unnamed rule has a position although its record is not stored: 11 * 88 is just past the
    // stored block but within the 13 counted symbols.
    EXPECT_EQ(Word(tree, "RHS_TABLE", 7 * 4), sym0 + UR1 * 88);
    // Rule 8 has an empty right-hand side.
    EXPECT_EQ(Word(tree, "RULE_TABLE", 8 * 16 + 8), 0u);
    EXPECT_EQ(Word(tree, "RULE_TABLE", 8 * 16 + 12), 0u);
    // The symbol hello: no rules, two pronunciations, kind 64.
    const size_t hello = HELLO * 88;
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", hello), 0u);
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", hello + 4), 0u);
    const uint32_t label = Word(tree, "USER_DEFINED_SYMBOL_TABLE", hello + 8);
    EXPECT_STREQ(static_cast<const char*>(tree.GetVoid("STRING_TABLE", -1)) + (label - str0),
                 "hello");
    // A record has four words (rule range, label, id), then 16 pronunciation words from offset 16
    // to 80, then the count and the kind: 88 bytes in all.
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", hello + 80), 2u);
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", hello + 84), 64u);
    // The start symbol's stored range words cover its two rules.
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", 0), rule0);
    // The end is exclusive: two rules of 16 bytes after the first.
    EXPECT_EQ(Word(tree, "USER_DEFINED_SYMBOL_TABLE", 4), rule0 + 2 * 16);
}

TEST(ProductionMapStore, RoundTripThroughTreeAndFile) {
    const PCFG_ProductionMap map = Compiled();
    const std::string expected = Dump(map);

    clsTypedBTS outer(4096);
    outer.AddBTS(Saved(map), "PRODUCTION_MAP", -1, 0);
    clsTypedBTS inner(4096);
    ASSERT_TRUE(outer.GetBTS(inner, "PRODUCTION_MAP", true, -1));
    ASSERT_TRUE(PCFG_ProductionMap::ValidateFileFormat(inner));
    PCFG_ProductionMap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(inner));
    EXPECT_EQ(Dump(loaded), expected);  // unnamed-rule records come back as defaults

    // mkstemp writes the chosen name into this array, so it cannot be a string literal.
    char path[] = "/tmp/tq_production_map_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed, since the tree opens the file by path.
    close(fd);
    ASSERT_EQ(outer.WriteBTSFile(path), 0);
    clsTypedBTS reread(4096);
    ASSERT_EQ(reread.OpenExistingBTS(path), 0);
    unlink(path);
    ASSERT_TRUE(reread.GetBTS(inner, "PRODUCTION_MAP", true, -1));
    PCFG_ProductionMap from_file;
    ASSERT_TRUE(from_file.LoadFromFile(inner));
    EXPECT_EQ(Dump(from_file), expected);

    // A copy of a reloaded map (with default records) stores and reloads the same.
    const PCFG_ProductionMap copy(from_file);
    // Records that were filled with defaults on loading must survive a copy and a second save as
    // well.
    PCFG_ProductionMap again;
    clsTypedBTS copy_tree = Saved(copy);
    ASSERT_TRUE(again.LoadFromFile(copy_tree));
    EXPECT_EQ(Dump(again), expected);
}

TEST(ProductionMapStore, DefaultMapRoundTrips) {
    const PCFG_ProductionMap fresh;
    const clsTypedBTS tree = Saved(fresh);
    EXPECT_EQ(tree.GetDataSize("USER_DEFINED_SYMBOL_TABLE", -1), 3u * 88u);
    // Empty tables are still written, as blocks of size 0.
    EXPECT_EQ(tree.GetDataSize("RULE_TABLE", -1), 0u);
    EXPECT_EQ(tree.GetDataSize("RHS_TABLE", -1), 0u);
    EXPECT_EQ(tree.GetDataSize("STRING_TABLE", -1), 14u);
    EXPECT_EQ(tree.GetInt("PHONEME_VERSION", -1), 0);  // always stored

    // Loading into a filled map shows that its old symbols, rules and version are all replaced.
    PCFG_ProductionMap loaded = Compiled();
    clsTypedBTS copy(tree);
    ASSERT_TRUE(loaded.LoadFromFile(copy));
    EXPECT_EQ(Dump(loaded), Dump(fresh));
}

TEST(ProductionMapStore, SetRootSurvivesStorage) {
    PCFG_ProductionMap map = Compiled();
    map.SetRoot(TQSTRING::fString("other"));
    clsTypedBTS tree = Saved(map);
    PCFG_ProductionMap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(tree));
    // 19 characters for the first line, 12 for the second and the next "$" make 32. The disabled
    // second start rule is stored and comes back with probability 0.
    EXPECT_EQ(Printed(loaded).substr(0, 32), "$<s> = $other  /1/\n$<s> =  /0/\n$");
}

// The older stored form: 20-byte symbol records and no PHONEME_VERSION.
clsTypedBTS OldForm(const clsTypedBTS& tree) {
    const uint32_t sym0 = static_cast<uint32_t>(tree.GetInt("SYMBOL_TABLE_START", -1));
    // Converts a position by record number. The symbol hello is record 6, so offset 528 becomes
    // 528 / 88 * 20 = 120.
    auto old_position = [&](uint32_t p) { return sym0 + (p - sym0) / 88 * 20; };
    const std::vector<unsigned char> symbols = Block(tree, "USER_DEFINED_SYMBOL_TABLE");
    std::vector<unsigned char> old;
    for (size_t r = 0; r < symbols.size(); r += 88) {
        // The first 16 bytes hold the rule range, label and id. The pronunciations and their
        // count, bytes 16 to 83, are dropped, and the kind at 84 follows, giving 20 bytes.
        old.insert(old.end(), symbols.begin() + r, symbols.begin() + r + 16);
        old.insert(old.end(), symbols.begin() + r + 84, symbols.begin() + r + 88);
    }
    std::vector<unsigned char> rules = Block(tree, "RULE_TABLE");
    // Only the left side refers to a symbol record. The right-hand positions in the rule stay
    // valid, because the slots keep their size of 4 bytes.
    for (size_t r = 0; r < rules.size(); r += 16) PutWord(rules, r, old_position(Word(tree, "RULE_TABLE", r)));
    std::vector<unsigned char> rhs = Block(tree, "RHS_TABLE");
    // Every slot is a symbol position, so the whole table is converted.
    for (size_t r = 0; r < rhs.size(); r += 4) PutWord(rhs, r, old_position(Word(tree, "RHS_TABLE", r)));

    clsTypedBTS out(4096);
    const std::vector<unsigned char> strings = Block(tree, "STRING_TABLE");
    out.AddVoid(strings.data(), strings.size(), "STRING_TABLE", -1);
    out.AddVoid(old.data(), old.size(), "USER_DEFINED_SYMBOL_TABLE", -1);
    out.AddVoid(rules.data(), rules.size(), "RULE_TABLE", -1);
    out.AddVoid(rhs.data(), rhs.size(), "RHS_TABLE", -1);
    // The start values stay the same, so positions in the string, rule and right-hand tables need
    // no change.
    for (const char* key : {"STRING_TABLE_START", "SYMBOL_TABLE_START", "SYMBOL_TABLE_SIZE",
                            "RULE_TABLE_START", "RHS_TABLE_START"})
        out.AddInt(static_cast<uint32_t>(tree.GetInt(key, -1)), key, -1);
    return out;
}

TEST(ProductionMapStore, OlderFormHasNoPronunciations) {
    const PCFG_ProductionMap map = Compiled();
    clsTypedBTS old = OldForm(Saved(map));
    PCFG_ProductionMap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(old));
    std::string expected = WithoutPronunciations(Dump(map));
    // "version 1" has 9 characters; a map loaded from a tree without the version entry has version
    // 0.
    expected.replace(0, 9, "version 0");
    EXPECT_EQ(Dump(loaded), expected);
}

// Damage to a good stored map; each must be refused without reading out of bounds.
using Damage = std::function<void(clsTypedBTS&)>;

// Captures by value, because the returned function runs after the arguments are gone. change gets
// the current word, so the new one can be relative to it.
Damage Poke(const char* key, size_t offset, std::function<uint32_t(uint32_t)> change) {
    return [=](clsTypedBTS& t) { SetWord(t, key, offset, change(Word(t, key, offset))); };
}
Damage PokeValue(const char* key, size_t offset, uint32_t value) {
    return Poke(key, offset, [value](uint32_t) { return value; });
}
// Shortens the block from its end, so that its size is no longer a multiple of the record size.
Damage Cut(const char* key, size_t bytes) {
    return [=](clsTypedBTS& t) {
        std::vector<unsigned char> b = Block(t, key);
        b.resize(b.size() - bytes);
        t.AddVoid(b.data(), b.size(), key, -1);
    };
}
Damage SetInt(const char* key, uint32_t value) {
    return [=](clsTypedBTS& t) { t.AddInt(value, key, -1); };
}

TEST(ProductionMapStore, DamagedTablesAreRefused) {
    const char* kSym = "USER_DEFINED_SYMBOL_TABLE";
    const char* kRule = "RULE_TABLE";
    const char* kRhs = "RHS_TABLE";
    const clsTypedBTS good = Saved(Compiled());
    // The start values let the cases aim at exact limits: str0 + strings is the first position
    // after the texts, and sym0 + COUNT * 88 the first after the symbols.
    const uint32_t sym0 = static_cast<uint32_t>(good.GetInt("SYMBOL_TABLE_START", -1));
    const uint32_t rhs0 = static_cast<uint32_t>(good.GetInt("RHS_TABLE_START", -1));
    const uint32_t str0 = static_cast<uint32_t>(good.GetInt("STRING_TABLE_START", -1));
    const uint32_t strings = static_cast<uint32_t>(good.GetDataSize("STRING_TABLE", -1));
    // For shifts smaller than one record or slot, which leave a position inside the table but not
    // on an element.
    auto plus = [](uint32_t d) { return [d](uint32_t v) { return v + d; }; };

    const struct {
        const char* what;
        Damage damage;
    } cases[] = {
        {"17 pronunciations", PokeValue(kSym, HELLO * 88 + 80, 17)},
        {"negative pronunciation count", PokeValue(kSym, HELLO * 88 + 80, 0xFFFFFFFFu)},
        {"label past the string table", PokeValue(kSym, START * 88 + 8, str0 + strings)},
        {"id before the string table", PokeValue(kSym, ROOT * 88 + 12, str0 - 1)},
        {"pronunciation past the string table", PokeValue(kSym, HELLO * 88 + 20, 0xFFFFFFF0u)},
        {"left side between records", Poke(kRule, 0, plus(4))},
        {"left side past the symbols", PokeValue(kRule, 16, sym0 + COUNT * 88)},
        {"left side before the symbols", PokeValue(kRule, 16, sym0 - 88)},
        {"right-hand symbol past the symbols", PokeValue(kRhs, 0, sym0 + 1000 * 88)},
        {"right-hand symbol between records", Poke(kRhs, 4, plus(1))},
        {"right-hand range reversed", [&](clsTypedBTS& t) {
             // Both positions are valid by themselves; only their order is wrong.
             const uint32_t b = Word(t, kRule, 5 * 16 + 8), e = Word(t, kRule, 5 * 16 + 12);
             SetWord(t, kRule, 5 * 16 + 8, e);
             SetWord(t, kRule, 5 * 16 + 12, b);
         }},
        {"right-hand end past the table", PokeValue(kRule, 12, rhs0 + 12 * 4)},
        {"right-hand begin null, end not", PokeValue(kRule, 8, 0)},
        {"right-hand position between slots", Poke(kRule, 16 + 8, plus(2))},
        {"string table without its NUL", [](clsTypedBTS& t) {
             std::vector<unsigned char> b = Block(t, "STRING_TABLE");
             // The last text would then run past the end of the block.
             b.back() = 'x';
             t.AddVoid(b.data(), b.size(), "STRING_TABLE", -1);
         }},
        {"empty string table", [](clsTypedBTS& t) { t.AddVoid(nullptr, 0, "STRING_TABLE", -1); }},
        {"symbol table not whole records", Cut(kSym, 4)},
        {"rule table not whole records", Cut(kRule, 1)},
        {"right-hand table not whole entries", Cut(kRhs, 3)},
        {"fewer symbols than stored", SetInt("SYMBOL_TABLE_SIZE", 5)},
        {"negative symbol count", SetInt("SYMBOL_TABLE_SIZE", 0xFFFFFFFFu)},
        {"huge symbol count", SetInt("SYMBOL_TABLE_SIZE", 0x7FFFFFFFu)},
        {"no symbols at all", [](clsTypedBTS& t) {
             // The three tables are emptied together with the count, so the sizes agree and what
             // is wrong is the lack of a start symbol.
             t.AddInt(0, "SYMBOL_TABLE_SIZE", -1);
             for (const char* key : {"USER_DEFINED_SYMBOL_TABLE", "RULE_TABLE", "RHS_TABLE"})
                 t.AddVoid(nullptr, 0, key, -1);
         }},
        {"version as text", [](clsTypedBTS& t) { t.AddString("1", "PHONEME_VERSION", -1); }},
        {"rule table as integer", SetInt(kRule, 0)},
        {"start value as text", [](clsTypedBTS& t) { t.AddString("0", "RHS_TABLE_START", -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy of the good tree, so damage does not add up.
        clsTypedBTS tree(good);
        c.damage(tree);
        PCFG_ProductionMap map;
        const std::string before = Dump(map);
        EXPECT_FALSE(map.LoadFromFile(tree));
        // A refused load must leave the map as it was, so nothing may be taken over before the
        // whole tree has been checked.
        EXPECT_EQ(Dump(map), before);
    }
}

TEST(ProductionMapStore, StoredRuleWordsOfOtherSymbolsAreIgnored) {
    // The range words of a symbol that has no rules are never trusted.
    clsTypedBTS tree = Saved(Compiled());
    // Neither value is a usable rule position; since no rule has this symbol on its left, the
    // loaded range is null and the load succeeds.
    SetWord(tree, "USER_DEFINED_SYMBOL_TABLE", WORLD * 88, 0xDEADBEEFu);
    SetWord(tree, "USER_DEFINED_SYMBOL_TABLE", WORLD * 88 + 4, 0x12345678u);
    PCFG_ProductionMap map;
    ASSERT_TRUE(map.LoadFromFile(tree));
    EXPECT_EQ(Dump(map), Dump(Compiled()));
}

}  // namespace
