// Compiling a grammar source object into a production map: symbol and text
// tables, log-probabilities, and dictionary pronunciations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DICT.h"
#include "GrammarTestUtil.h"
#include "clsTypedBTS.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"

namespace {

namespace fs = std::filesystem;

// Points the dictionary folder somewhere for one test and back to none after.
class DictionaryFolder {
public:
    explicit DictionaryFolder(const std::string& dir) { DICT::SetDictionaryDirectory(dir.c_str()); }
    // The folder is set back to none, not to the one before, so two of these objects must not
    // overlap in one test. Being a destructor, it also runs when an ASSERT leaves the test early.
    ~DictionaryFolder() { DICT::SetDictionaryDirectory(nullptr); }
};

// A linear scan for the first record that matches in both kind and id, or null. The pointer goes
// into the map's own table, so it is good no longer than the map.
const PCFG_IndexedSymbol* FindSymbol(const PCFG_ProductionMap& m, int type, const char* id) {
    for (unsigned i = 0; i < m.symbol_count; ++i)
        if (m.symbol_table[i].type == type && std::strcmp(m.symbol_table[i].id, id) == 0) return &m.symbol_table[i];
    return nullptr;
}

// Occurrences of `text` (with its NUL) as a whole entry of the string table.
int CountTexts(const PCFG_ProductionMap& m, const std::string& text) {
    int n = 0;
    // Entries lie end to end, each closed by its NUL, so strlen + 1 leads to the next one; an
    // empty text takes one byte. Whole entries are compared: "word1" is not counted inside
    // "word10".
    for (unsigned at = 0; at < m.string_table_size; at += std::strlen(m.string_table + at) + 1)
        if (text == m.string_table + at) ++n;
    return n;
}

// Both maps hold the same tables, compared by index and text.
void ExpectSameTables(const PCFG_ProductionMap& a, const PCFG_ProductionMap& b) {
    // These counts bound the loops below for both maps, so a mismatch must stop here. ASSERT
    // returns from this helper alone; the calling test goes on.
    ASSERT_EQ(a.symbol_count, b.symbol_count);
    ASSERT_EQ(a.rule_count, b.rule_count);
    ASSERT_EQ(a.rhs_count, b.rhs_count);
    EXPECT_EQ(a.vocabulary_size, b.vocabulary_size);
    for (unsigned i = 0; i < a.symbol_count; ++i) {
        const PCFG_IndexedSymbol &x = a.symbol_table[i], &y = b.symbol_table[i];
        EXPECT_EQ(x.type, y.type) << i;
        EXPECT_STREQ(x.label, y.label) << i;
        EXPECT_STREQ(x.id, y.id) << i;
        ASSERT_EQ(x.n_pron, y.n_pron) << i;
        for (int k = 0; k < x.n_pron; ++k) EXPECT_STREQ(x.pron[k], y.pron[k]) << i;
    }
    for (unsigned i = 0; i < a.rule_count; ++i) {
        const PCFG_IndexedRule &x = a.rule_table[i], &y = b.rule_table[i];
        // The two maps keep their records at different addresses. Subtracting each map's own table
        // start turns the pointers into indexes that can be compared.
        EXPECT_EQ(x.lhs - a.symbol_table, y.lhs - b.symbol_table) << i;
        EXPECT_EQ(x.log_prob, y.log_prob) << i;
        ASSERT_EQ(x.rhs_end - x.rhs_begin, y.rhs_end - y.rhs_begin) << i;
        for (long k = 0; k < x.rhs_end - x.rhs_begin; ++k)
            EXPECT_EQ(x.rhs_begin[k] - a.symbol_table, y.rhs_begin[k] - b.symbol_table) << i;
    }
}

// The expected values agree with log10(weight) * 23027 rounded to the nearest integer: for 0.5,
// -0.30103 * 23027 = -6931.8, stored as -6932. Zero and negative weights have no logarithm and
// share one very low value; a weight above 1 gives a positive result.
TEST(ProductionMapCompile, WeightsBecomeLogProbabilities) {
    const struct {
        double weight;
        int32_t log_prob;
    } cases[] = {
        {1.0, 0}, {0.5, -6932}, {0.1, -23027}, {0.9, -1054}, {2.0, 6932}, {0.0, -690810000}, {-1.0, -690810000},
    };
    ABNF_Grammar g;
    const PCFG_Symbol lhs = CreateNamedRuleSymbol("weighted", "weighted", 0);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        PCFG_Rule rule(lhs, cases[i].weight);
        rule.rhs.push_back(CreateTerminalSymbol("w" + std::to_string(i), 0));
        // The rules go straight into the parser's rule map, not through grammar text, so weights
        // such as 0 and -1 reach the compile as given. Each has a terminal of its own, w0 to w6,
        // so no two are alike.
        g.parser->rule_map.insert(rule);
    }
    PCFG_ProductionMap m(g);
    const PCFG_IndexedSymbol* weighted = FindSymbol(m, PCFG_Symbol::NR, "weighted");
    ASSERT_NE(nullptr, weighted);
    // The loop below pairs rule i with case i, so it needs all seven rules and relies on rules of
    // one left-hand side keeping the order in which they were inserted.
    ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(weighted->rules_end - weighted->rules_begin));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].weight);
        EXPECT_EQ(cases[i].log_prob, weighted->rules_begin[i].log_prob);
    }
}

// Nothing is loaded into the grammar, so the tables hold just what the compile and an empty
// grammar object bring: six special symbols and one named root rule, in this order.
TEST(ProductionMapCompile, AGrammarThatAcceptsOnlyEmptyInput) {
    ABNF_Grammar g;
    PCFG_ProductionMap m(g);
    EXPECT_EQ(2, m.phoneme_version);
    const int kinds[] = {PCFG_Symbol::START_RULE, PCFG_Symbol::END_OF_RULE, PCFG_Symbol::END_OF_PARSE,
                         PCFG_Symbol::GARBAGE_RULE, PCFG_Symbol::NULL_RULE, PCFG_Symbol::WILDCARD, PCFG_Symbol::NR};
    ASSERT_EQ(sizeof kinds / sizeof kinds[0], m.symbol_count);
    for (unsigned i = 0; i < m.symbol_count; ++i) EXPECT_EQ(kinds[i], m.symbol_table[i].type) << i;
    EXPECT_STREQ("TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE", m.symbol_table[6].id);
    EXPECT_EQ(0, m.vocabulary_size);
    EXPECT_EQ(g.NumberOfRules(), m.rule_count);
    // The start rule leads to the root rule.
    ASSERT_EQ(1, m.symbol_table[0].rules_end - m.symbol_table[0].rules_begin);
    ASSERT_EQ(1, m.symbol_table[0].rules_begin->rhs_end - m.symbol_table[0].rules_begin->rhs_begin);
    // A right-hand side is a run of pointers to symbol records, hence the dereference: the start
    // rule's one entry must be the address of record 6 itself, not of an equal copy.
    EXPECT_EQ(&m.symbol_table[6], *m.symbol_table[0].rules_begin->rhs_begin);
}

TEST(ProductionMapCompile, AWordUsedInManyRulesHasOneRecordAndOneText) {
    std::string text = "#ABNF 1.0;\nlanguage en;\nroot $r0;\n";
    // Builds a chain in which each rule but the last may call the next: "$r0 = shared word0
    // [$r1];" down to "$r9 = shared word9;". All ten are thus reachable from the root and all use
    // the word "shared".
    for (int i = 0; i < 10; ++i)
        text += "$r" + std::to_string(i) + " = shared word" + std::to_string(i) + (i < 9 ? " [$r" + std::to_string(i + 1) + "]" : "") + ";\n";
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer(text.c_str()));
    PCFG_ProductionMap m(g);
    const PCFG_IndexedSymbol* shared = FindSymbol(m, PCFG_Symbol::TER, "shared");
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(1, CountTexts(m, "shared"));
    int uses = 0;
    // Compares addresses, adding 1 for each right-hand-side entry that points to this one record.
    // A second record for the same word would leave the sum below 10.
    for (unsigned i = 0; i < m.rhs_count; ++i) uses += m.rhs_table[i] == shared;
    EXPECT_EQ(10, uses);
    EXPECT_EQ(11, m.vocabulary_size);  // shared, word0..word9
    // Records follow the symbol order: kinds never decrease.
    for (unsigned i = 1; i < m.symbol_count; ++i) EXPECT_LE(m.symbol_table[i - 1].type, m.symbol_table[i].type);
}

TEST(ProductionMapCompile, RulesKeepTheirOrderAndRightHandSides) {
    ABNF_Grammar g;
    // An alternative without a weight counts as 1, so $a's two have 1 / (1 + 3) = 0.25 and 3 / 4 =
    // 0.75. They print just under that, and the checks below match only the leading digits.
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\nroot $a;\n$a = hello world {t} | /3/ $b;\n$b = $NULL;\n"));
    PCFG_ProductionMap m(g);
    std::ostringstream out;
    m.PrintRules(out);
    EXPECT_NE(std::string::npos, out.str().find("$a = hello world {!{t}!}  /0.2499")) << out.str();
    EXPECT_NE(std::string::npos, out.str().find("$a = $b  /0.7499")) << out.str();
    EXPECT_NE(std::string::npos, out.str().find("$b = $NULL  /1/")) << out.str();

    // Stored and read back, the tables are the same.
    clsTypedBTS tree;
    ASSERT_TRUE(m.SaveToFile(tree));
    PCFG_ProductionMap back;
    ASSERT_TRUE(back.LoadFromFile(tree));
    ExpectSameTables(m, back);
    // Checked apart because ExpectSameTables does not compare this field.
    EXPECT_EQ(2, back.phoneme_version);
}

TEST(ProductionMapCompile, PronunciationsComeFromTheLanguagesDictionary) {
    // Must come before LoadGrammar, which looks the words up while it compiles.
    DictionaryFolder folder(grammar_test::TestData("dict"));
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\nroot $a;\n$a = hello | many | unknownword;\n"));
    PCFG_ProductionMap m;
    m.LoadGrammar(g, g.GetHeader().Language().c_str());
    // The value is 1 where the dictionary supplied pronunciations and 2 in the compiles of this
    // file that had none.
    EXPECT_EQ(1, m.phoneme_version);

    const PCFG_IndexedSymbol* hello = FindSymbol(m, PCFG_Symbol::TER, "hello");
    ASSERT_NE(nullptr, hello);
    ASSERT_EQ(2, hello->n_pron);
    EXPECT_STREQ("hh ah l ow", hello->pron[0]);
    EXPECT_STREQ("hh eh l ow", hello->pron[1]);

    // Twenty variations: sixteen in the record, all twenty in the string table.
    const PCFG_IndexedSymbol* many = FindSymbol(m, PCFG_Symbol::TER, "many");
    ASSERT_NE(nullptr, many);
    EXPECT_EQ(16, many->n_pron);
    // The count is by whole entry, so "m eh n iy 1" is found once although "m eh n iy 10" to "m eh
    // n iy 19" begin with it.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(1, CountTexts(m, "m eh n iy " + std::to_string(k))) << k;
    // A word for which no pronunciation is found keeps its record, with a count of zero; it
    // neither drops out of the table nor fails the compile.
    EXPECT_EQ(0, FindSymbol(m, PCFG_Symbol::TER, "unknownword")->n_pron);

    // Pronunciations survive the stored form.
    clsTypedBTS tree;
    ASSERT_TRUE(m.SaveToFile(tree));
    PCFG_ProductionMap back;
    ASSERT_TRUE(back.LoadFromFile(tree));
    ExpectSameTables(m, back);
    EXPECT_EQ(1, back.phoneme_version);
}

TEST(ProductionMapCompile, WithoutTheDictionaryTheCompileHasNoPronunciations) {
    const fs::path empty = fs::path(testing::TempDir()) / "tq_no_dictionaries";
    fs::create_directories(empty);
    DictionaryFolder folder(empty.string());
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\nroot $a;\n$a = hello (world | there);\n"));
    PCFG_ProductionMap with_language;
    with_language.LoadGrammar(g, "EN-US");
    PCFG_ProductionMap plain(g);
    EXPECT_EQ(2, with_language.phoneme_version);
    ExpectSameTables(plain, with_language);
    // ExpectSameTables leaves the size of the string table out. Comparing it here shows that the
    // fruitless dictionary lookup added no texts.
    EXPECT_EQ(plain.string_table_size, with_language.string_table_size);
}

// Which dictionary a language code chooses: every dictionary of a scratch folder
// gives the word "x" its own name as pronunciation.
TEST(ProductionMapCompile, LanguageCodesChooseTheirDictionary) {
    const char* const names[] = {"AmericanEnglish",   "AustralianEnglish",      "BritishEnglish",
                                 "MexicanSpanishDigits", "MexicanSpanish",      "ColombianSpanishDigits",
                                 "ColombianSpanish",  "SpanishDigits",          "Spanish",
                                 "CanadianFrenchDigits", "CanadianFrench",      "FrenchDigits",
                                 "French",            "GermanDigits"};
    const fs::path dir = fs::path(testing::TempDir()) / "tq_language_dictionaries";
    fs::create_directories(dir);
    // The stream is a temporary, so each file is flushed and closed at the end of the statement,
    // before any compile reads it. Spanish.dict, for example, holds the word x, a tab and
    // "Spanish".
    for (const char* name : names) std::ofstream(dir / (std::string(name) + ".dict")) << "x\t" << name << "\n";
    DictionaryFolder folder(dir.string());

    // Case does not matter. "-DI" picks a digits dictionary where there is one (ES-DI), else the
    // plain one (EN-US-DI). A region must match whole: FR-CAN is not FR-CA and falls back to
    // French. DE-DE gets the digits dictionary even without "-DI", while bare DE, an unlisted
    // language and an empty code end at AmericanEnglish.
    const struct {
        const char* language;
        const char* dictionary;
    } cases[] = {
        {"EN-US", "AmericanEnglish"},      {"EN-US-DI", "AmericanEnglish"},   {"en-au", "AustralianEnglish"},
        {"EN-AU-DI", "AustralianEnglish"}, {"EN-GB", "BritishEnglish"},       {"EN", "AmericanEnglish"},
        {"es-mx", "MexicanSpanish"},       {"ES-MX-DI", "MexicanSpanishDigits"}, {"ES-CO", "ColombianSpanish"},
        {"ES-CO-DI", "ColombianSpanishDigits"}, {"ES-DI", "SpanishDigits"}, {"ES-ES", "Spanish"},
        {"FR-CA", "CanadianFrench"},       {"FR-CAN", "French"},              {"FR-CA-DI", "CanadianFrenchDigits"},
        {"FR-DI", "FrenchDigits"},         {"FR", "French"},                  {"DE-DE", "GermanDigits"},
        {"DE-DE-DI", "GermanDigits"},      {"DE", "AmericanEnglish"},         {"", "AmericanEnglish"},
        {"JA-JP", "AmericanEnglish"},
    };
    ABNF_Grammar g;
    // The header says "en" throughout; the code passed to LoadGrammar is what varies and decides
    // the dictionary.
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en;\nroot $a;\n$a = x;\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        PCFG_ProductionMap m;
        m.LoadGrammar(g, c.language);
        const PCFG_IndexedSymbol* x = FindSymbol(m, PCFG_Symbol::TER, "x");
        ASSERT_NE(nullptr, x);
        ASSERT_EQ(1, x->n_pron);
        EXPECT_STREQ(c.dictionary, x->pron[0]);
    }
}

// Thousands of symbols of every kind, with scopes of both signs, unnamed-rule
// numbers beyond 32 bits, empty texts, labels of their own, and texts that
// share their first 16 or 24 bytes: the records must come in PCFG_Symbol order,
// one per symbol with the texts of its first occurrence, and the string table
// must hold every text once, in byte order.
TEST(ProductionMapCompile, RecordsAndTextsOfManySymbolsAreInOrder) {
    // The fixed seed makes runs repeatable. Taking the remainder, rather than using a standard
    // distribution, avoids results that differ between library implementations.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const stems[] = {"", "w", "word", "sixteen_bytes_ab", "twenty-four_bytes_abcdef", "x"};
    auto text = [&]() {
        std::string t = stems[pick(6)];
        // Up to three letters from a to c follow the stem, so many texts repeat and others differ
        // only after a long common start, such as "sixteen_bytes_aba" and "sixteen_bytes_abc".
        const int tail = pick(4);
        for (int i = 0; i < tail; ++i) t += static_cast<char>('a' + pick(3));
        return t;
    };
    auto symbol = [&]() -> PCFG_Symbol {
        const int scope = pick(5) - 2;
        switch (pick(6)) {
        case 0: {
            // Gives 0, 2^33 or 2^34 plus 0 to 399, so numbers such as 5 and 8589934597 have equal
            // low 32 bits and differ only above them.
            PCFG_Symbol s = CreateUnnamedRuleSymbol((static_cast<unsigned long>(pick(3)) << 33) + pick(400), 0);
            s.Scope_id(scope);
            return s;
        }
        case 1: {
            const std::string name = text() + "r";
            // One name in four comes with a differing second text, so equal symbols can carry
            // different texts and it matters which occurrence the record is taken from.
            return CreateNamedRuleSymbol(name, pick(4) == 0 ? name + "_alias" : name, scope);
        }
        case 2: return CreateTagSymbol(text(), scope);
        case 3: return pick(8) == 0 ? CreateNullSymbol() : CreateWildCardSymbol();
        default: return CreateTerminalSymbol(pick(10) == 0 ? "{ " + text() + "q : lab }" : text() + "t", scope);
        }
    };
    PCFG_ProductionMap::PageRules rules;
    for (int i = 0; i < 3000; ++i) {
        PCFG_Symbol lhs = symbol();
        // A left-hand side must be a rule symbol, so other kinds are replaced by one of 500 names;
        // with 3000 rules, many share a left-hand side.
        if (!IsRuleSymbolKind(lhs.type)) lhs = CreateNamedRuleSymbol("lhs" + std::to_string(pick(500)), "", pick(3));
        PCFG_Rule rule(lhs, 0.5);
        const int length = pick(4);
        for (int k = 0; k < length; ++k) rule.rhs.push_back(symbol());
        rules.push_back(std::move(rule));
    }
    // Sorting comes before both the expectation and the compile, so the two meet the symbols in
    // the same order. The stable sort keeps rules that compare equal in the order they were made.
    std::stable_sort(rules.begin(), rules.end());

    // The first occurrence of each symbol, in the order the compile meets them.
    std::set<PCFG_Symbol> expected;
    std::set<std::string> texts;
    auto meet = [&](const PCFG_Symbol& s) {
        // Inserting into a set leaves an equal element in place, so the first occurrence stays.
        // The texts below are gathered from later occurrences too: the string table holds them
        // even where the record does not use them.
        expected.insert(s);
        texts.insert(s.Label());
        texts.insert(s.ID_String());
    };
    for (const PCFG_Rule& rule : rules) {
        meet(rule.lhs);
        for (const PCFG_Symbol& s : rule.rhs) meet(s);
    }
    // The compile adds these three itself, and the generator above never makes them; without them
    // the expected count would be three short.
    for (const PCFG_Symbol& s : {CreateStartRuleSymbol(), CreateEndOfRuleSymbol(), CreateEndOfParseSymbol()}) meet(s);

    PCFG_ProductionMap m;
    m.LoadRules(rules);
    ASSERT_EQ(expected.size(), m.symbol_count);
    unsigned i = 0;
    for (const PCFG_Symbol& s : expected) {
        // The index has moved on by the time the messages use it, so they number the records from
        // one.
        const PCFG_IndexedSymbol& record = m.symbol_table[i++];
        ASSERT_EQ(s.type, record.type) << i;
        ASSERT_EQ(s.ID_String(), record.id) << i;
        ASSERT_EQ(s.Label(), record.label) << i;
    }
    std::vector<std::string> stored;
    for (unsigned at = 0; at < m.string_table_size; at += std::strlen(m.string_table + at) + 1)
        stored.emplace_back(m.string_table + at);
    // std::set orders strings by unsigned byte value, the order wanted of the table. Comparing
    // whole sequences catches a missing, repeated or misplaced text alike.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()), stored);
}

}  // namespace
