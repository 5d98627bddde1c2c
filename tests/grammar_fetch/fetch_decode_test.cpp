// Fetching and decoding a document through its parse object: file-URI forms,
// read, format and character-set failures, conversion to UTF-8, GrXML, and the
// network transports on loopback servers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grammar_fetch/FetchTestSupport.h"
#include "grammar_sources/GramIO.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

using fetchtest::FtpServer;
using fetchtest::HttpServer;
using fetchtest::ScratchDir;

// The tests load grammars by URI and check the result, the messages, the stored text and the rule
// names. UriLoad does the whole load in its constructor and collects callback messages, which
// Codes turns into short strings to compare. FileFetch cases write their inputs into a scratch
// working directory, while NetworkFetch shares two loopback servers across its suite and skips
// when one could not start. In the expected values, 1 marks an error, 2 a warning and 4 a fatal
// failure, both as a message flag and as the load's result.
const char kDtmfGrammar[] = "#ABNF 1.0;\nmode dtmf;\n$a = 1 2;\n$b = 3;\n";

// DTMF mode matters here as in the ABNF text: a voice grammar without a language would add warning
// 214 and turn the expected result 0 into 2.
const char kGrxml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\" mode=\"dtmf\" root=\"a\">"
    "<rule id=\"a\">1 2</rule></grammar>";

// One document loaded by URI on a parser object that records what reaches its callback.
struct UriLoad {
    // Static so that it can be passed as a plain function pointer; `data` is the `this` handed to
    // the parser in the constructor. The text is copied into `delivered`.
    static void Callback(const char* text, int flags, void* data)
    {
        static_cast<UriLoad*>(data)->delivered.emplace_back(flags, text);
    }

    explicit UriLoad(const std::string& uri) : parser(&Callback, this, nullptr), tree(true, &parser, 0)
    {
        result = tree.LoadFromURI(uri.c_str(), "", true);
    }

    // "code/flags" of every message kept or delivered, in order ("405/4 ...").
    std::string Codes() const
    {
        // Messages arrive as text, so the code is recovered by searching for a known fragment. A
        // message matching none shows as "?", for example "?/1", and so fails the comparison
        // instead of vanishing.
        static const char* const kTexts[][2] = {
            {"404", "Unsupported scheme."},       {"405", "Failed opening uri."},
            {"406", "FTP failed."},               {"407", "HTTP failed."},
            {"408", "Unsupported grammar format."}, {"409", "Can't read grammar."},
            {"410", "Error during XML to ABNF transformation."}, {"411", "Unsupported character encoding."},
            {"214", "Language code was not declared for voice mode."},
        };
        std::string out;
        for (const auto& d : delivered) {
            std::string code = "?";
            for (const auto& t : kTexts) {
                if (d.second.find(t[1]) != std::string::npos) {
                    code = t[0];
                }
            }
            out += (out.empty() ? "" : " ") + code + "/" + std::to_string(d.first);
        }
        return out;
    }

    std::string Rules() const
    {
        std::string out;
        for (const auto& r : tree.ruleDefinitions) {
            out += (out.empty() ? "$" : " $") + std::string(r.first.c_str());
        }
        return out;
    }

    // Declaration order matters: members are built top down and destroyed bottom up, so
    // `delivered` exists before the parser that points at this object, and the parser outlives the
    // tree that uses it.
    std::vector<std::pair<int, std::string>> delivered;
    clsGrammarParser parser;
    clsGramParseTree tree;
    int result;
};

// Runs in a scratch directory that is also the working directory.
class FileFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.Path().empty());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
        // Stored before chdir, so TearDown knows where to return. It stays empty if an earlier
        // assertion ends SetUp, and TearDown, which still runs then, leaves the directory alone.
        previous_ = here;
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so it must be restored before later
        // tests run and before `dir_` is destroyed.
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
    }
    ScratchDir dir_;
    std::string previous_;
};

TEST_F(FileFetch, FileUriFormsReachTheFile)
{
    dir_.Write("g.gram", kDtmfGrammar);
    dir_.Write("a b.gram", kDtmfGrammar);
    // A directory literally named "C:" stands in for a drive. "file:/C:/d.gram" must lose its
    // leading slash to become the relative path "C:/d.gram"; with the slash kept, it would be
    // looked up at the filesystem root.
    ASSERT_EQ(mkdir((dir_.Path() + "/C:").c_str(), 0700), 0);
    dir_.Write("C:/d.gram", kDtmfGrammar);
    const std::string abs = dir_.Path();
    const std::string cases[] = {
        abs + "/g.gram",                 // a plain path
        "file:" + abs + "/g.gram",       // file:/x
        "file://" + abs + "/g.gram",     // file:///x
        "file:g.gram",                   // relative to the working directory
        "g.gram",
        "file://" + abs + "/a%20b.gram", // escapes are decoded for files
        abs + "/a b.gram",
        "file:/C:/d.gram",               // a drive path written after a slash
    };
    // Each spelling must give the same outcome: no messages at all, the text byte for byte, format
    // 1 (ABNF) and both rules.
    for (const std::string& uri : cases) {
        SCOPED_TRACE(uri);
        UriLoad load(uri);
        EXPECT_EQ(load.result, 0) << load.Codes();
        EXPECT_EQ(load.Codes(), "");
        EXPECT_STREQ(load.tree.rawText.c_str(), kDtmfGrammar);
        EXPECT_EQ(load.tree.GetGrammarFormat(), 1);
        EXPECT_EQ(load.Rules(), "$a $b");
    }
}

TEST_F(FileFetch, ReadFormatAndCharsetFailures)
{
    // `bytes` is a std::string because the UTF-16 case contains NULs, which would cut a plain C
    // string short. Its explicit length is 38: two bytes of byte-order mark plus 18 characters of
    // two bytes each.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        const char* codes;
        const char* rawText;
        const char* extraText = "";
    } cases[] = {
        {"empty.gram", "", 1, "409/1", ""},
        // Too short for the format test, and text without the self-identifying header.
        {"short.gram", "#ABNF 1.0;", 1, "408/1", "#ABNF 1.0;"},
        {"plain.gram", "$a = 1 2; $b = 3;\n", 1, "408/1", "$a = 1 2; $b = 3;\n"},
        // The declared name must match exactly.
        {"lower.gram", "#ABNF 1.0 utf-8;\nmode dtmf;\n$a = 1;\n", 1, "411/1", ""},
        {"ebcdic.gram", "#ABNF 1.0 IBM037;\nmode dtmf;\n$a = 1;\n", 1, "411/1", ""},
        {"utf16.gram", std::string("\xFF\xFE#\0A\0B\0N\0F\0 \0001\0.\0000\0;\0\n\0$\0a\0 \0=\0 \0001\0;\0", 38), 1,
         "411/1", ""},
        // Bytes that are not text of the declared set: nothing half-converted is parsed.
        {"badascii.gram", "#ABNF 1.0 ASCII;\nmode dtmf;\n$a = caf\xE9;\n$b = 1;\n", 1, "411/1", "",
         "ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UriLoad load(dir_.Write(c.name, c.bytes));
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.Codes(), c.codes);
        // A format failure (408) leaves the text that was read in place, whereas a read or
        // character-set failure leaves rawText empty.
        EXPECT_STREQ(load.tree.rawText.c_str(), c.rawText);
        EXPECT_EQ(load.tree.GetGrammarFormat(), 0);
        EXPECT_TRUE(load.tree.ruleDefinitions.empty());
        // An assertion, not an expectation, because the next line indexes element 0.
        ASSERT_EQ(load.tree.errors.size(), 1u);
        // For 411 the extra text separates two causes: it is empty when the encoding itself is
        // refused, and names the set when the bytes do not fit it, as with 0xE9 in ASCII.
        EXPECT_STREQ(load.tree.errors[0].extraText.c_str(), c.extraText);
    }
}

TEST_F(FileFetch, MissingFileIsFatal)
{
    UriLoad load("file://" + dir_.Path() + "/absent.gram");
    // A file that cannot be opened gives 405 and ends fatally, unlike the empty file above, which
    // opens and then fails as an ordinary error, 409.
    EXPECT_EQ(load.result, 4);
    EXPECT_EQ(load.Codes(), "405/4");
    EXPECT_TRUE(load.tree.errors.empty()) << "fatal messages are delivered, not kept";
}

TEST_F(FileFetch, DeclaredCharsetsAreConvertedToUtf8)
{
    // Byte 0xE9 is U+00E9 in ISO-8859-1, so C3 A9 in UTF-8. Byte 0xA4 is the euro sign, E2 82 AC,
    // only in ISO-8859-15; ISO-8859-1 has a currency sign there, so that case would fail if the
    // two sets were confused.
    struct Case {
        const char* name;
        std::string bytes;
        std::string word;  // as UTF-8 in rawText
    } cases[] = {
        {"latin1.gram", "#ABNF 1.0 ISO-8859-1;\nmode dtmf;\n$a = caf\xE9;\n", "caf\xC3\xA9"},
        {"latin9.gram", "#ABNF 1.0 ISO-8859-15;\nmode dtmf;\n$a = \xA4\xA4;\n", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"utf8.gram", "\xEF\xBB\xBF#ABNF 1.0;\nmode dtmf;\n$a = caf\xC3\xA9;\n", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UriLoad load(dir_.Write(c.name, c.bytes));
        EXPECT_EQ(load.result, 0) << load.Codes();
        std::string raw = load.tree.rawText.c_str();
        EXPECT_NE(raw.find("$a = " + c.word + ";"), std::string::npos) << raw;
        EXPECT_EQ(raw.compare(0, 5, "#ABNF"), 0) << "a byte-order mark is dropped";
        EXPECT_EQ(load.Rules(), "$a");
    }
}

TEST_F(FileFetch, GrxmlIsConvertedAndItsWarningsStayWarnings)
{
    {
        UriLoad load(dir_.Write("g.grxml", kGrxml));
        EXPECT_EQ(load.result, 0) << load.Codes();
        EXPECT_EQ(load.tree.GetGrammarFormat(), 2);
        // For GrXML, rawText keeps the XML as read and the ABNF made from it goes to
        // transformedText.
        EXPECT_STREQ(load.tree.rawText.c_str(), kGrxml);
        EXPECT_NE(std::string(load.tree.transformedText.c_str()).find("#ABNF"), std::string::npos);
        EXPECT_EQ(load.Rules(), "$a");
    }
    {
        // libxml2 warns about the version but the conversion succeeds.
        std::string warned = kGrxml;
        // The first "1.0" is the one in the XML declaration, so the grammar element's own version
        // attribute stays unchanged.
        warned.replace(warned.find("1.0"), 3, "1.1");
        UriLoad load(dir_.Write("w.grxml", warned));
        EXPECT_EQ(load.result, 2);
        EXPECT_EQ(load.Codes(), "410/2");
        ASSERT_EQ(load.tree.warnings.size(), 1u);
        EXPECT_NE(std::string(load.tree.warnings[0].extraText.c_str()).find("1.1"), std::string::npos);
        EXPECT_EQ(load.Rules(), "$a");
    }
    {
        // A failed conversion: the converter's messages, then the fetch step's own 410.
        UriLoad load(dir_.Write("bad.grxml", "<?xml version=\"1.0\"?>\n<grammar><rule id=\"a\">x</grammar>"));
        EXPECT_EQ(load.result, 1);
        EXPECT_EQ(load.Codes(), "410/1 410/1");
        ASSERT_EQ(load.tree.errors.size(), 2u);
        // The converter's message carries its detail as extra text; the closing one from the fetch
        // step has none, which is how the two equal codes are told apart.
        EXPECT_FALSE(load.tree.errors[0].extraText.empty());
        EXPECT_TRUE(load.tree.errors[1].extraText.empty());
        EXPECT_TRUE(load.tree.ruleDefinitions.empty());
    }
}

TEST_F(FileFetch, ParallelLoadsOfDifferentParsers)
{
    const std::string abnf = dir_.Write("p.gram", kDtmfGrammar);
    const std::string grxml = dir_.Write("p.grxml", kGrxml);
    // Sized before the threads start, so each writes its own element and nothing reallocates. The
    // initial -1 would expose a slot that was never filled.
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // `i` is captured by value because the loop changes it; the rest can be captured by
        // reference since the threads are joined before those variables go away. Odd indices load
        // ABNF and even ones GrXML, four of each.
        threads.emplace_back([&, i] {
            UriLoad load(i % 2 ? abnf : grxml);
            results[i] = load.result;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int r : results) {
        EXPECT_EQ(r, 0);
    }
}

// A scheme no fetcher serves is fatal on the fetch thread itself.
TEST(GramIOThread, UnknownSchemeIsFatalAndStillSignals)
{
    clsGrammarParser parser(nullptr, nullptr, nullptr);
    clsGramParseTree tree(true, &parser, 0);
    // The URI record is filled in by hand, so the thread meets the unknown scheme directly,
    // without LoadFromURI in front of it.
    tree.uriRecord.uri = "gopher://127.0.0.1/g";
    tree.uriRecord.scheme = "gopher";
    tree.uriRecord.schemeKind = T_URI::SCHEME_OTHER;
    clsGramIOThread* thread = new clsGramIOThread(&tree);
    ASSERT_TRUE(thread->Start(true, "clsGramParseTree::io_thread()GramParseTree"));
    // The result is read only after this signal. The wait has no limit, so a failure path that
    // forgot to signal would hang the test here.
    EXPECT_EQ(WaitForSingleObject(thread->done.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(thread->result, 4);
    delete thread;
    // The outcome must also have reached the tree, which outlives the thread object.
    EXPECT_EQ(tree.status, 4);
}

class NetworkFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        http_ = new HttpServer;
        // An empty string means the server is up; otherwise it holds the reason for skipping. Each
        // server has its own, so a missing FTP module does not stop the HTTP test.
        httpSkip_ = http_->Start();
        dir_ = new ScratchDir;
        // The document is in place before the FTP server starts serving the directory.
        dir_->Write("g.gram", kDtmfGrammar);
        ftp_ = new FtpServer;
        ftpSkip_ = ftp_->Start(dir_->Path());
    }
    static void TearDownTestSuite()
    {
        // Both servers are stopped before the directory one of them serves is deleted. Stop does
        // nothing harmful for a server that never started, as its pid and descriptors are still
        // -1.
        http_->Stop();
        ftp_->Stop();
        delete http_;
        delete ftp_;
        delete dir_;
    }
    static HttpServer* http_;
    static FtpServer* ftp_;
    static ScratchDir* dir_;
    static std::string httpSkip_;
    static std::string ftpSkip_;
};
HttpServer* NetworkFetch::http_ = nullptr;
FtpServer* NetworkFetch::ftp_ = nullptr;
ScratchDir* NetworkFetch::dir_ = nullptr;
std::string NetworkFetch::httpSkip_;
std::string NetworkFetch::ftpSkip_;

TEST_F(NetworkFetch, HttpDocuments)
{
    if (!httpSkip_.empty()) {
        GTEST_SKIP() << httpSkip_;
    }
    // The served grammar declares neither mode nor language, hence 214 as a warning on each
    // successful load. An empty body is the same plain error as an empty file, while a missing
    // document is fatal with the HTTP code 407.
    struct Case {
        const char* path;
        int result;
        const char* codes;
    } cases[] = {
        {"/grammar.gram", 2, "214/2"},  // voice grammar without language: a warning
        {"/redirect", 2, "214/2"},
        {"/a%20b.gram", 2, "214/2"},    // sent escaped, as written
        {"/missing.gram", 4, "407/4"},
        {"/empty", 1, "409/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UriLoad load(http_->Url(c.path));
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.Codes(), c.codes);
        // Result 2 marks the cases that delivered a document; the others have no text or rules to
        // compare.
        if (c.result == 2) {
            EXPECT_EQ(load.tree.rawText.c_str(), fetchtest::ServedGrammar());
            EXPECT_EQ(load.Rules(), "$main");
        }
    }
}

TEST_F(NetworkFetch, FtpDocuments)
{
    if (!ftpSkip_.empty()) {
        GTEST_SKIP() << ftpSkip_;
    }
    // This document is the DTMF grammar written in SetUpTestSuite, so unlike the HTTP one it loads
    // without a warning and returns 0.
    UriLoad present(ftp_->Url("g.gram"));
    EXPECT_EQ(present.result, 0) << present.Codes();
    EXPECT_EQ(present.Rules(), "$a $b");
    UriLoad missing(ftp_->Url("missing.gram"));
    EXPECT_EQ(missing.result, 4);
    EXPECT_EQ(missing.Codes(), "406/4");
}

}  // namespace
