#pragma once
// A small gateway on loopback for the element query, and the reply packets it
// sends. The replies are framed and their archives built by hand (item by
// item), so that the client's records are checked against the wire form
// rather than against themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text/G2String.h"
#include "pemra/SocketAddress.h"

namespace Ovix {
class G2Archive;
}

namespace OvixTest {

using Bytes = std::vector<std::uint8_t>;

// The header of a kind-4 packet.
constexpr std::uint32_t kGatewayHeaderSize = 12;

// A kind-4 header: u16 0xA412, u16 0x0100, u16 type, u32 body length, u16 0.
Bytes kind4Header(std::uint16_t type, std::uint32_t length);

// A whole reply packet whose body is an archive that fill writes (at the
// root). The archive is written behind the header, where its links point.
Bytes replyPacket(const std::function<void(Ovix::G2Archive&)>& fill, std::uint16_t type = 1024);

// Items of a device element.
struct ElementSpec {
    std::vector<std::pair<std::uint8_t, const char16_t*>> addresses;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> ports;
    std::uint8_t id[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::uint8_t natType = 4;
};

void writeElement(Ovix::G2Archive& archive, const ElementSpec& element);

// Item 1 of a reply: the result code, the answer's type, the element, the
// service addresses by kind, the device key and the path order.
struct ResultSpec {
    std::uint32_t result = 0;
    std::uint8_t type = 0;
    ElementSpec element;
    std::vector<std::pair<std::uint8_t, Ovix::SocketAddress>> services;
    const char16_t* key = nullptr;
    std::vector<std::uint8_t> paths;
};

// Item 1 = the result, as the gateway writes it.
void writeResult(Ovix::G2Archive& archive, const ResultSpec& result);
Bytes resultReply(const ResultSpec& result, std::uint16_t type = 1024);

// Sends all bytes (no SIGPIPE); false when the connection fails.
bool sendAllTo(int fd, const std::uint8_t* data, std::size_t length);

// A gateway in a thread of its own: one connection on 127.0.0.1 (ephemeral
// port), or one after the other on a given address until it is destroyed.
// For each it reads one whole request, then hands the connection to the
// script; afterwards it waits for the client to close. Every wait is bounded.
class TestGateway {
public:
    using Script = std::function<void(TestGateway& gateway, int fd)>;

    explicit TestGateway(Script script);
    // Serves every connection on a numeric IPv4 address and port (0: chosen);
    // the script finds the connection's request in current().
    TestGateway(Script script, const std::string& ipv4Address, std::uint16_t port);
    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    Ovix::SocketAddress address() const;
    bool stopping() const { return stop_; }

    // The request as received (after the client is done).
    Bytes request();
    // The request being answered, for the script.
    const Bytes& current() const { return request_; }
    // Waits up to ms for the connection to become readable; true when it did.
    bool readable(int fd, int ms) const;

private:
    bool receive(int fd, std::uint8_t* data, std::size_t length);
    bool listen(const std::string& ipv4Address, std::uint16_t port);
    void run();
    void serve(int fd);

    Script script_;
    bool many_ = false;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    Bytes request_;
};

// A script that sends reply as it is.
TestGateway::Script answer(Bytes reply);

}  // namespace OvixTest
