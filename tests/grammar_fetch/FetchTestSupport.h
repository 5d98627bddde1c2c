// Shared pieces of the fetch tests: a scratch directory and the scripted
// servers' expectations. Internal to the fetch tests.
#ifndef TQ_TESTS_GRAMMAR_FETCH_FETCHTESTSUPPORT_H
#define TQ_TESTS_GRAMMAR_FETCH_FETCHTESTSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/ScratchDir.h"
#include "grammar_fetch/LoopbackServers.h"

namespace fetchtest {

// The texts the scripted HTTP server serves (servers/http_server.py).
inline std::string ServedGrammar()
{
    return "#ABNF 1.0 UTF-8;\nroot $main;\n$main = hello world;\n";
}

inline std::string ServedPieces()
{
    std::string text;
    char line[64];
    for (int i = 0; i < 400; ++i) {
        std::snprintf(line, sizeof(line), "$r%04d = word%04d;\n", i, i);
        text += line;
    }
    return text;
}

using tq_test::ScratchDir;

// The scripted HTTP server, started once per test suite.
class HttpServer {
public:
    // "" when it started; otherwise why not.
    std::string Start()
    {
        if (access(kPython, X_OK) != 0) {
            return "no /usr/bin/python3";
        }
        if (!process_.Start({kPython, std::string(TQ_FETCH_SERVER_DIR) + "/http_server.py"})) {
            return "cannot start the HTTP server";
        }
        std::string line = process_.ReadLine(10000);  // the port it bound
        port_ = std::atoi(line.c_str());
        if (port_ <= 0 || !WaitForPort(port_, 5000)) {
            process_.Stop();
            return "the HTTP server did not come up";
        }
        return "";
    }
    void Stop() { process_.Stop(); }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    ChildProcess process_;
    int port_ = 0;
};

// pyftpdlib serving one scratch directory read-only and anonymously.
class FtpServer {
public:
    std::string Start(const std::string& dir)
    {
        if (!PythonHasModule("pyftpdlib")) {
            return "python3-pyftpdlib is not installed (scripts/setup.sh installs it)";
        }
        port_ = FreeLoopbackPort();
        if (port_ <= 0 ||
            !process_.Start({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-d", dir})) {
            return "cannot start the FTP server";
        }
        if (!WaitForPort(port_, 10000)) {
            process_.Stop();
            return "the FTP server did not come up";
        }
        return "";
    }
    void Stop() { process_.Stop(); }
    std::string Url(const std::string& name) const
    {
        return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace fetchtest

#endif
