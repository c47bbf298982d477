// loginctl-host: hosts the login control the way a web page in a browser
// does, from the command line. --help shows the commands and options.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "Host.h"
#include "Script.h"
#include "apps/common/CommandLine.h"
#include "apps/common/InputFile.h"
#include "apps/common/SecretInput.h"
#include "apps/common/Signals.h"
#include "platform/CrashReport.h"
#include "platform/com/Base.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"
#include "platform/ui/TerminalUi.h"

namespace {

using namespace Ovix::Com;
using namespace Ovix::Ui;
using namespace LoginCtlHost;

const char kProgram[] = "loginctl-host";
const char kLoginProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
// The user name with which the control uploads firmware instead of logging in.
const char kUpgradeUser[] = "adminupgrade";
// The most a login's password field carries (UTF-8 bytes): the control never
// sees more, so a longer password is refused here.
constexpr std::size_t kMaxPasswordBytes = 64;

struct Options {
    std::string command;
    std::string address;
    std::string scriptFile;
    bool json = false;
    bool verbose = false;
    std::optional<double> timeoutSeconds;
    std::string user;
    std::string refusedPassword;
    std::string nameServer;
    std::string passwordFile;
    std::string tokenFile;
    int watchPort = 8016;
    int adminPort = 8200;
    int searchPort = 10019;
    int lang = 0;
    int oem = 0;
    std::string method = "connect";
    std::string name;
    std::string nameServerHost;
    int nameServerPort = 0;
    std::optional<std::string> upgradeFile;
    double holdSeconds = 0;
    bool emptyPassword = false;
};

int usageError(const std::string& why) {
    return Ovix::Apps::usageError(kProgram, why);
}

bool parseIntIn(const std::string& s, long lo, long hi, int& out) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// A numeric IPv4 address in any form the name lookup reads without asking
// a name server (127.0.0.1, 127.1, 0x7f000001, 0177.0.0.1, 2130706433): the
// control reaches it, and its TLS pin is the one of its dotted form.
bool isNumericIpv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const bool numeric = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr;
    if (found != nullptr) ::freeaddrinfo(found);
    return numeric;
}

// A device address as users type it: HOST, HOST:PORT, IPV6, [IPV6] or
// [IPV6]:PORT, HOST a name or a numeric IPv4 address. A HOST whose last
// label is all digits is no name (a top-level domain never is), so it must
// be an address. Empty when it is one (host and port set; port 0 when none
// is given), else what is wrong.
std::string parseDeviceAddress(const std::string& text, std::string& host, int& port) {
    port = 0;
    std::string rest;
    if (text.empty()) return "an empty address";
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) return "no ']' after the IPv6 address: " + text;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        in6_addr v6{};
        if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return "not an IPv6 address: " + host;
        if (!rest.empty() && rest.front() != ':') return "takes [IPV6]:PORT: " + text;
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        host = text;
        in6_addr v6{};
        if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return "not an IPv6 address: " + host;
        return {};
    } else {
        const std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
        if (host.empty()) return "no host before the port: " + text;
        const std::size_t lastDot = host.find_last_of('.', host.size() - 2);
        const std::string lastLabel = host.substr(lastDot == std::string::npos ? 0 : lastDot + 1);
        if (isNumericIpv4(host)) {
            // An address: the control and the pin read it alike.
        } else if (lastLabel.find_first_not_of("0123456789.") == std::string::npos) {
            return "not an IPv4 address: " + host;
        } else {
            // A host name: labels of letters, digits, '-' and '_', at most 63
            // characters each and 253 in all.
            if (host.size() > 253) return "a host name longer than 253 characters";
            std::size_t label = 0;
            for (const char c : host) {
                if (c == '.') {
                    if (label == 0) return "not a host name: " + host;
                    label = 0;
                } else if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') {
                    if (++label > 63) return "a host name label longer than 63 characters: " + host;
                } else {
                    return "not a host name: " + host;
                }
            }
        }
    }
    if (!rest.empty()) {
        // rest is ":PORT".
        if (!parseIntIn(rest.substr(1), 1, 65535, port)) return "takes a port from 1 to 65535: " + rest.substr(1);
    }
    return {};
}

// OVIX_LOCAL_PROXY_PORT, which the control reads: a port number when set.
std::string checkLocalProxyPort() {
    const char* text = std::getenv("OVIX_LOCAL_PROXY_PORT");
    int port = 0;
    if (text == nullptr || parseIntIn(text, 0, 65535, port)) return {};
    return std::string("OVIX_LOCAL_PROXY_PORT=") + text + ": takes a port from 0 to 65535 (0: one the system chooses)";
}

// The options; returns -1 when the program may go on, else an exit status.
int parseOptions(int argc, char** argv, Options& o) {
    CLI::App app(
        "Hosts the login control as a web page in a browser does: creates it by its ProgID, connects its\n"
        "events, calls its methods and prints every call, event and dialog, one a line.",
        kProgram);
    Ovix::Apps::setUpCommandLine(app);
    app.require_subcommand(1);
    std::string registry;
    Ovix::Apps::addRegistryOption(app, registry);
    app.add_flag("--json", o.json, "Print each line as a JSON object");
    app.add_option("--timeout", o.timeoutSeconds,
                   "Limit for the login's outcome, or for the whole script (default 30 for\n"
                   "connect, 60 for script; 0: none)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--password-file", o.passwordFile,
                   "The password: the first line of FILE (- for standard input); else\n"
                   "$LOGINCTL_PASSWORD, else a prompt on the terminal. Never on the command line")
        ->type_name("FILE");
    app.add_option("--token-file", o.tokenFile, "The customer token for connect-ex-trab: the first line of FILE")
        ->type_name("FILE");
    std::string tlsVerify;
    app.add_option("--tls-verify", tlsVerify,
                   "How a device's TLS certificate is checked. pin (default): the first login\n"
                   "records it in ${XDG_STATE_HOME:-~/.local/state}/ovix/known-devices, with the\n"
                   "TLS mode, under the device's name or address as given and its port; a later\n"
                   "login that meets another certificate, or a lower mode, there is refused\n"
                   "(the message quotes each line as it must read with the new fingerprint or\n"
                   "the lower mode, for a change made on purpose; a line that pins a\n"
                   "certificate is never to be removed). A port without an entry is held to\n"
                   "the entries of the name's other ports (the message names the line to add\n"
                   "when the port leads to another device).\n"
                   "ca: against the system's authorities and the device's name or address;\n"
                   "the file remembers the TLS mode as with pin (no certificate is pinned).\n"
                   "none: not at all; anyone on the way can read the password. A device that\n"
                   "asks for TLS mode 1 has only the packet headers encrypted: the login,\n"
                   "password included, travels in clear, as that mode defines")
        ->type_name("MODE")
        ->check(CLI::IsMember({"pin", "ca", "none"}));
    std::string minTlsMode;
    app.add_option("--min-tls-mode", minTlsMode,
                   "The lowest TLS mode a device may ask for (default 0): a lower one is refused\n"
                   "before anything secret is sent. From least to most protection: mode 0 sends\n"
                   "everything in clear, 1 encrypts only the packet headers, 2 all but the\n"
                   "bodies of streamed media, 4 all but what follows their first 1024 bytes,\n"
                   "3 everything")
        ->type_name("0..4")
        ->check(CLI::IsMember({"0", "1", "2", "3", "4"}));
    app.add_flag("-v,--verbose", o.verbose, "Add internal names and error numbers to error messages");
    // A password on the command line is refused: every user of the system can read it there.
    app.add_option("--password", o.refusedPassword)
        ->group("")
        ->each([](const std::string&) {
            throw CLI::ValidationError(
                "the password is never taken from the command line: use --password-file FILE or LOGINCTL_PASSWORD");
        });

    CLI::App* connect = app.add_subcommand(
        "connect",
        "Create the login control, call IFire(lang, oem) and the connect method, and handle messages until\n"
        "the login ends. On Connected wait --hold seconds, call IDisconnect and IFinalize and exit. The user\n"
        "name \"adminupgrade\" uploads --upgrade-file, with a progress bar on a terminal.");
    connect->add_option("ADDRESS", o.address,
                        "The device: HOST, HOST:PORT, [IPV6] or [IPV6]:PORT (PORT is the watch port\n"
                        "unless --watch-port is given), HOST a name or an IPv4 address in any form the\n"
                        "name lookup reads (127.1 is 127.0.0.1); with --name-server its registered name")
        ->required();
    connect->add_flag("--empty-password", o.emptyPassword,
                      "Log in with an empty password when none is given (else refused)");
    connect->add_option("--user", o.user, "The user name")->type_name("NAME")->required();
    CLI::Option* watchPortOption = nullptr;
    for (auto [name, port, text] : {std::tuple{"--watch-port", &o.watchPort, "The watch port"},
                                    std::tuple{"--admin-port", &o.adminPort, "The admin port"},
                                    std::tuple{"--search-port", &o.searchPort, "The search port"}}) {
        CLI::Option* added =
            connect->add_option(name, *port, text)->type_name("N")->capture_default_str()->check(CLI::Range(1, 65535));
        if (port == &o.watchPort) watchPortOption = added;
    }
    connect->add_option("--lang", o.lang, "IFire's language (0..16)")->capture_default_str()->check(CLI::Range(0, 16));
    connect->add_option("--oem", o.oem, "IFire's OEM code")->capture_default_str()->check(CLI::Range(-32768, 32767));
    connect->add_option("--method", o.method,
                        "connect (IConnect), connect-ex (IConnectEx) or connect-ex-trab (IConnectExTRAB)")
        ->capture_default_str()
        ->check(CLI::IsMember({"connect", "connect-ex", "connect-ex-trab"}));
    connect->add_option("--name", o.name, "Device name for IConnect")->type_name("NAME");
    connect->add_option("--name-server", o.nameServer, "Look the device up through the name service at HOST:PORT")
        ->type_name("HOST:PORT")
        ->check(CLI::Validator(
            [](const std::string& v) -> std::string {
                const std::size_t colon = v.rfind(':');
                int port = 0;
                if (colon == std::string::npos || colon == 0 || !parseIntIn(v.substr(colon + 1), 1, 65535, port))
                    return "needs HOST:PORT";
                return {};
            },
            ""));
    connect->add_option("--upgrade-file", o.upgradeFile, "The firmware file (.rui) the user \"adminupgrade\" uploads")
        ->type_name("PATH");
    connect->add_option("--hold", o.holdSeconds, "Seconds to stay connected before disconnecting")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    CLI::App* script = app.add_subcommand("script", "Run a script of calls, expected events and answers to dialogs");
    script->add_option("FILE", o.scriptFile, "The script")->required();
    script->footer(scriptHelp() + "\n" + Ovix::Apps::kExitStatusHelp);

    if (const int status = Ovix::Apps::parseCommandLine(app, argc, argv); status >= 0) return status;
    // Before any module is loaded: modules find the registry the same way.
    if (!registry.empty()) ::setenv("OVIX_COM_REGISTRY", registry.c_str(), 1);
    // The control reads it when it sets TLS up.
    if (!tlsVerify.empty()) ::setenv("OVIX_TLS_VERIFY", tlsVerify.c_str(), 1);
    if (!minTlsMode.empty()) ::setenv("OVIX_MIN_TLS_MODE", minTlsMode.c_str(), 1);
    o.command = *connect ? "connect" : "script";
    if (!o.nameServer.empty()) {
        const std::size_t colon = o.nameServer.rfind(':');
        parseIntIn(o.nameServer.substr(colon + 1), 1, 65535, o.nameServerPort);
        o.nameServerHost = o.nameServer.substr(0, colon);
        if (o.nameServerHost.size() > 2 && o.nameServerHost.front() == '[' && o.nameServerHost.back() == ']')
            o.nameServerHost = o.nameServerHost.substr(1, o.nameServerHost.size() - 2);
    }
    if (o.command == "connect" && o.method == "connect-ex-trab" && o.tokenFile.empty())
        return Ovix::Apps::usageError(kProgram, "connect-ex-trab needs --token-file FILE",
                                      std::string(kProgram) + " connect");
    if (o.command == "connect" && o.nameServer.empty()) {
        // An address the control could not use is refused before it starts.
        std::string host;
        int port = 0;
        if (const std::string why = parseDeviceAddress(o.address, host, port); !why.empty())
            return Ovix::Apps::usageError(kProgram, "ADDRESS: " + why, std::string(kProgram) + " connect");
        o.address = host;
        if (port != 0 && watchPortOption->count() == 0) o.watchPort = port;
    }
    if (const std::string why = checkLocalProxyPort(); !why.empty()) return usageError(why);
    return -1;
}

// A secret from a file (the first line); false with the error printed.
bool readSecret(const std::string& what, const std::string& path, std::optional<Ovix::G2Secret>& out) {
    std::string error, warning;
    Ovix::G2Secret secret;
    if (!Ovix::Apps::readSecretFile(path, secret, error, warning)) {
        Ovix::Apps::printError(kProgram, what + " " + error);
        return false;
    }
    if (!warning.empty()) Ovix::Apps::printWarning(kProgram, warning);
    out = std::move(secret);
    return true;
}

// The password and token. The password: from its file, else the environment,
// else (for connect) a prompt on the terminal; with none of them, or an empty
// one, connect is refused unless --empty-password asks for an empty one. A
// password longer than a login carries is refused: a device would see only
// its beginning.
int readSecrets(const Options& o, std::optional<Ovix::G2Secret>& password, std::optional<Ovix::G2Secret>& token) {
    // Where the password came from, for the line that refuses an empty one.
    std::string source = "the password typed";
    if (!o.passwordFile.empty()) {
        if (!readSecret("password file", o.passwordFile, password)) return Ovix::Apps::kExitUsage;
        source = o.passwordFile == "-" ? "the password on standard input" : "the password in " + o.passwordFile;
    } else if (const char* env = std::getenv("LOGINCTL_PASSWORD"); env != nullptr) {
        source = "LOGINCTL_PASSWORD";
        password.emplace();
        if (!Ovix::Apps::decodeSecret(env, *password)) {
            Ovix::Apps::printError(kProgram, "LOGINCTL_PASSWORD is not UTF-8 text");
            return Ovix::Apps::kExitUsage;
        }
    } else if (o.command == "connect") {
        Ovix::G2Secret text;
        std::string error;
        switch (Ovix::Apps::promptSecret("Password for " + o.user + "@" + o.address + ": ", text, error)) {
        case Ovix::Apps::PromptResult::kRead:
            password = std::move(text);
            break;
        case Ovix::Apps::PromptResult::kFailed:
            Ovix::Apps::printError(kProgram, error);
            return Ovix::Apps::kExitFailed;
        case Ovix::Apps::PromptResult::kNoTerminal:
            if (!o.emptyPassword) {
                Ovix::Apps::printError(kProgram,
                                       "no password given: use --password-file FILE, LOGINCTL_PASSWORD or a "
                                       "terminal (--empty-password to log in with an empty one)");
                return Ovix::Apps::kExitUsage;
            }
            break;
        }
    }
    if (password && password->isEmpty() && o.command == "connect" && !o.emptyPassword) {
        Ovix::Apps::printError(kProgram, source + " is empty (--empty-password to log in with an empty one)");
        return Ovix::Apps::kExitUsage;
    }
    if (password) {
        if (const std::string why = Ovix::Apps::checkPasswordLength(*password, kMaxPasswordBytes); !why.empty()) {
            Ovix::Apps::printError(kProgram, why);
            return Ovix::Apps::kExitUsage;
        }
    }
    if (!o.tokenFile.empty() && !readSecret("token file", o.tokenFile, token)) return Ovix::Apps::kExitUsage;
    return -1;
}

std::uint32_t msOf(double seconds) {
    return static_cast<std::uint32_t>(std::llround(seconds * 1000.0));
}

Variant port(int p) {
    return Variant::i2(static_cast<std::int16_t>(static_cast<std::uint16_t>(p)));
}

bool isEvent(const EventRecord& e, const char* name, DispId fallback) {
    return e.name == name || (e.name.rfind("Event", 0) == 0 && e.id == fallback);
}

// Nothing printed ever shows the password or the token.
void hideSecrets(Printer& out, const std::optional<Ovix::G2Secret>& password,
                 const std::optional<Ovix::G2Secret>& token) {
    if (password) out.addSecret(*password, "<password>");
    if (token) out.addSecret(*token, "<token>");
}

// The upload's file is checked before connecting, not after the login; a
// user name that does not start the upload is warned about. -1 to go on,
// else the exit status.
int checkUpgradeFile(const Options& o) {
    if (o.upgradeFile) {
        // The control reads the file whole, so it must be a regular one: a
        // FIFO would give it nothing to read.
        Ovix::Apps::InputFile file;
        std::string error;
        if (!file.openRegular(*o.upgradeFile, error)) {
            Ovix::Apps::printError(kProgram, "upgrade file " + *o.upgradeFile + ": " + error);
            return Ovix::Apps::kExitUsage;
        }
        if (o.user != kUpgradeUser)
            Ovix::Apps::printWarning(kProgram, std::string("--upgrade-file is uploaded only by the user \"") +
                                                   kUpgradeUser + "\"; " + o.user + " logs in without an upload");
    } else if (o.user == kUpgradeUser) {
        Ovix::Apps::printWarning(kProgram, std::string("the user \"") + kUpgradeUser +
                                               "\" uploads firmware, but no --upgrade-file is given: the upload is "
                                               "cancelled");
    }
    return -1;
}

// Whether a signal's result line is JSON (set before the handlers).
volatile sig_atomic_t jsonOnSignal = 0;

// The result line of a run a signal ended, as Printer::result writes it.
const char* signalResultLine(int signal, bool json) {
    switch (signal) {
    case SIGINT:
        return json ? "{\"type\":\"result\",\"result\":\"interrupted\",\"reason\":\"SIGINT\",\"exit\":130}\n"
                    : "result interrupted: SIGINT\n";
    case SIGTERM:
        return json ? "{\"type\":\"result\",\"result\":\"interrupted\",\"reason\":\"SIGTERM\",\"exit\":143}\n"
                    : "result interrupted: SIGTERM\n";
    default:
        return json ? "{\"type\":\"result\",\"result\":\"interrupted\",\"reason\":\"SIGHUP\",\"exit\":129}\n"
                    : "result interrupted: SIGHUP\n";
    }
}

// Ctrl-C (or a kill) before the outcome: a progress bar's line is ended
// before the program goes, so the shell's prompt starts on a line of its own,
// and the result line says how the program ended, in text as in JSON.
void sayInterrupted(int signal) {
    if (::isatty(STDERR_FILENO) == 1) {
        static const char newline = '\n';
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, &newline, 1);
    }
    const char* line = signalResultLine(signal, jsonOnSignal != 0);
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, std::strlen(line));
}

// --json before the command line is parsed: a usage error prints its
// result line as well.
bool asksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

// The result's word for an exit status without an outcome of its own.
const char* outcomeOf(int status) {
    switch (status) {
    case Ovix::Apps::kExitOk:
        return "done";
    case Ovix::Apps::kExitUsage:
        return "usage";
    case Ovix::Apps::kExitTimeout:
        return "timeout";
    default:
        return "failed";
    }
}

// How a login ended, for the user: the result, the reason and the exit
// status, and what --verbose and the JSON add (the numbers behind it).
struct LoginResult {
    std::string result;
    std::string reason;
    int exitStatus = Ovix::Apps::kExitFailed;
    std::string detail;
    bool upgrade = false;  // an upload failed, not the login
};

bool resolves(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (found != nullptr) ::freeaddrinfo(found);
    return rc == 0;
}

// Whether a TCP connection to host:port opens within a few seconds: empty
// when it does, else why not. It says why the lookup could not reach a name
// server.
std::string tcpReachable(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return "name not resolved: " + host;
    std::string why = "no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                socklen_t size = sizeof error;
                error = ::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                            ? error
                            : ETIMEDOUT;
            }
        }
        ::close(fd);
        if (error == 0) {
            why.clear();
            break;
        }
        why = Ovix::Apps::lowerInitial(std::strerror(error));
    }
    ::freeaddrinfo(found);
    return why;
}

// Upload errors the control finds in the file itself, before anything of it
// is sent: the device never saw the file.
bool isLocalUpgradeError(std::int32_t code) {
    return code == 14 || code == 15 || code == 16;
}

// What ended a login, said as what happened: the device is blamed only for a
// refusal it sent. The control's message (the device's text, or the one the
// protocol gives the close reason) is added where it says more.
// The device as the login reached it: "HOST:PORT", "[IPv6]:PORT".
std::string deviceWhere(const Options& o) {
    return LoginCtlHost::deviceWhere(o.address, o.watchPort);
}

// upload: the percent of the file sent when an upload ran and did not end
// (its progress was shown and did not end with OK); none when none did.
LoginResult failedLogin(const Options& o, const Outcome& outcome, const std::string& message,
                        std::optional<int> upload) {
    LoginResult r;
    r.result = "failed";
    const std::string where = deviceWhere(o);
    const std::string nameServer = o.nameServerHost + ":" + std::to_string(o.nameServerPort);
    if (outcome.upgradeError) {
        r.upgrade = true;
        r.detail = "upgrade error " + std::to_string(*outcome.upgradeError);
        // The control's reason says what is wrong with the file; its message
        // box only which kind of error it was.
        const std::string& why = !outcome.upgradeFailure.empty() ? outcome.upgradeFailure : message;
        if (isLocalUpgradeError(*outcome.upgradeError))
            r.reason = "the upgrade was not started: " + o.upgradeFile.value_or("the file") + ": " +
                       (why.empty() ? "cannot be used" : why);
        else
            r.reason = "the device refused the upgrade" + (message.empty() ? "" : ": " + message);
        return r;
    }
    if (outcome.connectFailed) {
        if (o.nameServerHost.empty() || !outcome.lookupCode) {
            r.reason = o.address.empty() ? "no device address given" : "the login to " + where + " could not start";
            return r;
        }
        // What the name server did decides; then the lookup's code.
        switch (outcome.lookupFailure) {
        case Ovix::Ui::LookupFailure::kNoAnswer:
            r.result = "timeout";
            r.reason = "timed out: no answer from the name server " + nameServer;
            r.exitStatus = Ovix::Apps::kExitTimeout;
            return r;
        case Ovix::Ui::LookupFailure::kClosed:
            r.reason = "the name server " + nameServer + " closed the connection without an answer";
            return r;
        case Ovix::Ui::LookupFailure::kNotAReply:
            r.reason = nameServer + " is not a name server: it answered the lookup with something else";
            return r;
        case Ovix::Ui::LookupFailure::kOther:
            break;
        }
        r.detail = "lookup code " + std::to_string(*outcome.lookupCode);
        switch (*outcome.lookupCode) {
        case 2:
            r.reason = "cannot reach the name server " + nameServer;
            if (const std::string why = tcpReachable(o.nameServerHost, o.nameServerPort); !why.empty())
                r.reason += ": " + why;
            return r;
        case 201:
            r.reason = "no device found: the name server " + nameServer + " knows no device " + o.address;
            return r;
        case 202:
            r.reason = "the name server " + nameServer + " refused the lookup of " + o.address;
            return r;
        default:
            r.reason = "the name server " + nameServer + " gave no usable address for " + o.address;
            return r;
        }
    }
    const std::int32_t reason = outcome.closeReason.value_or(0);
    r.detail = "close reason " + std::to_string(reason);
    // Refused by this side (a possible interception): said as such.
    if (!outcome.clientRefusal.empty()) {
        r.reason = outcome.clientRefusal;
        return r;
    }
    // The connection ended while the file went out, or while the device
    // took it in: how far it got, and how the connection closed.
    if (upload) {
        r.upgrade = true;
        r.reason = "the connection to " + where + " closed during the upgrade, " +
                   (*upload >= 100 ? "after the whole file was sent, before the device confirmed the upgrade"
                                   : "with " + std::to_string(std::max(*upload, 0)) + "% of the file sent") +
                   (reason == 0 || message.empty() ? "" : ": " + message);
        return r;
    }
    switch (reason) {
    case 1:
        // Closed by this side: in an upgrade login, the upload was not started.
        if (o.user == kUpgradeUser && !o.upgradeFile) {
            r.upgrade = true;
            r.reason = "the login was accepted, but the upgrade was not started: no --upgrade-file given";
            return r;
        }
        r.reason = "the connection to " + where + " was closed by this side";
        return r;
    case 2:
        // Closed, or refused, before the device said what it is.
        if (outcome.helloUnreadable)
            r.reason = where + " is not a recorder: it answered the hello with something else";
        else
            r.reason = where + " closed the connection during the hello: not a recorder, or one with every channel in use";
        return r;
    case 4:
        r.reason = "wrong user name or password";
        return r;
    case 10:
        r.reason = "connection refused: " + where;
        return r;
    case 11:
    case 12:
    case 15:
    case 16:
        r.reason = "cannot reach " + where + (message.empty() ? "" : ": " + message);
        return r;
    case 14:
    case 17:
        // Reset or aborted: the connection broke, the device said nothing.
        r.reason = "the connection to " + where + " closed before the device answered the login" +
                   (message.empty() ? "" : ": " + message);
        return r;
    case 27:
        // The handshake failed (a refusal of this side's is said above).
        r.reason = "the TLS handshake with " + where + " failed" +
                   (outcome.tlsFailure.empty() ? "" : ": " + outcome.tlsFailure);
        return r;
    case 13:
    case 28:
    case 29:
        r.result = "timeout";
        r.reason = "timed out: " + where + " did not answer";
        r.exitStatus = Ovix::Apps::kExitTimeout;
        return r;
    case 0:
        if (!o.nameServerHost.empty()) {
            r.reason = "no device found: " + o.address + " (through the name server " + nameServer + ")";
            return r;
        }
        if (!o.address.empty() && !resolves(o.address)) {
            r.reason = "name not resolved: " + o.address;
            return r;
        }
        r.reason = "the connection to " + where + " was closed";
        return r;
    default:
        r.reason = "the device refused the login" + (message.empty() ? "" : ": " + message);
        return r;
    }
}

int runConnect(const Options& o, Printer& out, const std::optional<Ovix::G2Secret>& password,
               const std::optional<Ovix::G2Secret>& token) {
    if (o.method == "connect-ex-trab" && !token) return usageError("connect-ex-trab needs --token-file FILE");
    hideSecrets(out, password, token);
    auto queue = createMessageQueue();
    bool upgradeOk = false;
    // The upload's progress once it runs: the percent of the file sent.
    std::optional<int> upload;
    int uploadPos = 0;
    std::string lastMessage;
    TerminalUiOptions uiOptions;
    if (o.upgradeFile) uiOptions.fileDialogAnswer = fromUtf8(*o.upgradeFile);
    uiOptions.listener = [&](const UiCall& c) {
        out.ui(c);
        if (c.ui == "progress.pos") uploadPos = std::atoi(c.field("pos").c_str());
        if (c.ui == "progress.run" || (upload && c.ui == "progress.pos")) upload = uploadPos;
        if (c.ui == "progress.end" && c.field("result") == "ok") upgradeOk = true;
        if (c.ui == "messageBox") lastMessage = out.hidden(c.field("text"));
    };
    auto ui = createTerminalUi(queue, std::move(uiOptions));
    Host host(out, queue, ui);
    // The result line says why an upgrade file was not sent.
    host.setTellsUpgradeFailures(true);
    // The limit runs from the control's loading on.
    if (o.timeoutSeconds.value_or(30) > 0) host.startTimeout(msOf(o.timeoutSeconds.value_or(30)));
    std::string why, detail;
    int status = Ovix::Apps::kExitFailed;
    if (!host.create(kLoginProgId, &why, &detail, &status)) {
        out.result(outcomeOf(status), why, status, detail.empty() ? std::string() : ",\"code\":" + jsonString(detail));
        Ovix::Apps::printError(kProgram, why + (o.verbose && !detail.empty() ? " (" + detail + ")" : ""));
        return status;
    }
    if (failed(host.call(
            "IFire", {Variant::i2(static_cast<std::int16_t>(o.lang)), Variant::i2(static_cast<std::int16_t>(o.oem))},
            nullptr))) {
        Ovix::Apps::printError(kProgram, "the control refused IFire");
        return Ovix::Apps::kExitFailed;
    }

    const Bstr address = fromUtf8(o.address);
    const Bstr user = fromUtf8(o.user);
    // The password goes from its secret straight into its argument, which is
    // wiped after the call.
    const auto pass = [&] { return password ? Variant::secretText(password->units()) : Variant::bstr(Bstr()); };
    const bool useNameService = !o.nameServerHost.empty();
    const Variant nsHost = Variant::bstr(o.nameServerHost);
    const Variant nsPort = port(o.nameServerPort);
    std::vector<Variant> args;
    std::string method;
    if (o.method == "connect") {
        method = "IConnect";
        args = {Variant::bstr(o.name),
                Variant::bstr(address),
                Variant::bstr(user),
                pass(),
                port(o.adminPort),
                port(o.watchPort),
                port(o.searchPort),
                Variant::boolean(useNameService),
                nsHost,
                nsPort,
                Variant::i2(static_cast<std::int16_t>(o.oem))};
    } else {
        method = o.method == "connect-ex" ? "IConnectEx" : "IConnectExTRAB";
        args = {Variant::bstr(address),
                Variant::bstr(user),
                pass(),
                port(o.adminPort),
                port(o.watchPort),
                port(o.searchPort),
                Variant::boolean(useNameService),
                nsHost,
                nsPort};
        if (token) args.push_back(Variant::secretText(token->units()));
    }

    Variant handle;
    const HRESULT called = host.call(method, args, &handle);
    for (Variant& arg : args) arg.wipe();
    if (failed(called)) {
        Ovix::Apps::printError(kProgram, "the control refused " + method);
        return Ovix::Apps::kExitFailed;
    }

    std::int16_t channel = 0;
    bool connected = false, disconnected = false;
    std::size_t seen = 0;
    auto scan = [&] {
        for (; seen < host.eventCount(); ++seen) {
            const EventRecord& event = host.event(seen);
            if (isEvent(event, "Connected", 1)) {
                connected = true;
                if (!event.args.empty()) {
                    Variant ch;
                    if (succeeded(event.args[0].changeType(VarType::I2, ch))) channel = ch.asI2();
                }
            } else if (isEvent(event, "Disconnected", 2)) {
                disconnected = true;
            }
        }
        return connected || disconnected;
    };
    Variant h;
    const bool refusedAtOnce = succeeded(handle.changeType(VarType::I4, h)) && h.asI4() < 0;
    if (!refusedAtOnce) host.pumpUntil(scan, kInfinite);
    host.stopTimeout();

    LoginResult result;
    // A refusal of this side made within the limit (a known-devices file
    // locked by another process, say) is the outcome, even when the limit
    // ran out before the connection's end was told.
    const bool refusedInTime = !host.outcome().clientRefusal.empty();
    if (host.timedOut()) host.clearQuit();
    if (host.timedOut() && !refusedInTime) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%g", o.timeoutSeconds.value_or(30));
        host.call("IDisconnect", {Variant::i2(0)}, nullptr);
        host.call("IFinalize", {}, nullptr);
        result = {"timeout", std::string("timed out after ") + secs + " s (--timeout)", Ovix::Apps::kExitTimeout, {}};
    } else if (connected) {
        if (o.holdSeconds > 0)
            host.pumpUntil(
                [&] {
                    scan();
                    return disconnected;
                },
                msOf(o.holdSeconds));
        if (!disconnected) host.call("IDisconnect", {Variant::i2(channel)}, nullptr);
        host.call("IFinalize", {}, nullptr);
        result = {"connected", {}, Ovix::Apps::kExitOk, {}};
    } else {
        // Refused at once, or disconnected before a connection: failed, unless
        // this was an upgrade that the device confirmed.
        host.call("IFinalize", {}, nullptr);
        if (upgradeOk)
            result = {"upgraded", {}, Ovix::Apps::kExitOk, {}};
        else
            result = failedLogin(o, host.outcome(), lastMessage, upload);
    }
    // A login that failed or timed out says how its connection closed, 0
    // when none was made or none is known (a name server that did not
    // answer, a close not reported in time): one shape for each.
    std::string extra;
    if (result.exitStatus != Ovix::Apps::kExitOk)
        extra += ",\"closeReason\":" + std::to_string(host.outcome().closeReason.value_or(0));
    if (const auto& code = host.outcome().upgradeError) extra += ",\"upgradeError\":" + std::to_string(*code);
    if (!lastMessage.empty() && result.exitStatus != Ovix::Apps::kExitOk)
        extra += ",\"message\":" + jsonString(lastMessage);
    out.result(result.result, result.reason, result.exitStatus, extra);
    // A device without TLS leaves the certificate check asked for with
    // nothing to check, and has had the password in clear: the user is told
    // whether it took the login or refused it.
    if (host.outcome().tlsMode == 0) {
        if (const std::string warning = withoutTlsWarning(deviceWhere(o)); !warning.empty())
            Ovix::Apps::printWarning(kProgram, warning);
    }
    if (result.exitStatus != Ovix::Apps::kExitOk) {
        const char* what = result.upgrade ? "upgrade failed: " : "login failed: ";
        std::string line = result.result == "timeout" ? "login " + result.reason : what + result.reason;
        if (o.verbose && !result.detail.empty()) line += " (" + result.detail + ")";
        Ovix::Apps::printError(kProgram, line);
    }
    // Said: a signal from now on only ends the shut-down sooner.
    Ovix::Apps::outcomeSaid();
    const int rc = result.exitStatus;
    host.release();
    return rc;
}

int runScriptCommand(const Options& o, Printer& out, const std::optional<Ovix::G2Secret>& password,
                     const std::optional<Ovix::G2Secret>& token) {
    hideSecrets(out, password, token);
    auto queue = createMessageQueue();
    auto ui = Ovix::Com::make<RecordingUi>(queue);
    ui->setListener([&](const UiCall& c) { out.ui(c); });
    int rc = 0;
    {
        Host host(out, queue, ComPtr<IUiServices>(ui.get()));
        const double limit = o.timeoutSeconds.value_or(60);
        if (limit > 0) host.startTimeout(msOf(limit));
        ScriptContext ctx{host, *ui, out, kLoginProgId, password, token};
        rc = runScript(o.scriptFile, ctx);
        Ovix::Apps::outcomeSaid();
        host.stopTimeout();
        host.clearQuit();
        host.release();
    }
    return rc;
}

}  // namespace

// Everything after the command line: the exit status.
int run(const Options& o, Printer& out) {
    if (o.command == "connect") {
        if (const int rc = checkUpgradeFile(o); rc >= 0) return rc;
    }
    std::optional<Ovix::G2Secret> password, token;
    if (const int rc = readSecrets(o, password, token); rc >= 0) return rc;
    return o.command == "connect" ? runConnect(o, out, password, token) : runScriptCommand(o, out, password, token);
}

int main(int argc, char** argv) {
    Ovix::Platform::installCrashSignalHandlers();
    Ovix::Apps::setUpProgramSignals();
    Options o;
    int rc = parseOptions(argc, argv, o);
    // Before the command line is parsed whole (a usage error, --help,
    // --version): --json asks for the result line as well.
    o.json = o.json || asksForJson(argc, argv);
    Printer out(o.json);
    if (rc < 0) {
        jsonOnSignal = o.json ? 1 : 0;
        Ovix::Apps::setUpOutcomeSignals(sayInterrupted);
        rc = run(o, out);
    }
    // Every way out of a --json run ends with the result line (after the
    // text of --help or --version).
    if (!out.resultPrinted() && o.json) out.result(outcomeOf(rc), rc == 0 ? "" : Ovix::Apps::lastError(), rc);
    Ovix::Apps::outcomeSaid();
    return Ovix::Apps::finishOutput(kProgram, rc);
}
