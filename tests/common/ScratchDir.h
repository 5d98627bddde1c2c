// A scratch folder under the system's temporary folder, removed with everything
// in it when the object goes. Path() is "" when it could not be made.
#ifndef TQ_TESTS_COMMON_SCRATCHDIR_H
#define TQ_TESTS_COMMON_SCRATCHDIR_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace tq_test {

class ScratchDir {
public:
    // `prefix` begins the folder's name.
    explicit ScratchDir(const char* prefix = "tq_test") {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "_XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }

    // Writes `bytes` to `name` inside the folder; the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string full = path_ + "/" + name;
        if (FILE* f = std::fopen(full.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return full;
    }

private:
    std::string path_;
};

}  // namespace tq_test

#endif
