#include "pemra/G2UdtSelectDispatcher.h"

#include <mutex>

#include <sys/time.h>
#include <udt/udt.h>

#include "pemra/G2UdtSessionContextImpl.h"
#include "pemra/G2UdtSocketChannel.h"
#include "pemra/Packet.h"
#include "pemra/Session.h"
#include "pemra/SocketException.h"
#include "pemra/UdtLibrary.h"
#include "platform/Threads.h"

namespace Ovix {

namespace {

using Flag = SessionContextImpl::Flag;

constexpr std::uint32_t kConnectBits = Flag::kConnectRequested | Flag::kConnecting;

bool contains(const std::set<int>& set, int socket) { return socket != -1 && set.find(socket) != set.end(); }

}  // namespace

// ---- G2UdtSelectDispatcher -----------------------------------------------------------

G2UdtSelectDispatcher::G2UdtSelectDispatcher(std::int32_t count, std::int32_t sendBufferSize,
                                             std::int32_t recvBufferSize)
    : Dispatcher(count), sendBufferSize_(sendBufferSize), recvBufferSize_(recvBufferSize), worker_(this) {
    channels_.reserve(static_cast<std::size_t>(clientCount_));
    contexts_.reserve(static_cast<std::size_t>(contextCount_));
    for (std::int32_t i = 0; i < clientCount_; ++i) {
        channels_.push_back(std::make_unique<G2UdtSocketChannel>());
        contexts_.push_back(std::make_unique<G2UdtSessionContextImpl>(
            static_cast<std::uint32_t>(sendBufferSize_ > 0 ? sendBufferSize_ : 0)));
    }
}

G2UdtSelectDispatcher::~G2UdtSelectDispatcher() {
    // A worker left running would go on using this object after it is gone.
    if (isStarted() && Platform::currentThreadId() != worker_.threadId()) stop();
    closeAllChannels();
    channels_.clear();
}

G2UdtSocketChannel* G2UdtSelectDispatcher::udtChannel(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(channels_.size())) return nullptr;
    return channels_[static_cast<std::size_t>(index)].get();
}

G2UdtSessionContextImpl* G2UdtSelectDispatcher::udtContext(std::int32_t index) const {
    return static_cast<G2UdtSessionContextImpl*>(context(index));
}

void G2UdtSelectDispatcher::closeAllChannels() {
    for (auto& channel : channels_) channel->close(false);
}

void G2UdtSelectDispatcher::startWorkers() { worker_.run(false); }

void G2UdtSelectDispatcher::stopWorkers() {
    worker_.stop();
    worker_.join();
    closeAllChannels();
}

void G2UdtSelectDispatcher::asyncSend(SessionContextImpl* /*context*/, Packet* /*packet*/) {}

void G2UdtSelectDispatcher::asyncReceive(SessionContextImpl* /*context*/, Packet* /*packet*/) {}

void G2UdtSelectDispatcher::asyncConnect(SessionContextImpl* /*context*/, const SocketAddress& /*target*/) {}

void G2UdtSelectDispatcher::asyncAccept(SessionContextImpl* /*context*/) {}

void G2UdtSelectDispatcher::asyncClose(SessionContextImpl* /*context*/) {}

void G2UdtSelectDispatcher::asyncSslAccept(SessionContextImpl* /*context*/) {}

void G2UdtSelectDispatcher::asyncSslConnect(SessionContextImpl* /*context*/) {}

bool G2UdtSelectDispatcher::isBound(const G2UdtSocketChannel* channel) const {
    for (std::int32_t i = 0; i < contextCount_; ++i) {
        SessionContextImpl* context = contexts_[static_cast<std::size_t>(i)].get();
        if (!context->isIdle() && context->channel() == channel) return true;
    }
    return false;
}

G2UdtSocketChannel* G2UdtSelectDispatcher::takeChannel(int datagramSocket) {
    std::lock_guard<std::recursive_mutex> bind(bindMutex());
    std::lock_guard<std::recursive_mutex> pool(channelPoolMutex());
    for (auto& channel : channels_) {
        try {
            // A channel whose socket the library dropped on its own still
            // belongs to its context until that context is freed.
            if (channel->isOpen() || isBound(channel.get())) continue;
            channel->open(datagramSocket, sendBufferSize_, recvBufferSize_);
            return channel.get();
        } catch (const SocketException&) {
            return nullptr;
        } catch (const CUDTException&) {
            return nullptr;
        }
    }
    return nullptr;
}

G2UdtSessionContextImpl* G2UdtSelectDispatcher::takeContext(G2UdtSocketChannel* channel, Session* session,
                                                             std::uint32_t idleTimeout,
                                                             std::uint32_t connectTimeout) {
    std::lock_guard<std::recursive_mutex> bind(bindMutex());
    SessionContextImpl* context = findFreeConnectionContext();
    if (context == nullptr) return nullptr;
    context->init(channel, this, session, idleTimeout, connectTimeout);
    return static_cast<G2UdtSessionContextImpl*>(context);
}

bool G2UdtSelectDispatcher::bindSession(Session* session, int datagramSocket, std::uint32_t idleTimeout,
                                        std::uint32_t connectTimeout) {
    // Before the first library call below, which a receive left waiting on
    // the descriptor could otherwise hold up for good.
    G2UdtSocketChannel::releaseStaleReceive(datagramSocket);
    std::lock_guard<std::recursive_mutex> bind(bindMutex());
    // The context is looked for first: once a channel is opened on it the
    // descriptor is the library's, so nothing may fail after that.
    if (findFreeConnectionContext() == nullptr) return false;
    G2UdtSocketChannel* channel = takeChannel(datagramSocket);
    if (channel == nullptr) return false;
    G2UdtSessionContextImpl* context = takeContext(channel, session, idleTimeout, connectTimeout);
    if (context == nullptr) {
        channel->close(false);
        return false;
    }
    // UDT contexts never use the reference count.
    session->setContext(context);
    // The worker may be waiting for a first connection.
    wakeWorker();
    return true;
}

bool G2UdtSelectDispatcher::anyContextInUse() const {
    for (std::int32_t i = 0; i < contextCount_; ++i) {
        if (!contexts_[static_cast<std::size_t>(i)]->isIdle()) return true;
    }
    return false;
}

void G2UdtSelectDispatcher::waitForConnection(const std::atomic<std::uint8_t>& stopRequested) {
    std::unique_lock<std::mutex> lock(idleMutex_);
    idleWake_.wait(lock, [&] { return wakePending_ || stopRequested.load() != 0; });
}

void G2UdtSelectDispatcher::wakeWorker() {
    {
        std::lock_guard<std::mutex> lock(idleMutex_);
        wakePending_ = true;
    }
    idleWake_.notify_all();
}

void G2UdtSelectDispatcher::setThreadPriority(std::uint32_t priority, std::int32_t priorityClass) {
    worker_.setPriority(priority, priorityClass);
}

bool G2UdtSelectDispatcher::setThreadAffinity(std::uint32_t mask) {
    setUdtAffinityMask(mask);
    return worker_.setAffinityMask(mask);
}

// ---- WorkerThread ---------------------------------------------------------------------

G2UdtSelectDispatcher::WorkerThread::WorkerThread(G2UdtSelectDispatcher* dispatcher)
    : G2Thread(G2String(u"G2UdtSelectDispatcher::WorkerThread")), dispatcher_(dispatcher) {}

G2UdtSelectDispatcher::WorkerThread::~WorkerThread() = default;

void G2UdtSelectDispatcher::WorkerThread::onStarting() { stopRequested_.store(0); }

void G2UdtSelectDispatcher::WorkerThread::requestStop() {
    stopRequested_.store(1);
    dispatcher_->wakeWorker();
}

void G2UdtSelectDispatcher::WorkerThread::threadFunc() {
    dispatcher_->runWorkerLoop(stopRequested_, u"G2UdtSelectDispatcher::WorkerThread::threadFunc", [this] {
        runPass();
        return true;
    });
    readSet_.clear();
    writeSet_.clear();
    exceptSet_.clear();
}

void G2UdtSelectDispatcher::WorkerThread::runPass() {
    dispatcher_->passes_.fetch_add(1);
    {
        // A bind from now on wakes the wait below.
        std::lock_guard<std::mutex> lock(dispatcher_->idleMutex_);
        dispatcher_->wakePending_ = false;
    }
    fillSets(readSet_, writeSet_, exceptSet_);
    if (readSet_.empty() && writeSet_.empty() && !dispatcher_->anyContextInUse()) {
        dispatcher_->waitForConnection(stopRequested_);
        return;
    }
    timeval timeout{0, static_cast<suseconds_t>(kPassTimeout * 1000)};
    const int n = UDT::select(0, &readSet_, &writeSet_, &exceptSet_, &timeout);
    if (n < 0) {
        selectFailed();
        return;
    }
    if (n > 0) processReadyOps(readSet_, writeSet_);
}

void G2UdtSelectDispatcher::WorkerThread::selectFailed() {
    const int error = G2UdtSocketChannel::lastError();
    const std::int32_t total = dispatcher_->contextCount();
    if (error == CUDTException::EINVSOCK) {
        // The library collected a broken connection's socket on its own, which
        // fails the whole select: only the connections whose socket is gone
        // are closed, the others go on.
        bool closed = false;
        for (std::int32_t i = 0; i < total; ++i) {
            G2UdtSessionContextImpl& context = *dispatcher_->udtContext(i);
            if (context.isIdle() || (context.flags() & kConnectBits) != 0) continue;
            G2UdtSocketChannel* channel = context.udtChannel();
            if (channel != nullptr && channel->isOpen()) continue;
            closeContext(context);
            closed = true;
        }
        if (closed) return;
    }
    for (std::int32_t i = 0; i < total; ++i) {
        G2UdtSessionContextImpl& context = *dispatcher_->udtContext(i);
        if (context.isIdle()) continue;
        try {
            context.session()->setCloseReason(kReasonSelectFailed);
            context.asyncClose();
        } catch (...) {
            // The session is the application's: whatever it threw, this
            // connection is closed now instead of in the next pass.
            closeContext(context);
        }
    }
    // Do not spin while the failure lasts.
    Platform::sleepMs(kPassTimeout);
}

void G2UdtSelectDispatcher::WorkerThread::fillSets(std::set<int>& readSet, std::set<int>& writeSet,
                                                   std::set<int>& exceptSet) {
    readSet.clear();
    writeSet.clear();
    exceptSet.clear();
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = 0; i < total; ++i) {
        G2UdtSessionContextImpl& context = *dispatcher_->udtContext(i);
        if (context.isIdle()) continue;
        try {
            fillContext(context, readSet, writeSet);
        } catch (...) {
            // A session callback (the application's code, any exception) or
            // the library failed for this connection: only it is closed.
            closeContext(context);
        }
    }
}

void G2UdtSelectDispatcher::WorkerThread::fillContext(G2UdtSessionContextImpl& context, std::set<int>& readSet,
                                                      std::set<int>& writeSet) {
    if (context.isCloseReady()) {
        closeContext(context);
        return;
    }
    G2UdtSocketChannel* channel = context.udtChannel();
    if (channel == nullptr) {
        closeContext(context);
        return;
    }
    const std::uint32_t flags = context.flags();
    if ((flags & kConnectBits) == 0) {
        // A broken connection that the library has already collected would
        // fail every select, and nothing else would report it.
        if (!channel->isOpen()) {
            closeContext(context);
            return;
        }
        const int socket = channel->udtSocket();
        if ((flags & Flag::kReceivePlain) != 0) readSet.insert(socket);
        if ((flags & Flag::kSendPlain) != 0) writeSet.insert(socket);
        return;
    }
    int state = G2UdtSocketChannel::kUdtNonExist;
    bool stillConnecting = false;
    try {
        if ((flags & Flag::kConnectRequested) != 0) {
            context.connect(context.targetAddress(), context.connectTimeout());
        }
        state = context.udtState();
        if (state == G2UdtSocketChannel::kUdtConnecting) {
            stillConnecting = context.isUdtConnecting();
            // The library's threads may have finished the connect since the
            // state was read: a connect that is no longer under way is judged
            // by the state it has now, never by the one read before.
            if (!stillConnecting) state = context.udtState();
        }
    } catch (const SocketException&) {
        failConnect(context);
        return;
    }
    if (stillConnecting) {
        context.setConnecting();
    } else if (state == G2UdtSocketChannel::kUdtConnected) {
        context.onConnected();
    } else {
        // Refused at the start, gave up, or the time-out ran out.
        failConnect(context);
    }
}

void G2UdtSelectDispatcher::WorkerThread::processReadyOps(const std::set<int>& readSet,
                                                          const std::set<int>& writeSet) {
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = 0; i < total; ++i) {
        G2UdtSessionContextImpl& context = *dispatcher_->udtContext(i);
        if (context.isIdle()) continue;
        try {
            processContext(context, readSet, writeSet);
        } catch (...) {
            // A failed receive or send (the library's exception), or a session
            // that threw (the application's, of any type): only this
            // connection ends.
            closeContext(context);
        }
    }
}

void G2UdtSelectDispatcher::WorkerThread::processContext(G2UdtSessionContextImpl& context,
                                                         const std::set<int>& readSet,
                                                         const std::set<int>& writeSet) {
    if (context.isCloseReady()) {
        closeContext(context);
        return;
    }
    G2UdtSocketChannel* channel = context.udtChannel();
    // Sockets of connections bound after the sets were filled are not in them.
    const int socket = channel != nullptr ? channel->udtSocket() : -1;
    if (contains(readSet, socket)) {
        if (!context.testFlag(Flag::kReceivePlain)) {
            closeContext(context);
            return;
        }
        int n = -1;
        int error = 0;
        {
            G2ScopedLock guard(context.receiveMutex());
            Packet* packet = context.receivePacket();
            if (packet != nullptr) {
                n = channel->udtRead(*packet);
                if (n < 0) error = G2UdtSocketChannel::lastError();
            }
        }
        // Nothing to read after all: this context waits for the next pass.
        if (n < 0 && error == CUDTException::EASYNCRCV) return;
        if (n <= 0) {
            closeContext(context);
            return;
        }
        context.onReceived();
        if (context.isIdle()) return;
    }
    if (contains(writeSet, socket)) {
        int n = -1;
        int error = 0;
        bool sending = false;
        {
            G2ScopedLock guard(context.sendMutex());
            sending = context.testFlag(Flag::kSendPlain);
            if (sending) {
                n = channel->udtWrite(*context.sendBuffer());
                if (n < 0) error = G2UdtSocketChannel::lastError();
            }
        }
        if (!sending) {
            closeContext(context);
            return;
        }
        // No room in the library's send buffer now.
        if (n < 0 && error == CUDTException::EASYNCSND) return;
        if (n <= 0) {
            closeContext(context);
            return;
        }
        context.onSent();
    }
}

void G2UdtSelectDispatcher::WorkerThread::closeContext(G2UdtSessionContextImpl& context) {
    if (context.isIdle()) return;
    context.closeChannels();
    try {
        context.onClosed();
    } catch (...) {
        // The session failed on the news of its own close (application code,
        // any exception): it is closed all the same.
    }
    freeContext(context);
}

void G2UdtSelectDispatcher::WorkerThread::failConnect(G2UdtSessionContextImpl& context) {
    try {
        context.onConnectFailed(kReasonConnectFailed);
    } catch (...) {
        // The session failed on the news of its failed connect (application
        // code, any exception): the context is freed all the same.
    }
    freeContext(context);
}

void G2UdtSelectDispatcher::WorkerThread::freeContext(G2UdtSessionContextImpl& context) {
    // A socket the library collected on its own needs no close, but its
    // channel still keeps the caller's number of the UDP socket.
    if (G2UdtSocketChannel* channel = context.udtChannel()) channel->close(false);
    try {
        context.reset();
    } catch (const G2Exception&) {
        // A growing queue could not get its first buffer back (memory is
        // short). The context shows free before its queues are reset, and
        // the next bind resets them again: nothing is lost.
    }
}

}  // namespace Ovix
