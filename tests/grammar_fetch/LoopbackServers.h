// Test servers on 127.0.0.1: a child process the test starts, talks to through
// pipes and always stops, plus port helpers. Internal to the fetch tests.
#ifndef TQ_TESTS_GRAMMAR_FETCH_LOOPBACKSERVERS_H
#define TQ_TESTS_GRAMMAR_FETCH_LOOPBACKSERVERS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace fetchtest {

const char* const kPython = "/usr/bin/python3";

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv` (argv[0] a full path) with pipes on its stdin and stdout;
    // its stderr goes to /dev/null. The child dies with the test process.
    bool Start(const std::vector<std::string>& argv);
    // One line of the child's stdout without its break; "" after `timeoutMs`.
    std::string ReadLine(int timeoutMs);
    // Exit status after the child ends by itself; -1 when it had to be stopped.
    int Wait(int timeoutMs);
    // Closes its stdin, asks it to end, and reaps it (killing it after a grace time).
    void Stop();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

// True when /usr/bin/python3 can import `module`.
bool PythonHasModule(const char* module);
// A port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();
// True once a TCP connection to 127.0.0.1:`port` succeeds within `timeoutMs`.
bool WaitForPort(int port, int timeoutMs);

}  // namespace fetchtest

#endif
