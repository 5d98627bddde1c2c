// Child-process and port helpers of the fetch tests.
#include "grammar_fetch/LoopbackServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace fetchtest {

namespace {

// These helpers run a child process behind pipes and find or await TCP ports on 127.0.0.1. Start
// forks the child and stores its pid and two pipe ends; ReadLine buffers stdout in pending_, while
// Wait and Stop reap the child and reset that state. PythonHasModule runs a short-lived child of
// its own, waits for its exit status and remembers the answer. FreeLoopbackPort picks a number for
// a server to bind, and WaitForPort then polls until that server accepts.
sockaddr_in Loopback(int port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        // The reset to -1 makes a second call do nothing, so Stop can run again from the
        // destructor without closing a descriptor number that was reused since.
        fd = -1;
    }
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of this and other children; the copies dup2
    // makes on 0 and 1 lack the flag and survive execv.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The pointer array is built before fork because allocating is not async-signal-safe. It
    // borrows the strings of `argv`.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (getppid() != parent) {
            _exit(127);
        }
        int devnull = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (devnull >= 0) {
            dup2(devnull, 2);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent drops the child's ends on success and failure alike. With out[1] still open here,
    // ReadLine would see no end of file after the child exits.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid_ = pid;
    toChild_ = in[1];
    fromChild_ = out[0];
    return true;
}

std::string ChildProcess::ReadLine(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered text is searched before the clock, so a line that already arrived is returned
        // even with a timeout of 0. Bytes after the break stay for the next call.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fromChild_ < 0 || left.count() <= 0) {
            return "";
        }
        pollfd p{fromChild_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return "";
        }
        char chunk[256];
        ssize_t got = read(fromChild_, chunk, sizeof(chunk));
        // End of file and read errors also give "", like a timeout or a blank line. An unfinished
        // line stays in pending_.
        if (got <= 0) {
            return "";
        }
        pending_.append(chunk, static_cast<size_t>(got));
    }
}

int ChildProcess::Wait(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the pid may be reused by the system, so it is forgotten before anything
            // could signal it.
            pid_ = -1;
            CloseFd(toChild_);
            CloseFd(fromChild_);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Running out of time falls through to Stop, which ends the child.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return -1;
}

void ChildProcess::Stop()
{
    // Closing stdin first gives a child that reads until end of file a chance to finish.
    CloseFd(toChild_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = false;
        // Up to 400 polls 5 ms apart give about two seconds of grace before SIGKILL, which cannot
        // be caught, so the blocking waitpid can follow.
        for (int i = 0; i < 400 && !reaped; ++i) {
            reaped = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!reaped) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!reaped) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    CloseFd(fromChild_);
    pending_.clear();
}

namespace {

bool ProbePython(const char* module)
{
    if (access(kPython, X_OK) != 0) {
        return false;
    }
    ChildProcess probe;
    if (!probe.Start({kPython, "-c", std::string("import ") + module})) {
        return false;
    }
    return probe.Wait(10000) == 0;
}

}  // namespace

bool PythonHasModule(const char* module)
{
    // One probe per module and process: each costs a start of the interpreter.
    static std::map<std::string, bool> known;
    static std::mutex guard;
    // The lock is held during the probe too, so a second caller waits for the answer instead of
    // starting another interpreter. Negative answers are kept as well.
    std::lock_guard<std::mutex> hold(guard);
    auto found = known.find(module);
    if (found != known.end()) {
        return found->second;
    }
    bool& answer = known[module];
    answer = ProbePython(module);
    return answer;
}

int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Port 0 lets the kernel choose; getsockname then reads the chosen number back into `address`.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool WaitForPort(int port, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first attempt happens whatever the timeout. Each attempt uses a new socket, as one whose
    // connect failed cannot portably be reused.
    do {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_in address = Loopback(port);
        bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace fetchtest
