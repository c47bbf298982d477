#pragma once
// Reading a secret (a password, a token) the way a careful command-line
// program does: never from the command line, but from a file, a pipe,
// standard input ("-"), the environment or a prompt on the terminal. The
// secret is handed over as a G2Secret; every buffer it passed through is
// wiped.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/G2Secret.h"

namespace Ovix::Apps {

// The most a secret file may hold.
inline constexpr std::size_t kMaxSecretFileSize = 4096;

// Reads the secret in path ("-" or "/dev/stdin": standard input): a regular
// file, a pipe or a terminal (an InputFile: one that gives nothing for
// kStreamWaitSeconds is refused), at most kMaxSecretFileSize bytes; the
// secret is its first line without the line end, which must be UTF-8 text
// without a zero byte. false with a one-line reason in error. A regular file
// that other users may read sets warning.
bool readSecretFile(const std::string& path, G2Secret& secret, std::string& error, std::string& warning);

// The secret in UTF-8 text (an environment variable's value); false when the
// text is not UTF-8 or holds a zero byte.
bool decodeSecret(std::string_view utf8, G2Secret& secret);

// Empty when the password's UTF-8 text fits in maxBytes, the most a login
// carries; else the line that refuses it, naming the limit.
std::string checkPasswordLength(const G2Secret& password, std::size_t maxBytes);

enum class PromptResult { kRead, kNoTerminal, kFailed };

// Asks for the secret on the terminal that standard input is, with the echo
// off (restored on every exit, also on SIGINT and SIGTERM); the prompt goes
// to standard error. kNoTerminal when standard input is not a terminal.
PromptResult promptSecret(const std::string& prompt, G2Secret& secret, std::string& error);

}  // namespace Ovix::Apps
