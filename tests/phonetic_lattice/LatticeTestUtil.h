// Helpers of the phonetic-lattice tests: the bytes of stream maps and detection
// records written by hand, and reads of a record's raw blocks.
#ifndef TQ_TESTS_PHONETIC_LATTICE_LATTICETESTUTIL_H
#define TQ_TESTS_PHONETIC_LATTICE_LATTICETESTUTIL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_api/PhoneticLatticeGrammar.h"

namespace lattice_test {

// A 32-bit little-endian value.
inline std::string Le32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 24)};
}

// A text with its 0 byte.
inline std::string Z(const char* text) { return std::string(text, std::strlen(text) + 1); }

struct Stream {
    const char* id;
    int32_t threshold;
    const char* pronunciation;
};

// The map Compile writes: one group of one entry per stream.
inline std::string MapOf(const std::vector<Stream>& streams) {
    std::string map;
    for (const Stream& s : streams) map += Z(s.id) + Le32(s.threshold) + Z(s.pronunciation) + Le32(-1);
    return map;
}

// The raw block under `key`, or "<none>" when the tree has none.
inline std::string Block(const clsTypedBTS& record, const char* key) {
    const void* p = record.GetVoid(key, -1);
    if (p == nullptr) return "<none>";
    return std::string(static_cast<const char*>(p), record.GetDataSize(key, -1));
}

inline std::string WeightBytes(float w) {
    uint32_t bits = 0;
    std::memcpy(&bits, &w, sizeof bits);
    return Le32(static_cast<int32_t>(bits));
}

// A 12-byte detection record.
inline std::string DetectionBytes(int32_t index, int32_t score, uint16_t first, uint16_t second) {
    return Le32(index) + Le32(score) + std::string{static_cast<char>(first), static_cast<char>(first >> 8),
                                                   static_cast<char>(second), static_cast<char>(second >> 8)};
}

inline void AddBlock(clsTypedBTS& record, const char* key, const std::string& bytes) {
    record.AddVoid(bytes.data(), bytes.size(), key, -1);
}

}  // namespace lattice_test

#endif
