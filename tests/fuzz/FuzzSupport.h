// Shared pieces of the fuzz targets (each target is one translation unit that
// includes this once): the sanitizer options, a typed record tree read leniently
// from fuzz bytes, and a scratch file for readers that take a path. Internal to
// the fuzz targets.
#ifndef TQ_TESTS_FUZZ_FUZZSUPPORT_H
#define TQ_TESTS_FUZZ_FUZZSUPPORT_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "clsTypedBTS.h"

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

namespace fuzz {

// Reads a typed record tree from bytes laid out as a tree image (see
// clsTypedBTS.cpp), but never refuses: the header is optional, and fields, texts
// and counts that run past the end are taken as far as the bytes go. Mutations
// of an image seed thus stay trees, and reach the readers behind the image
// reader instead of stopping at it.
class LenientTree {
public:
    LenientTree(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    void Read(clsTypedBTS& out) {
        if (end_ - p_ >= 4 && std::memcmp(p_, "TQBT", 4) == 0) p_ += end_ - p_ >= 8 ? 8 : end_ - p_;
        ReadTree(out, 1);
    }

private:
    uint64_t Take(int width) {
        uint64_t v = 0;
        for (int i = 0; i < width && p_ < end_; ++i) v |= static_cast<uint64_t>(*p_++) << (8 * i);
        return v;
    }
    std::string TakeBytes(uint64_t n) {
        const size_t left = static_cast<size_t>(end_ - p_);
        const size_t taken = n < left ? static_cast<size_t>(n) : left;
        std::string bytes(reinterpret_cast<const char*>(p_), taken);
        p_ += taken;
        return bytes;
    }
    void ReadTree(clsTypedBTS& out, int depth) {
        for (uint64_t count = Take(8); count > 0 && p_ < end_; --count) {
            const std::string key = TakeBytes(Take(4));  // a NUL ends the key early
            const long index = static_cast<long>(static_cast<int64_t>(Take(8)));
            switch ((Take(1) + 3) % 4 + 1) {
            case clsTypedBTS::BTS_VOID: {
                const std::string bytes = TakeBytes(Take(8));
                out.AddVoid(bytes.data(), bytes.size(), key.c_str(), index);
                break;
            }
            case clsTypedBTS::BTS_STRING:
                out.AddString(TakeBytes(Take(8)).c_str(), key.c_str(), index);
                break;
            case clsTypedBTS::BTS_INT:
                out.AddInt(static_cast<unsigned long>(Take(4)), key.c_str(), index);
                break;
            default: {
                clsTypedBTS nested(4096);
                if (depth + 1 < clsTypedBTS::kMaxDepth) ReadTree(nested, depth + 1);
                out.AddBTS(nested, key.c_str(), index, 0);
            }
            }
        }
    }

    const uint8_t* p_;
    const uint8_t* end_;
};

// A file of this process that a target rewrites with each input.
class ScratchFile {
public:
    explicit ScratchFile(const char* name)
        : path_(std::string("/tmp/tq_fuzz_") + std::to_string(getpid()) + "_" + name) {}
    ~ScratchFile() { std::remove(path_.c_str()); }

    const std::string& Write(const uint8_t* data, size_t size) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            if (size > 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return path_;
    }

private:
    std::string path_;
};

}  // namespace fuzz

#endif
