// Fuzz target of URI resolution: the input holds a reference and a base,
// separated by the first NUL (no NUL: the base is the working directory).
// Resolution, decoding and joining take any text; a resolved URI must resolve
// again to itself against any base.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uritools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string reference = input.substr(0, cut);
    const std::string base = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    T_URI record;
    const int result = ResolveURI(record, reference.c_str(), base.c_str());
    if (result == URITOOLS_OK && record.hasScheme) {
        T_URI again;
        if (ResolveURI(again, record.uri.c_str(), "file:///elsewhere/") != URITOOLS_OK || again.uri != record.uri)
            std::abort();
    }
    std::string decoded = reference;
    DecodeURI(decoded);
    std::string joined = base;
    ConcatenateCanonicalize(joined, reference);
    std::string inPlace = reference;
    ResolveURI(inPlace, base.c_str());
    return 0;
}
