#pragma once
// Reading a secret (a password, a token) the way a careful command-line
// program does: never from the command line, but from a file, a pipe,
// standard input ("-"), the environment or a prompt on the terminal.

#include <cstddef>
#include <string>

namespace Ovix::Apps {

// The most a secret file may hold.
inline constexpr std::size_t kMaxSecretFileSize = 4096;

// Reads the secret in path ("-" or "/dev/stdin": standard input): a regular
// file, a pipe or a terminal, at most kMaxSecretFileSize bytes; the secret is
// its first line without the line end. false with a one-line reason in
// error. A regular file that other users may read sets warning.
bool readSecretFile(const std::string& path, std::string& secret, std::string& error, std::string& warning);

enum class PromptResult { kRead, kNoTerminal, kFailed };

// Asks for the secret on the terminal that standard input is, with the echo
// off (restored on every exit, also on SIGINT and SIGTERM); the prompt goes
// to standard error. kNoTerminal when standard input is not a terminal.
PromptResult promptSecret(const std::string& prompt, std::string& secret, std::string& error);

// Overwrites the text's bytes before it is cleared.
void wipeSecret(std::string& secret);

}  // namespace Ovix::Apps
