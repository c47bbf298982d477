// Two facades on loopback over select dispatchers: an echo request is
// answered with its value, a time-sync request with the facade's time-sync
// value, and a local disconnect is reported with reason 1.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pemra/Acceptor.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketChannel.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/CommonSession.h"
#include "tarvik/PacketAnalyzer.h"

using namespace Ovix;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kIdleTimeout = 20000;

class LoopSession : public CommonSession {
public:
    LoopSession(CommonFacade& facade, PacketAnalyzer& analyzer)
        : CommonSession(facade, kClientMaxBodyLength), analyzer_(analyzer) {}

    void connectCompleted(int) override;
    void connectionFailed() override { facade().sessionClosed(*this, closeReason()); }
    void connectionClosed() override { facade().sessionClosed(*this, closeReason()); }
    void sendCompleted(int, std::int32_t key, std::uint32_t total) override {
        facade().sessionSendCompleted(*this, key, total);
    }
    void onAcquired() override {}
    void onReleased() override {}
    void packetReceived(Packet& packet) override {
        if (facade().sessionPacketReceived(*this, packet)) restartReceive();
    }
    PacketAnalyzer& packetAnalyzer() override { return analyzer_; }

private:
    PacketAnalyzer& analyzer_;
};

// Records its callbacks under a lock; waiters poll with a deadline.
class LoopFacade : public CommonFacade, public Acceptor {
public:
    LoopFacade(std::int32_t channels, Dispatcher& dispatcher) : CommonFacade(channels, dispatcher, kIdleTimeout) {
        for (std::int32_t i = 0; i < channels; ++i) sessions_.push_back(std::make_unique<LoopSession>(*this, analyzer_));
    }

    CommonSession* session(std::int32_t channel) override {
        return channel >= 0 && channel < static_cast<std::int32_t>(sessions_.size())
                   ? sessions_[static_cast<std::size_t>(channel)].get()
                   : nullptr;
    }

    // Client side: maps a handle and starts the connect.
    std::int32_t connect(std::uint16_t port) {
        G2ScopedLock lock(facadeMutex());
        const std::int32_t channel = findFreeChannel();
        if (channel < 0) return -1;
        const std::int32_t handle = allocateHandle();
        handleMap().add(channel, handle);
        CommonSession* s = session(channel);
        s->setAddressFamily(2);
        if (!dispatcher().connect(s, idleTimeout(), 2000)) {
            handleMap().remove(channel);
            return -1;
        }
        s->acquire(channel);
        s->setUserValue(77);
        s->setStatus(CommonSession::kConnecting);
        s->context()->asyncConnect(SocketAddress(G2String(u"127.0.0.1"), port, false));
        return handle;
    }

    // Acceptor
    void addListeningContext(SessionContext* context) override {
        listening_ = context;
        context->asyncAccept();
    }
    void acceptCompleted(SocketChannel* channel) override {
        CommonSession* accepted = nullptr;
        {
            G2ScopedLock lock(facadeMutex());
            const std::int32_t ch = findFreeChannel();
            if (ch < 0) {
                channel->close(false);
            } else {
                const std::int32_t handle = nextHandleId();
                handleMap().add(ch, handle);
                CommonSession* s = session(ch);
                s->acquire(ch);
                if (dispatcher().accept(s, channel, idleTimeout())) {
                    s->setStatus(CommonSession::kConnected);
                    accepted = s;
                } else {
                    handleMap().remove(ch);
                    s->release();
                }
            }
        }
        // Receiving starts outside the facade mutex: the context's locks
        // come after it nowhere else on this path.
        if (accepted != nullptr) accepted->restartReceive();
        listening_->asyncAccept();
    }
    void rejectConnection(Platform::OwnedDescriptor socket) override {
        socket.close();
        listening_->asyncAccept();
    }

    std::uint16_t listeningPort() const { return listening_->serverChannel()->boundPort(); }

    void markConnected(CommonSession& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_.push_back(handleOf(s.channel()));
        cv_.notify_all();
    }
    void onDisconnected(std::int32_t handle, std::int32_t reason, std::int32_t userValue) override {
        std::lock_guard<std::mutex> lock(mutex_);
        disconnects_.push_back({handle, reason, userValue});
        cv_.notify_all();
    }
    void onEchoReply(std::int32_t handle, std::uint32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        echoReplies_.emplace_back(handle, value);
        cv_.notify_all();
    }
    void onTimeSyncResponse(std::int32_t handle, const TimeSyncRecord& record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        timeSync_.emplace_back(handle, record);
        cv_.notify_all();
    }

    template <class Cond>
    bool waitFor(Cond cond) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return cond(); });
    }

    struct Disconnect {
        std::int32_t handle;
        std::int32_t reason;
        std::int32_t userValue;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::int32_t> connected_;
    std::vector<Disconnect> disconnects_;
    std::vector<std::pair<std::int32_t, std::uint32_t>> echoReplies_;
    std::vector<std::pair<std::int32_t, TimeSyncRecord>> timeSync_;

private:
    PacketAnalyzer analyzer_;
    std::vector<std::unique_ptr<LoopSession>> sessions_;
    SessionContext* listening_ = nullptr;
};

void LoopSession::connectCompleted(int) {
    setStatus(kConnected);
    restartReceive();
    static_cast<LoopFacade&>(facade()).markConnected(*this);
}

TEST(Loopback, EchoAndTimeSyncBetweenTwoFacades) {
    SelectDispatcher serverDispatcher(2, 1, G2String(u"LoopServer"), 65536, 4096);
    SelectDispatcher clientDispatcher(2, 0, G2String(u"LoopClient"), 65536, 4096);
    serverDispatcher.setPassTimeout(100);
    clientDispatcher.setPassTimeout(100);
    LoopFacade server(2, serverDispatcher);
    LoopFacade client(2, clientDispatcher);
    ASSERT_TRUE(serverDispatcher.listen(&server, 0, htonl(INADDR_LOOPBACK), false));
    serverDispatcher.start();
    clientDispatcher.start();
    const std::uint16_t port = server.listeningPort();
    ASSERT_NE(port, 0);

    const std::int32_t handle = client.connect(port);
    ASSERT_GE(handle, 1000);
    ASSERT_TRUE(client.waitFor([&] { return !client.connected_.empty(); }));
    EXPECT_EQ(client.connected_[0], handle);

    client.sendEchoRequest(handle, 7);
    ASSERT_TRUE(client.waitFor([&] { return !client.echoReplies_.empty(); }));
    EXPECT_EQ(client.echoReplies_[0], std::make_pair(handle, 7u));

    client.sendTimeSyncRequest(handle);
    ASSERT_TRUE(client.waitFor([&] { return !client.timeSync_.empty(); }));
    EXPECT_EQ(client.timeSync_[0].first, handle);
    EXPECT_EQ(client.timeSync_[0].second[8], 0xFFFFFFFFu);
    EXPECT_EQ(server.handleCount(), 1);

    client.disconnect(handle, false, false);
    ASSERT_TRUE(client.waitFor([&] { return !client.disconnects_.empty(); }));
    EXPECT_EQ(client.disconnects_[0].handle, handle);
    EXPECT_EQ(client.disconnects_[0].reason, 1);
    EXPECT_EQ(client.disconnects_[0].userValue, 77);
    ASSERT_TRUE(server.waitFor([&] { return !server.disconnects_.empty(); }));
    EXPECT_EQ(client.handleCount(), 0);

    clientDispatcher.stop();
    serverDispatcher.stop();
    client.stop();
    server.stop();
}

}  // namespace
