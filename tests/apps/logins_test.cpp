// loginctl-host logging in with the login control, as a user meets it:
// against sim-recorder, and against peers that are no recorder. Each failure
// is said as what happened; the device is blamed only for what it refused.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testcontrol/HostTestSupport.h"
#include "support/DevicePackets.h"
#include "support/LockHolder.h"
#include "support/RewritingRelay.h"
#include "support/SelfSigned.h"
#include "support/SimRecorderProcess.h"

namespace {

using HostTest::lines;
using HostTest::run;
using HostTest::RunResult;

// A TCP listener on 127.0.0.1 that is no recorder: it closes every
// connection at once, answers it as a web server does, or never accepts (the
// system still completes the connections it queues).
class Peer {
public:
    enum class Kind { kCloses, kHttp, kSilent };

    explicit Peer(Kind kind) : kind_(kind) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        if (kind_ != Kind::kSilent) thread_ = std::thread([this] { serve(); });
    }
    ~Peer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            if (kind_ == Kind::kHttp) {
                char buffer[512];
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) == 1 && ::read(c, buffer, sizeof buffer) > 0) {
                    static const char kReply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                    [[maybe_unused]] const ssize_t n = ::write(c, kReply, sizeof kReply - 1);
                }
            }
            ::close(c);
        }
    }

    Kind kind_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port nothing listens on (bound, then released).
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The --json result lines in what a program wrote on its terminal, each
// without the terminal's carriage return.
std::vector<std::string> resultLines(const std::string& output) {
    std::vector<std::string> found;
    for (std::string line : lines(output)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const std::size_t at = line.find(R"({"type":"result")"); at != std::string::npos)
            found.push_back(line.substr(at));
    }
    return found;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Checks a login that this side refused before the password left (a run
// with --json): it is said as this side's refusal, exit status 1, on one
// error line, the program's own, and in the result line, each with the
// reason that begins with reason. Returns the result line.
std::string expectRefusedHere(const RunResult& r, const std::string& reason) {
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::vector<std::string> err = lines(r.err);
    EXPECT_EQ(err.size(), 1u) << r.err;
    const std::string said = err.empty() ? std::string() : err.back();
    EXPECT_EQ(said.rfind("loginctl-host: login failed: " + reason, 0), 0u) << r.err;
    const std::vector<std::string> out = lines(r.out);
    const std::string result = out.empty() ? std::string() : out.back();
    EXPECT_EQ(result.rfind(R"({"type":"result","result":"failed","reason":")" + reason, 0), 0u) << result;
    EXPECT_NE(result.find(R"("closeReason":27)"), std::string::npos) << result;
    return result;
}

class Logins : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new HostTest::TempDir;
        const RunResult r = run(OVIX_COMREG, {"--registry", tmp_->file("reg"), "register", OVIX_LOGIN_MODULE});
        registered_ = r.exitCode == 0;
        registerOutput_ = r.out + r.err;
        password_ = tmp_->write("pw", "Corr3ct-horse\n");
        ::chmod(password_.c_str(), 0600);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << registerOutput_; }

    // loginctl-host with the suite's registry; its state (TLS pins) in this
    // test's own folder; env: further entries of its environment.
    RunResult host(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {"--registry", tmp_->file("reg")});
        env.insert(env.begin(), {HostTest::withoutLeakCheckAtExit(), "XDG_STATE_HOME=" + state_.path()});
        return run(OVIX_LOGINCTL_HOST, args, env, 90000);
    }
    // At address and port (0: one the system picks).
    static OvixTest::SimRecorderProcess device(const std::string& user, std::vector<std::string> extra = {},
                                               const std::string& address = "127.0.0.1", int port = 0) {
        const std::string listen = address + ":" + std::to_string(port);
        std::vector<std::string> args = {
            "--listen", listen, "--user", user, "--password-file", password_, "--report-listen-port"};
        args.insert(args.end(), extra.begin(), extra.end());
        return OvixTest::SimRecorderProcess(OVIX_SIM_RECORDER, args);
    }

    // The command that runs loginctl-host as host() does, for a terminal of
    // its own; env: further entries of its environment.
    std::vector<std::string> hostCommand(const std::vector<std::string>& args,
                                         const std::vector<std::string>& env = {}) const {
        std::vector<std::string> command = {"/usr/bin/env", HostTest::withoutLeakCheckAtExit(),
                                            "XDG_STATE_HOME=" + state_.path()};
        command.insert(command.end(), env.begin(), env.end());
        command.insert(command.end(), {OVIX_LOGINCTL_HOST, "--registry", tmp_->file("reg")});
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
    // A firmware file of size bytes in the suite's folder.
    static std::string firmware(const std::string& name, int size) {
        const std::string path = tmp_->file(name);
        if (run(OVIX_SIM_RECORDER, {"--write-upgrade-file", path, "--size", std::to_string(size)}).exitCode != 0)
            return {};
        return path;
    }

    HostTest::TempDir state_;
    static inline HostTest::TempDir* tmp_ = nullptr;
    static inline bool registered_ = false;
    static inline std::string registerOutput_;
    static inline std::string password_;
};

TEST_F(Logins, AFailureIsSaidAsWhatHappened) {
    Peer closes(Peer::Kind::kCloses);
    Peer http(Peer::Kind::kHttp);
    Peer silent(Peer::Kind::kSilent);
    ASSERT_NE(closes.port(), 0);
    ASSERT_NE(http.port(), 0);
    ASSERT_NE(silent.port(), 0);
    const std::string closesAt = "127.0.0.1:" + std::to_string(closes.port());
    const std::string httpAt = "127.0.0.1:" + std::to_string(http.port());
    const std::string silentAt = "127.0.0.1:" + std::to_string(silent.port());
    const std::string nothingAt = "127.0.0.1:" + std::to_string(closedPort());
    // The control's message box says what the outcome line says, in the
    // control's own messages.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
        std::string messageBox;
    };
    const Case cases[] = {
        {{"connect", closesAt, "--user", "admin", "--password-file", password_}, 1,
         "loginctl-host: login failed: " + closesAt +
             " closed the connection during the hello: not a recorder, or one with every channel in use\n",
         "All server channels are being used."},
        {{"connect", httpAt, "--user", "admin", "--password-file", password_}, 1,
         "loginctl-host: login failed: " + httpAt + " is not a recorder: it answered the hello with something else\n",
         "Network Protocol Error"},
        {{"connect", "dev1", "--name-server", nothingAt, "--user", "admin", "--password-file", password_}, 1,
         "loginctl-host: login failed: cannot reach the name server " + nothingAt + ": connection refused\n",
         "No Device"},
        {{"connect", "dev1", "--name-server", closesAt, "--user", "admin", "--password-file", password_}, 1,
         "loginctl-host: login failed: the name server " + closesAt + " closed the connection without an answer\n",
         "No Device"},
        {{"connect", "dev1", "--name-server", httpAt, "--user", "admin", "--password-file", password_}, 1,
         "loginctl-host: login failed: " + httpAt +
             " is not a name server: it answered the lookup with something else\n",
         "No Device"},
        // The lookup keeps to --timeout, far below the name server's own
        // wait of 10 s.
        {{"--timeout", "1", "connect", "dev1", "--name-server", silentAt, "--user", "admin", "--password-file",
          password_},
         3, "loginctl-host: login timed out: no answer from the name server " + silentAt + "\n", "No Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[c.args.size() - 5]);
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = host(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(r.err, c.error);
        EXPECT_NE(r.out.find("ui messageBox title=\"LoginCtrl\" text=\"" + c.messageBox + "\""), std::string::npos)
            << r.out;
        if (c.exitCode == 3) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
        }
    }
}

// Every login that fails or times out has one JSON result shape: it says
// how its connection closed, 0 when none was made (a name server that
// failed or did not answer).
TEST_F(Logins, EveryFailedOrTimedOutLoginSaysHowItsConnectionClosed) {
    Peer closes(Peer::Kind::kCloses);
    Peer silent(Peer::Kind::kSilent);
    ASSERT_NE(closes.port(), 0);
    ASSERT_NE(silent.port(), 0);
    const std::string closesAt = "127.0.0.1:" + std::to_string(closes.port());
    const std::string silentAt = "127.0.0.1:" + std::to_string(silent.port());
    const std::string nothingAt = "127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        std::vector<std::string> where;
        std::string result;  // how the result line begins
        std::string ends;    // how it goes on after the reason
    };
    const Case cases[] = {
        {{silentAt, "--timeout", "1"},
         R"x({"type":"result","result":"timeout","reason":"timed out after 1 s (--timeout)")x",
         R"(,"exit":3,"closeReason":1)"},
        {{"dev1", "--name-server", silentAt, "--timeout", "1"},
         R"({"type":"result","result":"timeout","reason":"timed out: no answer from the name server )",
         R"(,"exit":3,"closeReason":0)"},
        {{nothingAt}, R"({"type":"result","result":"failed","reason":"connection refused: )",
         R"(,"exit":1,"closeReason":10)"},
        {{closesAt}, R"({"type":"result","result":"failed","reason":")", R"(,"exit":1,"closeReason":2)"},
        {{"dev1", "--name-server", nothingAt}, R"({"type":"result","result":"failed","reason":"cannot reach )",
         R"(,"exit":1,"closeReason":0)"},
        {{"dev1", "--name-server", closesAt}, R"({"type":"result","result":"failed","reason":"the name server )",
         R"(,"exit":1,"closeReason":0)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--json", "connect"};
        args.insert(args.end(), c.where.begin(), c.where.end());
        args.insert(args.end(), {"--user", "admin", "--password-file", password_});
        SCOPED_TRACE(c.where.size() > 1 ? c.where[0] + " " + c.where[1] : c.where[0]);
        const RunResult r = host(args);
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty()) << r.err;
        EXPECT_EQ(out.back().rfind(c.result, 0), 0u) << out.back();
        EXPECT_NE(out.back().find(c.ends), std::string::npos) << out.back();
    }
}

TEST_F(Logins, AnUpgradeThatNeverStartedIsNotTheDevicesRefusal) {
    OvixTest::SimRecorderProcess d = device("adminupgrade");
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string at = "127.0.0.1:" + std::to_string(d.port());
    const std::string notFirmware = tmp_->write("notes.rui", "not firmware\n");
    const std::string noMagic = tmp_->write("text.rui", std::string(100, 'x'));
    struct Case {
        std::vector<std::string> extra;
        std::string error;
    };
    // A file the control does not send: one line, with the control's reason.
    const Case cases[] = {
        {{},
         "loginctl-host: upgrade failed: the login was accepted, but the upgrade was not started: no --upgrade-file "
         "given"},
        {{"--upgrade-file", notFirmware}, "loginctl-host: upgrade failed: the upgrade was not started: " + notFirmware +
                                              ": 13 bytes, shorter than the 48-byte header"},
        {{"--upgrade-file", noMagic}, "loginctl-host: upgrade failed: the upgrade was not started: " + noMagic +
                                          ": not a firmware file (it does not start with its magic number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = {
            "connect",         at,       "--admin-port", std::to_string(d.port()), "--user", "adminupgrade",
            "--password-file", password_};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        // Besides the warning that the login ran without TLS, the one error line.
        std::vector<std::string> errors;
        for (const std::string& line : lines(r.err))
            if (line.rfind("loginctl-host: warning: ", 0) != 0) errors.push_back(line);
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << r.err;
    }
    // The recorder took both logins, and never saw an upload.
    const std::string log = d.output();
    EXPECT_NE(log.find("accepted"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nupgrade"), std::string::npos) << log;
}

TEST_F(Logins, TheAddressCarriesThePortUnlessTheWatchPortIsGiven) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string port = std::to_string(d.port());
    for (const std::vector<std::string>& address : {std::vector<std::string>{"127.0.0.1:" + port},
                                                    std::vector<std::string>{"127.0.0.1:1", "--watch-port", port}}) {
        SCOPED_TRACE(address.front());
        std::vector<std::string> args = {"--json", "connect"};
        args.insert(args.end(), address.begin(), address.end());
        args.insert(args.end(), {"--user", "admin", "--password-file", password_});
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), R"({"type":"result","result":"connected","exit":0})");
        // Every line says what it is.
        for (const std::string& line : out) EXPECT_EQ(line.rfind(R"({"type":")", 0), 0u) << line;
    }
}

TEST_F(Logins, ATlsRecorderIsPinnedAtTheFirstLogin) {
    OvixTest::SimRecorderProcess d = device("admin", {"--tls-mode", "4"});
    ASSERT_NE(d.port(), 0) << d.output();
    const RunResult r = host({"connect", "127.0.0.1:" + std::to_string(d.port()), "--user", "admin", "--password-file",
                              password_, "--tls-verify", "pin"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The recorder names its certificate's fingerprint; the pin holds it.
    const std::string log = d.output();
    const std::string marker = "certificate sha256 ";
    const std::size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string fingerprint = log.substr(at + marker.size(), 64);
    const std::string known = readAll(state_.file("ovix/known-devices"));
    EXPECT_NE(known.find(":" + std::to_string(d.port()) + " sha256 " + fingerprint), std::string::npos) << known;
    EXPECT_EQ(log.find("Corr3ct"), std::string::npos);
}

// connect takes an IPv4 address in every form the name lookup reads: each
// reaches the device and meets the pin its first login recorded under the
// dotted form, adding no entry of its own.
TEST_F(Logins, EverySpellingOfAnAddressReachesTheDeviceAndItsPin) {
    OvixTest::SimRecorderProcess d = device("admin", {"--tls-mode", "4"});
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string port = std::to_string(d.port());
    const std::vector<std::string> login = {"--user", "admin", "--password-file", password_, "--tls-verify", "pin"};
    std::vector<std::string> args = {"connect", "127.0.0.1:" + port};
    args.insert(args.end(), login.begin(), login.end());
    const RunResult first = host(args);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::string known = readAll(state_.file("ovix/known-devices"));
    ASSERT_NE(known.find("[127.0.0.1]:" + port + " sha256 "), std::string::npos) << known;
    for (const char* spelling : {"127.1", "0177.0.0.1", "2130706433", "0x7f000001", "0x7f.0.0.1", "127.0.0.01"}) {
        SCOPED_TRACE(spelling);
        args = {"connect", spelling + (":" + port)};
        args.insert(args.end(), login.begin(), login.end());
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(readAll(state_.file("ovix/known-devices")), known);
    }
}

// A device this side refuses before the password leaves (a certificate that
// is not the pinned one or not valid for the name, a TLS mode below the
// remembered or the lowest one) may be an interception: it is said as this
// side's refusal, never as the device's, in the one error line and the JSON
// reason.
TEST_F(Logins, ARefusalOfThisSideIsNotTheDevices) {
    OvixTest::SimRecorderProcess mode4 = device("admin", {"--tls-mode", "4"});
    OvixTest::SimRecorderProcess mode2 = device("admin", {"--tls-mode", "2"});
    ASSERT_NE(mode4.port(), 0) << mode4.output();
    ASSERT_NE(mode2.port(), 0) << mode2.output();
    const std::string at4 = "127.0.0.1:" + std::to_string(mode4.port());
    const std::string at2 = "127.0.0.1:" + std::to_string(mode2.port());
    // Pins that neither device matches: another certificate, a higher mode.
    const std::string known = state_.file("ovix/known-devices");
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    const std::string zeros(64, '0');
    state_.write("ovix/known-devices", "[127.0.0.1]:" + std::to_string(mode4.port()) + " sha256 " + zeros +
                                           " tls-mode 4\n[127.0.0.1]:" + std::to_string(mode2.port()) + " sha256 " +
                                           zeros + " tls-mode 4\n");
    ::chmod(known.c_str(), 0600);
    struct Case {
        std::string at;
        std::vector<std::string> extra;
        std::string reason;  // how the reason begins
    };
    const Case cases[] = {
        {at4, {}, "the TLS certificate of [127.0.0.1]:" + std::to_string(mode4.port()) +
                      " is not the one recorded in " + known + " (line 1): the device now shows SHA-256 "},
        {at2, {}, "[127.0.0.1]:" + std::to_string(mode2.port()) + " now offers TLS mode 2, but " + known +
                      " (line 2) records that it used TLS mode 4."},
        {at2, {"--min-tls-mode", "3", "--tls-verify", "none"},
         "[127.0.0.1]:" + std::to_string(mode2.port()) + " asks for TLS mode 2, below the lowest mode allowed (3)"},
        {at4,
         {"--tls-verify", "ca"},
         "the device's TLS certificate is not valid for 127.0.0.1: self-signed certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> args = {"--json", "connect", c.at, "--user", "admin", "--password-file", password_};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        expectRefusedHere(host(args), c.reason);
    }
    // Neither device saw a login.
    for (OvixTest::SimRecorderProcess* d : {&mode4, &mode2}) EXPECT_EQ(d->output().find("accepted"), std::string::npos);
    EXPECT_EQ(mode4.output().find("Corr3ct"), std::string::npos);
}

// A device pinned at two ports (its watch and admin ports, say) restarts with
// a new certificate: the refusal at either port names both lines, each as it
// must read with the new certificate, and once they are written as it says,
// both ports are logged in to with the new certificate pinned and their mode
// kept.
TEST_F(Logins, ARenewedCertificateIsSetRightByFollowingTheRefusalOnce) {
    OvixTest::SimRecorderProcess first = device("admin", {"--tls-mode", "4"});
    OvixTest::SimRecorderProcess second = device("admin", {"--tls-mode", "4"});
    ASSERT_NE(first.port(), 0) << first.output();
    ASSERT_NE(second.port(), 0) << second.output();
    // One device: the recorders keep one certificate between them.
    const std::string marker = "certificate sha256 ";
    const std::string firstLog = first.output();
    const std::size_t at = firstLog.find(marker);
    ASSERT_NE(at, std::string::npos) << firstLog;
    ASSERT_NE(second.output().find(firstLog.substr(at, marker.size() + 64)), std::string::npos) << second.output();
    const std::string known = state_.file("ovix/known-devices");
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    const std::string old(64, '0');
    const std::string renewed = firstLog.substr(at + marker.size(), 64);
    const std::string firstAt = "[127.0.0.1]:" + std::to_string(first.port());
    const std::string secondAt = "[127.0.0.1]:" + std::to_string(second.port());
    state_.write("ovix/known-devices", firstAt + " sha256 " + old + " tls-mode 4\n" + secondAt + " sha256 " + old +
                                           " tls-mode 4\n");
    ::chmod(known.c_str(), 0600);
    for (const OvixTest::SimRecorderProcess* d : {&first, &second}) {
        const std::string name = d == &first ? firstAt : secondAt;
        SCOPED_TRACE(name);
        const std::string result =
            expectRefusedHere(host({"--json", "connect", "127.0.0.1:" + std::to_string(d->port()), "--user", "admin",
                                    "--password-file", password_}),
                              "the TLS certificate of " + name + " is not the one recorded in " + known);
        EXPECT_NE(result.find("replace line 1 of " + known + " with \\\"" + firstAt + " sha256 " + renewed +
                              " tls-mode 4\\\" and line 2 with \\\"" + secondAt + " sha256 " + renewed +
                              " tls-mode 4\\\", so that the new one is pinned in its place."),
                  std::string::npos)
            << result;
        EXPECT_EQ(result.find("another-device"), std::string::npos) << result;
    }
    // The advice followed once: both lines written as it quotes them.
    const std::string written = firstAt + " sha256 " + renewed + " tls-mode 4\n" + secondAt + " sha256 " + renewed +
                                " tls-mode 4\n";
    state_.write("ovix/known-devices", written);
    for (const OvixTest::SimRecorderProcess* d : {&first, &second}) {
        const std::string name = d == &first ? firstAt : secondAt;
        SCOPED_TRACE(name);
        const RunResult r = host({"connect", "127.0.0.1:" + std::to_string(d->port()), "--user", "admin",
                                  "--password-file", password_});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("recorded the TLS certificate"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readAll(known), written);
    for (OvixTest::SimRecorderProcess* d : {&first, &second}) {
        EXPECT_NE(d->output().find("accepted"), std::string::npos) << d->output();
    }
}

// A recorder at mode 2 remembered at mode 4, as a path leaves it that raised
// the mode in its hello for one login (modes 2 to 4 frame a login alike, so
// the recorder answered it): its login is refused, and the refusal says to
// record mode 2 on the line, not to remove it. Followed once, the recorder
// is logged in to with the certificate still pinned: no first contact, at
// which a path could show a certificate of its own.
TEST_F(Logins, AModeRefusalIsSetRightByFollowingItOnceKeepingThePin) {
    OvixTest::SimRecorderProcess d = device("admin", {"--tls-mode", "2"});
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string marker = "certificate sha256 ";
    const std::string log = d.output();
    const std::size_t shown = log.find(marker);
    ASSERT_NE(shown, std::string::npos) << log;
    const std::string pinned =
        "[127.0.0.1]:" + std::to_string(d.port()) + " sha256 " + log.substr(shown + marker.size(), 64) + " tls-mode ";
    const std::string known = state_.file("ovix/known-devices");
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    state_.write("ovix/known-devices", pinned + "4\n");
    ::chmod(known.c_str(), 0600);
    const std::vector<std::string> login = {
        "connect", "127.0.0.1:" + std::to_string(d.port()), "--user", "admin", "--password-file", password_};
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), login.begin(), login.end());
    const std::string result =
        expectRefusedHere(host(args), "[127.0.0.1]:" + std::to_string(d.port()) + " now offers TLS mode 2, but " +
                                          known + " (line 1) records that it used TLS mode 4.");
    EXPECT_NE(result.find("replace line 1 of " + known + " with \\\"" + pinned + "2\\\"."), std::string::npos) << result;
    EXPECT_EQ(result.find("remove"), std::string::npos) << result;
    EXPECT_EQ(d.output().find("accepted"), std::string::npos) << d.output();
    // The advice followed.
    state_.write("ovix/known-devices", pinned + "2\n");
    const RunResult r = host(login);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("recorded the TLS certificate"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(known), pinned + "2\n");
    EXPECT_NE(d.output().find("accepted"), std::string::npos) << d.output();
}

// The known-devices file's lock that another process keeps (a hung or
// stopped login) is waited for within the login's time limit (or, without
// one, the bound of the state's locks): the login then fails with one line
// that names the file and says that another process holds it, not as timed
// out, and the device sees no login.
TEST_F(Logins, AKnownDevicesFileLockedByAnotherProcessFailsTheLoginInTime) {
    OvixTest::SimRecorderProcess d = device("admin", {"--tls-mode", "4"});
    ASSERT_NE(d.port(), 0) << d.output();
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    const std::string known = state_.file("ovix/known-devices");
    for (const char* timeout : {"3", "0"}) {
        SCOPED_TRACE(std::string("--timeout ") + timeout);
        // The holder lets go on its own well after the login's limit.
        OvixTest::LockHolder holder(state_.file("ovix"), LOCK_EX, 12000);
        ASSERT_TRUE(holder.holding());
        const RunResult r = host({"--json", "--timeout", timeout, "connect", "127.0.0.1:" + std::to_string(d.port()),
                                  "--user", "admin", "--password-file", password_, "--tls-verify", "pin"});
        expectRefusedHere(r, "the known-devices file " + known + " is locked by another process (waited ");
    }
    EXPECT_EQ(d.output().find("accepted"), std::string::npos) << d.output();
    EXPECT_FALSE(std::filesystem::exists(known));
}

// The ports of an address are one device: the upgrade user's login goes to
// the admin port, which has no pin of its own when the device was met at its
// watch port. It is held to the address's pins with every method and from a
// script: a path that answers there with a lower mode or a certificate of
// its own gets no login, and the refusal, this side's, says how the user
// tells that the port leads to another device. Once told, the port is
// logged in to.
TEST_F(Logins, AnotherPortOfAPinnedAddressIsHeldToItsPins) {
    OvixTest::SimRecorderProcess clear = device("adminupgrade");
    OvixTest::SimRecorderProcess tls = device("adminupgrade", {"--tls-mode", "4"});
    ASSERT_NE(clear.port(), 0) << clear.output();
    ASSERT_NE(tls.port(), 0) << tls.output();
    const std::string watch = std::to_string(closedPort());
    const std::string known = state_.file("ovix/known-devices");
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    state_.write("ovix/known-devices", "[127.0.0.1]:" + watch + " sha256 " + std::string(64, '0') + " tls-mode 4\n");
    ::chmod(known.c_str(), 0600);
    const std::string token = tmp_->write("token", "customer-token\n");
    ::chmod(token.c_str(), 0600);
    const std::string notFirmware = tmp_->write("notes.rui", "not firmware\n");
    const std::string where = " at port " + watch + " (" + known + ", line 1)";
    auto advice = [&known](const OvixTest::SimRecorderProcess& d) {
        return "add the line \\\"[127.0.0.1]:" + std::to_string(d.port()) + " another-device\\\" to " + known + ".";
    };
    const std::string clearAt = "[127.0.0.1]:" + std::to_string(clear.port());
    const std::string lowered = clearAt + " offers TLS mode 0, but its address is known with TLS mode 4" + where;
    struct Case {
        const OvixTest::SimRecorderProcess* device;
        std::vector<std::string> method;
        std::string reason;  // how the reason begins
    };
    const Case cases[] = {
        {&clear, {}, lowered},
        {&clear, {"--method", "connect-ex"}, lowered},
        {&clear, {"--method", "connect-ex-trab", "--token-file", token}, lowered},
        {&tls,
         {},
         "the TLS certificate of [127.0.0.1]:" + std::to_string(tls.port()) +
             " is none of those recorded for its address: it is known with another certificate" + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> args = {
            "--json", "connect",      "127.0.0.1:" + watch, "--admin-port", std::to_string(c.device->port()),
            "--user", "adminupgrade", "--upgrade-file",     notFirmware,    "--password-file",
            password_};
        args.insert(args.end(), c.method.begin(), c.method.end());
        const std::string result = expectRefusedHere(host(args), c.reason);
        EXPECT_NE(result.find(advice(*c.device)), std::string::npos) << result;
    }
    const std::string watchI2 = "i2:" + std::to_string(static_cast<std::int16_t>(std::stoi(watch)));
    const std::string script = tmp_->write(
        "admin-port.script", "create\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"adminupgrade\" password " +
                                 clear.i2Port() + " " + watchI2 + " 10019 false \"\" 0 0\n" +
                                 "expect event Disconnected 0 within 20s\n");
    const RunResult scripted = host({"--password-file", password_, "script", script});
    EXPECT_EQ(scripted.exitCode, 0) << scripted.out << scripted.err;
    // Neither device saw a login.
    for (OvixTest::SimRecorderProcess* d : {&clear, &tls}) {
        EXPECT_EQ(d->output().find("accepted"), std::string::npos) << d->output();
        EXPECT_EQ(d->output().find("Corr3ct"), std::string::npos);
    }
    // The user says that the port leads to another device: the upgrade
    // user's login is accepted there (the file is no firmware, so nothing is
    // uploaded), and the port's certificate is pinned as its own.
    const std::string tlsAt = "[127.0.0.1]:" + std::to_string(tls.port());
    std::ofstream(known, std::ios::app) << tlsAt << " another-device\n";
    const RunResult r = host({"connect", "127.0.0.1:" + watch, "--admin-port", std::to_string(tls.port()), "--user",
                              "adminupgrade", "--upgrade-file", notFirmware, "--password-file", password_});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("upgrade failed: the upgrade was not started: " + notFirmware), std::string::npos) << r.err;
    EXPECT_NE(tls.output().find("accepted"), std::string::npos) << tls.output();
    EXPECT_NE(readAll(known).find("\n" + tlsAt + " sha256 "), std::string::npos) << readAll(known);
}

// A script whose login this side refused (here: a port held to its
// address's pin, which remembers TLS mode 4, answers in clear) says the
// refusal's reason and advice, as connect does, whatever expectation broke
// or when its time ran out: on its one error line and in the JSON result.
TEST_F(Logins, AScriptSaysWhyThisSideRefusedItsLogin) {
    OvixTest::SimRecorderProcess clear = device("admin");
    ASSERT_NE(clear.port(), 0) << clear.output();
    const std::string port = std::to_string(clear.port());
    const std::string watch = std::to_string(closedPort());
    const std::string known = state_.file("ovix/known-devices");
    ASSERT_EQ(::mkdir(state_.file("ovix").c_str(), 0700), 0);
    state_.write("ovix/known-devices", "[127.0.0.1]:" + watch + " sha256 " + std::string(64, '0') + " tls-mode 4\n");
    ::chmod(known.c_str(), 0600);
    const std::string refusal = "the login failed: [127.0.0.1]:" + port +
                                " offers TLS mode 0, but its address is known with TLS mode 4 at port " + watch + " (" +
                                known + ", line 1)";
    const std::string advice = "add the line \"[127.0.0.1]:" + port + " another-device\" to " + known + ".";
    const std::string login = "create\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"admin\" password 8200 " +
                              clear.i2Port() + " 10019 false \"\" 0 0\n";
    struct Case {
        std::string line4;  // the script's fourth line
        std::vector<std::string> options;
        std::string reason;  // the result's reason, before the refusal
        int exitCode = 1;
    };
    const Case cases[] = {
        {"expect event NetworkInfo within 30s", {}, "line 4: event Disconnected arrived, expected NetworkInfo"},
        {"expect event Disconnected 1 within 30s", {}, "line 4: event Disconnected argument 1 is I2 0, expected I4 1"},
        {"expect no-event for 30s", {}, "line 4: event Disconnected arrived"},
        {"expect ui messageBox text=\"Invalid user ID or password.\" within 3s",
         {},
         "line 4: no UI call messageBox as expected; came instead: messageBox text=Disconnected"},
        {"sleep 60s",
         {"--timeout", "3"},
         "timed out at line 4 (--timeout) in sleep; came: event Disconnected; messageBox title=LoginCtrl "
         "text=Disconnected icon=error buttons=ok result=ok",
         3},
    };
    // The advice as a JSON string holds it.
    std::string jsonAdvice = advice;
    for (std::size_t at = jsonAdvice.find('"'); at != std::string::npos; at = jsonAdvice.find('"', at + 2))
        jsonAdvice.insert(at, "\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line4);
        std::vector<std::string> args = {"--json", "--password-file", password_};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"script", tmp_->write("refused.script", login + c.line4 + "\n")});
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const std::string said =
            std::string("loginctl-host: script ") + (c.exitCode == 1 ? "failed at " : "") + c.reason + "; " + refusal;
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_NE(out.back().find(R"("reason":")" + c.reason + "; " + refusal), std::string::npos) << out.back();
        EXPECT_NE(out.back().find(jsonAdvice), std::string::npos) << out.back();
    }
    EXPECT_EQ(clear.output().find("accepted"), std::string::npos) << clear.output();
    // The refusal is the refused login's: a later login (to another
    // address, without a pin) that the device takes leaves it behind. (A
    // new control for it, as a page loaded again: the one channel of the
    // first may still be being freed.)
    OvixTest::SimRecorderProcess other = device("admin", {}, "127.0.0.2");
    ASSERT_NE(other.port(), 0) << other.output();
    const RunResult r = host(
        {"--password-file", password_, "script",
         tmp_->write("refused-then-taken.script",
                     login + "expect event Disconnected 0 within 30s\nrelease\n" + login.substr(0, login.find("\"127")) +
                         "\"127.0.0.2\" \"admin\" password 8200 " + other.i2Port() +
                         " 10019 false \"\" 0 0\nexpect event Connected within 30s\n")});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "loginctl-host: script failed at line 9: event NetworkInfo arrived, expected Connected")
        << r.out << r.err;
    EXPECT_NE(other.output().find("accepted"), std::string::npos) << other.output();
}

// With --tls-verify ca no certificate is pinned, but the TLS mode a device
// has shown is remembered all the same, under the address and port asked
// for: a path that later answers for the device in clear, at its port or at
// another port of the address, gets no login. The refusal is this side's,
// before the password leaves.
TEST_F(Logins, WithCaAPathInClearGetsNoLoginFromADeviceMetWithTls) {
    // The device's certificate, issued for its address, is the one authority
    // loginctl-host trusts.
    const std::string cert = tmp_->file("authority.pem");
    const std::string key = tmp_->file("authority.key");
    ASSERT_TRUE(OvixTest::writeSelfSigned("127.0.0.1", cert, key, "IP:127.0.0.1"));
    ::chmod(key.c_str(), 0600);
    const std::vector<std::string> trusting = {"SSL_CERT_FILE=" + cert};
    const std::string known = state_.file("ovix/known-devices");
    int port = 0;
    {
        OvixTest::SimRecorderProcess tls = device("admin", {"--tls-mode", "4", "--cert", cert, "--key", key});
        ASSERT_NE(tls.port(), 0) << tls.output();
        port = tls.port();
        const RunResult r = host({"connect", "127.0.0.1:" + std::to_string(port), "--user", "admin", "--password-file",
                                  password_, "--tls-verify", "ca"},
                                 trusting);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(tls.output().find("accepted"), std::string::npos) << tls.output();
        EXPECT_EQ(readAll(known), "[127.0.0.1]:" + std::to_string(port) + " tls-mode 4\n");
    }
    const std::string at = "[127.0.0.1]:" + std::to_string(port);
    OvixTest::SimRecorderProcess samePort = device("admin", {}, "127.0.0.1", port);
    OvixTest::SimRecorderProcess otherPort = device("admin");
    ASSERT_NE(samePort.port(), 0) << samePort.output();
    ASSERT_NE(otherPort.port(), 0) << otherPort.output();
    struct Case {
        const OvixTest::SimRecorderProcess* path;
        std::string reason;  // how the reason begins
    };
    const Case cases[] = {
        {&samePort, at + " now offers TLS mode 0, but " + known +
                        " (line 1) records that it used TLS mode 4. Someone may be turning TLS off to read the "
                        "login, password included, and to answer in the device's place, so it is refused."},
        {&otherPort, "[127.0.0.1]:" + std::to_string(otherPort.port()) +
                         " offers TLS mode 0, but its address is known with TLS mode 4 at port " +
                         std::to_string(port) + " (" + known + ", line 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        expectRefusedHere(host({"--json", "connect", "127.0.0.1:" + std::to_string(c.path->port()), "--user", "admin",
                                "--password-file", password_, "--tls-verify", "ca"},
                               trusting),
                          c.reason);
    }
    // Neither path saw a login.
    for (OvixTest::SimRecorderProcess* d : {&samePort, &otherPort}) {
        EXPECT_EQ(d->output().find("accepted"), std::string::npos) << d->output();
        EXPECT_EQ(d->output().find("Corr3ct"), std::string::npos);
    }
    EXPECT_EQ(readAll(known), at + " tls-mode 4\n");
}

// Also when the device refused the login: the password went in clear all
// the same; and for a script's login, whether the script expected the
// login to succeed or to be refused.
TEST_F(Logins, ALoginWithoutTlsSaysSoWhenACertificateCheckWasAskedFor) {
    // Two devices, so at two addresses: the ports of one address are taken
    // for one device, held to its pins.
    OvixTest::SimRecorderProcess clear = device("admin");
    OvixTest::SimRecorderProcess tls = device("admin", {"--tls-mode", "4"}, "127.0.0.2");
    ASSERT_NE(clear.port(), 0) << clear.output();
    ASSERT_NE(tls.port(), 0) << tls.output();
    const std::string clearAt = "127.0.0.1:" + std::to_string(clear.port());
    const std::string tlsAt = "127.0.0.2:" + std::to_string(tls.port());
    const std::string wrong = tmp_->write("wrong", "not-the-password\n");
    ::chmod(wrong.c_str(), 0600);
    const std::string refused = "loginctl-host: login failed: wrong user name or password\n";
    struct Case {
        std::string at;
        std::vector<std::string> verify;
        std::string error;
        std::string password = password_;
        int exitCode = 0;
    };
    const Case cases[] = {
        {clearAt, {"--tls-verify", "pin"},
         "loginctl-host: warning: the login to " + clearAt +
             " ran without TLS (the device offers none): --tls-verify pin checked nothing\n"},
        {clearAt, {"--tls-verify", "ca"},
         "loginctl-host: warning: the login to " + clearAt +
             " ran without TLS (the device offers none): --tls-verify ca checked nothing\n"},
        // pin is the default.
        {clearAt, {},
         "loginctl-host: warning: the login to " + clearAt +
             " ran without TLS (the device offers none): --tls-verify pin checked nothing\n"},
        {clearAt, {"--tls-verify", "none"}, ""},
        {tlsAt, {"--tls-verify", "pin"}, ""},
        {clearAt, {},
         "loginctl-host: warning: the login to " + clearAt +
             " ran without TLS (the device offers none): --tls-verify pin checked nothing\n" + refused,
         wrong, 1},
        {clearAt, {"--tls-verify", "none"}, refused, wrong, 1},
        {tlsAt, {"--tls-verify", "pin"}, refused, wrong, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at + (c.verify.empty() ? "" : " " + c.verify.back()) + " " + c.password);
        std::vector<std::string> args = {"connect", c.at, "--user", "admin", "--password-file", c.password};
        args.insert(args.end(), c.verify.begin(), c.verify.end());
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // A TLS login says only that it recorded the certificate.
        if (c.error.empty())
            EXPECT_EQ(r.err.find("without TLS"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, c.error);
        // The same login from a script that expects what happens: the
        // warning alone, once.
        const std::size_t colon = c.at.rfind(':');
        const std::string port = "i2:" + std::to_string(static_cast<std::int16_t>(std::stoi(c.at.substr(colon + 1))));
        std::string script = "create\ncall IFire 0 0\ncall IConnect \"\" \"" + c.at.substr(0, colon) +
                             "\" \"admin\" password 8200 " + port + " 10019 false \"\" 0 0\n";
        script += c.exitCode == 0 ? "expect event NetworkInfo within 30s\nexpect event Address\nexpect event Connected\n"
                                    "call IDisconnect 0\nexpect event Disconnected\ncall IFinalize\nrelease\n"
                                  : "expect event Disconnected 0 within 30s\n";
        std::vector<std::string> scripted = {"--password-file", c.password, "script",
                                             tmp_->write("clear.script", script)};
        scripted.insert(scripted.end(), c.verify.begin(), c.verify.end());
        const RunResult s = host(scripted);
        EXPECT_EQ(s.exitCode, 0) << s.out << s.err;
        std::string warning = c.error;
        if (const std::size_t at = warning.find(refused); at != std::string::npos) warning.erase(at);
        if (warning.empty())
            EXPECT_EQ(s.err.find("without TLS"), std::string::npos) << s.err;
        else
            EXPECT_EQ(s.err, warning);
    }
}

// Where standard output and standard error reach one file (a terminal, or a
// file both are redirected to) a failure is said once, on standard error;
// each of two separate streams says it.
TEST_F(Logins, AFailureIsSaidOnceWhereBothOutputsMeet) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string wrong = tmp_->write("wrong", "not-the-password\n");
    ::chmod(wrong.c_str(), 0600);
    const std::vector<std::string> command = {OVIX_LOGINCTL_HOST, "--registry", tmp_->file("reg"), "connect",
                                              "127.0.0.1:" + std::to_string(d.port()), "--user", "admin",
                                              "--password-file", wrong, "--tls-verify", "none"};
    const std::vector<std::string> env = {HostTest::withoutLeakCheckAtExit(), "XDG_STATE_HOME=" + state_.path()};
    const std::string log = state_.file("log");
    struct Way {
        const char* name;
        std::function<std::string()> output;  // both streams, after the program ended with status 1
        std::size_t times;
    };
    const Way ways[] = {
        {"pipes", [&] {
             const RunResult r = run(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                                     env, 90000);
             EXPECT_EQ(r.exitCode, 1);
             return r.out + r.err;
         },
         2},
        {"one file", [&] {
             std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > " + log + " 2>&1"};
             args.insert(args.end(), command.begin(), command.end());
             EXPECT_EQ(run("/bin/sh", args, env, 90000).exitCode, 1);
             return readAll(log);
         },
         1},
        {"terminal", [&] {
             std::vector<std::string> args = {"/usr/bin/env"};
             args.insert(args.end(), env.begin(), env.end());
             args.insert(args.end(), command.begin(), command.end());
             HostTest::OnTerminal t(args);
             EXPECT_TRUE(t.started());
             EXPECT_EQ(t.wait(), 1) << t.output();
             return t.output();
         },
         1},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string output = way.output();
        std::size_t times = 0;
        for (std::size_t at = output.find("wrong user name or password"); at != std::string::npos;
             at = output.find("wrong user name or password", at + 1))
            ++times;
        EXPECT_EQ(times, way.times) << output;
        EXPECT_NE(output.find("loginctl-host: login failed: wrong user name or password"), std::string::npos)
            << output;
    }
}

// The login that loginctl-host script --help shows, written to a file with
// the recorder's address and watch port put in as the help says, and run as
// it says.
TEST_F(Logins, TheLoginOfTheScriptHelpLogsIn) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const RunResult help = host({"script", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::size_t intro = help.out.find(
        "A login, as a file login.txt: put the recorder's address for 192.0.2.10, its\n"
        "watch port for 8016 and the user's name for admin.");
    ASSERT_NE(intro, std::string::npos) << help.out;
    // The example: the indented lines that follow.
    std::string script;
    for (const std::string& line : lines(help.out.substr(intro))) {
        if (line.rfind("    ", 0) == 0)
            script += line.substr(4) + "\n";
        else if (!script.empty())
            break;
    }
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"192.0.2.10", "127.0.0.1"},
                                   std::pair<std::string, std::string>{"8016", std::to_string(d.port())}}) {
        const std::size_t at = script.find(from);
        ASSERT_NE(at, std::string::npos) << script;
        script.replace(at, from.size(), to);
    }
    ASSERT_NE(help.out.find("It runs as: loginctl-host --password-file FILE script login.txt\n"), std::string::npos);
    const RunResult r = host({"--password-file", password_, "script", state_.write("login.txt", script)});
    EXPECT_EQ(r.exitCode, 0) << script << r.out << r.err;
    EXPECT_NE(r.out.find("\nevent Connected channel=0 "), std::string::npos) << r.out;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "result passed");
    EXPECT_NE(d.output().find("accepted"), std::string::npos) << d.output();
}

// The last line says how the run ended also when a signal ended it, in
// text as with --json (README: the last line is the outcome).
TEST_F(Logins, ASignalLeavesTheResultLine) {
    Peer silent(Peer::Kind::kSilent);
    ASSERT_NE(silent.port(), 0);
    const std::vector<std::string> login = {"connect", "127.0.0.1:" + std::to_string(silent.port()), "--user", "admin",
                                            "--password-file", password_, "--timeout", "0"};
    const std::vector<std::string> script = {"--password-file", password_, "script",
                                             tmp_->write("sleeps.script", "create\ncall IFire 0 0\nsleep 60s\n")};
    struct Case {
        bool json;
        const std::vector<std::string>* command;
        int signal;
        std::string started;  // the output once the run waits
        std::string last;
    };
    const Case cases[] = {
        {true, &login, SIGINT, R"("call":"IConnect")",
         R"({"type":"result","result":"interrupted","reason":"SIGINT","exit":130})"},
        {true, &login, SIGTERM, R"("call":"IConnect")",
         R"({"type":"result","result":"interrupted","reason":"SIGTERM","exit":143})"},
        {false, &login, SIGINT, "call IConnect", "result interrupted: SIGINT"},
        {false, &login, SIGTERM, "call IConnect", "result interrupted: SIGTERM"},
        {false, &script, SIGINT, "call IFire", "result interrupted: SIGINT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        std::vector<std::string> args = {OVIX_LOGINCTL_HOST, "--registry", tmp_->file("reg")};
        if (c.json) args.push_back("--json");
        args.insert(args.end(), c.command->begin(), c.command->end());
        HostTest::OnTerminal t(args);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.readUntil([&] { return t.output().find(c.started) != std::string::npos; })) << t.output();
        t.signal(c.signal);
        EXPECT_EQ(t.wait(), 128 + c.signal) << t.output();
        std::vector<std::string> out = lines(t.output());
        while (!out.empty() && (out.back().empty() || out.back() == "\r")) out.pop_back();
        ASSERT_FALSE(out.empty());
        std::string last = out.back();
        if (!last.empty() && last.back() == '\r') last.pop_back();
        EXPECT_EQ(last, c.last);
    }
}

// An upload whose connection ends half-way, the device killed or the path
// broken by a reset, fails as soon as the control says the connection ended,
// with or without a time limit: the progress ends, and the result (status 1)
// says that the connection closed during the upgrade, how far the upload got
// and how the connection closed.
TEST_F(Logins, AnUpgradeWhoseConnectionEndsFailsAtOnce) {
    const std::string file = firmware("long.rui", 2000000);
    ASSERT_FALSE(file.empty());
    struct Case {
        const char* name;
        bool killed;  // else the path resets the connection
        const char* timeout;
    };
    const Case cases[] = {
        {"device killed, --timeout 20", true, "20"},
        {"device killed, no limit", true, "0"},
        {"connection reset, --timeout 20", false, "20"},
        {"connection reset, no limit", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OvixTest::SimRecorderProcess d = device("adminupgrade", {"--upgrade-pace", "50"});
        ASSERT_NE(d.port(), 0) << d.output();
        OvixTest::RewritingRelay path(static_cast<std::uint16_t>(d.port()));
        ASSERT_NE(path.port(), 0);
        // About a fifth of the file gets through.
        if (!c.killed) path.resetAfterClientBytes(400000);
        const std::string port = std::to_string(path.port());
        HostTest::OnTerminal t(
            hostCommand({"--json", "--timeout", c.timeout, "connect", "127.0.0.1:" + port, "--admin-port", port,
                         "--user", "adminupgrade", "--password-file", password_, "--upgrade-file", file}));
        ASSERT_TRUE(t.started());
        if (c.killed) {
            // Once the first chunk went out.
            ASSERT_TRUE(t.readUntil([&] {
                const std::size_t running = t.output().find(R"("ui":"progress.run")");
                return running != std::string::npos &&
                       t.output().find(R"("ui":"progress.pos")", running) != std::string::npos;
            })) << t.output();
            d.kill();
        }
        // Without the end noticed, the limit of 20 s, or none.
        EXPECT_EQ(t.wait(40000), 1) << t.output();
        const std::vector<std::string> results = resultLines(t.output());
        EXPECT_EQ(results.size(), 1u) << t.output();
        if (results.empty()) continue;
        const std::string& result = results.front();
        EXPECT_EQ(result.rfind(R"({"type":"result","result":"failed","reason":"the connection to 127.0.0.1:)" + port +
                                   " closed during the upgrade, with ",
                               0),
                  0u)
            << result;
        EXPECT_NE(result.find(R"(% of the file sent)"), std::string::npos) << result;
        EXPECT_NE(result.find(R"(,"exit":1,"closeReason":)"), std::string::npos) << result;
        // The progress ended, after the control said the connection ended.
        const std::size_t ended = t.output().find(R"("event":"Disconnected")");
        EXPECT_NE(ended, std::string::npos) << t.output();
        EXPECT_NE(t.output().find(R"("ui":"progress.end")", ended), std::string::npos) << t.output();
        if (!c.killed) {
            EXPECT_EQ(path.resets(), 1);
            // A reset, and the control's message for it.
            EXPECT_NE(result.find(R"("closeReason":14,"message":"Connection was closed by the remote host.")"),
                      std::string::npos)
                << result;
        }
    }
    // A script's wait for the end goes on at once, without a limit too.
    OvixTest::SimRecorderProcess d = device("adminupgrade", {"--upgrade-pace", "50"});
    ASSERT_NE(d.port(), 0) << d.output();
    OvixTest::RewritingRelay path(static_cast<std::uint16_t>(d.port()));
    ASSERT_NE(path.port(), 0);
    path.resetAfterClientBytes(400000);
    const std::string port = "i2:" + std::to_string(static_cast<std::int16_t>(path.port()));
    const std::string script = "create\nanswer filedialog \"" + file +
                               "\"\ncall IFire i2:0 i2:0\n"
                               "call IConnect \"\" \"127.0.0.1\" \"adminupgrade\" password " +
                               port + " " + port +
                               " i2:0 false \"\" i2:0 i2:0\n"
                               "expect event Disconnected 0 within 30s\n"
                               "expect ui progress.end result=cancel\n"
                               "release\n";
    const RunResult r = run(OVIX_LOGINCTL_HOST,
                            {"--registry", tmp_->file("reg"), "--timeout", "0", "--password-file", password_, "script",
                             state_.write("reset.script", script)},
                            {HostTest::withoutLeakCheckAtExit(), "XDG_STATE_HOME=" + state_.path()}, 40000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(path.resets(), 1);
}

// A script's upload whose connection ends: the dialog the control leaves
// open ends as the button it then offers would, right after Disconnected. The
// device confirmed the upgrade and closed, as one that restarts does: OK, the
// one button enabled ("Upgrade Succeeded"). The path reset the connection
// while the file went out: Cancel. An expectation that runs out names the
// last UI calls that came instead, the dialog's end among them.
TEST_F(Logins, AScriptsUploadEndsAsTheButtonItsDialogOffers) {
    const std::string small = firmware("small.rui", 100000);
    const std::string large = firmware("large.rui", 2000000);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    struct Case {
        const char* name;
        bool reset;  // else the device confirms and closes
        const char* expectations;
        int exitCode;
        std::vector<std::string> said;  // on standard error, each
    };
    const Case cases[] = {
        {"confirmed", false, "expect ui progress.end result=ok within 60s\n", 0, {}},
        {"reset", true, "expect ui progress.end result=cancel within 60s\n", 0, {}},
        {"reset, OK expected",
         true,
         "expect event Disconnected 0 within 30s\nexpect ui progress.end result=ok within 500ms\n",
         1,
         {"loginctl-host: script failed at line 6: no UI call progress.end as expected; came instead: ",
          ", progress.end result=cancel\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OvixTest::SimRecorderProcess d = device("adminupgrade", {"--upgrade-pace", c.reset ? "50" : "20"});
        ASSERT_NE(d.port(), 0) << d.output();
        OvixTest::RewritingRelay path(static_cast<std::uint16_t>(d.port()));
        ASSERT_NE(path.port(), 0);
        if (c.reset) path.resetAfterClientBytes(400000);
        const std::string port = "i2:" + std::to_string(static_cast<std::int16_t>(path.port()));
        const std::string script = "create\nanswer filedialog \"" + (c.reset ? large : small) +
                                   "\"\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"adminupgrade\" password " +
                                   port + " " + port + " 10019 false \"\" 0 0\n" + c.expectations + "release\n";
        const RunResult r =
            host({"--timeout", "0", "--password-file", password_, "script", state_.write("upload.script", script)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        for (const std::string& said : c.said) {
            EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
        }
        // The dialog ended as soon as the control said the connection ended.
        const std::vector<std::string> out = lines(r.out);
        const auto disconnected = std::find(out.begin(), out.end(), "event Disconnected channel=0");
        ASSERT_NE(disconnected, out.end()) << r.out;
        ASSERT_NE(disconnected + 1, out.end()) << r.out;
        EXPECT_EQ(disconnected[1], std::string("ui progress.end result=") + (c.reset ? "\"cancel\"" : "\"ok\""))
            << r.out;
        EXPECT_EQ(path.resets(), c.reset ? 1 : 0);
    }
}

// IConnect's -1 with and without the message box "No Device", case by case
// in one script, each as script --help says it.
TEST_F(Logins, TheScriptHelpSaysWhenARefusedIConnectShowsNoDevice) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    Peer silent(Peer::Kind::kSilent);
    ASSERT_NE(silent.port(), 0);
    const auto login = [](const std::string& address, int port) {
        return "call IConnect \"\" \"" + address + "\" \"admin\" password 8200 " + std::to_string(port) +
               " 10019 false \"\" 0 0\n";
    };
    const std::string toDevice = login("127.0.0.1", d.port());
    enum Answer { kStarts, kNoBox, kNoDevice };
    struct Case {
        const char* name;
        std::string before;  // the script's lines before the call
        std::string call;
        Answer answer;
        const char* help;  // what script --help says of it
    };
    const Case cases[] = {
        {"before IFire", "", toDevice, kNoBox, "The -1 comes without a message box before IFire,"},
        {"no address from the name server", "call IFire 0 0\n",
         "call IConnect \"\" \"dev1\" \"admin\" password 8200 8016 10019 true \"127.0.0.1\" " +
             std::to_string(closedPort()) + " 0\n",
         kNoDevice,
         "else with the message box \"No Device\": while a login not yet accepted is under way (after "
         "IDisconnect too, until its Disconnected), or when the name server gave no address."},
        {"a login to a peer that never answers", "", login("127.0.0.1", silent.port()), kStarts, ""},
        {"while that login is under way", "", toDevice, kNoDevice,
         "\"No Device\": while a login not yet accepted is under way"},
        {"after its IDisconnect", "call IDisconnect 0\n", toDevice, kNoDevice,
         "(after IDisconnect too, until its "
         "Disconnected)"},
        {"after its Disconnected", "expect event Disconnected 0 within 10s\n", toDevice, kStarts, ""},
        {"accepted", "expect event NetworkInfo within 30s\nexpect event Address\nexpect event Connected\n", toDevice,
         kNoBox, "from a login's acceptance (Connected, or an upload's file dialog) until its Disconnected,"},
        {"accepted, after IDisconnect", "call IDisconnect 0\n", toDevice, kNoBox,
         "until its Disconnected, after IDisconnect too;"},
        {"after Disconnected", "expect event Disconnected 0\n", toDevice, kStarts, ""},
    };
    const RunResult help = host({"script", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string words = HostTest::words(help.out);
    std::string script = "create\n";
    for (const Case& c : cases) script += c.before + c.call;
    script += "call IDisconnect 0\nexpect event Disconnected 0 within 10s\nrelease\n";
    const RunResult r =
        host({"--timeout", "60", "--password-file", password_, "script", state_.write("refused.script", script)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(words.find(c.help), std::string::npos) << words;
        while (at < out.size() && out[at].rfind("call IConnect -> ", 0) != 0) ++at;
        ASSERT_LT(at, out.size()) << r.out;
        const bool box = at > 0 && out[at - 1].find("ui messageBox title=\"LoginCtrl\" text=\"No Device\"") == 0;
        if (c.answer == kStarts) {
            EXPECT_NE(out[at], "call IConnect -> -1") << r.out;
        } else {
            EXPECT_EQ(out[at], "call IConnect -> -1") << r.out;
        }
        EXPECT_EQ(box, c.answer == kNoDevice) << r.out;
        ++at;
    }
}

// Once the outcome line is out it stands: a signal that comes while the
// program shuts down ends it sooner, with the outcome's status, and adds no
// line (README: the last line is the outcome). The signal goes as the line
// appears, for a login and for an upload, a few times each.
TEST_F(Logins, ASignalAfterTheOutcomeLeavesTheOutcome) {
    OvixTest::SimRecorderProcess login = device("admin");
    OvixTest::SimRecorderProcess upgrade = device("adminupgrade");
    ASSERT_NE(login.port(), 0) << login.output();
    ASSERT_NE(upgrade.port(), 0) << upgrade.output();
    const std::string file = firmware("short.rui", 100000);
    ASSERT_FALSE(file.empty());
    const std::string loginPort = std::to_string(login.port());
    const std::string upgradePort = std::to_string(upgrade.port());
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string outcome;
    };
    const Case cases[] = {
        {{"--json", "connect", "127.0.0.1:" + loginPort, "--user", "admin", "--password-file", password_},
         SIGINT,
         R"({"type":"result","result":"connected","exit":0})"},
        {{"connect", "127.0.0.1:" + loginPort, "--user", "admin", "--password-file", password_},
         SIGTERM,
         "result connected"},
        {{"--json", "connect", "127.0.0.1:" + upgradePort, "--admin-port", upgradePort, "--user", "adminupgrade",
          "--password-file", password_, "--upgrade-file", file},
         SIGINT,
         R"({"type":"result","result":"upgraded","exit":0})"},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(c.outcome + " " + std::to_string(round));
            // Ended before it joins its threads: that is the point.
            HostTest::OnTerminal t(hostCommand(c.args, {HostTest::withoutThreadLeakCheckAtExit()}));
            ASSERT_TRUE(t.started());
            ASSERT_TRUE(t.readUntil([&] { return t.output().find(c.outcome) != std::string::npos; })) << t.output();
            t.signal(c.signal);
            EXPECT_EQ(t.wait(30000), 0) << t.output();
            EXPECT_EQ(t.output().find("interrupted"), std::string::npos) << t.output();
        }
    }
}

// A login that ends before the device answered it is said as what happened,
// never as the device's refusal: a TLS handshake that failed (a device
// without TLS behind a path that rewrites its hello to mode 4: nothing of
// the login was sent), and a connection that broke after the login went out
// (a path that resets it there, as a device that dies then does).
TEST_F(Logins, ALoginThatEndedBeforeTheDeviceAnsweredIsNotItsRefusal) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    // The byte of the hello reply that names the TLS mode.
    OvixTest::HelloReply clear;
    OvixTest::HelloReply raised;
    raised.info.network.sslMode = 4;
    const OvixTest::Bytes clearBytes = OvixTest::helloReply(clear);
    const OvixTest::Bytes raisedBytes = OvixTest::helloReply(raised);
    ASSERT_EQ(clearBytes.size(), raisedBytes.size());
    std::size_t modeByte = 0;
    while (modeByte < clearBytes.size() && clearBytes[modeByte] == raisedBytes[modeByte]) ++modeByte;
    ASSERT_LT(modeByte, clearBytes.size());
    struct Case {
        const char* name;
        std::function<void(OvixTest::RewritingRelay&)> path;
        std::string reason;  // how the result's reason begins, after the address
        int closeReason;
    };
    const Case cases[] = {
        {"hello rewritten to mode 4", [&](OvixTest::RewritingRelay& path) { path.rewriteDeviceByte(modeByte, 0, 4); },
         "the TLS handshake with ", 27},
        {"reset after the login went out", [](OvixTest::RewritingRelay& path) { path.resetAfterClientBytes(0); },
         "the connection to ", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OvixTest::RewritingRelay path(static_cast<std::uint16_t>(d.port()));
        ASSERT_NE(path.port(), 0);
        c.path(path);
        const std::string at = "127.0.0.1:" + std::to_string(path.port());
        const RunResult r = host({"--json", "connect", at, "--user", "admin", "--password-file", password_});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(path.rewritten() + path.resets(), 1);
        const std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty()) << r.err;
        const std::string& result = out.back();
        EXPECT_EQ(result.rfind(R"({"type":"result","result":"failed","reason":")" + c.reason + at, 0), 0u) << result;
        EXPECT_NE(result.find(R"(,"closeReason":)" + std::to_string(c.closeReason)), std::string::npos) << result;
        EXPECT_EQ((r.out + r.err).find("refused"), std::string::npos) << r.out << r.err;
    }
}

TEST_F(Logins, ComregListsWhatIsRegistered) {
    const RunResult r = run(OVIX_COMREG, {"--registry", tmp_->file("reg"), "list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1  {"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libtolvaris_login.so"), std::string::npos) << r.out;
    // An empty registry lists nothing; one named that does not exist is
    // refused.
    const std::string empty = tmp_->file("empty");
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    const RunResult nothing = run(OVIX_COMREG, {"--registry", empty, "list"});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.out + nothing.err, "");
    const RunResult none = run(OVIX_COMREG, {"--registry", tmp_->file("none"), "list"});
    EXPECT_EQ(none.exitCode, 2) << none.err;
    EXPECT_EQ(none.out, "");
}

// A script logs in again as soon as the last login's Disconnected has come,
// after its own logout and after the device refused a wrong password, as a
// script author writes a retry or a log out and back in: every such login
// logs in, none meets "No Device".
TEST_F(Logins, AScriptLogsInAgainAsSoonAsDisconnectedHasCome) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const auto login = [&](const std::string& password) {
        return "call IConnect \"\" \"127.0.0.1\" \"admin\" " + password + " i2:0 " + d.i2Port() +
               " i2:0 false \"\" i2:0 i2:0\n";
    };
    const std::string loggedIn =
        "expect event NetworkInfo 0 * * * * * within 20s\nexpect event Address\n"
        "expect event Connected\n";
    const std::string loggedOut = "call IDisconnect i2:0\nexpect event Disconnected 0 within 20s\n";
    const std::string refused =
        "expect ui messageBox text=\"Invalid user ID or password.\" within 20s\n"
        "expect event Disconnected 0 within 20s\n";
    const struct {
        const char* what;
        std::string round;
    } scripts[] = {
        {"log in, log out, log in", login("password") + loggedIn + loggedOut},
        {"a wrong password, then the right one",
         login("\"wrong\"") + refused + login("password") + loggedIn + loggedOut},
    };
    constexpr int kRounds = 12;
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.what);
        std::string text = "create\ncall IFire i2:0 i2:0\n";
        for (int round = 0; round < kRounds; ++round) text += s.round;
        text += "release\n";
        const RunResult r =
            host({"--password-file", password_, "--timeout", "120", "script", tmp_->write("again.script", text)});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("No Device"), std::string::npos) << r.out;
    }
}

// expect no-event looks at its own wait only: the events of a login that
// came before it (during a sleep long enough for the login, or with the
// event the line before took) are left to the expectations after it, and an
// event that comes during its wait fails it, also when others came before.
TEST_F(Logins, ExpectNoEventLeavesTheEventsBeforeItToTheExpectationsAfterIt) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string login = "create\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"admin\" password 8200 " +
                              d.i2Port() + " 10019 false \"\" 0 0\n";
    const struct {
        const char* name;
        std::string rest;  // from line 4 on
        int exitCode;
        const char* said;  // on standard error, besides the warning of a login without TLS
    } cases[] = {
        {"events during a sleep before it",
         "sleep 2s\nexpect no-event for 100ms\nexpect event NetworkInfo\nexpect event Address\n"
         "expect event Connected\n",
         0, ""},
        {"events that came with the one taken before it",
         "expect event NetworkInfo within 30s\nexpect no-event for 100ms\nexpect event Address\n"
         "expect event Connected\n",
         0, ""},
        {"an event during its wait", "expect no-event for 30s\n", 1,
         "loginctl-host: script failed at line 4: event NetworkInfo arrived"},
        {"an event during its wait, others before it",
         "expect event NetworkInfo within 30s\ncall IDisconnect 0\nexpect no-event for 30s\n", 1,
         "loginctl-host: script failed at line 6: event Disconnected arrived"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = host({"--password-file", password_, "--timeout", "60", "script",
                                  tmp_->write("no-event.script", login + c.rest)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        std::string errors;
        for (const std::string& line : lines(r.err))
            if (line.rfind("loginctl-host: warning: ", 0) != 0) errors += line;
        EXPECT_EQ(errors, c.said) << r.out << r.err;
    }
    const RunResult help = host({"script", "--help"});
    EXPECT_NE(HostTest::words(help.out).find("no event arrives for DURATION (default 200ms); the events that came "
                                             "before it are left to the expectations after it"),
              std::string::npos)
        << help.out;
}

// A script whose expectation fails, or whose --timeout runs out, says what
// its line waited for and the last of what came that it had not matched,
// of any kind: after a wrong password, the device's message box where a
// progress dialog's end was expected.
TEST_F(Logins, AnExpectationThatFailsOrRunsOutSaysWhatCame) {
    OvixTest::SimRecorderProcess d = device("admin");
    ASSERT_NE(d.port(), 0) << d.output();
    const std::string refused = "create\ncall IFire 0 0\ncall IConnect \"\" \"127.0.0.1\" \"admin\" \"wrong\" 8200 " +
                                d.i2Port() + " 10019 false \"\" 0 0\nexpect event Disconnected 0 within 30s\n";
    const std::string box =
        "messageBox title=LoginCtrl text=\"Invalid user ID or password.\" icon=error buttons=ok result=ok";
    const struct {
        const char* line5;
        std::vector<std::string> options;
        int exitCode;
        std::string said;  // on standard error, besides the warning of a login without TLS
    } cases[] = {
        {"expect ui progress.end result=ok within 200ms",
         {},
         1,
         "loginctl-host: script failed at line 5: no UI call progress.end as expected; came instead: " + box},
        {"expect ui progress.end within 60s",
         {"--timeout", "3"},
         3,
         "loginctl-host: script timed out at line 5 (--timeout) waiting for UI call progress.end; came: " + box},
        // A value the line names is shown as one that came is: the
        // password hidden.
        {"expect ui messageBox text=\"Corr3ct-horse\" within 60s",
         {"--password-file", password_, "--timeout", "3"},
         3,
         "loginctl-host: script timed out at line 5 (--timeout) waiting for UI call messageBox text=<password>; came: "
         "messageBox text=\"Invalid user ID or password.\""},
        // What line 4 took, and what no expectation after it looks at, is
        // gone by.
        {"expect event Connected within 60s",
         {"--timeout", "3"},
         3,
         "loginctl-host: script timed out at line 5 (--timeout) waiting for event Connected; nothing came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line5);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"script", tmp_->write("came.script", refused + c.line5 + "\n")});
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        std::string errors;
        for (const std::string& line : lines(r.err))
            if (line.rfind("loginctl-host: warning: ", 0) != 0) errors += line;
        EXPECT_EQ(errors, c.said) << r.out << r.err;
    }
}

// The login module unregistered takes everything of it away; unregistered
// again, there is nothing to take, and comreg says so.
TEST_F(Logins, ComregSaysThatAModuleToUnregisterIsNotRegistered) {
    const std::string reg = tmp_->file("once");
    ASSERT_EQ(run(OVIX_COMREG, {"--registry", reg, "register", OVIX_LOGIN_MODULE}).exitCode, 0);
    RunResult r = run(OVIX_COMREG, {"--registry", reg, "unregister", OVIX_LOGIN_MODULE});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(run(OVIX_COMREG, {"--registry", reg, "list"}).out, "");
    r = run(OVIX_COMREG, {"--registry", reg, "unregister", OVIX_LOGIN_MODULE});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("comreg: unregister "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("libtolvaris_login.so: the module is not registered\n"), std::string::npos) << r.err;
}

}  // namespace
