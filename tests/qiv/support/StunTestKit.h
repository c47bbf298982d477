#pragma once
// Test helpers for the STUN suites: a plain UDP socket, STUN messages built
// and taken apart by hand (independent of the code under test), a scripted
// two-address STUN server, the STUN daemons of the system run on loopback,
// and listeners that record what they are told.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pemra/SocketAddress.h"
#include "qiv/G2StunClient.h"
#include "qiv/QivNatDiscoverer.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/ManualTicks.h"

namespace OvixTest {

using Bytes = std::vector<std::uint8_t>;
using TransactionId = std::array<std::uint8_t, 12>;

// ---- hand-made STUN bytes ---------------------------------------------------------------

Bytes fromHex(const std::string& hex);  // spaces ignored
std::string toHex(const Bytes& bytes);

// Header + attributes; the length field counts the attribute bytes unless given.
Bytes stunPacket(std::uint16_t type, const TransactionId& id, const Bytes& attributes = {},
                 std::optional<std::uint16_t> length = std::nullopt);
Bytes addressAttribute(std::uint16_t type, const std::string& ip, std::uint16_t port);
Bytes changeRequestAttribute(std::uint32_t flags);
// No padding after the reason.
Bytes errorCodeAttribute(std::uint8_t errorClass, std::uint8_t number, const std::string& reason);
TransactionId testId(std::uint8_t seed);

// What a test needs of a received STUN message.
struct ParsedStun {
    std::uint16_t type = 0;
    TransactionId id{};
    std::uint32_t changeFlags = 0;  // 0 without CHANGE-REQUEST
    std::optional<std::pair<std::string, std::uint16_t>> mapped;
};
std::optional<ParsedStun> parseStun(const Bytes& datagram);

// ---- a plain UDP socket -----------------------------------------------------------------

struct Datagram {
    Bytes bytes;
    std::string ip;
    std::uint16_t port = 0;
};

class UdpPeer {
public:
    // Bound to ip:port (0: any free port). ok() tells whether that worked.
    explicit UdpPeer(const std::string& ip, std::uint16_t port = 0);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& ip() const { return ip_; }
    std::uint16_t port() const { return port_; }
    Ovix::SocketAddress address() const;

    void sendTo(const Bytes& bytes, const std::string& ip, std::uint16_t port) const;
    std::optional<Datagram> receive(std::chrono::milliseconds wait) const;

private:
    int fd_ = -1;
    std::string ip_;
    std::uint16_t port_ = 0;
};

// ---- what listeners were told -----------------------------------------------------------

class StunRecorder : public Ovix::G2StunClientListener {
public:
    struct Event {
        bool response = false;  // else a failure
        bool timedOut = false;
        Ovix::G2StunMessage request;
        Ovix::G2StunMessage answer;
        Ovix::SocketAddress sender;
    };
    void requestFailed(const Ovix::G2StunMessage& request, bool timedOut) override;
    void responseReceived(const Ovix::G2StunMessage& request, const Ovix::G2StunMessage& response,
                          const Ovix::SocketAddress& sender) override;
    // Waits (at most 10 s) until count events arrived; false otherwise.
    bool waitFor(std::size_t count);
    std::vector<Event> events() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class NatRecorder : public Ovix::QivNatDiscovererListener {
public:
    struct Result {
        Ovix::SocketAddress server;
        Ovix::SocketAddress mapped;
        Ovix::G2NatInfo::NatType natType = Ovix::G2NatInfo::kNatUnknown;
        std::thread::id thread;
    };
    void natDiscovered(const Ovix::SocketAddress& server, const Ovix::SocketAddress& mapped,
                       Ovix::G2NatInfo::NatType natType) override;
    // The first result within wait, if any.
    std::optional<Result> waitResult(std::chrono::milliseconds wait);
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Result> results_;
};

// ---- the scripted server ----------------------------------------------------------------

// Listens like a classic two-address STUN server on four sockets: primary
// and alternate address, each on a primary and a second port. What it does
// with each request is the test's choice.
class ScriptedStunServer {
public:
    enum Socket { kPrimary = 0, kPrimarySecondPort = 1, kAlternate = 2, kAlternateSecondPort = 3 };
    enum class Action { Answer, Drop, Error, AnswerWithoutMapped };
    struct Request {
        Socket socket = kPrimary;
        ParsedStun message;
        std::string senderIp;
        std::uint16_t senderPort = 0;
    };
    struct Script {
        std::function<Action(const Request&)> action = [](const Request&) { return Action::Answer; };
        bool changedAddress = true;     // answers carry CHANGED-ADDRESS
        int alternateMappingShift = 0;  // requests at the alternate address see the port moved by this
    };

    ScriptedStunServer(const std::string& primaryIp, const std::string& alternateIp, Script script);
    ~ScriptedStunServer();
    ScriptedStunServer(const ScriptedStunServer&) = delete;
    ScriptedStunServer& operator=(const ScriptedStunServer&) = delete;

    bool ok() const { return ok_; }
    Ovix::SocketAddress primaryAddress() const;
    std::uint16_t primaryPort() const;
    std::uint16_t secondPort() const;
    std::vector<Request> requests() const;
    int dropped() const { return dropped_.load(); }
    // Waits (at most 10 s) until count requests arrived.
    bool waitForRequests(std::size_t count);

private:
    void run();
    void handle(int index, const Datagram& d);

    Script script_;
    std::string ips_[2];
    std::unique_ptr<UdpPeer> sockets_[4];
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// Runs one discovery against the scripted server: every request the server
// drops moves the clock one interval on, so that retransmissions and
// time-outs come without waiting. Fails the test when no result comes (the
// returned type is then kNatUnknown).
NatRecorder::Result runDiscovery(Ovix::QivNatDiscoverer& discoverer, const Ovix::SocketAddress& serverAddress,
                                 NatRecorder& recorder, ManualTicks& ticks, const ScriptedStunServer& server);

// ---- the system's STUN daemons ----------------------------------------------------------

class StunDaemon {
public:
    enum Kind { kStund, kCoturn };
    // Started on primaryIp and alternateIp with two free ports (or with
    // primaryPort and the port after it, where a test owns the network, as in
    // a namespace of its own), and answering. ok() is false when the program
    // is missing or never answered.
    StunDaemon(Kind kind, const std::string& primaryIp, const std::string& alternateIp, std::uint16_t primaryPort = 0);
    ~StunDaemon();
    StunDaemon(const StunDaemon&) = delete;
    StunDaemon& operator=(const StunDaemon&) = delete;

    bool ok() const { return process_.running(); }
    const std::string& failure() const { return failure_; }
    Ovix::SocketAddress primaryAddress() const;
    std::uint16_t primaryPort() const { return ports_[0]; }
    std::uint16_t secondPort() const { return ports_[1]; }

    static bool installed(Kind kind);

private:
    bool launch(Kind kind);
    bool answers() const;

    std::string ips_[2];
    std::uint16_t ports_[2] = {0, 0};
    std::uint16_t fixedPort_ = 0;
    ChildProcess process_;
    std::string dir_;
    std::string failure_;
};

// Daemons of those programs that this test did not start: any not running
// under this user, or without a loopback listening address on its command
// line (a packaged service). Daemons in another network namespace (another
// test's private network) are not counted. Each entry is "pid command line".
std::vector<std::string> foreignStunDaemons();

}  // namespace OvixTest
