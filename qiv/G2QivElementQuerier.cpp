// The gateway element query over its own TCP connection.

#include "qiv/G2QivElementQuerier.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"
#include "platform/Ticks.h"
#include "qiv/G2QivElementRecords.h"

namespace Ovix {

namespace {

// A kind-4 reply header is 12 bytes long, and bytes 6 to 9 hold the body length in little-endian
// order (see exchange).
constexpr std::uint32_t kKind4HeaderSize = 12;
constexpr std::uint32_t kKind4LengthOffset = 6;

// This lets a unique_ptr free the list from getaddrinfo on every return path out of connect.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

[[noreturn]] void raise(const char16_t* text) { throw G2Exception(G2String(text)); }

bool wouldBlock(const SocketException& e) { return e.code() == Platform::SocketError::WouldBlock; }

}  // namespace

// ---- G2QivElementClient -------------------------------------------------------------

G2QivElementClient::G2QivElementClient() = default;

// The destructor closes the socket in case a query left it open.
G2QivElementClient::~G2QivElementClient() { close(); }

void G2QivElementClient::setAddress(const SocketAddress& address, const G2String& text) {
    gatewayText_ = text;
    gatewayAddress_ = address;
}

void G2QivElementClient::setTimeouts(std::int32_t waitMs, std::int32_t totalMs) {
    waitTimeoutMs_ = waitMs;
    totalTimeoutMs_ = totalMs;
}

bool G2QivElementClient::fail(const char16_t* text) {
    lastError_ = text;
    return false;
}

// This polls for the given events with a budget equal to the smaller of two values: the time left
// for this wait and the time left since connect set startTick_. For example, waitTimeoutMs_ 5000,
// totalTimeoutMs_ 8000 and 6000 ms since connect give 2000 ms. When the budget is spent it records
// kNoAnswer and returns false.
bool G2QivElementClient::waitFor(short events) {
    const std::uint32_t waitStart = Platform::tickCount();
    for (;;) {
        const std::uint32_t now = Platform::tickCount();
        // Unsigned subtraction of two tick counts gives the right elapsed time even if the counter
        // wrapped between them.
        const std::int64_t waitLeft = std::int64_t(waitTimeoutMs_) - std::int64_t(std::uint32_t(now - waitStart));
        const std::int64_t totalLeft = std::int64_t(totalTimeoutMs_) - std::int64_t(std::uint32_t(now - startTick_));
        const std::int64_t budget = std::min(waitLeft, totalLeft);
        if (budget <= 0) {
            failure_ = Failure::kNoAnswer;
            return false;
        }
        pollfd p{};
        p.fd = socket_;
        p.events = events;
        const int rc = ::poll(&p, 1, static_cast<int>(budget));
        // Ready, or an error or hang-up that the next socket call reports.
        if (rc > 0) return true;
        // An interrupted poll loops and works out a smaller budget; any other poll error returns
        // false without setting failure_.
        if (rc < 0 && errno != EINTR) return false;
    }
}

// This clears the error state and starts the total time-out clock. It then resolves the host,
// takes the first IPv4 or IPv6 entry and connects with a non-blocking socket. Any failure returns
// false with lastError_ set.
bool G2QivElementClient::connect() {
    close();
    lastError_.clear();
    failure_ = Failure::kNone;
    startTick_ = Platform::tickCount();
    if (gatewayAddress_.isUnresolved()) return fail(u"Invalid QIV Gateway Service address!");

    const std::string host = gatewayAddress_.address().toNarrow();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // A temporary resolver failure is retried once.
    if (rc == EAI_AGAIN) rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return fail(u"Unable to resolve QIV Gateway Service address!");
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

    const addrinfo* entry = list.get();
    while (entry != nullptr && entry->ai_family != AF_INET && entry->ai_family != AF_INET6) entry = entry->ai_next;
    if (entry == nullptr) return fail(u"Unable to resolve QIV Gateway Service address!");

    sockaddr_storage target{};
    // The resolved address is copied into storage that connect owns, because the list is freed on
    // return and the port still has to be set.
    std::memcpy(&target, entry->ai_addr, entry->ai_addrlen);
    char numeric[INET6_ADDRSTRLEN] = {};
    if (entry->ai_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
        v4->sin_port = htons(gatewayAddress_.port());
        ::inet_ntop(AF_INET, &v4->sin_addr, numeric, sizeof numeric);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
        v6->sin6_port = htons(gatewayAddress_.port());
        ::inet_ntop(AF_INET6, &v6->sin6_addr, numeric, sizeof numeric);
    }
    // The host name is replaced by the numeric form of the address that was resolved.
    gatewayAddress_.setAddress(G2String(numeric), gatewayAddress_.port(), false);

    const int fd = SocketApiWrapper::createStreamSocket(entry->ai_family == AF_INET ? AddressFamily::IPv4
                                                                                     : AddressFamily::IPv6);
    if (fd == -1) return fail(u"Failed to create a stream socket!");
    socket_ = fd;
    try {
        // The socket stays non-blocking: every send and receive waits with
        // poll first, so no call can outlast the time-outs.
        SocketApiWrapper::configureBlocking(fd, false);
        const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), entry->ai_addrlen);
        if (r == 0) return true;
        // An interrupted connect goes on in the background, like one in progress.
        if ((errno == EINPROGRESS || errno == EINTR) && waitFor(POLLIN | POLLOUT) &&
            SocketApiWrapper::pendingError(fd) == 0) {
            return true;
        }
    } catch (const SocketException&) {
        // Counted as a failed connect below.
    }
    close();
    return fail(u"Unable to connect to QIV Gateway Service!");
}

// socket_ is cleared before the calls that may throw, so a second close does nothing. Errors from
// both calls are swallowed, so close can run from the destructor and from catch blocks.
void G2QivElementClient::close() {
    if (socket_ == -1) return;
    const int fd = socket_;
    socket_ = -1;
    try {
        SocketApiWrapper::setLinger(fd, true, 0);
    } catch (const SocketException&) {
    }
    try {
        SocketApiWrapper::closeSocket(fd);
    } catch (const SocketException&) {
    }
}

// This loops until every byte is sent. It waits for writability before each attempt. A would-block
// error retries, while any other error or a zero-byte send sets kClosed and throws a G2Exception.
void G2QivElementClient::sendAll(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t sent = 0;
    while (sent < length) {
        // After a time-out, failure_ stays as kNoAnswer, which waitFor set.
        if (!waitFor(POLLOUT)) raise(u"Unable send to QIV server!");
        int n;
        try {
            n = SocketApiWrapper::send(socket_, data + sent, length - sent);
        } catch (const SocketException& e) {
            if (wouldBlock(e)) continue;
            failure_ = Failure::kClosed;
            raise(u"Unable send to QIV server!");
        }
        if (n == 0) {
            failure_ = Failure::kClosed;
            raise(u"Connection closed!");
        }
        sent += static_cast<std::uint32_t>(n);
    }
}

// This works like sendAll, but fills data with exactly length bytes, however many recv calls that
// takes.
void G2QivElementClient::receiveExactly(std::uint8_t* data, std::uint32_t length) {
    std::uint32_t received = 0;
    while (received < length) {
        if (!waitFor(POLLIN)) raise(u"Unable to wait for QIV reply from server!");
        int n;
        try {
            n = SocketApiWrapper::recv(socket_, data + received, length - received);
        } catch (const SocketException& e) {
            if (wouldBlock(e)) continue;
            failure_ = Failure::kClosed;
            raise(u"Unable receive from QIV server!");
        }
        // A recv result of 0 means the peer closed the connection before the full length arrived.
        if (n == 0) {
            failure_ = Failure::kClosed;
            raise(u"Connection closed!");
        }
        received += static_cast<std::uint32_t>(n);
    }
}

// The request is sent up to its total length, but never past its buffered size. Then a 12-byte
// header and the body it announces are read into reply, which is flipped for reading. The return
// value is the body length.
std::int32_t G2QivElementClient::exchange(Packet& request, Packet& reply) {
    if (socket_ == -1) raise(u"Connection closed!");
    const std::uint32_t requestLength = std::min(request.totalLength(), request.size());
    if (requestLength > 0) sendAll(request.buffer(), requestLength);

    reply.reset();
    reply.setHeaderKind(Packet::kKind4);
    std::uint8_t header[kKind4HeaderSize];
    receiveExactly(header, kKind4HeaderSize);
    // For example, header bytes 6 to 9 of 0x10 0x01 0x00 0x00 give 0x110, which is 272 body bytes.
    const std::uint32_t bodyLength = std::uint32_t(header[kKind4LengthOffset]) |
                                     (std::uint32_t(header[kKind4LengthOffset + 1]) << 8) |
                                     (std::uint32_t(header[kKind4LengthOffset + 2]) << 16) |
                                     (std::uint32_t(header[kKind4LengthOffset + 3]) << 24);
    // The reply buffer holds header and body; a longer announcement is refused
    // before anything is allocated for it.
    if (bodyLength > kReplyBufferSize - kKind4HeaderSize) {
        failure_ = Failure::kNotAReply;
        raise(u"QIV reply is too long!");
    }
    std::vector<std::uint8_t> body(bodyLength);
    if (bodyLength > 0) receiveExactly(body.data(), bodyLength);

    reply.writeBytes(header, kKind4HeaderSize);
    if (bodyLength > 0) reply.writeBytes(body.data(), bodyLength);
    reply.flip();
    return static_cast<std::int32_t>(bodyLength);
}

// ---- G2QivElementQuerier ------------------------------------------------------------

G2QivElementQuerier::G2QivElementQuerier() : request_(true, kReplyBufferSize), reply_(true, kReplyBufferSize) {
    request_.setHeaderKind(Packet::kKind4);
    reply_.setHeaderKind(Packet::kKind4);
}

G2QivElementQuerier::~G2QivElementQuerier() = default;

// This builds a kind-4 query packet: the archive writes info as object 1 into request_. The
// position then moves to the end of the written data before end(false) is called on the packet.
void G2QivElementQuerier::writeRequest(const G2QivElementQueryInfo& info) {
    request_.begin(kQueryPacketType, Packet::kKind4);
    {
        G2Archive archive;
        archive.attach(request_, true);
        archive.writeObject(1, info);
        archive.detach();
    }
    request_.seek(request_.size());
    request_.end(false);
}

// This reads object 1 back from the reply body and maps its code to kFound, to kNotRegistered, or
// to kRefused for any other value.
std::int32_t G2QivElementQuerier::readResult(G2QivElementQueryResult& result) {
    reply_.seekBody();
    G2Archive archive;
    archive.attach(reply_, false);
    // An answer without a result is a failure, not an element found with
    // default values.
    if (!archive.readObject(1, result)) return kExchangeFailed;
    archive.detach();
    if (result.result == G2QivElementQueryResult::kFound) return kFound;
    if (result.result == G2QivElementQueryResult::kRefusedNotRegistered) return kNotRegistered;
    return kRefused;
}

namespace {

// The address a direct connection to a found element would use.
bool hasDirectAddress(const G2QivElementQueryResult& result) {
    // When paths are present, only the address type that the result names for a direct connection
    // counts. Without paths, address 0 or address 1 is enough.
    if (!result.paths.empty()) return result.element.hasAddress(result.directAddressType());
    return result.element.hasAddress(0) || result.element.hasAddress(1);
}

}  // namespace

// Each query connects, sends one request, reads one reply and closes again on every path. It
// returns kNoConnection when connect fails and kExchangeFailed on any exception or a reply without
// a result. Otherwise it returns the code from readResult.
std::int32_t G2QivElementQuerier::query(const G2QivElementQueryInfo& info, G2QivElementQueryResult& result) {
    if (!connect()) return kNoConnection;
    std::int32_t code;
    // Whether the whole reply is in: an error after that is in what it holds.
    bool replied = false;
    try {
        writeRequest(info);
        // After exchange returns, the whole reply has arrived, so any later error is blamed on the
        // reply's content.
        exchange(request_, reply_);
        replied = true;
        code = readResult(result);
    } catch (const G2Exception& e) {
        setLastError(e.message());
        // If the reply had not yet arrived, failure_ keeps whatever waitFor, sendAll,
        // receiveExactly or exchange set.
        if (replied) setFailure(Failure::kNotAReply);
        close();
        return kExchangeFailed;
    } catch (const std::exception& e) {
        setLastError(G2String(e.what()));
        if (replied) setFailure(Failure::kNotAReply);
        close();
        return kExchangeFailed;
    }
    close();
    // Here kExchangeFailed can only come from readResult finding no result object, so it is
    // reported as a bad reply.
    if (code == kExchangeFailed) {
        setLastError(G2String(u"QIV reply holds no result!"));
        setFailure(Failure::kNotAReply);
    } else if (code == kFound && result.type != G2QivElementQueryResult::kTypeProxy && !hasDirectAddress(result)) {
        // Never hand out "0" (or another unspecified address) as the device's
        // address: connecting there reaches this host.
        setLastError(G2String(u"QIV element has no address!"));
        return kExchangeFailed;
    }
    return code;
}

}  // namespace Ovix
