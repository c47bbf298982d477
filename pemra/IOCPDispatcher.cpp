#include "pemra/IOCPDispatcher.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include "core/runtime/G2Assert.h"
#include "pemra/IOCPCompletionPort.h"
#include "pemra/Packet.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/Session.h"
#include "pemra/SessionContextImpl.h"
#include "pemra/SocketChannel.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"
#include "platform/Threads.h"

namespace Ovix {

namespace {

std::atomic<std::int32_t> g_processorOverride{0};

using Flag = SessionContextImpl::Flag;

// Operations a completion worker posted from inside a completion step. The
// worker carries them out itself right after that step, without a round
// through the port (most find their data or room at once); what would block
// is then registered with the port. The budget bounds how many one worker
// takes on this way per completion, so one busy connection cannot keep it
// from the port's other completions.
struct LocalOperations {
    const void* dispatcher = nullptr;
    int budget = 0;
    std::vector<std::pair<std::size_t, bool>> pending;  // (context index, receive)
    std::vector<std::pair<std::size_t, bool>> waiting;  // to arm before the next wait
};
thread_local LocalOperations t_local;
constexpr int kLocalBudget = 32;

}  // namespace

// Per connection context, beside its SessionContextImpl.
struct IOCPDispatcher::ContextState {
    // Set under the context's I/O mutex when the close sequence shuts the
    // connection down; from then on nothing is posted for it.
    std::atomic<bool> closing{false};
};

// ---- construction -------------------------------------------------------------------

IOCPDispatcher::IOCPDispatcher(std::int32_t clientCount, std::int32_t serverCount,
                               const ChannelConfig& dataQueueConfig, const ChannelConfig& secondQueueConfig,
                               std::int32_t workerCount, const G2String& /*name*/)
    : Dispatcher(clientCount, serverCount, dataQueueConfig, secondQueueConfig) {
    workerCount_ = workerCountFor(workerCount, processorCount());
    workers_.reserve(static_cast<std::size_t>(workerCount_) + 2);
    for (std::int32_t i = 0; i < workerCount_; ++i) {
        workers_.push_back(
            std::make_unique<WorkerThread>(this, G2String(u"IOCP_Worker"), WorkerThread::kCompletionWorker));
    }
    workers_.push_back(std::make_unique<WorkerThread>(this, G2String(u"IOCP_Gate"), WorkerThread::kGate));
    workers_.push_back(std::make_unique<WorkerThread>(this, G2String(u"IOCP_Disconnect_And_SSL"),
                                                      WorkerThread::kDisconnectAndSsl));
    buildNonBlockingChannels();
    states_.reserve(static_cast<std::size_t>(contextCount_));
    for (std::int32_t i = 0; i < contextCount_; ++i) {
        states_.push_back(std::make_unique<ContextState>());
        indexes_.emplace(contexts_[static_cast<std::size_t>(i)].get(), i);
    }
    port_ = std::make_unique<IOCPCompletionPort>(static_cast<std::size_t>(contextCount_));
}

IOCPDispatcher::~IOCPDispatcher() {
    if (isStarted() && !isOwnThread()) stop();
    closeAllChannels();
    clientChannels_.clear();
    serverChannels_.clear();
    workers_.clear();
    port_.reset();
}

std::int32_t IOCPDispatcher::workerCountFor(std::int32_t requested, std::int32_t processors) {
    if (requested > 0) return requested;
    const std::int32_t cpus = processors > 0 ? processors : 1;
    const std::int32_t count = 2 * cpus + 2;
    return count > kMaxAutomaticWorkers ? kMaxAutomaticWorkers : count;
}

std::int32_t IOCPDispatcher::processorCount() {
    const std::int32_t forced = g_processorOverride.load();
    if (forced > 0) return forced;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<std::int32_t>(n);
}

void IOCPDispatcher::setProcessorCountOverride(std::int32_t processors) {
    g_processorOverride.store(processors > 0 ? processors : 0);
}

int IOCPDispatcher::completionPort() const { return port_ && port_->isOpen() ? port_->fd() : -1; }

std::int32_t IOCPDispatcher::indexOf(const SessionContextImpl* context) const {
    const auto it = indexes_.find(context);
    return it == indexes_.end() ? -1 : it->second;
}

IOCPDispatcher::ContextState& IOCPDispatcher::stateOf(std::size_t index) { return *states_[index]; }

bool IOCPDispatcher::isOwnThread() const {
    const std::uint32_t self = Platform::currentThreadId();
    for (const auto& worker : workers_) {
        if (worker->threadId() == self) return true;
    }
    return false;
}

// ---- life cycle ---------------------------------------------------------------------

void IOCPDispatcher::startWorkers() {
    if (!port_->isOpen()) {
        throw SocketException(port_->openError(), nullptr, G2String(u"IOCPDispatcher::startWorkers"));
    }
    gateWakeup_.open();
    sslWakeup_.open();
    port_->clearPosted();
    for (auto& worker : workers_) worker->run(false);
}

void IOCPDispatcher::stopWorkers() {
    for (std::int32_t i = 0; i < workerCount_; ++i) port_->post(kEndKey);
    for (auto& worker : workers_) worker->stop();
    gateWakeup_.wake();
    sslWakeup_.wake();
    for (auto& worker : workers_) worker->join();
    // Nothing waits on the port any more: drop every registration before the
    // descriptors are closed.
    for (std::int32_t i = 0; i < contextCount_; ++i) port_->dissociate(static_cast<std::size_t>(i));
    port_->clearPosted();
    closeAllChannels();
    // The workers that waited on them are gone; a later start opens them again.
    gateWakeup_.close();
    sslWakeup_.close();
}

void IOCPDispatcher::postCompletion(std::uintptr_t key) { port_->post(key); }

// ---- binding ------------------------------------------------------------------------

bool IOCPDispatcher::associateIOCP(int socket, SessionContextImpl* context, std::uint32_t* error) {
    G2ASSERT(socket != -1, u"device handle must not invalid handle value");
    G2ASSERT(context != nullptr, u"completion key pointer must not null");
    const std::int32_t index = indexOf(context);
    int code = Platform::SocketError::InvalidArgument;
    if (index >= 0) {
        stateOf(static_cast<std::size_t>(index)).closing.store(false);
        if (port_->associate(static_cast<std::size_t>(index), socket, code)) return true;
    }
    if (error != nullptr) *error = static_cast<std::uint32_t>(code);
    return false;
}

bool IOCPDispatcher::registerConnection(SessionContextImpl& context) {
    std::uint32_t error = 0;
    return associateIOCP(context.channel()->fd(), &context, &error);
}

// ---- requests -----------------------------------------------------------------------

void IOCPDispatcher::asyncSend(SessionContextImpl* context, Packet* packet) { post(context, packet, false); }

void IOCPDispatcher::asyncReceive(SessionContextImpl* context, Packet* packet) { post(context, packet, true); }

void IOCPDispatcher::wakeThread(WorkerThread& thread, WakeUpChannelPair& wakeup) {
    if (Platform::currentThreadId() == thread.threadId()) {
        // The thread asked itself (from a session callback): its next wait
        // must not block, as the request may concern a context its current
        // pass has gone by already.
        thread.selfRequest_.store(true, std::memory_order_relaxed);
        return;
    }
    wakeup.wake();
}

void IOCPDispatcher::wakeSslThread() { wakeThread(sslThread(), sslWakeup_); }

void IOCPDispatcher::asyncConnect(SessionContextImpl* /*context*/, const SocketAddress& /*target*/) {
    wakeSslThread();
}

void IOCPDispatcher::asyncAccept(SessionContextImpl* /*context*/) { wakeThread(gateThread(), gateWakeup_); }

void IOCPDispatcher::asyncClose(SessionContextImpl* /*context*/) { wakeSslThread(); }

void IOCPDispatcher::asyncSslAccept(SessionContextImpl* /*context*/) { wakeSslThread(); }

void IOCPDispatcher::asyncSslConnect(SessionContextImpl* /*context*/) { wakeSslThread(); }

// Posting runs on the caller's thread with the context's receive or send
// mutex held: it registers interest and returns; the bytes move on a worker.
void IOCPDispatcher::post(SessionContextImpl* context, Packet* /*packet*/, bool receive) {
    if (context->testFlag(receive ? Flag::kReceiveTls : Flag::kSendTls)) {
        // The disconnect-and-TLS thread moves TLS-protected bytes.
        wakeSslThread();
        return;
    }
    if (context->isIdle() || context->isCloseReady()) return;
    const std::int32_t index = indexOf(context);
    if (index < 0) return;
    IocpOperation& op = receive ? context->receiveOp() : context->sendOp();
    int error = 0;
    bool failed = false;
    {
        G2ScopedLock io(context->ioMutex());
        if (context->isClosing() || stateOf(static_cast<std::size_t>(index)).closing.load()) return;
        // An operation of this record is outstanding already: it serves.
        if (op.operation.load() != IocpOperation::kNone) return;
        if (!context->addRef()) return;
        op.operation.store(receive ? IocpOperation::kReceive : IocpOperation::kSend);
        if (t_local.dispatcher == this && t_local.budget > 0) {
            --t_local.budget;
            t_local.pending.emplace_back(static_cast<std::size_t>(index), receive);
        } else {
            failed = !port_->arm(static_cast<std::size_t>(index),
                                 receive ? IOCPCompletionPort::kReceive : IOCPCompletionPort::kSend, error);
        }
    }
    if (!failed) return;
    // The operation could not even be started: the connection is closed (no
    // close reason), and the reference of the operation given back last, so
    // the context cannot be freed and bound anew under this close.
    context->asyncClose();
    op.operation.store(IocpOperation::kNone);
    releaseReference(*context);
}

// ---- completion workers -------------------------------------------------------------

void IOCPDispatcher::complete(std::size_t index, unsigned directions) {
    SessionContextImpl* context = this->context(static_cast<std::int32_t>(index));
    if (context == nullptr) return;
    if ((directions & IOCPCompletionPort::kReceive) != 0) completeReceive(index, *context);
    if ((directions & IOCPCompletionPort::kSend) != 0) completeSend(index, *context);
}

void IOCPDispatcher::dropCompletion(SessionContextImpl& context, IocpOperation& op) {
    op.operation.store(IocpOperation::kNone);
    releaseReference(context);
    // The close sequence may be waiting for this operation.
    wakeSslThread();
}

bool IOCPDispatcher::rearm(std::size_t index, bool receive) {
    int error = 0;
    return port_->arm(index, receive ? IOCPCompletionPort::kReceive : IOCPCompletionPort::kSend, error);
}

bool IOCPDispatcher::waitAgain(std::size_t index, bool receive) {
    if (t_local.dispatcher != this) return rearm(index, receive);
    t_local.waiting.emplace_back(index, receive);
    return true;
}

bool IOCPDispatcher::takeReadyWaiting() {
    bool any = false;
    std::size_t kept = 0;
    for (const auto& entry : t_local.waiting) {
        const auto [index, receive] = entry;
        if (port_->isReady(index, receive ? IOCPCompletionPort::kReceive : IOCPCompletionPort::kSend)) {
            t_local.pending.push_back(entry);
            any = true;
        } else {
            t_local.waiting[kept++] = entry;
        }
    }
    t_local.waiting.resize(kept);
    return any;
}

void IOCPDispatcher::armWaiting() {
    for (const auto& [index, receive] : t_local.waiting) {
        if (rearm(index, receive)) continue;
        SessionContextImpl* context = this->context(static_cast<std::int32_t>(index));
        if (context == nullptr) continue;
        // As when a post cannot start: closed without a reason, the
        // operation's reference given back last.
        context->asyncClose();
        (receive ? context->receiveOp() : context->sendOp()).operation.store(IocpOperation::kNone);
        releaseReference(*context);
    }
    t_local.waiting.clear();
}

bool IOCPDispatcher::takesCompletion(SessionContextImpl& context, IocpOperation& op, std::int32_t operation) {
    if (op.operation.load() != operation) return false;
    if (context.isCloseReady()) {
        // The close was asked for meanwhile: the completion is dropped
        // without touching the packet.
        dropCompletion(context, op);
        return false;
    }
    if (context.isIdle()) {
        // Freed by a stop; the next bind counts afresh.
        op.operation.store(IocpOperation::kNone);
        return false;
    }
    return true;
}

void IOCPDispatcher::completeReceive(std::size_t index, SessionContextImpl& context) {
    IocpOperation& op = context.receiveOp();
    if (!takesCompletion(context, op, IocpOperation::kReceive)) return;
    SocketChannel* channel = context.channel();
    enum { kDone, kWaitAgain, kClose } outcome = kDone;
    std::int32_t reason = 0;
    {
        // Held across the read: the packet cannot be exchanged under it.
        G2ScopedLock guard(context.receiveMutex());
        Packet* packet = context.receivePacket();
        Platform::setLastSocketError(0);
        const int n = (channel != nullptr && packet != nullptr) ? channel->read(*packet) : -1;
        if (n < 0 && Platform::lastSocketError() == Platform::SocketError::WouldBlock) {
            // The readiness was spent elsewhere: wait for the next one.
            outcome = kWaitAgain;
        } else if (n > 0) {
            op.operation.store(IocpOperation::kNone);
            tellSession(context, [&context] { context.onReceived(); });
        } else {
            // 0 bytes: the peer ended the connection (reason 0); otherwise the
            // read's own error.
            outcome = kClose;
            reason = n == 0 ? 0 : Platform::lastSocketError();
        }
    }
    if (outcome == kWaitAgain) {
        // Armed only once the mutex is free: bytes that are there already
        // wake another worker at once, which must not find it held.
        if (waitAgain(index, true)) return;
        outcome = kClose;
        reason = -1;
    }
    if (outcome == kClose) {
        // The operation is over before the close is asked for, so that the
        // close sequence, woken by the request, need not wait for it (the
        // reference it holds keeps the context until the release below).
        op.operation.store(IocpOperation::kNone);
        if (reason == -1) {
            context.asyncClose();
        } else {
            closeWithReason(context, reason);
        }
    }
    releaseReference(context);
}

void IOCPDispatcher::completeSend(std::size_t index, SessionContextImpl& context) {
    IocpOperation& op = context.sendOp();
    if (!takesCompletion(context, op, IocpOperation::kSend)) return;
    SocketChannel* channel = context.channel();
    enum { kSent, kNothing, kWaitAgain, kRearmFailed, kFailed } outcome = kNothing;
    std::int32_t reason = 0;
    {
        // The send mutex is held while the record's bytes are written, so the
        // queue's buffer cannot move under the write.
        G2ScopedLock guard(context.sendMutex());
        if (context.testFlag(Flag::kSendPlain) && channel != nullptr) {
            Packet* packet = context.sendBuffer();
            Platform::setLastSocketError(0);
            const int n = channel->write(*packet);
            if (n < 0 && Platform::lastSocketError() == Platform::SocketError::WouldBlock) {
                outcome = kWaitAgain;
            } else if (n > 0) {
                outcome = kSent;
            } else {
                outcome = kFailed;
                reason = Platform::lastSocketError();
            }
        }
    }
    if (outcome == kWaitAgain) {
        // As for a receive: armed once the mutex is free.
        if (waitAgain(index, false)) return;
        outcome = kRearmFailed;
    }
    switch (outcome) {
        case kSent:
            op.operation.store(IocpOperation::kNone);
            tellSession(context, [&context] { context.onSent(); });
            // A close that waited for the queues to drain may go ahead now.
            if (context.isCloseReady()) wakeSslThread();
            break;
        case kNothing:
            op.operation.store(IocpOperation::kNone);
            break;
        case kWaitAgain:
        case kRearmFailed:
            // As for a receive: over before the close is asked for.
            op.operation.store(IocpOperation::kNone);
            context.asyncClose();
            break;
        case kFailed:
            op.operation.store(IocpOperation::kNone);
            closeWithReason(context, reason);
            break;
    }
    releaseReference(context);
}

// ---- closing ------------------------------------------------------------------------

bool IOCPDispatcher::isClosingContext(std::size_t index, SessionContextImpl& context) {
    return stateOf(index).closing.load() || context.isClosing();
}

void IOCPDispatcher::closeSequence(std::size_t index, SessionContextImpl& context) {
    ContextState& state = stateOf(index);
    if (!state.closing.load()) {
        {
            // Under the mutex every post holds: none starts after this.
            G2ScopedLock io(context.ioMutex());
            state.closing.store(true);
        }
        // Outstanding operations fail (the peer is told the connection
        // ends); the descriptor itself stays until they have drained.
        SocketChannel* channel = context.channel();
        const int fd = channel != nullptr ? channel->fd() : -1;
        if (fd != -1) ::shutdown(fd, SHUT_RDWR);
    }
    for (int i = 0; i < kCloseWaitSleeps; ++i) {
        if (context.receiveOp().operation.load() == IocpOperation::kNone &&
            context.sendOp().operation.load() == IocpOperation::kNone) {
            break;
        }
        Platform::sleepMs(1);
    }
    if (context.receiveOp().operation.load() != IocpOperation::kNone ||
        context.sendOp().operation.load() != IocpOperation::kNone) {
        return;  // the next pass looks again
    }
    if (context.disconnectPosted()) return;
    context.setDisconnectPosted(true);
    port_->dissociate(index);
    // The dispatcher's own reference; whoever drops the last one tells the
    // session and frees the context, which closes the descriptor. Closed
    // any earlier, the channel would look free to the pool while this
    // context still holds it: a connect meanwhile could take it, and the
    // freeing would then close that connection's descriptor.
    releaseReference(context);
}

void IOCPDispatcher::failConnect(std::size_t index, SessionContextImpl& context, std::int32_t reason) {
    try {
        context.onConnectFailed(reason);
    } catch (...) {
        // The session failed on the news of its failed connect (application
        // code, any exception): the context is freed all the same.
    }
    port_->dissociate(index);
    // Freed when the last reference goes (the caller's visit holds one):
    // freed at once, the context could be bound again while that reference
    // still counts, and its release would then free the new connection.
    context.freeQuietlyOnLastRelease();
    releaseReference(context);
}

void IOCPDispatcher::closeWithReason(SessionContextImpl& context, std::int32_t reason) {
    try {
        Session* session = context.session();
        if (session != nullptr) session->setCloseReason(reason);
    } catch (...) {
        // The session could not note the reason (application code, any
        // exception): the close goes ahead without it.
    }
    context.asyncClose();
}

void IOCPDispatcher::releaseReference(SessionContextImpl& context) {
    try {
        context.release();
    } catch (...) {
        // The session's connectionClosed (application code, any exception)
        // threw before the context was freed: it is freed here.
        try {
            context.reset();
        } catch (const G2Exception&) {
            // A growing queue could not get its first buffer back (memory is
            // short); the context shows free before its queues are reset, and
            // the next bind resets them again.
        }
    }
}

// ---- settings -----------------------------------------------------------------------

bool IOCPDispatcher::setChannelNagleAlgorithm(int value) {
    return applyToClientChannels([value](SocketChannel& c) { return c.setNagleAlgorithm(value); });
}

bool IOCPDispatcher::setThreadAffinity(std::uint32_t mask) {
    bool all = true;
    for (auto& worker : workers_) {
        if (!worker->setAffinityMask(mask)) all = false;
    }
    return all;
}

bool IOCPDispatcher::setChannelRecvBufSize(int size) {
    return applyToClientChannels([size](SocketChannel& c) { return c.setRecvBufSize(size); });
}

// ---- WorkerThread: common and completion workers -------------------------------------

IOCPDispatcher::WorkerThread::WorkerThread(IOCPDispatcher* dispatcher, const G2String& name, std::uint8_t kind)
    : G2Thread(name.isEmpty() ? G2String(u"IOCPDispatcher::WorkerThread") : name),
      dispatcher_(dispatcher),
      kind_(kind) {}

IOCPDispatcher::WorkerThread::~WorkerThread() = default;

// Cleared before the thread exists, so a stop asked for right after the
// start is never lost.
void IOCPDispatcher::WorkerThread::onStarting() { stopRequested_.store(0); }

void IOCPDispatcher::WorkerThread::requestStop() { stopRequested_.store(1); }

void IOCPDispatcher::WorkerThread::threadFunc() {
    dispatcher_->runWorkerLoop(stopRequested_, u"IOCPDispatcher::threadFunc", [this] {
        if (kind_ != kCompletionWorker) {
            runPass();
            return true;
        }
        // A completion worker waits on the port until its end completion.
        runCompletions();
        return false;
    });
}

void IOCPDispatcher::WorkerThread::runCompletions() {
    IOCPCompletionPort& port = *dispatcher_->port_;
    struct Scope {
        explicit Scope(IOCPDispatcher* owner) : owner_(owner) {
            t_local.dispatcher = owner;
            t_local.pending.clear();
            t_local.waiting.clear();
        }
        ~Scope() {
            // A pass that threw may have left operations waiting: armed, so
            // that their connections still see their close.
            owner_->armWaiting();
            t_local.dispatcher = nullptr;
            t_local.pending.clear();
            // This worker may have taken the last completion without coming
            // back to the wait set (a stop, or a pass that threw).
            owner_->port_->leave();
        }
        IOCPDispatcher* owner_;
    } scope(dispatcher_);
    while (stopRequested_.load() == 0) {
        dispatcher_->armWaiting();
        IOCPCompletionPort::Completion completion;
        int error = 0;
        if (!port.wait(completion, error)) {
            throw SocketException(error, nullptr, G2String(u"IOCPDispatcher::threadFunc"));
        }
        if (completion.posted) {
            if (completion.key == kEndKey) return;
            continue;
        }
        t_local.budget = kLocalBudget;
        dispatcher_->complete(completion.slot, completion.directions);
        // What the steps posted, in order; further posts may join the list.
        // Operations that found nothing and whose bytes or room have come
        // meanwhile are carried out here too, within the same budget: armed,
        // they would wake a sleeping worker while this one goes to sleep.
        do {
            for (std::size_t i = 0; i < t_local.pending.size(); ++i) {
                const auto [index, receive] = t_local.pending[i];
                dispatcher_->complete(index, receive ? IOCPCompletionPort::kReceive : IOCPCompletionPort::kSend);
            }
            t_local.pending.clear();
        } while (t_local.budget-- > 0 && dispatcher_->takeReadyWaiting());
    }
}

}  // namespace Ovix
