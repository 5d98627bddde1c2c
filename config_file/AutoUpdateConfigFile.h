// A ConfigFile that re-reads its file on a worker thread every 20000 ms, so keys
// added to the file while the program runs become visible; values of keys already
// read never change. The worker is stopped first thing in the destructor.
#ifndef TQ_CONFIG_FILE_AUTOUPDATECONFIGFILE_H
#define TQ_CONFIG_FILE_AUTOUPDATECONFIGFILE_H

#include <string>

#include "clsTQThread.h"
#include "config_file/ConfigFile.h"
#include "core/UtilityHolders.h"

class AutoUpdateConfigFile : public ConfigFile,
                             public TQLib::clsTQThread,
                             clsCWatch<AutoUpdateConfigFile> {
public:
    // Throws "config file not found" (before any worker exists) when the file
    // cannot be opened.
    explicit AutoUpdateConfigFile(const std::string& fileName);
    ~AutoUpdateConfigFile() override;

protected:
    // One reading pass. A failed pass (file gone) is dropped; the next interval tries again.
    int Thread() override;

private:
    std::string fileName_;
};

#endif
