// The three fetchers and the download buffer, over files and loopback servers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "grammar_fetch/FetchTestSupport.h"
#include "grammar_sources/GramIO.h"

namespace {

using fetchtest::FtpServer;
using fetchtest::HttpServer;
using fetchtest::ScratchDir;

// Fetch result: the code and the bytes handed back, with a check of the contract
// that an empty result leaves the data pointer alone.
struct Fetched {
    // Starts at a value no test expects, so a result that was never filled in cannot pass for a
    // success.
    int code = -1;
    std::string bytes;
    // Set only when the code is 0 and the size is 0. On a failure or a non-empty document it stays
    // false, so tests can check it for every case.
    bool dataTouchedWhenEmpty = false;
};

// On success with bytes, the array that Fetch hands back belongs to the caller: it is copied into
// the result and freed with delete[]. After a failure neither data nor size is looked at, so bytes
// stays empty.
Fetched FetchVia(clsGramIO& fetcher, const std::string& uri)
{
    char sentinel = 0;
    char* data = &sentinel;
    // Non-zero at the start, so an empty document is recognised only if Fetch itself writes 0
    // here.
    unsigned size = 12345;
    Fetched out;
    out.code = fetcher.Fetch(&data, &size, TQSTRING::fString(uri.c_str()));
    if (out.code == 0) {
        if (size > 0) {
            EXPECT_NE(data, &sentinel);
            out.bytes.assign(data, size);
            delete[] data;
        } else {
            out.dataTouchedWhenEmpty = data != &sentinel;
        }
    }
    return out;
}

TEST(GramDownloadWrite, AppendsEveryDeliveryExactly)
{
    GramDownloadBuffer buffer;
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.data, nullptr);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        // Piece lengths vary from 1 to 7 bytes and no piece is empty: i = 0 gives "0", i = 7 gives
        // "hh7". A lost, repeated or misplaced delivery therefore changes the text.
        std::string piece(static_cast<size_t>(i % 5), static_cast<char>('a' + i % 26));
        piece += std::to_string(i);
        // element size 1 and a count, as libcurl calls it
        EXPECT_EQ(GramDownloadWrite(&piece[0], 1, piece.size(), &buffer), piece.size());
        expected += piece;
    }
    // An assertion, because the next line reads size bytes from data and must not run with a wrong
    // size.
    ASSERT_EQ(buffer.size, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer.data, static_cast<size_t>(buffer.size)), expected);
}

TEST(GramDownloadWrite, RefusesADeliveryThatWouldOverflowTheSize)
{
    GramDownloadBuffer buffer;
    char bytes[16] = {};
    buffer.size = INT_MAX - 8;  // pretend it is nearly full; nothing is allocated
    // Sixteen more bytes would pass INT_MAX by 8. Returning 0 instead of the count offered is how
    // a libcurl write callback aborts a transfer.
    EXPECT_EQ(GramDownloadWrite(bytes, 1, sizeof(bytes), &buffer), 0u);
    EXPECT_EQ(buffer.size, INT_MAX - 8);
    EXPECT_EQ(buffer.data, nullptr);
    // Here the product of element size and count does not fit in size_t, so it has to be refused
    // before it is used as a length.
    EXPECT_EQ(GramDownloadWrite(bytes, SIZE_MAX / 2, 4, &buffer), 0u);
    // Brings size back in step with the null data before the buffer goes out of scope.
    buffer.size = 0;
}

TEST(GramDownloadWrite, StopsAtItsLimitAndGrowsByDoubling)
{
    GramDownloadBuffer buffer;
    buffer.limit = 100000;
    const std::string piece(1000, 'p');
    size_t growths = 0;
    size_t capacity = buffer.capacity;
    // 100 deliveries of 1000 bytes end exactly on the limit of 100000, so the last one must still
    // be accepted.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(GramDownloadWrite(const_cast<char*>(piece.data()), 1, piece.size(), &buffer), piece.size());
        // A change of capacity counts as one regrowth; growing at each delivery would count 100.
        if (buffer.capacity != capacity) {
            ++growths;
            capacity = buffer.capacity;
        }
    }
    EXPECT_LE(growths, 5u) << "a buffer regrown on every delivery copies quadratically";
    EXPECT_FALSE(buffer.overLimit);
    // The limit is reached: one byte more is refused and said so.
    EXPECT_EQ(GramDownloadWrite(const_cast<char*>(piece.data()), 1, 1, &buffer), 0u);
    EXPECT_TRUE(buffer.overLimit);
    EXPECT_EQ(buffer.size, 100000);
    // The first piece must have survived the later regrowths.
    EXPECT_EQ(std::string(buffer.data, 1000), piece);
}

TEST(GramIOFile, ReadsFilesWhole)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::string small = "#ABNF 1.0;\n$a = b;\n";
    // Several read chunks, with a tail, and a NUL inside.
    std::string large(0xFA000 * 2 + 777, 'x');
    // Every 4093rd byte is overwritten with its index modulo 251. That puts a NUL at index 0 and
    // another at 1027343, so code that treats the data as a C string would cut the text short.
    for (size_t i = 0; i < large.size(); i += 4093) {
        large[i] = static_cast<char>(i % 251);
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"small.gram", small}, {"large.gram", large}, {"empty.gram", ""}};
    clsGramIOFile fetcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched got = FetchVia(fetcher, dir.Write(c.name, c.bytes));
        ASSERT_EQ(got.code, 0);
        // EXPECT_EQ would print both texts on a mismatch, about two megabytes each for large.gram.
        EXPECT_TRUE(got.bytes == c.bytes);
        EXPECT_FALSE(got.dataTouchedWhenEmpty);
    }
}

TEST(GramIOFile, MissingFileOrDirectoryFails)
{
    ScratchDir dir;
    clsGramIOFile fetcher;
    EXPECT_EQ(FetchVia(fetcher, dir.Path() + "/absent.gram").code, 405);
    // A directory opens but cannot be read: not an empty grammar.
    EXPECT_EQ(FetchVia(fetcher, dir.Path()).code, 405);
}

// The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. The code is the same
// 405 as for a missing file, so overLimit is what tells the two apart.
TEST(GramIOFile, DocumentPastTheByteLimitIsRefused)
{
    ScratchDir dir;
    const std::string path = dir.Write("ten.gram", std::string(10, 'x'));
    clsGramIOFile fetcher;
    fetcher.byteLimit = 10;
    EXPECT_EQ(FetchVia(fetcher, path).code, 0);
    EXPECT_FALSE(fetcher.overLimit);
    fetcher.byteLimit = 9;
    EXPECT_EQ(FetchVia(fetcher, path).code, 405);
    EXPECT_TRUE(fetcher.overLimit);
}

// One server serves the whole suite. If Start returns a non-empty reason, SetUp skips each test
// instead of failing it.
class HttpFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new HttpServer;
        skipReason_ = server_->Start();
    }
    static void TearDownTestSuite()
    {
        // Runs even when the tests were skipped, so Stop must also accept a server whose Start
        // gave a reason.
        server_->Stop();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason_.empty()) {
            GTEST_SKIP() << skipReason_;
        }
    }
    // Static because googletest builds a new fixture object for each test.
    static HttpServer* server_;
    static std::string skipReason_;
};
HttpServer* HttpFetch::server_ = nullptr;
std::string HttpFetch::skipReason_;

TEST_F(HttpFetch, ScriptedReplies)
{
    struct Case {
        const char* path;
        int code;
        std::string bytes;
    } cases[] = {
        {"/grammar.gram", 0, fetchtest::ServedGrammar()},
        {"/missing.gram", 407, ""},
        {"/server-error", 407, ""},
        {"/empty", 0, ""},
        // Redirects are followed to the grammar; the redirect's own body is never it.
        {"/redirect", 0, fetchtest::ServedGrammar()},
        {"/redirect-chain", 0, fetchtest::ServedGrammar()},
        {"/redirect-nowhere", 407, ""},
        {"/loop", 407, ""},
        // Redirects stay on the network transports.
        {"/redirect-to-file", 407, ""},
        // Many small deliveries make one exact text.
        {"/pieces", 0, fetchtest::ServedPieces()},
        // The URL goes out as written: the server answers only the escaped path.
        {"/a%20b.gram", 0, fetchtest::ServedGrammar()},
    };
    // The same fetcher serves all cases in order, so a failure such as /missing.gram must not
    // spoil the successes after it.
    clsGramIOHTTP fetcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched got = FetchVia(fetcher, server_->Url(c.path));
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_FALSE(got.dataTouchedWhenEmpty);
    }
}

// Needs no fixture, so it runs even where the test servers cannot start.
TEST(HttpFetchNoServer, RefusedPortFails)
{
    int port = fetchtest::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    clsGramIOHTTP fetcher;
    EXPECT_EQ(FetchVia(fetcher, "http://127.0.0.1:" + std::to_string(port) + "/g.gram").code, 407);
    clsGramIOFTP ftp;
    // Same port, other transport: a refused connection gives 406 over FTP and 407 over HTTP.
    EXPECT_EQ(FetchVia(ftp, "ftp://127.0.0.1:" + std::to_string(port) + "/g.gram").code, 406);
}

class FtpFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir;
        // The files are written before the server starts on this directory.
        dir_->Write("grammar.gram", fetchtest::ServedGrammar());
        dir_->Write("empty.gram", "");
        server_ = new FtpServer;
        skipReason_ = server_->Start(dir_->Path());
    }
    static void TearDownTestSuite()
    {
        // The server stops before the directory it serves is deleted.
        server_->Stop();
        delete server_;
        delete dir_;
    }
    void SetUp() override
    {
        if (!skipReason_.empty()) {
            GTEST_SKIP() << skipReason_;
        }
    }
    static ScratchDir* dir_;
    static FtpServer* server_;
    static std::string skipReason_;
};
ScratchDir* FtpFetch::dir_ = nullptr;
FtpServer* FtpFetch::server_ = nullptr;
std::string FtpFetch::skipReason_;

// An empty file is a success with no bytes, while a missing one is 406; the code alone separates
// them, as bytes is empty in both.
TEST_F(FtpFetch, PresentEmptyAndMissingFiles)
{
    struct Case {
        const char* name;
        int code;
        std::string bytes;
    } cases[] = {
        {"grammar.gram", 0, fetchtest::ServedGrammar()},
        {"empty.gram", 0, ""},
        {"missing.gram", 406, ""},
    };
    clsGramIOFTP fetcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched got = FetchVia(fetcher, server_->Url(c.name));
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_FALSE(got.dataTouchedWhenEmpty);
    }
}

}  // namespace
