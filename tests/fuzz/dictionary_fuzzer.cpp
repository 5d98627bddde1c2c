// Fuzz target of pronunciation dictionaries: the input is written to a
// dictionary file that DICT loads; words taken from the input are looked up.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "DICT.h"

namespace {

// The dictionary folder of this process, removed with its file at exit.
struct Folder {
    Folder() : path("/tmp/tq_fuzz_dict_" + std::to_string(getpid())) {
        mkdir(path.c_str(), 0700);
        DICT::SetDictionaryDirectory(path.c_str());
    }
    ~Folder() {
        std::remove((path + "/Fuzz.dict").c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

const std::string& Directory() {
    static const Folder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Directory() + "/Fuzz.dict";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    DICT dictionary;
    if (dictionary.LoadDictionary("Fuzz") != 0) return 0;
    // Every line's first field is a word the file may define.
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start < text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, text.find('\t', start) < end ? text.find('\t', start) - start
                                                                                 : end - start);
        const int n = dictionary.CreateList(word.c_str());
        for (int i = 0; i < n; ++i)
            if (dictionary.variations[i] == nullptr) __builtin_trap();
        start = end + 1;
    }
    return 0;
}
