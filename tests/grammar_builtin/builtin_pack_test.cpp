// The language pack that TQLANG names (the checkout's lang/ in the test suite):
// every built-in name loads from it through the grammar source object without a
// message; a $GARBAGE reference finds its garbage grammar; and the table of spoken
// forms and their values (tests/data/builtin/values.tsv) is well formed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "abnf_grammar/GrammarTestUtil.h"
#include "ecma_engine/JS_DATA_TYPE.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

namespace fs = std::filesystem;

// Every name of each type; `file` is the pack file the grammar comes from, null
// for a generated one.
struct PackCase {
    const char* uri;
    const char* file;
    // Compared with the mode in the loaded grammar's header, "voice" or "dtmf"; in this table it
    // follows the grammar or dtmf part of the URI.
    const char* mode;
    const char* root;
};

// Two tests read this table: one loads each URI, the other compares the file column with the pack
// directory. A file added to or removed from the pack therefore needs a matching change here.
// Several names may share a file, as time and time_span do, while digits_span and boolean_span
// have files of their own.
const PackCase kCases[] = {
    {"builtin:grammar/garbage", "ABNFGARBAGE.gram", "voice", "GARBAGE"},
    {"builtin:grammar/garbage_span", "ABNFGARBAGE.gram", "voice", "GARBAGE"},
    {"builtin:dtmf/garbage", "ABNFGARBAGE_dtmf.gram", "dtmf", "GARBAGE"},
    {"builtin:grammar/time", "ABNFTime.gram", "voice", "Time"},
    {"builtin:grammar/time_span", "ABNFTime.gram", "voice", "Time"},
    {"builtin:dtmf/time", "ABNFTime_dtmf.gram", "dtmf", "Time"},
    {"builtin:grammar/phone", "ABNFPhone.gram", "voice", "Phone"},
    {"builtin:grammar/phone_span", "ABNFPhone.gram", "voice", "Phone"},
    {"builtin:dtmf/phone", "ABNFPhone_dtmf.gram", "dtmf", "Phone"},
    {"builtin:grammar/number", "ABNFNumber.gram", "voice", "Number"},
    {"builtin:grammar/number_span", "ABNFNumber.gram", "voice", "Number"},
    {"builtin:dtmf/number", "ABNFNumber_dtmf.gram", "dtmf", "Number"},
    {"builtin:grammar/currency", "ABNFCurrency.gram", "voice", "Currency"},
    {"builtin:grammar/currency_span", "ABNFCurrency.gram", "voice", "Currency"},
    {"builtin:dtmf/currency", "ABNFCurrency_dtmf.gram", "dtmf", "Currency"},
    {"builtin:grammar/date", "ABNFDate.gram", "voice", "Date"},
    {"builtin:grammar/date_span", "ABNFDate.gram", "voice", "Date"},
    {"builtin:dtmf/date", "ABNFDate_dtmf.gram", "dtmf", "Date"},
    {"builtin:grammar/digits_span", "ABNFDigits_span.gram", "voice", "Digits"},
    {"builtin:grammar/boolean", "ABNFBoolean.gram", "voice", "Bool"},
    {"builtin:grammar/boolean_span", "ABNFBoolean_span.gram", "voice", "Bool"},
    {"builtin:grammar/digits", nullptr, "voice", "Digits"},
    {"builtin:dtmf/digits", nullptr, "dtmf", "Digits"},
    {"builtin:dtmf/boolean", nullptr, "dtmf", "Bool"},
};

// Fixture for tests that need a language pack. Each test gets a fresh instance, so pack_ is set
// again before each body runs.
class BuiltinPack : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running. That keeps the null
    // pointer away from the path constructor below, and lets the bodies rely on pack_ being set.
    void SetUp() override {
        if (clsGrammarParser::BuiltinGrammarPath == nullptr)
            GTEST_SKIP() << "TQLANG is not set: no language pack to read";
        pack_ = fs::path(clsGrammarParser::BuiltinGrammarPath) / "BuiltinGrammars";
    }

    // Loads `uri`; the load result, with every message in `messages`.
    static int Load(ABNF_Grammar& g, const char* uri, grammar_test::Messages& messages) {
        // Attached before the load, since messages raised while the grammar is being read would
        // otherwise be missed.
        messages.Attach(g);
        return g.LoadGrammarFromFile(uri);
    }

    fs::path pack_;
};

TEST_F(BuiltinPack, EveryBuiltinNameLoadsWithoutAMessage) {
    // Grammar and message list are new for each row, so nothing carries over from one name to the
    // next. A failed load ends the whole test through ASSERT_EQ, because the header checks below
    // mean nothing without a grammar; the EXPECT checks let the loop go on.
    for (const PackCase& c : kCases) {
        SCOPED_TRACE(c.uri);
        ABNF_Grammar g;
        grammar_test::Messages messages;
        ASSERT_EQ(0, Load(g, c.uri, messages)) << messages.Joined();
        EXPECT_TRUE(messages.all.empty()) << messages.Joined();
        GrammarHeader& header = g.GetHeader();
        EXPECT_STREQ(c.mode, header.Mode().c_str());
        EXPECT_STREQ("tesqoran/1.0", header.TagFormat().c_str());
        EXPECT_STREQ(c.root, header.Root().c_str());

        // The main document was read from the pack file of the table, or generated.
        const clsGramParseTree* main = nullptr;
        // The tree map can hold more than one document; the one with index 0 is taken as the main
        // one. If none has that index, main stays null and the assertion stops the test before the
        // label is read.
        for (const auto& entry : g.parser->GetTreeMap())
            if (entry.second->index == 0) main = entry.second;
        ASSERT_NE(nullptr, main);
        const std::string label = main->label.c_str();
        if (c.file) {
            // Only the end of the label is fixed, since the directory in front depends on where
            // the pack lies. For ABNFTime.gram the tail is 17 + 13 = 30 characters, compared with
            // the last 30 of the label. The size test comes first, so the unsigned subtraction
            // cannot wrap round on a short label.
            const std::string tail = std::string("/BuiltinGrammars/") + c.file;
            EXPECT_TRUE(label.size() > tail.size() &&
                        label.compare(label.size() - tail.size(), tail.size(), tail) == 0)
                << label;
        } else {
            // A generated grammar has no file, so its label is the URI that was asked for.
            EXPECT_EQ(c.uri, label);
        }
    }
}

TEST_F(BuiltinPack, HoldsTheFilesOfTheTableAndNoOthers) {
    std::set<std::string> expected;
    // Rows without a file add nothing, and the set folds names that share a file into one entry,
    // so both sides compare as plain sets of file names.
    for (const PackCase& c : kCases)
        if (c.file) expected.insert(c.file);
    std::set<std::string> present;
    // The iterator lists the direct entries of the directory, subdirectories included, so a stray
    // backup file or folder also makes the sets differ.
    for (const auto& entry : fs::directory_iterator(pack_)) present.insert(entry.path().filename().string());
    EXPECT_EQ(expected, present);
}

// The garbage rule takes any run of words, none included, each through the
// wildcard, and is named GARBAGE so that parse trees leave it out with its words.
TEST_F(BuiltinPack, GarbageReferenceTakesAnyRunOfWordsThroughTheWildcard) {
    ABNF_Grammar g;
    grammar_test::Messages messages;
    messages.Attach(g);
    ASSERT_EQ(0, g.LoadGrammarFromBuffer("#ABNF 1.0;\nlanguage en-US;\nroot $main;\n$main = $GARBAGE help;\n"))
        << messages.Joined();

    const PCFG_Symbol* referenced = nullptr;
    std::vector<const PCFG_Rule*> garbage;
    std::map<unsigned long, std::vector<const PCFG_Rule*>> unnamed;
    for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it) {
        if (it->lhs.type == PCFG_Symbol::NR && it->lhs.Label() == "main") referenced = &it->rhs.front();
        if (it->lhs.type == PCFG_Symbol::NR && it->lhs.Label() == "GARBAGE") garbage.push_back(&*it);
        if (it->lhs.type == PCFG_Symbol::UR) unnamed[it->lhs.ID()].push_back(&*it);
    }
    ASSERT_NE(nullptr, referenced);
    EXPECT_EQ(PCFG_Symbol::NR, referenced->type);
    EXPECT_EQ("GARBAGE", referenced->Label());
    EXPECT_EQ(1, referenced->Scope_id());

    ASSERT_EQ(1u, garbage.size());
    const std::vector<PCFG_Symbol> rhs(garbage[0]->rhs.begin(), garbage[0]->rhs.end());
    ASSERT_EQ(1u, rhs.size());
    ASSERT_EQ(PCFG_Symbol::UR, rhs[0].type);
    // The run: nothing, or a wildcard and the run again.
    const std::vector<const PCFG_Rule*>& rest = unnamed[rhs[0].ID()];
    ASSERT_EQ(2u, rest.size());
    ASSERT_EQ(1u, rest[0]->rhs.size());
    EXPECT_EQ(PCFG_Symbol::NULL_RULE, rest[0]->rhs.front().type);
    ASSERT_EQ(2u, rest[1]->rhs.size());
    EXPECT_EQ(PCFG_Symbol::WILDCARD, rest[1]->rhs.front().type);
    EXPECT_EQ(rhs[0].ID(), rest[1]->rhs.back().ID());
}

// $GARBAGE, voice or DTMF, at the end, the start or the middle of a rule: no word
// is as good as any number of them.
TEST_F(BuiltinPack, GarbageMatchesNoWordAsWellAsManyWords) {
    struct Case {
        const char* mode;
        const char* body;
        const char* sentence;
        bool parses;
    };
    const Case cases[] = {
        {"voice", "hello $GARBAGE", "hello", true},
        {"voice", "hello $GARBAGE", "hello any words", true},
        {"voice", "hello $GARBAGE", "any hello", false},
        {"voice", "$GARBAGE help", "help", true},
        {"voice", "$GARBAGE help", "please help", true},
        {"voice", "yes $GARBAGE please", "yes please", true},
        {"voice", "yes $GARBAGE please", "yes thank you please", true},
        {"dtmf", "1 $GARBAGE", "1", true},
        {"dtmf", "1 $GARBAGE", "1 2 3", true},
        {"dtmf", "$GARBAGE \"#\"", "#", true},
        {"dtmf", "$GARBAGE \"#\"", "4 5 #", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.body + " / \"" + c.sentence + "\"");
        SpeechGrammar g;
        const std::string text = std::string("#ABNF 1.0;\nlanguage en-US;\nmode ") + c.mode +
                                 ";\nroot $main;\npublic $main = " + c.body + ";\n";
        ASSERT_EQ(0, g.LoadGrammarFromBuffer(text.c_str()));
        EXPECT_EQ(c.parses, g.ParseText(c.sentence) > 0);
    }
}

// One row of the value table, with its line number kept so that a failure can point at the row.
struct ValueRow {
    int line;
    std::string uri;
    std::string words;
    std::string value;  // "REJECT": no parse
};

// Reads the tab-separated table, skipping blank lines and those that start with '#'. A file that
// cannot be opened gives an empty list, not an error, so the callers assert that there are rows.
std::vector<ValueRow> ReadValueTable() {
    // Without the variable the path is relative, so the tests must then run from the directory
    // that holds tests/data.
    const char* data = std::getenv("TQ_TEST_DATA");
    std::ifstream in(std::string(data ? data : "tests/data") + "/builtin/values.tsv");
    std::vector<ValueRow> rows;
    std::string text;
    // The counter advances in the loop header, so skipped lines count too and the number matches
    // what an editor shows.
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(text);
        // An empty field between two tabs is kept, but one after the last tab is not: "a", tab,
        // "b", tab gives two fields and the row is reported.
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        // ASSERT_EQ cannot be used in a function that returns a value. A malformed row is reported
        // and left out, and reading goes on.
        EXPECT_EQ(3u, fields.size()) << "line " << line << ": " << text;
        if (fields.size() == 3) rows.push_back(ValueRow{line, fields[0], fields[1], fields[2]});
    }
    return rows;
}

// The value of each built-in type as VoiceXML 2.0 returns it.
const std::map<std::string, std::string> kValueForms = {
    {"boolean", "true|false"},
    {"digits", "[0-9]+"},
    {"number", "[+-]?[0-9]+(\\.[0-9]+)?"},
    {"currency", "([A-Z]{3})?[0-9]+\\.[0-9]{2}"},
    {"date", "([0-9]{4}|\\?{4})(0[1-9]|1[0-2]|\\?\\?)(0[1-9]|[12][0-9]|3[01]|\\?\\?)"},
    {"time", "([01][0-9]|2[0-3])[0-5][0-9][aph?]"},
    {"phone", "[0-9]+(x[0-9]+)?"},
};

// Every row names a built-in grammar that loads, and its value has the form of
// its type.
TEST_F(BuiltinPack, ValueTableRowsAreWellFormed) {
    const std::vector<ValueRow> rows = ReadValueTable();
    ASSERT_FALSE(rows.empty()) << "tests/data/builtin/values.tsv is missing or empty";
    // Group 2 is the type name. It cannot contain an underscore, so "builtin:grammar/date_span"
    // gives "date" there and "_span" in group 3; a query such as "?..." goes to group 4.
    static const std::regex builtin("builtin:(grammar|dtmf)/([a-z]+)(_span)?(\\?.*)?");
    std::map<std::string, int> loads;
    for (const ValueRow& r : rows) {
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + r.uri + " \"" + r.words + "\"");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.uri, m, builtin));
        EXPECT_FALSE(r.words.empty());
        // Each distinct URI is loaded once and its result kept, so a later row with the same URI
        // is checked against the stored value.
        if (!loads.count(r.uri)) {
            ABNF_Grammar g;
            grammar_test::Messages messages;
            loads[r.uri] = Load(g, r.uri.c_str(), messages);
        }
        EXPECT_EQ(0, loads[r.uri]);
        const auto form = kValueForms.find(m[2]);
        // A type without an entry in kValueForms, such as garbage, fails here, so a new type in
        // the table needs a form as well.
        ASSERT_NE(kValueForms.end(), form) << "no value form for " << m[2];
        if (r.value != "REJECT") {
            // regex_match must cover the whole value: "USD12.50" fits the currency form, "12.5"
            // does not.
            EXPECT_TRUE(std::regex_match(r.value, std::regex(form->second))) << r.value;
        }
    }
}

// The row's words parse and every interpretation is the row's value (one
// meaning, whatever the number of parses); a REJECT row's words do not parse.
void ExpectValue(SpeechGrammar& g, const ValueRow& r) {
    const int parses = g.ParseText(r.words.c_str());
    if (r.value == "REJECT") {
        EXPECT_EQ(0, parses);
        return;
    }
    ASSERT_GE(parses, 1);
    ASSERT_GE(g.InterpretParses(), 1);
    std::set<std::string> values;
    for (int i = 0; i < g.NumberOfInterpretations(); ++i) {
        JS_DATA_TYPE::T_DATA_STRING* text = g.GetInterpretation(i).ResultData()->GetString();
        values.insert(text ? text->value
                           : std::string("(not a string) ") + g.GetInterpretation(i).InterpretationString(0));
    }
    EXPECT_EQ(std::set<std::string>{r.value}, values);
}

// Each spoken (or keyed) form parses, and its interpretation is the value the
// table gives; REJECT rows give no parse.
TEST_F(BuiltinPack, SpokenFormsGiveTheirValues) {
    const std::vector<ValueRow> rows = ReadValueTable();
    ASSERT_FALSE(rows.empty()) << "tests/data/builtin/values.tsv is missing or empty";
    std::map<std::string, std::unique_ptr<SpeechGrammar>> grammars;
    for (const ValueRow& r : rows) {
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + r.uri + " \"" + r.words + "\"");
        std::unique_ptr<SpeechGrammar>& g = grammars[r.uri];
        if (!g) {
            g.reset(new SpeechGrammar());
            ASSERT_EQ(0, g->LoadGrammarFromFile(r.uri.c_str()));
        }
        ExpectValue(*g, r);
    }
}

// The same table through a grammar that references the built-in, for each tag
// format the grammar side runs: a native grammar takes the value as `$$`, a
// SISR one as rules.latest() and under the built-in's root rule name.
TEST_F(BuiltinPack, SpokenFormsGiveTheirValuesThroughAReferenceOfEachTagFormat) {
    const std::vector<ValueRow> rows = ReadValueTable();
    ASSERT_FALSE(rows.empty()) << "tests/data/builtin/values.tsv is missing or empty";
    struct Format {
        const char* name;
        const char* tag;  // %s: the built-in's root rule
    };
    const Format formats[] = {
        {"tesqoran/1.0", "$=$$"},
        {"semantics/1.0", "$=$$"},
        {"semantics/1.0.2006", "out = rules.latest() === rules.%s ? rules.latest() : 'not under its rule name'"},
    };
    for (const Format& format : formats) {
        std::map<std::string, std::unique_ptr<SpeechGrammar>> grammars;
        for (const ValueRow& r : rows) {
            SCOPED_TRACE(std::string(format.name) + ", line " + std::to_string(r.line) + ": " + r.uri + " \"" +
                         r.words + "\"");
            std::unique_ptr<SpeechGrammar>& g = grammars[r.uri];
            if (!g) {
                ABNF_Grammar alone;
                grammar_test::Messages messages;
                ASSERT_EQ(0, Load(alone, r.uri.c_str(), messages)) << messages.Joined();
                GrammarHeader& header = alone.GetHeader();
                std::vector<char> tag(256);
                std::snprintf(tag.data(), tag.size(), format.tag, header.Root().c_str());
                const std::string text = std::string("#ABNF 1.0 UTF-8;\nlanguage ") + header.Language().c_str() +
                                         ";\nmode " + header.Mode().c_str() + ";\ntag-format <" + format.name +
                                         ">;\nroot $main;\npublic $main = $<" + r.uri + "> {" + tag.data() +
                                         "};\n";
                g.reset(new SpeechGrammar());
                ASSERT_EQ(0, g->LoadGrammarFromBuffer(text.c_str())) << text;
            }
            ExpectValue(*g, r);
        }
    }
}

}  // namespace
