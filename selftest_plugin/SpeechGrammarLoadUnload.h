// Internal to the self-test plug-in: grammar objects loaded the ways a client
// loads them (ABNF text, a concept-and-phrase buffer, a stored grammar object, a
// stored grammar set, a grammar file, a grammar log) give the reference parse
// trees and interpretations, and so do their copies.
//
// Data: SpeechGrammarLoadUnload.bts (two reference sets under the key prefixes
// SRGS_SOURCE_GRAMMAR and CONCEPT_PHRASE_GRAMMAR), RefDigitsGrammar.bts (a
// stored grammar set of one grammar) and ABNFRefDigits.gram, all in the
// test-data folder.
#ifndef TQ_SELFTEST_SPEECHGRAMMARLOADUNLOAD_H
#define TQ_SELFTEST_SPEECHGRAMMARLOADUNLOAD_H

#include <cppunit/TestFixture.h>

#include "clsTypedBTS.h"
#include "selftest_plugin/TQTestCaller.h"

class SpeechGrammar;

class SpeechGrammarLoadUnload : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SpeechGrammarLoadUnload);
    TQ_CPPUNIT_TEST(load_from_source_file);
    TQ_CPPUNIT_TEST(load_concept_phrase);
    TQ_CPPUNIT_TEST(load_from_ref_gram);
    CPPUNIT_TEST_SUITE_END();

public:
    // Opens SpeechGrammarLoadUnload.bts; a file that does not open leaves the
    // tree empty, and the tests that read it fail naming the file and key.
    SpeechGrammarLoadUnload();
    ~SpeechGrammarLoadUnload() override;

    void load_from_source_file();
    void load_concept_phrase();
    void load_from_ref_gram();

    clsTypedBTS m_testData;

private:
    // The case stored under `prefix`, checked on `loaded` and on the grammar
    // object read back from the prefix's canonical save, each with its copies.
    void CheckReferenceSet(SpeechGrammar& loaded, const char* prefix);
};

#endif
