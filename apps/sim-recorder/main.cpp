// sim-recorder: a recorder on the local host, built on the server half of the
// protocol, for trying clients without a device.
//
//   sim-recorder [--listen 127.0.0.1:PORT] --user NAME [--password-file FILE]
//                [--tls-mode 1..4 [--cert FILE --key FILE]]
//                [--product nvr16|dvr4|ipcam] [--ports WATCH,SEARCH,ADMIN,AUDIO,WEB]
//                [--upgrade-pace MS] [--upgrade-error CODE] [--max-seconds N]
//                [--max-sessions N] [--legacy TYPE/CODE]
//   sim-recorder --write-upgrade-file PATH [--size BYTES]
//
// The password is the first line of FILE ("-": standard input), else the
// environment variable SIM_RECORDER_PASSWORD, else asked for on the terminal;
// it is never printed, and it must not be empty or longer than a login
// carries (64 bytes of UTF-8). PORT 0 picks a free port. With --tls-mode the
// recorder asks its clients for TLS in that mode, with the certificate and
// key given, else with a self-signed pair it makes once in its state folder
// (its fingerprint is logged). The first line on standard
// output is "listening on ADDRESS:PORT"; events go to standard error. The
// recorder runs until SIGINT or SIGTERM, or for N seconds. A logged-in client
// may upload a firmware file; the recorder counts its bytes, keeps none of
// them, and closes the connection after the upload as a restarting device
// does. The second form writes a valid upgrade file and exits; SIGINT,
// SIGTERM or SIGHUP stops the write, leaving nothing of it, and ends the
// program as the signal does.
//
// Exit status: 0 stopped (or the file written), 1 the recorder could not
// start or its first line could not be written (or the file could not be
// written), 2 wrong usage or a file that cannot be used, 129, 130 or 143
// the write stopped by SIGHUP, SIGINT or SIGTERM.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "EventLog.h"
#include "SimRecorder.h"
#include "TlsIdentity.h"
#include "UpgradeReceiver.h"
#include "apps/common/CommandLine.h"
#include "apps/common/SecretInput.h"
#include "apps/common/Signals.h"
#include "core/text/G2String.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketException.h"
#include "pemra/SslContext.h"
#include "platform/CrashReport.h"
#include "platform/SocketErrors.h"
#include "platform/StateFiles.h"
#include "tarvik/LoginCredential.h"

namespace {

using namespace Ovix;

const char kProgram[] = "sim-recorder";

constexpr std::uint64_t kDefaultUpgradeFileSize = 1048576;
constexpr std::uint64_t kMaxUpgradeFileSize = 1073741824;

struct Options {
    std::string listen = "127.0.0.1:0";
    std::string listenAddress;
    std::uint16_t listenPort = 0;
    bool allowRemote = false;
    std::string user;
    std::string passwordFile;
    std::string product = "nvr16";
    std::string ports;
    std::uint32_t upgradePaceMs = 20;
    std::int32_t upgradeError = -1;
    long maxSeconds = -1;
    std::string upgradeFile;
    std::uint64_t upgradeFileSize = kDefaultUpgradeFileSize;
    bool noNetworkRecord = false;
    std::string legacy;
    bool reportListenPort = false;
    std::uint32_t oemCode = 0;
    std::int32_t maxSessions = Sim::SimRecorder::kChannels;
    bool verbose = false;
    int tlsMode = 0;
    std::string certificateFile;
    std::string keyFile;
};

// TYPE/CODE, two decimal numbers of up to nine digits.
bool parseLegacy(const std::string& text, std::int32_t& type, std::int32_t& code) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const std::string parts[] = {text.substr(0, slash), text.substr(slash + 1)};
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    type = static_cast<std::int32_t>(std::stol(parts[0]));
    code = static_cast<std::int32_t>(std::stol(parts[1]));
    return true;
}

// ADDRESS:PORT with a numeric IPv4 address; an empty text when it is one.
bool isLoopback(const std::string& address) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// A password a client can log in with: not empty, and within what a login
// carries. false with the reason printed.
bool usablePassword(const G2Secret& password) {
    if (password.isEmpty()) {
        Apps::printError(kProgram, "the password is empty: the recorder takes no login without one");
        return false;
    }
    if (const std::string why = Apps::checkPasswordLength(password, LoginCredential::kMaxPasswordLength);
        !why.empty()) {
        Apps::printError(kProgram, why);
        return false;
    }
    return true;
}

// The password: the first line of the file, else the environment variable,
// else the terminal. false (the reason printed) when there is none.
bool readPassword(const Options& options, G2Secret& password) {
    std::string error, warning;
    if (!options.passwordFile.empty()) {
        if (!Apps::readSecretFile(options.passwordFile, password, error, warning)) {
            Apps::printError(kProgram, "password file " + error);
            return false;
        }
        if (!warning.empty()) Apps::printWarning(kProgram, warning);
        return usablePassword(password);
    }
    if (const char* value = std::getenv("SIM_RECORDER_PASSWORD"); value != nullptr) {
        if (Apps::decodeSecret(value, password)) return usablePassword(password);
        Apps::printError(kProgram, "SIM_RECORDER_PASSWORD is not UTF-8 text");
        return false;
    }
    switch (Apps::promptSecret("Password for " + options.user + ": ", password, error)) {
    case Apps::PromptResult::kRead:
        return usablePassword(password);
    case Apps::PromptResult::kFailed:
        Apps::printError(kProgram, error);
        return false;
    case Apps::PromptResult::kNoTerminal:
        break;
    }
    Apps::printError(kProgram, "no password: give --password-file FILE or set SIM_RECORDER_PASSWORD");
    return false;
}

void defineOptions(CLI::App& app, Options& o) {
    app.add_option("--listen", o.listen, "Numeric IPv4 address and port to listen on; port 0 picks a free one")
        ->type_name("ADDRESS:PORT")
        ->capture_default_str()
        ->check(CLI::Validator([](const std::string& v) { return Apps::checkIpv4Endpoint(v, nullptr, nullptr); }, ""));
    app.add_flag("--allow-remote", o.allowRemote,
                 "Listen on an address other than a loopback one (without --tls-mode logins\n"
                 "travel in clear)");
    CLI::Option* tls = app.add_option("--tls-mode", o.tlsMode,
                                      "Ask clients for TLS: 1 the packet headers only (the login travels in\n"
                                      "clear), 2 to 4 the whole connection")
                           ->type_name("1..4")
                           ->check(CLI::Range(1, 4));
    CLI::Option* cert = app.add_option("--cert", o.certificateFile,
                                       "The TLS certificate (PEM); without --cert and --key a self-signed pair\n"
                                       "is made once in ${XDG_STATE_HOME:-~/.local/state}/ovix/sim-recorder")
                            ->type_name("FILE")
                            ->needs(tls)
                            ->check(CLI::ExistingFile);
    CLI::Option* key = app.add_option("--key", o.keyFile, "The certificate's private key (PEM)")
                           ->type_name("FILE")
                           ->needs(tls)
                           ->check(CLI::ExistingFile);
    cert->needs(key);
    key->needs(cert);
    app.add_option("--user", o.user, "The one user that may log in")->type_name("NAME");
    app.add_option("--password-file", o.passwordFile,
                   "The user's password: the first line of FILE (- for standard input); without it\n"
                   "$SIM_RECORDER_PASSWORD, else a prompt on the terminal")
        ->type_name("FILE");
    app.add_option("--product", o.product, "The device: nvr16, dvr4 or ipcam")
        ->capture_default_str()
        ->check(CLI::IsMember({"nvr16", "dvr4", "ipcam"}));
    app.add_option("--ports", o.ports, "The service ports reported to clients (default 8016,10019,8200,8116,12088)")
        ->type_name("WATCH,SEARCH,ADMIN,AUDIO,WEB")
        ->check(CLI::Validator(
            [](const std::string& v) {
                Sim::ServicePorts ports;
                return Sim::parsePorts(v, ports) ? std::string() : std::string("takes five port numbers");
            },
            ""));
    app.add_option("--upgrade-pace", o.upgradePaceMs, "Pause before asking for each further chunk of an upload")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(0, 60000));
    app.add_option("--upgrade-error", o.upgradeError,
                   "Answer every upload's header with this error code instead of taking it")
        ->type_name("CODE")
        ->check(CLI::Range(0, INT32_MAX));
    app.add_option("--oem", o.oemCode, "The device's OEM code, which decides the client product codes it accepts")
        ->type_name("CODE")
        ->capture_default_str();
    app.add_flag("--no-network-record", o.noNetworkRecord, "Hello replies carry no network record (the ports)");
    app.add_option("--legacy", o.legacy,
                   "Play a legacy device of that product type and code: hello replies end after the version")
        ->type_name("TYPE/CODE")
        ->check(CLI::Validator(
            [](const std::string& v) {
                std::int32_t type = 0;
                std::int32_t code = 0;
                return parseLegacy(v, type, code) ? std::string() : std::string("takes two numbers, TYPE/CODE");
            },
            ""));
    app.add_flag("--report-listen-port", o.reportListenPort,
                 "Report the port it listens on as its watch and admin ports");
    app.add_option("--max-seconds", o.maxSeconds, "Stop after N seconds (default: run until a signal)")
        ->type_name("N")
        ->check(CLI::Range(0L, 999999999L));
    app.add_option("--max-sessions", o.maxSessions,
                   "Connections served at once, as a device has; further ones are closed at once")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    CLI::Option* write =
        app.add_option("--write-upgrade-file", o.upgradeFile, "Write a valid upgrade file to PATH (mode 0600) and exit")
            ->type_name("PATH")
            ->check(CLI::Validator([](const std::string& v) { return v.empty() ? "takes a path" : ""; }, ""));
    app.add_option("--size", o.upgradeFileSize, "Its size, header included")
        ->type_name("BYTES")
        ->capture_default_str()
        ->check(CLI::Range(std::uint64_t{Sim::UpgradeReceiver::kHeaderSize}, kMaxUpgradeFileSize))
        ->needs(write);
    app.add_flag("-v,--verbose", o.verbose, "Add the internal names and error numbers to error messages");
}

// What keeps a file from being written at path (its folder missing or not
// writable, or a folder or anything else that is no regular file in its
// place); empty when nothing does.
std::string unusableOutputPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

// Waits for SIGINT or SIGTERM (blocked in every thread), or until the
// deadline when there is one.
void waitForStop(const sigset_t& signals, long maxSeconds) {
    if (maxSeconds < 0) {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        if (sigtimedwait(&signals, nullptr, &timeout) >= 0) return;
        if (errno != EINTR && errno != EAGAIN) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Ovix::Platform::installCrashSignalHandlers();
    Apps::setUpProgramSignals();

    CLI::App app("A simulated recorder on this host, for trying clients without a device.", kProgram);
    Apps::setUpCommandLine(app);
    Options options;
    defineOptions(app, options);
    if (const int status = Apps::parseCommandLine(app, argc, argv); status >= 0) return status;

    if (!options.upgradeFile.empty()) {
        // A path that cannot take a file is wrong usage; a write that fails
        // on the way is a failure.
        if (const std::string why = unusableOutputPath(options.upgradeFile); !why.empty()) {
            Apps::printError(kProgram, "cannot write the upgrade file: " + options.upgradeFile + ": " + why);
            return Apps::kExitUsage;
        }
        // A signal stops the write, which takes its temporary file away, and
        // then ends the program as it would have.
        const Apps::DeferredSignals deferred;
        std::string why;
        const bool written = Sim::writeUpgradeFile(options.upgradeFile, options.upgradeFileSize, why,
                                                   [] { return Apps::DeferredSignals::received() != 0; });
        if (const int signal = Apps::DeferredSignals::received(); signal != 0) Apps::endBySignal(signal);
        if (!written) {
            Apps::printError(kProgram, "cannot write the upgrade file: " + why);
            return Apps::kExitFailed;
        }
        return Apps::kExitOk;
    }
    if (options.user.empty()) return Apps::usageError(kProgram, "--user NAME is required");
    Apps::checkIpv4Endpoint(options.listen, &options.listenAddress, &options.listenPort);
    if (!isLoopback(options.listenAddress) && !options.allowRemote)
        return Apps::usageError(kProgram, "--listen " + options.listenAddress +
                                              " is not a loopback address: the simulator is for this host "
                                              "(--allow-remote to listen there all the same)");
    Sim::ProductKind product = Sim::ProductKind::kNvr16;
    Sim::parseProductKind(options.product, product);
    Sim::ServicePorts ports;
    if (!options.ports.empty()) Sim::parsePorts(options.ports, ports);
    Sim::UpgradeSettings upgrade;
    upgrade.pace = std::chrono::milliseconds(options.upgradePaceMs);
    if (options.upgradeError >= 0) upgrade.errorCode = options.upgradeError;

    std::string tlsFingerprint;
    G2Secret password;
    if (!readPassword(options, password)) return Apps::kExitUsage;
    if (options.allowRemote && !isLoopback(options.listenAddress) && options.tlsMode < 2)
        Apps::printWarning(kProgram, "listening on " + options.listenAddress +
                                         " without TLS (--tls-mode 2..4): logins, passwords included, travel in clear");
    if (options.tlsMode > 0) {
        initializeSslLibrary();
        Sim::TlsIdentity identity{options.certificateFile, options.keyFile};
        std::string why;
        const std::string folder = Platform::statePath("sim-recorder");
        if (identity.certificateFile.empty() && folder.empty()) why = "no state folder (no home folder)";
        if (identity.certificateFile.empty() &&
            (folder.empty() || !Sim::selfSignedIdentity(folder, "sim-recorder", identity, why))) {
            Apps::printError(kProgram, "cannot make a TLS certificate: " + why);
            return Apps::kExitFailed;
        }
        // A kept pair is no file the user named.
        const int unusable = identity.kept ? Apps::kExitFailed : Apps::kExitUsage;
        if (const std::string wrong = Sim::checkIdentity(identity); !wrong.empty()) {
            Apps::printError(kProgram, wrong);
            return unusable;
        }
        if (!createSslServerContext(identity.certificateFile.c_str(), identity.keyFile.c_str())) {
            Apps::printError(kProgram, "cannot use the TLS certificate " + identity.certificateFile + " and key " +
                                           identity.keyFile);
            return unusable;
        }
        tlsFingerprint = Sim::certificateFingerprint(identity.certificateFile);
    }

    // SIGINT and SIGTERM are taken by the main thread only: the dispatcher's
    // thread, started below, inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    G2String wideUser(options.user);

    in_addr address{};
    ::inet_pton(AF_INET, options.listenAddress.c_str(), &address);
    const std::string where = options.listenAddress + ":" + std::to_string(options.listenPort);
    SelectDispatcher dispatcher(options.maxSessions, 2, G2String(u"SimRecorder"), 512000, 4096);
    int status = Apps::kExitOk;
    // Made after the signals are blocked: its writer thread keeps them blocked.
    Sim::EventLog log(STDERR_FILENO);
    {
        Sim::SimRecorder recorder(dispatcher, log, wideUser, std::move(password), product, ports, upgrade,
                                  options.maxSessions);
        recorder.setSendsNetworkRecord(!options.noNetworkRecord);
        std::int32_t legacyType = 0;
        std::int32_t legacyCode = 0;
        if (parseLegacy(options.legacy, legacyType, legacyCode)) recorder.playLegacyDevice(legacyType, legacyCode);
        recorder.setServerOemCode(options.oemCode);
        recorder.setTlsMode(options.tlsMode);
        bool started = false;
        std::string why = "the recorder did not start";
        try {
            started = recorder.startServer(options.listenPort, options.tlsMode, address.s_addr, false);
        } catch (const SocketException& e) {
            const std::string text = Platform::socketErrorText(e.code());
            why = text.empty() ? "the socket call failed" : Apps::lowerInitial(text);
            if (options.verbose) why += " (" + e.toString().toNarrow() + ")";
        }
        if (!started) {
            Apps::printError(kProgram, "cannot listen on " + where + ": " + why);
            status = Apps::kExitFailed;
        } else {
            if (options.reportListenPort) recorder.reportServicePort(recorder.boundPort());
            std::printf("listening on %s:%u\n", options.listenAddress.c_str(),
                        static_cast<unsigned>(recorder.boundPort()));
            // Without its first line nobody learns where the recorder listens.
            if (Apps::finishOutput(kProgram, Apps::kExitOk) != Apps::kExitOk) {
                status = Apps::kExitFailed;
            } else {
                if (options.tlsMode > 0)
                    log.line("tls: mode %d, certificate sha256 %s", options.tlsMode, tlsFingerprint.c_str());
                waitForStop(signals, options.maxSeconds);
                log.line("stopping");
            }
        }
        recorder.stop();
    }
    return status;
}
