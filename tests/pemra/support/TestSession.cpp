#include "TestSession.h"

#include <algorithm>
#include <stdexcept>

#include <unistd.h>

#include "pemra/Dispatcher.h"
#include "pemra/SessionContext.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketChannel.h"

namespace Ovix::Test {

TestSession::TestSession() : packet_(true, Packet::kDefaultCapacity) {}

TestSession::~TestSession() = default;

void TestSession::setContext(SessionContext* context) { context_.store(context); }

SessionContextImpl* TestSession::contextImpl() const { return dynamic_cast<SessionContextImpl*>(context_.load()); }

void TestSession::connectCompleted(int /*error*/) {
    status_.store(1);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++connects_;
    }
    changed_.notify_all();
    if (behaviour_.tlsClient) {
        context()->asyncSslConnect();
    } else if (behaviour_.receive && behaviour_.receiveAtConnect) {
        restartReceive();
    }
}

void TestSession::accepted() {
    status_.store(1);
    if (behaviour_.tlsServer) {
        context()->asyncSslAccept();
    } else if (behaviour_.receive) {
        restartReceive();
    }
}

void TestSession::connectionFailed() {
    status_.store(3);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++failures_;
    }
    changed_.notify_all();
}

void TestSession::connectionClosed() {
    status_.store(3);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++closes_;
    }
    changed_.notify_all();
    if (behaviour_.whenClosed) behaviour_.whenClosed();
    if (behaviour_.throwOnClose) throw std::runtime_error("the test session fails on its close");
}

void TestSession::setCloseReason(std::int32_t reason) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        reasons_.push_back(reason);
    }
    changed_.notify_all();
}

void TestSession::sendCompleted(int /*error*/, std::int32_t key, std::uint32_t totalLength) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        sent_.push_back(Sent{key, totalLength});
    }
    changed_.notify_all();
}

void TestSession::sslAcceptCompleted() { sslConnectCompleted(); }

void TestSession::sslAcceptFailed() { sslConnectFailed(); }

void TestSession::sslConnectCompleted() {
    sslMode_.store(behaviour_.sslModeAfterTls);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++tlsDone_;
    }
    changed_.notify_all();
    if (behaviour_.receive) restartReceive();
}

void TestSession::sslConnectFailed() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++tlsFailed_;
    }
    changed_.notify_all();
}

bool TestSession::checkFilter(std::int32_t key) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(refused_.begin(), refused_.end(), key) == refused_.end();
}

void TestSession::refuseKey(std::int32_t key) {
    std::lock_guard<std::mutex> guard(mutex_);
    refused_.push_back(key);
}

// ---- receive machine ------------------------------------------------------------

void TestSession::restartReceive() {
    receiveState_.store(1);
    packet_.setHeaderKind(Packet::kKind1);
    packet_.resetToHeader();
    context()->asyncReceive(&packet_);
}

bool TestSession::isStreamedType(std::uint16_t type, std::uint8_t kind) {
    switch (type) {
        case 5: case 13: case 30: case 40:
            return kind != Packet::kKind3;
        case 28: case 32: case 35: case 80: case 172: case 20010: case 20038: case 20039:
        case 22123: case 22136: case 22197: case 22300:
            return true;
        default:
            return false;
    }
}

bool TestSession::receiveComplete(int /*error*/) {
    switch (receiveState_.load()) {
        case 1: {
            const std::uint16_t word = packet_.peekUInt16(0);
            std::uint8_t kind = Packet::kKind1;
            std::int32_t next = 0;
            if (word == Packet::kMagicPTypeNew) {
                kind = Packet::kPTypeNew;
                next = 2;
            } else if (word == Packet::kMagicKind4) {
                kind = Packet::kKind4;
                next = 3;
            } else if (word == Packet::kMagicKind5) {
                kind = Packet::kKind5;
                next = 4;
            }
            packet_.setHeaderKind(kind);
            if (next == 0) return processHeader();
            packet_.setTotalLength(Packet::headerSizeOf(kind));
            receiveState_.store(next);
            context()->asyncReceive(&packet_);
            return true;
        }
        case 2: case 3: case 4:
            return processHeader();
        case 5: case 6:
            deliver();
            return false;
        case 7:
            if (packet_.bodyLength() > 1024) return processHeader();
            deliver();
            return false;
        default:
            return false;
    }
}

bool TestSession::processHeader() {
    const std::uint32_t body = packet_.bodyLength();
    if (body > behaviour_.maxBodyLength) {
        context()->asyncClose();
        return false;
    }
    if (body == 0) {
        deliver();
        return false;
    }
    const std::int32_t mode = sslMode_.load();
    const std::uint32_t header = packet_.headerSize();
    if (!isStreamedType(packet_.type(), packet_.headerKind())) {
        receiveState_.store(5);
        packet_.seekBody();
    } else if (mode == 4 && receiveState_.load() == 7) {
        receiveState_.store(6);
        packet_.setTotalLength(header + body);
    } else if (mode == 4) {
        receiveState_.store(7);
        packet_.seekBody();
        if (body > 1024) packet_.setTotalLength(header + 1024);
    } else {
        receiveState_.store(6);
        packet_.seekBody();
    }
    context()->asyncReceive(&packet_);
    const std::int32_t state = receiveState_.load();
    return mode == 3 || ((mode == 2 || mode == 4) && state != 6);
}

void TestSession::deliver() {
    // Before the packet counts: a test that waits for it finds what the
    // callback did, and no callback runs on after the test stopped waiting.
    if (behaviour_.whenPacket) behaviour_.whenPacket();
    std::vector<std::uint8_t> bytes = bytesOf(packet_);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        packets_.push_back(std::move(bytes));
        ++delivered_;
    }
    changed_.notify_all();
    if (behaviour_.throwOnPacket) throw std::runtime_error("the test session refuses the packet");
    if (behaviour_.echo) {
        packet_.seek(0);
        send(packet_, 1, packet_.type());
    }
    if (behaviour_.receive) restartReceive();
}

bool TestSession::send(const Packet& packet, std::int32_t priority, std::int32_t key) {
    return context()->asyncSend(packet, priority, key, true);
}

// ---- records --------------------------------------------------------------------

int TestSession::connects() {
    std::lock_guard<std::mutex> guard(mutex_);
    return connects_;
}

int TestSession::failures() {
    std::lock_guard<std::mutex> guard(mutex_);
    return failures_;
}

int TestSession::closes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return closes_;
}

int TestSession::tlsDone() {
    std::lock_guard<std::mutex> guard(mutex_);
    return tlsDone_;
}

int TestSession::tlsFailed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return tlsFailed_;
}

std::vector<std::int32_t> TestSession::reasons() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reasons_;
}

std::int32_t TestSession::firstReason() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reasons_.empty() ? 0 : reasons_.front();
}

std::vector<std::vector<std::uint8_t>> TestSession::packets() {
    std::lock_guard<std::mutex> guard(mutex_);
    return packets_;
}

std::vector<std::vector<std::uint8_t>> TestSession::takePackets() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::vector<std::uint8_t>> out;
    out.swap(packets_);
    return out;
}

std::size_t TestSession::delivered() {
    std::lock_guard<std::mutex> guard(mutex_);
    return delivered_;
}

std::vector<TestSession::Sent> TestSession::sent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
}

bool TestSession::waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

bool TestSession::waitForConnect(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return connects_ > 0 || failures_ > 0; }, timeout);
}

bool TestSession::waitForEnd(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return closes_ > 0 || failures_ > 0; }, timeout);
}

bool TestSession::waitForPackets(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil([this, count] { return delivered_ >= count || closes_ > 0; }, timeout) && delivered() >= count;
}

bool TestSession::waitForTls(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return tlsDone_ + tlsFailed_ > 0; }, timeout);
}

bool TestSession::waitForSent(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil([this, count] { return sent_.size() >= count || closes_ > 0; }, timeout) &&
           sent().size() >= count;
}

// ---- acceptor -------------------------------------------------------------------

TestAcceptor::TestAcceptor(Dispatcher* dispatcher, std::vector<TestSession*> sessions, std::uint32_t idleTimeout)
    : dispatcher_(dispatcher), sessions_(std::move(sessions)), idleTimeout_(idleTimeout) {}

void TestAcceptor::addListeningContext(SessionContext* context) {
    std::lock_guard<std::mutex> guard(mutex_);
    listening_.push_back(context);
}

std::vector<SessionContext*> TestAcceptor::listeningContexts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return listening_;
}

void TestAcceptor::armAll() {
    for (SessionContext* context : listeningContexts()) context->asyncAccept();
}

void TestAcceptor::acceptCompleted(SocketChannel* channel) {
    if (instead) {
        instead(channel);
        return;
    }
    TestSession* chosen = nullptr;
    for (TestSession* session : sessions_) {
        if (session->isIdle() != 0) {
            chosen = session;
            break;
        }
    }
    if (chosen != nullptr && dispatcher_->accept(chosen, channel, idleTimeout_)) {
        chosen->setIdle(0);
        if (onAccepted) onAccepted(*chosen);
        chosen->accepted();
    } else if (chosen == nullptr) {
        channel->close(false);
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++accepted_;
    }
    changed_.notify_all();
    armAll();
}

void TestAcceptor::rejectConnection(Platform::OwnedDescriptor socket) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++rejected_;
    }
    changed_.notify_all();
    if (throwOnReject) throw std::runtime_error("the test acceptor fails before it closes");
    socket.close();
    armAll();
}

int TestAcceptor::accepted() {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_;
}

int TestAcceptor::rejected() {
    std::lock_guard<std::mutex> guard(mutex_);
    return rejected_;
}

bool TestAcceptor::waitForAccepted(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this, count] { return accepted_ >= count; });
}

bool TestAcceptor::waitForRejected(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this, count] { return rejected_ >= count; });
}

// ---- packets --------------------------------------------------------------------

Packet makePacket(std::uint16_t type, std::uint32_t bodyLength, std::uint32_t seed) {
    Packet packet(true, std::max<std::uint32_t>(Packet::kDefaultCapacity, bodyLength + 16));
    packet.begin(type, Packet::kPTypeNew);
    std::vector<std::uint8_t> body(bodyLength);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t i = 0; i < bodyLength; ++i) {
        x = x * 1103515245u + 12345u;
        body[i] = static_cast<std::uint8_t>(x >> 16);
    }
    if (bodyLength > 0) packet.writeBytes(body.data(), bodyLength);
    packet.end(false);
    return packet;
}

std::vector<std::uint8_t> bytesOf(const Packet& packet) {
    const std::uint32_t n = std::min(packet.totalLength(), packet.capacity());
    const std::uint8_t* data = packet.buffer();
    return std::vector<std::uint8_t>(data, data + n);
}

}  // namespace Ovix::Test
