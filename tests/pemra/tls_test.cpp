// TLS on channels against a real peer (the openssl command's test server) and
// against the process's own server context. Keys and certificates are made
// at test time in a private temporary directory.

#include "pemra/SslContext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SocketChannel.h"
#include "pemra/TlsKnownDevices.h"
#include "platform/SocketErrors.h"
#include "support/LockHolder.h"
#include "support/StartProgram.h"

using namespace Ovix;

namespace {

constexpr int kIPv4 = AddressFamily::IPv4;
// Bounds every wait for a helper process or the peer; a passing test waits
// only as long as they take, and a loaded machine can take many seconds to
// make a key pair.
constexpr auto kDeadline = std::chrono::seconds(60);

// Runs a program to its end within the deadline; true when it exits with 0.
bool run(const std::vector<std::string>& args, const std::string& outFile) {
    const pid_t pid = OvixTest::startProgramLogging(args, outFile);
    if (pid < 0) return false;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// Key pairs and self-signed certificates made once for the whole program.
struct Keys {
    std::string dir;
    std::string cert, key;            // CN=localhost
    std::string otherCert, otherKey;  // an unrelated certificate
    bool ok = false;
};

Keys& keys() {
    static Keys k = [] {
        Keys made;
        std::string tmpl = testing::TempDir() + "ovix-tls-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) return made;
        made.dir = buf.data();
        made.cert = made.dir + "/cert.pem";
        made.key = made.dir + "/key.pem";
        made.otherCert = made.dir + "/other-cert.pem";
        made.otherKey = made.dir + "/other-key.pem";
        const std::string log = made.dir + "/req.log";
        made.ok = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key, "-out",
                       made.cert, "-days", "1", "-subj", "/CN=localhost"},
                      log) &&
                  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.otherKey,
                       "-out", made.otherCert, "-days", "1", "-subj", "/CN=other"},
                      log);
        return made;
    }();
    return k;
}

// The openssl test server on 127.0.0.1, an ephemeral port, answering each
// line reversed; one connection, killed at the end at the latest.
class OpensslServer {
public:
    explicit OpensslServer(const std::vector<std::string>& extra = {}) {
        out_ = keys().dir + "/s_server." + std::to_string(++serial_) + ".log";
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", keys().cert,
                                         "-key", keys().key, "-rev", "-naccept", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = OvixTest::startProgramLogging(args, out_);
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < until) {
            const std::string text = readFile(out_);
            const auto at = text.find("ACCEPT 127.0.0.1:");
            const auto end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(at + 17, end - at - 17)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ~OpensslServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    std::uint16_t port() const { return port_; }
    std::string log() const { return readFile(out_); }

private:
    static inline int serial_ = 0;
    pid_t pid_ = -1;
    std::string out_;
    std::uint16_t port_ = 0;
};

// Connects a non-blocking channel to 127.0.0.1:port.
void connectTo(NonBlockingSocketChannel& channel, std::uint16_t port) {
    channel.open(kIPv4);
    const ConnectResult r = channel.connect(SocketAddress(G2String("127.0.0.1"), port, false));
    ASSERT_NE(r, ConnectResult::Failed);
    if (r == ConnectResult::InProgress) {
        ASSERT_TRUE(waitFor(channel.fd(), POLLOUT, 5000));
        ASSERT_EQ(channel.finishConnect(), 0);
    }
}

struct HandshakeResult {
    int result = 0;
};

// Steps a client handshake until it ends or the time runs out.
HandshakeResult handshake(SocketChannel& channel) {
    HandshakeResult h;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < until) {
        h.result = channel.sslConnect();
        if (h.result != 0) return h;
        waitFor(channel.fd(), POLLIN, 100);
    }
    return h;
}

// Sends text over TLS and collects what comes back until it holds want.
std::string exchange(SocketChannel& channel, const std::string& text, const std::string& want) {
    Packet out(true, 256);
    out.writeBytes(text.data(), static_cast<std::uint32_t>(text.size()));
    out.flip();
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (out.remaining() > 0 && std::chrono::steady_clock::now() < until) {
        const int n = channel.sslWrite(out);
        if (n <= 0) {
            const int e = channel.sslError(n);
            if (e != 2 && e != 3) return "<write failed>";
            waitFor(channel.fd(), e == 2 ? POLLIN : POLLOUT, 100);
        }
    }
    std::string got;
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
        Packet in(true, 256);
        in.reset();
        const int n = channel.sslRead(in);
        if (n > 0) {
            got.append(reinterpret_cast<const char*>(in.buffer()), static_cast<std::size_t>(n));
        } else {
            const int e = channel.sslError(n);
            if (e != 2 && e != 3) break;
            waitFor(channel.fd(), POLLIN, 100);
        }
    }
    return got;
}

}  // namespace

// Runs first: the process has not initialised the library yet.
TEST(TlsContext, ClientContextLifecycle) {
    EXPECT_FALSE(createSslContext(false, nullptr, nullptr, nullptr));  // library not set up
    initializeSslLibrary();
    initializeSslLibrary();
    EXPECT_TRUE(isSslLibraryInitialized());
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    const void* first = clientSslContextId();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(createSslContext(false, nullptr, nullptr, nullptr));  // one context only
    EXPECT_EQ(clientSslContextId(), first);
    freeSslContext();
    EXPECT_FALSE(hasClientSslContext());
    EXPECT_FALSE(createSslContext(false, nullptr, nullptr, "no-such-cipher"));  // nothing half-made kept
    EXPECT_FALSE(hasClientSslContext());
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
}

TEST(TlsContext, StepsRefuseWorkWithoutAHandshake) {
    initializeSslLibrary();
    SocketChannel closed;
    EXPECT_FALSE(closed.initSslConnect());
    EXPECT_EQ(closed.sslConnect(), -1);
    Packet p;
    p.reset();
    EXPECT_EQ(closed.sslRead(p), -1);
    EXPECT_EQ(closed.sslWrite(p), -1);

    // No server context yet: every accept fails.
    SocketChannel open;
    open.open(kIPv4);
    EXPECT_FALSE(open.initSslAccept());
    EXPECT_EQ(open.sslAccept(), -1);
    open.close();
}

TEST(TlsOpensslPeer, StepwiseHandshakeAndRoundTrip) {
    ASSERT_TRUE(keys().ok) << "openssl req failed";
    initializeSslLibrary();
    createSslContext(false, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hasClientSslContext());
    OpensslServer server;
    ASSERT_NE(server.port(), 0) << server.log();

    NonBlockingSocketChannel channel;
    connectTo(channel, server.port());
    ASSERT_TRUE(channel.initSslConnect());
    Packet early;
    early.reset();
    EXPECT_EQ(channel.sslRead(early), -1);  // not established yet
    // Step by step until the server has answered, however quickly that is.
    const HandshakeResult h = handshake(channel);
    ASSERT_EQ(h.result, 1) << server.log();
    EXPECT_TRUE(channel.isTlsEstablished());

    const std::string got = exchange(channel, "hello device\n", "\n");
    EXPECT_NE(got.find("ecived olleh"), std::string::npos) << got;
    channel.close();
}

TEST(TlsOpensslPeer, PartialModesStayAtTls12) {
    ASSERT_TRUE(keys().ok);
    initializeSslLibrary();
    createSslContext(false, nullptr, nullptr, nullptr);
    OpensslServer server;
    ASSERT_NE(server.port(), 0) << server.log();
    NonBlockingSocketChannel channel;
    connectTo(channel, server.port());
    ASSERT_TRUE(channel.initSslConnect(true));
    ASSERT_EQ(handshake(channel).result, 1) << server.log();
    EXPECT_EQ(channel.tlsVersion(), 0x0303);
    EXPECT_NE(exchange(channel, "abc\n", "\n").find("cba"), std::string::npos);
    channel.close();
}

TEST(TlsOpensslPeer, HandshakeWithAPlainServerFails) {
    initializeSslLibrary();
    createSslContext(false, nullptr, nullptr, nullptr);
    const void* context = clientSslContextId();

    ServerSocketChannel listener;
    listener.open(kIPv4);
    listener.bind(0, 4, htonl(INADDR_LOOPBACK), kIPv4);
    NonBlockingSocketChannel channel;
    connectTo(channel, listener.boundPort());
    SocketChannel served;
    ASSERT_TRUE(listener.accept(served));

    ASSERT_TRUE(channel.initSslConnect());
    EXPECT_EQ(channel.sslConnect(), 0);  // client hello out, waiting for the answer
    // The plain server answers with text that is no TLS record.
    Packet hello;
    hello.reset();
    ASSERT_TRUE(waitFor(served.fd(), POLLIN, 5000));
    ASSERT_GT(served.read(hello), 0);
    Packet reply(true, 64);
    const std::string text = "HTTP/1.0 400 Bad Request\r\n\r\n";
    reply.writeBytes(text.data(), static_cast<std::uint32_t>(text.size()));
    reply.flip();
    ASSERT_EQ(served.write(reply), static_cast<int>(text.size()));

    EXPECT_EQ(handshake(channel).result, -1);
    EXPECT_FALSE(channel.isTlsEstablished());
    Packet p;
    p.reset();
    EXPECT_EQ(channel.sslRead(p), -1);
    EXPECT_EQ(channel.sslConnect(), -1);  // the connection object is gone
    // The process-wide context was not replaced.
    EXPECT_EQ(clientSslContextId(), context);
    channel.close();
    served.close();
    listener.close();
}

namespace {

// Steps a client and a server handshake of this process against each other.
bool handshakePair(SocketChannel& client, SocketChannel& server) {
    int c = 0;
    int s = 0;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while ((c == 0 || s == 0) && c != -1 && s != -1 && std::chrono::steady_clock::now() < until) {
        if (c == 0) c = client.sslConnect();
        if (s == 0) s = server.sslAccept();
        if (c == 0 || s == 0) {
            pollfd p[2] = {{client.fd(), POLLIN, 0}, {server.fd(), POLLIN, 0}};
            poll(p, 2, 50);
        }
    }
    return c == 1 && s == 1;
}

struct Pair {
    ServerSocketChannel listener;
    NonBlockingSocketChannel client;
    NonBlockingSocketChannel served;

    Pair() {
        listener.open(kIPv4);
        listener.bind(0, 4, htonl(INADDR_LOOPBACK), kIPv4);
        connectTo(client, listener.boundPort());
        if (!waitFor(listener.fd(), POLLIN, 5000)) ADD_FAILURE() << "no connection";
        listener.accept(served);
    }
    ~Pair() {
        client.close();
        served.close();
        listener.close();
    }
};

}  // namespace

TEST(TlsOwnServer, AcceptWithAServerContext) {
    ASSERT_TRUE(keys().ok);
    initializeSslLibrary();
    createSslContext(false, nullptr, nullptr, nullptr);
    ASSERT_TRUE(createSslServerContext(keys().cert.c_str(), keys().key.c_str()));
    EXPECT_FALSE(createSslServerContext(keys().cert.c_str(), keys().key.c_str()));

    Pair pair;
    ASSERT_TRUE(pair.client.initSslConnect(true));
    ASSERT_TRUE(pair.served.initSslAccept(true));
    ASSERT_TRUE(handshakePair(pair.client, pair.served));
    EXPECT_EQ(pair.served.tlsVersion(), 0x0303);

    // A record written by one side is read whole by the other, and nothing
    // more: clear bytes after it stay in the socket.
    Packet out(true, 64);
    out.begin(21, Packet::kPTypeNew);
    out.writeUInt32(7);
    out.end(false);
    ASSERT_EQ(pair.client.sslWrite(out), 12);
    Packet clear(true, 16);
    clear.writeUInt32(0xC1EA4);
    clear.flip();
    ASSERT_EQ(pair.client.write(clear), 4);

    Packet in(true, 64);
    in.reset();
    int n = -1;
    for (int i = 0; i < 100 && n <= 0; ++i) {
        waitFor(pair.served.fd(), POLLIN, 50);
        n = pair.served.sslRead(in);
    }
    ASSERT_EQ(n, 12);
    Packet rest(true, 16);
    rest.reset();
    ASSERT_TRUE(waitFor(pair.served.fd(), POLLIN, 5000));
    ASSERT_EQ(pair.served.read(rest), 4);
    rest.flip();
    EXPECT_EQ(rest.readUInt32(), 0xC1EA4u);

    // An orderly close sends the closing alert: the peer reads the end.
    pair.client.close();
    in.reset();
    int r = -1;
    for (int i = 0; i < 100; ++i) {
        waitFor(pair.served.fd(), POLLIN, 50);
        r = pair.served.sslRead(in);
        if (r >= 0 || pair.served.sslError(r) != 2) break;
    }
    EXPECT_EQ(r, 0) << "error " << pair.served.sslError(r) << " last " << Platform::lastSocketError();
    EXPECT_EQ(pair.served.sslError(r), 6);  // closed by the peer
    freeSslServerContext();
}

TEST(TlsOwnServer, VerificationCanBeTurnedOn) {
    ASSERT_TRUE(keys().ok);
    initializeSslLibrary();
    ASSERT_TRUE(createSslServerContext(keys().cert.c_str(), keys().key.c_str()));

    struct Case {
        const char* name;
        TlsVerify verify;
        std::string caFile;
        const char* peerName;  // the name connected to ("" none given)
        bool succeeds;
        const char* refusal;  // why this side refused, in the verifier's words
    };
    const Case cases[] = {
        {"no verification: self-signed accepted", TlsVerify::kNone, "", "", true, ""},
        {"verified against its own certificate", TlsVerify::kCa, keys().cert, "", true, ""},
        {"verified against an unrelated certificate", TlsVerify::kCa, keys().otherCert, "", false,
         "the device's TLS certificate is not valid: self-signed certificate"},
        {"issued for the name connected to", TlsVerify::kCa, keys().cert, "localhost", true, ""},
        {"issued for another name", TlsVerify::kCa, keys().cert, "other.example", false,
         "the device's TLS certificate is not valid for other.example: hostname mismatch"},
        {"issued for a name, connected to by address", TlsVerify::kCa, keys().cert, "127.0.0.1", false,
         "the device's TLS certificate is not valid for 127.0.0.1: IP address mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeSslContext();
        TlsClientSettings settings;
        settings.verify = c.verify;
        settings.caFile = c.caFile;
        setTlsClientSettings(settings);
        ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
        Pair pair;
        pair.client.setTlsPeerName(c.peerName);
        ASSERT_TRUE(pair.client.initSslConnect());
        ASSERT_TRUE(pair.served.initSslAccept());
        EXPECT_EQ(handshakePair(pair.client, pair.served), c.succeeds);
        EXPECT_EQ(pair.client.tlsRefusal(), c.refusal);
    }
    freeSslContext();
    setTlsClientSettings(TlsClientSettings{});
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    freeSslServerContext();
}

TEST(TlsOwnServer, PinnedDevicesAndTheirFile) {
    ASSERT_TRUE(keys().ok);
    initializeSslLibrary();
    const std::string state = keys().dir + "/state-" + std::to_string(::getpid());
    const std::string file = state + "/ovix/known-devices";
    freeSslContext();
    TlsClientSettings settings;
    settings.knownDevicesFile = file;
    setTlsClientSettings(settings);
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    // One handshake with the server's certificate, then the pin check: its
    // result, what it told on standard error (a first contact) and why it
    // refused.
    struct Met {
        bool accepted;
        std::string told;
        std::string refusal;
    };
    auto meet = [](const std::string& certificate, const std::string& key, std::uint16_t port) {
        freeSslServerContext();
        EXPECT_TRUE(createSslServerContext(certificate.c_str(), key.c_str()));
        Pair pair;
        EXPECT_TRUE(pair.client.initSslConnect());
        EXPECT_TRUE(pair.served.initSslAccept());
        EXPECT_TRUE(handshakePair(pair.client, pair.served));
        testing::internal::CaptureStderr();
        const bool accepted = pair.client.checkTlsPeer("127.0.0.1", port);
        const std::string told = testing::internal::GetCapturedStderr();
        return Met{accepted, told, pair.client.tlsRefusal()};
    };
    const Met first = meet(keys().cert, keys().key, 4433);
    EXPECT_TRUE(first.accepted);
    EXPECT_NE(first.told.find("recorded the TLS certificate of [127.0.0.1]:4433"), std::string::npos) << first.told;
    EXPECT_EQ(first.refusal, "");
    const Met again = meet(keys().cert, keys().key, 4433);
    EXPECT_TRUE(again.accepted);
    EXPECT_EQ(again.told, "");
    EXPECT_EQ(again.refusal, "");
    // Another certificate at the same address and port: refused, and the
    // refusal names the file and the line to write in place of the old one.
    const Met changed = meet(keys().otherCert, keys().otherKey, 4433);
    EXPECT_FALSE(changed.accepted);
    EXPECT_NE(changed.refusal.find("replace line 1 of " + file + " with \"[127.0.0.1]:4433 sha256 "), std::string::npos)
        << changed.refusal;
    // Another port of the address is held to what is known of it, until the
    // user says that it leads to another device.
    const Met otherPort = meet(keys().otherCert, keys().otherKey, 4434);
    EXPECT_FALSE(otherPort.accepted);
    EXPECT_NE(otherPort.refusal.find("known with another certificate at port 4433 (" + file + ", line 1)"),
              std::string::npos)
        << otherPort.refusal;
    EXPECT_NE(otherPort.refusal.find("add the line \"[127.0.0.1]:4434 another-device\" to " + file), std::string::npos)
        << otherPort.refusal;
    {
        std::ofstream out(file, std::ios::app);
        out << "[127.0.0.1]:4434 another-device\n";
    }
    EXPECT_TRUE(meet(keys().otherCert, keys().otherKey, 4434).accepted);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file others may write to could hold planted entries: refused.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const Met planted = meet(keys().cert, keys().key, 4433);
    EXPECT_FALSE(planted.accepted);
    EXPECT_NE(planted.refusal.find("may be written by other users"), std::string::npos) << planted.refusal;

    freeSslContext();
    setTlsClientSettings(TlsClientSettings{});
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    freeSslServerContext();
}

// Processes that meet devices at the same time each rewrite the file: every
// one's entry must survive, and what they make stays private.
TEST(TlsOwnServer, KnownDevicesMetByManyProcessesAtOnceAreAllKept) {
    ASSERT_TRUE(keys().ok);
    const std::string state = keys().dir + "/many-" + std::to_string(::getpid());
    const std::string file = state + "/ovix/known-devices";
    constexpr int kProcesses = 6;
    constexpr int kDevicesEach = 12;
    // Each device at an address of its own: the ports of one address are
    // one device.
    auto hostOf = [](int process, int device) {
        return "127.0." + std::to_string(process + 1) + "." + std::to_string(device + 1);
    };
    auto fingerprint = [](int process, int device) {
        std::string hex(64, '0');
        const std::string tag = std::to_string(process * 100 + device);
        hex.replace(64 - tag.size(), tag.size(), tag);
        return hex;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int d = 0; d < kDevicesEach; ++d) {
                const auto result =
                    TlsKnownDevices::check(file, hostOf(p, d), static_cast<std::uint16_t>(1000 + d), fingerprint(p, d));
                if (result.outcome != TlsKnownDevices::Outcome::kAdded) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int d = 0; d < kDevicesEach; ++d) {
            const auto result =
                TlsKnownDevices::check(file, hostOf(p, d), static_cast<std::uint16_t>(1000 + d), fingerprint(p, d));
            EXPECT_EQ(result.outcome, TlsKnownDevices::Outcome::kKnown) << p << " " << d << ": " << result.message;
        }
    }
    struct Mode {
        std::string path;
        mode_t mode;
    };
    for (const Mode& m : {Mode{file, 0600}, Mode{state + "/ovix", 0700}, Mode{state, 0700}}) {
        struct stat st {};
        ASSERT_EQ(::stat(m.path.c_str(), &st), 0) << m.path;
        EXPECT_EQ(st.st_mode & 0777, m.mode) << m.path;
    }
    // A folder others may write to could have the file swapped: refused.
    ASSERT_EQ(::chmod((state + "/ovix").c_str(), 0777), 0);
    const auto swapped = TlsKnownDevices::check(file, hostOf(0, 0), 1000, fingerprint(0, 0));
    EXPECT_EQ(swapped.outcome, TlsKnownDevices::Outcome::kUnusable);
    EXPECT_NE(swapped.message.find("may be written by other users"), std::string::npos) << swapped.message;
}

// An entry keeps the TLS mode its device used that protects most; one
// written without a mode (by an older version) holds the device to a mode
// that encrypts the login. Names are kept as given (in their one spelling), with what could
// break a line escaped.
TEST(TlsOwnServer, KnownDevicesRememberTheHighestTlsMode) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string state = keys().dir + "/modes-" + std::to_string(::getpid());
    const std::string file = state + "/ovix/known-devices";
    const std::string fingerprint(64, 'a');
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8016, 0).outcome, Outcome::kKnown);
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, fingerprint, 2).outcome, Outcome::kAdded);
    struct Case {
        int mode;
        Outcome outcome;
    };
    for (const Case& c : {Case{0, Outcome::kChanged}, Case{1, Outcome::kChanged}, Case{2, Outcome::kKnown},
                          Case{4, Outcome::kKnown}}) {
        const auto result = TlsKnownDevices::checkMode(file, "cam.example", 8016, c.mode);
        EXPECT_EQ(result.outcome, c.outcome) << c.mode;
        if (c.outcome == Outcome::kChanged) {
            EXPECT_NE(result.message.find("replace line 1 of " + file + " with \"[cam.example]:8016 sha256 " +
                                          fingerprint + " tls-mode " + std::to_string(c.mode) + "\""),
                      std::string::npos)
                << result.message;
        }
    }
    // Another port of the address is held to its mode.
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8017, 0).outcome, Outcome::kChanged);
    // A mode that protects more is written into the line where it stands.
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, fingerprint, 3).outcome, Outcome::kKnown);
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8016, 2).outcome, Outcome::kChanged);
    auto content = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(content(), "[cam.example]:8016 sha256 " + fingerprint + " tls-mode 3\n");

    {
        std::ofstream out(file, std::ios::app);
        out << "[old.example]:80 sha256 " << fingerprint << "\n";
    }
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 80, 0).outcome, Outcome::kChanged);
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 80, 1).outcome, Outcome::kChanged);
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 80, 2).outcome, Outcome::kKnown);

    EXPECT_EQ(TlsKnownDevices::entryName("front door%1", 80), "[front%20door%251]:80");
    EXPECT_EQ(TlsKnownDevices::entryName("fe80::1", 80), "[fe80::1]:80");
    EXPECT_EQ(TlsKnownDevices::check(file, "front door", 80, fingerprint, 1).outcome, Outcome::kAdded);
    EXPECT_EQ(TlsKnownDevices::check(file, "front door", 80, fingerprint, 1).outcome, Outcome::kKnown);
    EXPECT_NE(content().find("\n[front%20door]:80 sha256 "), std::string::npos) << content();
}

// One device is one entry however its name is spelled: a name in any case,
// with or without its final dot, an address in any form the name lookup
// takes it in (an IPv4-mapped IPv6 address is its IPv4 address), so that a
// new spelling is no first contact. An entry written in another spelling
// still guards its device.
TEST(TlsOwnServer, KnownDevicesKnowADeviceByEverySpellingOfItsName) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/spellings-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string other(64, 'b');
    auto content = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* first;  // the spelling met first
        const char* again;  // another spelling of the same device
        const char* key;    // the name the entry is written under
    };
    const Case cases[] = {
        {"localhost", "LOCALHOST", "localhost"},
        {"Cam.Example", "cam.example", "cam.example"},
        {"127.0.0.1", "::ffff:127.0.0.1", "127.0.0.1"},
        {"::FFFF:7F00:2", "127.0.0.2", "127.0.0.2"},
        {"0:0:0:0:0:0:0:1", "::1", "::1"},
        {"FE80::A", "fe80::a", "fe80::a"},
        // Every form the name lookup takes for an IPv4 address.
        {"127.0.0.3", "0x7f000003", "127.0.0.3"},
        {"0x7f.0.0.4", "127.0.0.4", "127.0.0.4"},
        {"0177.0.0.5", "127.0.0.5", "127.0.0.5"},
        {"127.6", "127.0.0.6", "127.0.0.6"},
        {"2130706439", "127.0.0.7", "127.0.0.7"},
        {"0X7F.0.8", "::ffff:127.0.0.8", "127.0.0.8"},
        // A name written out in full, with its final dot.
        {"recorder.example.", "Recorder.Example", "recorder.example"},
        {"gate.example", "GATE.example.", "gate.example"},
    };
    std::uint16_t port = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ++port;
        const std::string entry = "[" + std::string(c.key) + "]:" + std::to_string(port);
        EXPECT_EQ(TlsKnownDevices::entryName(c.again, port), entry);
        EXPECT_EQ(TlsKnownDevices::check(file, c.first, port, pinned, 2).outcome, Outcome::kAdded);
        EXPECT_EQ(TlsKnownDevices::check(file, c.again, port, pinned, 2).outcome, Outcome::kKnown);
        EXPECT_EQ(TlsKnownDevices::check(file, c.again, port, other, 2).outcome, Outcome::kChanged);
        EXPECT_EQ(TlsKnownDevices::checkMode(file, c.again, port, 1).outcome, Outcome::kChanged);
        EXPECT_NE(content().find(entry + " sha256 " + pinned + " tls-mode 2\n"), std::string::npos) << content();
    }
    // Entries as an earlier version wrote them, each name as it was given.
    {
        std::ofstream out(file, std::ios::app);
        out << "[Old.Example]:80 sha256 " << pinned << " tls-mode 2\n"
            << "[::FFFF:10.0.0.1]:81 sha256 " << pinned << " tls-mode 2\n"
            << "[Front%20Door]:82 sha256 " << pinned << " tls-mode 2\n"
            << "[0x0a.0.0.2]:83 sha256 " << pinned << " tls-mode 2\n"
            << "[Door.Example.]:84 sha256 " << pinned << " tls-mode 2\n";
    }
    struct Old {
        const char* name;
        std::uint16_t port;
    };
    for (const Old& old : {Old{"old.example", 80}, Old{"10.0.0.1", 81}, Old{"FRONT door", 82}, Old{"10.0.0.2", 83},
                           Old{"door.example", 84}}) {
        SCOPED_TRACE(old.name);
        EXPECT_EQ(TlsKnownDevices::checkMode(file, old.name, old.port, 1).outcome, Outcome::kChanged);
        EXPECT_EQ(TlsKnownDevices::check(file, old.name, old.port, other, 2).outcome, Outcome::kChanged);
        EXPECT_EQ(TlsKnownDevices::check(file, old.name, old.port, pinned, 2).outcome, Outcome::kKnown);
    }
    // A mode that protects more is written into the entry, which keeps the
    // spelling its user wrote.
    EXPECT_EQ(TlsKnownDevices::check(file, "OLD.example", 80, pinned, 4).outcome, Outcome::kKnown);
    EXPECT_NE(content().find("\n[Old.Example]:80 sha256 " + pinned + " tls-mode 4\n"), std::string::npos) << content();
    EXPECT_EQ(content().find("[old.example]:80"), std::string::npos) << content();
}

// An address is one device: a port of it that has no entry of its own (the
// admin port of a device met at its watch port) is held to the entries of
// the other ports, whatever spelling names the address, until the user says
// in the file that the port leads to another device. From then on, as soon
// as it has its entry, the port is held to that entry.
TEST(TlsOwnServer, KnownDevicesHoldAnotherPortOfAnAddressToWhatIsKnownOfIt) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/ports-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string other(64, 'b');
    auto content = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, pinned, 4).outcome, Outcome::kAdded);
    ASSERT_EQ(TlsKnownDevices::check(file, "127.0.0.1", 8016, pinned, 2).outcome, Outcome::kAdded);
    {
        std::ofstream out(file, std::ios::app);
        out << "[old.example]:80 sha256 " << pinned << "\n";
    }
    const std::string recorded = content();
    auto advice = [&file](const std::string& name, std::uint16_t port) {
        const std::string line = "[" + name + "]:" + std::to_string(port) + " another-device";
        return "If port " + std::to_string(port) +
               " leads to a different device (one address may forward its ports to several), add the line \"" + line +
               "\" to " + file + ".";
    };
    // Before anything secret is sent: no mode below the address's highest.
    struct ModeCase {
        const char* host;
        std::uint16_t port;
        int mode;
        std::string refusal;  // empty: admitted
    };
    const ModeCase modes[] = {
        {"cam.example", 8200, 0,
         "[cam.example]:8200 offers TLS mode 0, but its address is known with TLS mode 4 at port 8016 (" + file +
             ", line 1). Someone may be turning TLS off to read the login, password included, and to answer in the "
             "device's place, so it is refused before anything secret is sent. If the device's TLS mode was lowered "
             "on purpose, replace line 1 of " +
             file + " with \"[cam.example]:8016 sha256 " + pinned +
             " tls-mode 0\". At TLS mode 0 nothing is encrypted and no certificate is checked: the login, password "
             "included, then goes in clear to whatever answers at [cam.example]:8200. " +
             advice("cam.example", 8200)},
        {"CAM.Example.", 8200, 2, "[cam.example]:8200 offers TLS mode 2, but its address is known with TLS mode 4"},
        {"cam.example", 8200, 4, ""},
        // Mode 3 encrypts more than 4 does.
        {"CAM.Example.", 8200, 3, ""},
        {"0x7f000001", 8200, 1,
         "[127.0.0.1]:8200 offers TLS mode 1, but its address is known with TLS mode 2 at port 8016 (" + file +
             ", line 2)."},
        {"127.1", 8200, 2, ""},
        // An entry without its mode holds the address to a mode that
        // encrypts the login.
        {"old.example", 8200, 0,
         "[old.example]:8200 offers TLS mode 0, but its address is known at port 80 (" + file +
             ", line 3) with no TLS mode recorded"},
        {"old.example", 8200, 1, "[old.example]:8200 offers TLS mode 1, but its address is known at port 80"},
        {"old.example", 8200, 2, ""},
        {"other.example", 8200, 0, ""},
    };
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(std::string(c.host) + " mode " + std::to_string(c.mode));
        const auto result = TlsKnownDevices::checkMode(file, c.host, c.port, c.mode);
        EXPECT_EQ(result.outcome, c.refusal.empty() ? Outcome::kKnown : Outcome::kChanged);
        EXPECT_EQ(result.message.rfind(c.refusal, 0), 0u) << result.message;
    }
    // After the handshake: one of the address's certificates.
    const auto intercepted = TlsKnownDevices::check(file, "cam.example", 8200, other, 4);
    EXPECT_EQ(intercepted.outcome, Outcome::kChanged);
    EXPECT_EQ(intercepted.message,
              "the TLS certificate of [cam.example]:8200 is none of those recorded for its address: it is known with "
              "another certificate at port 8016 (" +
                  file + ", line 1), and the device shows SHA-256 " + other +
                  ". Someone may be intercepting the connection, so the login is refused. If the device's "
                  "certificate was replaced on purpose, replace line 1 of " +
                  file + " with \"[cam.example]:8016 sha256 " + other +
                  " tls-mode 4\", so that the new one is pinned in its place. " + advice("cam.example", 8200));
    EXPECT_EQ(content(), recorded);
    // The device's own certificate at its other port: recorded for the port,
    // which is held to its entry from then on.
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8200, pinned, 4).outcome, Outcome::kAdded);
    EXPECT_NE(content().find("\n[cam.example]:8200 sha256 " + pinned + " tls-mode 4\n"), std::string::npos)
        << content();
    EXPECT_NE(TlsKnownDevices::check(file, "cam.example", 8200, other, 4).message.find("is not the one recorded"),
              std::string::npos);

    // The user's word that a port leads to another device: a first contact
    // there, in any mode and with any certificate, is its own.
    {
        std::ofstream out(file, std::ios::app);
        out << "# the camera behind the router\n[CAM.example]:8300 another-device\n";
    }
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8300, 0).outcome, Outcome::kKnown);
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8300, other, 2).outcome, Outcome::kAdded);
    struct Held {
        int mode;
        const std::string* shows;  // null: only the mode is checked
        const char* saying;
    };
    for (const Held& h : {Held{1, nullptr, "[cam.example]:8300 now offers TLS mode 1"},
                          Held{2, &pinned, "the TLS certificate of [cam.example]:8300 is not the one recorded"}}) {
        SCOPED_TRACE(h.saying);
        const auto result = h.shows == nullptr ? TlsKnownDevices::checkMode(file, "cam.example", 8300, h.mode)
                                               : TlsKnownDevices::check(file, "cam.example", 8300, *h.shows, h.mode);
        EXPECT_EQ(result.outcome, Outcome::kChanged);
        EXPECT_EQ(result.message.rfind(h.saying, 0), 0u) << result.message;
    }
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8300, other, 2).outcome, Outcome::kKnown);
    // A further port may show either device's certificate.
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8400, other, 4).outcome, Outcome::kAdded);
    // The user's line stays where it was written.
    EXPECT_NE(content().find("\n[CAM.example]:8300 another-device\n"), std::string::npos) << content();
}

// The mode comes in the device's hello, in clear: the handshake shows only
// that the device speaks TLS (mode 1), and a higher mode is remembered once
// the device has answered a login under it. That memory does not depend on
// a pin: a device without an entry (its certificate checked against
// authorities) has its mode in a line of its own, "[NAME]:PORT tls-mode N",
// which holds its address's other ports as an entry does and pins no
// certificate: a later first contact records an entry that keeps the mode.
// A first contact lowers nothing the device was held to.
TEST(TlsOwnServer, KnownDevicesRememberTheModeADeviceShowedByAnswering) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/shown-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string other(64, 'b');
    auto content = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string cam = "[cam.example]:8016 sha256 " + pinned + " tls-mode ";
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, pinned).outcome, Outcome::kAdded);
    EXPECT_EQ(content(), cam + "1\n");
    // Answered under mode 4: raised in place; a mode that protects less, or
    // none, lowers nothing; mode 3, which encrypts everything, raises it on.
    struct Answer {
        int mode;
        Outcome outcome;
        int remembered;
    };
    for (const Answer& a : {Answer{4, Outcome::kKnown, 4}, Answer{2, Outcome::kKnown, 4}, Answer{0, Outcome::kKnown, 4},
                            Answer{3, Outcome::kKnown, 3}}) {
        SCOPED_TRACE(a.mode);
        const auto result = TlsKnownDevices::recordMode(file, "CAM.example.", 8016, a.mode);
        EXPECT_EQ(result.outcome, a.outcome) << result.message;
        EXPECT_EQ(content(), cam + std::to_string(a.remembered) + "\n");
    }
    // A handshake at another port of the address shows its certificate: the
    // port's entry keeps the mode it was held to.
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8017, pinned).outcome, Outcome::kAdded);
    EXPECT_NE(content().find("\n[cam.example]:8017 sha256 " + pinned + " tls-mode 3\n"), std::string::npos)
        << content();

    // A device met without a pin: its mode alone.
    const auto added = TlsKnownDevices::recordMode(file, "Gate.Example", 443, 3);
    EXPECT_EQ(added.outcome, Outcome::kAdded);
    EXPECT_EQ(added.message, "remembered TLS mode 3 for [gate.example]:443 in " + file);
    EXPECT_NE(content().find("\n[gate.example]:443 tls-mode 3\n"), std::string::npos) << content();
    EXPECT_EQ(TlsKnownDevices::recordMode(file, "gate.example", 443, 2).outcome, Outcome::kKnown);
    struct ModeCase {
        const char* host;
        std::uint16_t port;
        int mode;
        std::string refusal;  // how it begins; empty: admitted
    };
    const ModeCase modes[] = {
        {"gate.example", 443, 2,
         "[gate.example]:443 now offers TLS mode 2, but " + file +
             " (line 3) records that it used TLS mode 3. Someone may be lowering the mode to read streamed media, "
             "which TLS mode 3 encrypts (the login stays encrypted), so it is refused. If the device's TLS mode was "
             "lowered on purpose, replace line 3 of " +
             file + " with \"[gate.example]:443 tls-mode 2\". At TLS mode 2 the login stays encrypted"},
        {"gate.example", 443, 3, ""},
        {"gate.example", 8443, 0,
         "[gate.example]:8443 offers TLS mode 0, but its address is known with TLS mode 3 at port 443 (" + file +
             ", line 3)."},
        {"gate.example", 8443, 3, ""},
    };
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port) + " mode " + std::to_string(c.mode));
        const auto result = TlsKnownDevices::checkMode(file, c.host, c.port, c.mode);
        EXPECT_EQ(result.outcome, c.refusal.empty() ? Outcome::kKnown : Outcome::kChanged);
        EXPECT_EQ(result.message.rfind(c.refusal, 0), 0u) << result.message;
    }
    // Another port answered under a mode: a line of its own, no lower than
    // the one it was held to.
    EXPECT_EQ(TlsKnownDevices::recordMode(file, "gate.example", 8443, 3).outcome, Outcome::kAdded);
    EXPECT_NE(content().find("\n[gate.example]:8443 tls-mode 3\n"), std::string::npos) << content();
    // A line of the mode alone pins no certificate: the first handshake at
    // its port is a first contact, whose entry keeps the mode; the line stays
    // as written, and the port is still held to its address's certificates.
    EXPECT_EQ(TlsKnownDevices::check(file, "gate.example", 443, other).outcome, Outcome::kAdded);
    const std::string gate = "[gate.example]:443 sha256 " + other + " tls-mode 3";
    EXPECT_NE(content().find("\n[gate.example]:443 tls-mode 3\n[gate.example]:8443 tls-mode 3\n" + gate + "\n"),
              std::string::npos)
        << content();
    EXPECT_EQ(TlsKnownDevices::check(file, "gate.example", 8443, pinned).outcome, Outcome::kChanged);
    // A mode lowered on purpose: the refusal names every line that holds it,
    // to be set right, the certificate still pinned.
    const auto lowered = TlsKnownDevices::checkMode(file, "gate.example", 443, 2);
    EXPECT_EQ(lowered.outcome, Outcome::kChanged);
    EXPECT_NE(lowered.message.find("replace line 3 of " + file + " with \"[gate.example]:443 tls-mode 2\" and line 5 with \"" +
                                   gate.substr(0, gate.size() - 1) + "2\". "),
              std::string::npos)
        << lowered.message;

    // Without a file to keep it, the mode is not remembered; nothing is
    // refused any more once the device has answered.
    const auto nowhere = TlsKnownDevices::recordMode("", "cam.example", 8016, 4);
    EXPECT_EQ(nowhere.outcome, Outcome::kUnusable);
    const std::string forgotten = "; the TLS mode 4 that [cam.example]:8016 answered in is not remembered";
    EXPECT_EQ(nowhere.message.rfind(forgotten), nowhere.message.size() - forgotten.size()) << nowhere.message;
    const std::string blocked = keys().dir + "/shown-blocked-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(blocked.c_str(), 0777), 0);
    const auto shared = TlsKnownDevices::recordMode(blocked + "/known-devices", "cam.example", 8016, 4);
    EXPECT_EQ(shared.outcome, Outcome::kUnusable);
    EXPECT_NE(shared.message.find("may be written by other users"), std::string::npos) << shared.message;
    EXPECT_EQ(shared.message.rfind(forgotten), shared.message.size() - forgotten.size()) << shared.message;
    EXPECT_EQ(shared.message.find("refused"), std::string::npos) << shared.message;
}

// The protocol's TLS modes are 0 to 4: any other is taken for none of them,
// neither recorded (as 4, say) nor let past the mode check.
TEST(TlsOwnServer, KnownDevicesTakeNoTlsModeTheProtocolDoesNotHave) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/bad-modes-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string fingerprint(64, 'a');
    auto content = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, fingerprint, 4).outcome, Outcome::kAdded);
    const std::string recorded = content();
    for (const int mode : {5, 255, -1}) {
        SCOPED_TRACE(mode);
        for (const char* name : {"cam.example", "new.example"}) {
            const auto checked = TlsKnownDevices::check(file, name, 8016, fingerprint, mode);
            const auto admitted = TlsKnownDevices::checkMode(file, name, 8016, mode);
            const auto answered = TlsKnownDevices::recordMode(file, name, 8016, mode);
            for (const auto& result : {checked, admitted, answered}) {
                EXPECT_NE(result.outcome, Outcome::kKnown);
                EXPECT_NE(result.outcome, Outcome::kAdded);
                EXPECT_NE(result.message.find("sent a malformed hello: it names TLS mode " + std::to_string(mode)),
                          std::string::npos)
                    << result.message;
            }
        }
        EXPECT_EQ(content(), recorded);
    }
}

namespace {

// Writes the known-devices file as its user does by hand: in folders of mode
// 0700, the file of mode 0600.
void writeKnownDevices(const std::string& file, const std::string& text) {
    for (std::size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        ::mkdir(file.substr(0, at).c_str(), 0700);
    }
    std::ofstream(file, std::ios::trunc) << text;
    ::chmod(file.c_str(), 0600);
}

std::string knownDevicesOf(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The characters (UTF-8 code points) of text, as a terminal shows them.
std::size_t charactersOf(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where the quoted text that begins at open ends in message (the quote mark
// that closes it), and where the message goes on after it. A quote that
// holds a quote mark is followed by how many characters it holds; any other
// ends at the next quote mark.
std::size_t quoteEnd(const std::string& message, std::size_t open, std::size_t& after) {
    static const std::string kMarked = " characters between the outer quote marks)";
    for (std::size_t at = message.find("\" (", open); at != std::string::npos; at = message.find("\" (", at + 1)) {
        const std::size_t digits = message.find_first_not_of("0123456789", at + 3);
        if (digits == at + 3 || digits == std::string::npos || message.compare(digits, kMarked.size(), kMarked) != 0)
            continue;
        if (std::stoul(message.substr(at + 3, digits - at - 3)) !=
            charactersOf(std::string_view(message).substr(open, at - open)))
            continue;
        after = digits + kMarked.size();
        return at;
    }
    const std::size_t close = message.find('"', open);
    after = close == std::string::npos ? close : close + 1;
    return close;
}

// One change a refusal's advice asks for: line `line` replaced by `texts`
// (one line, or the lines it is to become), or, where line is 0, the line
// texts[0] added at the end of the file.
struct Edit {
    int line = 0;
    std::vector<std::string> texts;
};

// What the first advice of a refusal says to write: "replace line N of FILE
// with "TEXT"" (", line M with "TEXT"" and " and line M with "TEXT"" may
// follow, and "with the lines "TEXT", "TEXT" and "TEXT"" stands for a line
// that is to become several), or "add the line "TEXT" to FILE".
std::vector<Edit> editsIn(const std::string& message) {
    std::vector<Edit> edits;
    const std::size_t replace = message.find("replace line ");
    const std::size_t add = message.find("add the line \"");
    if (add != std::string::npos && add < replace) {
        std::size_t after = 0;
        const std::size_t open = add + 14;
        const std::size_t close = quoteEnd(message, open, after);
        if (close == std::string::npos) return {};
        return {{0, {message.substr(open, close - open)}}};
    }
    if (replace == std::string::npos) return {};
    for (std::size_t at = replace + 13;;) {
        const std::size_t digits = message.find_first_not_of("0123456789", at);
        if (digits == at || digits == std::string::npos) return {};
        Edit edit{std::stoi(message.substr(at, digits - at)), {}};
        std::size_t with = message.find(" with ", digits);
        if (with == std::string::npos) return {};
        with += 6;
        if (message.compare(with, 10, "the lines ") == 0) with += 10;
        std::size_t after = 0;
        for (std::size_t open = with;;) {
            if (message[open] != '"') return {};
            const std::size_t close = quoteEnd(message, open + 1, after);
            if (close == std::string::npos) return {};
            edit.texts.push_back(message.substr(open + 1, close - open - 1));
            if (message.compare(after, 3, ", \"") == 0) {
                open = after + 2;
            } else if (message.compare(after, 6, " and \"") == 0) {
                open = after + 5;
            } else {
                break;
            }
        }
        edits.push_back(std::move(edit));
        if (message.compare(after, 10, " and line ") == 0) {
            at = after + 10;
        } else if (message.compare(after, 7, ", line ") == 0) {
            at = after + 7;
        } else {
            return edits;
        }
    }
}

// The lines a refusal's advice says to replace and the one line each is to
// be (a line to become several: them, one to a line of the text).
std::vector<std::pair<int, std::string>> replacementsIn(const std::string& message) {
    std::vector<std::pair<int, std::string>> lines;
    for (const Edit& edit : editsIn(message)) {
        if (edit.line == 0) continue;
        std::string text;
        for (const std::string& line : edit.texts) text += (text.empty() ? "" : "\n") + line;
        lines.emplace_back(edit.line, text);
    }
    return lines;
}

// Does what the first advice of a refusal says, word for word, as its user
// does in an editor: each line it names is replaced by the line it quotes
// (by the lines, when it quotes several), and a line it says to add is added
// at the end. A line ends in LF, CRLF or CR alone; each line keeps its end,
// a line made anew takes the end of the file's last line, and a byte-order
// mark before the first line stays. False when the advice names no change.
bool followAdvice(const std::string& file, const std::string& message) {
    const std::vector<Edit> edits = editsIn(message);
    if (edits.empty()) return false;
    const std::string content = knownDevicesOf(file);
    const std::string mark = "\xEF\xBB\xBF";
    const bool marked = content.rfind(mark, 0) == 0;
    // The lines, each with its end.
    std::vector<std::pair<std::string, std::string>> lines;
    std::string lastEnd = "\n";
    for (std::size_t start = marked ? mark.size() : 0; start < content.size();) {
        const std::size_t stop = std::min(content.find_first_of("\r\n", start), content.size());
        const std::size_t next = content.compare(stop, 2, "\r\n") == 0 ? stop + 2 : std::min(stop + 1, content.size());
        lines.emplace_back(content.substr(start, stop - start), content.substr(stop, next - stop));
        if (next > stop) lastEnd = content.substr(stop, next - stop);
        start = next;
    }
    std::string edited = marked ? mark : "";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [text, end] = lines[i];
        const auto named =
            std::find_if(edits.begin(), edits.end(), [i](const Edit& e) { return e.line == int(i) + 1; });
        if (named == edits.end()) {
            edited += text + end;
            continue;
        }
        const std::string& between = end.empty() ? lastEnd : end;
        for (std::size_t j = 0; j < named->texts.size(); ++j) {
            edited += named->texts[j] + (j + 1 < named->texts.size() ? between : end);
        }
    }
    for (const Edit& edit : edits) {
        if (edit.line != 0) continue;
        if (!lines.empty() && lines.back().second.empty()) edited += lastEnd;
        edited += edit.texts.front() + lastEnd;
    }
    writeKnownDevices(file, edited);
    return true;
}

}  // namespace

// Lines a user writes by hand. Where the meaning is plain the line is read:
// a comment after an entry, the words in capitals, a port with leading zeros,
// a '%' of a name that escapes nothing (the first versions wrote an address
// with its zone so). Any other line is said, with the file, the line and what
// is wrong, and a login it may be about is refused, never taken for a first
// contact: a line that names its device and port is about that port, and
// about every port of the name that has no entry of its own (those are held
// to the name's other ports); a line whose port cannot be made out is about
// those ports too, and one that names no device is about every device
// without an entry of its own. The line is kept as it was written.
TEST(TlsOwnServer, KnownDevicesReadWhatIsPlainAndRefuseWhatTheyCannotRead) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/unread-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string other(64, 'b');
    struct Plain {
        const char* host;
        std::uint16_t port;
        std::string line;  // pins host at port with pinned in mode 4
    };
    const Plain plain[] = {
        {"127.0.0.1", 8016, "[127.0.0.1]:8016 sha256 " + pinned + " tls-mode 4   # main recorder"},
        {"cam.example", 8016, "[cam.example]:8016 SHA256 " + std::string(64, 'A') + " TLS-MODE 4"},
        {"cam.example", 8016, "[cam.example]:08016 Sha256 " + pinned + " tls-mode 4"},
        {"cam.example", 8016, "\t[Cam.Example]:8016\tsha256 " + pinned + " tls-mode 4\t#\tthe hall\r"},
        {"fe80::1%eth0", 80, "[fe80::1%eth0]:80 sha256 " + pinned + " tls-mode 4"},
    };
    // A line of the mode alone, as the user may write it.
    writeKnownDevices(file, "[Gate.Example]:0443 TLS-MODE 3  # met with authorities\n");
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "gate.example", 443, 2).outcome, Outcome::kChanged);
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "gate.example", 443, 3).outcome, Outcome::kKnown);
    for (const Plain& c : plain) {
        SCOPED_TRACE(c.line);
        const std::string written = "# recorders\n" + c.line + "\n";
        writeKnownDevices(file, written);
        EXPECT_EQ(TlsKnownDevices::check(file, c.host, c.port, pinned, 4).outcome, Outcome::kKnown);
        EXPECT_EQ(TlsKnownDevices::check(file, c.host, c.port, other, 4).outcome, Outcome::kChanged);
        EXPECT_EQ(TlsKnownDevices::checkMode(file, c.host, c.port, 0).outcome, Outcome::kChanged);
        // Another port of the name is held to the line.
        EXPECT_EQ(TlsKnownDevices::check(file, c.host, 9000, other, 4).outcome, Outcome::kChanged);
        EXPECT_EQ(knownDevicesOf(file), written);
    }
    // The user's word, in capitals and with a comment.
    writeKnownDevices(file, "[cam.example]:8016 sha256 " + pinned + " tls-mode 4\n" +
                                "[cam.example]:8017 Another-Device  # the second recorder behind the router\n");
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8017, other, 2).outcome, Outcome::kAdded);
    // A line rewritten for a higher mode keeps its comment.
    writeKnownDevices(file, "  [cam.example]:8016 sha256 " + pinned + " tls-mode 2  # the hall\r\n");
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, pinned, 3).outcome, Outcome::kKnown);
    EXPECT_EQ(knownDevicesOf(file), "  [cam.example]:8016 sha256 " + pinned + " tls-mode 3  # the hall\r\n");

    struct Unread {
        std::string line;    // line 2 of the file, after the entry of [cam.example]:8200
        const char* what;    // what the message says is wrong
        bool aboutPort8200;  // the line names [cam.example]:8200, which has its entry
        bool named;          // the line names cam.example
    };
    const Unread unread[] = {
        {"[cam.example]:8016 sha256 " + pinned.substr(0, 40) + " tls-mode 4", "64 hex digits", false, true},
        {"[cam.example]:8016 sha-256 " + pinned, "\"sha-256\"", false, true},
        {"[cam.example]:8016 sha256 " + pinned + " tls-mode 7", "\"7\"", false, true},
        {"[cam.example]:8016 sha256 " + pinned + " tls-mode", "\"tls-mode\"", false, true},
        {"[cam.example]:8016 sha256 " + pinned + " tls-mode 4 main recorder", "\"main\"", false, true},
        {"[cam.example]:8016 sha256 " + pinned + " tls-mode 4#main", "\"4#main\"", false, true},
        {"[cam.example]:8016", "nothing follows", false, true},
        {"[cam.example]:8016 another-device 4", "\"4\"", false, true},
        {"[cam.example]:8016 tls-mode 5", "\"5\"", false, true},
        {"[cam.example]:8016 TLS-Mode", "\"tls-mode\"", false, true},
        {"[cam.example]:8016 tls-mode 4 " + pinned, "follows the TLS mode", false, true},
        {"[cam.example]:8200 sha256 " + pinned + " tls-mode 9", "\"9\"", true, true},
        {"[cam.example]:80l6 sha256 " + pinned, "port \"80l6\"", false, true},
        {"[cam.example]:70000 sha256 " + pinned, "port \"70000\"", false, true},
        {"[cam.example] sha256 " + pinned, "port", false, true},
        {"cam.example:8016 sha256 " + pinned, "[NAME]:PORT", false, false},
        {"[cam.example:8016 sha256 " + pinned, "[NAME]:PORT", false, false},
        {"[]:8016 sha256 " + pinned, "[NAME]:PORT", false, false},
        {std::string("[cam.example]:8016 sha256 \x1b[2J") + " tls-mode 4", "%1B[2J", false, true},
    };
    for (const Unread& c : unread) {
        SCOPED_TRACE(c.line);
        const std::string written = "[cam.example]:8200 sha256 " + pinned + " tls-mode 4\n" + c.line + "\n";
        writeKnownDevices(file, written);
        auto expectRefused = [&](const TlsKnownDevices::Result& result) {
            EXPECT_EQ(result.outcome, Outcome::kUnusable);
            for (const std::string& said : {file, std::string("line 2"), std::string(c.what),
                                            std::string("refused rather than taken for a first contact")}) {
                EXPECT_NE(result.message.find(said), std::string::npos) << said << "\n" << result.message;
            }
            EXPECT_EQ(result.message.find('\x1b'), std::string::npos);
        };
        // A port the line may be about, with no entry of its own: held to the
        // name's lines, that one among them.
        for (const std::uint16_t port : {8016, 8300}) {
            expectRefused(TlsKnownDevices::check(file, "cam.example", port, pinned, 4));
            expectRefused(TlsKnownDevices::checkMode(file, "cam.example", port, 0));
        }
        // The port that has its entry: held to it alone, unless the line
        // names that port too. What it cannot read is said all the same.
        const auto own = TlsKnownDevices::check(file, "cam.example", 8200, pinned, 4);
        if (c.aboutPort8200) {
            expectRefused(own);
        } else {
            EXPECT_EQ(own.outcome, Outcome::kKnown) << own.message;
            EXPECT_NE(own.warning.find("line 2"), std::string::npos) << own.warning;
            EXPECT_NE(TlsKnownDevices::checkMode(file, "cam.example", 8200, 4).warning.find(c.what), std::string::npos);
        }
        // Another device: a first contact, unless the line names no device.
        const auto elsewhere = TlsKnownDevices::check(file, "new.example", 80, pinned, 4);
        if (c.named) {
            EXPECT_EQ(elsewhere.outcome, Outcome::kAdded) << elsewhere.message;
            EXPECT_NE(elsewhere.warning.find(file + ", line 2"), std::string::npos) << elsewhere.warning;
            EXPECT_EQ(knownDevicesOf(file).rfind(written, 0), 0u) << knownDevicesOf(file);
        } else {
            expectRefused(elsewhere);
            EXPECT_EQ(knownDevicesOf(file), written);
        }
    }
}

// An entry the first versions wrote has no mode: the device spoke TLS in a
// mode nobody recorded. It is held to a mode that encrypts the login, so
// that a path offering mode 1 or 0 gets no password, at its port and at the
// ports held to it; nothing lowers what the file holds. A device that really
// uses mode 1 is refused with a message that says how to record it so.
TEST(TlsOwnServer, KnownDevicesLetNoEntryWithoutAModeLowerTheLoginToClear) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/no-mode-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string old = "[old.example]:80 sha256 " + pinned;
    writeKnownDevices(file, old + "\n");
    struct Case {
        std::uint16_t port;  // 80 has the entry; 81 is held to it
        int mode;
        std::string refusal;  // a part of it; empty: admitted
    };
    const Case cases[] = {
        {80, 0, "records no TLS mode"},
        {80, 1, "If the device really uses TLS mode 1, replace line 1 of " + file + " with \"" + old + " tls-mode 1\"."},
        {80, 2, ""},
        {80, 4, ""},
        {81, 0, "with no TLS mode recorded"},
        {81, 1, "If the device really uses TLS mode 1, replace line 1 of " + file + " with \"" + old + " tls-mode 1\"."},
        {81, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " mode " + std::to_string(c.mode));
        const auto result = TlsKnownDevices::checkMode(file, "old.example", c.port, c.mode);
        EXPECT_EQ(result.outcome, c.refusal.empty() ? Outcome::kKnown : Outcome::kChanged) << result.message;
        EXPECT_NE(result.message.find(c.refusal), std::string::npos) << result.message;
        if (!c.refusal.empty()) {
            EXPECT_NE(result.message.find("TLS mode " + std::to_string(c.mode)), std::string::npos) << result.message;
        }
    }
    // Even met in mode 1, the entry keeps what it holds the device to.
    EXPECT_EQ(TlsKnownDevices::check(file, "old.example", 80, pinned, 1).outcome, Outcome::kKnown);
    EXPECT_EQ(knownDevicesOf(file), old + "\n");
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 80, 1).outcome, Outcome::kChanged);
    // The advice followed: mode 1 is the device's.
    writeKnownDevices(file, old + " tls-mode 1\n");
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 80, 1).outcome, Outcome::kKnown);
    EXPECT_EQ(TlsKnownDevices::checkMode(file, "old.example", 81, 1).outcome, Outcome::kKnown);
    // A device met in a mode that encrypts the login has it recorded.
    writeKnownDevices(file, old + "\n");
    EXPECT_EQ(TlsKnownDevices::check(file, "old.example", 80, pinned, 3).outcome, Outcome::kKnown);
    EXPECT_EQ(knownDevicesOf(file), old + " tls-mode 3\n");
}

// A device pinned at several ports (its watch and admin ports) whose
// certificate was renewed: the refusal names every line of the name or
// address that records the old certificate, each quoted as it must read with
// the new certificate, its mode and comment kept; followed once, the advice
// lets the device in with the new certificate at each of those ports, and
// at a port held to them. Lines of other certificates (another device behind
// the address, the device under another name) are not named and stay.
TEST(TlsOwnServer, KnownDevicesNameEveryLineOfARenewedCertificate) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/renewed-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string old(64, 'a');
    const std::string renewed(64, 'c');
    const std::string other(64, 'b');
    auto entry = [](const std::string& name, const std::string& fingerprint) {
        return name + " sha256 " + fingerprint + " tls-mode 4";
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::uint16_t port;                 // the login refused
        std::vector<int> named;             // the lines the refusal says to replace
        std::vector<std::uint16_t> ports;   // let in once they are replaced
        std::vector<int> kept;              // lines that must stay
    };
    const Case cases[] = {
        {"watch and admin port",
         {entry("[127.0.0.1]:8016", old), entry("[127.0.0.1]:8200", old)},
         8016, {1, 2}, {8016, 8200}, {}},
        {"met at the admin port first, in other spellings",
         {"# the recorder", entry("[127.1]:8016", old), entry("[::ffff:127.0.0.1]:8200", old) + " # admin"},
         8200, {2, 3}, {8016, 8200}, {1}},
        {"another device behind the address, the device under its name",
         {entry("[127.0.0.1]:8016", old), "[127.0.0.1]:9000 another-device", entry("[127.0.0.1]:9000", other),
          entry("[cam.example]:8016", old), entry("[127.0.0.1]:8200", old)},
         8016, {1, 5}, {8016, 8200, 8300}, {2, 3, 4}},
        {"a port without an entry of its own",
         {entry("[127.0.0.1]:8016", old), entry("[127.0.0.1]:8200", old)},
         8300, {1, 2}, {8016, 8200, 8300}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string written;
        for (const std::string& line : c.lines) written += line + "\n";
        writeKnownDevices(file, written);
        const auto refused = TlsKnownDevices::check(file, "127.0.0.1", c.port, renewed, 4);
        EXPECT_EQ(refused.outcome, Outcome::kChanged);
        const auto replaced = replacementsIn(refused.message);
        std::vector<int> named;
        for (const auto& [number, text] : replaced) {
            named.push_back(number);
            // The line as written, the new certificate in place of the old.
            std::string line = c.lines[static_cast<std::size_t>(number - 1)];
            line.replace(line.find(old), old.size(), renewed);
            EXPECT_EQ(text, line);
        }
        EXPECT_EQ(named, c.named) << refused.message;
        EXPECT_EQ(refused.message.find("remove"), std::string::npos) << refused.message;
        // The same device renewed is no other device: that advice comes
        // only where the port has no entry of its own.
        EXPECT_EQ(refused.message.find("another-device") != std::string::npos, c.port == 8300) << refused.message;
        ASSERT_TRUE(followAdvice(file, refused.message));
        for (const std::uint16_t port : c.ports) {
            EXPECT_EQ(TlsKnownDevices::checkMode(file, "127.0.0.1", port, 4).outcome, Outcome::kKnown) << port;
            const auto met = TlsKnownDevices::check(file, "127.0.0.1", port, renewed, 4);
            EXPECT_NE(met.outcome, Outcome::kChanged) << port << ": " << met.message;
            EXPECT_NE(met.outcome, Outcome::kUnusable) << port << ": " << met.message;
            // The renewed certificate is the one pinned now, at its mode.
            EXPECT_EQ(TlsKnownDevices::check(file, "127.0.0.1", port, old, 4).outcome, Outcome::kChanged) << port;
            EXPECT_EQ(TlsKnownDevices::checkMode(file, "127.0.0.1", port, 2).outcome, Outcome::kChanged) << port;
        }
        for (const int n : c.kept) {
            EXPECT_NE(knownDevicesOf(file).find(c.lines[static_cast<std::size_t>(n - 1)] + "\n"), std::string::npos)
                << knownDevicesOf(file);
        }
    }
    // A port recorded with another certificate may be another device behind
    // the address (the first versions pinned each port alone): not named.
    writeKnownDevices(file, entry("[127.0.0.1]:8016", old) + "\n" + entry("[127.0.0.1]:8017", other) + "\n");
    const auto onlyItsOwn = replacementsIn(TlsKnownDevices::check(file, "127.0.0.1", 8016, renewed, 4).message);
    ASSERT_EQ(onlyItsOwn.size(), 1u);
    EXPECT_EQ(onlyItsOwn.front().first, 1);
}

// The TLS modes from least to most protection are 0 (nothing encrypted), 1
// (the packet headers alone: the login travels in clear), 2 (the login, but
// not the bodies of streamed media), 4 (the first 1024 bytes of those bodies
// too) and 3 (everything). A device remembered at a mode gets no login in one
// that protects less, whatever their numbers (4 after 3), and is let in at
// one that protects more (3 after 4); a mode it answered in is remembered
// only when it protects more than the one recorded. An entry without its
// mode holds its device to mode 2.
TEST(TlsOwnServer, KnownDevicesHoldADeviceToWhatItsModeProtects) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/protects-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    constexpr int kNoMode = -1;
    auto entry = [&pinned](int mode) {
        return "[cam.example]:8016 sha256 " + pinned + (mode == kNoMode ? "" : " tls-mode " + std::to_string(mode)) +
               "\n";
    };
    struct Case {
        int recorded;
        const char* admitted;  // the modes let in
    };
    for (const Case& c : {Case{1, "1243"}, Case{2, "243"}, Case{4, "43"}, Case{3, "3"}, Case{kNoMode, "243"}}) {
        for (int offered = 0; offered <= 4; ++offered) {
            SCOPED_TRACE("recorded " + std::to_string(c.recorded) + ", offered " + std::to_string(offered));
            writeKnownDevices(file, entry(c.recorded));
            const bool admitted = std::string(c.admitted).find(static_cast<char>('0' + offered)) != std::string::npos;
            const Outcome expected = admitted ? Outcome::kKnown : Outcome::kChanged;
            EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8016, offered).outcome, expected);
            // A port held to the entry alike.
            EXPECT_EQ(TlsKnownDevices::checkMode(file, "cam.example", 8200, offered).outcome, expected);
            // Answered in that mode: kept only when it protects more.
            EXPECT_EQ(TlsKnownDevices::recordMode(file, "cam.example", 8016, offered).outcome, Outcome::kKnown);
            EXPECT_EQ(knownDevicesOf(file), entry(admitted && offered != c.recorded ? offered : c.recorded));
        }
    }
}

// A refusal of a lower mode never says to remove a line that pins a
// certificate (the next login would then be a first contact, at which a
// path may show a certificate of its own and read the password): it says to
// record the lower mode on every line of the device that holds it higher,
// the lines of its other ports that pin its certificate too. Followed once,
// the advice lets the device in at that mode, its certificate still pinned.
TEST(TlsOwnServer, KnownDevicesRecordALowerModeKeepingThePin) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/lowered-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string other(64, 'b');
    auto entry = [](std::uint16_t port, const std::string& fingerprint, int mode) {
        return "[127.0.0.1]:" + std::to_string(port) + " sha256 " + fingerprint + " tls-mode " + std::to_string(mode);
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::uint16_t port;         // the login refused
        int mode;                   // the mode it offers
        std::vector<int> replaced;  // lines the advice says to write with the lower mode
    };
    const Case cases[] = {
        {"a path raised the mode once, 2 to 4", {entry(8016, pinned, 4)}, 8016, 2, {1}},
        {"watch and admin port; another device behind the address",
         {entry(8016, pinned, 4), "[127.0.0.1]:9000 another-device", entry(9000, other, 4), entry(8200, pinned, 4)},
         8016,
         2,
         {1, 4}},
        {"3, which encrypts everything, to 4", {"[127.0.0.1]:8016 tls-mode 3", entry(8016, pinned, 3)}, 8016, 4, {1, 2}},
        {"an entry without its mode, to clear", {"[127.0.0.1]:8016 sha256 " + pinned}, 8016, 0, {1}},
        {"an entry without its mode and one with it",
         {"[127.0.0.1]:8016 sha256 " + pinned, entry(8200, pinned, 3)},
         8016,
         1,
         {1, 2}},
        {"a port held to its address's entry", {entry(8016, pinned, 4)}, 8200, 2, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string written;
        for (const std::string& line : c.lines) written += line + "\n";
        writeKnownDevices(file, written);
        const auto refused = TlsKnownDevices::checkMode(file, "127.0.0.1", c.port, c.mode);
        EXPECT_EQ(refused.outcome, Outcome::kChanged);
        EXPECT_EQ(refused.message.find("remove"), std::string::npos) << refused.message;
        std::vector<int> named;
        for (const auto& [number, text] : replacementsIn(refused.message)) {
            named.push_back(number);
            EXPECT_NE(text.find(" tls-mode " + std::to_string(c.mode)), std::string::npos) << text;
        }
        EXPECT_EQ(named, c.replaced) << refused.message;
        EXPECT_TRUE(followAdvice(file, refused.message)) << refused.message;
        EXPECT_EQ(TlsKnownDevices::checkMode(file, "127.0.0.1", c.port, c.mode).outcome, Outcome::kKnown)
            << knownDevicesOf(file);
        // The certificate is still the one pinned, at every port named.
        EXPECT_EQ(TlsKnownDevices::check(file, "127.0.0.1", c.port, other, 1).outcome, Outcome::kChanged);
        for (const int n : c.replaced) {
            const std::string& line = c.lines[static_cast<std::size_t>(n - 1)];
            if (line.find(" sha256 ") == std::string::npos) continue;
            const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.find("]:") + 2)));
            EXPECT_EQ(TlsKnownDevices::check(file, "127.0.0.1", port, pinned, 1).outcome, Outcome::kKnown) << port;
            EXPECT_EQ(TlsKnownDevices::check(file, "127.0.0.1", port, other, 1).outcome, Outcome::kChanged) << port;
        }
    }
}

// Every advice the known-devices memory gives, done word for word to a file
// as its user keeps it: a byte-order mark, CRLF line ends, tabs between the
// fields, the words in capitals, a zero-padded mode, a comment after the
// entry and a line of comment. Each refusal is followed once; the genuine
// device is then let in with its certificate unchanged, the lines of the
// file not named stay byte for byte, and, wherever the advised mode checks a
// certificate, a second device with another one at that address is still
// refused before the password. The advice never says to remove a line that
// pins a certificate, and a lower mode's advice says what that mode gives
// up, never promising what it does not keep.
TEST(TlsOwnServer, KnownDevicesAdviceDoneToTheLetterLetsTheDeviceIn) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/literal-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string renewed(64, 'c');
    const std::string other(64, 'b');
    const std::string mark = "\xEF\xBB\xBF";
    const std::string comment = "# the hall\r\n";
    constexpr int kNoMode = -1;
    constexpr int kUnreadable = -2;
    // The device's entry at port 8016 as its user keeps it.
    auto entry = [&pinned](int mode) {
        const std::string modeField = mode == kNoMode      ? ""
                                      : mode == kUnreadable ? "\tTLS-MODE\t7"
                                                            : "\tTLS-MODE\t0" + std::to_string(mode);
        return "[127.0.0.1]:8016\tSHA256\t" + pinned + modeField + "   # my recorder\r\n";
    };
    struct Case {
        const char* what;
        int recorded;                 // in the entry
        std::uint16_t port;           // the login refused: 8016, or 8200 held to it
        int offered;                  // the mode it offers
        std::string fingerprint;      // the certificate it shows
        std::vector<const char*> says;  // parts of the refusal
    };
    std::vector<Case> cases;
    const int order[] = {0, 1, 2, 4, 3};
    for (int above = 1; above < 5; ++above) {
        for (int below = 0; below < above; ++below) {
            cases.push_back({"a step down", order[above], 8016, order[below], pinned, {}});
        }
    }
    cases.push_back({"a port held to the entry, to clear", 4, 8200, 0, pinned, {}});
    cases.push_back({"a port held to the entry, to mode 2", 3, 8200, 2, pinned, {}});
    cases.push_back({"a line without its mode, to clear", kNoMode, 8016, 0, pinned, {"by an earlier version"}});
    cases.push_back({"a line without its mode, to mode 1", kNoMode, 8016, 1, pinned,
                     {"If the device really uses TLS mode 1"}});
    cases.push_back({"an unreadable mode", kUnreadable, 8016, 2, pinned, {"cannot be read", "becomes a comment"}});
    cases.push_back({"a renewed certificate", 4, 8016, 4, renewed, {"is not the one recorded"}});
    cases.push_back({"a renewed certificate met at a port held to it", 4, 8200, 4, renewed,
                     {"none of those recorded for its address"}});
    for (const Case& c : cases) {
        const std::string what = std::string(c.what) + ": recorded " + std::to_string(c.recorded) + ", offered " +
                                 std::to_string(c.offered) + " at " + std::to_string(c.port);
        SCOPED_TRACE(what);
        const std::string before = mark + comment + entry(c.recorded) + "[127.0.0.1]:9000\tanother-device\r\n";
        writeKnownDevices(file, before);
        // A login: the mode before anything secret is sent, then the
        // certificate after the handshake (none at mode 0).
        const auto refused = c.fingerprint != pinned
                                 ? TlsKnownDevices::check(file, "127.0.0.1", c.port, c.fingerprint, c.offered)
                                 : TlsKnownDevices::checkMode(file, "127.0.0.1", c.port, c.offered);
        ASSERT_NE(refused.outcome, Outcome::kKnown) << refused.message;
        const std::string& said = refused.message;
        for (const char* part : c.says) EXPECT_NE(said.find(part), std::string::npos) << said;
        EXPECT_EQ(said.find("remove"), std::string::npos) << said;
        EXPECT_EQ(said.find("%09"), std::string::npos) << said;
        // Only a step to mode 0 turns TLS off; a step down to 2 or 4 keeps
        // the login encrypted, and says what it would expose instead.
        if (c.fingerprint == pinned && c.recorded != kUnreadable) {
            EXPECT_EQ(said.find("turning TLS off") != std::string::npos, c.offered == 0) << said;
            EXPECT_EQ(said.find("the login stays encrypted") != std::string::npos, c.offered >= 2) << said;
        }
        if (c.offered < 2 && c.fingerprint == pinned && c.recorded != kUnreadable) {
            // What following it gives up, and no promise it cannot keep.
            EXPECT_NE(said.find("in clear"), std::string::npos) << said;
            EXPECT_EQ(said.find("stays pinned"), std::string::npos) << said;
            EXPECT_EQ(said.find("certificate is still checked") != std::string::npos, c.offered == 1) << said;
            EXPECT_EQ(said.find("no certificate is checked") != std::string::npos, c.offered == 0) << said;
        }
        ASSERT_TRUE(followAdvice(file, said)) << said;
        const std::string after = knownDevicesOf(file);
        // Only the device's line changed, and it still reads as its user wrote it.
        EXPECT_EQ(after.substr(0, mark.size() + comment.size()), mark + comment) << after;
        EXPECT_NE(after.find("\r\n[127.0.0.1]:9000\tanother-device\r\n"), std::string::npos) << after;
        EXPECT_NE(after.find("[127.0.0.1]:8016\tSHA256\t" + c.fingerprint), std::string::npos) << after;
        EXPECT_NE(after.find("# my recorder\r\n"), std::string::npos) << after;
        // The genuine device is let in, and its certificate stays the one pinned.
        const auto mode = TlsKnownDevices::checkMode(file, "127.0.0.1", c.port, c.offered);
        EXPECT_EQ(mode.outcome, Outcome::kKnown) << mode.message << "\n" << after;
        EXPECT_EQ(mode.warning, "");
        if (c.offered != 0) {
            const auto met = TlsKnownDevices::check(file, "127.0.0.1", c.port, c.fingerprint, c.offered);
            EXPECT_TRUE(met.outcome == Outcome::kKnown || met.outcome == Outcome::kAdded) << met.message;
            EXPECT_EQ(TlsKnownDevices::recordMode(file, "127.0.0.1", c.port, c.offered).outcome, Outcome::kKnown);
            // Another device at the address is refused before the login.
            for (const std::uint16_t port : {c.port, std::uint16_t{8300}}) {
                EXPECT_EQ(TlsKnownDevices::check(file, "127.0.0.1", port, other, c.offered).outcome,
                          Outcome::kChanged)
                    << port;
            }
        }
        EXPECT_NE(knownDevicesOf(file).find("[127.0.0.1]:8016\tSHA256\t" + c.fingerprint), std::string::npos);
    }
}

// The file in the shapes its users give it: lines that end in CR alone (some
// editors, converted files), a line end lost between two entries, one
// address whose ports pin the certificates of two devices (written by hand,
// or by an earlier version, without "another-device"), a comment in the
// user's own language, blanks and quote marks around a line, one device
// with two entries. Each refusal is followed word for word by a user who
// only replaces the lines it names by the text it quotes (or adds the line
// it quotes); the genuine devices are then let in, their pins unchanged, a
// device with another certificate at each of their ports is refused, and a
// device met anew is added with the file's own line end.
TEST(TlsOwnServer, KnownDevicesTakeTheFileInTheShapesItsUsersGiveIt) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/shapes-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string a(64, 'a');
    const std::string c(64, 'c');
    const std::string d(64, 'd');
    const std::string other(64, 'b');
    struct Device {
        const char* host;
        std::uint16_t port;
        std::string fingerprint;  // empty: the mode is checked, before any handshake
        int mode;
    };
    struct Shape {
        const char* what;
        std::string written;
        const char* lineEnd;  // what a line added to it ends with
        Device refused;
        std::vector<std::string> says;     // parts of the refusal
        std::vector<int> named;            // the lines its advice replaces
        std::vector<std::string> stays;    // parts of the file once it is followed
        std::vector<Device> genuine;       // let in then
        std::vector<Device> stillRefused;  // modes still refused then
    };
    const std::string hall = "[127.0.0.1]:8016 sha256 " + a + " tls-mode 3 # hall\n";
    const std::string gate = "[127.0.0.1]:8200 sha256 " + d + " tls-mode 3 # gate\n";
    const std::string own =
        "# r\xC3\xA9"
        "corder \xE9\x8C\xB2\xE7\x94\xBB\xE6\xA9\x9F";
    const std::vector<Shape> shapes = {
        {"CR line ends, a comment first: a step down",
         "# my recorders\r[127.0.0.1]:8016 sha256 " + a + " tls-mode 3\r",
         "\r",
         {"127.0.0.1", 8016, "", 2},
         {"line 2"},
         {2},
         {"# my recorders\r[127.0.0.1]:8016 sha256 " + a + " tls-mode 2\r"},
         {{"127.0.0.1", 8016, a, 2}},
         {{"127.0.0.1", 8016, "", 1}}},
        {"CR line ends, a comment first: a new certificate",
         "# my recorders\r[127.0.0.1]:8016 sha256 " + a + " tls-mode 3\r",
         "\r",
         {"127.0.0.1", 8016, other, 3},
         {"is not the one recorded"},
         {2},
         {"# my recorders\r"},
         {{"127.0.0.1", 8016, other, 3}},
         {{"127.0.0.1", 8016, "", 2}}},
        {"a CR inside a line",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 3\r# note\n",
         "\n",
         {"127.0.0.1", 8016, "", 2},
         {},
         {1},
         {"tls-mode 2\r# note\n"},
         {{"127.0.0.1", 8016, a, 2}},
         {}},
        {"two entries run together on one line",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 3 [localhost]:8200 sha256 " + c + " tls-mode 3\n",
         "\n",
         {"localhost", 8200, "", 3},
         {"line 1", "[localhost]:8200"},
         {1},
         {"[127.0.0.1]:8016 sha256 " + a + " tls-mode 3\n[localhost]:8200 sha256 " + c + " tls-mode 3\n"},
         {{"127.0.0.1", 8016, a, 3}, {"localhost", 8200, c, 3}},
         {{"localhost", 8200, "", 2}}},
        {"one address with two certificates: a new one at a third port",
         hall + gate,
         "\n",
         {"127.0.0.1", 8300, c, 3},
         {"port 8016 (", "port 8200 (", "another-device"},
         {},
         {hall + gate},
         {{"127.0.0.1", 8300, c, 3}, {"127.0.0.1", 8016, a, 3}, {"127.0.0.1", 8200, d, 3}},
         {}},
        {"one address with two certificates: a step down at a third port",
         hall + gate,
         "\n",
         {"127.0.0.1", 8300, "", 1},
         {"port 8016 (", "port 8200 ("},
         {},
         {hall + gate},
         {{"127.0.0.1", 8300, a, 1}, {"127.0.0.1", 8016, a, 3}, {"127.0.0.1", 8200, d, 3}},
         {{"127.0.0.1", 8200, "", 1}, {"127.0.0.1", 8016, "", 2}}},
        {"a comment in the user's own language: a step down",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 3 " + own + "\n",
         "\n",
         {"127.0.0.1", 8016, "", 2},
         {"tls-mode 2 " + own + "\""},
         {1},
         {"[127.0.0.1]:8016 sha256 " + a + " tls-mode 2 " + own + "\n"},
         {{"127.0.0.1", 8016, a, 2}},
         {}},
        {"a comment in the user's own language: a new certificate",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 3 " + own + "\n",
         "\n",
         {"127.0.0.1", 8016, c, 3},
         {"tls-mode 3 " + own + "\""},
         {1},
         {"[127.0.0.1]:8016 sha256 " + c + " tls-mode 3 " + own + "\n"},
         {{"127.0.0.1", 8016, c, 3}},
         {}},
        {"what could play tricks on a terminal",
         "[127.0.0.1]:8016 sha256 " + a +
             " tls-mode 3 # hall \xE2\x80\xAE"
             "kcab \x1B[2J \xFF\n",
         "\n",
         {"127.0.0.1", 8016, "", 2},
         {"# hall %E2%80%AEkcab %1B[2J %FF\""},
         {1},
         {"tls-mode 2 # hall %E2%80%AEkcab %1B[2J %FF\n"},
         {{"127.0.0.1", 8016, a, 2}},
         {}},
        {"blanks around the line, quote marks in its comment",
         "  [127.0.0.1]:8016 sha256 " + a + " tls-mode 3 # the \"hall\" cam \t\n",
         "\n",
         {"127.0.0.1", 8016, "", 2},
         {"with \"  [127.0.0.1]:8016", "the \"hall\" cam \t\" (", "characters between the outer quote marks)"},
         {1},
         {"  [127.0.0.1]:8016 sha256 " + a + " tls-mode 2 # the \"hall\" cam \t\n"},
         {{"127.0.0.1", 8016, a, 2}},
         {}},
        {"one device with two entries: the mode that protects most",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 2\n[127.1]:8016 sha256 " + a + " tls-mode 3\n",
         "\n",
         {"127.0.0.1", 8016, "", 2},
         {"(line 2)"},
         {2},
         {"[127.1]:8016 sha256 " + a + " tls-mode 2\n"},
         {{"127.0.0.1", 8016, a, 2}},
         {{"127.0.0.1", 8016, "", 1}}},
        {"one device with two entries: each named",
         "[127.0.0.1]:8016 sha256 " + a + " tls-mode 2\n[127.1]:8016 sha256 " + a + " tls-mode 3\n",
         "\n",
         {"127.0.0.1", 8016, "", 1},
         {},
         {1, 2},
         {"[127.0.0.1]:8016 sha256 " + a + " tls-mode 1\n[127.1]:8016 sha256 " + a + " tls-mode 1\n"},
         {{"127.0.0.1", 8016, a, 1}},
         {}},
    };
    auto let = [&file](const Device& device) {
        return device.fingerprint.empty()
                   ? TlsKnownDevices::checkMode(file, device.host, device.port, device.mode)
                   : TlsKnownDevices::check(file, device.host, device.port, device.fingerprint, device.mode);
    };
    auto admitted = [](const TlsKnownDevices::Result& result) {
        return result.outcome == Outcome::kKnown || result.outcome == Outcome::kAdded;
    };
    // Each shape on its own: one that fails stops only itself.
    auto follow = [&](const Shape& shape) {
        writeKnownDevices(file, shape.written);
        const auto refused = let(shape.refused);
        ASSERT_FALSE(admitted(refused)) << refused.message;
        const std::string& said = refused.message;
        for (const std::string& part : shape.says)
            EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
        // Nothing in it a terminal would act on, and no byte quoted that the
        // file would read otherwise.
        EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](char ch) {
            return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == '\x7F';
        })) << said;
        EXPECT_EQ(said.find("%0D"), std::string::npos) << said;
        EXPECT_EQ(said.find("%C3"), std::string::npos) << said;
        // One piece of advice never rewrites the lines of two certificates.
        std::vector<int> named;
        for (const auto& [number, text] : replacementsIn(said)) {
            named.push_back(number);
            EXPECT_FALSE(text.find(a) != std::string::npos && text.find(d) != std::string::npos) << text;
        }
        EXPECT_EQ(named, shape.named) << said;
        ASSERT_TRUE(followAdvice(file, said)) << said;
        const std::string followed = knownDevicesOf(file);
        for (const std::string& part : shape.stays)
            EXPECT_NE(followed.find(part), std::string::npos) << part << "\n" << followed;
        for (const Device& device : shape.genuine) {
            SCOPED_TRACE(std::string(device.host) + ":" + std::to_string(device.port));
            const auto mode = TlsKnownDevices::checkMode(file, device.host, device.port, device.mode);
            EXPECT_EQ(mode.outcome, Outcome::kKnown) << mode.message << "\n" << followed;
            EXPECT_EQ(mode.warning, "") << followed;
            const auto met = let(device);
            EXPECT_TRUE(admitted(met)) << met.message << "\n" << followed;
            EXPECT_EQ(TlsKnownDevices::recordMode(file, device.host, device.port, device.mode).outcome,
                      Outcome::kKnown);
            EXPECT_FALSE(admitted(TlsKnownDevices::check(file, device.host, device.port,
                                                         other == device.fingerprint ? a : other, device.mode)));
        }
        for (const Device& device : shape.stillRefused) {
            EXPECT_EQ(let(device).outcome, Outcome::kChanged) << device.port << " at " << device.mode;
        }
        // A device met anew: its line ends as the file's lines do.
        const std::string before = knownDevicesOf(file);
        EXPECT_EQ(TlsKnownDevices::check(file, "new.example", 80, a, 1).outcome, Outcome::kAdded);
        EXPECT_EQ(knownDevicesOf(file), before + "[new.example]:80 sha256 " + a + " tls-mode 1" + shape.lineEnd);
        EXPECT_EQ(TlsKnownDevices::check(file, "new.example", 80, a, 1).outcome, Outcome::kKnown);
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        follow(shape);
    }
}

// A line of the mode alone (written while certificates were checked against
// the authorities) pins no certificate: a refusal of a lower mode there
// promises no check of one, and says that none is pinned.
TEST(TlsOwnServer, KnownDevicesPromiseNoCheckOfACertificateTheyDoNotPin) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/mode-alone-" + std::to_string(::getpid()) + "/ovix/known-devices";
    for (const int mode : {0, 1, 2, 4}) {
        SCOPED_TRACE(mode);
        writeKnownDevices(file, "[127.0.0.1]:8016 tls-mode 3\n");
        const auto refused = TlsKnownDevices::checkMode(file, "127.0.0.1", 8016, mode);
        EXPECT_EQ(refused.outcome, Outcome::kChanged);
        EXPECT_EQ(refused.message.find("certificate checked"), std::string::npos) << refused.message;
        EXPECT_EQ(refused.message.find("certificate is still checked"), std::string::npos) << refused.message;
        if (mode != 0) {
            EXPECT_NE(refused.message.find("No certificate of it is pinned"), std::string::npos) << refused.message;
        }
    }
}

// Of a line that cannot be read and holds a fingerprint, the advice never
// says to remove it: removed, it would drop the device's pin, and the next
// login would take any certificate. Where its name and port cannot be read,
// the line is to be mended keeping its fingerprint; a line that pins
// nothing may be mended or removed.
TEST(TlsOwnServer, KnownDevicesNeverAdviseRemovingAPinnedLine) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/unread-pin-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    struct Case {
        std::string line;
        const char* advice;
        std::vector<const char*> says{};  // and what the mended line holds
        const char* never = "\x01";       // nor what does not hold
    };
    const char* const kKeeping = "keeping its fingerprint";
    const char* const kBroken = "its SHA-256 fingerprint written whole";
    const char* const kUnrecorded = "holds its device to TLS mode 2 until a login shows more";
    const Case cases[] = {
        {"[127.0.0.1]:80l6 sha256 " + pinned + " tls-mode 2", "Mend line 1 of ", {kKeeping}},
        {"[127.0.0.1]:8016 sha256 " + pinned.substr(1) + " tls-mode 2", "Mend line 1 of ", {kBroken}, kKeeping},
        {"[127.0.0.1]:8016 sha256 " + pinned + "0 tls-mode 2", "Mend line 1 of ", {kBroken}, kKeeping},
        {"[127.0.0.1]:8016 sha256 " + pinned + " tls-mode 2 hall", "To mend it, replace line 1 of ", {}, kUnrecorded},
        {"[127.0.0.1]:8016 sha256 " + pinned + " tls-mode 9", "To mend it, replace line 1 of ", {kUnrecorded}},
        {"[127.0.0.1]:8016 tls-mode 9", "Mend or remove line 1 of "},
        // A line of many fields past the entry's: mended at once all the same.
        {"[127.0.0.1]:8016 sha256 " + pinned + " tls-mode 2" +
             [] {
                 std::string words;
                 for (int i = 0; i < 100000; ++i) words += " x";
                 return words;
             }(),
         "To mend it, replace line 1 of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 120));
        writeKnownDevices(file, c.line + "\n");
        const auto refused = TlsKnownDevices::checkMode(file, "127.0.0.1", 8016, 2);
        EXPECT_EQ(refused.outcome, Outcome::kUnusable);
        EXPECT_NE(refused.message.find(c.advice), std::string::npos) << refused.message;
        for (const char* part : c.says) EXPECT_NE(refused.message.find(part), std::string::npos) << refused.message;
        EXPECT_EQ(refused.message.find(c.never), std::string::npos) << refused.message;
        const bool pins = c.line.find("sha256") != std::string::npos;
        EXPECT_EQ(refused.message.find("remove") == std::string::npos ||
                      refused.message.find("removed, a line that holds one drops its device's pin") !=
                          std::string::npos,
                  pins)
            << refused.message;
        // The same advice where the line is about another device.
        const auto warned = TlsKnownDevices::checkMode(file, "127.0.0.2", 8016, 2);
        EXPECT_EQ(warned.outcome, Outcome::kKnown);
        EXPECT_NE(warned.warning.find(c.advice), std::string::npos) << warned.warning;
    }
}

// A line rewritten for the mode its device showed changes in its mode's
// digits alone, or gains "tls-mode N" after its last field when it had no
// mode: the name as spelled, the port's zeros, the words' case, the blanks,
// the comment and the line's end stay as the user wrote them, and so does
// every other line. A byte-order mark that an editor left at the start of
// the file is read past and kept.
TEST(TlsOwnServer, KnownDevicesRewriteNothingButTheMode) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string file = keys().dir + "/as-written-" + std::to_string(::getpid()) + "/ovix/known-devices";
    const std::string pinned(64, 'a');
    const std::string capitals(64, 'A');
    const std::string other(64, 'b');
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        const char* host;
        std::uint16_t port;
        std::string written;  // raised to mode 3, it reads
        std::string raised;
        bool pins;  // it pins a certificate (pinned)
    };
    const Case cases[] = {
        {"the words in capitals", "cam.example", 8016, "[cam.example]:8016 SHA256 " + capitals + " TLS-MODE 2",
         "[cam.example]:8016 SHA256 " + capitals + " TLS-MODE 3", true},
        {"a port with leading zeros", "cam.example", 42927, "[cam.example]:042927 sha256 " + pinned + " tls-mode 2",
         "[cam.example]:042927 sha256 " + pinned + " tls-mode 3", true},
        {"an address in a short form", "127.0.0.1", 42927, "[127.1]:42927 sha256 " + pinned + " tls-mode 1",
         "[127.1]:42927 sha256 " + pinned + " tls-mode 3", true},
        {"an IPv4-mapped address", "127.0.0.1", 8016, "[::FFFF:127.0.0.1]:8016 sha256 " + pinned + " tls-mode 2",
         "[::FFFF:127.0.0.1]:8016 sha256 " + pinned + " tls-mode 3", true},
        {"a name in capitals with its final dot", "cam.example", 8016,
         "[Cam.Example.]:8016 sha256 " + pinned + " tls-mode 2", "[Cam.Example.]:8016 sha256 " + pinned + " tls-mode 3",
         true},
        {"an escaped name", "front door", 80, "[Front%20Door]:80 sha256 " + pinned + " tls-mode 2",
         "[Front%20Door]:80 sha256 " + pinned + " tls-mode 3", true},
        {"tabs, a comment and a carriage return", "cam.example", 8016,
         "\t[cam.example]:8016\tsha256\t" + pinned + "\ttls-mode\t2\t# the hall\r",
         "\t[cam.example]:8016\tsha256\t" + pinned + "\ttls-mode\t3\t# the hall\r", true},
        {"a mode with leading zeros", "cam.example", 8016, "[cam.example]:8016 sha256 " + pinned + " tls-mode 0002",
         "[cam.example]:8016 sha256 " + pinned + " tls-mode 3", true},
        {"no mode", "cam.example", 8016, "[cam.example]:8016  sha256  " + pinned,
         "[cam.example]:8016  sha256  " + pinned + " tls-mode 3", true},
        {"no mode, and a comment", "cam.example", 8016, "[cam.example]:8016 sha256 " + pinned + "\t# the hall\r",
         "[cam.example]:8016 sha256 " + pinned + " tls-mode 3\t# the hall\r", true},
        {"a line of the mode alone", "gate.example", 443, "[Gate.Example]:0443 TLS-Mode 2  # met with authorities",
         "[Gate.Example]:0443 TLS-Mode 3  # met with authorities", false},
    };
    const std::string following = "\n[other.example]:80 sha256 " + other + " tls-mode 4 # the yard\n";
    for (const Case& c : cases) {
        // After a comment; and first in the file, after a byte-order mark.
        for (const std::string& before : {std::string("# recorders\r\n"), mark}) {
            SCOPED_TRACE(std::string(c.what) + (before == mark ? ", after a byte-order mark" : ""));
            const std::string written = before + c.written + following;
            const std::string raised = before + c.raised + following;
            writeKnownDevices(file, written);
            if (c.pins) {
                EXPECT_EQ(TlsKnownDevices::check(file, c.host, c.port, other, 1).outcome, Outcome::kChanged);
                EXPECT_EQ(TlsKnownDevices::checkMode(file, c.host, c.port, 0).outcome, Outcome::kChanged);
                EXPECT_EQ(knownDevicesOf(file), written);
                EXPECT_EQ(TlsKnownDevices::check(file, c.host, c.port, pinned, 3).outcome, Outcome::kKnown);
                EXPECT_EQ(knownDevicesOf(file), raised);
                writeKnownDevices(file, written);
            }
            EXPECT_EQ(TlsKnownDevices::recordMode(file, c.host, c.port, 3).outcome, Outcome::kKnown);
            EXPECT_EQ(knownDevicesOf(file), raised);
            EXPECT_EQ(TlsKnownDevices::checkMode(file, c.host, c.port, 2).outcome, Outcome::kChanged);
            // Another device is a first contact, added after what stands.
            EXPECT_EQ(TlsKnownDevices::check(file, "new.example", 80, pinned, 1).outcome, Outcome::kAdded);
            EXPECT_EQ(knownDevicesOf(file), raised + "[new.example]:80 sha256 " + pinned + " tls-mode 1\n");
        }
    }
    // A file of the mark alone: the first entry follows it.
    writeKnownDevices(file, mark);
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, pinned, 1).outcome, Outcome::kAdded);
    EXPECT_EQ(knownDevicesOf(file), mark + "[cam.example]:8016 sha256 " + pinned + " tls-mode 1\n");
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, pinned, 1).outcome, Outcome::kKnown);
}

// A check waits for the file's lock no longer than its deadline: a lock that
// another process keeps (a hung or stopped login) refuses the device with a
// message naming the file and the holder, and leaves the file as it was.
TEST(TlsOwnServer, KnownDevicesLockedByAnotherProcessRefuseAtTheDeadline) {
    using Outcome = TlsKnownDevices::Outcome;
    const std::string state = keys().dir + "/locked-" + std::to_string(::getpid());
    const std::string file = state + "/ovix/known-devices";
    std::filesystem::remove_all(state);
    const std::string fingerprint(64, 'a');
    ASSERT_EQ(TlsKnownDevices::check(file, "cam.example", 8016, fingerprint, 2).outcome, Outcome::kAdded);
    OvixTest::LockHolder holder(state + "/ovix", LOCK_EX);
    ASSERT_TRUE(holder.holding());
    for (const std::uint16_t port : {8016, 8017}) {
        const auto result =
            TlsKnownDevices::check(file, "cam.example", port, fingerprint, 2, Platform::Deadline::in(200));
        EXPECT_EQ(result.outcome, Outcome::kUnusable) << port;
        EXPECT_EQ(result.message.rfind("the known-devices file " + file + " is locked by another process (waited ", 0),
                  0u)
            << result.message;
    }
    holder.release();
    EXPECT_EQ(readFile(file), "[cam.example]:8016 sha256 " + fingerprint + " tls-mode 2\n");
    EXPECT_EQ(TlsKnownDevices::check(file, "cam.example", 8017, fingerprint, 2, Platform::Deadline::in(0)).outcome,
              Outcome::kAdded);
}

TEST(TlsOwnServer, KnownDevicesFileLivesInTheStateFolder) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    Saved saved[] = {{"XDG_STATE_HOME", "", false}, {"HOME", "", false}};
    for (Saved& s : saved) {
        if (const char* v = std::getenv(s.name)) {
            s.value = v;
            s.set = true;
        }
    }
    ::setenv("XDG_STATE_HOME", "/state/here", 1);
    EXPECT_EQ(TlsKnownDevices::defaultPath(), "/state/here/ovix/known-devices");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not an absolute path: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(TlsKnownDevices::defaultPath(), "/home/someone/.local/state/ovix/known-devices");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(TlsKnownDevices::defaultPath(), "/home/someone/.local/state/ovix/known-devices");
    for (const Saved& s : saved) {
        if (s.set) {
            ::setenv(s.name, s.value.c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
    TlsVerify verify = TlsVerify::kNone;
    EXPECT_TRUE(parseTlsVerify("pin", verify));
    EXPECT_EQ(verify, TlsVerify::kPin);
    EXPECT_TRUE(parseTlsVerify("ca", verify));
    EXPECT_EQ(verify, TlsVerify::kCa);
    EXPECT_TRUE(parseTlsVerify("none", verify));
    EXPECT_EQ(verify, TlsVerify::kNone);
    EXPECT_FALSE(parseTlsVerify("PIN", verify));
    EXPECT_FALSE(parseTlsVerify("", verify));
}

TEST(TlsOwnServer, MinimumVersionIsASetting) {
    ASSERT_TRUE(keys().ok);
    initializeSslLibrary();
    ASSERT_TRUE(createSslServerContext(keys().cert.c_str(), keys().key.c_str()));
    freeSslContext();
    TlsClientSettings settings;
    settings.minProtocolVersion = 0x0304;  // TLS 1.3 only
    setTlsClientSettings(settings);
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    {
        // A partial-mode connection is held to TLS 1.2, which this client
        // context refuses: the handshake fails instead of silently mixing.
        Pair pair;
        ASSERT_TRUE(pair.client.initSslConnect(true));
        ASSERT_TRUE(pair.served.initSslAccept());
        EXPECT_FALSE(handshakePair(pair.client, pair.served));
    }
    {
        Pair pair;
        ASSERT_TRUE(pair.client.initSslConnect());
        ASSERT_TRUE(pair.served.initSslAccept());
        EXPECT_TRUE(handshakePair(pair.client, pair.served));
        EXPECT_EQ(pair.client.tlsVersion(), 0x0304);
    }
    freeSslContext();
    setTlsClientSettings(TlsClientSettings{});
    ASSERT_TRUE(createSslContext(false, nullptr, nullptr, nullptr));
    freeSslServerContext();
}

TEST(TlsContext, HandshakeStepsStopWhenAnotherThreadCloses) {
    initializeSslLibrary();
    createSslContext(false, nullptr, nullptr, nullptr);
    // A server that accepts but never answers the client hello.
    ServerSocketChannel listener;
    listener.open(kIPv4);
    listener.bind(0, 4, htonl(INADDR_LOOPBACK), kIPv4);
    NonBlockingSocketChannel channel;
    connectTo(channel, listener.boundPort());
    SocketChannel served;
    ASSERT_TRUE(listener.accept(served));
    ASSERT_TRUE(channel.initSslConnect());

    std::atomic<bool> started{false};
    std::atomic<int> last{0};
    std::thread stepper([&] {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        int r = 0;
        while (r == 0 && std::chrono::steady_clock::now() < until) {
            r = channel.sslConnect();
            started.store(true);
            if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        last.store(r);
    });
    while (!started.load()) std::this_thread::yield();
    channel.close();
    stepper.join();
    EXPECT_EQ(last.load(), -1);
    EXPECT_FALSE(channel.isTlsEstablished());
    served.close();
    listener.close();
}
