#pragma once
// Another process that holds flock's lock on a file or folder, as a login of
// another program (or one stopped in the middle) would: a child that takes
// the lock, says so, and keeps it until it is released, or until its own
// bound has passed, so that no test leaves it behind.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace OvixTest {

class LockHolder {
public:
    // Takes operation (LOCK_SH or LOCK_EX) on path (a missing path is made an
    // empty file of mode 0600); holding tells whether it did.
    LockHolder(const std::string& path, int operation, int maxHoldMs = 60000) {
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a threaded process.
            ::close(ready[0]);
            ::close(hold[1]);
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            const char said = fd >= 0 && ::flock(fd, operation) == 0 ? '1' : '0';
            if (::write(ready[1], &said, 1) != 1) ::_exit(1);
            pollfd p{hold[0], POLLIN, 0};
            ::poll(&p, 1, maxHoldMs);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char said = '0';
        if (pid_ > 0 && ::read(ready[0], &said, 1) == 1) holding_ = said == '1';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }

    // The child lets go and ends; returns once it has.
    void release() {
        if (hold_ >= 0) ::close(hold_);
        hold_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        holding_ = false;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool holding_ = false;
};

}  // namespace OvixTest
