// Reading passes and lookups of the configuration file.
#include "config_file/ConfigFile.h"

#include <cstdio>
#include <fstream>

namespace {

// The \r matters for files with CRLF line ends, since getline takes off only the \n.
const char* const kBlanks = " \t\r\n";

}  // namespace

ConfigFile::ConfigFile(const std::string& fileName) : fileName_(fileName) {
    if (!ReadPass()) {
        std::printf("FATAL : ConfigFile %s not found\n", fileName_.c_str());
        std::fflush(stdout);
        throw "config file not found";
    }
}

void ConfigFile::Update() {
    if (!ReadPass())
        throw "config file not found ";
}

bool ConfigFile::ReadPass() {
    // Held for the whole pass, so lookups on other threads wait until the file has been read.
    clsMomentaryLock hold(&lock_);
    std::ifstream file(fileName_.c_str());
    if (!file.is_open())
        return false;

    // Entries ahead of the first section header get an empty section, so their key is "/name".
    std::string section;
    std::string line;
    while (std::getline(file, line)) {
        // Lines are judged by their first character as read, before trimming.
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::string::size_type close = line.find(']');
            // Without a closing bracket the rest of the line is the name: "[audio" and "[audio] x"
            // both give "audio".
            const std::string::size_type end = close == std::string::npos ? line.size() : close;
            section = trim(line.substr(1, end - 1), kBlanks);
            continue;
        }
        // Only the first equals sign splits, so "opt = a=b" stores "a=b" under "opt".
        const std::string::size_type equals = line.find('=');
        std::string name, value;
        if (equals == std::string::npos) {
            name = trim(line, kBlanks);
            value = name;
        } else {
            name = trim(line.substr(0, equals), kBlanks);
            value = trim(line.substr(equals + 1), kBlanks);
        }
        // std::map does not move its nodes on insertion, which keeps references from earlier
        // lookups valid.
        entries_.emplace(section + "/" + name, ConfigEntry(value));  // first occurrence wins
    }
    return true;
}

ConfigEntry& ConfigFile::Value(const std::string& section, const std::string& name) {
    clsMomentaryLock hold(&lock_);
    const auto found = entries_.find(section + "/" + name);
    if (found == entries_.end())
        throw "does not exist";
    // The lock ends here and the caller uses the entry without it, which relies on passes not
    // writing to stored entries.
    return found->second;
}

ConfigEntry& ConfigFile::Value(const std::string& section, const std::string& name,
                               double defaultValue) {
    // The default passes through six-digit text, so 0.1234567 comes back as 0.123457.
    return ValueOrStore(section, name, ConfigEntry(defaultValue));
}

ConfigEntry& ConfigFile::Value(const std::string& section, const std::string& name,
                               const std::string& defaultValue) {
    return ValueOrStore(section, name, ConfigEntry(defaultValue));
}

ConfigEntry& ConfigFile::ValueOrStore(const std::string& section, const std::string& name,
                                      const ConfigEntry& defaultValue) {
    // Held across the inner lookup (which enters again) so no pass can slip in
    // between the miss and the store.
    clsMomentaryLock hold(&lock_);
    // A miss is recognised by the thrown type alone: if Value threw anything but a C string, the
    // default would not be stored and the exception would reach the caller.
    try {
        return Value(section, name);
    } catch (const char*) {
        return entries_.emplace(section + "/" + name, defaultValue).first->second;
    }
}
