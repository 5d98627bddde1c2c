// The compiled grammar's stored image and its tokenisations, held against
// digests recorded once in tests/data/parsing/compiled_digests.tsv: the W3C
// grammars, the built-in pack, generated word lists and nested grammars, and a
// few grammars of awkward words. Each row gives the digest of the image right
// after compiling without a language, of the image after recompiling with the
// header's language (the test dictionary gives pronunciations), and of every
// token list the tokeniser makes of the grammar's sentences. The images are
// compared with the header's base left out, so that they do not depend on
// where the grammars lie.
//
// A change to the compile or the tokeniser that keeps its results keeps these
// digests. To record them anew after a change meant to alter the results, run
// with TQ_RECORD_COMPILED_DIGESTS set to the file to write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DICT.h"
#include "bench/GrammarGenerators.h"
#include "clsTypedBTS.h"
#include "common/W3cCases.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"
#include "parsing/CompiledGrammar.h"

namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits, as 16 hex digits.
std::string Digest(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// The image with the header written anew without its base (the folder or
// file the grammar came from, which differs between checkouts); the stored
// tables are taken over as they are.
std::string ImageBytes(CompiledGrammar& compiled) {
    compiled.header.Base("");
    compiled.SetRoot("");
    std::vector<unsigned char> bytes;
    compiled.SREGrammarFormat().WriteBTSImage(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Every token list of every sentence: words, out-of-vocabulary marks and
// pronunciations, with the count and the stop code of each tokenisation.
std::string Tokenisations(TextTokeniser& tokeniser, const std::vector<std::string>& sentences) {
    std::ostringstream out;
    for (const std::string& s : sentences) {
        const int n = tokeniser.TokeniseText(s.c_str());
        out << s << " -> " << n << " rc " << tokeniser.LastParseResult() << "\n";
        for (unsigned i = 0; i < tokeniser.NumberOfTokenLists(); ++i) {
            SpeechTokenList& list = tokeniser.GetTokenList(i);
            for (int k = 0; k < list.NumberOfTokens(); ++k) {
                const SpeechToken& t = list.GetToken(k);
                out << " [" << t.Word() << (t.IsOOV() ? "|oov|" : "||") << t.Phonemes() << "]";
            }
            out << "\n";
        }
    }
    return out.str();
}

struct Row {
    std::string image;           // compiled without a language
    std::string language_image;  // recompiled with the header's language
    std::string tokens;          // the tokenisations of the sentences
};

Row Measure(ABNF_Grammar& g, const std::vector<std::string>& sentences) {
    Row row;
    CompiledGrammar compiled(g);
    row.image = Digest(ImageBytes(compiled));
    std::string tokens = Tokenisations(compiled.tokeniser, sentences);
    // The tokeniser read back from the image tokenises alike.
    CompiledGrammar reread;
    EXPECT_TRUE(reread.LoadFromFile(compiled.SREGrammarFormat(), -1));
    EXPECT_TRUE(reread.LoadTextTokeniser());
    EXPECT_EQ(tokens, Tokenisations(reread.tokeniser, sentences));
    compiled.LoadGrammar(g);
    row.language_image = Digest(ImageBytes(compiled));
    tokens += Tokenisations(compiled.tokeniser, sentences);
    row.tokens = Digest(tokens);
    return row;
}

std::string DataDir() {
    const char* data = std::getenv("TQ_TEST_DATA");
    return data ? data : "";
}

class CompiledImageDigests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(DataDir() + "/parsing/compiled_digests.tsv");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string name;
            Row row;
            if (std::getline(fields, name, '\t') && std::getline(fields, row.image, '\t') &&
                std::getline(fields, row.language_image, '\t') && std::getline(fields, row.tokens))
                expected_[name] = row;
        }
    }
    static void TearDownTestSuite() {
        const char* record = std::getenv("TQ_RECORD_COMPILED_DIGESTS");
        if (record == nullptr || recorded_.empty()) return;
        // Rows of the suites not run this time stay as they were.
        std::map<std::string, Row> rows = expected_;
        for (const auto& r : recorded_) rows[r.first] = r.second;
        std::ofstream out(record);
        out << "# grammar\timage\timage with language\ttokenisations\n";
        for (const auto& [name, row] : rows)
            out << name << '\t' << row.image << '\t' << row.language_image << '\t' << row.tokens << '\n';
    }
    void SetUp() override {
        if (!std::getenv("TQ_RECORD_COMPILED_DIGESTS")) {
            ASSERT_FALSE(expected_.empty()) << "no digests in " << DataDir() << "/parsing/compiled_digests.tsv";
        }
        // The test dictionary gives the language road its pronunciations.
        DICT::SetDictionaryDirectory((DataDir() + "/dict").c_str());
    }
    void TearDown() override { DICT::SetDictionaryDirectory(""); }

    void Check(const std::string& name, ABNF_Grammar& g, const std::vector<std::string>& sentences) {
        SCOPED_TRACE(name);
        const Row got = Measure(g, sentences);
        if (std::getenv("TQ_RECORD_COMPILED_DIGESTS")) {
            recorded_[name] = got;
            return;
        }
        const auto it = expected_.find(name);
        ASSERT_NE(it, expected_.end()) << "no recorded digests";
        EXPECT_EQ(it->second.image, got.image) << "stored image";
        EXPECT_EQ(it->second.language_image, got.language_image) << "stored image with the language";
        EXPECT_EQ(it->second.tokens, got.tokens) << "tokenisations";
    }

    static std::map<std::string, Row> expected_;
    static std::map<std::string, Row> recorded_;
};

std::map<std::string, Row> CompiledImageDigests::expected_;
std::map<std::string, Row> CompiledImageDigests::recorded_;

// The sentences every grammar is tokenised with besides its own.
const std::vector<std::string> kCommonSentences = {
    "",
    "yes",
    "new york",
    "New York city",
    "word1 word10 word999",
    "a0 b0 a1 b1",
    "{x y} { b} {a b }",
    "SIL yes +noise+ [uh] </s>",
    "unknown words here",
    "cafe caf\xc3\xa9 na\xc3\xafve",
    "%%% $GARBAGE",
    "a/*b c//d {x : y} 'single' #hash \xe2\x82\xac" "5 it's x|y a;b back\\slash",
};

TEST_F(CompiledImageDigests, W3cGrammars) {
    const char* root = std::getenv("TQ_CONFORMANCE_DIR");
    const fs::path dir = fs::path(root ? root : "") / "w3c-srgs";
    if (root == nullptr || !fs::is_directory(dir))
        GTEST_SKIP() << "W3C grammars not found: TQ_CONFORMANCE_DIR/w3c-srgs (" << dir.string() << ") is absent";
    if (clsGrammarParser::BuiltinGrammarPath == nullptr)
        GTEST_SKIP() << "TQLANG is not set: the grammars that use $GARBAGE need the language pack";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".gram" || ext == ".grxml")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // Every grammar is tokenised with every W3C sentence.
    std::vector<std::string> sentences = kCommonSentences;
    for (const fs::path& path : files) {
        ABNF_Grammar g;
        if (g.LoadGrammarFromFile(path.string().c_str()) & 5) continue;
        std::map<std::string, std::string> in, out;
        tq_test::ReadW3cCases(g, in, out);
        for (const auto& entry : in) sentences.push_back(entry.second);
    }
    int checked = 0;
    for (const fs::path& path : files) {
        ABNF_Grammar g;
        if (g.LoadGrammarFromFile(path.string().c_str()) & 5) continue;
        Check("w3c/" + fs::relative(path, dir).string(), g, sentences);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(CompiledImageDigests, BuiltinPack) {
    const char* lang = std::getenv("TQLANG");
    const fs::path dir = fs::path(lang ? lang : "") / "BuiltinGrammars";
    if (lang == nullptr || !fs::is_directory(dir)) GTEST_SKIP() << "TQLANG/BuiltinGrammars is absent";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::vector<std::string> sentences = kCommonSentences;
    for (const char* s : {"one two three", "twenty five dollars", "true", "no", "march third", "nine one one",
                          "five thirty p m", "1 2 3", "pound star", "si", "dos"})
        sentences.push_back(s);
    for (const fs::path& path : files) {
        ABNF_Grammar g;
        ASSERT_EQ(g.LoadGrammarFromFile(path.string().c_str()) & 5, 0) << path;
        Check("builtin/" + path.filename().string(), g, sentences);
    }
}

TEST_F(CompiledImageDigests, GeneratedGrammars) {
    const std::string head = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"words1k", WordListGrammar(1000)},
        {"repeated1k", RepeatedWordListGrammar(1000)},
        {"nested100", NestedGrammar(100)},
        {"nested1k", NestedGrammar(1000)},
        // Several words to a terminal, words that differ only in case, brace
        // groups, fillers, tags and the special rules.
        {"multiword", head + "$main = (\"new york\" | New York | \"New   Jersey\" city | {t1} yes | \"{x y}\" | \"{ b}\" |"
                             " \"{a\" \"b}\" | \"{a b }\" | \"{\" \"}\" | YES | Yes please) [$GARBAGE] $NULL;\n"},
        // Punctuation, markers and non-ASCII words.
        {"awkward", head + "$main = it's | \"a;b\" | \"x|y\" | \"$dollar\" | \"<s>\" | \"+noise+\" | \"[uh]\" | \"%%%\" |"
                           " caf\xc3\xa9 | na\xc3\xafve | \"back\\\\slash\" | hello world | SIL | \"a/*b\" | \"c//d\" |"
                           " \"{x : y}\" | \"{ w  : v }\" | \"'single'\" | \"#hash\" | \"\xe2\x82\xac" "5\";\n"},
        // Words only out of the reach of the tokeniser: none at all.
        {"no_terminals", head + "$main = $NULL | $VOID;\n"},
        // Control bytes in quoted words.
        {"control", head + "$main = \"e\x02" "f\" | \"x\x7f\" | yes | \"e\x02" "f\" g;\n"},
        // A wildcard and weights and repeats.
        {"weighted", head + "$main = /3/ hello <0-3> | /0.5/ world $GARBAGE <1-> | $NULL;\n"},
    };
    for (const auto& c : cases) {
        ABNF_Grammar g;
        ASSERT_EQ(g.LoadGrammarFromBuffer(c.text.c_str()) & 5, 0) << c.name;
        Check(std::string("generated/") + c.name, g, kCommonSentences);
    }
}

// Quoted tokens of XML, and quotes in the sentences.
TEST_F(CompiledImageDigests, QuotedXmlTokens) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\" xml:lang=\"en-US\" root=\"main\">\n"
        "<rule id=\"main\"><one-of><item>say &quot;hi&quot;</item><item>yes</item></one-of></rule>\n"
        "</grammar>\n";
    ABNF_Grammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(xml.c_str()) & 5, 0);
    Check("generated/quote", g, {"say \"hi\"", "yes", "say hi"});
}

}  // namespace
