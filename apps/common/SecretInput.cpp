#include "apps/common/SecretInput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "apps/common/InputFile.h"
#include "platform/Unicode.h"

namespace Ovix::Apps {

namespace {

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Keeps the first line, without "\n" or "\r\n".
void keepFirstLine(G2SecretBytes& text) {
    const std::size_t end = text.view().find_first_of("\r\n");
    if (end != std::string_view::npos) text.truncate(end);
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

bool decodeSecret(std::string_view utf8, G2Secret& secret) {
    secret.clear();
    // Checked whole first: the decoder would stop at a zero byte or at a
    // sequence cut off at the end, and keep what came before.
    for (std::size_t at = 0; at < utf8.size();) {
        const Unicode::Decoded d = Unicode::decodeUtf8(utf8, at);
        if (d.status != Unicode::Status::kOk || d.c == 0) return false;
        at += d.length;
    }
    secret = G2Secret::decode(utf8, G2Locale::Utf8);
    return true;
}

bool readSecretFile(const std::string& path, G2Secret& secret, std::string& error, std::string& warning) {
    secret.clear();
    warning.clear();
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    InputFile file;
    std::string why;
    if (!(standardInput ? file.openStandardInput(why) : file.open(path, why))) {
        error = name + ": " + why;
        return false;
    }
    if (file.isRegular() && file.size() > kMaxSecretFileSize) {
        error = name + ": larger than 4 KiB";
        return false;
    }
    // At most one byte more than a secret file holds, so that a longer input
    // is seen as too long without reading all of it (/dev/zero never ends);
    // from a stream only up to the end of the line that holds the secret, as
    // its writer may stay open.
    G2SecretBytes bytes;
    std::size_t got = 0;
    const bool read = file.read(bytes.reserveTail(kMaxSecretFileSize + 1), kMaxSecretFileSize + 1, got, why,
                                file.isRegular() ? -1 : '\n');
    bytes.commit(got);
    if (!read) {
        // Only a stream times out, and one that gave bytes stopped inside
        // the line.
        error = name + ": " + (file.timedOut() && got > 0 ? unendedInput("its first line") : why);
        return false;
    }
    if (bytes.size() > kMaxSecretFileSize) {
        error = name + ": larger than 4 KiB";
        return false;
    }
    keepFirstLine(bytes);
    if (!decodeSecret(bytes.view(), secret)) {
        error = name + ": not UTF-8 text";
        return false;
    }
    if (file.isRegular() && (file.mode() & S_IROTH) != 0)
        warning = name + " can be read by every user of this system (chmod o-r " + name + ")";
    return true;
}

PromptResult promptSecret(const std::string& prompt, G2Secret& secret, std::string& error) {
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
        G2SecretBytes line;
        char* at = line.reserveTail(kMaxSecretFileSize);
        std::size_t got = 0;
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
            if (got == kMaxSecretFileSize) {
                error = "the password is longer than 4 KiB";
                result = PromptResult::kFailed;
                break;
            }
            at[got++] = c;
            c = 0;
        }
        restoreTerminal();
        line.commit(got);
        keepFirstLine(line);
        if (result == PromptResult::kRead && !decodeSecret(line.view(), secret)) {
            error = "the password is not UTF-8 text";
            result = PromptResult::kFailed;
        }
    }
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        ::sigaction(kPromptSignals[i], &savedActions[i], nullptr);
    return result;
}

std::string checkPasswordLength(const G2Secret& password, std::size_t maxBytes) {
    const std::size_t bytes = password.encode(G2Locale::Utf8).size();
    if (bytes <= maxBytes) return {};
    return "the password is " + std::to_string(bytes) + " bytes long; a login carries at most " +
           std::to_string(maxBytes) + " (UTF-8)";
}

}  // namespace Ovix::Apps
