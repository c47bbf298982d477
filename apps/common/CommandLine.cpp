#include "apps/common/CommandLine.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

namespace Ovix::Apps {

const char kExitStatusHelp[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  the operation failed (the reason is on standard error)\n"
    "  2  wrong usage: a bad option or argument, or a file it names that cannot\n"
    "     be used\n"
    "  3  a time limit ran out\n";

const char* projectVersion() {
    return OVIX_VERSION;
}

namespace {

// The program's name as the user typed it: the top-level app's name.
std::string programOf(const CLI::App* app) {
    while (app->get_parent() != nullptr) app = app->get_parent();
    return app->get_name();
}

// The command as typed up to the failing subcommand ("loginctl-host connect").
std::string commandOf(const CLI::App* app) {
    std::string command = app->get_name();
    for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) command = p->get_name() + " " + command;
    return command;
}

std::string hint(const std::string& command) {
    return "Try '" + command + " --help' for more information.\n";
}

// The subcommand the command line had reached: its help is the one to read.
const CLI::App* deepestCommand(const CLI::App* app) {
    while (!app->get_subcommands().empty()) app = app->get_subcommands().back();
    return app;
}

// The last error line a program printed, without the program's name.
std::string& lastErrorText() {
    static std::string text;
    return text;
}

// The one wording of an argument nobody takes.
std::string unexpected(const std::string& argument) {
    return (argument.rfind('-', 0) == 0 && argument.size() > 1 ? "unknown option: " : "unexpected argument: ") +
           argument;
}

}  // namespace

// CLI11's messages start with a capital; ours are lower case, as the other
// lines the programs print.
std::string lowerInitial(std::string text) {
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        (std::islower(static_cast<unsigned char>(text[1])) != 0 || text[1] == ' '))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void setUpCommandLine(CLI::App& app) {
    const std::string program = app.get_name();
    // An option given twice: the last one holds, as in most programs.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_version_flag("--version", program + " " + projectVersion(), "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.footer(kExitStatusHelp);
    // Options of the program may also follow its command.
    app.fallthrough();
    app.failure_message([](const CLI::App* failing, const CLI::Error& e) {
        const std::string program = programOf(failing);
        std::string what = e.what();
        // An option without a display name leaves an empty "name: " prefix.
        if (what.rfind(": ", 0) == 0) what.erase(0, 2);
        what = lowerInitial(what);
        // "a subcommand is required" when the command is there but unknown.
        const std::vector<std::string> rest = failing->remaining();
        const std::vector<const CLI::App*> commands = failing->get_subcommands({});
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError)) {
            // "The following argument(s) was (were) not expected: B A", the
            // arguments last to first: the first one typed.
            const std::string text = e.what();
            const std::size_t colon = text.find(": ");
            const std::size_t space = text.rfind(' ');
            if (colon != std::string::npos && space != std::string::npos && space + 1 < text.size())
                what = unexpected(text.substr(std::max(colon + 2, space + 1)));
        }
        if (e.get_name() == "RequiredError" && failing->get_subcommands().empty() && !commands.empty()) {
            if (!rest.empty()) {
                what = rest.front().rfind('-', 0) == 0 ? unexpected(rest.front()) : "unknown command: " + rest.front();
            } else {
                what = "a command is required: ";
                for (std::size_t i = 0; i < commands.size(); ++i)
                    what += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
            }
        }
        lastErrorText() = what;
        return program + ": " + what + "\n" + hint(commandOf(deepestCommand(failing)));
    });
}

void addRegistryOption(CLI::App& app, std::string& directory) {
    app.add_option("--registry", directory,
                   "The class registry (default: $OVIX_COM_REGISTRY, else\n"
                   "${XDG_DATA_HOME:-~/.local/share}/ovix/com-registry)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](const std::string& value) -> std::string {
                struct stat st {};
                if (value.empty()) return "needs a directory";
                if (::stat(value.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return value + " is not a directory";
                return {};
            },
            ""));
}

int parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        std::cout.flush();
        app.exit(e);
        return finishOutput(programOf(&app), kExitOk);
    } catch (const CLI::ParseError& e) {
        std::cout.flush();
        app.exit(e);
        return kExitUsage;
    }
    return -1;
}

const std::string& lastError() {
    return lastErrorText();
}

void printError(const std::string& program, const std::string& message) {
    lastErrorText() = message;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

void printWarning(const std::string& program, const std::string& message) {
    printError(program, "warning: " + message);
}

bool flushOutput(const std::string& program) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::cout) return true;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program.c_str(),
                 errno != 0 ? std::strerror(errno) : "write error");
    return false;
}

int finishOutput(const std::string& program, int status) {
    if (flushOutput(program)) return status;
    return status == kExitOk ? kExitFailed : status;
}

int usageError(const std::string& program, const std::string& message, const std::string& command) {
    lastErrorText() = message;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), message.c_str(),
                 hint(command.empty() ? program : command).c_str());
    return kExitUsage;
}

std::string checkIpv4Endpoint(const std::string& text, std::string* host, std::uint16_t* port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return "takes ADDRESS:PORT";
    const std::string address = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return "takes a numeric IPv4 address: " + address;
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::strtoul(digits.c_str(), nullptr, 10) > 65535)
        return "takes a port from 0 to 65535: " + digits;
    if (host != nullptr) *host = address;
    if (port != nullptr) *port = static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 10));
    return {};
}

}  // namespace Ovix::Apps
