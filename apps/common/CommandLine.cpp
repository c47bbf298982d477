#include "apps/common/CommandLine.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace Ovix::Apps {

const char kExitStatusHelp[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  the operation failed (the reason is on standard error)\n"
    "  2  wrong usage: a bad option or argument, or a file it names that cannot\n"
    "     be used\n"
    "  3  a time limit ran out\n"
    "  129  ended by SIGHUP (its terminal closed)\n"
    "  130  interrupted by SIGINT (Ctrl-C)\n"
    "  141  its output was closed before all of it was written (| head): it ends\n"
    "       quietly, by SIGPIPE\n"
    "  143  ended by SIGTERM\n";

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

// Why a write of standard output failed first (0: none failed, or the
// reason is not known).
int& outputError() {
    static int error = 0;
    return error;
}

// Keeps the reason of a failed write of standard output, when it is the
// first and the system gave one (in errno, right after the write).
void noteOutputError() {
    if ((std::ferror(stdout) != 0 || !std::cout) && outputError() == 0) outputError() = errno;
}

// Every name an option of the program has ("--user", "-v"), its commands'
// included, with what the option's value is called ("NAME"; empty for a
// flag).
std::map<std::string, std::string>& optionNames() {
    static std::map<std::string, std::string> names;
    return names;
}

// The one wording of an argument nobody takes.
std::string unexpected(const std::string& argument) {
    return (argument.rfind('-', 0) == 0 && argument.size() > 1 ? "unknown option: " : "unexpected argument: ") +
           argument;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A number as the parser prints it ("86400.000000") as we write it ("86400").
std::string plainNumber(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (!number.empty() && number.back() == '0') number.pop_back();
    if (!number.empty() && number.back() == '.') number.pop_back();
    return number;
}

// "{a,b,c}" as "a, b or c".
std::string choices(const std::string& set) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (std::size_t comma; (comma = set.find(',', at)) != std::string::npos; at = comma + 1)
        items.push_back(set.substr(at, comma - at));
    items.push_back(set.substr(at));
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

// A message of the parser or of its checks, without the option's name, in
// the words of our other lines; others as they are.
std::string parserMessageInOurWords(const std::string& option, const std::string& message) {
    const std::string value = "Value ";
    if (startsWith(message, value)) {
        if (const std::size_t range = message.find(" not in range "); range != std::string::npos) {
            const std::string bounds = message.substr(range + 14);
            const std::size_t to = bounds.find(" to ");
            if (to != std::string::npos)
                return "takes a number from " + plainNumber(bounds.substr(0, to)) + " to " +
                       plainNumber(bounds.substr(to + 4)) + ": " + message.substr(6, range - 6);
        }
        if (const std::size_t failed = message.find(" could not be converted"); failed != std::string::npos) {
            const bool whole = endsWith(message, " to INT") || endsWith(message, " to UINT");
            return std::string(whole ? "takes a whole number: " : "takes a number: ") + message.substr(6, failed - 6);
        }
    }
    if (const std::size_t set = message.rfind(" not in {"); set != std::string::npos && endsWith(message, "}"))
        return "takes " + choices(message.substr(set + 9, message.size() - set - 10)) + ": " + message.substr(0, set);
    // The size options' transform (a number and a unit) refuses an unknown
    // unit, and an empty value before it looks for one.
    const std::string sizeWords = "takes a number, or one with KiB, MiB or GiB";
    if (const std::size_t unit = message.find(" unit not recognized."); unit != std::string::npos)
        return "unknown unit " + message.substr(0, unit) + ": " + sizeWords;
    if (message == "Input is empty") return sizeWords;
    if (const std::size_t factor = message.find(" multiplied by ");
        factor != std::string::npos && endsWith(message, "Use smaller value."))
        return "too large";
    for (const char* missing : {"File does not exist: ", "Directory does not exist: ", "Path does not exist: "})
        if (startsWith(message, missing)) return message.substr(std::strlen(missing)) + ": " + std::strerror(ENOENT);
    if (const std::string folder = "File is actually a directory: "; startsWith(message, folder))
        return message.substr(folder.size()) + ": " + std::strerror(EISDIR);
    // "1 required NAME:UINT in [1 - 4] missing": an option's value is missing.
    if (const std::size_t required = message.find(" required "); required != std::string::npos &&
                                                                 endsWith(message, " missing") &&
                                                                 message.find_first_not_of("0123456789") == required) {
        const auto found = optionNames().find(option);
        return (found != optionNames().end() && !found->second.empty() ? found->second : "a value") + " is missing";
    }
    return message;
}

// The error's option ("--user"), when it names one, and its message in our
// words.
std::pair<std::string, std::string> errorInOurWords(const std::string& what) {
    // "Could not convert: --oem = x": a value the option's type does not take.
    if (const std::string convert = "Could not convert: "; startsWith(what, convert)) {
        const std::size_t equals = what.find(" = ", convert.size());
        if (equals != std::string::npos)
            return {what.substr(convert.size(), equals - convert.size()), "takes a number: " + what.substr(equals + 3)};
    }
    const std::size_t colon = what.find(": ");
    if (startsWith(what, "-") && colon != std::string::npos)
        return {what.substr(0, colon), parserMessageInOurWords(what.substr(0, colon), what.substr(colon + 2))};
    return {{}, parserMessageInOurWords({}, what)};
}

// The command whose help lists option: the one that defines it, from the
// command the line had reached up to the program.
const CLI::App* ownerOf(const CLI::App* command, const std::string& option) {
    for (const CLI::App* app = command; app != nullptr; app = app->get_parent())
        if (app->get_option_no_throw(option) != nullptr) return app;
    return command;
}

// What an option's value is called as its help shows it ("NAME"), without
// the descriptions its checks add ("BYTES", not "BYTES:UINT in [1 - 4]").
std::string valueName(CLI::Option& option) {
    std::string name = option.get_type_name();
    std::string checks;
    for (int i = 0;; ++i) {
        try {
            if (const std::string d = option.get_validator(i)->get_description(); !d.empty()) checks += ":" + d;
        } catch (const CLI::OptionNotFound&) {
            break;
        }
    }
    if (endsWith(name, checks)) name.erase(name.size() - checks.size());
    return name;
}

void collectOptionNames(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        const std::string value = option->get_type_size_max() > 0 ? valueName(*option) : std::string();
        for (const std::string& name : option->get_lnames()) optionNames()["--" + name] = value;
        for (const std::string& name : option->get_snames()) optionNames()["-" + name] = value;
    }
    for (CLI::App* command : app.get_subcommands({})) collectOptionNames(*command);
}

// An option that takes a value refuses one of the program's own options as
// its value: "--user --password-file pw" lacks the user name, it does not
// name the user "--password-file". (The parser itself stops only at the
// options of the option's own command.)
void refuseOptionsAsValues(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        if (!option->nonpositional() || option->get_type_size_max() <= 0) continue;
        const std::string value = valueName(*option).empty() ? "a value" : valueName(*option);
        option->check(CLI::Validator(
            [value](const std::string& given) -> std::string {
                const std::string name = given.substr(0, given.find('='));
                if (optionNames().count(name) == 0) return {};
                return value + " is missing (" + name + " is an option)";
            },
            ""));
    }
    for (CLI::App* command : app.get_subcommands({})) refuseOptionsAsValues(*command);
}

// An option of a command given before the command ("--user a connect
// ..."): the parser takes the words before the command as the program's and
// would fail on something else ("--user is required"). Said as such: the
// error (empty when the line has no such option, or no option nobody has)
// and the command whose help to read. --help and --version anywhere keep
// their meaning.
std::pair<std::string, std::string> optionBeforeItsCommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help" || arg == "--version") return {};
    }
    const std::vector<CLI::App*> commands = app.get_subcommands({});
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--" || arg.size() < 2 || arg.front() != '-') return {};
        const std::string name = arg.substr(0, arg.find('='));
        if (const CLI::Option* own = app.get_option_no_throw(name)) {
            // Its value is the next word unless given with "=".
            if (own->get_items_expected_max() > 0 && name.size() == arg.size()) ++i;
            continue;
        }
        std::vector<CLI::App*> owners;
        for (CLI::App* command : commands)
            if (command->get_option_no_throw(name) != nullptr) owners.push_back(command);
        // One nobody has: the parser would say another option is missing.
        if (owners.empty()) return {unexpected(name), app.get_name()};
        std::string message = name + " belongs to ";
        for (std::size_t k = 0; k < owners.size(); ++k)
            message += (k == 0 ? "" : k + 1 == owners.size() ? " and " : ", ") + owners[k]->get_name();
        // The first owner's usage, its arguments before the option.
        const std::string command = commandOf(owners.front());
        message += ": " + command;
        for (const CLI::Option* positional : owners.front()->get_options()) {
            if (!positional->get_positional()) continue;
            message += " " + (positional->get_required() ? positional->get_name() : "[" + positional->get_name() + "]");
        }
        CLI::Option* option = owners.front()->get_option_no_throw(name);
        const std::string value = option->get_items_expected_max() > 0 ? valueName(*option) : std::string();
        message += " " + name + (value.empty() ? "" : " " + value) + " ...";
        return {message, command};
    }
    return {};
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
        const auto [option, message] = errorInOurWords(what);
        what = lowerInitial(option.empty() ? message : option + ": " + message);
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
        // The help to read is the one that lists the option in error.
        const CLI::App* command = deepestCommand(failing);
        if (!option.empty()) command = ownerOf(command, option);
        return program + ": " + what + "\n" + hint(commandOf(command));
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
    collectOptionNames(app);
    refuseOptionsAsValues(app);
    if (const auto [message, command] = optionBeforeItsCommand(app, argc, argv); !message.empty())
        return usageError(app.get_name(), message, command);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        flushOutput();
        app.exit(e);
        // The version ends with a flush, whose failure is in errno now.
        noteOutputError();
        return finishOutput(programOf(&app), kExitOk);
    } catch (const CLI::ParseError& e) {
        flushOutput();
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
    flushOutput();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

void printWarning(const std::string& program, const std::string& message) {
    printError(program, "warning: " + message);
}

bool outputIsErrorOutput() {
    struct stat out {};
    struct stat err {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

void flushOutput() {
    errno = 0;
    std::cout.flush();
    std::fflush(stdout);
    noteOutputError();
}

int finishOutput(const std::string& program, int status) {
    flushOutput();
    if (std::ferror(stdout) == 0 && std::cout) return status;
    // Said once, however often the program asks.
    static bool said = false;
    if (!said) {
        said = true;
        lastErrorText() = std::string("cannot write the output: ") +
                          (outputError() != 0 ? std::strerror(outputError()) : "write error");
        std::fprintf(stderr, "%s: %s\n", program.c_str(), lastErrorText().c_str());
    }
    return status == kExitOk ? kExitFailed : status;
}

int usageError(const std::string& program, const std::string& message, const std::string& command) {
    lastErrorText() = message;
    flushOutput();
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
