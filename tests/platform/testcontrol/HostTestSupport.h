#pragma once
// Helpers for the COM-lite, UI and host tests: temporary directories, a
// registry with the test control registered, and running the programs (on
// pipes, or on a terminal of their own).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/StartProgram.h"

namespace HostTest {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ovix-com-test-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        if (p == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;  // -1: killed (time-out or signal)
    std::string out;
    std::string err;
};

// The environment entry that adds option to a sanitizer's options (variable,
// as the environment of the tests has it).
inline std::string withSanitizerOption(const char* variable, const char* option) {
    const char* current = std::getenv(variable);
    std::string options = current != nullptr ? current : "";
    return std::string(variable) + "=" + options + (options.empty() ? "" : ":") + option;
}

// The environment entry that turns LeakSanitizer's check at exit off for a
// program that loads and unloads the control module: the check can crash
// scanning the thread-local storage of a module already unloaded (the
// sanitizer's fault, not the program's). The module's leaks are checked in
// the test programs that load it themselves.
inline std::string withoutLeakCheckAtExit() {
    return withSanitizerOption("ASAN_OPTIONS", "detect_leaks=0");
}

// The same for ThreadSanitizer's report of threads left unjoined at exit, for
// a program that is ended on purpose before it joins them (a signal that
// ends its shut-down sooner).
inline std::string withoutThreadLeakCheckAtExit() {
    return withSanitizerOption("TSAN_OPTIONS", "report_thread_leaks=0");
}

// Runs a program with extra environment entries ("NAME=value") and standard
// input from /dev/null, collecting its output; killed after timeoutMs.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, int timeoutMs = 30000) {
    RunResult r;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return r;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid =
        OvixTest::startProgram(argv, {.out = outPipe[1], .err = errPipe[1]}, OvixTest::environmentWith(env));
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        r.err = "spawn failed";
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (::poll(fds, 2, left > 0 ? static_cast<int>(left) : 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A program on a pseudo-terminal of its own (standard input, output and
// error), without the password variables in its environment: what it writes
// there, and whether the terminal echoes what is typed. Killed when it goes.
class OnTerminal {
public:
    explicit OnTerminal(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        envStore_ = OvixTest::environmentWith({}, {"SIM_RECORDER_PASSWORD", "LOGINCTL_PASSWORD"});
        std::vector<char*> envp;
        for (std::string& e : envStore_) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& output() const { return output_; }

    // Reads what the program writes until done() holds; false when it does
    // not within 30 s or the terminal closes first.
    bool readUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end || !readSome(50)) return false;
        }
        return true;
    }
    // Whether the terminal echoes input, as the program left it.
    bool echoes() const {
        termios t{};
        return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    bool type(const std::string& text) {
        return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void signal(int number) { ::kill(pid_, number); }
    // Sends the signal once a second until the program has ended (for at most
    // 30 s), leaving its status to wait(). Only for a program built with the
    // thread sanitizer: the sanitizer runs a handler when the intercepted call
    // the signal came in returns, and one that comes just before a terminal
    // read waits with that read for input. A second Ctrl-C interrupts the
    // read, as it would a user's.
    void signalUntilItEnds(int number) {
        for (int second = 0; second < 30; ++second) {
            ::kill(pid_, number);
            for (int step = 0; step < 20; ++step) {
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                    info.si_pid == pid_)
                    return;
                readSome(50);
            }
        }
    }
    // Waits for the program to end and reads the rest of its output; its exit
    // status, or 128 + the signal that ended it. A program still running
    // after limitMs is killed (status 128 + SIGKILL).
    int wait(int limitMs = -1) {
        if (limitMs >= 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            siginfo_t info{};
            while (std::chrono::steady_clock::now() < end &&
                   ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid != pid_) {
                readSome(50);
                info = siginfo_t{};
            }
            if (info.si_pid != pid_) ::kill(pid_, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        while (readSome(100)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // false once the terminal has closed (or nothing came within an ended
    // program's timeoutMs).
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return pid_ > 0;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return n < 0 && errno == EINTR;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::vector<std::string> envStore_;
    std::string output_;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// Text as its words read, each run of spaces and line ends one space: a
// help's sentence is found whatever its lines' breaks.
inline std::string words(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const bool space = ch == ' ' || ch == '\n';
        if (!space || (!out.empty() && out.back() != ' ')) out += space ? ' ' : ch;
    }
    return out;
}

}  // namespace HostTest
