#include "pemra/G2UdtSocketChannel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <udt/udt.h>

#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"
#include "pemra/UdtLibrary.h"
#include "platform/Ticks.h"

namespace Ovix {

namespace {

void setIntOption(int socket, UDT::SOCKOPT option, int value) {
    UDT::setsockopt(socket, 0, option, &value, sizeof value);
}

void setBoolOption(int socket, UDT::SOCKOPT option, bool value) {
    UDT::setsockopt(socket, 0, option, &value, sizeof value);
}

// An open IPv4 datagram socket: anything else would leave the library's
// threads working on a descriptor they cannot use.
bool isIpv4DatagramSocket(int fd) {
    if (fd < 0) return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) return false;
    int domain = 0;
    length = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_INET;
}

// The numbers of the library's UDP descriptors: a band just below the
// process's descriptor limit (or below kBandTop when the limit is higher),
// which the lowest free number that every other new descriptor gets does not
// reach while the process holds fewer descriptors than the band's start. The
// band is walked round, so that a number the library has just closed is not
// taken again by the next socket either.
constexpr int kBandSize = 256;
constexpr rlim_t kBandTop = 4096;
std::atomic<unsigned> g_nextInBand{0};

// A duplicate of the descriptor in the band, or the descriptor itself when
// the limit leaves no room for a band or no number in it is free.
int moveIntoBand(int datagramSocket) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return datagramSocket;
    const rlim_t top = std::min(limit.rlim_cur, kBandTop);
    if (top < 4 * kBandSize) return datagramSocket;
    const int start = static_cast<int>(top) - kBandSize;
    const int from = start + static_cast<int>(g_nextInBand.fetch_add(1) % kBandSize);
    int moved = ::fcntl(datagramSocket, F_DUPFD_CLOEXEC, from);
    if (moved < 0 && from != start) moved = ::fcntl(datagramSocket, F_DUPFD_CLOEXEC, start);
    return moved >= 0 ? moved : datagramSocket;
}

}  // namespace

G2UdtSocketChannel::G2UdtSocketChannel() = default;

void G2UdtSocketChannel::releaseStaleReceive(int datagramSocket) {
    if (!isIpv4DatagramSocket(datagramSocket)) return;
    const timeval timeout{0, 10000};
    ::setsockopt(datagramSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    if (::getsockname(datagramSocket, reinterpret_cast<sockaddr*>(&self), &length) != 0 || self.sin_port == 0) return;
    if (self.sin_addr.s_addr == htonl(INADDR_ANY)) self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(datagramSocket, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

G2UdtSocketChannel::~G2UdtSocketChannel() { close(false); }

bool G2UdtSocketChannel::isKnown(int socket) {
    if (socket == -1) return false;
    const UDTSTATUS status = UDT::getsockstate(socket);
    return status != NONEXIST && status != CLOSED;
}

bool G2UdtSocketChannel::close(bool /*hard*/) noexcept {
    G2ScopedLock guard(mutex_);
    const int socket = udtSocket_.exchange(-1);
    connectStarted_.store(false);
    const bool closed = !isKnown(socket) || UDT::close(socket) != UDT::ERROR;
    dropKeptDescriptor();
    return closed;
}

void G2UdtSocketChannel::dropKeptDescriptor() noexcept {
    if (keptDescriptor_ != -1) ::close(keptDescriptor_);
    keptDescriptor_ = -1;
}

bool G2UdtSocketChannel::isOpen() const { return isKnown(udtSocket_.load()); }

void G2UdtSocketChannel::open(int datagramSocket, int sendBytes, int receiveBytes) {
    G2ScopedLock guard(mutex_);
    int kept = -1;
    const int socket =
        createUdtSocket(datagramSocket, sendBytes, receiveBytes, true, true, AF_INET, SOCK_STREAM, &kept);
    if (socket == -1) throw CUDTException();
    // A socket this channel held before and the library still knows is not
    // left behind.
    const int previous = udtSocket_.exchange(socket);
    if (previous != -1 && previous != socket && isKnown(previous)) UDT::close(previous);
    dropKeptDescriptor();
    keptDescriptor_ = kept;
    connectStarted_.store(false);
}

int G2UdtSocketChannel::createUdtSocket(int datagramSocket, int sendBytes, int receiveBytes, bool reuseAddress,
                                        bool rendezvous, int family, int type, int* keptDescriptor) {
    if (keptDescriptor != nullptr) *keptDescriptor = -1;
    if (!isIpv4DatagramSocket(datagramSocket)) return -1;
    releaseStaleReceive(datagramSocket);
    // The library works on a number of its own in the band.
    const int handed = moveIntoBand(datagramSocket);
    const auto dropHanded = [&] {
        if (handed != datagramSocket) ::close(handed);
    };
    int socket;
    {
        // Makes the library's own thread when it was not started yet.
        UdtAffinityScope scope;
        socket = UDT::socket(family, type, 0);
    }
    if (socket == UDT::INVALID_SOCK) {
        dropHanded();
        return -1;
    }
    // This order: buffer sizes are kept in segments of the segment size
    // current at the time of each call. The flow window comes before the
    // receive buffer, which the library then holds to the window: its list of
    // lost packets has room for a window's worth only, and a buffer larger
    // than that lets a loss far enough ahead overwrite an earlier one, so the
    // library acknowledges data it never got and a receive reads an empty
    // slot of the buffer. Single failures are not looked at.
    setIntOption(socket, UDT_FC, kFlowWindow);
    setIntOption(socket, UDT_SNDBUF, sendBytes);
    setIntOption(socket, UDT_RCVBUF, receiveBytes);
    setIntOption(socket, UDP_SNDBUF, sendBytes);
    setIntOption(socket, UDP_RCVBUF, receiveBytes);
    setIntOption(socket, UDT_MSS, kSegmentSize);
    setBoolOption(socket, UDT_SNDSYN, false);
    setBoolOption(socket, UDT_RCVSYN, false);
    setBoolOption(socket, UDT_REUSEADDR, reuseAddress);
    setBoolOption(socket, UDT_RENDEZVOUS, rendezvous);
    int bound;
    {
        // The bind makes the send and receive threads of the UDP socket.
        UdtAffinityScope scope;
        bound = UDT::bind2(socket, handed);
    }
    if (bound == UDT::ERROR) {
        // The unbound socket would otherwise stay in the library for good.
        UDT::close(socket);
        dropHanded();
        return -1;
    }
    if (handed != datagramSocket) {
        // The caller's number: closed at once, or when the kept one is
        // asked for, by its keeper once the UDT socket is gone (a receive
        // still waiting on it has had time to end by then).
        if (keptDescriptor != nullptr) {
            *keptDescriptor = datagramSocket;
        } else {
            ::close(datagramSocket);
        }
    }
    return socket;
}

bool G2UdtSocketChannel::connect(const SocketAddress& address, std::uint32_t timeout) {
    const int socket = udtSocket_.load();
    const std::string host = address.address().toNarrow();
    char service[16];
    std::snprintf(service, sizeof service, "%d", static_cast<int>(address.port()));
    addrinfo hints{};
    // Numeric only: a name lookup would stall every connection of the
    // worker that makes this call.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service, &hints, &list) != 0 || list == nullptr) return false;
    connectTimeout_.store(timeout == 0 || timeout > kUdtRendezvousTtl ? kUdtRendezvousTtl : timeout);
    connectStartTick_.store(Platform::tickCount());
    connectStarted_.store(true);
    const int result = UDT::connect(socket, list->ai_addr, static_cast<int>(list->ai_addrlen));
    ::freeaddrinfo(list);
    if (result == UDT::ERROR) {
        UDT::getlasterror().clear();
        return false;
    }
    return true;
}

int G2UdtSocketChannel::state() const { return static_cast<int>(UDT::getsockstate(udtSocket_.load())); }

bool G2UdtSocketChannel::isConnecting() const {
    const int socket = udtSocket_.load();
    if (socket == -1 || !connectStarted_.load()) return false;
    if (UDT::getsockstate(socket) != CONNECTING) return false;
    // The library keeps a socket whose connect it gave up on in CONNECTING
    // for good, so the time-out decides.
    const std::uint32_t elapsed = Platform::tickCount() - connectStartTick_.load();
    return elapsed <= connectTimeout_.load();
}

int G2UdtSocketChannel::udtRead(Packet& packet) {
    const auto count = static_cast<int>(packet.transferRoom(true));
    if (count == 0) {
        UDT::getlasterror().clear();
        return -1;
    }
    const int n = UDT::recv(udtSocket_.load(), reinterpret_cast<char*>(packet.buffer() + packet.position()), count, 0);
    if (n == UDT::ERROR) return -1;
    if (n > 0) packet.skip(static_cast<std::uint32_t>(n));
    return n;
}

int G2UdtSocketChannel::udtWrite(Packet& packet) {
    const auto count = static_cast<int>(packet.transferRoom(false));
    if (count == 0) {
        UDT::getlasterror().clear();
        return -1;
    }
    const int n =
        UDT::send(udtSocket_.load(), reinterpret_cast<const char*>(packet.buffer() + packet.position()), count, 0);
    if (n == UDT::ERROR) return -1;
    if (n > 0) packet.seek(packet.position() + static_cast<std::uint32_t>(n));
    return n;
}

int G2UdtSocketChannel::lastError() { return UDT::getlasterror_code(); }

}  // namespace Ovix
