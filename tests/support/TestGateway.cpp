#include "support/TestGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"

namespace OvixTest {

using Ovix::G2Archive;
using Ovix::G2String;
using Ovix::SocketAddress;
using Clock = std::chrono::steady_clock;

Bytes kind4Header(std::uint16_t type, std::uint32_t length) {
    return Bytes{0x12, 0xA4, 0x00, 0x01, std::uint8_t(type), std::uint8_t(type >> 8), std::uint8_t(length),
                 std::uint8_t(length >> 8), std::uint8_t(length >> 16), std::uint8_t(length >> 24), 0x00, 0x00};
}

Bytes replyPacket(const std::function<void(G2Archive&)>& fill, std::uint16_t type) {
    Ovix::G2MemoryStream stream(1024, true);
    stream.fill(0, kGatewayHeaderSize);
    G2Archive archive;
    archive.attach(stream, true);
    fill(archive);
    archive.detach();
    Bytes bytes(stream.buffer(), stream.buffer() + stream.size());
    const Bytes header = kind4Header(type, static_cast<std::uint32_t>(bytes.size() - kGatewayHeaderSize));
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

void writeElement(G2Archive& a, const ElementSpec& e) {
    a.writeUInt32(1, 259);
    a.writeObject(2, G2String(u"first"));
    a.writeUInt8Array(6, e.id, 6);
    if (!e.addresses.empty()) {
        std::vector<std::uint8_t> keys;
        std::vector<G2String> texts;
        for (const auto& [k, t] : e.addresses) {
            keys.push_back(k);
            texts.emplace_back(t);
        }
        a.writeUInt8Array(7, keys.data(), static_cast<std::uint32_t>(keys.size()));
        a.writeObjects(8, texts.begin(), texts.end());
    }
    if (!e.ports.empty()) {
        std::vector<std::uint8_t> keys;
        std::vector<std::uint16_t> ports;
        for (const auto& [k, p] : e.ports) {
            keys.push_back(k);
            ports.push_back(p);
        }
        a.writeUInt8Array(9, keys.data(), static_cast<std::uint32_t>(keys.size()));
        a.writeUInt16Array(10, ports.data(), static_cast<std::uint32_t>(ports.size()));
    }
    a.addPath(11);
    a.pathInto(11);
    a.writeUInt32(1, 256);
    a.writeUInt8(2, e.natType);
    a.writeUInt8(3, 0);
    a.pathOut();
}

void writeResult(G2Archive& a, const ResultSpec& r) {
    a.addPath(1);
    a.pathInto(1);
    a.writeUInt32(1, 257);
    a.writeUInt32(2, r.result);
    a.writeUInt8(3, r.type);
    a.addPath(4);
    a.pathInto(4);
    writeElement(a, r.element);
    a.pathOut();
    if (!r.services.empty()) {
        std::vector<std::uint8_t> kinds;
        std::vector<SocketAddress> addresses;
        for (const auto& [k, address] : r.services) {
            kinds.push_back(k);
            addresses.push_back(address);
        }
        a.writeUInt8Array(5, kinds.data(), static_cast<std::uint32_t>(kinds.size()));
        a.writeObjects(6, addresses.begin(), addresses.end());
    }
    if (r.key != nullptr) {
        a.addPath(7);
        a.pathInto(7);
        a.writeUInt32(1, 256);
        a.writeObject(2, G2String(r.key));
        a.pathOut();
    }
    if (!r.paths.empty()) a.writeUInt8Array(8, r.paths.data(), static_cast<std::uint32_t>(r.paths.size()));
    a.pathOut();
}

Bytes resultReply(const ResultSpec& r, std::uint16_t type) {
    return replyPacket([&r](G2Archive& a) { writeResult(a, r); }, type);
}

bool sendAllTo(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

TestGateway::TestGateway(Script script) : script_(std::move(script)) {
    if (!listen("127.0.0.1", 0)) ADD_FAILURE() << "gateway cannot listen";
    thread_ = std::thread([this] { run(); });
}

TestGateway::TestGateway(Script script, const std::string& ipv4Address, std::uint16_t port)
    : script_(std::move(script)), many_(true) {
    if (listen(ipv4Address, port)) thread_ = std::thread([this] { run(); });
}

bool TestGateway::listen(const std::string& ipv4Address, std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, many_ ? 16 : 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

TestGateway::~TestGateway() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

SocketAddress TestGateway::address() const { return SocketAddress(G2String(u"127.0.0.1"), port_, false); }

Bytes TestGateway::request() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return request_;
}

bool TestGateway::readable(int fd, int ms) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

bool TestGateway::receive(int fd, std::uint8_t* data, std::size_t length) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (length > 0) {
        if (stop_ || Clock::now() > end) return false;
        if (!readable(fd, 50)) continue;
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void TestGateway::run() {
    // Long enough for a client started in another process on a loaded
    // machine; the test's end stops the wait at once.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!stop_ && (many_ || Clock::now() < end)) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        if (!many_) return;
    }
}

void TestGateway::serve(int fd) {
    Bytes header(kGatewayHeaderSize);
    if (receive(fd, header.data(), header.size())) {
        const std::uint32_t length = std::uint32_t(header[6]) | (std::uint32_t(header[7]) << 8) |
                                     (std::uint32_t(header[8]) << 16) | (std::uint32_t(header[9]) << 24);
        Bytes body(length < 65536 ? length : 0);
        if (receive(fd, body.data(), body.size())) {
            request_ = header;
            request_.insert(request_.end(), body.begin(), body.end());
            script_(*this, fd);
        }
    }
    // Until the client closes (or the test ends).
    const auto closeEnd = Clock::now() + std::chrono::seconds(5);
    std::uint8_t sink[256];
    while (!stop_ && Clock::now() < closeEnd) {
        if (!readable(fd, 50)) continue;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
}

TestGateway::Script answer(Bytes reply) {
    return [reply = std::move(reply)](TestGateway&, int fd) { sendAllTo(fd, reply.data(), reply.size()); };
}

}  // namespace OvixTest
