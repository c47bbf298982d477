// The UDT client facade: two facades, each with its own dispatcher and its
// own datagram socket on loopback, connect in rendezvous mode and carry raw
// byte streams both ways; connect time-outs against a silent peer; stop;
// descriptor hygiene over many failed attempts; the channel and handle rules
// of connect and send.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/G2UdtSocketChannel.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "pemra/UdtLibrary.h"
#include "quobra/DatagramSocket.h"
#include "support/Eventually.h"
#include "tarvik/G2UdtClientFacade.h"
#include "tarvik/G2UdtClientSession.h"
#include "tests/pemra/support/UdtTestSupport.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;
using OvixTest::eventually;

namespace {

// The sizes the remote connection service client uses.
constexpr std::int32_t kBufferSize = 102400;
constexpr std::uint32_t kIdleTimeout = 120000;

SocketAddress loopback(std::uint16_t port) { return SocketAddress(G2String(u"127.0.0.1"), port, false); }

// A datagram socket bound to a port the system picks.
std::unique_ptr<DatagramSocket> openDatagramSocket() {
    auto socket = std::make_unique<DatagramSocket>();
    socket->open();
    socket->bind(0);
    return socket;
}

struct Disconnect {
    std::int32_t handle;
    std::int32_t reason;
    std::int32_t userValue;
};

// Records the hooks and checks every received chunk against a pattern.
class RawFacade : public G2UdtClientFacade {
public:
    RawFacade(std::int32_t channels, G2UdtSelectDispatcher& dispatcher, std::uint64_t expectedSeed = 0)
        : G2UdtClientFacade(channels, dispatcher, kIdleTimeout), seed_(expectedSeed) {}
    // The hooks below must not run once this part is gone.
    ~RawFacade() override { stop(); }

    bool onConnected(std::int32_t handle, std::int32_t userValue) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            connected_.emplace_back(handle, userValue);
        }
        changed_.notify_all();
        return true;
    }
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            disconnected_.push_back({handle, reason, userValue});
            endedAt_ = std::chrono::steady_clock::now();
        }
        changed_.notify_all();
    }
    void onSendCompleted(std::int32_t /*handle*/, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++sendCompletions_;
        }
        changed_.notify_all();
    }
    void onRawPacket(std::int32_t /*handle*/, Packet& packet) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (packet.position() != 0) badChunk_ = true;
            const std::uint32_t n = packet.totalLength();
            const std::uint8_t* bytes = packet.buffer();
            for (std::uint32_t i = 0; i < n && mismatchAt_ < 0; ++i) {
                if (bytes[i] != patternByte(seed_, received_ + i)) mismatchAt_ = static_cast<std::int64_t>(received_ + i);
            }
            received_ += n;
            largestChunk_ = std::max(largestChunk_, n);
            if (n == 0) badChunk_ = true;
        }
        changed_.notify_all();
    }

    // Sends total bytes of the pattern of seed in chunks, waiting for room
    // when the queue is full. False when the connection ended or time ran out.
    bool sendPattern(std::int32_t handle, std::uint64_t seed, std::uint64_t total, std::size_t chunk,
                     std::chrono::seconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> buffer(chunk);
        std::uint64_t offset = 0;
        while (offset < total) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - offset));
            fillPattern(buffer.data(), seed, offset, length);
            Packet view(false, 0);
            view.setHeaderKind(Packet::kKindRaw);
            view.attachView(buffer.data(), static_cast<std::uint32_t>(length));
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex_);
                const std::uint64_t before = sendCompletions_;
                if (!disconnected_.empty()) return false;
                lock.unlock();
                if (send(handle, view)) break;
                lock.lock();
                if (std::chrono::steady_clock::now() > until) return false;
                changed_.wait_for(lock, 50ms, [&] { return sendCompletions_ != before || !disconnected_.empty(); });
            }
            offset += length;
        }
        return true;
    }

    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(); });
    }
    bool waitConnected(std::size_t n = 1) { return waitFor([&] { return connected_.size() >= n; }); }
    bool waitDisconnected(std::size_t n = 1, std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return disconnected_.size() >= n; }, timeout);
    }
    bool waitReceived(std::uint64_t n, std::chrono::milliseconds timeout) {
        return waitFor([&] { return received_ >= n || mismatchAt_ >= 0; }, timeout);
    }

    template <class F>
    auto locked(F f) {
        std::lock_guard<std::mutex> guard(mutex_);
        return f();
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> connected() { return locked([&] { return connected_; }); }
    std::vector<Disconnect> disconnected() { return locked([&] { return disconnected_; }); }
    std::uint64_t received() { return locked([&] { return received_; }); }
    std::int64_t mismatchAt() { return locked([&] { return mismatchAt_; }); }
    std::uint32_t largestChunk() { return locked([&] { return largestChunk_; }); }
    bool badChunk() { return locked([&] { return badChunk_; }); }
    std::chrono::steady_clock::time_point endedAt() { return locked([&] { return endedAt_; }); }

private:
    std::uint64_t seed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::int32_t, std::int32_t>> connected_;
    std::vector<Disconnect> disconnected_;
    std::uint64_t sendCompletions_ = 0;
    std::uint64_t received_ = 0;
    std::int64_t mismatchAt_ = -1;
    std::uint32_t largestChunk_ = 0;
    bool badChunk_ = false;
    std::chrono::steady_clock::time_point endedAt_{};
};

// One facade with its own dispatcher.
struct Endpoint {
    Endpoint(std::int32_t channels, std::uint64_t expectedSeed = 0, std::int32_t dispatcherCount = -1)
        : dispatcher(dispatcherCount < 0 ? channels : dispatcherCount, kBufferSize, kBufferSize),
          facade(channels, dispatcher, expectedSeed) {}
    G2UdtSelectDispatcher dispatcher;
    RawFacade facade;
};

class UdtFacadeTest : public ::testing::Test {
protected:
    // a and b connect to each other; their handles.
    void connectPair(Endpoint& a, Endpoint& b, std::int32_t& handleA, std::int32_t& handleB) {
        auto socketA = openDatagramSocket();
        auto socketB = openDatagramSocket();
        const std::uint16_t portA = socketA->boundPort();
        const std::uint16_t portB = socketB->boundPort();
        handleA = a.facade.connect(socketA.get(), loopback(portB), 5000, 7);
        handleB = b.facade.connect(socketB.get(), loopback(portA), 5000, 8);
        ASSERT_GE(handleA, CommonFacade::kFirstHandle);
        ASSERT_GE(handleB, CommonFacade::kFirstHandle);
        // The UDT connections own the descriptors now.
        EXPECT_TRUE(socketA->isAttached());
        EXPECT_TRUE(socketB->isAttached());
        ASSERT_TRUE(a.facade.waitConnected());
        ASSERT_TRUE(b.facade.waitConnected());
    }
};

}  // namespace

TEST_F(UdtFacadeTest, RendezvousPairMovesBulkDataBothWaysByteExact) {
#if defined(__SANITIZE_THREAD__)
    constexpr std::uint64_t kTotal = 16ull << 20;
#else
    constexpr std::uint64_t kTotal = 64ull << 20;
#endif
    constexpr std::uint64_t kSeedAtoB = 31;
    constexpr std::uint64_t kSeedBtoA = 47;
    Endpoint a(2, kSeedBtoA);
    Endpoint b(2, kSeedAtoB);
    ASSERT_TRUE(a.facade.start());
    ASSERT_TRUE(b.facade.start());
    std::int32_t handleA = -1;
    std::int32_t handleB = -1;
    ASSERT_NO_FATAL_FAILURE(connectPair(a, b, handleA, handleB));
    ASSERT_EQ(a.facade.connected().size(), 1u);
    EXPECT_EQ(a.facade.connected()[0], std::make_pair(handleA, 7));
    EXPECT_EQ(b.facade.connected()[0], std::make_pair(handleB, 8));
    EXPECT_EQ(a.facade.sessionStatus(handleA), CommonSession::kConnected);

    // No hello, no login: the peer's first bytes are the first bytes sent.
    bool sentA = false;
    bool sentB = false;
    std::thread senderA([&] { sentA = a.facade.sendPattern(handleA, kSeedAtoB, kTotal, 16384, 240s); });
    std::thread senderB([&] { sentB = b.facade.sendPattern(handleB, kSeedBtoA, kTotal, 9000, 240s); });
    senderA.join();
    senderB.join();
    EXPECT_TRUE(sentA);
    EXPECT_TRUE(sentB);
    EXPECT_TRUE(b.facade.waitReceived(kTotal, 240s));
    EXPECT_TRUE(a.facade.waitReceived(kTotal, 240s));
    EXPECT_EQ(b.facade.received(), kTotal);
    EXPECT_EQ(a.facade.received(), kTotal);
    EXPECT_EQ(b.facade.mismatchAt(), -1);
    EXPECT_EQ(a.facade.mismatchAt(), -1);
    EXPECT_FALSE(a.facade.badChunk());
    EXPECT_FALSE(b.facade.badChunk());
    // A chunk never exceeds the session's receive packet.
    EXPECT_LE(a.facade.largestChunk(), Packet::kDefaultCapacity);
    EXPECT_LE(b.facade.largestChunk(), Packet::kDefaultCapacity);
    EXPECT_TRUE(a.facade.disconnected().empty());

    // A close on one end reaches the other.
    a.facade.disconnect(handleA, false, false);
    ASSERT_TRUE(a.facade.waitDisconnected());
    ASSERT_TRUE(b.facade.waitDisconnected());
    EXPECT_EQ(a.facade.disconnected()[0].handle, handleA);
    EXPECT_EQ(a.facade.disconnected()[0].reason, CommonSession::kReasonLocalClose);
    EXPECT_EQ(a.facade.disconnected()[0].userValue, 7);
    EXPECT_EQ(b.facade.disconnected()[0].handle, handleB);
    EXPECT_EQ(b.facade.disconnected()[0].userValue, 8);
    // The close is reported before the handle is released.
    EXPECT_TRUE(eventually([&] { return a.facade.handleCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return b.facade.handleCount() == 0; }));
    std::uint8_t one = 1;
    Packet late(false, 0);
    late.setHeaderKind(Packet::kKindRaw);
    late.attachView(&one, 1);
    EXPECT_FALSE(a.facade.send(handleA, late));
}

TEST_F(UdtFacadeTest, SilentPeerReportsTheDisconnectionAtTheConnectTimeout) {
    constexpr std::uint32_t kTimeout = 300;
    Endpoint a(1);
    ASSERT_TRUE(a.facade.start());
    LoopbackUdpSocket silent;
    ASSERT_TRUE(silent.valid());
    auto socket = openDatagramSocket();
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t handle = a.facade.connect(socket.get(), loopback(silent.port()), kTimeout, 42);
    ASSERT_GE(handle, CommonFacade::kFirstHandle);
    const std::uint16_t status = a.facade.sessionStatus(handle);
    // Read before the time-out could have run out (a loaded machine may hold
    // this thread up longer), the connect must still be under way.
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kTimeout)) {
        EXPECT_EQ(status, CommonSession::kConnecting);
    }
    // Ended by the caller's time-out: not earlier, and long before the
    // library's own rendezvous time-out would have ended it.
    ASSERT_TRUE(a.facade.waitDisconnected(1, std::chrono::milliseconds(kUdtRendezvousTtl) / 2));
    const auto elapsed = a.facade.endedAt() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeout));
    const Disconnect d = a.facade.disconnected()[0];
    EXPECT_EQ(d.handle, handle);
    EXPECT_EQ(d.reason, 0);  // the connect's -1 is recorded as 0
    EXPECT_EQ(d.userValue, 42);
    EXPECT_TRUE(a.facade.connected().empty());
    // The application hears of the close before the handle is given up.
    EXPECT_TRUE(eventually([&] { return a.facade.handleCount() == 0; }));
    // The channel is free for the next attempt.
    EXPECT_TRUE(eventually([&] { return a.facade.session(0)->isReleased(); }));
}

TEST_F(UdtFacadeTest, HundredFailedAttemptsLeakNoDescriptor) {
    constexpr int kSlots = 10;
    constexpr int kRounds = 10;
    Endpoint a(kSlots);
    ASSERT_TRUE(a.facade.start());
    LoopbackUdpSocket silent;
    ASSERT_TRUE(silent.valid());
    const std::size_t descriptors = openDescriptorCount();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kSlots; ++i) {
            auto socket = openDatagramSocket();
            ASSERT_GE(a.facade.connect(socket.get(), loopback(silent.port()), 50, i), 0) << "round " << round;
        }
        ASSERT_TRUE(a.facade.waitDisconnected(static_cast<std::size_t>((round + 1) * kSlots), 10s)) << "round " << round;
        ASSERT_TRUE(eventually([&] { return a.facade.handleCount() == 0; }));
    }
    EXPECT_TRUE(a.facade.connected().empty());
    for (const Disconnect& d : a.facade.disconnected()) EXPECT_EQ(d.reason, 0);
    // The library closes a UDP socket a second or two after the last UDT
    // socket on it is gone.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() <= descriptors; }, 15s))
        << openDescriptorCount() << " descriptors open, " << descriptors << " before";
}

TEST_F(UdtFacadeTest, StopClosesEveryChannelAndGivesTheLibraryBack) {
    const int before = udtStartupCount();
    Endpoint a(3);
    Endpoint b(3);
    ASSERT_TRUE(a.facade.start());
    ASSERT_TRUE(b.facade.start());
    EXPECT_EQ(udtStartupCount(), before + 2);
    std::int32_t handleA = -1;
    std::int32_t handleB = -1;
    ASSERT_NO_FATAL_FAILURE(connectPair(a, b, handleA, handleB));
    // One more connection still trying to reach a silent peer.
    LoopbackUdpSocket silent;
    auto socket = openDatagramSocket();
    ASSERT_GE(a.facade.connect(socket.get(), loopback(silent.port()), 20000, 0), 0);
    EXPECT_TRUE(eventually([&] {
        int open = 0;
        for (int i = 0; i < 3; ++i) open += a.dispatcher.udtChannel(i)->isOpen() ? 1 : 0;
        return open == 2;
    }));

    a.facade.stop();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(a.dispatcher.udtChannel(i)->isOpen()) << i;
    EXPECT_FALSE(a.dispatcher.isStarted());
    EXPECT_EQ(a.facade.handleCount(), 0);
    EXPECT_EQ(a.facade.session(0), nullptr);
    EXPECT_EQ(udtStartupCount(), before + 1);
    // Closed by stop: the application is not told, the peer is.
    EXPECT_TRUE(a.facade.disconnected().empty());
    ASSERT_TRUE(b.facade.waitDisconnected(1, 20s));
    EXPECT_EQ(b.facade.disconnected()[0].handle, handleB);
    // A second stop gives nothing back twice.
    a.facade.stop();
    EXPECT_EQ(udtStartupCount(), before + 1);
    b.facade.stop();
    EXPECT_EQ(udtStartupCount(), before);
}

TEST_F(UdtFacadeTest, ConnectRefusalsLeaveHandlesAndDescriptorsAsBefore) {
    // The facade has two channels, its dispatcher only one.
    Endpoint a(2, 0, 1);
    ASSERT_TRUE(a.facade.start());
    LoopbackUdpSocket silent;
    auto first = openDatagramSocket();
    const std::int32_t handle = a.facade.connect(first.get(), loopback(silent.port()), 20000, 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(a.facade.handleCount(), 1);

    // No UDT channel or context left: refused, the handle unmapped again and
    // the descriptor still the caller's.
    auto second = openDatagramSocket();
    EXPECT_EQ(a.facade.connect(second.get(), loopback(silent.port()), 20000, 0), -1);
    EXPECT_EQ(a.facade.handleCount(), 1);
    EXPECT_FALSE(second->isAttached());
    EXPECT_TRUE(descriptorIsOpen(second->fd()));
    EXPECT_TRUE(a.facade.session(1)->isReleased());

    // A socket that is not open, or none.
    DatagramSocket closed;
    EXPECT_EQ(a.facade.connect(&closed, loopback(silent.port()), 20000, 0), -1);
    EXPECT_EQ(a.facade.connect(nullptr, loopback(silent.port()), 20000, 0), -1);
    EXPECT_EQ(a.facade.handleCount(), 1);

    // Every facade channel in use: -1, no handle drawn.
    Endpoint c(1);
    ASSERT_TRUE(c.facade.start());
    auto third = openDatagramSocket();
    ASSERT_GE(c.facade.connect(third.get(), loopback(silent.port()), 20000, 0), 0);
    auto fourth = openDatagramSocket();
    EXPECT_EQ(c.facade.connect(fourth.get(), loopback(silent.port()), 20000, 0), -1);
    EXPECT_EQ(c.facade.handleCount(), 1);
    EXPECT_FALSE(fourth->isAttached());
}

TEST_F(UdtFacadeTest, SendRefusesWithoutThrowing) {
    Endpoint a(1);
    ASSERT_TRUE(a.facade.start());
    std::uint8_t bytes[64] = {};
    Packet view(false, 0);
    view.setHeaderKind(Packet::kKindRaw);
    view.attachView(bytes, sizeof bytes);
    // Unmapped handle.
    EXPECT_FALSE(a.facade.send(CommonFacade::kFirstHandle, view));
    EXPECT_FALSE(a.facade.send(-1, view));

    LoopbackUdpSocket silent;
    auto socket = openDatagramSocket();
    const std::int32_t handle = a.facade.connect(socket.get(), loopback(silent.port()), 20000, 0);
    ASSERT_GE(handle, 0);
    // An empty packet is refused, not a broken contract.
    Packet empty(false, 0);
    empty.setHeaderKind(Packet::kKindRaw);
    empty.attachView(bytes, 0);
    EXPECT_FALSE(a.facade.send(handle, empty));
    // Queued while connecting until the queue is full; then refused.
    std::vector<std::uint8_t> big(8192, 0x5a);
    Packet chunk(false, 0);
    chunk.setHeaderKind(Packet::kKindRaw);
    chunk.attachView(big.data(), static_cast<std::uint32_t>(big.size()));
    int accepted = 0;
    while (accepted < 100 && a.facade.send(handle, chunk)) ++accepted;
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 100);
    EXPECT_LE(static_cast<std::int64_t>(accepted) * 8192, kBufferSize);
}

using UdtFacadeDeathTest = UdtFacadeTest;

TEST_F(UdtFacadeDeathTest, ConnectChecksTheChannelAndItsSession) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Endpoint a(1);
            a.facade.start();
            auto socket = openDatagramSocket();
            a.facade.connect(1, socket.get(), loopback(9), 100, 0);
        },
        "connect channel must VALID");
    EXPECT_DEATH(
        {
            Endpoint a(1);
            a.facade.start();
            LoopbackUdpSocket silent;
            auto first = openDatagramSocket();
            a.facade.connect(0, first.get(), loopback(silent.port()), 20000, 0);
            auto second = openDatagramSocket();
            a.facade.connect(0, second.get(), loopback(silent.port()), 20000, 0);
        },
        "connect session status must released");
}
