/*
 * Opens user-named inputs without ever blocking on a FIFO's open, then reads them with a time
 * limit for anything that is not a regular file. open passes O_NONBLOCK so the open itself returns
 * at once, and adopt checks the kind of file with fstat and clears O_NONBLOCK again on descriptors
 * it owns. read waits in poll for pipes, sockets and terminals, giving up after
 * kStreamWaitSeconds, and never polls regular files. InputFileBuffer refills its 64 KiB buffer
 * through read and turns a failed read into std::ios_base::failure.
 */
#include "apps/common/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>

namespace Ovix::Apps {

std::string unendedInput(const std::string& what) {
    return what + " did not end: nothing more came for " + std::to_string(kStreamWaitSeconds) + " seconds";
}

InputFile::~InputFile() {
    // Only descriptors from open are closed; standard input stays open. This also runs after adopt
    // fails, because adopt sets fd_ and owned_ before its checks.
    if (owned_) ::close(fd_);
}

bool InputFile::open(const std::string& path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO waits until something opens it for
    // writing, which may be never.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    return adopt(fd, true, error);
}

bool InputFile::openRegular(const std::string& path, std::string& error) {
    if (!open(path, error)) return false;
    // A file that is not regular stays open until the object is destroyed.
    if (regular_) return true;
    error = "not a regular file";
    return false;
}

bool InputFile::openStandardInput(std::string& error) {
    return adopt(STDIN_FILENO, false, error);
}

bool InputFile::adopt(int fd, bool owned, std::string& error) {
    fd_ = fd;
    owned_ = owned;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode)) {
        error = "not a file, a pipe or a terminal";
        return false;
    }
    regular_ = S_ISREG(st.st_mode);
    // The size is taken once, at open time, so a file that grows afterwards keeps its old size
    // here.
    size_ = regular_ ? static_cast<std::uint64_t>(st.st_size) : 0;
    mode_ = st.st_mode;
    // Reads wait in poll() below; the descriptor itself blocks, as standard
    // input does (whose flags belong to the whole pipeline).
    if (owned_) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool InputFile::read(void* to, std::size_t n, std::size_t& got, std::string& error, int stopAt) {
    got = 0;
    auto* at = static_cast<char*>(to);
    while (got < n) {
        if (!regular_) {
            // A FIFO that never had a writer reports nothing at all: only the
            // time limit ends the wait.
            pollfd ready{fd_, POLLIN, 0};
            // The limit is in milliseconds: 10 seconds gives 10000.
            const int r = ::poll(&ready, 1, kStreamWaitSeconds * 1000);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (r == 0) {
                timedOut_ = true;
                error = gaveBytes_ ? unendedInput("the input")
                                   : "nothing to read for " + std::to_string(kStreamWaitSeconds) + " seconds";
                return false;
            }
        }
        const ssize_t k = ::read(fd_, at + got, n - got);
        // EAGAIN is retried, and for a stream the loop waits in poll again first.
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k < 0) {
            error = std::strerror(errno);
            return false;
        }
        // End of input still returns true, with got possibly below n.
        if (k == 0) break;
        gaveBytes_ = true;
        got += static_cast<std::size_t>(k);
        // Only the bytes of this read are searched. For "ab\ncd" with stopAt '\n', got is 5: the
        // bytes after the newline stay in the result.
        if (stopAt >= 0 && std::memchr(at + got - k, stopAt, static_cast<std::size_t>(k)) != nullptr) break;
    }
    return true;
}

InputFileBuffer::int_type InputFileBuffer::underflow() {
    // Bytes still in the buffer are handed out without another read.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::size_t got = 0;
    if (!file_.read(buffer_, sizeof buffer_, got, error_)) throw std::ios_base::failure(error_);
    if (got == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}

}  // namespace Ovix::Apps
