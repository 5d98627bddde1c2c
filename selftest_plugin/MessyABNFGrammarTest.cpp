// Grammar-object self-tests on the grammar source object and the identifier.
// Only a fatal load counts as a failure of a step: the flag and identifier
// comparisons show everything else.
#include "selftest_plugin/MessyABNFGrammarTest.h"

#include <cppunit/TestAssert.h>

#include "grammar_model/GrammarId.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "selftest_plugin/TestDataDirectory.h"

namespace {

const int kFatal = 4;

// The edits that must leave a freshly loaded grammar not current, each with the
// failure raised when it returns the fatal result.
struct Edit {
    const char* failure;
    int (*run)(ABNF_Grammar& grammar);
};

const Edit kEdits[] = {
    {"Couln't add rule.", [](ABNF_Grammar& g) { return g.AddRule("$blah", "foo"); }},
    {"Couln't remove rule.", [](ABNF_Grammar& g) { return g.RemoveRule("$Filler"); }},
    {"Couln't set root.", [](ABNF_Grammar& g) { return g.SetRoot("$Topping"); }},
};

void LoadTestGrammar(ABNF_Grammar& grammar, const TQSTRING::fString& path) {
    if (grammar.LoadGrammarFromFile(path.c_str()) == kFatal) CPPUNIT_FAIL("Couldn't load test grammar.");
}

// The identifier the grammar's header holds after loading the file.
void LoadIdentifier(ABNF_Grammar& grammar, const TQSTRING::fString& path, GrammarId& id) {
    grammar.LoadGrammarFromFile(path.c_str());
    id = grammar.GetHeader().grammar_id;
}

}  // namespace

MessyABNFGrammarTest::MessyABNFGrammarTest()
    : m_pizzaGrammarPath(TestDataPath("pizza.gram")), m_phoneNumberGrammarPath(TestDataPath("phone_number.gram")) {}

void MessyABNFGrammarTest::current_status() {
    ABNF_Grammar grammar;
    LoadTestGrammar(grammar, m_pizzaGrammarPath);
    CPPUNIT_ASSERT_EQUAL(true, grammar.m_current);
    for (const Edit& edit : kEdits) {
        LoadTestGrammar(grammar, m_pizzaGrammarPath);
        if (edit.run(grammar) == kFatal) CPPUNIT_FAIL(edit.failure);
        CPPUNIT_ASSERT_EQUAL(false, grammar.m_current);
    }
}

void MessyABNFGrammarTest::md5_computation() {
    ABNF_Grammar grammar;
    GrammarId first(GrammarId::STANDARD_ID);
    GrammarId second(GrammarId::STANDARD_ID);
    LoadIdentifier(grammar, m_pizzaGrammarPath, first);
    LoadIdentifier(grammar, m_pizzaGrammarPath, second);
    CPPUNIT_ASSERT_MESSAGE("Same grammar generates different md5", first == second);
    LoadIdentifier(grammar, m_pizzaGrammarPath, first);
    LoadIdentifier(grammar, m_phoneNumberGrammarPath, second);
    CPPUNIT_ASSERT_MESSAGE("Different grammar generates same md5", !(first == second));
}

void MessyABNFGrammarTest::guid_is_unique() {
    GrammarId first(GrammarId::STANDARD_ID);
    GrammarId second(GrammarId::STANDARD_ID);
    create_guid(first);
    create_guid(second);
    CPPUNIT_ASSERT_MESSAGE("GUID should be always unique", !(first == second));
}
