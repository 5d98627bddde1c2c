// Seed corpora of the fuzz targets: a seed is an optional prefix (option bytes
// the target reads first) followed by a typed-record-tree image.
#ifndef TQ_TESTS_FUZZ_SEEDFILES_H
#define TQ_TESTS_FUZZ_SEEDFILES_H

#include <fstream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"

namespace tq_fuzz {

inline bool WriteSeed(const std::string& folder, const char* name, const clsTypedBTS& record,
                      const std::string& prefix = "") {
    std::vector<unsigned char> image;
    if (record.WriteBTSImage(image) != 0) return false;
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << prefix;
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace tq_fuzz

#endif
