// The test-data folder follows TQBIN as it stood when the library was loaded:
// CTest runs this program with TQBIN set and with it unset, and names the
// folder it expects in TQ_EXPECTED_TEST_DATA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "selftest_plugin/MessyABNFGrammarTest.h"
#include "selftest_plugin/TestDataDirectory.h"

namespace {

TEST(TestDataDirectory, IsTQBINAtLoadFollowedByTestData) {
    const char* expected = std::getenv("TQ_EXPECTED_TEST_DATA");
    ASSERT_NE(expected, nullptr) << "TQ_EXPECTED_TEST_DATA is not set";
    EXPECT_STREQ(TestDataDirectory.c_str(), expected);

    // A later change of TQBIN is not seen.
    setenv("TQBIN", "/elsewhere", 1);
    const MessyABNFGrammarTest fixture;
    EXPECT_EQ(std::string(fixture.m_pizzaGrammarPath.c_str()), std::string(expected) + "/TQSpeechGrammar/pizza.gram");
    EXPECT_EQ(std::string(fixture.m_phoneNumberGrammarPath.c_str()),
              std::string(expected) + "/TQSpeechGrammar/phone_number.gram");
}

}  // namespace
