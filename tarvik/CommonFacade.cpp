#include "tarvik/CommonFacade.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/crypto/G2Crypto.h"
#include "core/runtime/G2Assert.h"
#include "pemra/SocketApiWrapper.h"
#include "tarvik/CommonSession.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/PacketAnalyzer.h"
#include "tarvik/TarvikException.h"

namespace Ovix {

namespace {

// The process-wide handle counter and its lock.
struct HandleCounter {
    G2Mutex lock{true};
    std::int32_t next = CommonFacade::kFirstHandle;
};

HandleCounter& handleCounter() {
    static HandleCounter counter;
    return counter;
}

// Made at start-up, before any facade exists.
[[maybe_unused]] const HandleCounter& g_startupCounter = handleCounter();

}  // namespace

CommonFacade::CommonFacade(std::int32_t maxChannels, Dispatcher& dispatcher, std::uint32_t idleTimeout)
    : _maxChannels(maxChannels),
      dispatcher_(dispatcher),
      handleMap_(maxChannels),
      idleTimeout_(idleTimeout),
      connectionLimit_(maxChannels) {
    G2ASSERT(_maxChannels > 0, "_maxChnnels must greater than 0");
    SocketApiWrapper::initialize();
}

struct CommonFacade::KeyPairMaker {
    std::thread thread;
};

CommonFacade::~CommonFacade() {
    std::lock_guard<std::mutex> lock(keyPairMakerMutex_);
    if (keyPairMaker_ && keyPairMaker_->thread.joinable()) keyPairMaker_->thread.join();
}

// ---- handle counter ------------------------------------------------------------------

std::int32_t CommonFacade::nextHandleId() {
    HandleCounter& counter = handleCounter();
    G2ScopedLock lock(counter.lock);
    std::int32_t id = counter.next;
    if (id == kHandleLimit) id = kFirstHandle;
    counter.next = id + 1;
    return id;
}

void CommonFacade::setNextHandleId(std::int32_t next) {
    HandleCounter& counter = handleCounter();
    G2ScopedLock lock(counter.lock);
    counter.next = next;
}

std::int32_t CommonFacade::allocateHandle() {
    for (;;) {
        const std::int32_t id = nextHandleId();
        if (handleMap_.channelOf(id) == -1) return id;
    }
}

// ---- look-ups ----------------------------------------------------------------------------

std::int32_t CommonFacade::channelOfHandle(std::int32_t handle) {
    G2ScopedLock lock(facadeMutex_);
    return handleMap_.channelOf(handle);
}

std::int32_t CommonFacade::handleOf(std::int32_t channel) {
    G2ScopedLock lock(facadeMutex_);
    return handleMap_.handleOf(channel);
}

std::int32_t CommonFacade::handleCount() {
    G2ScopedLock lock(facadeMutex_);
    return handleMap_.count();
}

CommonSession& CommonFacade::sessionByHandle(std::int32_t handle) {
    const std::int32_t channel = channelOfHandle(handle);
    CommonSession* s = channel < 0 ? nullptr : session(channel);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::sessionByHandle"));
    return *s;
}

CommonSession* CommonFacade::holdConnection(std::int32_t handle, std::unique_lock<G2Mutex>& held) {
    const std::int32_t channel = channelOfHandle(handle);
    CommonSession* s = channel < 0 ? nullptr : session(channel);
    if (s == nullptr) return nullptr;
    // The connection may have ended since the look-up. Its session is held
    // bound first, then the handle is looked at again: the report of a
    // connection's end removes its handle under the facade mutex before it
    // releases the session (which waits for the release mutex), and the
    // session's context is freed only after that; a session is bound to its
    // context before it is acquired. So a handle that maps to the channel of
    // the held session, which is acquired, is served by that session's
    // context until the release mutex is let go.
    std::unique_lock<G2Mutex> release(s->releaseMutex());
    {
        G2ScopedLock lock(facadeMutex_);
        const std::int32_t bound = s->channel();
        if (bound < 0 || handleMap_.channelOf(handle) != bound) return nullptr;
    }
    held = std::move(release);
    return s;
}

void CommonFacade::disconnect(std::int32_t handle, bool drainBeforeClose, bool hardClose) {
    std::unique_lock<G2Mutex> held;
    CommonSession* s = holdConnection(handle, held);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::disconnect"));
    s->overwriteCloseReason(CommonSession::kReasonLocalClose);
    s->disconnect(drainBeforeClose, hardClose);
}

bool CommonFacade::isAbleToSend(std::int32_t handle, std::uint32_t size) {
    std::unique_lock<G2Mutex> held;
    CommonSession* s = holdConnection(handle, held);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::isAbleToSend"));
    return s->isAbleToSend(size, kDataPriority);
}

std::uint32_t CommonFacade::freeSendBufferSize(std::int32_t handle) {
    std::unique_lock<G2Mutex> held;
    CommonSession* s = holdConnection(handle, held);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::freeSendBufferSize"));
    return s->freeSendBufferSize();
}

std::uint32_t CommonFacade::maxSendBufferSize(std::int32_t handle) {
    std::unique_lock<G2Mutex> held;
    CommonSession* s = holdConnection(handle, held);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::maxSendBufferSize"));
    return s->maxSendBufferSize();
}

std::uint16_t CommonFacade::sessionStatus(std::int32_t handle) {
    const std::int32_t channel = channelOfHandle(handle);
    CommonSession* s = channel < 0 ? nullptr : session(channel);
    return s == nullptr ? static_cast<std::uint16_t>(CommonSession::kClosed) : s->status();
}

const VersionInfo& CommonFacade::versionInfo(std::int32_t handle) {
    const std::int32_t channel = channelOfHandle(handle);
    CommonSession* s = channel < 0 ? nullptr : session(channel);
    return s == nullptr ? defaultVersion_ : s->remoteVersionInfo();
}

const ServerNetworkInfo* CommonFacade::serverNetworkInfo(std::int32_t handle) {
    try {
        return sessionByHandle(handle).serverNetworkInfo();
    } catch (const InvalidHandleException&) {
        return nullptr;
    }
}

G2ProductInfo* CommonFacade::productInfo(std::int32_t handle) {
    try {
        return sessionByHandle(handle).productInfo();
    } catch (const InvalidHandleException&) {
        return nullptr;
    }
}

// ---- keys ---------------------------------------------------------------------------------

const G2String& CommonFacade::publicKeyText() {
    std::call_once(keyPairOnce_, [this] {
        RsaKeyPair pair(kKeyPairBits);
        _privateKeyText = std::move(pair.privateKey);
        _publicKeyText = pair.publicKey;
        keyPairMade_.store(true);
    });
    return _publicKeyText;
}

const G2Secret& CommonFacade::privateKeyText() {
    publicKeyText();
    return _privateKeyText;
}

void CommonFacade::prepareKeyPair() {
    std::lock_guard<std::mutex> lock(keyPairMakerMutex_);
    if (keyPairMaker_) return;
    try {
        auto maker = std::make_unique<KeyPairMaker>();
        maker->thread = std::thread([this] {
            try {
                publicKeyText();
            } catch (...) {
                // Not made (memory is short): the first login tries again.
            }
        });
        keyPairMaker_ = std::move(maker);
    } catch (const std::system_error&) {
        // No thread now: the first login makes the pair itself.
    } catch (const std::bad_alloc&) {
    }
}

std::int32_t CommonFacade::findFreeChannel() {
    G2ScopedLock lock(channelLock_);
    for (std::int32_t channel = 0; channel < _maxChannels; ++channel) {
        if (closingChannels_.count(channel) != 0) continue;
        CommonSession* s = session(channel);
        if (s != nullptr && s->isReleased()) return channel;
    }
    return -1;
}

// ---- sending ------------------------------------------------------------------------------

bool CommonFacade::sendPacket(std::int32_t handle, const Packet& packet, std::int32_t priority, std::int32_t key,
                              bool copy) {
    std::unique_lock<G2Mutex> held;
    CommonSession* s = holdConnection(handle, held);
    if (s == nullptr) throw InvalidHandleException(G2String(u"CommonFacade::sessionByHandle"));
    s->sendPacket(packet, priority, key, copy);
    return true;
}

template <class Build>
void CommonFacade::controlSend(std::int32_t handle, const Build& build) {
    PacketAnalyzer& analyzer = sessionByHandle(handle).packetAnalyzer();
    G2ScopedLock lock(requestPacketMutex_);
    build(analyzer, requestPacket_);
    sendPacket(handle, requestPacket_, kControlPriority, 0, true);
}

void CommonFacade::sendEchoReply(std::int32_t handle, std::uint32_t value) {
    controlSend(handle, [value](PacketAnalyzer& a, Packet& p) { a.makeEchoReply(p, value); });
}

void CommonFacade::sendEchoRequest(std::int32_t handle, std::uint32_t value) {
    controlSend(handle, [value](PacketAnalyzer& a, Packet& p) { a.makeEchoRequest(p, value); });
}

void CommonFacade::sendTimeSyncRequest(std::int32_t handle) {
    controlSend(handle, [](PacketAnalyzer& a, Packet& p) { a.makeTimeSyncRequest(p); });
}

void CommonFacade::sendTimeSyncResponse(std::int32_t handle, const TimeSyncRecord& record) {
    controlSend(handle, [&record](PacketAnalyzer& a, Packet& p) { a.makeTimeSyncResponse(p, record); });
}

bool CommonFacade::checkSendFilter(std::int32_t channel, std::int32_t key) {
    // Read without the facade mutex: the caller holds the connection's send
    // lock, and the facade mutex is taken before the contexts' locks
    // elsewhere (connect). The entry is atomic.
    const std::int32_t handle = handleMap_.handleOf(channel);
    if (handle == ChannelHandleMap::INVALID_HANDLE) return false;
    const SendFilter filter = sendFilter_.load();
    return filter == nullptr || filter(handle, key);
}

void CommonFacade::setSendFilter(SendFilter filter) { sendFilter_.store(filter); }

// ---- listener operations ------------------------------------------------------------------

void CommonFacade::onEchoRequest(std::int32_t handle, std::uint32_t value) {
    try {
        sendEchoReply(handle, value);
    } catch (const QueueOverflowException&) {
        // The control queue is full: the answer is dropped.
    }
}

void CommonFacade::onChannelFreed(std::int32_t /*handle*/, std::int32_t /*channel*/, std::int32_t /*reason*/,
                                  std::int32_t /*userValue*/) {}

void CommonFacade::onEchoReply(std::int32_t /*handle*/, std::uint32_t /*value*/) {}

void CommonFacade::onUnknownPacket(std::int32_t /*handle*/, Packet& /*packet*/) {}

void CommonFacade::onSendCompleted(std::int32_t /*handle*/, std::uint32_t /*freeBytes*/, std::int32_t /*key*/) {}

void CommonFacade::onObject(std::int32_t /*handle*/, G2Object* /*object*/) {}

void CommonFacade::onTimeSyncRequest(std::int32_t handle, TimeSyncRecord& record) {
    record[8] = static_cast<std::uint32_t>(timeSyncValue());
    try {
        sendTimeSyncResponse(handle, record);
    } catch (const TarvikException&) {
    }
}

void CommonFacade::onTimeSyncStart(std::int32_t handle) {
    try {
        sendTimeSyncRequest(handle);
    } catch (const TarvikException&) {
    }
}

void CommonFacade::onTimeSyncResponse(std::int32_t /*handle*/, const TimeSyncRecord& /*record*/) {}

std::int32_t CommonFacade::timeSyncValue() { return -1; }

// ---- session callbacks -------------------------------------------------------------------

void CommonFacade::stop() {
    G2ScopedLock lock(facadeMutex_);
    handleMap_.clear();
    G2ScopedLock channels(channelLock_);
    closingChannels_.clear();
}

void CommonFacade::sessionClosed(CommonSession& session, std::int32_t reason) {
    const std::int32_t channel = session.channel();
    if (channel == -1) return;  // released already: nothing is held
    {
        G2ScopedLock lock(channelLock_);
        closingChannels_.insert(channel);
    }
    // stop may have forgotten every handle, before or while the application
    // is told: then there is nothing to report or remove.
    const std::int32_t handle = handleOf(channel);
    const std::int32_t userValue = session.userValue();
    if (handle != ChannelHandleMap::INVALID_HANDLE) {
        onDisconnected(handle, reason, userValue);
        G2ScopedLock lock(facadeMutex_);
        if (handleMap_.handleOf(channel) != ChannelHandleMap::INVALID_HANDLE) handleMap_.remove(channel);
    }
    // Released here in every case, while the channel is still marked closing:
    // once the mark goes, a new connection may take the channel, and nothing
    // of this close may touch the session after that.
    session.release();
    {
        G2ScopedLock lock(channelLock_);
        closingChannels_.erase(channel);
    }
    // Only now is the channel free: whoever learns of the end from here on
    // and connects again finds it.
    if (handle != ChannelHandleMap::INVALID_HANDLE) onChannelFreed(handle, channel, reason, userValue);
}

bool CommonFacade::sessionPacketReceived(CommonSession& session, Packet& packet) {
    const std::int32_t handle = handleOf(session.channel());
    if (handle == ChannelHandleMap::INVALID_HANDLE) return false;
    return session.packetAnalyzer().analyze(handle, packet, *this);
}

void CommonFacade::sessionSendCompleted(CommonSession& session, std::int32_t key, std::uint32_t /*length*/) {
    const std::int32_t handle = handleOf(session.channel());
    if (handle == ChannelHandleMap::INVALID_HANDLE) return;
    onSendCompleted(handle, session.freeSendBufferSize(), key);
}

}  // namespace Ovix
