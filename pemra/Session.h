#pragma once
// The protocol end of one connection, as the I/O layer sees it: the callbacks
// a session context makes when a connect, receive, send, TLS handshake or
// close finishes, and the per-connection state the context consults for its
// TLS policy. The session base of the protocol engine implements it.

#include <cstdint>

namespace Ovix {

class SessionContext;

class Session {
public:
    Session() = default;
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The dispatcher bound the session to this context (owned by the dispatcher).
    virtual void setContext(SessionContext* context) = 0;

    // The connect finished (error is 0).
    virtual void connectCompleted(int error) = 0;
    // The connect failed; setCloseReason was called before with why.
    virtual void connectionFailed() = 0;
    // The connection is closed; the context is free again right after.
    virtual void connectionClosed() = 0;
    // Why the connection ends: the library's own codes or a socket error number.
    virtual void setCloseReason(std::int32_t reason) = 0;
    // A queued record has left completely (error is 0; key as given to the
    // send; totalLength its size).
    virtual void sendCompleted(int error, std::int32_t key, std::uint32_t totalLength) = 0;
    // The receive packet is filled up to its total length (or, for raw kinds,
    // some bytes arrived). True: a further receive was requested and its
    // bytes may be read at once.
    virtual bool receiveComplete(int error) = 0;

    virtual void sslAcceptCompleted() {}
    virtual void sslAcceptFailed() {}
    virtual void sslConnectCompleted() {}
    virtual void sslConnectFailed() {}

    virtual std::int32_t isIdle() const = 0;
    // 0 connecting, 1 connected, 2 closing, 3 closed.
    virtual std::uint16_t status() const = 0;
    // 0 no TLS; 1 headers over TLS; 2 and 4 all but the bodies of streamed
    // types (4: their first 1024 bytes still over TLS); 3 everything.
    virtual std::int32_t sslMode() const = 0;
    virtual std::int32_t receiveState() const = 0;
    virtual std::int32_t sendState() const = 0;
    virtual void setIdle(std::int32_t idle) = 0;
    virtual void setStatus(std::uint16_t status) = 0;
    virtual void setSslMode(std::int32_t mode) = 0;
    virtual void setReceiveState(std::int32_t state) = 0;
    virtual void setSendState(std::int32_t state) = 0;
    // Asked after a packet was queued and before it is sent: false drops it.
    virtual bool checkFilter(std::int32_t key) {
        (void)key;
        return true;
    }

    // Family of the peer address (2 IPv4, 23 IPv6); the dispatcher opens the
    // connection channel with it.
    std::int32_t addressFamily() const { return addressFamily_; }
    void setAddressFamily(std::int32_t family) { addressFamily_ = family; }

private:
    std::int32_t addressFamily_ = 2;
};

}  // namespace Ovix
