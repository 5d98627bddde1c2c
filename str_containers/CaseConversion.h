// In-place case conversion of a std::string. The second argument is accepted for
// callers that pass a locale or a locale name; the conversion always follows the
// process's current C character classification (toupper/tolower).
#ifndef TQ_STR_CONTAINERS_CASECONVERSION_H
#define TQ_STR_CONTAINERS_CASECONVERSION_H

#include <locale>
#include <string>

std::string& ToUpperCase(std::string& text, const std::string& unused);
std::string& ToUpperCase(std::string& text, const std::locale& unused);
std::string& ToLowerCase(std::string& text, const std::string& unused);
std::string& ToLowerCase(std::string& text, const std::locale& unused);

#endif
