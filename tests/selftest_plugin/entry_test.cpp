// The plug-in entry of the main library, reached as a runner reaches it: the
// library is opened with dlopen (this program does not link it), and closed
// again at the end. TQ_MAIN_LIBRARY names it. Under AddressSanitizer the
// program's exit also checks that nothing of the plug-in leaked.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cppunit/Test.h>
#include <cppunit/extensions/TestFactoryRegistry.h>
#include <cppunit/plugin/PlugInParameters.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TQTestPlugIn.h"

namespace {

// "child: grandchild grandchild, child: ..." of the tests the registry makes.
std::string Listing(CppUnit::TestFactoryRegistry& registry) {
    std::unique_ptr<CppUnit::Test> top(registry.makeTest());
    std::string out;
    for (int i = 0; i < top->getChildTestCount(); ++i) {
        CppUnit::Test* child = top->getChildTestAt(i);
        out += (i ? "; " : "") + child->getName() + ":";
        for (int j = 0; j < child->getChildTestCount(); ++j) out += " " + child->getChildTestAt(j)->getName();
    }
    return out;
}

TEST(PlugInEntry, RegistersTheFourSuitesOnceAndTakesThemBack) {
    const char* path = std::getenv("TQ_MAIN_LIBRARY");
    ASSERT_NE(path, nullptr) << "TQ_MAIN_LIBRARY is not set";
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<TQTestPlugInEntry>(dlsym(library, TQ_TEST_PLUGIN_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);

    // First calls from several threads at once, then two more: one object.
    std::vector<class TQTestPlugIn*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot, entry] { slot = entry(); });
    for (auto& t : threads) t.join();
    class TQTestPlugIn* plugin = entry();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(entry(), plugin);
    for (class TQTestPlugIn* p : seen) EXPECT_EQ(p, plugin);
    EXPECT_EQ(plugin->m_parentRegistryName, "All Tests");

    CppUnit::TestFactoryRegistry& runner = CppUnit::TestFactoryRegistry::getRegistry("entry test");
    CppUnit::TestFactoryRegistry& named = CppUnit::TestFactoryRegistry::getRegistry("TQSpeechGrammarTests");
    // CppUnit hands a registry's suites out by name; each suite keeps its
    // tests in registration order.
    const std::string suites =
        "ABNFSyntaxTests: ABNFSyntaxTests::interp_literal_with_newline; "
        "MessyABNFGrammarTest: MessyABNFGrammarTest::current_status MessyABNFGrammarTest::md5_computation "
        "MessyABNFGrammarTest::guid_is_unique; "
        "SpeechGrammarLoadUnload: SpeechGrammarLoadUnload::load_from_source_file "
        "SpeechGrammarLoadUnload::load_concept_phrase SpeechGrammarLoadUnload::load_from_ref_gram; "
        "TestCustomPronunciation: TestCustomPronunciation::custom_pronunciation";
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE("initialize call " + std::to_string(call));
        plugin->initialize(&runner, CppUnit::PlugInParameters());
        EXPECT_EQ(Listing(named), suites);
        std::unique_ptr<CppUnit::Test> all(runner.makeTest());
        ASSERT_EQ(all->getChildTestCount(), 1);
        EXPECT_EQ(all->getChildTestAt(0)->getName(), "TQSpeechGrammarTests");
        EXPECT_EQ(all->countTestCases(), 8);
    }

    plugin->uninitialize(&runner);
    EXPECT_EQ(Listing(named), "");
    std::unique_ptr<CppUnit::Test> after(runner.makeTest());
    EXPECT_EQ(after->countTestCases(), 0);
    after.reset();
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
