// A key/value configuration file with sections, read into memory.
//
//   # or ; in the first column   comment
//   [section]                    following entries belong to "section"
//   name = value                 key "section/name"
//
// Names, values and section names are trimmed of blanks, tabs, CR and LF. The first
// occurrence of a key wins, and a reading pass only ever adds keys, so a
// ConfigEntry& handed out stays valid and unchanged for the object's lifetime.
// Failures are thrown as C strings (const char*).
#ifndef TQ_CONFIG_FILE_CONFIGFILE_H
#define TQ_CONFIG_FILE_CONFIGFILE_H

#include <map>
#include <string>

#include "config_file/ConfigEntry.h"
#include "core/clsCS.h"

class ConfigFile {
public:
    // Reads the file; when it cannot be opened, prints
    // "FATAL : ConfigFile <name> not found" and throws "config file not found".
    explicit ConfigFile(const std::string& fileName);

    // Reads the file again, adding keys not yet present; throws
    // "config file not found " (and changes nothing) when it cannot be opened.
    void Update();

    // Throws "does not exist" when section/name is missing.
    ConfigEntry& Value(const std::string& section, const std::string& name);
    // A missing key is stored with the default, which then stays for good.
    ConfigEntry& Value(const std::string& section, const std::string& name, double defaultValue);
    ConfigEntry& Value(const std::string& section, const std::string& name,
                       const std::string& defaultValue);

private:
    bool ReadPass();  // false when the file cannot be opened
    ConfigEntry& ValueOrStore(const std::string& section, const std::string& name,
                              const ConfigEntry& defaultValue);

    std::map<std::string, ConfigEntry> entries_;
    clsCS lock_;
    std::string fileName_;
};

#endif
