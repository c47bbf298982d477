#pragma once
// A session double for dispatcher and context tests: a small receive machine
// for framed packets (header kinds 1, 2, 4 and 5, streamed bodies under SSL
// mode 4) and a record of every callback, with waits for the test thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pemra/Acceptor.h"
#include "pemra/Packet.h"
#include "pemra/Session.h"

namespace Ovix {
class Dispatcher;
class SessionContext;
class SessionContextImpl;
}  // namespace Ovix

namespace Ovix::Test {

class TestSession : public Session {
public:
    // What the session does on its own.
    struct Behaviour {
        // Start receiving when connected, accepted, or after a TLS handshake.
        bool receive = true;
        // false: the first receive after a connect waits for restartReceive.
        bool receiveAtConnect = true;
        // Send every received packet back (priority 1, key = its type).
        bool echo = false;
        // Throw from receiveComplete when a packet is complete.
        bool throwOnPacket = false;
        // Largest body accepted.
        std::uint32_t maxBodyLength = 0xA00000;
        // Run a TLS handshake (client / server side) before receiving, then
        // switch to sslModeAfterTls.
        bool tlsClient = false;
        bool tlsServer = false;
        std::int32_t sslModeAfterTls = 3;
        // Throw from connectionClosed (after recording it).
        bool throwOnClose = false;
        // Called from connectionClosed (after recording it).
        std::function<void()> whenClosed{};
        // Called for every packet before it is recorded, on the dispatcher's thread.
        std::function<void()> whenPacket{};
    };

    struct Sent {
        std::int32_t key;
        std::uint32_t total;
    };

    TestSession();
    ~TestSession() override;

    void setBehaviour(const Behaviour& behaviour) { behaviour_ = behaviour; }

    // Session
    void setContext(SessionContext* context) override;
    void connectCompleted(int error) override;
    void connectionFailed() override;
    void connectionClosed() override;
    void setCloseReason(std::int32_t reason) override;
    void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) override;
    bool receiveComplete(int error) override;
    void sslAcceptCompleted() override;
    void sslAcceptFailed() override;
    void sslConnectCompleted() override;
    void sslConnectFailed() override;
    std::int32_t isIdle() const override { return idle_.load(); }
    std::uint16_t status() const override { return status_.load(); }
    std::int32_t sslMode() const override { return sslMode_.load(); }
    std::int32_t receiveState() const override { return receiveState_.load(); }
    std::int32_t sendState() const override { return sendState_.load(); }
    void setIdle(std::int32_t idle) override { idle_.store(idle); }
    void setStatus(std::uint16_t status) override { status_.store(status); }
    void setSslMode(std::int32_t mode) override { sslMode_.store(mode); }
    void setReceiveState(std::int32_t state) override { receiveState_.store(state); }
    void setSendState(std::int32_t state) override { sendState_.store(state); }
    bool checkFilter(std::int32_t key) override;

    // The acceptor bound this session to an accepted connection.
    void accepted();
    // Starts receiving the next packet (state 1, five header bytes).
    void restartReceive();
    // Queues a copy of packet (from position 0); false when it was refused.
    bool send(const Packet& packet, std::int32_t priority = 1, std::int32_t key = 0);
    // Keys refused by the filter.
    void refuseKey(std::int32_t key);

    SessionContext* context() const { return context_.load(); }
    SessionContextImpl* contextImpl() const;

    // Records (copies, taken under the lock).
    int connects();
    int failures();
    int closes();
    int tlsDone();
    int tlsFailed();
    std::vector<std::int32_t> reasons();
    std::vector<std::vector<std::uint8_t>> packets();
    // The packets received so far, moved out of the record.
    std::vector<std::vector<std::uint8_t>> takePackets();
    std::size_t delivered();
    std::vector<Sent> sent();
    std::int32_t firstReason();

    // Waits until pred (called under the record lock, so it must not call
    // the record accessors) holds, at most timeout.
    bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    bool waitForConnect(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForPackets(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Until a TLS handshake ended either way.
    bool waitForTls(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    bool processHeader();
    void deliver();
    static bool isStreamedType(std::uint16_t type, std::uint8_t kind);

    Behaviour behaviour_;
    std::atomic<SessionContext*> context_{nullptr};
    std::atomic<std::int32_t> idle_{1};
    std::atomic<std::uint16_t> status_{3};
    std::atomic<std::int32_t> sslMode_{0};
    std::atomic<std::int32_t> receiveState_{0};
    std::atomic<std::int32_t> sendState_{0};
    Packet packet_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int connects_ = 0;
    int failures_ = 0;
    int closes_ = 0;
    int tlsDone_ = 0;
    int tlsFailed_ = 0;
    std::vector<std::int32_t> reasons_;
    std::vector<std::vector<std::uint8_t>> packets_;
    std::size_t delivered_ = 0;
    std::vector<Sent> sent_;
    std::vector<std::int32_t> refused_;
};

// Binds every accepted connection to the next session of its list that is
// idle, starts it receiving, and arms the accept again.
class TestAcceptor : public Acceptor {
public:
    TestAcceptor(Dispatcher* dispatcher, std::vector<TestSession*> sessions, std::uint32_t idleTimeout);

    void addListeningContext(SessionContext* context) override;
    void acceptCompleted(SocketChannel* channel) override;
    void rejectConnection(Platform::OwnedDescriptor socket) override;

    // Arms the accept on every listening context.
    void armAll();
    std::vector<SessionContext*> listeningContexts();
    int accepted();
    int rejected();
    bool waitForAccepted(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForRejected(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Called for every accepted session before it starts receiving.
    std::function<void(TestSession&)> onAccepted;
    // When set, called with each accepted channel in place of everything
    // acceptCompleted does.
    std::function<void(SocketChannel*)> instead;
    // rejectConnection throws before it closes the connection or arms again.
    bool throwOnReject = false;

private:
    Dispatcher* dispatcher_;
    std::vector<TestSession*> sessions_;
    std::uint32_t idleTimeout_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SessionContext*> listening_;
    int accepted_ = 0;
    int rejected_ = 0;
};

// A kind-2 packet of type with a body of bodyLength bytes filled from seed.
Packet makePacket(std::uint16_t type, std::uint32_t bodyLength, std::uint32_t seed);
// The bytes of a packet from 0 to its total length.
std::vector<std::uint8_t> bytesOf(const Packet& packet);

}  // namespace Ovix::Test
