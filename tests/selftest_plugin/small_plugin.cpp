// A small plug-in for the runner's tests. Built twice: with
// TQ_SMALL_PLUGIN_TESTS 1 it registers one passing and one failing test, with 0
// none at all.
#include <cppunit/TestAssert.h>
#include <cppunit/TestCase.h>
#include <cppunit/TestSuite.h>
#include <cppunit/extensions/TestFactory.h>
#include <cppunit/extensions/TestFactoryRegistry.h>

#include "TQTestPlugIn.h"

namespace {

// Gives the runner a plug-in whose result is known beforehand. If the build switch asks for tests,
// initialize registers the SmallSuite factory, whose makeTest builds a suite of one passing and
// one failing test. The exported function at the end hands out the plug-in object.
struct Passes : CppUnit::TestCase {
    Passes() : CppUnit::TestCase("SmallPlugIn::passes") {}
    void runTest() override {}
};

struct Fails : CppUnit::TestCase {
    Fails() : CppUnit::TestCase("SmallPlugIn::fails") {}
    void runTest() override { CPPUNIT_FAIL("planted failure"); }
};

struct SmallSuite : CppUnit::TestFactory {
    CppUnit::Test* makeTest() override {
        auto* suite = new CppUnit::TestSuite("SmallPlugIn");
        // The suite takes ownership of the tests added to it and deletes them with itself.
        suite->addTest(new Passes);
        suite->addTest(new Fails);
        return suite;
    }
};

class SmallPlugIn : public TQTestPlugIn {
public:
    SmallPlugIn() : TQTestPlugIn("All Tests") {}
    virtual ~SmallPlugIn() = default;
    void initialize(CppUnit::TestFactoryRegistry* registry, const CppUnit::PlugInParameters&) override {
        if (TQ_SMALL_PLUGIN_TESTS) registry->registerFactory(&suite_);
    }
    void addListener(CppUnit::TestResult*) override {}
    void removeListener(CppUnit::TestResult*) override {}
    void addXmlOutputterHooks(CppUnit::XmlOutputter*) override {}
    void removeXmlOutputterHooks() override {}
    void uninitialize(CppUnit::TestFactoryRegistry* registry) override { registry->unregisterFactory(&suite_); }

private:
    // Registered by address, so it must live until uninitialize has removed it; as a member it
    // lasts as long as the plug-in.
    SmallSuite suite_;
};

}  // namespace

// The word class is needed because the function has the same name as the type and hides it.
extern "C" class TQTestPlugIn* TQTestPlugIn() {
    static SmallPlugIn plugin;
    return &plugin;
}
