#pragma once
// Drives client sessions without a network: a session context that records
// what the session asks of it (connect target, sends, TLS start, close) and
// fills the receive packet from bytes the test hands it, as a dispatcher
// would; and a harness that starts a recording client facade on a dispatcher
// that does nothing, binds channel 0 to such a context and steps the
// session through connect, hello and login.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pemra/Dispatcher.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketAddress.h"
#include "support/IdleDispatcher.h"
#include "support/ReceiveFeeder.h"
#include "support/ScriptedDevice.h"
#include "support/TestClientFacade.h"
#include "tarvik/ConnectInfo.h"

namespace Ovix {
class ClientSession;
class Packet;
class Session;
}  // namespace Ovix

namespace OvixTest {

struct SentPacket {
    std::int32_t priority = 0;
    std::int32_t key = 0;
    Bytes bytes;
};

class RecordingContext : public Ovix::SessionContext {
public:
    void bind(Ovix::Session* session);

    // Hands bytes to the session's receive requests; false once a close was asked.
    bool deliver(const Bytes& bytes);

    void closeCompleted() override {}
    std::uint16_t status() const override { return 1; }
    bool isIdle() override { return false; }
    bool isClosing() override { return closeRequested; }
    void asyncAccept() override {}
    void asyncConnect(const Ovix::SocketAddress& target) override;
    void asyncClose() override { closeRequested = true; }
    bool asyncSend(const Ovix::Packet& packet, std::int32_t priority, std::int32_t key, bool copy) override;
    bool asyncSends(const std::vector<const Ovix::Packet*>& packets, std::int32_t priority, std::int32_t key,
                    bool copy) override;
    void asyncReceive(Ovix::Packet* packet) override { feeder_.request(packet); }
    void asyncSslAccept() override {}
    void asyncSslConnect() override { ++sslConnectRequests; }
    bool isAbleToSend(std::uint32_t size, std::int32_t) override { return size <= 60000; }
    std::uint32_t pendingCount() override { return 0; }
    std::uint32_t freeSendBufferSize() override { return 60000; }
    std::uint32_t maxSendBufferSize() override { return 60000; }
    Ovix::SocketAddress localAddress() override { return {}; }
    Ovix::SocketAddress peerAddress() override { return {}; }
    void setCloseFlags(bool, bool) override {}
    Ovix::ServerSocketChannel* serverChannel() override { return nullptr; }
    Ovix::SocketChannel* channel() override { return nullptr; }
    void setIdleTimeout(std::uint32_t) override {}
    void setDeadline(std::uint32_t) override {}
    void setLastActivityTick(std::uint32_t) override {}

    bool receiving() const { return feeder_.receiving(); }

    std::optional<Ovix::SocketAddress> connectTarget;
    std::vector<SentPacket> sent;
    int sslConnectRequests = 0;
    bool closeRequested = false;
    bool refuseSends = false;

private:
    Ovix::Session* session_ = nullptr;
    ReceiveFeeder feeder_;
};

class ClientHarness {
public:
    explicit ClientHarness(std::int32_t channels = 1);
    ~ClientHarness();

    // Binds channel 0's session to a fresh context with a new handle and
    // hands it the record (the connect is then requested); the handle.
    std::int32_t attach(const Ovix::ConnectInfo& info, std::int32_t userValue = 0);
    // The context reports the connect done; the session sends its first packet.
    void connected();
    // The context reports the last sent packet written.
    void sendDone();
    // connected, then sendDone of the hello.
    void connectAndHello();
    // Hands bytes to the session.
    bool deliver(const Bytes& bytes) { return context().deliver(bytes); }
    // The context reports the TLS handshake done (or failed).
    void tlsDone(bool ok);
    // The context reports the close; the facade tells onDisconnected.
    void closed();

    Ovix::ClientSession& session();
    RecordingContext& context() { return *context_; }
    TestClientFacade& facade() { return *facade_; }
    std::int32_t handle() const { return handle_; }
    // The last packet the session sent.
    const SentPacket& lastSent();

    // A record for 127.0.0.1:port with the given user and password, client
    // version type 6, code 1, "0100".
    static Ovix::ConnectInfo basicInfo(const char* user = "admin", const char* password = "1234");

private:
    IdleDispatcher dispatcher_;
    std::unique_ptr<TestClientFacade> facade_;
    std::unique_ptr<RecordingContext> context_;
    std::int32_t handle_ = -1;
};

}  // namespace OvixTest
