#pragma once
// A connection channel whose transport is one UDT stream socket in rendezvous
// mode, bound to a UDP socket that is already open (the one a NAT binding was
// made on), so the UDT connection sends and receives on that UDP port.
//
// The library's published interface lacks three things this channel needs;
// they are made here from public calls:
// - a connect with a time-out in milliseconds: the library's non-blocking
//   connect, timed by this channel (see isConnecting);
// - the still-connecting flag: the socket is CONNECTING and the time-out has
//   not run out;
// - whether a socket id is still known: its state is neither NONEXIST nor
//   CLOSED.
// Ownership of the UDP descriptor: it stays the caller's until open binds the
// UDT socket to it; from then on the library owns the UDP socket and closes
// it once the last UDT socket on it is gone. The library works on a
// duplicate of the descriptor numbered high (see createUdtSocket); the
// caller's number is the channel's then, and closed with the UDT socket. A
// failed open leaves the descriptor with the caller, as it was.

#include <atomic>
#include <cstdint>

#include "pemra/SocketChannel.h"

namespace Ovix {

class Packet;
class SocketAddress;

class G2UdtSocketChannel : public SocketChannel {
public:
    // Socket states of the library (UDTSTATUS) that this layer looks at.
    enum UdtState : int {
        kUdtInit = 1,
        kUdtOpened = 2,
        kUdtConnecting = 4,
        kUdtConnected = 5,
        kUdtBroken = 6,
        kUdtClosed = 8,
        kUdtNonExist = 9,
    };

    // Flow-control window (packets) and segment size (bytes) of every socket.
    static constexpr int kFlowWindow = 256;
    static constexpr int kSegmentSize = 1454;

    G2UdtSocketChannel();
    // Closes the UDT socket when still open.
    ~G2UdtSocketChannel() override;

    using SocketChannel::open;

    // Closes the UDT socket (the linger flag is not used); false when the
    // library reported a failure.
    bool close(bool hard = false) noexcept override;
    // A socket is held and the library still knows it.
    bool isOpen() const override;

    // A new UDT socket (IPv4 stream, reuse-address and rendezvous on) with
    // UDT and UDP buffers of these sizes, bound to the UDP socket
    // datagramSocket. Throws the library's exception type (default-built)
    // when that fails.
    void open(int datagramSocket, int sendBytes, int receiveBytes);
    // The library closes the UDP descriptor of a socket it collects before it
    // stops the thread that receives on it, so for a moment that thread goes
    // on receiving on the descriptor's number. A descriptor opened meanwhile
    // gets the number, and a receive the stale thread begins on it waits for
    // a datagram with no time-out, while the library's collector waits for
    // that thread holding the lock of every library call: the whole library
    // hangs for as long as nothing arrives. This gives an IPv4 datagram
    // descriptor a receive time-out (the library sets its own once the
    // descriptor is bound) and sends it one empty datagram from itself, which
    // ends a receive already waiting on it; whoever reads the empty datagram
    // drops it. Called on a descriptor before it is handed to the library,
    // ahead of any library call on the way there.
    static void releaseStaleReceive(int datagramSocket);
    // The UDT socket id, or -1: the options are set in the order that counts
    // (the library sizes buffers in segments of the size current at the
    // time, and holds the receive buffer to the flow window set before it),
    // then the socket is bound to the UDP descriptor. A descriptor that is
    // not an IPv4 datagram socket is refused before any UDT socket is made;
    // one that is goes through releaseStaleReceive first.
    // A stale receive of the library may begin on any descriptor that takes a
    // number it has just closed (a netlink socket that a look-up of the
    // host's addresses opens, say), which no bind would ever end: so the
    // library gets a duplicate of the descriptor in a band of numbers just
    // below the process's limit (at most 4096), which the lowest free number
    // that other descriptors take does not reach, walked round from one bind
    // to the next. On success the caller's number is closed, or given back
    // in keptDescriptor for its keeper to close once the UDT socket is gone
    // (-1 when the library took the descriptor itself); where the limit
    // leaves no room for the band, the descriptor is bound as it is.
    static int createUdtSocket(int datagramSocket, int sendBytes, int receiveBytes, bool reuseAddress,
                               bool rendezvous, int family, int type, int* keptDescriptor = nullptr);

    // Starts the connect to a numeric IPv4 address; the handshake goes on in
    // the library. timeout in ms, timed from this call; 0 or more than the
    // library's own rendezvous limit counts as that limit. False when the
    // address is not numeric or the library refused the start.
    bool connect(const SocketAddress& address, std::uint32_t timeout);
    // The library's state of the socket (kUdtNonExist when unknown or none).
    int state() const;
    // Still connecting: CONNECTING, and the connect time-out has not run out.
    bool isConnecting() const;

    // Receives into the packet from its position, at most its remaining bytes
    // (never past its buffer); the position moves on. The count, or -1 with
    // the library's error in lastError().
    int udtRead(Packet& packet);
    // Sends the packet's bytes from its position; the position moves on.
    // Result as udtRead.
    int udtWrite(Packet& packet);

    // The library's error code of the calling thread's last failed call.
    static int lastError();

    int udtSocket() const { return udtSocket_.load(); }

private:
    static bool isKnown(int socket);
    // Closes the caller's number kept since open (mutex_ held).
    void dropKeptDescriptor() noexcept;

    std::atomic<int> udtSocket_{-1};
    std::atomic<bool> connectStarted_{false};
    std::atomic<std::uint32_t> connectStartTick_{0};
    std::atomic<std::uint32_t> connectTimeout_{0};
    // The caller's number of the UDP socket that the library holds under a
    // duplicate; -1 when none.
    int keptDescriptor_ = -1;
};

}  // namespace Ovix
