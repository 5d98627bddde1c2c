// Internal to the self-test plug-in: the ABNF parser refuses a grammar whose tag
// literal runs across a line end (short_hand_tag_bug.gram in the test-data
// folder). The apostrophe check (couldnt.grxml) is kept here but registered in
// no suite.
#ifndef TQ_SELFTEST_ABNFSYNTAXTESTS_H
#define TQ_SELFTEST_ABNFSYNTAXTESTS_H

#include <cppunit/TestFixture.h>

#include "selftest_plugin/TQTestCaller.h"

class ABNFSyntaxTests : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ABNFSyntaxTests);
    TQ_CPPUNIT_TEST(interp_literal_with_newline);
    CPPUNIT_TEST_SUITE_END();

public:
    void interp_literal_with_newline();
    // A GrXML terminal with an apostrophe loads and parses.
    void apostrophe_terminal();
};

#endif
