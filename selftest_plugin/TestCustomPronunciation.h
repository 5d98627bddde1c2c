// Internal to the self-test plug-in: a terminal that gives its own phoneme
// string is matched by its written word, and the parse's root carries the
// sentence as text and no phonemes.
#ifndef TQ_SELFTEST_TESTCUSTOMPRONUNCIATION_H
#define TQ_SELFTEST_TESTCUSTOMPRONUNCIATION_H

#include <cppunit/TestFixture.h>

#include "selftest_plugin/TQTestCaller.h"

// The test's logging callback: every report of the grammar compiler on
// standard output.
void PrintGrammarMessage(const char* text, int level, void* user_data);

class TestCustomPronunciation : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(TestCustomPronunciation);
    TQ_CPPUNIT_TEST(custom_pronunciation);
    CPPUNIT_TEST_SUITE_END();

public:
    void custom_pronunciation();
};

#endif
