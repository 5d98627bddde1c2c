// Configuration values and trimming.
#include "config_file/ConfigEntry.h"

#include <cstdlib>
#include <sstream>

namespace {

// General notation, six significant digits: what a default-formatted stream writes.
std::string FormatNumber(double number) {
    std::ostringstream out;
    // Digits past the sixth are lost: 1234567 is kept as "1.23457e+06" and reads back as 1234570.
    out << number;
    return out.str();
}

}  // namespace

std::string trim(const std::string& text, const char* set) {
    std::string result = text;
    // A null set means no trimming, and the copy goes back unchanged.
    if (set == nullptr)
        return result;
    const std::string::size_type last = result.find_last_not_of(set);
    // Text made up only of characters in the set skips this erase and is emptied by the npos
    // branch below.
    if (last != std::string::npos)
        result.erase(last + 1);
    const std::string::size_type first = result.find_first_not_of(set);
    if (first == std::string::npos)
        result.clear();
    else
        result.erase(0, first);
    return result;
}

ConfigEntry::ConfigEntry() = default;
ConfigEntry::ConfigEntry(const char* text) : text_(text != nullptr ? text : "") {}
ConfigEntry::ConfigEntry(const std::string& text) : text_(text) {}
ConfigEntry::ConfigEntry(const ConfigEntry& other) = default;
ConfigEntry::ConfigEntry(double number) : text_(FormatNumber(number)) {}

ConfigEntry& ConfigEntry::operator=(const std::string& text) {
    text_ = text;
    return *this;
}

ConfigEntry& ConfigEntry::operator=(const ConfigEntry& other) = default;

ConfigEntry& ConfigEntry::operator=(double number) {
    text_ = FormatNumber(number);
    return *this;
}

// "1.5 s" gives 1.5. Text with no number gives the same 0 as a real "0", so a caller that must
// tell them apart has to read the string form.
ConfigEntry::operator double() const { return std::strtod(text_.c_str(), nullptr); }

ConfigEntry::operator std::string() const { return text_; }
