// Periodic reload of a configuration file.
#include "config_file/AutoUpdateConfigFile.h"

#include <exception>

namespace {

const unsigned long kReloadIntervalMs = 20000;
const unsigned long kStopWaitMs = 30000;

}  // namespace

AutoUpdateConfigFile::AutoUpdateConfigFile(const std::string& fileName)
    : ConfigFile(fileName), TQLib::clsTQThread(0x200000), fileName_(fileName) {
    SetInterval(kReloadIntervalMs);
    Start(true, "AutoUpdateConfigFile()AutoUpdateConfigFile");
}

AutoUpdateConfigFile::~AutoUpdateConfigFile() {
    // Before any member goes, so no pass runs on a half-destroyed object.
    Stop(kStopWaitMs);
}

int AutoUpdateConfigFile::Thread() {
    // A vanished or unreadable file only means this pass adds nothing; it must
    // not end the program, so the failure stays on the worker.
    try {
        Update();
    } catch (const char*) {
    } catch (const std::exception&) {
    }
    return 0;
}
