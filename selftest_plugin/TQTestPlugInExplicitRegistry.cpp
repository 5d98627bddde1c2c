// The plug-in entry and the suite registration. CppUnit's registries belong to
// CppUnit and outlive this library; the suite factories are this library's
// code, so none may stay registered once it is closed.
#include "selftest_plugin/TQTestPlugInExplicitRegistry.h"

#include <cppunit/extensions/TestFactoryRegistry.h>
#include <cppunit/extensions/TestSuiteFactory.h>

#include "selftest_plugin/ABNFSyntaxTests.h"
#include "selftest_plugin/MessyABNFGrammarTest.h"
#include "selftest_plugin/SpeechGrammarLoadUnload.h"
#include "selftest_plugin/TestCustomPronunciation.h"

// The four factories in registration order, made and deleted together.
struct TQTestPlugInExplicitRegistry::SuiteFactories {
    CppUnit::TestSuiteFactory<SpeechGrammarLoadUnload> loadUnload;
    CppUnit::TestSuiteFactory<MessyABNFGrammarTest> messyGrammar;
    CppUnit::TestSuiteFactory<TestCustomPronunciation> customPronunciation;
    CppUnit::TestSuiteFactory<ABNFSyntaxTests> syntax;

    CppUnit::TestFactory* all[4] = {&loadUnload, &messyGrammar, &customPronunciation, &syntax};
};

TQTestPlugInExplicitRegistry::TQTestPlugInExplicitRegistry()
    : TQTestPlugIn("All Tests"), m_registryName("TQSpeechGrammarTests"), factories_(nullptr) {}

TQTestPlugInExplicitRegistry::~TQTestPlugInExplicitRegistry() {
    ReleaseFactories();
}

void TQTestPlugInExplicitRegistry::initialize(CppUnit::TestFactoryRegistry* registry,
                                              const CppUnit::PlugInParameters& /*parameters*/) {
    if (registry) registry->addRegistry(m_registryName);
    if (factories_) return;
    CppUnit::TestFactoryRegistry& named = CppUnit::TestFactoryRegistry::getRegistry(m_registryName);
    factories_ = new SuiteFactories;
    for (CppUnit::TestFactory* factory : factories_->all) named.registerFactory(factory);
}

void TQTestPlugInExplicitRegistry::addListener(CppUnit::TestResult* /*eventManager*/) {}
void TQTestPlugInExplicitRegistry::removeListener(CppUnit::TestResult* /*eventManager*/) {}
void TQTestPlugInExplicitRegistry::addXmlOutputterHooks(CppUnit::XmlOutputter* /*outputter*/) {}
void TQTestPlugInExplicitRegistry::removeXmlOutputterHooks() {}

void TQTestPlugInExplicitRegistry::uninitialize(CppUnit::TestFactoryRegistry* /*registry*/) {
    ReleaseFactories();
}

void TQTestPlugInExplicitRegistry::ReleaseFactories() {
    if (!factories_) return;
    // At process exit CppUnit's registries may be gone before this object.
    if (CppUnit::TestFactoryRegistry::isValid()) {
        CppUnit::TestFactoryRegistry& named = CppUnit::TestFactoryRegistry::getRegistry(m_registryName);
        for (CppUnit::TestFactory* factory : factories_->all) named.unregisterFactory(factory);
    }
    delete factories_;
    factories_ = nullptr;
}

extern "C" class TQTestPlugIn* TQTestPlugIn() {
    static TQTestPlugInExplicitRegistry plugin;
    return &plugin;
}
