#pragma once
// The sim-recorder program run in the background for the tests and the
// benchmarks (header only): started with its arguments and its input from
// /dev/null (so it never prompts for a password), it reports its port in a
// line "listening on 127.0.0.N:PORT" (after any warnings); what it prints
// later (both streams) is kept for the checks, or drained so that a long run
// never blocks on a full pipe. It is stopped with SIGTERM when the object
// goes.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/StartProgram.h"

namespace OvixTest {

class SimRecorderProcess {
public:
    // Runs program with args and "--max-seconds maxSeconds", and waits up to
    // 20 s for the port; port() is 0 when it did not come.
    SimRecorderProcess(const std::string& program, std::vector<std::string> args, int maxSeconds = 120) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        args.insert(args.begin(), program);
        args.insert(args.end(), {"--max-seconds", std::to_string(maxSeconds)});
        pid_ = startProgram(args, {.out = out[1], .err = out[1]});
        ::close(out[1]);
        fd_ = out[0];
        if (pid_ < 0) return;
        // "listening on ADDRESS:PORT", whatever loopback address it was given.
        const std::string prefix = "listening on 127.";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t at = std::string::npos;
        std::size_t end = std::string::npos;
        while (((at = output_.find(prefix)) == std::string::npos || (end = output_.find('\n', at)) == std::string::npos) &&
               readSome(until)) {
        }
        if (at != std::string::npos && end != std::string::npos) {
            const std::size_t colon = output_.rfind(':', end);
            if (colon != std::string::npos && colon > at) port_ = std::stoi(output_.substr(colon + 1));
        }
    }
    ~SimRecorderProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    SimRecorderProcess(const SimRecorderProcess&) = delete;
    SimRecorderProcess& operator=(const SimRecorderProcess&) = delete;

    int port() const { return port_; }
    // Kills it at once (SIGKILL), as a device that loses its power goes:
    // its connections end as the system ends them.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The port as the I2 a page passes (ports above 32767 are negative).
    std::string i2Port() const { return "i2:" + std::to_string(static_cast<std::int16_t>(port_)); }

    // Everything printed so far, after waiting up to ms for more.
    const std::string& output(int ms = 200) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (readSome(until)) {
        }
        return output_;
    }

    // From now on what it prints is read and dropped; output() no longer
    // grows.
    void drainOutput() {
        if (fd_ < 0 || drain_.joinable()) return;
        drain_ = std::thread([fd = fd_] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }

private:
    bool readSome(std::chrono::steady_clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (fd_ < 0 || left <= 0 || drain_.joinable()) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string output_;
    std::thread drain_;
};

}  // namespace OvixTest
