// The self-test fixtures on the generated data folder (TQBIN): a missing grammar
// text or concept buffer ends its test with a failure naming file and key,
// before any loader sees it; the apostrophe check, registered in no suite,
// passes when run on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SelfTestTestUtil.h"
#include "selftest_plugin/ABNFSyntaxTests.h"
#include "selftest_plugin/SpeechGrammarLoadUnload.h"
#include "selftest_plugin/TestDataDirectory.h"

namespace {

TEST(SpeechGrammarLoadUnload, MissingTextOrBufferIsAFailureNamingFileAndKey) {
    struct Case {
        const char* name;
        void (SpeechGrammarLoadUnload::*test)();
        const char* key;
        // Changes the fixture's own data after its constructor has run and before the test method
        // does.
        std::function<void(clsTypedBTS&)> spoil;
    };
    // Each of the two keys is made unusable in two ways: an entry of the wrong type under the key
    // itself, and data started afresh with no entries. Both have to end in the same kind of
    // failure.
    const Case cases[] = {
        {"text of another type", &SpeechGrammarLoadUnload::load_from_source_file, "SRGS_SOURCE_GRAMMAR",
         [](clsTypedBTS& data) { data.AddInt(7, "SRGS_SOURCE_GRAMMAR"); }},
        {"buffer of another type", &SpeechGrammarLoadUnload::load_concept_phrase, "CONCEPT_PHRASE_GRAMMAR",
         [](clsTypedBTS& data) { data.AddString("size", "CONCEPT_PHRASE_GRAMMAR"); }},
        {"no text: empty data", &SpeechGrammarLoadUnload::load_from_source_file, "SRGS_SOURCE_GRAMMAR",
         [](clsTypedBTS& data) { data.NewBTS(4096); }},
        {"no buffer: empty data", &SpeechGrammarLoadUnload::load_concept_phrase, "CONCEPT_PHRASE_GRAMMAR",
         [](clsTypedBTS& data) { data.NewBTS(4096); }},
    };
    const std::string file = TestDataPath("SpeechGrammarLoadUnload.bts").c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* fixture = new SpeechGrammarLoadUnload;
        // Shows that the constructor really read the data file. Without this check a missing
        // folder would also leave the keys absent, and the cases would pass without their spoiling
        // having mattered.
        ASSERT_EQ(fixture->m_testData.GetDataType("SRGS_SOURCE_GRAMMAR_INPUT"), clsTypedBTS::BTS_STRING)
            << "the generated folder is missing: " << file;
        c.spoil(fixture->m_testData);
        // The caller takes over the fixture and deletes it when it goes out of scope at the end of
        // each pass, so nothing here deletes it.
        TQTestCaller<SpeechGrammarLoadUnload> caller(c.name, c.test, fixture);
        const std::vector<CppUnitFailure> failures = RunCppUnit(caller);
        // Exactly one failure means the test method stopped at the missing entry.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].description, "forced failure");
        EXPECT_NE(failures[0].details.find(file), std::string::npos) << failures[0].details;
        // The newline closes the key: without it, a message naming SRGS_SOURCE_GRAMMAR_INPUT would
        // also match a search for SRGS_SOURCE_GRAMMAR.
        EXPECT_NE(failures[0].details.find(std::string("key ") + c.key + "\n"), std::string::npos)
            << failures[0].details;
    }
}

TEST(ABNFSyntaxTests, UnregisteredApostropheCheckPassesOnItsOwn) {
    TQTestCaller<ABNFSyntaxTests> caller("apostrophe_terminal", &ABNFSyntaxTests::apostrophe_terminal,
                                         new ABNFSyntaxTests);
    // An empty failure list alone would also come from a test that never ran, so the number of
    // tests run is checked too.
    int ran = 0;
    const std::vector<CppUnitFailure> failures = RunCppUnit(caller, &ran);
    EXPECT_EQ(ran, 1);
    // The streamed text is evaluated only when the expectation fails, so failures[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(failures.empty()) << failures[0].details;
}

}  // namespace
