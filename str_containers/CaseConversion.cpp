// In-place case conversion, byte by byte through the C character functions.
#include "str_containers/CaseConversion.h"

#include <cctype>

namespace {

// toupper/tolower take an int that must be EOF or an unsigned char value; a plain
// char above 0x7F is negative here and would be undefined, hence the cast.
template <int (*Convert)(int)>
std::string& ConvertBytes(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string& ToUpperCase(std::string& text, const std::string&) { return ConvertBytes<std::toupper>(text); }
std::string& ToUpperCase(std::string& text, const std::locale&) { return ConvertBytes<std::toupper>(text); }
std::string& ToLowerCase(std::string& text, const std::string&) { return ConvertBytes<std::tolower>(text); }
std::string& ToLowerCase(std::string& text, const std::locale&) { return ConvertBytes<std::tolower>(text); }
