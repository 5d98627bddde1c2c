// Pronunciation dictionary: availability (0 means available), loading, the
// variations of a word, and names that must not reach outside the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DICT.h"

namespace {

// Tests dictionary lookup against the files in the dict folder under TQ_TEST_DATA. The folder is a
// static setting, made before each test and changed back after it, while the loaded dictionary
// belongs to a DICT object. A test loads a dictionary by name, where 0 means success, and then
// asks for word lists through a shared helper.
class DictTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* data = std::getenv("TQ_TEST_DATA");
        // Leaves SetUp at once, and the test body does not run.
        if (!data) GTEST_SKIP() << "TQ_TEST_DATA is not set";
        DICT::SetDictionaryDirectory((std::string(data) + "/dict").c_str());
    }
    void TearDown() override { DICT::SetDictionaryDirectory(""); }
};

// Checks on every call that the returned count, the stored count and the null entry after the last
// variation agree. The texts are copied, so the result does not depend on later calls on `dict`.
std::vector<std::string> Variations(DICT& dict, const char* word) {
    const int n = dict.CreateList(word);
    EXPECT_EQ(n, dict.NumberOfVariations());
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(dict.variations[i]);
    EXPECT_EQ(dict.variations[n], nullptr);
    return out;
}

TEST_F(DictTest, AvailabilityIsZeroForAKnownName) {
    EXPECT_EQ(DICT::IsLanguageAvailable("AmericanEnglish"), 0);
    const char* unavailable[] = {"BritishEnglish", "", "../dict/AmericanEnglish",
                                 "dict/AmericanEnglish", "AmericanEnglish.dict", nullptr};
    // Each name must fail both ways, the static query and a real load, including null, a path and
    // a name with its extension.
    for (const char* name : unavailable) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_NE(DICT::IsLanguageAvailable(name), 0);
        DICT dict;
        EXPECT_NE(dict.LoadDictionary(name), 0);
    }
    DICT::SetDictionaryDirectory("");
    EXPECT_NE(DICT::IsLanguageAvailable("AmericanEnglish"), 0);
}

TEST_F(DictTest, VariationsOfAWord) {
    DICT dict;
    EXPECT_EQ(dict.NumberOfVariations(), 0);
    ASSERT_EQ(dict.LoadDictionary("AmericanEnglish"), 0);
    EXPECT_EQ(Variations(dict, "hello"), (std::vector<std::string>{"hh ah l ow", "hh eh l ow"}));
    // Lookup ignores letter case: the mixed spelling finds the same number of variations as
    // "hello".
    EXPECT_EQ(Variations(dict, "HeLLo").size(), 2u);
    EXPECT_EQ(Variations(dict, "new york"), (std::vector<std::string>{"n uw y ao r k"}));
    EXPECT_EQ(Variations(dict, "many").size(), 20u);
    EXPECT_TRUE(Variations(dict, "zebra").empty());
    EXPECT_TRUE(Variations(dict, nullptr).empty());
    EXPECT_TRUE(Variations(dict, "").empty());

    // A failed load leaves no dictionary behind.
    EXPECT_NE(dict.LoadDictionary("Missing"), 0);
    EXPECT_TRUE(Variations(dict, "hello").empty());
}

}  // namespace
