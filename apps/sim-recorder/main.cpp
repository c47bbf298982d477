// sim-recorder: a recorder on the local host, built on the server half of the
// protocol, for trying clients without a device.
//
//   sim-recorder [--listen 127.0.0.1:PORT] --user NAME --password-file FILE
//                [--product nvr16|dvr4|ipcam] [--ports WATCH,SEARCH,ADMIN,AUDIO,WEB]
//                [--upgrade-pace MS] [--upgrade-error CODE] [--max-seconds N]
//   sim-recorder --write-upgrade-file PATH [--size BYTES]
//
// The password comes from the first line of FILE, or, without
// --password-file, from the environment variable SIM_RECORDER_PASSWORD; it is
// never printed. PORT 0 picks a free port. The first line on standard output
// is "listening on ADDRESS:PORT"; events go to standard error. The recorder
// runs until SIGINT or SIGTERM, or for N seconds. A logged-in client may
// upload a firmware file; the recorder counts its bytes, keeps none of them,
// and closes the connection after the upload as a restarting device does.
// The second form writes a valid upgrade file and exits.
//
// Exit status: 0 stopped (or the file written), 1 the recorder could not
// start (or the file could not be written), 2 wrong usage.

#include <arpa/inet.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "SimRecorder.h"
#include "UpgradeReceiver.h"
#include "core/text/G2String.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/SocketException.h"
#include "platform/CrashReport.h"
#include "tarvik/LoginCredential.h"

namespace {

using namespace Ovix;

const char kUsage[] =
    "usage: sim-recorder [--listen 127.0.0.1:PORT] --user NAME --password-file FILE\n"
    "                    [--product nvr16|dvr4|ipcam] [--ports WATCH,SEARCH,ADMIN,AUDIO,WEB]\n"
    "                    [--upgrade-pace MS] [--upgrade-error CODE] [--max-seconds N]\n"
    "                    [--oem CODE] [--no-network-record]\n"
    "       sim-recorder --write-upgrade-file PATH [--size BYTES]\n"
    "\n"
    "--listen ADDRESS:PORT  numeric IPv4 address and port to listen on (default\n"
    "                       127.0.0.1:0; port 0 picks a free port)\n"
    "--user NAME            the one user that may log in\n"
    "--password-file FILE   the user's password: the first line of FILE (without\n"
    "                       it, the environment variable SIM_RECORDER_PASSWORD)\n"
    "--product KIND         nvr16 (default), dvr4 or ipcam\n"
    "--ports LIST           the service ports reported to clients (default\n"
    "                       8016,10019,8200,8116,12088)\n"
    "--upgrade-pace MS      pause before asking for each further chunk of a\n"
    "                       firmware upload (default 20, at most 60000)\n"
    "--upgrade-error CODE   answer every upload's header with this error code\n"
    "                       (0 to 2147483647) instead of taking the upload\n"
    "--oem CODE             the device's OEM code (default 0), which decides the\n"
    "                       client product codes it accepts\n"
    "--no-network-record    hello replies carry no network record (the ports)\n"
    "--max-seconds N        stop after N seconds (default: run until a signal)\n"
    "--write-upgrade-file PATH\n"
    "                       write a valid upgrade file to PATH (mode 0600) and exit\n"
    "--size BYTES           its size, header included (48 to 1073741824;\n"
    "                       default 1048576)\n";

constexpr std::uint64_t kDefaultUpgradeFileSize = 1048576;
constexpr std::uint64_t kMaxUpgradeFileSize = 1073741824;

struct Options {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = 0;
    std::string user;
    std::string passwordFile;
    bool userGiven = false;
    Sim::ProductKind product = Sim::ProductKind::kNvr16;
    Sim::ServicePorts ports;
    Sim::UpgradeSettings upgrade;
    long maxSeconds = -1;
    std::string upgradeFile;
    std::uint64_t upgradeFileSize = kDefaultUpgradeFileSize;
    bool sizeGiven = false;
    bool networkRecord = true;
    std::uint32_t oemCode = 0;
};

int usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "sim-recorder: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

bool parseListen(const std::string& text, Options& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
    if (value > 65535) return false;
    options.listenAddress = host;
    options.listenPort = static_cast<std::uint16_t>(value);
    return true;
}

bool parseSeconds(const std::string& text, long& seconds) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    seconds = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// A decimal number from 0 to max, digits only.
bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= max;
}

// The password: the first line of the file, or the environment variable.
bool readPassword(const Options& options, std::string& password) {
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile, std::ios::binary);
        if (!in) return false;
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = content.find_first_of("\r\n");
        password.assign(content, 0, end);
        wipeBytes(content.data(), content.size());
        return true;
    }
    const char* value = std::getenv("SIM_RECORDER_PASSWORD");
    if (value == nullptr) return false;
    password = value;
    return true;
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

    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-network-record") {
            options.networkRecord = false;
            continue;
        }
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--listen") {
            if (!parseListen(value, options)) return usage("--listen takes a numeric IPv4 address and a port");
        } else if (arg == "--user") {
            options.user = value;
            options.userGiven = true;
        } else if (arg == "--password-file") {
            options.passwordFile = value;
        } else if (arg == "--product") {
            if (!Sim::parseProductKind(value, options.product)) return usage("--product takes nvr16, dvr4 or ipcam");
        } else if (arg == "--oem") {
            std::uint64_t code = 0;
            if (!parseNumber(value, UINT32_MAX, code)) return usage("--oem takes a code from 0 to 4294967295");
            options.oemCode = static_cast<std::uint32_t>(code);
        } else if (arg == "--ports") {
            if (!Sim::parsePorts(value, options.ports)) return usage("--ports takes five port numbers");
        } else if (arg == "--max-seconds") {
            if (!parseSeconds(value, options.maxSeconds)) return usage("--max-seconds takes a number of seconds");
        } else if (arg == "--upgrade-pace") {
            std::uint64_t ms = 0;
            if (!parseNumber(value, 60000, ms)) return usage("--upgrade-pace takes milliseconds from 0 to 60000");
            options.upgrade.pace = std::chrono::milliseconds(ms);
        } else if (arg == "--upgrade-error") {
            std::uint64_t code = 0;
            if (!parseNumber(value, INT32_MAX, code)) return usage("--upgrade-error takes a code from 0 to 2147483647");
            options.upgrade.errorCode = static_cast<std::int32_t>(code);
        } else if (arg == "--write-upgrade-file") {
            if (value.empty()) return usage("--write-upgrade-file takes a path");
            options.upgradeFile = value;
        } else if (arg == "--size") {
            if (!parseNumber(value, kMaxUpgradeFileSize, options.upgradeFileSize) ||
                options.upgradeFileSize < Sim::UpgradeReceiver::kHeaderSize) {
                return usage("--size takes a number of bytes from 48 to 1073741824");
            }
            options.sizeGiven = true;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (!options.upgradeFile.empty()) {
        std::string why;
        if (!Sim::writeUpgradeFile(options.upgradeFile, options.upgradeFileSize, why)) {
            std::fprintf(stderr, "sim-recorder: cannot write the upgrade file: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    if (options.sizeGiven) return usage("--size goes with --write-upgrade-file");
    if (!options.userGiven || options.user.empty()) return usage("--user is required");
    std::string password;
    if (!readPassword(options, password)) {
        return usage(options.passwordFile.empty()
                         ? "give --password-file FILE or set SIM_RECORDER_PASSWORD"
                         : "the password file cannot be read");
    }

    // SIGINT and SIGTERM are taken by the main thread only: the dispatcher's
    // thread, started below, inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    G2String wideUser(options.user);
    G2String widePassword(password);
    wipeBytes(password.data(), password.size());
    password.clear();

    in_addr address{};
    ::inet_pton(AF_INET, options.listenAddress.c_str(), &address);
    SelectDispatcher dispatcher(Sim::SimRecorder::kChannels, 2, G2String(u"SimRecorder"), 512000, 4096);
    int status = 0;
    {
        Sim::SimRecorder recorder(dispatcher, wideUser, widePassword, options.product, options.ports,
                                  options.upgrade);
        wipeText(widePassword);
        recorder.setSendsNetworkRecord(options.networkRecord);
        recorder.setServerOemCode(options.oemCode);
        bool started = false;
        try {
            started = recorder.startServer(options.listenPort, 0, address.s_addr, false);
        } catch (const SocketException& e) {
            std::fprintf(stderr, "sim-recorder: cannot listen on %s:%u: %s\n", options.listenAddress.c_str(),
                         static_cast<unsigned>(options.listenPort), e.toString().toNarrow().c_str());
        }
        if (!started) {
            std::fprintf(stderr, "sim-recorder: the recorder did not start\n");
            status = 1;
        } else {
            std::printf("listening on %s:%u\n", options.listenAddress.c_str(),
                        static_cast<unsigned>(recorder.boundPort()));
            std::fflush(stdout);
            waitForStop(signals, options.maxSeconds);
            std::fprintf(stderr, "stopping\n");
        }
        recorder.stop();
    }
    return status;
}
