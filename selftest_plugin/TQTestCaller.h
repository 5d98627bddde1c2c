// Internal to the self-test plug-in: the test case every registered self-test
// runs through, one fixture instance per test, and the suite macro that adds one.
#ifndef TQ_SELFTEST_TQTESTCALLER_H
#define TQ_SELFTEST_TQTESTCALLER_H

#include <cppunit/TestCase.h>
#include <cppunit/extensions/HelperMacros.h>
#include <string>

template <class Fixture>
class TQTestCaller : public CppUnit::TestCase {
public:
    typedef void (Fixture::*TestMethod)();

    // Takes the fixture: it is deleted with the caller.
    TQTestCaller(const std::string& name, TestMethod test, Fixture* fixture)
        : CppUnit::TestCase(name), m_ownFixture(true), m_fixture(fixture), m_test(test) {}

    ~TQTestCaller() override {
        if (m_ownFixture && m_fixture) delete m_fixture;
    }

    void runTest() override { (m_fixture->*m_test)(); }
    void setUp() override { m_fixture->setUp(); }
    void tearDown() override { m_fixture->tearDown(); }

    TQTestCaller(const TQTestCaller&) = delete;
    TQTestCaller& operator=(const TQTestCaller&) = delete;

private:
    bool m_ownFixture;
    Fixture* m_fixture;
    TestMethod m_test;
};

// Between CPPUNIT_TEST_SUITE and CPPUNIT_TEST_SUITE_END: adds the test method on
// a fixture of its own.
#define TQ_CPPUNIT_TEST(testMethod)                                                                         \
    CPPUNIT_TEST_SUITE_ADD_TEST((new TQTestCaller<TestFixtureType>(context.getTestNameFor(#testMethod),    \
                                                                   &TestFixtureType::testMethod,           \
                                                                   context.makeFixture())))

#endif
