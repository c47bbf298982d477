#pragma once
// The IPv4 UDP socket, with sends and receives that wait for readiness with
// a time-out instead of blocking.

#include <cstddef>
#include <cstdint>

namespace Ovix {

class SocketAddress;

class DatagramSocket {
public:
    // attached: the destructor leaves the descriptor open (another owner, a
    // UDT connection bound to the same UDP socket, keeps using it).
    explicit DatagramSocket(bool attached = false);
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Closes an open socket first. Throws SocketException "DatagramSocket::open".
    void open();
    // Never throws; clears every field (attached included). Returns -1.
    int close() noexcept;
    // Any address, the given port (0: the platform picks one, see boundPort).
    void bind(std::uint16_t port);
    // Switches the platform mode only when the argument differs from the mode
    // this object set last (a new socket starts blocking, the field false).
    void setBlocking(bool blocking);

    // Waits up to timeoutMs (0: only polls) for the socket to be writable,
    // then sends. False on time-out (bytesSent untouched). The destination
    // must be a dotted IPv4 address or a name (looked up as IPv4); an empty
    // one raises. Throws SocketException ("DatagramSocket::sendTo:select", or
    // those of the send).
    bool sendTo(const void* data, std::size_t length, const SocketAddress& destination, std::uint32_t timeoutMs,
                int& bytesSent);
    // Waits up to timeoutMs for a datagram, then receives it and fills
    // source. False on time-out. A datagram longer than size raises
    // SocketException "SocketApiWrapper::recvFrom" (10040).
    bool receiveFrom(void* buffer, std::size_t size, SocketAddress& source, std::uint32_t timeoutMs,
                     int& bytesRead);

    int fd() const { return fd_; }
    bool isBound() const { return bound_; }
    bool isBlocking() const { return blocking_; }
    bool isAttached() const { return attached_; }
    // Another owner (a UDT connection bound to this UDP socket) now closes
    // the descriptor: the destructor leaves it open.
    void setAttached(bool attached) { attached_ = attached; }
    // Another owner has taken the socket and this descriptor with it (a UDT
    // connection, which works on a number of its own and closes this one when
    // it ends): the object forgets the descriptor, never closing or using it
    // again, and is attached; boundPort goes on giving the port the socket
    // was bound to, read before the hand-over.
    void handOver(std::uint16_t boundPort) noexcept;
    // The port given to bind.
    std::uint16_t port() const { return port_; }
    // The port the socket is really bound to (0 when unknown; after a
    // hand-over, the port given to it).
    std::uint16_t boundPort() const;

private:
    // 1 ready, 0 time-out; throws with message on failure.
    int waitFor(short events, std::uint32_t timeoutMs, const char16_t* message);

    int fd_ = -1;
    bool bound_ = false;
    bool blocking_ = false;
    std::uint16_t port_ = 0;
    bool attached_ = false;
    bool handedOver_ = false;
    std::uint16_t handedPort_ = 0;
};

}  // namespace Ovix
