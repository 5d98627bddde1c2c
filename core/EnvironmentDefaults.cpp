// Environment defaults applied at library load: the built-in table for the loading
// component, overridden by the component's first section of the settings file, then
// exported with setenv and recorded by the flag variable.
// Runs from load-time initialisers, so this file holds no static objects of its own:
// every table below is constant data.
#include "core/EnvironmentDefaults.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

struct DefaultRow {
    const char* component;
    const char* key;
    const char* value;
};

// TQBIN is added for every component before these rows.
const DefaultRow kDefaultRows[] = {
    {"SRE", "LOGSDIR", "/var/log/tesqoran/engine"},
    {"SRE", "LANGDIR", "/etc/tesqoran/Lang"},
    {"SRE", "CACHEDIR", "/var/tesqoran/grammar_cache"},
    {"SRE", "SRE_SERVER_CONFIG", "/etc/tesqoran/sre_server.conf"},
    {"SRE", "SERVER_CACHE_CONFIG", "/etc/tesqoran/server_cache.conf"},
    {"CLIENT", "LOGSDIR", "/var/log/tesqoran/client"},
    {"CLIENT", "LANGDIR", "/etc/tesqoran/Lang"},
    {"CLIENT", "RESPONSEDIR", "/var/tesqoran/responses"},
    {"CLIENT", "CLIENT_PROP_CONFIG", "/etc/tesqoran/client_property.conf"},
    {"MRCP", "MRCP_CONFIG", "/etc/tesqoran/mrcp.conf"},
    {"MRCP", "TQMRCPLOGS", "/var/log/tesqoran/mrcp"},
    {"MRCP", "LANGDIR", "/etc/tesqoran/Lang"},
    {"MRCP", "RESPONSEDIR", "/var/tesqoran/responses"},
    {"MSVR", "MSVR_CONFIG", "/etc/tesqoran/mediaserver.conf"},
    {"MSVR", "TQMSVRLOGS", "/var/log/tesqoran/mediaserver"},
    {"MSVR", "LANGDIR", "/etc/tesqoran/Lang"},
    {"MSVR", "RESPONSEDIR", "/var/tesqoran/responses"},
};

struct ExportedName {
    const char* key;
    const char* variable;
};

// Keys exported under another name; every other key is exported as itself.
const ExportedName kExportedNames[] = {
    {"LANGDIR", "TQLANG"},
    {"RESPONSEDIR", "TQRESPONSE"},
    {"LOGSDIR", "TQLOGS"},
    {"CACHEDIR", "TQCACHE"},
};

const char kTrimSet[] = " \t\r\n";

const char* ExportedNameOf(const std::string& key) {
    for (const ExportedName& e : kExportedNames)
        if (key == e.key) return e.variable;
    return key.c_str();
}

std::string Trim(const std::string& s) {
    const std::string::size_type first = s.find_first_not_of(kTrimSet);
    if (first == std::string::npos) return std::string();
    const std::string::size_type last = s.find_last_not_of(kTrimSet);
    return s.substr(first, last - first + 1);
}

std::string UpperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Overrides table values from the component's first section; keys the table lacks
// are ignored, so the file cannot add variables.
void ReadSettings(std::ifstream& in, const std::string& section,
                  std::map<std::string, std::string>& table) {
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        // Comment marks count only in the first column of the raw line.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (inSection) break;
            const std::string::size_type close = line.find(']', 1);
            const std::string name =
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (UpperCase(Trim(name)) == section) inSection = true;
            continue;
        }
        if (!inSection) continue;
        const std::string::size_type eq = line.find('=');
        std::string key, value;
        if (eq == std::string::npos) {
            key = value = line;
        } else {
            key = line.substr(0, eq);
            value = line.substr(eq + 1);
        }
        auto it = table.find(UpperCase(Trim(key)));
        if (it != table.end()) it->second = Trim(value);
    }
}

[[noreturn]] void FailSetenv(int err) {
    const char* message;
    switch (err) {
    case ENOMEM:
        message = "ERROR: Unable to set program parameter. Out of allowed memory.\n";
        break;
    case EINVAL:
        message = "ERROR: Attempt to set a program parameter using an invalid key.\n";
        break;
    default:
        message = "ERROR: Unknown error while setting program parameters.\n";
        break;
    }
    std::fputs(message, stderr);
    std::exit(-1);
}

}  // namespace

void BuildEnvironmentDefaults(const char* component, std::map<std::string, std::string>& table) {
    table.clear();
    table["TQBIN"] = "/usr/bin";
    if (component == nullptr) return;
    for (const DefaultRow& row : kDefaultRows)
        if (std::strcmp(component, row.component) == 0) table[row.key] = row.value;
}

int ApplyEnvironmentDefaults(const char* component) {
    return ApplyEnvironmentDefaults(component, TQ_SETTINGS_FILE_PATH);
}

int ApplyEnvironmentDefaults(const char* component, const char* settingsPath) {
    if (component == nullptr) return 0;

    // Only the exact upper-case names re-apply on every load.
    const char* flag = std::getenv(TQ_ENV_FLAG_NAME);
    if (flag != nullptr && std::strcmp(flag, "DEFINED") == 0 &&
        std::strcmp(component, "MRCP") != 0 && std::strcmp(component, "MSVR") != 0)
        return 1;

    if (component[0] == '\0') return 0;

    const std::string section = UpperCase(component);
    std::map<std::string, std::string> table;
    BuildEnvironmentDefaults(section.c_str(), table);

    if (settingsPath == nullptr) return 0;
    std::ifstream in(settingsPath);
    if (!in.is_open()) return 0;
    ReadSettings(in, section, table);
    in.close();

    for (const auto& entry : table) {
        if (setenv(ExportedNameOf(entry.first), entry.second.c_str(), 1) != 0)
            FailSetenv(errno);
    }
    if (setenv(TQ_ENV_FLAG_NAME, "DEFINED", 1) != 0)
        std::fputs("WARNING: Unknown error while setting flag env var.\n", stderr);
    return 1;
}

const char* LoadingComponentName() {
    // Weak reference: the array's address is null when the loading program does not
    // define it, so the address itself is the answer.
    return g_TESQORAN_PACKAGE_NAME;
}
