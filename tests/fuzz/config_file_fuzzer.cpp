// Fuzz target of configuration files: the input is written to a file that a
// ConfigFile reads, then re-reads; every key it can name is asked for with and
// without defaults, as text and as a number.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "config_file/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("config.conf");
    const std::string& path = file.Write(data, size);
    try {
        ConfigFile config(path);
        config.Update();
        // Section and name taken from the input's first line, as a reader would ask.
        const std::string text(reinterpret_cast<const char*>(data), size);
        const std::string line = text.substr(0, text.find('\n'));
        const size_t cut = line.size() / 2;
        const std::string section = line.substr(0, cut), name = line.substr(cut);
        try {
            const std::string value = config.Value(section, name);
            (void)value;
        } catch (const char*) {
        }
        const double number = config.Value(section, name, 1.5);
        const std::string textValue = config.Value(section, name + "x", std::string("default"));
        (void)number;
        (void)textValue;
    } catch (const char*) {
    }
    return 0;
}
