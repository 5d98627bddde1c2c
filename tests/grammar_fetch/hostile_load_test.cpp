// The loading road under hostile input: files that are not regular files or are
// too large, text that claims to be UTF-8 and is not, left recursion, a process
// whose memory runs out, and loopback servers that trickle, stall, chain
// documents without end or point a remote document at local files. Every case
// ends within its bound with its numbered message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/ParserRecorder.h"
#include "grammar_fetch/FetchTestSupport.h"
#include "grammar_sources/GramLoadLimits.h"
#include "grammar_sources/GramParseTree.h"

namespace {

using fetchtest::HttpServer;
using fetchtest::ScratchDir;
using tq_test::ParserRecorder;

const char kHeader[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\n";

// One load of a table: what is loaded (a URI, a path or a grammar text), the
// result and the "code/flags" of its messages.
struct LoadCase {
    const char* name;
    std::string input;
    int result;
    const char* codes;
};

// Restores the load bounds a test lowered.
class LimitsGuard {
public:
    LimitsGuard() : saved_(GramLoadLimits::Current()) {}
    ~LimitsGuard() { GramLoadLimits::Current() = saved_; }
    GramLoadLimits& operator*() { return GramLoadLimits::Current(); }
    GramLoadLimits* operator->() { return &GramLoadLimits::Current(); }

private:
    GramLoadLimits saved_;
};

// Seconds since `start`.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

    std::string Fifo() {
        const std::string path = dir_.Path() + "/fifo.gram";
        if (access(path.c_str(), F_OK) != 0) {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        return path;
    }
    std::string Socket() {
        const std::string path = dir_.Path() + "/socket.gram";
        if (access(path.c_str(), F_OK) == 0) return path;
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);  // the socket file stays
        return path;
    }
    // A sparse file one byte past `bytes`: large, yet it costs no disk.
    std::string Oversized(const char* name, unsigned long long bytes) {
        const std::string path = dir_.Path() + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes + 1)), 0);
        close(fd);
        return path;
    }

    ScratchDir dir_;
};

TEST_F(HostileFiles, LoadsOfWhatIsNoGrammarFile) {
    const std::string fifo = Fifo();
    const LoadCase cases[] = {
        // Each would block or read without end if it were opened as a file.
        {"fifo", fifo, 4, "405/4"},
        {"device", "/dev/zero", 4, "405/4"},
        {"null device", "/dev/null", 4, "405/4"},
        {"socket", Socket(), 4, "405/4"},
        {"directory", dir_.Path(), 4, "405/4"},
        {"oversized", Oversized("big.gram", GramLoadLimits::kMaxDocumentBytes), 4, "405/4"},
        {"fifo referenced by a local grammar",
         dir_.Write("refers.gram", std::string(kHeader) + "$main = $<fifo.gram> | y;\n"), 4, "405/4"},
        // Reads, but never finishes a parse.
        {"left recursion", dir_.Write("lr.gram", std::string(kHeader) + "$main = $main x | y;\n"), 2, "300/2"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRecorder r(true);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(r.parser.LoadGrammarFromURI(c.input.c_str(), true), c.result);
        EXPECT_EQ(r.CodesWithFlags(), c.codes);
        EXPECT_LT(Since(start), 10.0);
    }
}

TEST_F(HostileFiles, StoredTreesOnlyFromRegularFiles) {
    clsTypedBTS good(4096);
    good.AddString("text", "KEY", -1);
    const std::string stored = dir_.Path() + "/good.bts";
    ASSERT_EQ(good.WriteBTSFile(stored.c_str()), 0);
    const std::string paths[] = {Fifo(),      "/dev/zero",
                                 "/dev/null", Socket(),
                                 dir_.Path(), Oversized("big.bts", clsTypedBTS::kMaxFileBytes)};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        clsTypedBTS tree(4096);
        tree.AddInt(7, "KEPT", -1);
        EXPECT_NE(tree.OpenExistingBTS(path.c_str()), 0);
        EXPECT_EQ(tree.GetInt("KEPT", -1), 7) << "a refused file leaves the tree as it was";
    }
    clsTypedBTS tree(4096);
    ASSERT_EQ(tree.OpenExistingBTS(stored.c_str()), 0);
    EXPECT_STREQ(tree.GetString("KEY", -1), "text");
}

// Text declared (or, after a byte-order mark, detected as) UTF-8 must be UTF-8,
// on the file road and the buffer road alike; nothing of a refused text is parsed.
TEST_F(HostileFiles, TextThatIsNotUtf8) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string undeclared = "#ABNF 1.0;\nlanguage en-US;\nroot $main;\n";
    const LoadCase cases[] = {
        {"valid two-, three- and four-byte forms", std::string(kHeader) + "$main = \xD0\xB4\xD0\xB0 | \xE2\x82\xAC | \xF0\x9F\x98\x80;\n", 0, ""},
        {"stray continuation byte", std::string(kHeader) + "$main = caf\xA9;\n", 1, "411/1"},
        {"Latin-1 byte", std::string(kHeader) + "$main = caf\xE9 x;\n", 1, "411/1"},
        {"overlong slash", std::string(kHeader) + "$main = \xC0\xAF;\n", 1, "411/1"},
        {"overlong three bytes", std::string(kHeader) + "$main = \xE0\x80\xAF;\n", 1, "411/1"},
        {"surrogate", std::string(kHeader) + "$main = \xED\xA0\x80;\n", 1, "411/1"},
        {"past U+10FFFF", std::string(kHeader) + "$main = \xF4\x90\x80\x80;\n", 1, "411/1"},
        {"cut short at the end", std::string(kHeader) + "$main = x;\n\xE2\x82", 1, "411/1"},
        {"after a byte-order mark", bom + undeclared + "$main = caf\xE9;\n", 1, "411/1"},
        {"GrXML declared UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" "
         "version=\"1.0\" xml:lang=\"en-US\" root=\"main\"><rule id=\"main\">caf\xE9</rule></grammar>",
         1, "411/1"},
        // Undeclared text without a byte-order mark is Latin-1, not UTF-8.
        {"undeclared Latin-1", undeclared + "$main = caf\xE9;\n", 0, ""},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRecorder byFile(true);
        EXPECT_EQ(byFile.parser.LoadGrammarFromURI(dir_.Write("t.gram", c.input).c_str(), true), c.result);
        EXPECT_EQ(byFile.CodesWithFlags(), c.codes);
        ParserRecorder byBuffer(true);
        EXPECT_EQ(byBuffer.Load(c.input), c.result);
        EXPECT_EQ(byBuffer.CodesWithFlags(), c.codes);
        if (c.result != 0) {
            for (auto& entry : byBuffer.parser.GetTreeMap()) {
                EXPECT_TRUE(entry.second->ruleDefinitions.empty());
                EXPECT_STREQ(entry.second->rawText.c_str(), "") << "refused bytes are not handed on";
            }
            EXPECT_TRUE(byBuffer.parser.rule_map.HasNoUserRules());
        }
    }
}

// A chain of local documents, each referring to the next, one document longer
// than a load may hold: the document past the bound fails with 405 and the
// texts of the load are freed.
TEST_F(HostileFiles, DocumentChainStopsAtTheDocumentBound) {
    const int n = GramLoadLimits::kMaxDocuments;
    for (int i = 0; i <= n; ++i) {
        dir_.Write("d" + std::to_string(i) + ".gram",
                   std::string(kHeader) + "$main = $<d" + std::to_string(i + 1) + ".gram> x | y;\n");
    }
    ParserRecorder r(true);
    EXPECT_EQ(r.parser.LoadGrammarFromURI((dir_.Path() + "/d0.gram").c_str(), true), 4);
    EXPECT_EQ(r.CodesWithFlags(), "405/4");
    EXPECT_NE(r.delivered.at(0).text.find("d" + std::to_string(n) + ".gram"), std::string::npos)
        << r.delivered.at(0).text;
    EXPECT_EQ(r.parser.GetTreeMap().size(), static_cast<size_t>(n) + 1);
    for (auto& entry : r.parser.GetTreeMap()) ASSERT_STREQ(entry.second->rawText.c_str(), "");
    EXPECT_TRUE(r.parser.rule_map.HasNoUserRules());
}

// One document refers to a thousand others: no more than one document past
// the bound is ever made, and loading that one fails.
TEST_F(HostileFiles, ManyReferencesMakeNoMoreDocumentsThanTheBound) {
    LimitsGuard limits;
    limits->documents = 20;
    std::string main = std::string(kHeader) + "$main = x";
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "r" + std::to_string(i) + ".gram";
        dir_.Write(name, std::string(kHeader) + "public $main = w;\n");
        main += " | $<" + name + ">";
    }
    ParserRecorder r(true, ("file://" + dir_.Path() + "/").c_str());
    EXPECT_EQ(r.Load(main + ";\n"), 4);
    EXPECT_EQ(r.CodesWithFlags(), "405/4");
    EXPECT_EQ(r.parser.GetTreeMap().size(), 21u);
}

class HostileServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http_ = new HttpServer;
        skip_ = http_->Start();
    }
    static void TearDownTestSuite() {
        http_->Stop();
        delete http_;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // Loads `path` of the server; the time it took in *seconds.
    int Load(ParserRecorder& r, const std::string& path, double* seconds = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const int result = r.parser.LoadGrammarFromURI(http_->Url(path).c_str(), true);
        if (seconds != nullptr) *seconds = Since(start);
        return result;
    }

    static HttpServer* http_;
    static std::string skip_;
    LimitsGuard limits_;
};
HttpServer* HostileServers::http_ = nullptr;
std::string HostileServers::skip_;

// A server that trickles bytes (above any low-speed limit) meets the limit on
// the whole transfer; one that stalls meets the low-speed limit. Each limit is
// lowered to two seconds for the test.
TEST_F(HostileServers, SlowServersEndAtTheirTimeLimits) {
    struct Case {
        const char* path;
        long GramLoadLimits::*limit;
    } cases[] = {
        {"/trickle", &GramLoadLimits::fetchSeconds},
        {"/stall", &GramLoadLimits::lowSpeedSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LimitsGuard limits;
        (*limits).*c.limit = 2;
        ParserRecorder r(true);
        double seconds = 0;
        EXPECT_EQ(Load(r, c.path, &seconds), 4);
        EXPECT_EQ(r.CodesWithFlags(), "407/4");
        EXPECT_GE(seconds, 1.5);
        EXPECT_LT(seconds, 10.0);
    }
}

TEST_F(HostileServers, EndlessChainStopsAtEitherBound) {
    struct Case {
        const char* name;
        int documents;
        uint64_t bytes;
        const char* path;
        size_t held;  // documents in the map afterwards
    } cases[] = {
        {"documents", 25, GramLoadLimits::kMaxLoadBytes, "/chain/0", 26},
        // 64 KiB a document: the fourth passes 200 KB.
        {"bytes", GramLoadLimits::kMaxDocuments, 200000, "/chain/0?pad=65536", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limits_->documents = c.documents;
        limits_->loadBytes = c.bytes;
        ParserRecorder r(true);
        EXPECT_EQ(Load(r, c.path), 4);
        EXPECT_EQ(r.CodesWithFlags(), "405/4");
        EXPECT_EQ(r.parser.GetTreeMap().size(), c.held);
        for (auto& entry : r.parser.GetTreeMap()) EXPECT_STREQ(entry.second->rawText.c_str(), "");
    }
}

TEST_F(HostileServers, RemoteDocumentsReachNoLocalFile) {
    ScratchDir dir;
    const std::string local = dir.Write("local.gram", std::string(kHeader) + "public $main = secret;\n");
    const LoadCase cases[] = {
        {"file URI", "/refers?file://" + local, 1, "403/1"},
        {"path written with two slashes", "/refers?/" + local, 1, "403/1"},
        {"redirect to a file URI", "/redirect-to-file", 4, "407/4"},
        // A reference relative to a remote document stays remote.
        {"relative reference", "/refers?grammar.gram", 2, "214/2"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRecorder r(true);
        EXPECT_EQ(Load(r, c.input), c.result);
        EXPECT_EQ(r.CodesWithFlags(), c.codes);
        for (auto& entry : r.parser.GetTreeMap())
            EXPECT_EQ(std::string(entry.second->rawText.c_str()).find("secret"), std::string::npos);
    }
    // A local document keeps referencing local files.
    const std::string referrer =
        dir.Write("referrer.gram", std::string(kHeader) + "$main = $<file://" + local + "> | y;\n");
    ParserRecorder r(true);
    EXPECT_EQ(r.parser.LoadGrammarFromURI(referrer.c_str(), true), 0) << r.CodesWithFlags();
}

// Loads, a compile, stored-form readers and tree building in a child process
// whose address space is limited: each fails with its failure value instead of
// aborting, and the grammar object stays usable.
TEST(MemoryLimited, LoadsFailInsteadOfAborting) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reserves more address space than any limit allows";
#else
    struct Case {
        const char* step;
        std::vector<std::string> lines;
    } cases[] = {
        {"load", {"load 4 409/4 out of memory", "again 0"}},
        {"compile", {"compile default"}},
        {"image", {"image refused"}},
        {"log", {"log 4 409/4 out of memory"}},
        // The grammar object and the manager, the compiled grammar's build
        // included; a parse whose trees do not fit gives none, and says so.
        {"object", {"object 4 409/4 out of memory", "manager 4", "again 0 1"}},
        {"compiled", {"compiled 4 409/4 out of memory", "again 0 1"}},
        {"trees", {"trees 0 0 out of memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fetchtest::ChildProcess child;
        ASSERT_TRUE(child.Start({TQ_MEMORY_LIMITED_LOAD, c.step}));
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(120000); !line.empty(); line = child.ReadLine(120000))
            lines.push_back(line);
        EXPECT_EQ(child.Wait(10000), 0);
        EXPECT_EQ(lines, c.lines);
    }
#endif
}

}  // namespace
