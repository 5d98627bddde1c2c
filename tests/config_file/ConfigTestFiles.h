// Test helpers: a private temporary folder for configuration files, and the text
// of a thrown C-string exception.
#ifndef TQ_TESTS_CONFIG_FILE_CONFIGTESTFILES_H
#define TQ_TESTS_CONFIG_FILE_CONFIGTESTFILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

class ConfigFileDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tq_config_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const auto& f : written_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }

    // Writes `text` as the whole file, replacing it in one step (rename), so a
    // reader on another thread sees either the old or the new file.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        const std::string temp = path + ".tmp";
        {
            std::ofstream out(temp.c_str(), std::ios::binary | std::ios::trunc);
            out << text;
        }
        EXPECT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
        written_.push_back(path);
        return path;
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::vector<std::string> written_;
};

// The text of a const char* thrown by `f`, or "<nothing thrown>".
inline std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "<nothing thrown>";
}

#endif
