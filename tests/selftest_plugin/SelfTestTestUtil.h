// Helpers of the self-test plug-in's tests: CppUnit tests run the way a runner
// runs them, and the failure an assertion raises, as texts.
#ifndef TQ_TESTS_SELFTEST_TESTUTIL_H
#define TQ_TESTS_SELFTEST_TESTUTIL_H

#include <cppunit/Exception.h>
#include <cppunit/Message.h>
#include <cppunit/Test.h>
#include <cppunit/TestFailure.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <string>
#include <vector>

struct CppUnitFailure {
    std::string test;         // empty for an assertion caught directly
    std::string description;  // empty when nothing failed
    std::string details;      // the message's details, one per line
};

// Runs the test on a result with a collector; `ran` gets the number of tests run.
inline std::vector<CppUnitFailure> RunCppUnit(CppUnit::Test& test, int* ran = nullptr) {
    CppUnit::TestResult result;
    CppUnit::TestResultCollector collector;
    result.addListener(&collector);
    test.run(&result);
    std::vector<CppUnitFailure> failures;
    for (const CppUnit::TestFailure* f : collector.failures()) {
        const CppUnit::Message& m = f->thrownException()->message();
        failures.push_back({f->failedTestName(), m.shortDescription(), m.details()});
    }
    if (ran) *ran = collector.runTests();
    return failures;
}

// The failure the body's assertion raises; an empty description when it passes.
template <class Body>
CppUnitFailure AssertionOf(Body&& body) {
    try {
        body();
    } catch (const CppUnit::Exception& e) {
        return {"", e.message().shortDescription(), e.message().details()};
    }
    return {};
}

#endif
