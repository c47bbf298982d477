#include "support/UdtDevicePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <udt/udt.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace OvixTest {

namespace {

constexpr int kIoTimeoutMs = 20000;

class UdtStream : public TunnelStream {
public:
    explicit UdtStream(UDTSOCKET socket) : socket_(socket) {}
    ~UdtStream() override { close(); }
    std::size_t readSome(std::uint8_t* buffer, std::size_t size) override {
        const int n = UDT::recv(socket_.load(), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    bool writeAll(const std::uint8_t* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const int n =
                UDT::send(socket_.load(), reinterpret_cast<const char*>(data + done), static_cast<int>(size - done), 0);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close() override {
        const UDTSOCKET socket = socket_.exchange(UDT::INVALID_SOCK);
        if (socket != UDT::INVALID_SOCK) UDT::close(socket);
    }

private:
    std::atomic<UDTSOCKET> socket_;
};

}  // namespace

UdtDevicePeer::UdtDevicePeer() {
    UDT::startup();
    const UDTSOCKET s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (s == UDT::INVALID_SOCK) return;
    const bool on = true;
    const int timeout = kIoTimeoutMs;
    UDT::setsockopt(s, 0, UDT_RENDEZVOUS, &on, sizeof on);
    UDT::setsockopt(s, 0, UDT_RCVTIMEO, &timeout, sizeof timeout);
    UDT::setsockopt(s, 0, UDT_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    if (UDT::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == UDT::ERROR ||
        UDT::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == UDT::ERROR) {
        UDT::close(s);
        return;
    }
    socket_ = s;
    port_ = ntohs(a.sin_port);
}

UdtDevicePeer::UdtDevicePeer(int udpSocket, const Ovix::SocketAddress& publicAddress) : publicAddress_(publicAddress) {
    UDT::startup();
    const UDTSOCKET s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (s == UDT::INVALID_SOCK) {
        ::close(udpSocket);
        return;
    }
    const bool on = true;
    const int timeout = kIoTimeoutMs;
    UDT::setsockopt(s, 0, UDT_RENDEZVOUS, &on, sizeof on);
    UDT::setsockopt(s, 0, UDT_RCVTIMEO, &timeout, sizeof timeout);
    UDT::setsockopt(s, 0, UDT_SNDTIMEO, &timeout, sizeof timeout);
    if (UDT::bind2(s, udpSocket) == UDT::ERROR) {
        UDT::close(s);
        ::close(udpSocket);
        return;
    }
    socket_ = s;
    port_ = publicAddress.port();
}

UdtDevicePeer::~UdtDevicePeer() {
    if (!handedOver_.load() && socket_ >= 0) UDT::close(socket_);
    if (thread_.joinable()) thread_.join();
    UDT::cleanup();
}

Ovix::SocketAddress UdtDevicePeer::address() const {
    if (publicAddress_.port() != 0) return publicAddress_;
    return Ovix::SocketAddress(Ovix::G2String(u"127.0.0.1"), port_, false);
}

void UdtDevicePeer::connect(const Ovix::SocketAddress& peer, TunnelDevice& device) {
    if (socket_ < 0 || state_.load() != kIdle) return;
    state_.store(kConnecting);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(peer.port());
    ::inet_pton(AF_INET, peer.address().toNarrow().c_str(), &a.sin_addr);
    thread_ = std::thread([this, a, &device] {
        if (UDT::connect(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == UDT::ERROR) {
            state_.store(kFailed);
            return;
        }
        handedOver_.store(true);
        state_.store(kConnected);
        device.serve(std::make_unique<UdtStream>(socket_));
    });
}

}  // namespace OvixTest
