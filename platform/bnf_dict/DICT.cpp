// Pronunciation dictionary over plain text files.
#include "DICT.h"

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Reads word and pronunciation lines into a map and hands out the variations of one word as a
// null-terminated array of C strings. A dictionary name is checked and turned into a path under
// the process-wide folder, which is reached through a mutex. CreateList finds words once
// LoadDictionary has filled the map. The array entries point into strings that the map owns, so a
// new load ends their life.
const char kExtension[] = ".dict";
const size_t kMaxNameLength = 64;

std::mutex& DirectoryLock() {
    static std::mutex lock;
    return lock;
}

std::string& Directory() {
    static std::string directory;
    return directory;
}

std::string UpperAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The file of a dictionary name, or "" when the name is not a plain file name or
// no folder is set.
std::string DictionaryPath(const char* name) {
    if (!name || !*name) return std::string();
    std::string n(name);
    if (n.size() > kMaxNameLength) return std::string();
    for (unsigned char c : n)
        if (!std::isalnum(c) && c != '_' && c != '-') return std::string();
    // Takes a copy through the locking getter, so the mutex is free again before any file is
    // opened.
    const std::string dir = DICT::DictionaryDirectory();
    if (dir.empty()) return std::string();
    return dir + "/" + n + kExtension;
}

}  // namespace

struct DICT::Impl {
    std::map<std::string, std::vector<std::string>> words;  // upper-cased word -> variations
    std::vector<char*> list;                                // current variations + null
};

DICT::DICT() : variations(nullptr), impl_(new Impl) {
    impl_->list.push_back(nullptr);
    variations = impl_->list.data();
}

DICT::~DICT() { delete impl_; }

void DICT::SetDictionaryDirectory(const char* directory) {
    std::lock_guard<std::mutex> guard(DirectoryLock());
    Directory() = directory ? directory : "";
}

std::string DICT::DictionaryDirectory() {
    std::lock_guard<std::mutex> guard(DirectoryLock());
    return Directory();
}

int DICT::IsLanguageAvailable(const char* name) {
    const std::string path = DictionaryPath(name);
    if (path.empty()) return -1;
    std::ifstream in(path);
    return in.good() ? 0 : -1;
}

int DICT::LoadDictionary(const char* name) {
    // The list is reset before the words are cleared, so `variations` never points at freed
    // strings. After a failed load it holds just the null entry.
    impl_->list.assign(1, nullptr);
    variations = impl_->list.data();
    impl_->words.clear();
    const std::string path = DictionaryPath(name);
    if (path.empty()) return -1;
    std::ifstream in(path);
    if (!in) return -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string word = Trim(line.substr(0, tab));
        const std::string pron = Trim(line.substr(tab + 1));
        if (word.empty() || pron.empty()) continue;
        // The key is upper-cased, so lines for "Read" and "READ" add to one entry.
        impl_->words[UpperAscii(word)].push_back(pron);
    }
    return 0;
}

int DICT::CreateList(const char* word) {
    impl_->list.assign(1, nullptr);
    if (word) {
        auto found = impl_->words.find(UpperAscii(word));
        if (found != impl_->words.end()) {
            impl_->list.clear();
            // These point straight into the map's strings, and find() adds no entry, so looking up
            // a word changes nothing in the map.
            for (std::string& p : found->second) impl_->list.push_back(&p[0]);
            impl_->list.push_back(nullptr);
        }
    }
    // Fetched again because push_back may have moved the buffer.
    variations = impl_->list.data();
    return NumberOfVariations();
}

// The null entry is not counted: two pronunciations make a list of three and the result 2, and an
// unknown or null word gives 0.
int DICT::NumberOfVariations() const { return static_cast<int>(impl_->list.size()) - 1; }
