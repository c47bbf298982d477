#pragma once
// Runs the current test again in namespaces of its own (unshare -r with the
// kinds asked for: no root needed), header only. The child runs only the
// current test, with a marker in its environment by which it knows it is the
// one inside; the parent takes its result as the test's.
//
//   std::string why;
//   const auto where = OvixTest::OwnNamespace::enter(OvixTest::OwnNamespace::kMount, &why);
//   if (where == OvixTest::OwnNamespace::kUnavailable) GTEST_SKIP() << why;
//   if (where == OvixTest::OwnNamespace::kDone) return;
//   ... the test, inside the namespaces ...
//
// Inside, the test runs as root of a user namespace that maps only the user
// who started it: what belongs to another user (root's folders, for a test
// started by a user) shows as nobody's there.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StartProgram.h"

namespace OvixTest {

class OwnNamespace {
public:
    enum Where {
        kInside,       // this process runs in the namespaces: go on with the test
        kDone,         // a child ran the test inside; its failures are this test's
        kUnavailable,  // no such namespaces can be made here (why)
    };

    // What is made: the unshare options after -r, the marker of the child,
    // shell commands run inside before the test (they end with exec "$@"),
    // the programs they need, the environment entries the child goes
    // without, and how long the child may take.
    struct Kind {
        const char* options;
        const char* marker;
        std::string setup;
        std::vector<std::string> tools;
        std::vector<std::string> unset;
        int limitSeconds = 240;
    };

    // A mount namespace: the test may mount filesystems of its own (a small
    // tmpfs, a read-only bind mount), seen by the programs it starts and by
    // no one else.
    inline static const Kind kMount{"-rm", "OVIX_TEST_IN_OWN_MOUNTNS", "exec \"$@\"", {}, {}, 120};

    static Where enter(const Kind& kind, std::string* why) {
        if (std::getenv(kind.marker) != nullptr) return kInside;
        const std::string unshare = program("unshare");
        if (unshare.empty()) {
            *why = "unshare is not installed";
            return kUnavailable;
        }
        std::vector<std::string> tools;
        for (const std::string& name : kind.tools) {
            tools.push_back(program(name));
            if (tools.back().empty()) {
                *why = name + " is not installed";
                return kUnavailable;
            }
        }
        // The setup names its tools by their paths: {0}, {1}, ...
        std::string setup = kind.setup;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const std::string mark = "{" + std::to_string(i) + "}";
            for (std::size_t at = setup.find(mark); at != std::string::npos; at = setup.find(mark, at))
                setup.replace(at, mark.size(), tools[i]);
        }
        // Tried once with a command that does nothing, so that a host without
        // them skips rather than fails.
        std::string probe;
        if (run({unshare, kind.options, "sh", "-c", setup, "sh", "true"}, {}, kind.unset, 20, &probe) != 0) {
            *why = std::string("the namespaces cannot be made here (unshare ") + kind.options + "): " + probe;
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
            run({unshare, kind.options, "sh", "-c", setup, "sh", std::string(self, static_cast<size_t>(n)), filter},
                {std::string(kind.marker) + "=1"}, kind.unset, kind.limitSeconds, &output);
        if (output.find("[  SKIPPED ]") != std::string::npos && output.find("[  FAILED  ]") == std::string::npos) {
            *why = "skipped inside the namespaces:\n" + output;
            return kUnavailable;
        }
        if (status != 0 || output.find("[  PASSED  ] 1 test") == std::string::npos)
            ADD_FAILURE() << "inside the namespaces (exit status " << status << "):\n" << output;
        return kDone;
    }

    // Inside a mount namespace: a tmpfs of size bytes (rounded up to whole
    // pages) on the folder dir, private to this user; or, with size 0, the
    // one there made that size. False with why.
    static bool mountTmpfs(const std::string& dir, std::size_t size, std::string* why, bool remount = false) {
        const std::string options = "size=" + std::to_string(size) + (remount ? "" : ",mode=0700");
        if (::mount("tmpfs", dir.c_str(), "tmpfs", remount ? MS_REMOUNT : 0, options.c_str()) == 0) return true;
        *why = "cannot mount a tmpfs on " + dir + ": " + std::strerror(errno);
        return false;
    }

    // Inside a mount namespace: the folder dir, from now on read-only (a
    // read-only bind mount of itself, which binds root too). False with why.
    static bool makeReadOnly(const std::string& dir, std::string* why) {
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
            return true;
        *why = "cannot make " + dir + " read-only: " + std::strerror(errno);
        return false;
    }

    // Inside a mount namespace: the folder dir back as it was below the
    // mount made on it.
    static void unmount(const std::string& dir) { ::umount2(dir.c_str(), MNT_DETACH); }

private:
    static std::string program(const std::string& name) {
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
            const std::string path = dir + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

    // Runs args with the environment plus extra, without the names in
    // unset, its input from /dev/null and both outputs into *output; the
    // exit status, or -1 when it could not start or was killed after
    // limitSeconds.
    static int run(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                   const std::vector<std::string>& unset, int limitSeconds, std::string* output) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        const pid_t pid = startProgram(args, {.out = pipeFds[1], .err = pipeFds[1]}, environmentWith(extra, unset));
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
