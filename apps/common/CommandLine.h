#pragma once
// The command-line conventions every program follows: one parser (CLI11),
// --help and --version, errors as one line on standard error, and one table
// of exit statuses.

#include <cstdint>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace Ovix::Apps {

enum ExitStatus : int {
    kExitOk = 0,       // the operation succeeded
    kExitFailed = 1,   // the operation failed (the reason on standard error)
    kExitUsage = 2,    // wrong usage: a bad option or argument, or a file it names that cannot be used
    kExitTimeout = 3,  // a time limit ran out
};

// The exit-status table as --help shows it.
extern const char kExitStatusHelp[];

// The project's version, as --version prints it.
const char* projectVersion();

// Gives app the shared behaviour: --version, the exit-status table after the
// help, and the error format of parseCommandLine.
void setUpCommandLine(CLI::App& app);

// Parses the command line. -1 when the program goes on; else the status to
// exit with: 0 after --help or --version (printed on standard output), 2 after
// a usage error, printed as "PROGRAM: what is wrong" and a one-line hint on
// standard error.
int parseCommandLine(CLI::App& app, int argc, char** argv);

// --registry DIR: the class registry's directory, a directory or a path
// still to be made.
void addRegistryOption(CLI::App& app, std::string& directory);

// A system text ("Address already in use") as a part of our lines: its first
// letter in lower case unless the first word is all capitals.
std::string lowerInitial(std::string text);

// One line on standard error: "PROGRAM: message".
void printError(const std::string& program, const std::string& message);
// The message of the last error line printed (by printError, usageError or
// the parser), for a program that also reports it on standard output.
const std::string& lastError();
// One line on standard error: "PROGRAM: warning: message".
void printWarning(const std::string& program, const std::string& message);
// A numeric IPv4 address and port, "ADDRESS:PORT": empty when the text is
// one (then host and port are set, where given), else what is wrong with it.
std::string checkIpv4Endpoint(const std::string& text, std::string* host, std::uint16_t* port);

// Whether standard output and standard error are one file (the same
// terminal, or the file both are redirected to): what the error line says
// there need not be said on standard output too.
bool outputIsErrorOutput();

// Flushes standard output. When a write fails, the system's reason is kept
// for finishOutput: writers that flush as they go (a line at a time) flush
// through here.
void flushOutput();

// At a program's end: when standard output could not be written (a full
// disk, a closed pipe), says so (once) on standard error with the system's
// reason and turns a success into status 1; else returns status.
int finishOutput(const std::string& program, int status);

// A usage error found after parsing: the error line and the hint (to the
// help of command, "PROGRAM SUBCOMMAND", when given); returns 2.
int usageError(const std::string& program, const std::string& message, const std::string& command = {});

}  // namespace Ovix::Apps
