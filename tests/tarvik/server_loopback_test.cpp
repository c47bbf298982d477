// A client facade logs in to a server facade over 127.0.0.1, each on its own
// select dispatcher: the archive login with a real product description, the
// legacy login, the OEM rule's replies, a wrong password, the connection
// limit, a dispatcher without a free channel, and echo and time sync in both
// directions.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/text/G2Secret.h"
#include "pemra/ChannelConfig.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "support/Eventually.h"
#include "support/HelloGolden.h"
#include "support/ServerTestSupport.h"
#include "support/TestClientFacade.h"
#include "tarvik/ClientPacketAnalyzer.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/Packets.h"
#include "tarvik/TarvikException.h"

using namespace Ovix;
using namespace OvixTest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kIdleTimeout = 20000;

// A plain TCP client of the device that sends what it is given and never
// reads a reply.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::vector<std::uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // True once the device has closed the connection (within 20 seconds).
    bool closedByDevice() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t byte = 0;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A login over a plain socket: the short hello, its reply, a legacy login,
// its result. The socket (still open, -1 when none could be made); failed is
// 0 when every step went through, else the step that failed (1 the connect,
// 2 the hello reply, 3 the login result).
int openLogin(std::uint16_t port, const std::vector<std::uint8_t>& hello, const std::vector<std::uint8_t>& login,
              int& failed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    failed = 1;
    if (fd < 0) return -1;
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const auto exchange = [fd](const std::vector<std::uint8_t>& request) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        std::uint8_t header[8];
        std::size_t need = sizeof header;
        std::size_t bodyLength = 0;
        bool inBody = false;
        std::vector<std::uint8_t> body;
        while (need > 0) {
            std::uint8_t* into = inBody ? body.data() + (bodyLength - need) : header + (sizeof header - need);
            const ssize_t n = ::recv(fd, into, need, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            need -= static_cast<std::size_t>(n);
            if (need == 0 && !inBody) {
                bodyLength = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::size_t>(header[7]) << 24;
                if (bodyLength > (1u << 20)) return false;
                body.resize(bodyLength);
                need = bodyLength;
                inBody = true;
            }
        }
        return true;
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        failed = 1;
    } else if (!exchange(hello)) {
        failed = 2;
    } else if (!exchange(login)) {
        failed = 3;
    } else {
        failed = 0;
    }
    return fd;
}

// Closes a socket with a reset.
void closeWithReset(int fd) {
    if (fd < 0) return;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// One login over a plain socket (openLogin), then a close with a reset. 0
// when every step went through, else the step that failed.
int rawLogin(std::uint16_t port, const std::vector<std::uint8_t>& hello, const std::vector<std::uint8_t>& login) {
    int failed = 0;
    closeWithReset(openLogin(port, hello, login, failed));
    return failed;
}

// The legacy login request of the raw logins.
std::vector<std::uint8_t> legacyLoginRequest() {
    LoginCredential credential;
    credential.setUserPassword("admin", "1234");
    Packet p;
    ClientPacketAnalyzer analyzer;
    if (!analyzer.makeLegacyLoginRequest(p, credential, Packet::kPTypeNew)) return {};
    return std::vector<std::uint8_t>(p.buffer(), p.buffer() + p.totalLength());
}

// A client facade that also records time-sync responses.
class TimeSyncClient : public TestClientFacade {
public:
    using TestClientFacade::TestClientFacade;
    ~TimeSyncClient() override { stop(); }

    void onTimeSyncResponse(std::int32_t handle, const TimeSyncRecord& record) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            responses_.emplace_back(handle, record);
        }
        changed_.notify_all();
    }
    std::int32_t timeSyncValue() override { return 1234; }
    void onType425(std::int32_t, Bytes bytes) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blockSizes_.push_back(bytes.size());
        }
        changed_.notify_all();
    }

    bool waitForResponses(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return responses_.size() >= n; });
    }
    std::vector<std::pair<std::int32_t, TimeSyncRecord>> responses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_;
    }
    // The byte counts of the 425 answers, once n have come (20 s at most).
    std::vector<std::size_t> blockSizes(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return blockSizes_.size() >= n; });
        return blockSizes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::int32_t, TimeSyncRecord>> responses_;
    std::vector<std::size_t> blockSizes_;
};

// A server and a client facade on loopback.
class Loopback {
public:
    // completionPort: the server runs on a completion-port dispatcher.
    explicit Loopback(std::int32_t serverChannels = 4, std::int32_t serverContexts = -1,
                      bool completionPort = false)
        : serverDispatcher(makeServerDispatcher(serverContexts < 0 ? serverChannels : serverContexts, completionPort)),
          clientDispatcher(4, 0, G2String(u"SimClient"), 65536, 4096),
          server(std::make_unique<TestServerFacade>(serverChannels, *serverDispatcher, kIdleTimeout)),
          client(std::make_unique<TimeSyncClient>(4, clientDispatcher, kIdleTimeout)) {
        clientDispatcher.setPassTimeout(100);
        server->product = makeNvr(16);
    }

    static std::unique_ptr<Dispatcher> makeServerDispatcher(std::int32_t contexts, bool completionPort) {
        if (completionPort) {
            auto d = std::make_unique<IOCPDispatcher>(contexts, 2, ChannelConfig{65536, false, 1024},
                                                      ChannelConfig{4096, false, 1024}, 0, G2String(u"SimServer"));
            d->setPassTimeout(100);
            return d;
        }
        auto d = std::make_unique<SelectDispatcher>(contexts, 2, G2String(u"SimServer"), 65536, 4096);
        d->setPassTimeout(100);
        return d;
    }
    ~Loopback() {
        client.reset();
        server.reset();
    }

    void start() {
        ASSERT_TRUE(server->startServer(0, 0, ServerFacade::loopbackAddress(), false));
        port = server->boundPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client->start());
    }

    ConnectInfo info(const char* password = "1234", std::int32_t oem = 0, std::int32_t productCode = 1) const {
        VersionInfo version;
        version.productType = 6;
        version.productCode = productCode;
        version.versionText = u"0100";
        version.oemCode = oem;
        return ConnectInfo(G2String(u"127.0.0.1"), port, G2String(u"admin"),
                           G2Secret::decode(password, G2Locale::Utf8), version, 0, 0, 0, 0,
                           5000, 0, 0, nullptr, nullptr);
    }

    // Connects and waits for the login to end: the snapshot when it logged
    // in, else the disconnect.
    struct Outcome {
        bool connected = false;
        ConnectedSnapshot snapshot;
        DisconnectEvent disconnect;
    };
    Outcome login(const ConnectInfo& connectInfo) {
        Outcome outcome;
        const std::size_t connectsBefore = client->connects().size();
        const std::size_t disconnectsBefore = client->disconnects().size();
        const std::int32_t handle = client->connect(connectInfo, 7);
        EXPECT_GE(handle, 0);
        if (handle < 0) return outcome;
        const bool ended = eventually([&] {
            return client->connects().size() > connectsBefore || client->disconnects().size() > disconnectsBefore;
        });
        if (!ended) {
            ADD_FAILURE() << "the login did not end";
            return outcome;
        }
        const auto connects = client->connects();
        if (connects.size() > connectsBefore) {
            outcome.connected = true;
            outcome.snapshot = connects.back();
        } else {
            outcome.disconnect = client->disconnects().back();
        }
        return outcome;
    }

    std::unique_ptr<Dispatcher> serverDispatcher;
    SelectDispatcher clientDispatcher;
    std::unique_ptr<TestServerFacade> server;
    std::unique_ptr<TimeSyncClient> client;
    std::uint16_t port = 0;
};

}  // namespace

TEST(ServerLoopback, ArchiveLoginWithProductDescription) {
    ScopedProductServices services;
    Loopback loop;
    loop.server->setLoginResultFlags(0x5);
    loop.start();
    const Loopback::Outcome outcome = loop.login(loop.info());
    ASSERT_TRUE(outcome.connected) << "reason " << outcome.disconnect.reason;
    const ConnectedSnapshot& s = outcome.snapshot;

    // What the device said in its hello reply.
    EXPECT_EQ(s.remoteVersion.productType, 10);
    EXPECT_EQ(s.remoteVersion.versionText, G2String(u"0412"));
    EXPECT_EQ(s.ports, loop.server->network().ports);
    ASSERT_NE(s.product, nullptr);
    auto* nvr = dynamic_cast<G2ProductInfo_NVR*>(s.product.get());
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->deviceCaps.cameraCount, 16);
    EXPECT_EQ(s.nonceText.length(), 32u);

    // The login: the archive form with the nonce, granted with the flags.
    EXPECT_EQ(s.loginResult, 3);
    EXPECT_EQ(s.loginFlags, 0x5 * 4 + 3);
    EXPECT_EQ(s.authorities, (std::set<std::uint32_t>{1, 2, 4, 16}));
    ASSERT_TRUE(loop.server->waitForAccepted(1));
    const auto logins = loop.server->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, 2);
    EXPECT_EQ(logins[0].user, "admin");
    EXPECT_EQ(logins[0].nonce, s.nonceText);
    EXPECT_EQ(logins[0].clientKey, loop.client->publicKeyText());
    EXPECT_EQ(loop.server->accepted(), std::vector<std::int32_t>{logins[0].handle});
    EXPECT_EQ(loop.server->serverSessionByHandle(logins[0].handle).status(), CommonSession::kConnected);

    // A local disconnect of the client reaches both ends.
    loop.client->disconnect(s.handle, false, false);
    ASSERT_TRUE(loop.client->waitForDisconnects(1));
    EXPECT_EQ(loop.client->disconnects()[0].reason, 1);
    ASSERT_TRUE(loop.server->waitForDisconnects(1));
    EXPECT_EQ(loop.server->disconnects()[0].handle, logins[0].handle);
}

TEST(ServerLoopback, LegacyLogin) {
    struct Row {
        bool remoteProduct;  // the device's product takes the archive login: the password arrives hashed
        std::int32_t method;
    };
    // The client reads the product as a plain description, so it logs in
    // with the legacy form.
    ScopedProductServices plain(false);
    for (const Row row : {Row{true, 1}, Row{false, 0}}) {
        SCOPED_TRACE(row.remoteProduct);
        Loopback loop;
        loop.server->setLegacyLoginAllowed(true);
        if (!row.remoteProduct) loop.server->product = std::make_unique<G2ProductInfo>(2, 1, 1000, 0, G2String(u"x"));
        loop.start();
        const Loopback::Outcome outcome = loop.login(loop.info());
        ASSERT_TRUE(outcome.connected) << "reason " << outcome.disconnect.reason;
        const auto logins = loop.server->logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].method, row.method);
        EXPECT_EQ(logins[0].password.size(), row.method == 1 ? 64u : 4u);
    }
    // Without the legacy login the device closes without a reply.
    Loopback loop;
    loop.start();
    const Loopback::Outcome outcome = loop.login(loop.info());
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(loop.server->logins().empty());
}

TEST(ServerLoopback, OemRuleDrivesTheHelloReplies) {
    struct Row {
        std::int32_t clientOem;
        std::int32_t clientCode;  // the product code (the protocol code of OEM 0)
        std::uint32_t serverOem;
        bool loggedIn;
        std::int32_t firstKey;  // the first reply's key
    };
    const Row rows[] = {
        {0, 1, 0, true, 20},        // neither side restricted
        {140, 1, 140, true, 23},    // 15000 / 140: extended hello, accepted
        {141, 1, 140, true, 23},    // 15001 / 140
        {150, 1, 140, false, 23},   // 18000 / 140: extended hello, refused
        {0, 10000, 140, false, 25}, // 10000 / 140: refused at once
        {170, 1, 490, true, 20},    // 22000 / 490: one side restricted, compatible
        {1, 1, 171, true, 20},      // 10000 / 171
        {150, 1, 0, false, 25},     // 18000 / 0: the OEM client is refused
    };
    ScopedProductServices services;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.clientOem << "/" << row.clientCode << " -> " << row.serverOem);
        Loopback loop;
        loop.server->setServerOemCode(row.serverOem);
        loop.start();
        const Loopback::Outcome outcome = loop.login(loop.info("1234", row.clientOem, row.clientCode));
        EXPECT_EQ(outcome.connected, row.loggedIn) << "reason " << outcome.disconnect.reason;
        if (!row.loggedIn) {
            EXPECT_EQ(outcome.disconnect.reason, 3);
        }
        // The client may see the reply (or the close after it) before the
        // server's send completion has recorded it.
        ASSERT_TRUE(loop.server->waitForSends(row.firstKey == 23 ? 2u : 1u));
        const auto keys = loop.server->sentKeys();
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys[0], row.firstKey);
        if (row.firstKey == 23) {
            // Then the type-25 reply (key 0).
            ASSERT_GE(keys.size(), 2u);
            EXPECT_EQ(keys[1], 0);
        }
        EXPECT_EQ(loop.server->logins().size(), row.loggedIn ? 1u : 0u);
    }
}

TEST(ServerLoopback, WrongPasswordIsRefusedWithReason4) {
    ScopedProductServices services;
    Loopback loop;
    loop.start();
    const Loopback::Outcome outcome = loop.login(loop.info("wrong"));
    ASSERT_FALSE(outcome.connected);
    EXPECT_EQ(outcome.disconnect.reason, 4);
    EXPECT_FALSE(outcome.disconnect.connectedBefore);
    EXPECT_EQ(loop.server->logins().size(), 1u);
    EXPECT_TRUE(loop.server->accepted().empty());
    // The device closes the refused connection.
    ASSERT_TRUE(loop.server->waitForDisconnects(1));
    EXPECT_EQ(loop.server->handleCount(), 0);
    // The right password still works afterwards.
    EXPECT_TRUE(loop.login(loop.info()).connected);
}

TEST(ServerLoopback, ConnectionLimitRefusesOneMoreAndAcceptsAgainAfterAClose) {
    struct Row {
        std::int32_t channels;
        std::int32_t limit;  // 0: the channel count
    };
    ScopedProductServices services;
    for (const Row row : {Row{2, 0}, Row{4, 2}}) {
        SCOPED_TRACE(testing::Message() << row.channels << "/" << row.limit);
        Loopback loop(row.channels);
        if (row.limit != 0) loop.server->setConnectionLimit(row.limit);
        loop.start();
        const std::int32_t limit = row.limit != 0 ? row.limit : row.channels;
        std::vector<std::int32_t> handles;
        for (std::int32_t i = 0; i < limit; ++i) {
            const Loopback::Outcome outcome = loop.login(loop.info());
            ASSERT_TRUE(outcome.connected);
            handles.push_back(outcome.snapshot.handle);
        }
        ASSERT_TRUE(loop.server->waitForAccepted(static_cast<std::size_t>(limit)));
        // One more is closed without any reply.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Loopback::Outcome refused = loop.login(loop.info());
            EXPECT_FALSE(refused.connected);
            EXPECT_FALSE(refused.disconnect.connectedBefore);
        }
        EXPECT_EQ(loop.server->accepted().size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(loop.server->logins().size(), static_cast<std::size_t>(limit));
        // After one closes, the next is served again.
        loop.client->disconnect(handles[0], false, false);
        ASSERT_TRUE(loop.server->waitForDisconnects(1));
        const Loopback::Outcome again = loop.login(loop.info());
        EXPECT_TRUE(again.connected);
        EXPECT_TRUE(loop.server->waitForAccepted(static_cast<std::size_t>(limit) + 1));
    }
}

TEST(ServerLoopback, ConnectionsThatDoNotLogInInTimeAreClosed) {
    ScopedProductServices services;
    for (const bool completionPort : {false, true}) {
        SCOPED_TRACE(completionPort ? "completion port" : "select");
        // Two channels, both taken by connections that never log in: three
        // header bytes, and nothing at all. The idle time-out (20 s) alone
        // would keep every login out until it ran out.
        Loopback loop(2, -1, completionPort);
        loop.server->setLoginDeadline(200);
        loop.start();
        // The client's key pair is made before: made by the first login, it
        // could take longer than the deadline on a slow (sanitized) build.
        EXPECT_FALSE(loop.client->publicKeyText().isEmpty());
        const Loopback::Outcome early = loop.login(loop.info());
        ASSERT_TRUE(early.connected);
        RawPeer headerBytes(loop.port);
        RawPeer silent(loop.port);
        ASSERT_TRUE(headerBytes.connected() && silent.connected());
        ASSERT_TRUE(headerBytes.send({0x10, 0x00, 0x00}));
        EXPECT_TRUE(headerBytes.closedByDevice());
        EXPECT_TRUE(silent.closedByDevice());
        // Their channels serve logins again (a login may still find one
        // being freed, and is then refused: a few tries).
        Loopback::Outcome later;
        for (int attempt = 0; attempt < 20 && !later.connected; ++attempt) later = loop.login(loop.info());
        EXPECT_TRUE(later.connected) << "reason " << later.disconnect.reason;
        // The connection that logged in before is not touched by the deadline.
        for (const DisconnectEvent& d : loop.client->disconnects()) EXPECT_NE(d.handle, early.snapshot.handle);
    }
}

// Connections that reset right after their connect: the server may see each
// one end while the channel it held is being taken for the next. Every
// channel must come free again, and the server must go on serving logins.
TEST(ServerLoopback, ConnectionsResetAtOnceLeaveEveryChannelFree) {
    ScopedProductServices services;
    for (const bool completionPort : {false, true}) {
        SCOPED_TRACE(completionPort ? "completion port" : "select");
        Loopback loop(2, -1, completionPort);
        loop.start();
        constexpr int kThreads = 4;
        constexpr int kResetsEach = 150;
        std::vector<std::thread> floods;
        for (int t = 0; t < kThreads; ++t) {
            floods.emplace_back([port = loop.port] {
                for (int i = 0; i < kResetsEach; ++i) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    a.sin_port = htons(port);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                        const linger reset{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    }
                    ::close(fd);
                }
            });
        }
        for (std::thread& t : floods) t.join();
        EXPECT_TRUE(eventually([&] { return loop.server->handleCount() == 0; }))
            << loop.server->handleCount() << " handles held";
        // Both channels serve logins at once (a login may still find a
        // channel being freed after its handle went, and is then refused:
        // a few tries; a channel never freed refuses every one).
        const auto loginSoon = [&] {
            Loopback::Outcome outcome;
            for (int attempt = 0; attempt < 20 && !outcome.connected; ++attempt) outcome = loop.login(loop.info());
            return outcome;
        };
        const Loopback::Outcome first = loginSoon();
        const Loopback::Outcome second = loginSoon();
        EXPECT_TRUE(first.connected) << "reason " << first.disconnect.reason;
        EXPECT_TRUE(second.connected) << "reason " << second.disconnect.reason;
    }
}

TEST(ServerLoopback, ConnectionWithoutADispatcherChannelIsClosed) {
    ScopedProductServices services;
    // Two facade channels but one connection channel in the dispatcher.
    Loopback loop(2, 1);
    loop.start();
    ASSERT_TRUE(loop.login(loop.info()).connected);
    const Loopback::Outcome refused = loop.login(loop.info());
    EXPECT_FALSE(refused.connected);
    EXPECT_EQ(loop.server->accepted().size(), 1u);
    EXPECT_EQ(loop.server->handleCount(), 1);
}

TEST(ServerLoopback, EchoAndTimeSyncBothWays) {
    ScopedProductServices services;
    Loopback loop;
    loop.start();
    const Loopback::Outcome outcome = loop.login(loop.info());
    ASSERT_TRUE(outcome.connected);
    ASSERT_TRUE(loop.server->waitForAccepted(1));
    const std::int32_t clientHandle = outcome.snapshot.handle;
    const std::int32_t serverHandle = loop.server->accepted()[0];

    // Client to device.
    loop.client->sendEchoRequest(clientHandle, 0x11223344);
    ASSERT_TRUE(eventually([&] { return !loop.client->echoReplies().empty(); }));
    EXPECT_EQ(loop.client->echoReplies(), std::vector<std::uint32_t>{0x11223344});
    loop.client->sendTimeSyncRequest(clientHandle);
    ASSERT_TRUE(loop.client->waitForResponses(1));
    EXPECT_EQ(loop.client->responses()[0].first, clientHandle);
    EXPECT_EQ(loop.client->responses()[0].second[8], 4321u);  // the device's time-sync value

    // Device to client.
    loop.server->sendEchoRequest(serverHandle, 0x55667788);
    ASSERT_TRUE(eventually([&] { return !loop.server->echoReplies().empty(); }));
    ASSERT_EQ(loop.server->echoReplies().size(), 1u);
    EXPECT_EQ(loop.server->echoReplies()[0], (std::pair<std::int32_t, std::uint32_t>{serverHandle, 0x55667788}));
    loop.server->sendTimeSyncRequest(serverHandle);
    ASSERT_TRUE(eventually([&] { return !loop.server->timeSyncs().empty(); }));
    ASSERT_EQ(loop.server->timeSyncs().size(), 1u);
    EXPECT_EQ(loop.server->timeSyncs()[0].first, serverHandle);
    EXPECT_EQ(loop.server->timeSyncs()[0].second[8], 1234u);  // the client's time-sync value
}

// The server's connections hold 65,536 bytes on their way: an answer that
// fills them goes out; one byte more could never be queued, and instead of
// leaving its client waiting the connection is closed, once what is queued
// has left. The responder learns the answer's length.
TEST(ServerLoopback, AnAnswerLongerThanTheSendQueueClosesItsConnection) {
    ScopedProductServices services;
    Loopback loop;
    loop.start();
    ASSERT_TRUE(loop.login(loop.info()).connected);
    ASSERT_TRUE(loop.server->waitForAccepted(1));
    const std::int32_t handle = loop.server->accepted()[0];
    ServerFacade& server = *loop.server;
    const std::uint32_t largest = server.largestAnswerBody(handle);
    EXPECT_EQ(largest, 65536u - 10 - 8);
    // The answer's body is the block's u32 count, then the block.
    const std::vector<std::uint8_t> block(largest - 4 + 1, 0x5A);
    server.respond<Packets::Type425>(handle, ServerFacade::Bytes(block.data(), block.size() - 1));
    try {
        server.respond<Packets::Type425>(handle, ServerFacade::Bytes(block));
        ADD_FAILURE() << "an answer longer than the queue was taken";
    } catch (const QueueOverflowException& e) {
        EXPECT_EQ(e.value(), static_cast<std::int32_t>(8 + largest + 1));
    }
    ASSERT_TRUE(loop.server->waitForDisconnects(1));
    EXPECT_EQ(loop.server->disconnects()[0].reason, CommonSession::kReasonLocalClose);
    EXPECT_TRUE(loop.client->waitForDisconnects(1));
    EXPECT_EQ(loop.client->blockSizes(1), std::vector<std::size_t>{block.size() - 1});
}

TEST(ServerLoopback, StopClosesEveryConnection) {
    ScopedProductServices services;
    Loopback loop;
    loop.start();
    ASSERT_TRUE(loop.login(loop.info()).connected);
    ASSERT_TRUE(loop.login(loop.info()).connected);
    loop.server->stop();
    EXPECT_TRUE(loop.client->waitForDisconnects(2));
    for (const DisconnectEvent& d : loop.client->disconnects()) EXPECT_TRUE(d.connectedBefore);
}

TEST(ServerLoopback, CompletionPortDispatcherServesAsWell) {
    ScopedProductServices services;
    Loopback loop(2, -1, true);
    loop.server->setConnectionLimit(1);
    loop.start();
    const Loopback::Outcome first = loop.login(loop.info());
    ASSERT_TRUE(first.connected) << "reason " << first.disconnect.reason;
    ASSERT_TRUE(loop.server->waitForAccepted(1));
    EXPECT_FALSE(loop.login(loop.info()).connected);
    EXPECT_FALSE(loop.login(loop.info("wrong")).connected);

    const std::int32_t serverHandle = loop.server->accepted()[0];
    loop.server->sendEchoRequest(serverHandle, 99);
    ASSERT_TRUE(eventually([&] { return !loop.server->echoReplies().empty(); }));
    loop.client->sendEchoRequest(first.snapshot.handle, 98);
    ASSERT_TRUE(eventually([&] { return !loop.client->echoReplies().empty(); }));

    loop.client->disconnect(first.snapshot.handle, false, false);
    ASSERT_TRUE(loop.server->waitForDisconnects(1));
    const Loopback::Outcome again = loop.login(loop.info());
    EXPECT_TRUE(again.connected) << "reason " << again.disconnect.reason;
    EXPECT_EQ(loop.server->logins().size(), 2u);
}

// Many clients log in at once, each closing with a reset as soon as its
// login is answered (the connections come and go faster than one pass of
// the dispatcher's poll threads): every connection gets its hello reply and
// its login result, none is refused while channels are only being freed.
TEST(ServerLoopback, ManyClientsLoggingInAtOnceAreEachAnswered) {
    ScopedProductServices services;
    const std::vector<std::uint8_t> login = legacyLoginRequest();
    ASSERT_FALSE(login.empty());
    const std::vector<std::uint8_t>& hello = fixedHelloForms()[1].bytes;
    for (const bool completionPort : {true, false}) {
        SCOPED_TRACE(completionPort ? "completion port" : "select");
        constexpr int kClients = 32;
        constexpr int kLoginsEach = 25;
        Loopback loop(kClients * 2, -1, completionPort);
        loop.server->setLegacyLoginAllowed(true);
        loop.start();
        std::atomic<int> failures{0};
        std::atomic<int> firstFailedStep{-1};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, port = loop.port] {
                for (int i = 0; i < kLoginsEach; ++i) {
                    const int step = rawLogin(port, hello, login);
                    if (step == 0) continue;
                    failures.fetch_add(1);
                    int none = -1;
                    firstFailedStep.compare_exchange_strong(none, step);
                }
            });
        }
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(failures.load(), 0) << "first failed step " << firstFailedStep.load()
                                      << " (1 connect, 2 hello reply, 3 login result)";
        EXPECT_TRUE(eventually([&] { return loop.server->handleCount() == 0; }));
    }
}

// A server whose application takes a moment to hear of each close.
class SlowToHearClosesServer : public TestServerFacade {
public:
    using TestServerFacade::TestServerFacade;
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t value) override {
        std::this_thread::sleep_for(2ms);
        TestServerFacade::onDisconnected(handle, reason, value);
    }
};

// Every channel is held: one by a client that stays, one by a client that
// logs in, ends its connection, waits until the server closes it too, and
// comes back at once, many times. Each new connection arrives while the old
// one's close is still being finished (the application hears of it, the
// channel and the context are freed): it waits for that channel and is
// answered, never refused, as the server is not full.
TEST(ServerLoopback, ConnectionArrivingWhileTheLastChannelIsFreedIsAnswered) {
    ScopedProductServices services;
    const std::vector<std::uint8_t> login = legacyLoginRequest();
    ASSERT_FALSE(login.empty());
    const std::vector<std::uint8_t>& hello = fixedHelloForms()[1].bytes;
    constexpr std::int32_t kChannels = 2;
    constexpr int kCycles = 150;
    std::unique_ptr<Dispatcher> dispatcher = Loopback::makeServerDispatcher(kChannels, true);
    SlowToHearClosesServer server(kChannels, *dispatcher);
    server.product = makeNvr(16);
    server.setLegacyLoginAllowed(true);
    ASSERT_TRUE(server.startServer(0, 0, ServerFacade::loopbackAddress(), false));
    const std::uint16_t port = server.boundPort();
    ASSERT_NE(port, 0);
    int failed = 0;
    const int stays = openLogin(port, hello, login, failed);
    ASSERT_EQ(failed, 0);
    int failures = 0;
    int firstFailedStep = 0;
    for (int i = 0; i < kCycles; ++i) {
        const int fd = openLogin(port, hello, login, failed);
        if (failed == 0) {
            // The client ends its side and waits for the server's end.
            ::shutdown(fd, SHUT_WR);
            std::uint8_t byte = 0;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
        } else {
            ++failures;
            if (firstFailedStep == 0) firstFailedStep = failed;
        }
        closeWithReset(fd);
    }
    EXPECT_EQ(failures, 0) << "of " << kCycles << ", first failed step " << firstFailedStep
                           << " (1 connect, 2 hello reply, 3 login result)";
    closeWithReset(stays);
    EXPECT_TRUE(eventually([&] { return server.handleCount() == 0; }));
    server.stop();
}

// The process's resident anonymous memory in bytes (heap and mappings). The
// pages of its code and libraries are left out: a loaded machine may evict
// them and read them back in during the test, which is not memory kept.
std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stoull(line.substr(8)) * 1024;
    }
    ADD_FAILURE() << "no RssAnon line in /proc/self/status";
    return 0;
}

// Connections that each send one packet of almost the largest body the
// server takes: once they are gone, the memory their packets took goes back
// to the system, not kept by the process for later.
TEST(ServerLoopback, MemoryOfLargePacketsIsGivenBackOnceTheyAreDone) {
    ScopedProductServices services;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer reads bytes about ten times slower.
    constexpr int kPeers = 6;
#else
    constexpr int kPeers = 16;
#endif
    constexpr std::uint32_t kBody = 10'000'000;
    std::vector<std::uint8_t> packet(8 + kBody, 0x5A);
    const std::uint8_t header[8] = {0x28, 0x36, 0x34, 0x12, static_cast<std::uint8_t>(kBody),
                                    static_cast<std::uint8_t>(kBody >> 8), static_cast<std::uint8_t>(kBody >> 16),
                                    static_cast<std::uint8_t>(kBody >> 24)};
    std::copy(std::begin(header), std::end(header), packet.begin());
    for (const bool completionPort : {false, true}) {
        SCOPED_TRACE(completionPort ? "completion port" : "select");
        Loopback loop(kPeers, -1, completionPort);
        loop.start();
        const std::size_t before = residentBytes();
        std::vector<std::thread> peers;
        std::atomic<int> served{0};
        for (int i = 0; i < kPeers; ++i) {
            peers.emplace_back([&, port = loop.port] {
                RawPeer peer(port);
                // The server reads the whole packet, then closes: it opens no connection.
                if (peer.connected() && peer.send(packet) && peer.closedByDevice()) served.fetch_add(1);
            });
        }
        for (std::thread& t : peers) t.join();
        EXPECT_EQ(served.load(), kPeers);
        ASSERT_TRUE(eventually([&] { return loop.server->handleCount() == 0; }));
        // The packets' memory kept would be 60 MB or more. A loaded machine
        // (a full parallel test run) can take seconds to hand it back.
        constexpr std::size_t kSlack = 32u << 20;
        EXPECT_TRUE(eventually([&] { return residentBytes() < before + kSlack; }, 10000ms))
            << (residentBytes() - before) / 1024 << " KiB more than before";
    }
}

// ---- no password left behind -----------------------------------------------------------------

namespace {

// The password of the memory scan. It exists only here, in read-only data:
// the scan reads writable memory, so every copy it finds was made by a login.
constexpr char kScanPassword[] = "Pq7-wiped-9Xz";
constexpr char16_t kScanPasswordWide[] = u"Pq7-wiped-9Xz";

// How often needle occurs in the process's writable private memory (heap,
// thread stacks, anonymous mappings, freed blocks still in the allocator).
// It is read through /proc/self/mem, so that a mapping that goes meanwhile
// fails the read instead of the process; mappings above 1 GiB (sanitizer
// shadow and reserves) are left out, and so is the scan's own buffer.
std::size_t occurrencesInMemory(std::string_view needle) {
    constexpr std::size_t kChunk = 1 << 20;
    constexpr unsigned long kLargestMapping = 1ul << 30;
    void* mapped = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        ADD_FAILURE() << "no scan buffer";
        return 0;
    }
    auto* chunk = static_cast<char*>(mapped);
    const auto ownStart = reinterpret_cast<unsigned long>(chunk);
    const unsigned long ownEnd = ownStart + kChunk;
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    EXPECT_GE(mem, 0);
    EXPECT_TRUE(maps.is_open());
    std::size_t found = 0;
    std::string line;
    while (mem >= 0 && std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p' || end - start > kLargestMapping) continue;
        for (unsigned long at = start; at < end;) {
            if (at >= ownStart && at < ownEnd) {
                at = ownEnd;
                continue;
            }
            unsigned long until = std::min(end, at + kChunk);
            if (at < ownStart && until > ownStart) until = ownStart;
            const ssize_t n = ::pread(mem, chunk, until - at, static_cast<off_t>(at));
            if (n <= 0) break;
            const std::string_view data(chunk, static_cast<std::size_t>(n));
            for (std::size_t hit = data.find(needle); hit != std::string_view::npos; hit = data.find(needle, hit + 1)) {
                ++found;
            }
            // The next read overlaps by less than the needle, so that a copy
            // across the boundary is found once.
            const unsigned long step = static_cast<unsigned long>(n);
            at += step > needle.size() ? step - (needle.size() - 1) : step;
        }
    }
    if (mem >= 0) ::close(mem);
    wipeBytes(chunk, kChunk);
    ::munmap(mapped, kChunk);
    return found;
}

}  // namespace

// A login over loopback, then both ends gone: no copy of the password, in
// its narrow or its UTF-16 form, is left in the process's memory, freed
// blocks included.
TEST(ServerLoopback, LeavesNoPasswordBytesInMemoryAfterALogin) {
    const std::string_view narrow(kScanPassword, sizeof kScanPassword - 1);
    const std::string_view wide(reinterpret_cast<const char*>(kScanPasswordWide),
                                sizeof kScanPasswordWide - sizeof(char16_t));
    {
        // The scan finds a copy that is there.
        std::unique_ptr<char[]> planted(new char[narrow.size()]);
        std::memcpy(planted.get(), narrow.data(), narrow.size());
        EXPECT_GE(occurrencesInMemory(narrow), 1u);
        wipeBytes(planted.get(), narrow.size());
    }
    {
        Loopback loop;
        loop.server->decide = [](const LoginCredential& credential) {
            // The plain field, or the composite text that holds it.
            return credential.passwordText().find(kScanPassword) != std::string_view::npos
                       ? TestServerFacade::kLoginAcceptedFull
                       : TestServerFacade::kLoginRefused;
        };
        loop.start();
        const Loopback::Outcome outcome = loop.login(loop.info(kScanPassword));
        ASSERT_TRUE(outcome.connected);
    }
    EXPECT_EQ(occurrencesInMemory(narrow), 0u);
    EXPECT_EQ(occurrencesInMemory(wide), 0u);
}
