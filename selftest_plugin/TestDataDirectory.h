// Internal to the self-test plug-in: the folder of its test-data files,
// $TQBIN/TestData, read once when the library is loaded.
#ifndef TQ_SELFTEST_TESTDATADIRECTORY_H
#define TQ_SELFTEST_TESTDATADIRECTORY_H

#include "core/fString.h"

// TQBIN followed by "/TestData"; "/TestData" when TQBIN was unset at load.
extern const TQSTRING::fString TestDataDirectory;

// TestDataDirectory + "/TQSpeechGrammar/" + the file name.
TQSTRING::fString TestDataPath(const char* file);

#endif
