// Test fixture shared by the tests that run every W3C SRGS test grammar: finds
// the grammars beside the checkout and skips, saying so, when they are absent or
// when no language pack is set ($GARBAGE is a built-in grammar that the pack
// supplies; the tests get the checkout's through TQLANG).
#ifndef TQ_TESTS_COMMON_W3CGRAMMARFIXTURE_H
#define TQ_TESTS_COMMON_W3CGRAMMARFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "grammar_sources/GrammarParser.h"

namespace tq_test {

class W3cGrammarFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("TQ_CONFORMANCE_DIR");
        dir_ = std::filesystem::path(root ? root : "") / "w3c-srgs";
        if (root == nullptr || !std::filesystem::is_directory(dir_))
            GTEST_SKIP() << "W3C grammars not found: TQ_CONFORMANCE_DIR/w3c-srgs (" << dir_.string() << ") is absent";
        if (clsGrammarParser::BuiltinGrammarPath == nullptr)
            GTEST_SKIP() << "TQLANG is not set: the grammars that use $GARBAGE need the language pack";
    }

    // Every .gram and .grxml file below the folder, in name order.
    std::vector<std::filesystem::path> GrammarFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".gram" || ext == ".grxml")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path dir_;
};

}  // namespace tq_test

#endif
