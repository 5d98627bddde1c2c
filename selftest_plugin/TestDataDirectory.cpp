// The self-tests' data folder. Read during the library's static initialisation;
// the library's start-up has applied the environment defaults by then.
#include "selftest_plugin/TestDataDirectory.h"

#include <cstdlib>

namespace {

TQSTRING::fString ReadTestDataDirectory() {
    TQSTRING::fString folder(std::getenv("TQBIN"));
    folder += "/TestData";
    return folder;
}

}  // namespace

const TQSTRING::fString TestDataDirectory = ReadTestDataDirectory();

TQSTRING::fString TestDataPath(const char* file) {
    return TestDataDirectory + "/TQSpeechGrammar/" + file;
}
