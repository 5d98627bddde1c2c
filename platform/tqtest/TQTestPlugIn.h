// The plug-in interface between a test runner and a library that carries its own
// CppUnit tests. The runner loads the library, calls its exported C function
// TQTestPlugIn (type TQTestPlugInEntry) and drives the returned object:
// initialize with the runner's registry, addListener and removeListener around
// the run, uninitialize before it closes the library. Both sides reach the one
// shared CppUnit of the process, so they share its registries.
//
// The object belongs to the library: the interface has no virtual destructor
// and a runner never deletes it.
#ifndef TQ_TQTEST_PLUGIN_H
#define TQ_TQTEST_PLUGIN_H

#include <string>

namespace CppUnit {
class PlugInParameters;
class TestFactoryRegistry;
class TestResult;
class XmlOutputter;
}  // namespace CppUnit

class TQTestPlugIn {
public:
    explicit TQTestPlugIn(const std::string& parentRegistryName);

    virtual void initialize(CppUnit::TestFactoryRegistry* registry, const CppUnit::PlugInParameters& parameters) = 0;
    virtual void addListener(CppUnit::TestResult* eventManager) = 0;
    virtual void removeListener(CppUnit::TestResult* eventManager) = 0;
    virtual void addXmlOutputterHooks(CppUnit::XmlOutputter* outputter) = 0;
    virtual void removeXmlOutputterHooks() = 0;
    // Takes back everything initialize put into CppUnit's registries: after it
    // the library may be closed.
    virtual void uninitialize(CppUnit::TestFactoryRegistry* registry) = 0;

    std::string m_parentRegistryName;

protected:
    ~TQTestPlugIn() = default;
};

// The exported entry: no arguments, the library's one plug-in object.
typedef class TQTestPlugIn* (*TQTestPlugInEntry)();

// The name under which a runner looks the entry up.
#define TQ_TEST_PLUGIN_ENTRY_NAME "TQTestPlugIn"

#endif
