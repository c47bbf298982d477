#include "pemra/Dispatcher.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include <netdb.h>
#include <sys/socket.h>

#include "pemra/Acceptor.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/Session.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketAddress.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

constexpr std::uint32_t kListenQueueSize = 1024;
constexpr int kListenBacklog = 2147483647;
// The result of SocketChannel::sslError for a step that waits to write.
constexpr int kSslWantWrite = 3;

std::int32_t atLeastZero(std::int32_t n) { return n > 0 ? n : 0; }

// The context pool: the listening contexts first, then one per connection
// channel with send queues of the sizes given.
template <class QueueSize>
void buildContexts(std::vector<std::unique_ptr<SessionContextImpl>>& contexts, std::int32_t serverCount,
                   std::int32_t clientCount, const QueueSize& dataQueue, const QueueSize& secondQueue) {
    contexts.reserve(static_cast<std::size_t>(serverCount) + static_cast<std::size_t>(clientCount));
    for (std::int32_t i = 0; i < serverCount; ++i) {
        contexts.push_back(std::make_unique<SessionContextImpl>(kListenQueueSize, kListenQueueSize));
    }
    for (std::int32_t i = 0; i < clientCount; ++i) {
        contexts.push_back(std::make_unique<SessionContextImpl>(dataQueue, secondQueue));
    }
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};

}  // namespace

Dispatcher::Dispatcher(std::int32_t clientCount, std::int32_t serverCount, std::uint32_t dataQueueSize,
                       std::uint32_t secondQueueSize)
    : clientCount_(atLeastZero(clientCount)),
      serverCount_(atLeastZero(serverCount)),
      contextCount_(clientCount_ + serverCount_) {
    buildContexts(contexts_, serverCount_, clientCount_, dataQueueSize, secondQueueSize);
}

Dispatcher::Dispatcher(std::int32_t clientCount, std::int32_t serverCount, const ChannelConfig& dataQueueConfig,
                       const ChannelConfig& secondQueueConfig)
    : clientCount_(atLeastZero(clientCount)),
      serverCount_(atLeastZero(serverCount)),
      contextCount_(clientCount_ + serverCount_) {
    buildContexts(contexts_, serverCount_, clientCount_, dataQueueConfig, secondQueueConfig);
}


Dispatcher::Dispatcher(std::int32_t count)
    : clientCount_(atLeastZero(count)), serverCount_(0), contextCount_(clientCount_) {}

Dispatcher::~Dispatcher() = default;

// ---- channel pools --------------------------------------------------------------

SocketChannel* Dispatcher::acquireClientChannel(std::int32_t family, bool open) {
    std::lock_guard<std::recursive_mutex> guard(channelPoolMutex_);
    try {
        for (auto& channel : clientChannels_) {
            if (channel->isOpen()) continue;
            if (open) channel->open(family);
            return channel.get();
        }
    } catch (const SocketException&) {
        // The channel could not be opened: as if none were free.
    }
    return nullptr;
}

ServerSocketChannel* Dispatcher::acquireServerChannel(std::int32_t family) {
    std::lock_guard<std::recursive_mutex> guard(channelPoolMutex_);
    try {
        for (auto& channel : serverChannels_) {
            if (channel->isOpen()) continue;
            channel->open(family);
            return channel.get();
        }
    } catch (const SocketException&) {
        // The channel could not be opened: as if none were free.
    }
    return nullptr;
}

void Dispatcher::closeAllChannels() {
    for (auto& channel : clientChannels_) channel->close(false);
    for (auto& channel : serverChannels_) channel->close(false);
}

// ---- life cycle -----------------------------------------------------------------

void Dispatcher::start() {
    std::lock_guard<std::mutex> guard(startStopMutex_);
    if (started_.load()) return;
    startWorkers();
    started_.store(true);
}

void Dispatcher::stop() {
    std::lock_guard<std::mutex> guard(startStopMutex_);
    if (!started_.load()) return;
    stopWorkers();
    for (auto& context : contexts_) context->reset();
    started_.store(false);
}

void Dispatcher::runWorkerLoop(const std::atomic<std::uint8_t>& stop, const char16_t* where,
                               const std::function<bool()>& pass) {
    while (stop.load() == 0) {
        try {
            if (!pass()) return;
        } catch (const SocketException& e) {
            ExceptionListener* listener = exceptionListener();
            if (listener == nullptr) throw;
            listener->dispatcherFailed(e);
            return;
        } catch (...) {
            // A broken invariant of any kind (the connections' own failures
            // are handled inside the pass): the loop ends, as for a socket
            // failure.
            ExceptionListener* listener = exceptionListener();
            if (listener == nullptr) throw;
            listener->dispatcherFailed(SocketException(-1, "Unknown Dispatcher Exception", G2String(where)));
            return;
        }
    }
}

// ---- requests -------------------------------------------------------------------

void Dispatcher::asyncSslAccept(SessionContextImpl* /*context*/) {}

void Dispatcher::asyncSslConnect(SessionContextImpl* /*context*/) {}

void Dispatcher::requestSend(SessionContextImpl* context, Packet* packet) { asyncSend(context, packet); }

void Dispatcher::requestReceive(SessionContextImpl* context, Packet* packet) { asyncReceive(context, packet); }

void Dispatcher::requestConnect(SessionContextImpl* context, const SocketAddress& target) {
    asyncConnect(context, target);
}

void Dispatcher::requestAccept(SessionContextImpl* context) { asyncAccept(context); }

void Dispatcher::requestSslAccept(SessionContextImpl* context) { asyncSslAccept(context); }

void Dispatcher::requestSslConnect(SessionContextImpl* context) { asyncSslConnect(context); }

void Dispatcher::requestClose(SessionContextImpl* context) { asyncClose(context); }

// ---- binding --------------------------------------------------------------------

SessionContextImpl* Dispatcher::findFreeConnectionContext() {
    for (std::int32_t i = serverCount_; i < static_cast<std::int32_t>(contexts_.size()); ++i) {
        if (contexts_[static_cast<std::size_t>(i)]->isIdle()) return contexts_[static_cast<std::size_t>(i)].get();
    }
    return nullptr;
}

SessionContextImpl* Dispatcher::findFreeListenContext() {
    const auto end = std::min(static_cast<std::size_t>(serverCount_), contexts_.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (contexts_[i]->isIdle()) return contexts_[i].get();
    }
    return nullptr;
}

SessionContextImpl* Dispatcher::takeFreeContext(SocketChannel* channel, Session* session, std::uint32_t idleTimeout,
                                                std::uint32_t connectTimeout) {
    std::lock_guard<std::recursive_mutex> guard(bindMutex_);
    SessionContextImpl* context = findFreeConnectionContext();
    if (context != nullptr) context->init(channel, this, session, idleTimeout, connectTimeout);
    return context;
}

bool Dispatcher::bindToFreeContext(Session* session, SocketChannel* channel, std::uint32_t idleTimeout,
                                   std::uint32_t connectTimeout) {
    SessionContextImpl* context = takeFreeContext(channel, session, idleTimeout, connectTimeout);
    if (context == nullptr) {
        // The channel goes back to the pool at once: nobody would ever close
        // its connection otherwise.
        channel->close(false);
        return false;
    }
    if (!registerConnection(*context)) {
        // The context and its channel go back to their pools (reset closes
        // the channel); the session gets no context.
        context->reset();
        return false;
    }
    context->protect();
    session->setContext(context);
    return true;
}

bool Dispatcher::registerConnection(SessionContextImpl& /*context*/) {
    return true;
}

bool Dispatcher::accept(Session* session, SocketChannel* channel, std::uint32_t idleTimeout) {
    if (channel == nullptr) return false;
    return bindToFreeContext(session, channel, idleTimeout, 0);
}

bool Dispatcher::connect(Session* session, std::uint32_t idleTimeout, std::uint32_t connectTimeout) {
    SocketChannel* channel = acquireClientChannel(session->addressFamily(), true);
    if (channel == nullptr) return false;
    return bindToFreeContext(session, channel, idleTimeout, connectTimeout);
}

bool Dispatcher::listen(Acceptor* acceptor, std::uint16_t port, std::uint32_t ipv4Address, bool allowIpv6) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(nullptr, service.c_str(), &hints, &raw);
    if (rc != 0) {
        if (Platform::socketErrorFromResolver(rc, errno) != Platform::SocketError::TryAgain) return false;
        // A temporary failure of the resolver: once more. Only the families of
        // the results are used; the bind takes the port argument.
        raw = nullptr;
        rc = ::getaddrinfo(nullptr, service.c_str(), &hints, &raw);
        if (rc != 0) return false;
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    int bound = 0;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const int family = SocketApiWrapper::familyOf(ai->ai_family);
        if (family != AddressFamily::IPv4 && family != AddressFamily::IPv6) continue;
        // An IPv6 listener can only take the any-address; when the caller
        // named one IPv4 address (the local proxy's loop-back) it would
        // widen the listen to every address of the host, so it is left out.
        if (family == AddressFamily::IPv6 && (!allowIpv6 || ipv4Address != 0)) continue;
        ServerSocketChannel* channel = acquireServerChannel(family);
        if (channel == nullptr) break;
        try {
            if (family == AddressFamily::IPv6) channel->setIPv6Only(1);
            channel->setReuseAddress(1);
            channel->bind(port, kListenBacklog, ipv4Address, family);
        } catch (...) {
            // Whatever failed (a SocketException of the set-up, or memory),
            // this channel goes back to the pool before the failure passes
            // on to the caller; what was bound before stays bound.
            channel->close(false);
            throw;
        }
        SessionContextImpl* context = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(bindMutex_);
            context = findFreeListenContext();
            if (context != nullptr) context->initListen(channel, this, acceptor);
        }
        if (context == nullptr) {
            channel->close(false);
            break;
        }
        acceptor->addListeningContext(context);
        ++bound;
    }
    return bound > 0;
}

void Dispatcher::acceptOn(SessionContextImpl& listening) {
    ServerSocketChannel* server = listening.serverChannel();
    if (server == nullptr) return;
    SocketChannel* channel = nullptr;
    std::uint64_t serial = 0;
    {
        // The pool's lock stays held until the accepted descriptor is in the
        // channel, so no connect elsewhere picks the same channel.
        std::lock_guard<std::recursive_mutex> pool(channelPoolMutex_);
        channel = acquireClientChannel(AddressFamily::IPv4, false);
        if (channel != nullptr) {
            try {
                server->accept(*channel);
                serial = channel->descriptorSerial();
            } catch (const SocketException&) {
                // Nothing was accepted (or the channel could not take it, and
                // the accept closed it): the accept stays requested.
                channel->close(false);
                return;
            }
        }
    }
    if (channel == nullptr && (closeUnderway() || hasFreeClientChannel())) {
        // Every channel is held, but one only until its close ends (a peer
        // that logs in and leaves at once is followed by the next before
        // that): the new connection waits in the backlog for it rather than
        // being refused. A close that ended between the two looks has freed
        // a channel: the accept is asked for again at once.
        listening.changeFlags(SessionContextImpl::kAcceptRequested, 0);
        acceptsWaiting_.store(true);
        // A connection freed meanwhile found nothing waiting yet.
        if (hasFreeClientChannel()) connectionFreed();
        return;
    }
    try {
        if (channel == nullptr) {
            SocketAddress scratch;
            int socket = -1;
            try {
                socket = SocketApiWrapper::accept(server->fd(), scratch);
            } catch (const SocketException&) {
                return;  // gone before it could be taken; the accept stays requested
            }
            listening.onAcceptFailed(Platform::OwnedDescriptor(socket));
        } else {
            listening.onAcceptCompleted(channel);
        }
    } catch (...) {
        // The acceptor is the application's, so anything may come out of it;
        // it failed half-way. What it refused is closed by its owner already.
        // A connection it accepted but bound to no context is closed here --
        // unless the channel no longer holds it (the acceptor closed it, and
        // a connect may have reopened the channel since).
        if (channel != nullptr) {
            std::lock_guard<std::recursive_mutex> bind(bindMutex_);
            std::lock_guard<std::recursive_mutex> pool(channelPoolMutex_);
            bool bound = false;
            for (std::int32_t i = serverCount_; i < contextCount_ && !bound; ++i) {
                SessionContextImpl* other = contexts_[static_cast<std::size_t>(i)].get();
                bound = !other->isIdle() && other->channel() == channel;
            }
            if (!bound) channel->closeIfStill(serial, false);
        }
        // Accepting goes on.
        listening.changeFlags(0, SessionContextImpl::kAcceptRequested);
    }
}

bool Dispatcher::closeUnderway() const {
    for (std::int32_t i = serverCount_; i < contextCount_; ++i) {
        SessionContextImpl* context = contexts_[static_cast<std::size_t>(i)].get();
        if (context->isIdle()) continue;
        // A context whose close has been carried out stays held while its
        // session is told and until it is reset: the close-requested flag is
        // cleared before the session hears of it, the disconnect mark only
        // by the reset.
        if (context->isClosing() || context->testFlag(SessionContextImpl::kCloseRequested) ||
            context->disconnectPosted()) {
            return true;
        }
    }
    return false;
}

bool Dispatcher::hasFreeClientChannel() {
    std::lock_guard<std::recursive_mutex> pool(channelPoolMutex_);
    for (auto& channel : clientChannels_) {
        if (!channel->isOpen()) return true;
    }
    return false;
}

void Dispatcher::connectionFreed() {
    if (!acceptsWaiting_.exchange(false)) return;
    for (std::int32_t i = 0; i < serverCount_; ++i) {
        SessionContextImpl* context = contexts_[static_cast<std::size_t>(i)].get();
        if (!context->isIdle() && context->acceptor() != nullptr) context->asyncAccept();
    }
}

bool Dispatcher::bindSession(Session* /*session*/, int /*socket*/, std::uint32_t /*idleTimeout*/,
                             std::uint32_t /*connectTimeout*/) {
    return false;
}

// ---- settings -------------------------------------------------------------------

void Dispatcher::setThreadPriority(std::uint32_t /*priority*/, std::int32_t /*priorityClass*/) {}

bool Dispatcher::setChannelPriority(int /*priority*/) { return false; }

bool Dispatcher::setChannelDscp(int /*dscp*/) { return false; }

bool Dispatcher::setChannelNagleAlgorithm(int /*value*/) { return false; }

bool Dispatcher::setThreadAffinity(std::uint32_t /*mask*/) { return false; }

bool Dispatcher::setChannelRecvBufSize(int /*size*/) { return false; }

void Dispatcher::buildNonBlockingChannels() {
    clientChannels_.reserve(static_cast<std::size_t>(clientCount_));
    for (std::int32_t i = 0; i < clientCount_; ++i) {
        clientChannels_.push_back(std::make_unique<NonBlockingSocketChannel>());
    }
    serverChannels_.reserve(static_cast<std::size_t>(serverCount_));
    for (std::int32_t i = 0; i < serverCount_; ++i) {
        serverChannels_.push_back(std::make_unique<NonBlockingServerSocketChannel>());
    }
}

bool Dispatcher::applyToClientChannels(const std::function<bool(SocketChannel&)>& setter) {
    for (auto& channel : clientChannels_) {
        try {
            if (!setter(*channel)) return false;
        } catch (const SocketException&) {
            return false;
        }
    }
    return true;
}

// ---- access ---------------------------------------------------------------------

SessionContextImpl* Dispatcher::context(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= contexts_.size()) return nullptr;
    return contexts_[static_cast<std::size_t>(index)].get();
}

SocketChannel* Dispatcher::clientChannel(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= clientChannels_.size()) return nullptr;
    return clientChannels_[static_cast<std::size_t>(index)].get();
}

ServerSocketChannel* Dispatcher::serverChannel(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= serverChannels_.size()) return nullptr;
    return serverChannels_[static_cast<std::size_t>(index)].get();
}

// ---- TLS handshake -------------------------------------------------------------------

Dispatcher::TlsStep Dispatcher::startTlsHandshake(SessionContextImpl& context, bool accept) {
    SocketChannel* channel = context.channel();
    // Connections that mix TLS and clear bytes keep to TLS 1.2; a session
    // that does not run everything over TLS (mode 3) is taken as such.
    const bool partial = context.session()->sslMode() != 3;
    bool ready = false;
    try {
        ready = accept ? channel->initSslAccept(partial) : channel->initSslConnect(partial);
    } catch (const SocketException&) {
        ready = false;
    }
    if (!ready) return TlsStep::kFailed;
    if (accept) {
        context.setSslAccepting();
    } else {
        context.setSslConnecting();
    }
    return stepTlsHandshake(context, accept);
}

Dispatcher::TlsStep Dispatcher::stepTlsHandshake(SessionContextImpl& context, bool accept) {
    SocketChannel* channel = context.channel();
    int result = -1;
    try {
        result = accept ? channel->sslAccept() : channel->sslConnect();
    } catch (const SocketException&) {
        result = -1;
    }
    if (result == 0) return channel->sslError(-1) == kSslWantWrite ? TlsStep::kWantsWrite : TlsStep::kWantsRead;
    return result == 1 ? TlsStep::kDone : TlsStep::kFailed;
}

void Dispatcher::reportTlsHandshake(SessionContextImpl& context, bool accept, TlsStep step) {
    if (step == TlsStep::kDone) {
        if (accept) {
            context.onSslAcceptCompleted();
        } else {
            context.onSslConnectCompleted();
        }
    } else if (accept) {
        context.onSslAcceptFailed();
    } else {
        context.onSslConnectFailed();
    }
}

void Dispatcher::abandonSession(SessionContextImpl& context) {
    if (context.acceptor() != nullptr) {
        context.changeFlags(0, SessionContextImpl::Flag::kAcceptRequested);
        return;
    }
    closeAbandoned(context);
}

void Dispatcher::closeAbandoned(SessionContextImpl& context) {
    context.asyncClose();
}

}  // namespace Ovix
