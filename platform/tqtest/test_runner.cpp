// tq_test_runner LIBRARY [TEST]: runs the CppUnit tests a plug-in library
// carries. Opens the library (it is never linked: a library may read its
// environment when it is loaded), calls its TQTestPlugIn entry, registers its
// tests into the "All Tests" registry and runs them all, or only the test or
// suite named TEST. Prints every failure and a closing "N passed, N failed".
//
// The self-tests read their data from $TQBIN/TestData, so the runner refuses to
// start without TQBIN. Exit status: 0 when at least one test ran and none
// failed, 1 when a test failed or none ran, 2 when the runner could not start.
#include <dlfcn.h>

#include <cppunit/Exception.h>
#include <cppunit/Message.h>
#include <cppunit/SourceLine.h>
#include <cppunit/Test.h>
#include <cppunit/TestFailure.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/extensions/TestFactoryRegistry.h>
#include <cppunit/plugin/PlugInParameters.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "TQTestPlugIn.h"

namespace {

const char kProgram[] = "tq_test_runner";

void PrintFailure(const CppUnit::TestFailure& failure) {
    std::printf("FAILED %s (%s)\n", failure.failedTestName().c_str(), failure.isError() ? "error" : "assertion");
    const CppUnit::SourceLine where = failure.sourceLine();
    if (where.isValid()) std::printf("  at %s:%d\n", where.fileName().c_str(), where.lineNumber());
    if (const CppUnit::Exception* e = failure.thrownException()) {
        const CppUnit::Message& message = e->message();
        std::printf("  %s\n", message.shortDescription().c_str());
        for (int i = 0; i < message.detailCount(); ++i) std::printf("  - %s\n", message.detailAt(i).c_str());
    }
}

// Builds the tests, runs them and reports; the exit status.
int RunTests(class TQTestPlugIn& plugin, CppUnit::TestFactoryRegistry& registry, const char* only) {
    std::unique_ptr<CppUnit::Test> all(registry.makeTest());
    CppUnit::Test* chosen = all.get();
    if (only) {
        try {
            chosen = all->findTest(only);
        } catch (const std::exception&) {
            std::fprintf(stderr, "%s: the library has no test or suite named \"%s\"\n", kProgram, only);
            return 2;
        }
    }
    CppUnit::TestResult result;
    CppUnit::TestResultCollector collector;
    result.addListener(&collector);
    plugin.addListener(&result);
    chosen->run(&result);
    plugin.removeListener(&result);
    result.removeListener(&collector);

    for (const CppUnit::TestFailure* failure : collector.failures()) PrintFailure(*failure);
    const int failed = collector.testFailuresTotal();
    const int ran = collector.runTests();
    std::printf("%d passed, %d failed\n", ran - failed, failed);
    std::fflush(stdout);
    return ran > 0 && failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LIBRARY [TEST]\n", kProgram);
        return 2;
    }
    const char* tqbin = std::getenv("TQBIN");
    if (!tqbin || !*tqbin) {
        std::fprintf(stderr, "%s: TQBIN is not set; the tests read their data from $TQBIN/TestData\n", kProgram);
        return 2;
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, argv[1], dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<TQTestPlugInEntry>(dlsym(library, TQ_TEST_PLUGIN_ENTRY_NAME));
    class TQTestPlugIn* plugin = entry ? entry() : nullptr;
    if (!plugin) {
        std::fprintf(stderr, "%s: %s has no %s entry\n", kProgram, argv[1], TQ_TEST_PLUGIN_ENTRY_NAME);
        dlclose(library);
        return 2;
    }

    int status = 2;
    CppUnit::TestFactoryRegistry& registry = CppUnit::TestFactoryRegistry::getRegistry("All Tests");
    try {
        plugin->initialize(&registry, CppUnit::PlugInParameters());
        status = RunTests(*plugin, registry, argc == 3 ? argv[2] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: the plug-in threw an unknown exception\n", kProgram);
    }
    // Tests first, then the plug-in's registrations: nothing of the library may
    // be left in CppUnit's registries once it is closed.
    try {
        plugin->uninitialize(&registry);
    } catch (...) {
        std::fprintf(stderr, "%s: uninitialize threw\n", kProgram);
        status = 2;
    }
    dlclose(library);
    return status;
}
