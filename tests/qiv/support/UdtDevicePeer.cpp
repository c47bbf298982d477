#include "support/UdtDevicePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pemra/G2UdtSocketChannel.h"
#include "tests/pemra/support/UdtTestSupport.h"

namespace OvixTest {

namespace {

constexpr int kIoTimeoutMs = 20000;
// The buffers of the proxy's UDT client.
constexpr int kBufferBytes = 102400;

// A blocking rendezvous-mode UDT socket on the UDP socket udp, made as the
// proxy's UDT channel makes its own: the library closes the descriptor of a
// socket it collects before the thread that receives on it stops, and a
// receive that thread begins on a descriptor opened meanwhile under the same
// number (the connection to the service a tunnel forwards to, the next
// attempt's UDP socket) holds up every call of the library while nothing
// arrives there. So the library gets a duplicate in the band of numbers the
// channel keeps for it, and the caller's number comes back in kept, to be
// closed with the UDT socket. On failure -1, and udp is still the caller's.
UDTSOCKET rendezvousSocket(int udp, int& kept) {
    const int s = Ovix::G2UdtSocketChannel::createUdtSocket(udp, kBufferBytes, kBufferBytes, true, true, AF_INET,
                                                            SOCK_STREAM, &kept);
    if (s == -1) return UDT::INVALID_SOCK;
    const bool on = true;
    const int timeout = kIoTimeoutMs;
    UDT::setsockopt(s, 0, UDT_SNDSYN, &on, sizeof on);
    UDT::setsockopt(s, 0, UDT_RCVSYN, &on, sizeof on);
    UDT::setsockopt(s, 0, UDT_RCVTIMEO, &timeout, sizeof timeout);
    UDT::setsockopt(s, 0, UDT_SNDTIMEO, &timeout, sizeof timeout);
    return s;
}

// Closes the caller's number of the UDP socket with the UDT socket.
class UdtStream : public TunnelStream {
public:
    UdtStream(UDTSOCKET socket, int keptDescriptor) : socket_(socket), keptDescriptor_(keptDescriptor) {}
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
        if (socket == UDT::INVALID_SOCK) return;
        UDT::close(socket);
        if (keptDescriptor_ >= 0) ::close(keptDescriptor_);
    }

private:
    std::atomic<UDTSOCKET> socket_;
    const int keptDescriptor_;
};

}  // namespace

UdtDevicePeer::UdtDevicePeer() {
    UDT::startup();
    Ovix::Test::LoopbackUdpSocket udp;
    if (!udp.valid()) return;
    const std::uint16_t port = udp.port();
    bindTo(udp.release(), port);
}

UdtDevicePeer::UdtDevicePeer(int udpSocket, const Ovix::SocketAddress& publicAddress) : publicAddress_(publicAddress) {
    UDT::startup();
    bindTo(udpSocket, publicAddress.port());
}

void UdtDevicePeer::bindTo(int udpSocket, std::uint16_t port) {
    const UDTSOCKET s = rendezvousSocket(udpSocket, keptDescriptor_);
    if (s == UDT::INVALID_SOCK) {
        ::close(udpSocket);
        return;
    }
    socket_ = s;
    port_ = port;
}

UdtDevicePeer::~UdtDevicePeer() {
    if (!handedOver_.load() && socket_ >= 0) UDT::close(socket_);
    if (thread_.joinable()) thread_.join();
    if (!handedOver_.load() && keptDescriptor_ >= 0) ::close(keptDescriptor_);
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
        device.serve(std::make_unique<UdtStream>(socket_, keptDescriptor_));
    });
}

}  // namespace OvixTest
