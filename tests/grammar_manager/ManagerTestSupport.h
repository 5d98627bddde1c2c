// Shared pieces of the grammar manager tests: a recording callback, the
// grammars they load, the pairing check of a recogniser grammar set and the
// loopback server that serves a scratch folder and counts what it was asked
// for. Internal to these tests.
#ifndef TQ_TESTS_GRAMMAR_MANAGER_MANAGERTESTSUPPORT_H
#define TQ_TESTS_GRAMMAR_MANAGER_MANAGERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "grammar_fetch/FetchTestSupport.h"
#include "grammar_fetch/LoopbackServers.h"
#include "grammar_sources/GramIO.h"
#include "parsing/SREGrammarSet.h"

namespace manager_test {

// A grammar with a language (no warning), one with a syntax error, and one
// that loads with the missing-language warning.
const char kGood[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\n$main = hello world | good morning;\n";
const char kBad[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\n$main = hello (world;\n";
const char kWarns[] = "#ABNF 1.0 UTF-8;\nroot $main;\n$main = hello there;\n";

struct Message {
    std::string text;
    int level;
};

// Records every message; safe to call from any thread.
class Recorder {
public:
    static void Callback(const char* text, int level, void* data) {
        Recorder* r = static_cast<Recorder*>(data);
        std::lock_guard<std::mutex> hold(r->mutex_);
        r->messages_.push_back(Message{text ? text : "", level});
    }
    std::vector<Message> Take() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Message> out;
        out.swap(messages_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// The "GP_LABEL" of grammar log i of the set.
inline std::string LogLabel(SREGrammarSet& set, int i) {
    const char* label = set.GetLogSet().GetLog(i).GetString("GP_LABEL", -1);
    return label ? label : "(none)";
}

// Every compiled grammar of the set has its log beside it, with its label.
inline void ExpectPaired(SREGrammarSet& set) {
    ASSERT_EQ(set.GetLogSet().Size(), set.NumberOfGrammars());
    for (int i = 0; i < set.NumberOfGrammars(); ++i) EXPECT_EQ(LogLabel(set, i), set.GetGrammarLabel(i)) << i;
}

// The manager tests' HTTP server (servers/manager_server.py) over one folder.
class FolderServer {
public:
    // "" when it started; otherwise why not.
    std::string Start(const std::string& folder) {
        if (access(fetchtest::kPython, X_OK) != 0) return "no /usr/bin/python3";
        if (!process_.Start({fetchtest::kPython, TQ_MANAGER_SERVER, folder})) return "cannot start the HTTP server";
        port_ = std::atoi(process_.ReadLine(10000).c_str());
        if (port_ <= 0 || !fetchtest::WaitForPort(port_, 5000)) {
            process_.Stop();
            return "the HTTP server did not come up";
        }
        return "";
    }
    // "/files/NAME" at once, "/slow/NAME" after two seconds, "/stall" never.
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // True once the server reports a request for `path` (earlier ones are skipped).
    bool WaitForRequest(const std::string& path, int timeoutMs) {
        for (std::string line; !(line = process_.ReadLine(timeoutMs)).empty();)
            if (line == path) return true;
        return false;
    }
    // The requests for `path` the server reported since the last count or wait:
    // a request of the count's own marks where they end.
    int CountRequests(const std::string& path) {
        const std::string mark = "/mark/" + std::to_string(++marks_);
        char* data = nullptr;
        unsigned size = 0;
        FetchURLToBuffer(Url(mark).c_str(), &data, &size);
        delete[] data;
        int count = 0;
        for (std::string line; !(line = process_.ReadLine(10000)).empty() && line != mark;)
            if (line == path) ++count;
        return count;
    }

private:
    fetchtest::ChildProcess process_;
    int port_ = 0;
    int marks_ = 0;
};

}  // namespace manager_test

#endif
