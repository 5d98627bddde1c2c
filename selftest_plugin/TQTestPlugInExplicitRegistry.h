// The self-test plug-in that an outside CppUnit test runner loads: the exported
// entry TQTestPlugIn and the plug-in object it returns, which registers the four
// fixture suites in the registry "TQSpeechGrammarTests" under the runner's.
//
// initialize registers the suites once, however often it is called, until
// uninitialize takes them out of CppUnit's registry and deletes them; after
// that the library may be closed.
#ifndef TQ_SELFTEST_TQTESTPLUGINEXPLICITREGISTRY_H
#define TQ_SELFTEST_TQTESTPLUGINEXPLICITREGISTRY_H

#include <string>

#include "TQTestPlugIn.h"

class TQTestPlugInExplicitRegistry : public TQTestPlugIn {
public:
    TQTestPlugInExplicitRegistry();

    // Links the named registry into `registry` and registers the suites in it.
    void initialize(CppUnit::TestFactoryRegistry* registry, const CppUnit::PlugInParameters& parameters) override;
    void addListener(CppUnit::TestResult* eventManager) override;
    void removeListener(CppUnit::TestResult* eventManager) override;
    void addXmlOutputterHooks(CppUnit::XmlOutputter* outputter) override;
    void removeXmlOutputterHooks() override;
    // Unregisters the suites and deletes their factories.
    void uninitialize(CppUnit::TestFactoryRegistry* registry) override;
    virtual ~TQTestPlugInExplicitRegistry();

    std::string m_registryName;

    TQTestPlugInExplicitRegistry(const TQTestPlugInExplicitRegistry&) = delete;
    TQTestPlugInExplicitRegistry& operator=(const TQTestPlugInExplicitRegistry&) = delete;

private:
    struct SuiteFactories;
    void ReleaseFactories();
    SuiteFactories* factories_;  // owned; null while none are registered
};

// The plug-in object, one for the process. From here on the class is named
// `class TQTestPlugIn`.
extern "C" class TQTestPlugIn* TQTestPlugIn();

#endif
