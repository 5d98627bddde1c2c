// Internal to the self-test plug-in: the grammar source object's current flag
// through loads and edits, grammar identifiers from the MD5 digest of a grammar
// text, and identifiers from new GUIDs. Data: pizza.gram and phone_number.gram
// in the test-data folder.
#ifndef TQ_SELFTEST_MESSYABNFGRAMMARTEST_H
#define TQ_SELFTEST_MESSYABNFGRAMMARTEST_H

#include <cppunit/TestFixture.h>

#include "core/fString.h"
#include "selftest_plugin/TQTestCaller.h"

class MessyABNFGrammarTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MessyABNFGrammarTest);
    TQ_CPPUNIT_TEST(current_status);
    TQ_CPPUNIT_TEST(md5_computation);
    TQ_CPPUNIT_TEST(guid_is_unique);
    CPPUNIT_TEST_SUITE_END();

public:
    MessyABNFGrammarTest();

    void current_status();
    void md5_computation();
    void guid_is_unique();

    TQSTRING::fString m_pizzaGrammarPath;
    TQSTRING::fString m_phoneNumberGrammarPath;
};

#endif
