#pragma once
// TCP channels: the abstract channel with its socket options, the connection
// channel (optionally with TLS) and its non-blocking variant.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/runtime/G2Lock.h"
#include "pemra/SocketAddress.h"
#include "platform/Ticks.h"

struct sockaddr;
struct ssl_st;

namespace Ovix {

class G2MemoryStream;

// Outcome of SocketChannel::connect.
enum class ConnectResult {
    Connected,   // the connection is up
    InProgress,  // non-blocking connect under way: wait for writability, then finishConnect
    Failed,      // failed at once; connectError() tells why
};

// One socket descriptor with its options. Families are 2 (IPv4) and 23 (IPv6).
// A destroyed channel does not close its descriptor: owners call close first.
class NetworkChannel {
public:
    NetworkChannel();
    virtual ~NetworkChannel();
    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;

    // A new descriptor of the family, -1 on failure.
    virtual int createSocket(int family) = 0;
    // Brings the per-connection state back to that of a new channel; the
    // stored options stay.
    virtual void reset() noexcept = 0;
    // Closes, makes a new descriptor and applies the stored options (a
    // failing option is ignored). Throws SocketException
    // "NetworkChannel::open:isInvalidFd" when no descriptor can be made.
    virtual void open(int family);
    // hard: the close resets the connection (linger on, 0 seconds). False
    // when the platform reported a failure on the way (the descriptor is
    // given up all the same); true also when there was none to close.
    virtual bool close(bool hard = false) noexcept;
    virtual bool isOpen() const { return fd_.load() != -1; }
    // Closes the descriptor only while the channel still holds the one it
    // held at serial (see descriptorSerial): a channel that was closed and
    // given a new descriptor meanwhile keeps it. False when it was not closed.
    bool closeIfStill(std::uint64_t serial, bool hard) noexcept;
    // Counts the descriptors the channel has been given (open, attach,
    // closeAndRenew), so that one holder can tell whether the descriptor is
    // still the one it knew.
    std::uint64_t descriptorSerial() const { return descriptorSerial_.load(); }

    // As close up to the closing of the descriptor; then a fresh IPv4 stream
    // descriptor takes its place without options; addresses stay. False when
    // a step failed or no fresh descriptor could be made.
    bool closeAndRenew(bool hard) noexcept;

    // Setters store the value and apply it when the channel is open; false
    // when the value is out of range or the platform refuses it.
    bool setPriority(int priority);       // 0..6; travels with the channel only
    bool applyDscp(int dscp);             // 0..63; type-of-service byte dscp << 2
    bool setNagleAlgorithm(int value);    // 1 = Nagle on, anything else off
    bool setRecvBufSize(int size);        // 0 = the platform's size
    bool setSendBufSize(int size);
    // Applied at once to the descriptor; exceptions pass to the caller.
    void setReuseAddress(int value);
    void setIPv6Only(int value);

    // The IP type-of-service (IPv6: traffic class) byte = dscp << 2. Throws
    // SocketException "NetworkChannel::setDscp".
    static void setDscp(int fd, int dscp);

    int fd() const { return fd_.load(); }
    bool isClosing() const { return closing_.load(); }
    int priority() const { return priority_; }
    int dscp() const { return dscp_; }
    int nagle() const { return nagle_; }
    int recvBufSize() const { return recvBufSize_; }
    int sendBufSize() const { return sendBufSize_; }
    G2Mutex& mutex() { return mutex_; }

protected:
    // Called under the channel's mutex right before the descriptor is closed.
    virtual void beforeCloseDescriptor(bool hard) noexcept;
    // Stores a new descriptor (under the channel's mutex) and counts it.
    void takeDescriptor(int fd);
    // The one closing sequence: under the closing flag and the mutex, when
    // the channel holds a descriptor (of serial; 0: whichever), the steps
    // before its close and the close itself; then a fresh descriptor
    // (renew), or none. closed: a descriptor was closed. False when a step
    // failed.
    bool closeHeld(std::uint64_t serial, bool hard, bool renew, bool& closed) noexcept;
    // Applies priority, DSCP and the Nagle setting, and the buffer sizes when
    // withBuffers; failures are ignored.
    void applyOptions(bool withBuffers);

    std::atomic<int> fd_{-1};
    std::atomic<std::uint64_t> descriptorSerial_{0};
    G2Mutex mutex_{true};
    std::atomic<bool> closing_{false};
    int priority_ = -1;
    int dscp_ = -1;
    int nagle_ = 1;
    int recvBufSize_ = 0;
    int sendBufSize_ = 0;
};

// A TCP connection, blocking. TLS members: see pemra/SslContext.h.
class SocketChannel : public NetworkChannel {
public:
    SocketChannel();
    ~SocketChannel() override;

    int createSocket(int family) override;
    // TLS teardown, not connected, both addresses cleared.
    void reset() noexcept override;

    // Connects to a numeric address (never resolves a name: a host name
    // fails at once with 11001, host not found). The blocking form gives
    // Connected or Failed; the non-blocking form may give InProgress.
    ConnectResult connect(const SocketAddress& address);
    // Socket error number of the last Failed connect or finishConnect.
    int connectError() const { return connectError_; }
    // Judges an in-progress connect once the socket is writable: 0 when it
    // is connected (addresses are then filled), else the socket error number.
    int finishConnect();

    // Reads into the stream's buffer at its position, at most its remaining
    // count (and never past its buffer); the position moves on. Result:
    // bytes read, 0 at the peer's end, -1 on error (lastSocketError()).
    int read(G2MemoryStream& stream);
    // Writes the stream's bytes from its position, its remaining count; the
    // position moves on. Result as read.
    int write(G2MemoryStream& stream);

    // Whether the channel runs its descriptors non-blocking; an accept into
    // it makes the new descriptor so at once.
    virtual bool isNonBlocking() const { return false; }
    // Adopts a descriptor (an accepted one): priority, DSCP and the Nagle
    // setting are applied, the peer address taken from peer (the local one
    // is looked up when first asked for), and the descriptor put in the
    // channel's blocking mode.
    bool attach(int fd, const sockaddr* peer) { return adopt(fd, peer, false); }
    // As attach, for a descriptor in the channel's blocking mode already (one
    // accepted as isNonBlocking() asks): the mode is not set again.
    bool attachInMode(int fd, const sockaddr* peer) { return adopt(fd, peer, true); }

    // Local address from the socket, peer address from the given one; both
    // cleared when the socket has no name.
    void updateAddresses(const sockaddr* peer);
    // Fetched from the socket first while still unresolved (a close may
    // clear it: hold mutex() while the reference is used).
    const SocketAddress& localAddress();
    const SocketAddress& peerAddress();
    bool isConnected() const { return connected_.load(); }

    // TLS (implemented with the process-wide contexts of SslContext.h).
    // partialTls: the connection mixes TLS and clear bytes on one stream, so
    // it is held to TLS 1.2 without renegotiation.
    bool initSslConnect(bool partialTls = false);
    bool initSslAccept(bool partialTls = false);
    // One handshake step: 1 done, 0 call again when the socket is ready, -1 failed.
    int sslConnect();
    int sslAccept();
    // Result: bytes, or the library's result when 0 or negative (ask sslError).
    int sslRead(G2MemoryStream& stream);
    int sslWrite(G2MemoryStream& stream);
    // The library's error kind of a result of sslRead/sslWrite: 2 wants
    // read, 3 wants write, others are failures.
    int sslError(int result) const;
    bool isTlsEstablished() const { return tlsEstablished_.load(); }
    // Protocol version of the TLS connection (0x0303 for TLS 1.2, ...), 0 without one.
    int tlsVersion() const;
    // The name or numeric address the device's certificate must carry when
    // the client context checks it against authorities (TlsVerify::kCa);
    // taken by the next initSslConnect.
    void setTlsPeerName(const std::string& name);
    // After a client handshake: whether the device's certificate passes the
    // check the client context was made with (with TlsVerify::kPin: the
    // known-devices file's entry for host and port, recorded on first
    // contact with no mode above what the handshake shows; with kCa the
    // handshake checked it, and the file remembers that the device speaks
    // TLS). The mode of the hello is remembered by rememberTlsMode once the
    // device answers the login. A first contact is told on standard error,
    // a refusal by tlsRefusal. The wait for the file's lock ends by deadline
    // (a file locked longer is a refusal).
    bool checkTlsPeer(const std::string& host, std::uint16_t port, Platform::Deadline deadline = {});
    // Why this side refused the device in the last client handshake (its
    // certificate is not valid for the name, with TlsVerify::kCa) or in
    // checkTlsPeer since; empty when it did not. For the user.
    std::string tlsRefusal();
    // Why the last client handshake failed when this side did not refuse
    // the device ("the device closed the connection", or the TLS library's
    // words); empty when it did not fail. For the user.
    std::string tlsFailure();

protected:
    // attach and attachInMode: inMode, the descriptor's blocking mode is the
    // channel's already.
    virtual bool adopt(int fd, const sockaddr* peer, bool inMode);
    // Throws SocketException on failure.
    virtual ConnectResult implConnect(const sockaddr* address, unsigned length);
    virtual long implRead(int fd, void* buffer, std::uint32_t size);
    virtual long implWrite(int fd, const void* data, std::uint32_t length);
    void beforeCloseDescriptor(bool hard) noexcept override;

private:
    bool initSsl(bool accept, bool partialTls);
    int sslStep(bool accept);
    void freeSsl(bool sendCloseNotify);

    SocketAddress peerAddress_;
    SocketAddress localAddress_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> tlsEstablished_{false};
    ssl_st* ssl_ = nullptr;
    std::string tlsPeerName_;
    std::string tlsRefusal_;
    std::string tlsFailure_;
    int connectError_ = 0;
};

// Non-blocking descriptor; connect may be in progress.
class NonBlockingSocketChannel : public SocketChannel {
public:
    NonBlockingSocketChannel();
    ~NonBlockingSocketChannel() override;

    int createSocket(int family) override;
    bool isNonBlocking() const override { return true; }

protected:
    // As SocketChannel's, then non-blocking unless it is so already (the
    // exception of setting it passes on).
    bool adopt(int fd, const sockaddr* peer, bool inMode) override;
    ConnectResult implConnect(const sockaddr* address, unsigned length) override;
};

}  // namespace Ovix
