#pragma once
// This test process's standard input, replaced for the life of the object by
// one of the inputs a user's run of the tests may have (header only): a
// terminal nobody types on, a pipe that holds a line and stays open, or none
// (closed). A program that a test starts must read what the test gives it,
// never this.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace OvixTest {

class OwnStandardInput {
public:
    enum class Kind { kTerminal, kPipe, kClosed };

    explicit OwnStandardInput(Kind kind) : saved_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        if (kind == Kind::kClosed) {
            ok_ = ::close(STDIN_FILENO) == 0 || errno == EBADF;
            return;
        }
        int replacement = -1;
        if (kind == Kind::kTerminal) {
            // A pseudo-terminal that becomes no process's controlling one.
            other_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[128];
            if (other_ >= 0 && ::grantpt(other_) == 0 && ::unlockpt(other_) == 0 &&
                ::ptsname_r(other_, name, sizeof name) == 0)
                replacement = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) == 0) {
                static const char kLine[] = "typed for the test, not for the programs it starts\n";
                replacement = fds[0];
                other_ = fds[1];
                if (::write(other_, kLine, sizeof kLine - 1) != static_cast<ssize_t>(sizeof kLine - 1)) {
                    ::close(replacement);
                    replacement = -1;
                }
            }
        }
        if (replacement < 0) return;
        // The copy on 0 is inherited, as a real standard input is.
        ok_ = ::dup2(replacement, STDIN_FILENO) == STDIN_FILENO;
        ::close(replacement);
    }
    ~OwnStandardInput() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        } else {
            ::close(STDIN_FILENO);
        }
        if (other_ >= 0) ::close(other_);
    }
    OwnStandardInput(const OwnStandardInput&) = delete;
    OwnStandardInput& operator=(const OwnStandardInput&) = delete;

    // Whether the replacement is in place.
    bool ok() const { return ok_; }

private:
    int saved_;       // the input before, -1 when it was closed
    int other_ = -1;  // the terminal's other end, or the pipe's writer
    bool ok_ = false;
};

}  // namespace OvixTest
