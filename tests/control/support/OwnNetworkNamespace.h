#pragma once
// Runs the current test again in a network namespace of its own (unshare -rn,
// no root needed), header only. Only there may a test bind the fixed ports a
// program uses (the login control's local proxy from 8176, STUN on 3478):
// nothing of the host's network can be reached or disturbed from inside.
// In the namespace loopback is up and a veth pair gives the host an address
// that is not a loopback one (kOutsideAddress).
//
//   std::string why;
//   const auto where = OvixTest::OwnNetworkNamespace::enter(&why);
//   if (where == OvixTest::OwnNetworkNamespace::kUnavailable) GTEST_SKIP() << why;
//   if (where == OvixTest::OwnNetworkNamespace::kDone) return;
//   ... the test, inside the namespace ...

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StartProgram.h"

namespace OvixTest {

class OwnNetworkNamespace {
public:
    enum Where {
        kInside,       // this process runs in the namespace: go on with the test
        kDone,         // a child ran the test inside; its failures are this test's
        kUnavailable,  // no namespace can be made here (why)
    };
    static constexpr const char* kMarker = "OVIX_TEST_IN_OWN_NETNS";
    static constexpr const char* kOutsideAddress = "10.9.0.1";
    static constexpr int kLimitSeconds = 240;

    static Where enter(std::string* why) {
        if (std::getenv(kMarker) != nullptr) return kInside;
        const std::string unshare = program("unshare");
        const std::string ip = program("ip");
        if (unshare.empty() || ip.empty()) {
            *why = "unshare or ip is not installed";
            return kUnavailable;
        }
        // The namespace with its links, tried once with a command that does
        // nothing, so that a host without them skips rather than fails.
        const std::string setup = ip + " link set lo up && " + ip + " link add ovix0 type veth peer name ovix1 && " +
                                  ip + " addr add " + kOutsideAddress + "/24 dev ovix0 && " + ip +
                                  " link set ovix0 up && " + ip + " link set ovix1 up && exec \"$@\"";
        std::string probe;
        if (run({unshare, "-rn", "sh", "-c", setup, "sh", "true"}, {}, 20, &probe) != 0) {
            *why = "no network namespace with loopback and a veth pair can be made here (unshare -rn): " + probe;
            return kUnavailable;
        }
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            *why = "the test program's path cannot be read";
            return kUnavailable;
        }
        std::string output;
        const int status =
            run({unshare, "-rn", "sh", "-c", setup, "sh", std::string(self, static_cast<size_t>(n)), filter},
                {std::string(kMarker) + "=1"}, kLimitSeconds, &output);
        if (output.find("[  SKIPPED ]") != std::string::npos && output.find("[  FAILED  ]") == std::string::npos) {
            *why = "skipped inside the namespace:\n" + output;
            return kUnavailable;
        }
        EXPECT_EQ(status, 0) << "inside the namespace:\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "inside the namespace:\n" << output;
        return kDone;
    }

private:
    static std::string program(const std::string& name) {
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
            const std::string path = dir + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

    // Runs args with the environment plus extra (without the local proxy's
    // port setting: inside, the fixed ports are the point), its input from
    // /dev/null and both outputs into *output; the exit status, or -1 when
    // it could not start or was killed after limitSeconds.
    static int run(const std::vector<std::string>& args, const std::vector<std::string>& extra, int limitSeconds,
                   std::string* output) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        const pid_t pid = startProgram(args, {.out = pipeFds[1], .err = pipeFds[1]},
                                       environmentWith(extra, {"OVIX_LOCAL_PROXY_PORT"}));
        ::close(pipeFds[1]);
        if (pid < 0) {
            ::close(pipeFds[0]);
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        bool killed = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            pollfd p{pipeFds[0], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count() > 1000 ? 1000 : left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            output->append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (killed) {
            output->append("\n(killed after the time limit)");
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace OvixTest
