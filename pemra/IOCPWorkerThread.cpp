// The gate thread and the disconnect-and-TLS thread of the completion-port
// dispatcher: each waits for readiness with poll (never a fixed-size
// descriptor set), at most passTimeout() a pass, and acts on the contexts of
// its kind. Every visit of a context holds a reference on it, so a context
// cannot be freed and bound anew while one of these threads looks at it.

#include <mutex>

#include "pemra/Acceptor.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/Session.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"
#include "platform/Threads.h"

namespace Ovix {

namespace {

// Close reasons of these threads.
constexpr std::int32_t kReasonWaitFailed = 31;
constexpr std::int32_t kReasonIdleQuiet = 28;
constexpr std::int32_t kReasonIdleBusy = 29;

// Results of SocketChannel::sslError that mean "try again later".
constexpr int kSslWantRead = 2;
constexpr int kSslWantWrite = 3;
constexpr int kSslWantLookup = 4;
constexpr int kSslSyscall = 5;

using Flag = SessionContextImpl::Flag;

bool tlsWouldBlock(int sslErrorKind) {
    return sslErrorKind == kSslWantRead || sslErrorKind == kSslWantWrite || sslErrorKind == kSslWantLookup ||
           (sslErrorKind == kSslSyscall && Platform::lastSocketError() == Platform::SocketError::WouldBlock);
}

}  // namespace

// Holds a reference on a context for one visit; false when the context is
// being freed (no reference left to add to).
class IOCPVisit {
public:
    IOCPVisit(IOCPDispatcher& dispatcher, SessionContextImpl& context,
              void (IOCPDispatcher::*release)(SessionContextImpl&))
        : dispatcher_(dispatcher), context_(context), release_(release), held_(context.addRef()) {}
    ~IOCPVisit() {
        if (held_) (dispatcher_.*release_)(context_);
    }
    IOCPVisit(const IOCPVisit&) = delete;
    IOCPVisit& operator=(const IOCPVisit&) = delete;
    bool held() const { return held_; }

private:
    IOCPDispatcher& dispatcher_;
    SessionContextImpl& context_;
    void (IOCPDispatcher::*release_)(SessionContextImpl&);
    bool held_;
};

int IOCPDispatcher::WorkerThread::classifyConnect(short revents) {
    return (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0 ? 1 : 2;
}

// ---- the pass -----------------------------------------------------------------------

void IOCPDispatcher::WorkerThread::runPass() {
    // Requests this thread makes of itself from now on are seen by the next
    // pass; one made while the wait set is being built makes the wait not block.
    selfRequest_.store(false, std::memory_order_relaxed);
    prepareFdSets();
    const std::uint32_t timeout = selfRequest_.load(std::memory_order_relaxed) ? 0 : dispatcher_->passTimeout();
    const int n = pollSet_.wait(timeout);
    if (n < 0) {
        Platform::recordSocketErrno();
        closeEveryConnection(kReasonWaitFailed);
        Platform::sleepMs(10);  // no spinning while the failure lasts
        return;
    }
    if (n == 0) {
        if (kind_ == kDisconnectAndSsl) checkTimeOuts();
        return;
    }
    if (pollSet_.woken()) {
        (kind_ == kGate ? dispatcher_->gateWakeup() : dispatcher_->sslWakeup()).drain();
        if (n == 1) return;
    }
    processReadyOps();
}

void IOCPDispatcher::WorkerThread::closeEveryConnection(std::int32_t reason) {
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = 0; i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(i);
        if (context->isIdle() || context->acceptor() != nullptr) continue;
        IOCPVisit visit(*dispatcher_, *context, &IOCPDispatcher::releaseReference);
        if (!visit.held() || context->isIdle()) continue;
        dispatcher_->closeWithReason(*context, reason);
    }
}

void IOCPDispatcher::WorkerThread::checkTimeOuts() {
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = dispatcher_->serverCount(); i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(i);
        if (context->isIdle() || context->acceptor() != nullptr) continue;
        IOCPVisit visit(*dispatcher_, *context, &IOCPDispatcher::releaseReference);
        if (!visit.held() || context->isIdle() || context->isCloseReady()) continue;
        if (context->idleTimedOut()) {
            dispatcher_->closeWithReason(*context, kReasonIdleQuiet);
        } else if (context->testFlag(Flag::kConnecting) && context->connectTimedOut()) {
            dispatcher_->closeWithReason(*context, Platform::SocketError::TimedOut);
        }
    }
}

// ---- building the wait set ------------------------------------------------------------

std::size_t IOCPDispatcher::WorkerThread::prepareFdSets() {
    const auto total = static_cast<std::size_t>(dispatcher_->contextCount());
    WakeUpChannelPair& wake = kind_ == kGate ? dispatcher_->gateWakeup() : dispatcher_->sslWakeup();
    pollSet_.begin(wake.readFd(), total);
    tlsWantsWrite_.resize(total, 0);
    visitOwnContexts(&WorkerThread::prepareListening, &WorkerThread::prepareConnection);
    return pollSet_.size();
}

void IOCPDispatcher::WorkerThread::visitOwnContexts(ContextStep listening, ContextStep connection) {
    const auto total = static_cast<std::size_t>(dispatcher_->contextCount());
    const auto servers = static_cast<std::size_t>(dispatcher_->serverCount());
    const std::size_t first = kind_ == kGate ? 0 : servers;
    const std::size_t end = kind_ == kGate ? servers : total;
    const ContextStep step = kind_ == kGate ? listening : connection;
    for (std::size_t i = first; i < end; ++i) {
        SessionContextImpl* context = dispatcher_->context(static_cast<std::int32_t>(i));
        if (context->isIdle()) continue;
        (this->*step)(i, *context);
    }
}

void IOCPDispatcher::WorkerThread::prepareListening(std::size_t index, SessionContextImpl& context) {
    ServerSocketChannel* server = context.serverChannel();
    SocketChannel* channel = context.channel();
    const int fd = server != nullptr ? server->fd() : (channel != nullptr ? channel->fd() : -1);
    if (context.testFlag(Flag::kAcceptRequested)) pollSet_.watch(index, fd, POLLIN);
}

void IOCPDispatcher::WorkerThread::prepareConnection(std::size_t index, SessionContextImpl& context) {
    IOCPVisit visit(*dispatcher_, context, &IOCPDispatcher::releaseReference);
    if (!visit.held() || context.isIdle()) return;
    if (context.isCloseReady()) {
        dispatcher_->closeSequence(index, context);
        return;
    }
    if (dispatcher_->isClosingContext(index, context)) return;
    if (context.idleTimedOut()) {
        dispatcher_->closeWithReason(context, kReasonIdleBusy);
        return;
    }
    SocketChannel* channel = context.channel();
    if (channel == nullptr || channel->fd() == -1) return;
    const int fd = channel->fd();
    short events = 0;
    const std::uint32_t flags = context.flags();
    if ((flags & Flag::kConnectRequested) != 0) {
        const ConnectResult result = channel->connect(context.targetAddress());
        if (result == ConnectResult::Connected) {
            dispatcher_->tellSession(context, [&context] { context.onConnected(); });
        } else if (result == ConnectResult::InProgress) {
            context.startConnectTimer();
            context.setConnecting();
            events = POLLOUT;
        } else {
            const int code = channel->connectError();
            dispatcher_->failConnect(index, context, code != 0 ? code : -1);
            return;
        }
    } else if ((flags & Flag::kConnecting) != 0) {
        events = POLLOUT;
    } else if ((flags & Flag::kSslConnectRequested) != 0) {
        startTlsHandshake(index, context, false, events);
    } else if ((flags & Flag::kSslConnecting) != 0 || (flags & Flag::kSslAccepting) != 0) {
        events = tlsWantsWrite_[index] != 0 ? POLLOUT : POLLIN;
    } else if ((flags & Flag::kSslAcceptRequested) != 0) {
        startTlsHandshake(index, context, true, events);
    } else {
        if ((flags & Flag::kReceiveTls) != 0) events |= POLLIN;
        if ((flags & Flag::kSendTls) != 0) events |= POLLOUT;
    }
    pollSet_.watch(index, fd, events);
}

void IOCPDispatcher::WorkerThread::startTlsHandshake(std::size_t index, SessionContextImpl& context, bool accept,
                                                     short& events) {
    noteTlsStep(index, context, accept, Dispatcher::startTlsHandshake(context, accept));
    if (context.testFlag(accept ? Flag::kSslAccepting : Flag::kSslConnecting)) {
        events = tlsWantsWrite_[index] != 0 ? POLLOUT : POLLIN;
    }
}

// Keeps what a handshake step waits for; an ended handshake is told to the session.
void IOCPDispatcher::WorkerThread::noteTlsStep(std::size_t index, SessionContextImpl& context, bool accept,
                                               TlsStep step) {
    tlsWantsWrite_[index] = step == TlsStep::kWantsWrite ? 1 : 0;
    if (step != TlsStep::kDone && step != TlsStep::kFailed) return;
    dispatcher_->tellSession(context,
                             [&context, accept, step] { Dispatcher::reportTlsHandshake(context, accept, step); });
}

// ---- acting on readiness --------------------------------------------------------------

void IOCPDispatcher::WorkerThread::processReadyOps() {
    visitOwnContexts(&WorkerThread::processListening, &WorkerThread::processConnection);
}

void IOCPDispatcher::WorkerThread::processListening(std::size_t index, SessionContextImpl& context) {
    IOCPVisit visit(*dispatcher_, context, &IOCPDispatcher::releaseReference);
    if (!visit.held() || context.isIdle()) return;
    const unsigned ready = pollSet_.readiness(index);
    if ((ready & kExceptReady) != 0 || (ready & kReadReady) == 0) return;
    if (!context.testFlag(Flag::kAcceptRequested)) return;
    dispatcher_->acceptOn(context);
}

void IOCPDispatcher::WorkerThread::processConnection(std::size_t index, SessionContextImpl& context) {
    IOCPVisit visit(*dispatcher_, context, &IOCPDispatcher::releaseReference);
    if (!visit.held() || context.isIdle() || context.isCloseReady()) return;
    const unsigned ready = pollSet_.readiness(index);
    const std::uint32_t flags = context.flags();

    if ((flags & Flag::kConnecting) != 0) {
        if (classifyConnect(pollSet_.reported(index)) == 1) {
            // Judged by the socket's pending error: a failed connect also
            // turns writable.
            const int error = context.channel()->finishConnect();
            if (error == 0) {
                dispatcher_->tellSession(context, [&context] { context.onConnected(); });
            } else {
                dispatcher_->failConnect(index, context, error);
            }
        } else if (context.connectTimedOut()) {
            dispatcher_->closeWithReason(context, Platform::SocketError::TimedOut);
        }
        return;
    }
    if ((flags & Flag::kSslConnecting) != 0) {
        noteTlsStep(index, context, false, Dispatcher::stepTlsHandshake(context, false));
        return;
    }
    if ((flags & Flag::kSslAccepting) != 0) {
        if (ready != 0) noteTlsStep(index, context, true, Dispatcher::stepTlsHandshake(context, true));
        return;
    }
    if ((ready & kExceptReady) != 0) return;
    if ((ready & kReadReady) != 0) {
        if ((flags & Flag::kReceiveTls) == 0) return;
        if (!receiveTls(context)) return;
    }
    if ((ready & kWriteReady) != 0) sendTls(context);
}

bool IOCPDispatcher::WorkerThread::receiveTls(SessionContextImpl& context) {
    SocketChannel* channel = context.channel();
    std::int32_t reason = 0;
    {
        // Held across the read: the packet cannot be exchanged under it.
        G2ScopedLock guard(context.receiveMutex());
        for (;;) {
            // A plain receive asked for meanwhile belongs to the completion
            // workers; none asked for: done.
            if (!context.testFlag(Flag::kReceiveTls)) return true;
            Packet* packet = context.receivePacket();
            Platform::setLastSocketError(0);
            const int n = channel->sslRead(*packet);
            if (n > 0) {
                bool more = false;
                if (!dispatcher_->tellSession(context, [&context, &more] { more = context.onReceived(); })) {
                    return false;
                }
                if (more) continue;
                return true;
            }
            if (n < 0 && tlsWouldBlock(channel->sslError(n))) return false;
            // The peer's end (reason 0) or a failed read.
            reason = Platform::lastSocketError();
            break;
        }
    }
    dispatcher_->closeWithReason(context, reason);
    return false;
}

void IOCPDispatcher::WorkerThread::sendTls(SessionContextImpl& context) {
    SocketChannel* channel = context.channel();
    int n = 0;
    bool wouldBlock = false;
    {
        G2ScopedLock guard(context.sendMutex());
        if (!context.testFlag(Flag::kSendTls)) return;
        Packet* packet = context.sendBuffer();
        Platform::setLastSocketError(0);
        n = channel->sslWrite(*packet);
        if (n <= 0) wouldBlock = n < 0 && tlsWouldBlock(channel->sslError(n));
    }
    if (wouldBlock) return;
    if (n <= 0) {
        dispatcher_->closeWithReason(context, Platform::lastSocketError());
        return;
    }
    dispatcher_->tellSession(context, [&context] { context.onSent(); });
}

}  // namespace Ovix
