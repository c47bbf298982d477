#include "qiv/G2StunClient.h"

#include <array>
#include <new>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "pemra/SocketException.h"
#include "platform/Random.h"
#include "quobra/DatagramSocket.h"

namespace Ovix {

// ---- G2StunCommon ----------------------------------------------------------------------

G2StunCommon::G2StunCommon(const G2String& name) : G2Looper(G2String(u"G2StunClient")), name_(name) {
    std::minstd_rand::result_type seed = 0;
    Platform::randomBytes(&seed, sizeof seed);
    portEngine_.seed(seed);
}

G2StunCommon::~G2StunCommon() {
    G2StunCommon::close();
}

std::shared_ptr<DatagramSocket> G2StunCommon::socket() const {
    std::lock_guard<std::mutex> hold(socketLock_);
    return socket_;
}

void G2StunCommon::setRandomPortSource(std::function<std::uint16_t()> source) {
    portSource_ = std::move(source);
}

std::uint16_t G2StunCommon::randomPort() {
    if (portSource_) return portSource_();
    std::uniform_int_distribution<int> draw(0, kRandomPortCount - 1);
    return static_cast<std::uint16_t>(kFirstRandomPort + draw(portEngine_));
}

bool G2StunCommon::bindSomePort(DatagramSocket& socket) {
    std::uint16_t port = port_.load();
    if (port == 0) port = randomPort();
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        if (attempt > 0) port = randomPort();
        try {
            socket.bind(port);
            port_ = port;
            return true;
        } catch (const SocketException&) {}
    }
    return false;
}

std::uint16_t G2StunCommon::open(const std::shared_ptr<DatagramSocket>& shared) {
    if (active_.load()) return port_.load();
    std::shared_ptr<DatagramSocket> socket = shared ? shared : std::make_shared<DatagramSocket>();
    try {
        socket->open();
        socket->setBlocking(false);
    } catch (const SocketException&) {
        if (!shared) socket->close();
        return 0;
    }
    if (!bindSomePort(*socket)) {
        // Unbound, the endpoint could neither receive nor be answered.
        if (!shared) socket->close();
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(socketLock_);
        socket_ = socket;
        externalSocket_ = static_cast<bool>(shared);
    }
    active_ = true;
    if (!run(false)) {
        close();
        return 0;
    }
    return port_.load();
}

void G2StunCommon::close() {
    if (!active_.exchange(false)) return;
    // The looper ends first, so that no receive is left on a descriptor that
    // is closed (and may be reused) under it.
    stop();
    join();
    std::lock_guard<std::mutex> hold(socketLock_);
    if (socket_ && !externalSocket_) socket_->close();
    socket_.reset();
}

void G2StunCommon::detachSocket() {
    std::lock_guard<std::mutex> hold(socketLock_);
    if (externalSocket_) socket_.reset();
}

void G2StunCommon::send(const G2StunMessage& message, const SocketAddress& destination) {
    std::shared_ptr<DatagramSocket> socket = this->socket();
    if (!socket) return;
    std::array<std::uint8_t, kDatagramSize> buffer{};
    try {
        G2MemoryStream stream(buffer.data(), kDatagramSize, 0);
        stream.setByteOrder(G2Stream::kBigEndian);
        message.writeRaw(stream);
        int sent = 0;
        socket->sendTo(buffer.data(), stream.size(), destination, kSendTimeoutMs, sent);
    } catch (const G2Exception&) {
        // A socket error or a message too large for one datagram: the
        // datagram is lost, a request is sent again on its schedule.
    }
}

void G2StunCommon::receiveOnce() {
    std::shared_ptr<DatagramSocket> socket = this->socket();
    if (!socket) {
        // Detached: wait as a receive would, instead of spinning.
        G2Thread::sleep(kReceiveTimeoutMs);
        return;
    }
    std::array<std::uint8_t, kDatagramSize> buffer{};
    SocketAddress sender;
    int received = 0;
    try {
        if (!socket->receiveFrom(buffer.data(), buffer.size(), sender, kReceiveTimeoutMs, received)) return;
    } catch (const SocketException&) {
        return;
    }
    if (received < 0) return;
    onDatagram(buffer.data(), static_cast<std::size_t>(received), sender);
}

void G2StunCommon::onDatagram(const std::uint8_t* data, std::size_t size, const SocketAddress& sender) {
    G2MemoryStream stream(static_cast<std::uint32_t>(size), true);
    if (size > 0) stream.writeBytes(data, static_cast<std::uint32_t>(size));
    stream.setByteOrder(G2Stream::kBigEndian);
    stream.seek(0);
    G2StunMessage message;
    message.readRaw(stream);
    if (G2StunMessage::isSupportedType(message.type)) dispatchMessage(message, sender);
}

void G2StunCommon::dispatchMessage(const G2StunMessage& message, const SocketAddress& sender) {
    switch (message.type) {
    case G2StunMessage::kBindingRequest:
        onBindingRequest(message, sender);
        break;
    case G2StunMessage::kBindingResponse:
        onBindingResponse(message, sender);
        break;
    case G2StunMessage::kBindingErrorResponse:
        onBindingErrorResponse(message, sender);
        break;
    default:
        break;
    }
}

void G2StunCommon::onBindingRequest(const G2StunMessage& request, const SocketAddress& sender) {
    G2StunMessage response;
    response.type = G2StunMessage::kBindingResponse;
    response.transactionId = request.transactionId;
    G2StunAddressAttribute mapped(G2StunAttribute::kMappedAddress);
    mapped.family = G2StunAddressAttribute::kFamilyIpv4;
    mapped.port = sender.port();
    if (!mapped.setAddressText(sender.address())) return;  // not an IPv4 sender
    response.setAttribute(mapped);
    response.updateLength();
    send(response, sender);
}

void G2StunCommon::onBindingResponse(const G2StunMessage&, const SocketAddress&) {}

void G2StunCommon::onBindingErrorResponse(const G2StunMessage&, const SocketAddress&) {}

void G2StunCommon::idle() {
    try {
        receiveOnce();
    } catch (const G2Exception&) {
        // A malformed datagram (or a listener refusing it) is lost; the loop
        // goes on with the next one.
    } catch (const std::bad_alloc&) {
        // A datagram that could not be held is lost the same way.
    }
}

// ---- G2StunClient ----------------------------------------------------------------------

G2StunClientListener::~G2StunClientListener() = default;

G2StunClient::G2StunClient(const G2String& name, Platform::TickSource& ticks) : G2StunCommon(name), ticks_(ticks) {}

G2StunClient::~G2StunClient() {
    G2StunClient::close();
}

void G2StunClient::setListener(G2StunClientListener* listener, std::uint16_t port) {
    listener_ = listener;
    G2StunCommon::setPort(port);
}

void G2StunClient::close() {
    G2StunCommon::close();
    G2ScopedLock hold(lock_);
    pending_.clear();
}

std::size_t G2StunClient::pendingCount() const {
    G2ScopedLock hold(lock_);
    return pending_.size();
}

void G2StunClient::sendRequest(const G2StunMessage& request, const SocketAddress& destination, std::uint32_t interval,
                               int retransmissionLimit) {
    {
        G2ScopedLock hold(lock_);
        PendingRequest& entry = pending_[request.transactionId];
        entry.request = request;
        entry.destination = destination;
        entry.interval = interval;
        entry.retransmissionLimit = retransmissionLimit;
        entry.retransmissionsDone = 0;
        entry.lastSend = ticks_.now();
    }
    send(request, destination);
}

bool G2StunClient::pendingRequest(const G2StunMessage::TransactionId& id, G2StunMessage& request) const {
    G2ScopedLock hold(lock_);
    const auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    request = it->second.request;
    return true;
}

void G2StunClient::removePending(const G2StunMessage::TransactionId& id) {
    G2ScopedLock hold(lock_);
    pending_.erase(id);
}

void G2StunClient::onBindingResponse(const G2StunMessage& response, const SocketAddress& sender) {
    G2StunMessage request;
    if (!pendingRequest(response.transactionId, request)) return;
    if (G2StunClientListener* l = listener_.load()) l->responseReceived(request, response, sender);
    removePending(response.transactionId);
}

void G2StunClient::onBindingErrorResponse(const G2StunMessage& response, const SocketAddress&) {
    G2StunMessage request;
    if (!pendingRequest(response.transactionId, request)) return;
    if (G2StunClientListener* l = listener_.load()) l->requestFailed(request, false);
    removePending(response.transactionId);
}

void G2StunClient::checkRetransmissions() {
    std::vector<G2StunMessage::TransactionId> expired;
    {
        G2ScopedLock hold(lock_);
        const std::uint32_t now = ticks_.now();
        for (auto& [id, entry] : pending_) {
            if (now - entry.lastSend <= entry.interval) continue;
            if (entry.retransmissionsDone < entry.retransmissionLimit) {
                entry.lastSend = ticks_.now();
                ++entry.retransmissionsDone;
                send(entry.request, entry.destination);
            } else {
                expired.push_back(id);
            }
        }
    }
    for (const auto& id : expired) {
        G2StunMessage request;
        if (!pendingRequest(id, request)) continue;
        if (G2StunClientListener* l = listener_.load()) l->requestFailed(request, true);
        removePending(id);
    }
}

void G2StunClient::idle() {
    G2StunCommon::idle();
    checkRetransmissions();
}

}  // namespace Ovix
