#pragma once
// A rendezvous server for tests, on the server half of the protocol: it
// answers the hello and the login as a device does (or refuses the login),
// then reads hole-punching (5407) and relay (5408) requests and answers them
// with start messages (5410, 5411) as scripted: a result, an address, tag 22
// left out, header kind 2 or 4, no answer, or a dropped connection. In
// pairing mode two hole-punching requests for one key, on two connections,
// each receive the other's mapped address.
//
// The messages are read and written item by item from their tag tables
// (never through the client's message classes), so that the client is
// checked against the wire form rather than against itself.
//
// The server runs on a select dispatcher of its own; its callbacks run on
// that worker thread. Everything public may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/text/G2String.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"

namespace Ovix {
class G2Archive;
class SelectDispatcher;
}  // namespace Ovix

namespace OvixTest {

// Packet types, as the server knows them.
namespace RendezvousType {
constexpr std::uint16_t kElementRegisterResult = 5401;
constexpr std::uint16_t kHolePunchingRequest = 5407;
constexpr std::uint16_t kRelayRequest = 5408;
constexpr std::uint16_t kHolePunchingStart = 5410;
constexpr std::uint16_t kRelayStart = 5411;
constexpr std::uint16_t kRequestQivStun = 5412;
}  // namespace RendezvousType

// A host text and port as the messages carry them (tag 1 text, tag 2 UINT16).
struct Endpoint {
    std::u16string address;
    std::uint16_t port = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// One request as it came off the wire.
struct RendezvousRequest {
    std::int32_t handle = -1;
    std::uint16_t type = 0;
    std::uint8_t headerKind = 0;
    // Tags of the message's items (item 1 of the body), in wire order.
    std::vector<std::uint8_t> tags;
    std::uint32_t headerValue = 0;  // tag 1, its item 1
    std::uint32_t value11 = 0;
    std::uint32_t keyVersion = 0;  // tag 12, its item 1
    std::u16string key;            // tag 12, its item 2
    std::uint32_t value21 = 0;
    Endpoint stunServer;     // 5407: tag 22
    Endpoint mappedAddress;  // 5407: tag 23
};

// A start message (5410, 5411) or any message of the same shape.
struct StartMessage {
    std::u16string key;
    // Tag 22; nothing leaves it out.
    std::optional<std::uint32_t> result = 0u;
    // Tag 23; nothing leaves it out.
    std::optional<Endpoint> address;
};

// The message as item 1 of an archive at the root: header, 11, 12, 21, then
// 22 and 23 as given.
void writeStartMessage(Ovix::G2Archive& archive, const StartMessage& message);
// Opens item 1 and writes what requests and start messages begin with:
// the header (1), 11, the key (12) and 21, each with value 1 (the key's
// version 256). The caller adds its own tags and closes with pathOut.
void beginMessage(Ovix::G2Archive& archive, const std::u16string& key);
// The parts of a message, at the archive's current level: the device key
// as tag 12 (version 256, then the text) and an address under its tag.
void writeKeyItem(Ovix::G2Archive& archive, const std::u16string& key);
void writeEndpoint(Ovix::G2Archive& archive, std::uint8_t tag, const Endpoint& endpoint);

// A whole packet of the type and header kind whose body is an archive that
// fill writes at the root (written behind the header, where its links point).
Ovix::Packet archivePacket(std::uint16_t type, std::uint8_t headerKind,
                           const std::function<void(Ovix::G2Archive&)>& fill);

// How the server meets one kind of request.
struct RendezvousAnswer {
    enum class Action {
        kAnswer,  // the start message below
        kDrop,    // close the connection
        kIgnore,  // nothing
    };
    static RendezvousAnswer ignore() { return of(Action::kIgnore); }
    static RendezvousAnswer drop() { return of(Action::kDrop); }
    static RendezvousAnswer of(Action action) {
        RendezvousAnswer answer;
        answer.action = action;
        return answer;
    }

    Action action = Action::kAnswer;
    std::uint8_t headerKind = 4;
    std::optional<std::uint32_t> result = 0u;
    std::optional<Endpoint> address = Endpoint{u"192.0.2.80", 40000};
};

class TestRendezvousServer {
public:
    TestRendezvousServer();
    // Stops the server.
    ~TestRendezvousServer();
    TestRendezvousServer(const TestRendezvousServer&) = delete;
    TestRendezvousServer& operator=(const TestRendezvousServer&) = delete;

    // Listens on one IPv4 address (numeric text) and port (0: chosen by the
    // platform). False when the address is not numeric IPv4 or nothing is
    // bound.
    bool start(const std::string& ipv4Address = "127.0.0.1", std::uint16_t port = 0);
    void stop();

    std::uint16_t port() const { return port_; }
    // The address the server listens on, as a client would name it.
    Ovix::SocketAddress address() const;

    // ---- script (may change while the server runs) --------------------------------------------
    void setRefuseLogins(bool refuse);
    // How the server meets hole-punching (5407) and relay (5408) requests.
    void setHolePunchingAnswer(const RendezvousAnswer& answer);
    void setRelayAnswer(const RendezvousAnswer& answer);
    // The next n requests (of either kind) close their connection instead.
    void dropNextRequests(int n);
    // Pairing mode: hole-punching requests wait for a second request for
    // the same key on another connection; then each gets a start message
    // (result 0, header kind 4) with the other's mapped address.
    void setPairing(bool on);

    // ---- acting on connections ---------------------------------------------------------------
    // Sends a packet of the type and header kind whose body is an archive
    // that fill writes at the root. False when the connection is gone.
    bool send(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
              const std::function<void(Ovix::G2Archive&)>& fill);
    // A packet with the body bytes as given.
    bool sendBody(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind,
                  const std::vector<std::uint8_t>& body);
    // Closes the connection.
    void drop(std::int32_t handle);

    // ---- what happened (copies) ----------------------------------------------------------------
    // Handles of the connections logged in so far, in order.
    std::vector<std::int32_t> logins();
    // Logins refused so far.
    int refusedLogins();
    // User names the clients logged in with (narrow), in order.
    std::vector<std::string> loginUsers();
    std::vector<RendezvousRequest> requests();
    // Connections that ended, in order.
    std::vector<std::int32_t> disconnects();
    // Requests that could not be read.
    int malformedRequests();

    // Waits until pred (called under the server's lock) holds; false on time-out.
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForLogins(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForDisconnects(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    class Facade;

private:
    // Called on the server's worker.
    bool authenticate(std::int32_t handle, const std::string& user);
    void onLoggedIn(std::int32_t handle);
    void onClosed(std::int32_t handle);
    void onRequest(std::int32_t handle, std::uint16_t type, std::uint8_t headerKind, Ovix::G2Archive& archive);
    void answer(const RendezvousRequest& request, const RendezvousAnswer& answer);
    void pair(const RendezvousRequest& request);

    std::unique_ptr<Ovix::SelectDispatcher> dispatcher_;
    std::unique_ptr<Facade> facade_;
    std::uint16_t port_ = 0;
    std::u16string host_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool refuseLogins_ = false;
    RendezvousAnswer holePunchingAnswer_;
    RendezvousAnswer relayAnswer_;
    int dropsLeft_ = 0;
    bool pairing_ = false;
    std::map<std::u16string, RendezvousRequest> waitingPairs_;
    std::vector<std::int32_t> logins_;
    std::vector<std::string> loginUsers_;
    int refused_ = 0;
    std::vector<RendezvousRequest> requests_;
    std::vector<std::int32_t> disconnects_;
    int malformed_ = 0;
};

}  // namespace OvixTest
