#pragma once
// The gateway element query: one request and one reply on a TCP connection
// of its own, opened for the query and closed after it. The request is a
// packet of header kind 4 and type 1024 whose body is an archive holding a
// G2QivElementQueryInfo as item 1; the reply's body holds a
// G2QivElementQueryResult as item 1. The query runs synchronously on the
// caller's thread; every socket wait is bounded (10 s) and so is the whole
// query (30 s).

#include <cstdint>

#include "core/text/G2String.h"
#include "pemra/Packet.h"
#include "pemra/SocketAddress.h"

namespace Ovix {

class G2QivElementQueryInfo;
class G2QivElementQueryResult;

// The connection to the gateway.
class G2QivElementClient {
public:
    static constexpr std::int32_t kWaitTimeoutMs = 10000;   // connect and every send or receive wait
    static constexpr std::int32_t kQueryTimeoutMs = 30000;  // everything from connect to the reply
    // The reply, header included, must fit this many bytes.
    static constexpr std::uint32_t kReplyBufferSize = 10240;

    G2QivElementClient();
    G2QivElementClient(const G2QivElementClient&) = delete;
    G2QivElementClient& operator=(const G2QivElementClient&) = delete;
    // Closes a connection still open.
    virtual ~G2QivElementClient();

    // The gateway's address (resolved by the caller) and a text kept with it.
    void setAddress(const SocketAddress& address, const G2String& text);
    const SocketAddress& gatewayAddress() const { return gatewayAddress_; }
    const G2String& gatewayText() const { return gatewayText_; }

    // waitMs bounds each wait, totalMs everything from connect on.
    void setTimeouts(std::int32_t waitMs, std::int32_t totalMs);
    std::int32_t waitTimeoutMs() const { return waitTimeoutMs_; }
    std::int32_t totalTimeoutMs() const { return totalTimeoutMs_; }

    // Opens the connection. False (and nothing open) when the address is
    // unresolved or does not resolve, no socket can be made, or the connect
    // does not complete in time. The address text is replaced by the numeric
    // address the name resolved to.
    bool connect();
    // Sends request whole and receives one whole packet of header kind 4 into
    // reply; the reply's body length. Throws G2Exception with the failure's
    // text when a wait times out, the connection closes or fails, or the reply
    // announces more than kReplyBufferSize bytes. The reply's packet type is
    // not checked.
    std::int32_t exchange(Packet& request, Packet& reply);
    // Abortive close (linger on, time 0); errors are ignored.
    void close();
    bool isOpen() const { return socket_ != -1; }

    // The text of the last failure of connect, exchange or query; empty when
    // none failed.
    const G2String& lastError() const { return lastError_; }

    // What the gateway did when connect, exchange or query last failed.
    enum class Failure {
        kNone,       // nothing failed, or nothing the gateway did (no route, no address, a local error)
        kNoAnswer,   // a wait ran out of time: no connection, or no whole reply, in time
        kClosed,     // the connection ended before the reply was whole
        kNotAReply,  // the gateway answered with something that is no lookup reply
    };
    Failure failure() const { return failure_; }

protected:
    void setLastError(const G2String& text) { lastError_ = text; }
    void setFailure(Failure failure) { failure_ = failure; }

private:
    // Waits until the socket is ready for events; false on a time-out (the
    // wait's own bound or the query's deadline; the failure is kNoAnswer) or
    // a poll error.
    bool waitFor(short events);
    bool fail(const char16_t* text);
    void sendAll(const std::uint8_t* data, std::uint32_t length);
    void receiveExactly(std::uint8_t* data, std::uint32_t length);

    int socket_ = -1;
    SocketAddress gatewayAddress_;
    G2String gatewayText_;
    std::int32_t waitTimeoutMs_ = kWaitTimeoutMs;
    std::int32_t totalTimeoutMs_ = kQueryTimeoutMs;
    std::uint32_t startTick_ = 0;  // when connect began
    G2String lastError_;
    Failure failure_ = Failure::kNone;
};

// One lookup: connect, send the query, read the reply, close.
class G2QivElementQuerier : public G2QivElementClient {
public:
    static constexpr std::uint16_t kQueryPacketType = 1024;

    // Result codes of query.
    enum Code : std::int32_t {
        kFound = 0,            // the element was found (result 0)
        kExchangeFailed = 1,   // the request or reply failed, or the reply names no usable element
        kNoConnection = 2,     // no connection to the gateway
        kNotRegistered = 201,  // the gateway answered result 3
        kRefused = 202,        // the gateway answered another non-zero result
    };

    G2QivElementQuerier();
    ~G2QivElementQuerier() override;

    // One complete query into result. A found element that a direct
    // connection would use must carry that address (see G2QivElement::
    // hasAddress): the address of directAddressType() when the path list is
    // not empty, else an address of type 0 or 1; otherwise the code is 1. An
    // answer through the local proxy (type 3) is not checked so.
    std::int32_t query(const G2QivElementQueryInfo& info, G2QivElementQueryResult& result);

    // request := type 1024, header kind 4, body = an archive holding info as
    // item 1, not padded.
    void writeRequest(const G2QivElementQueryInfo& info);
    // Reads item 1 of the reply's body archive into result: 0 when its result
    // is 0, 201 when 3, 202 for any other value; 1 when the archive has no
    // item 1. Archive errors are thrown.
    std::int32_t readResult(G2QivElementQueryResult& result);

    Packet& request() { return request_; }
    Packet& reply() { return reply_; }

private:
    Packet request_;
    Packet reply_;
};

}  // namespace Ovix
