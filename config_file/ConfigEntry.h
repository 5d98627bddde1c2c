// One configuration value, kept as text and converted to and from a double or a
// std::string; and the trimming the file reader applies to names and values.
#ifndef TQ_CONFIG_FILE_CONFIGENTRY_H
#define TQ_CONFIG_FILE_CONFIGENTRY_H

#include <string>

// A copy of `text` without the characters of `set` at its end and its beginning.
std::string trim(const std::string& text, const char* set);

class ConfigEntry {
public:
    ConfigEntry();
    ConfigEntry(const char* text);  // null reads as ""
    ConfigEntry(const std::string& text);
    ConfigEntry(const ConfigEntry& other);
    ConfigEntry(double number);

    ConfigEntry& operator=(const std::string& text);
    ConfigEntry& operator=(const ConfigEntry& other);
    ConfigEntry& operator=(double number);

    // strtod of the text: the longest numeric prefix, 0 when there is none.
    operator double() const;
    operator std::string() const;

private:
    std::string text_;
};

#endif
