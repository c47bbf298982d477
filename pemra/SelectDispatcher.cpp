#include "pemra/SelectDispatcher.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "pemra/Acceptor.h"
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

// Close reasons of this dispatcher.
constexpr std::int32_t kReasonWaitFailed = 31;
constexpr std::int32_t kReasonIdleQuiet = 28;
constexpr std::int32_t kReasonIdleBusy = 29;

// What one connection may read or write in one pass: bytes, and reads (a
// stream of small packets costs its session work per packet, so its bytes
// alone would let it hold the pass for a long time). Whatever is left waits
// for the next pass, after every other ready connection has had its turn.
constexpr std::uint32_t kReadBudget = 256 * 1024;
constexpr std::uint32_t kReadsPerPass = 64;
constexpr std::uint32_t kWriteBudget = 256 * 1024;

// Results of SocketChannel::sslError that mean "try again later".
constexpr int kSslWantRead = 2;
constexpr int kSslWantWrite = 3;
constexpr int kSslWantLookup = 4;
constexpr int kSslSyscall = 5;

using Flag = SessionContextImpl::Flag;

bool wouldBlock(int sslErrorKind, bool tls) {
    const int last = Platform::lastSocketError();
    if (!tls) return last == Platform::SocketError::WouldBlock;
    return sslErrorKind == kSslWantRead || sslErrorKind == kSslWantWrite || sslErrorKind == kSslWantLookup ||
           (sslErrorKind == kSslSyscall && last == Platform::SocketError::WouldBlock);
}

}  // namespace

// ---- SelectDispatcher -------------------------------------------------------------

SelectDispatcher::SelectDispatcher(std::int32_t clientCount, std::int32_t serverCount, const G2String& name,
                                   std::uint32_t dataQueueSize, std::uint32_t secondQueueSize)
    : Dispatcher(clientCount, serverCount, dataQueueSize, secondQueueSize),
      worker_(this, name.isEmpty() ? G2String(u"SelectDispatcher::WorkerThread") : name) {
    buildNonBlockingChannels();
}

SelectDispatcher::SelectDispatcher(std::int32_t clientCount, std::int32_t serverCount,
                                   const ChannelConfig& dataQueueConfig, const ChannelConfig& secondQueueConfig,
                                   const G2String& name)
    : Dispatcher(clientCount, serverCount, dataQueueConfig, secondQueueConfig),
      worker_(this, name.isEmpty() ? G2String(u"SelectDispatcher::WorkerThread") : name) {
    buildNonBlockingChannels();
}

SelectDispatcher::~SelectDispatcher() {
    // A worker left running would go on using this object after it is gone.
    if (isStarted() && Platform::currentThreadId() != worker_.threadId()) stop();
    closeAllChannels();
    clientChannels_.clear();
    serverChannels_.clear();
}

void SelectDispatcher::startWorkers() {
    wakeup_.open();
    worker_.run(false);
}

void SelectDispatcher::stopWorkers() {
    worker_.stop();
    wakeup_.wake();
    worker_.join();
    closeAllChannels();
    // Nothing waits on it any more; a later start opens it again.
    wakeup_.close();
}

void SelectDispatcher::wakeWorker() {
    if (Platform::currentThreadId() == worker_.threadId()) {
        // The worker asked itself (from a session callback): no wake-up
        // byte, only a note that its next wait must not block.
        selfRequest_.store(true, std::memory_order_relaxed);
        return;
    }
    wakeup_.wake();
}

void SelectDispatcher::asyncSend(SessionContextImpl* /*context*/, Packet* /*packet*/) { wakeWorker(); }

void SelectDispatcher::asyncReceive(SessionContextImpl* /*context*/, Packet* /*packet*/) { wakeWorker(); }

void SelectDispatcher::asyncConnect(SessionContextImpl* /*context*/, const SocketAddress& /*target*/) {
    wakeWorker();
}

void SelectDispatcher::asyncAccept(SessionContextImpl* /*context*/) { wakeWorker(); }

void SelectDispatcher::asyncClose(SessionContextImpl* /*context*/) { wakeWorker(); }

void SelectDispatcher::asyncSslAccept(SessionContextImpl* /*context*/) { wakeWorker(); }

void SelectDispatcher::asyncSslConnect(SessionContextImpl* /*context*/) { wakeWorker(); }

void SelectDispatcher::setThreadPriority(std::uint32_t priority, std::int32_t priorityClass) {
    worker_.setPriority(priority, priorityClass);
}

bool SelectDispatcher::setChannelPriority(int priority) {
    return applyToClientChannels([priority](SocketChannel& c) { return c.setPriority(priority); });
}

bool SelectDispatcher::setChannelDscp(int dscp) {
    return applyToClientChannels([dscp](SocketChannel& c) { return c.applyDscp(dscp); });
}

bool SelectDispatcher::setChannelNagleAlgorithm(int value) {
    return applyToClientChannels([value](SocketChannel& c) { return c.setNagleAlgorithm(value); });
}

bool SelectDispatcher::setThreadAffinity(std::uint32_t mask) { return worker_.setAffinityMask(mask); }

bool SelectDispatcher::setChannelRecvBufSize(int size) {
    return applyToClientChannels([size](SocketChannel& c) { return c.setRecvBufSize(size); });
}

// ---- WorkerThread -----------------------------------------------------------------

SelectDispatcher::WorkerThread::WorkerThread(SelectDispatcher* dispatcher, const G2String& name)
    : G2Thread(name), dispatcher_(dispatcher) {}

SelectDispatcher::WorkerThread::~WorkerThread() = default;

void SelectDispatcher::WorkerThread::onStarting() { stopRequested_.store(0); }

void SelectDispatcher::WorkerThread::requestStop() { stopRequested_.store(1); }

void SelectDispatcher::WorkerThread::threadFunc() {
    dispatcher_->runWorkerLoop(stopRequested_, u"SelectDispatcher::threadFunc", [this] {
        runPass();
        return true;
    });
}

void SelectDispatcher::WorkerThread::runPass() {
    // Requests the worker makes from now on are seen by the next pass; one
    // made while the wait set is being built makes this wait not block.
    dispatcher_->selfRequest_.store(false, std::memory_order_relaxed);
    prepareFdSets();
    const std::uint32_t timeout =
        dispatcher_->selfRequest_.load(std::memory_order_relaxed) ? 0 : dispatcher_->passTimeout();
    const int n = pollSet_.wait(timeout);
    if (n < 0) {
        Platform::recordSocketErrno();
        closeEveryConnection(kReasonWaitFailed);
        // Do not spin while the failure lasts.
        Platform::sleepMs(10);
        return;
    }
    if (n > 0) {
        if (pollSet_.woken()) {
            dispatcher_->wakeup().drain();
            if (n == 1) return;
        }
        processReadyOps();
        return;
    }
    checkTimeOuts();
}

void SelectDispatcher::WorkerThread::closeEveryConnection(std::int32_t reason) {
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = 0; i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(i);
        if (context->isIdle() || context->acceptor() != nullptr) continue;
        dispatcher_->tellSession(*context, [context, reason] {
            context->session()->setCloseReason(reason);
            context->asyncClose();
        });
    }
}

void SelectDispatcher::WorkerThread::checkTimeOuts() {
    const std::int32_t total = dispatcher_->contextCount();
    for (std::int32_t i = 0; i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(i);
        if (context->isIdle() || context->acceptor() != nullptr) continue;
        dispatcher_->tellSession(*context, [this, context] {
            if (context->idleTimedOut()) {
                closeContext(*context, kReasonIdleQuiet);
            } else if (context->testFlag(Flag::kConnecting) && context->connectTimedOut()) {
                context->onConnectFailed(Platform::SocketError::TimedOut);
                context->reset();
            }
        });
    }
}

// ---- building the wait set ---------------------------------------------------------

std::size_t SelectDispatcher::WorkerThread::prepareFdSets() {
    const auto total = static_cast<std::size_t>(dispatcher_->contextCount());
    pollSet_.begin(dispatcher_->wakeup().readFd(), total);
    tlsWantsWrite_.resize(total, 0);
    for (std::size_t i = 0; i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(static_cast<std::int32_t>(i));
        if (context->isIdle()) continue;
        if (!dispatcher_->tellSession(*context, [this, i, context] { prepareContext(i, *context); })) {
            pollSet_.forget(i);
        }
    }
    return pollSet_.size();
}

short SelectDispatcher::WorkerThread::eventsForHandshake(std::size_t index) const {
    return tlsWantsWrite_[index] != 0 ? POLLOUT : POLLIN;
}

void SelectDispatcher::WorkerThread::prepareContext(std::size_t index, SessionContextImpl& context) {
    if (context.isCloseReady()) {
        closeContext(context);
        return;
    }
    SocketChannel* channel = context.channel();
    ServerSocketChannel* serverChannel = context.serverChannel();
    const int fd = channel != nullptr ? channel->fd() : (serverChannel != nullptr ? serverChannel->fd() : -1);
    short events = 0;
    const std::uint32_t flags = context.flags();
    if ((flags & Flag::kConnectRequested) != 0) {
        const ConnectResult result = channel->connect(context.targetAddress());
        if (result == ConnectResult::Connected) {
            context.onConnected();
        } else if (result == ConnectResult::InProgress) {
            context.startConnectTimer();
            context.setConnecting();
            events = POLLIN | POLLOUT;
        } else {
            const int code = channel->connectError();
            context.onConnectFailed(code != 0 ? code : -1);
            context.reset();
            return;
        }
    } else if ((flags & Flag::kConnecting) != 0) {
        events = POLLIN | POLLOUT;
    } else if ((flags & Flag::kSslConnectRequested) != 0 || (flags & Flag::kSslAcceptRequested) != 0) {
        const bool accept = (flags & Flag::kSslConnectRequested) == 0;
        noteTlsStep(index, context, accept, Dispatcher::startTlsHandshake(context, accept));
        if (context.testFlag(accept ? Flag::kSslAccepting : Flag::kSslConnecting)) {
            events = eventsForHandshake(index);
        }
    } else if ((flags & Flag::kSslConnecting) != 0 || (flags & Flag::kSslAccepting) != 0) {
        events = eventsForHandshake(index);
    } else if ((flags & Flag::kAcceptRequested) != 0) {
        events = POLLIN;
    } else {
        if ((flags & (Flag::kReceivePlain | Flag::kReceiveTls)) != 0) events |= POLLIN;
        if ((flags & (Flag::kSendPlain | Flag::kSendTls)) != 0) events |= POLLOUT;
    }
    // Only what waits for something is watched: an idle descriptor (or a
    // socket not yet connected, which reports a hang-up) has nothing to say.
    pollSet_.watch(index, fd, events);
}

// Keeps what a handshake step waits for; an ended handshake is told to the session.
void SelectDispatcher::WorkerThread::noteTlsStep(std::size_t index, SessionContextImpl& context, bool accept,
                                                 TlsStep step) {
    tlsWantsWrite_[index] = step == TlsStep::kWantsWrite ? 1 : 0;
    if (step == TlsStep::kDone || step == TlsStep::kFailed) Dispatcher::reportTlsHandshake(context, accept, step);
}

// ---- acting on readiness -----------------------------------------------------------

void SelectDispatcher::WorkerThread::processReadyOps() {
    const auto total = static_cast<std::size_t>(dispatcher_->contextCount());
    for (std::size_t i = 0; i < total; ++i) {
        SessionContextImpl* context = dispatcher_->context(static_cast<std::int32_t>(i));
        if (context->isIdle()) continue;
        dispatcher_->tellSession(*context, [this, i, context] { processContext(i, *context); });
    }
}

void SelectDispatcher::WorkerThread::processContext(std::size_t index, SessionContextImpl& context) {
    if (context.isCloseReady()) {
        closeContext(context);
        return;
    }
    // Contexts bound after the wait set was built have no entry and so no
    // readiness this pass.
    const unsigned ready = pollSet_.readiness(index);
    bool handled = false;
    const std::uint32_t flags = context.flags();

    if ((flags & Flag::kConnecting) != 0) {
        if (ready != 0) {
            // Judged by the socket's pending error: a failed connect also
            // turns writable.
            const int error = context.channel()->finishConnect();
            if (error == 0) {
                context.onConnected();
            } else {
                context.onConnectFailed(error);
                context.reset();
            }
        } else if (context.connectTimedOut()) {
            context.onConnectFailed(Platform::SocketError::TimedOut);
            context.reset();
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
    if ((ready & kExceptReady) != 0) {
        closeContext(context);
        return;
    }
    if ((ready & kReadReady) != 0) {
        if ((flags & Flag::kAcceptRequested) != 0) {
            dispatcher_->acceptOn(context);
            return;
        }
        if ((flags & (Flag::kReceivePlain | Flag::kReceiveTls)) == 0) {
            closeContext(context);
            return;
        }
    }
    // Reads and writes take turns: an answer the session queued while
    // reading leaves before the next read, and reading goes on after it.
    ReadBudget readBudget{kReadBudget, kReadsPerPass};
    bool reading = (ready & kReadReady) != 0;
    // Polled for writing and not writable: the socket is full for now.
    bool writeBlocked = pollSet_.watchedFor(index, POLLOUT) && (ready & kWriteReady) == 0;
    bool writable = (ready & kWriteReady) != 0;
    for (;;) {
        ReadResult read = ReadResult::kDone;
        if (reading) {
            read = receive(context, handled, readBudget);
            if (read == ReadResult::kLeft) return;
        }
        if (writable) {
            // The wait reported it writable (a send was under way then).
            if (send(context, handled, true) == WriteResult::kBlocked) writeBlocked = true;
            writable = false;
        } else if (!writeBlocked && mayWriteAtOnce(context)) {
            // A send asked for during this pass goes out now unless the
            // socket is full; only then does it wait for the next pass.
            if (send(context, handled, false) == WriteResult::kBlocked) writeBlocked = true;
        }
        if (context.isIdle()) return;
        if (read != ReadResult::kPausedForSend) break;
    }
    if (!handled && !context.isIdle() && context.acceptor() == nullptr && context.idleTimedOut()) {
        closeContext(context, kReasonIdleBusy);
    }
}

bool SelectDispatcher::WorkerThread::mayWriteAtOnce(SessionContextImpl& context) {
    // Only an established connection with a send under way: not while a
    // connect, an accept or a handshake is pending.
    constexpr std::uint32_t busy = Flag::kConnectRequested | Flag::kConnecting | Flag::kAcceptRequested |
                                   Flag::kSslAcceptRequested | Flag::kSslAccepting | Flag::kSslConnectRequested |
                                   Flag::kSslConnecting | Flag::kCloseRequested;
    const std::uint32_t flags = context.flags();
    return (flags & (Flag::kSendPlain | Flag::kSendTls)) != 0 && (flags & busy) == 0 &&
           context.acceptor() == nullptr;
}

SelectDispatcher::WorkerThread::ReadResult SelectDispatcher::WorkerThread::receive(SessionContextImpl& context,
                                                                                bool& handled,
                                                                                ReadBudget& budget) {
    SocketChannel* channel = context.channel();
    std::int32_t reason = 0;
    bool readSome = false;
    {
        // The receive mutex is held across the read, so the packet cannot be
        // exchanged under it.
        G2ScopedLock guard(context.receiveMutex());
        for (;;) {
            const bool tls = context.testFlag(Flag::kReceiveTls);
            if (!tls && !context.testFlag(Flag::kReceivePlain)) {
                // The session asked for no further receive.
                handled = true;
                return ReadResult::kDone;
            }
            Packet* packet = context.receivePacket();
            // The error of this read only: a graceful end or a TLS failure
            // must not carry the error of some earlier call.
            Platform::setLastSocketError(0);
            const int n = tls ? channel->sslRead(*packet) : channel->read(*packet);
            if (n > 0) {
                readSome = true;
                budget.bytes -= std::min(budget.bytes, static_cast<std::uint32_t>(n));
                if (budget.reads > 0) --budget.reads;
                // True: the session wants the next bytes read at once (TLS
                // may hold them already). A plain connection that has had
                // its share of the pass stops here: its bytes wait in the
                // socket (TLS ones may wait in the library, where the wait
                // would not see them, so TLS goes on to the packet's end).
                const bool more = context.onReceived();
                if (!tls && budget.reads == 0) {
                    handled = true;
                    return ReadResult::kDone;
                }
                if (more) continue;
                handled = true;
                // Bytes that wait in a plain socket are read in this pass as
                // well, up to the budget, so one connection cannot hold the
                // others up; an answer queued meanwhile goes out first.
                if (tls || budget.bytes == 0) return ReadResult::kDone;
                if (context.testFlag(Flag::kSendPlain | Flag::kSendTls)) return ReadResult::kPausedForSend;
                continue;
            }
            if (n < 0) {
                const int kind = tls ? channel->sslError(n) : 0;
                if (wouldBlock(kind, tls)) {
                    // Nothing (more) to read: what was read is handled.
                    return readSome ? ReadResult::kDone : ReadResult::kLeft;
                }
            }
            // n == 0: the peer closed (reason 0); otherwise a failed read.
            reason = Platform::lastSocketError();
            break;
        }
    }
    closeContext(context, reason);
    return ReadResult::kLeft;
}

SelectDispatcher::WorkerThread::WriteResult SelectDispatcher::WorkerThread::send(SessionContextImpl& context,
                                                                              bool& handled, bool writable) {
    SocketChannel* channel = context.channel();
    std::uint32_t budget = kWriteBudget;
    for (bool first = true;; first = false) {
        int n = 0;
        {
            G2ScopedLock guard(context.sendMutex());
            const std::uint32_t flags = context.flags();
            if ((flags & (Flag::kSendPlain | Flag::kSendTls)) == 0) {
                // Writable although no send was under way: nothing this
                // connection should be in.
                if (!(first && writable)) return WriteResult::kDone;
                n = -2;
            } else {
                const bool tls = (flags & Flag::kSendTls) != 0;
                Packet* packet = context.sendBuffer();
                Platform::setLastSocketError(0);
                n = tls ? channel->sslWrite(*packet) : channel->write(*packet);
                if (n < 0) {
                    const int kind = tls ? channel->sslError(n) : 0;
                    if (wouldBlock(kind, tls)) return WriteResult::kBlocked;
                }
            }
        }
        if (n == -2) {
            closeContext(context);
            return WriteResult::kClosed;
        }
        if (n <= 0) {
            closeContext(context, Platform::lastSocketError());
            return WriteResult::kClosed;
        }
        handled = true;
        // More to write: on while the socket takes it, up to the budget.
        if (!context.onSent()) return WriteResult::kDone;
        budget -= std::min(budget, static_cast<std::uint32_t>(n));
        if (context.isIdle()) return WriteResult::kClosed;
        if (budget == 0) return WriteResult::kDone;
    }
}

// ---- closing ---------------------------------------------------------------------

void SelectDispatcher::WorkerThread::closeContext(SessionContextImpl& context) {
    // Noted while the session hears of the close, so a callback that throws
    // does not make it hear twice.
    telling_ = &context;
    context.onClosed();
    telling_ = nullptr;
    context.reset();
}

void SelectDispatcher::WorkerThread::closeContext(SessionContextImpl& context, std::int32_t reason) {
    context.session()->setCloseReason(reason);
    closeContext(context);
}

void SelectDispatcher::closeAbandoned(SessionContextImpl& context) {
    worker_.abandonContext(context);
}

void SelectDispatcher::WorkerThread::abandonContext(SessionContextImpl& context) {
    const bool told = telling_ == &context;
    telling_ = nullptr;
    if (context.isIdle()) return;
    if (!told) {
        try {
            context.onClosed();
        } catch (...) {
            // The session failed again, on the news of its close (application
            // code, any exception): it is closed all the same.
        }
    }
    try {
        context.reset();
    } catch (const G2Exception&) {
        // A growing queue could not get its first buffer back (memory is
        // short); the context shows free before its queues are reset, and the
        // next bind resets them again.
    }
}

}  // namespace Ovix
