// GUIDs from libuuid's random generator.
#include "clsGUID.h"

#include <uuid/uuid.h>

#include <cstring>

clsGUID::clsGUID() { std::memset(bytes_, 0, sizeof bytes_); }

void clsGUID::set_bytes(const unsigned char (&b)[16]) { std::memcpy(bytes_, b, sizeof bytes_); }

bool clsGUID::is_nil() const {
    for (unsigned char b : bytes_)
        if (b != 0) return false;
    return true;
}

std::string clsGUID::to_string() const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(38);
    s += '{';
    // Bytes are printed in stored order, high nibble first, so 0x3F gives "3F". Hyphens before
    // bytes 4, 6, 8 and 10 make groups of 8-4-4-4-12 digits: 32 digits, 4 hyphens and 2 braces
    // fill the 38 reserved characters.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[bytes_[i] >> 4];
        s += kHex[bytes_[i] & 0x0F];
    }
    s += '}';
    return s;
}

int create_guid(clsGUID& guid) {
    uuid_t raw;
    uuid_generate_random(raw);
    // Built in a local, so `guid` keeps its old value on failure.
    clsGUID made;
    made.set_bytes(raw);
    if (made.is_nil()) return -1;  // no generator gives this; treat it as a failure
    guid = made;
    return 0;
}
