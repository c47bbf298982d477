#include "apps/common/SecretInput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Ovix::Apps {

namespace {

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Reads at most max + 1 bytes, so that a longer input is seen as too long
// without reading all of it (a device such as /dev/zero never ends).
bool readCapped(int fd, std::string& out, std::size_t max, int& error) {
    out.assign(max + 1, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            wipeSecret(out);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

// Keeps the first line, without "\n" or "\r\n".
void keepFirstLine(std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos) return;
    std::memset(text.data() + end, 0, text.size() - end);
    text.resize(end);
}

// The terminal's settings while the echo is off, restored by the handler
// when a signal ends the program during the prompt.
struct termios savedTerminal;
volatile std::sig_atomic_t terminalChanged = 0;
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction savedActions[std::size(kPromptSignals)];

void restoreTerminal() {
    if (terminalChanged != 0) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        terminalChanged = 0;
    }
}

void onPromptSignal(int signal) {
    restoreTerminal();
    static const char newline = '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, &newline, 1);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void wipeSecret(std::string& secret) {
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

bool readSecretFile(const std::string& path, std::string& secret, std::string& error, std::string& warning) {
    secret.clear();
    warning.clear();
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const std::string name = standardInput ? "standard input" : path;
    if (fd < 0) {
        error = name + ": " + reasonOf(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = name + ": " + reasonOf(errno);
        if (!standardInput) ::close(fd);
        return false;
    }
    bool ok = true;
    if (S_ISDIR(st.st_mode)) {
        error = name + ": " + reasonOf(EISDIR);
        ok = false;
    } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        error = name + ": not a file, a pipe or a terminal";
        ok = false;
    } else if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kMaxSecretFileSize) {
        error = name + ": larger than 4 KiB";
        ok = false;
    }
    int readError = 0;
    if (ok && !readCapped(fd, secret, kMaxSecretFileSize, readError)) {
        error = name + ": " + reasonOf(readError);
        ok = false;
    }
    if (!standardInput) ::close(fd);
    if (!ok) return false;
    if (secret.size() > kMaxSecretFileSize) {
        wipeSecret(secret);
        error = name + ": larger than 4 KiB";
        return false;
    }
    keepFirstLine(secret);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IROTH) != 0)
        warning = name + " can be read by every user of this system (chmod o-r " + name + ")";
    return true;
}

PromptResult promptSecret(const std::string& prompt, std::string& secret, std::string& error) {
    secret.clear();
    if (::isatty(STDIN_FILENO) != 1) return PromptResult::kNoTerminal;
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        error = "the terminal: " + reasonOf(errno);
        return PromptResult::kFailed;
    }
    struct sigaction action {};
    action.sa_handler = onPromptSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        ::sigaction(kPromptSignals[i], &action, &savedActions[i]);

    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    terminalChanged = 1;
    PromptResult result = PromptResult::kRead;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        terminalChanged = 0;
        error = "the terminal: " + reasonOf(errno);
        result = PromptResult::kFailed;
    } else {
        // One line from the terminal, byte by byte so that nothing after the
        // line is taken from standard input.
        std::string line;
        line.reserve(kMaxSecretFileSize + 1);
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "the terminal: " + reasonOf(errno);
                result = PromptResult::kFailed;
                break;
            }
            if (n == 0 || c == '\n') break;
            if (line.size() == kMaxSecretFileSize) {
                error = "the password is longer than 4 KiB";
                result = PromptResult::kFailed;
                break;
            }
            line.push_back(c);
        }
        restoreTerminal();
        keepFirstLine(line);
        if (result == PromptResult::kRead) secret.swap(line);
        wipeSecret(line);
    }
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        ::sigaction(kPromptSignals[i], &savedActions[i], nullptr);
    return result;
}

}  // namespace Ovix::Apps
