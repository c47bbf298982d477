#pragma once
// The base of every dispatcher: a fixed pool of session contexts, of
// connection channels and of listening channels, and the worker thread or
// threads (made by the subclass) that move the bytes. Sessions are bound to
// free contexts by connect, accept and listen; a context's requests reach the
// subclass through the request operations.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pemra/ChannelConfig.h"

namespace Ovix {

class Acceptor;
class Packet;
class ServerSocketChannel;
class Session;
class SessionContextImpl;
class SocketAddress;
class SocketChannel;
class SocketException;

class Dispatcher {
public:
    // Receives the exception that ended a worker's loop.
    class ExceptionListener {
    public:
        virtual ~ExceptionListener() = default;
        virtual void dispatcherFailed(const SocketException& exception) = 0;
    };

    // The listening contexts get two 1024-byte queues; each connection context
    // a data queue and a second queue of the given sizes (no realloc, reserve 1024).
    Dispatcher(std::int32_t clientCount, std::int32_t serverCount, std::uint32_t dataQueueSize,
               std::uint32_t secondQueueSize);
    Dispatcher(std::int32_t clientCount, std::int32_t serverCount, const ChannelConfig& dataQueueConfig,
               const ChannelConfig& secondQueueConfig);
    // count connection slots and no listening slot; the subclass makes its own
    // contexts and channels.
    explicit Dispatcher(std::int32_t count);
    // Deletes the contexts. It does not stop the workers: the subclass's
    // destructor (or the owner, through stop) must have stopped them.
    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // The first closed connection channel, opened with family when open is
    // set; null when none is free or opening fails. With open false the
    // caller attaches a descriptor to it while holding channelPoolMutex().
    virtual SocketChannel* acquireClientChannel(std::int32_t family, bool open);
    // The first closed listening channel, opened with family; null when none.
    virtual ServerSocketChannel* acquireServerChannel(std::int32_t family);
    // Closes every connection channel, then every listening channel; never throws.
    virtual void closeAllChannels();
    virtual void startWorkers() = 0;
    virtual void stopWorkers() = 0;

    // Carry out a context's request. They run on any thread while the workers
    // run, with the context's mutex held, so they must not block on the context.
    virtual void asyncSend(SessionContextImpl* context, Packet* packet) = 0;
    virtual void asyncReceive(SessionContextImpl* context, Packet* packet) = 0;
    virtual void asyncConnect(SessionContextImpl* context, const SocketAddress& target) = 0;
    virtual void asyncAccept(SessionContextImpl* context) = 0;
    virtual void asyncClose(SessionContextImpl* context) = 0;
    virtual void asyncSslAccept(SessionContextImpl* context);
    virtual void asyncSslConnect(SessionContextImpl* context);

    // Workers running; a second start does nothing.
    virtual void start();
    // Workers stopped and joined, every context reset (no session is told).
    // Must not be called from a worker of this dispatcher.
    virtual void stop();

    // The entry points of the contexts; each forwards to its async operation.
    virtual void requestSend(SessionContextImpl* context, Packet* packet);
    virtual void requestReceive(SessionContextImpl* context, Packet* packet);
    virtual void requestConnect(SessionContextImpl* context, const SocketAddress& target);
    virtual void requestAccept(SessionContextImpl* context);
    virtual void requestSslAccept(SessionContextImpl* context);
    virtual void requestSslConnect(SessionContextImpl* context);
    virtual void requestClose(SessionContextImpl* context);

    // Binds session to a free connection context with an accepted channel
    // (no connect time-out). False when channel is null or no context is free.
    virtual bool accept(Session* session, SocketChannel* channel, std::uint32_t idleTimeout);
    // Opens a free connection channel with the session's address family and
    // binds session to it and to a free connection context. False when no
    // channel or no context is free (the channel is then closed again). The
    // connect itself is requested by the session through its context.
    virtual bool connect(Session* session, std::uint32_t idleTimeout, std::uint32_t connectTimeout);
    // Binds a listening channel and context for every passive address of port
    // (IPv6 ones only when allowIpv6 and ipv4Address is 0: an IPv6 listener
    // takes the any-address) and hands each context to the acceptor.
    // ipv4Address in network byte order, 0 = any. True when at least one was
    // bound; SocketExceptions of the channel set-up pass to the caller.
    virtual bool listen(Acceptor* acceptor, std::uint16_t port, std::uint32_t ipv4Address, bool allowIpv6);
    virtual bool bindSession(Session* session, int socket, std::uint32_t idleTimeout, std::uint32_t connectTimeout);

    virtual void setThreadPriority(std::uint32_t priority, std::int32_t priorityClass);
    virtual bool setChannelPriority(int priority);
    virtual bool setChannelDscp(int dscp);
    virtual bool setChannelNagleAlgorithm(int value);
    virtual bool setThreadAffinity(std::uint32_t mask);
    virtual bool setChannelRecvBufSize(int size);

    // True for dispatchers that write from a queue's buffer while the
    // context's send mutex is not held (overlapped sends): the buffer must
    // then not move while a send is in flight.
    virtual bool sendsOutsideSendMutex() const { return false; }

    // One waiting connection of a listening context (its accept requested,
    // its descriptor readable): taken into a free connection channel and
    // handed to the context's acceptor; with no channel free, taken and
    // handed over to be refused, so it does not wait in the backlog -- unless
    // a connection's close is under way: the channel it holds is free in a
    // moment, so the listening contexts stop accepting until a connection
    // context is freed (connectionFreed), and the new connection waits in
    // the backlog meanwhile instead of being refused. An
    // acceptor that fails leaves its listening context accepting, and a
    // connection it did not take is closed (only it: a channel it closed
    // and that was given out again meanwhile keeps its new connection).
    void acceptOn(SessionContextImpl& listening);

    // A connection context was freed (its channel is back in the pool): the
    // listening contexts that stopped accepting for want of a channel accept
    // again.
    void connectionFreed();

    // Where a TLS handshake stands after a step.
    enum class TlsStep { kDone, kFailed, kWantsRead, kWantsWrite };
    // Sets the context's channel up for the handshake it asked for (accept or
    // connect), marks the context as handshaking and takes the first step.
    // kFailed when the set-up fails; the context is then not marked.
    static TlsStep startTlsHandshake(SessionContextImpl& context, bool accept);
    // One step of a handshake under way (the context is marked as handshaking).
    static TlsStep stepTlsHandshake(SessionContextImpl& context, bool accept);
    // Tells the session how a handshake ended (step is kDone or kFailed).
    static void reportTlsHandshake(SessionContextImpl& context, bool accept, TlsStep step);

    // The first free connection / listening context in index order, or null.
    // Callers that bind the context must hold bindMutex().
    SessionContextImpl* findFreeConnectionContext();
    SessionContextImpl* findFreeListenContext();
    // findFreeConnectionContext and init, as one step.
    SessionContextImpl* takeFreeContext(SocketChannel* channel, Session* session, std::uint32_t idleTimeout,
                                        std::uint32_t connectTimeout);
    // takeFreeContext and registerConnection, and the context protected and
    // given to session; false when no context is free (the channel is then
    // closed again) or the registration fails (the context is then reset).
    bool bindToFreeContext(Session* session, SocketChannel* channel, std::uint32_t idleTimeout,
                           std::uint32_t connectTimeout);
    // A dispatcher that watches its descriptors by registration registers a
    // newly bound context's channel here; false when that fails.
    virtual bool registerConnection(SessionContextImpl& context);

    bool isStarted() const { return started_.load(); }
    std::int32_t clientCount() const { return clientCount_; }
    std::int32_t serverCount() const { return serverCount_; }
    std::int32_t contextCount() const { return contextCount_; }
    // Listening contexts first (0 .. serverCount - 1), then connection contexts.
    SessionContextImpl* context(std::int32_t index) const;
    SocketChannel* clientChannel(std::int32_t index) const;
    ServerSocketChannel* serverChannel(std::int32_t index) const;

    // The loop of a worker thread: pass after pass while stop is 0 and pass
    // returns true. An exception that leaves a pass ends the loop: the
    // exception listener gets it (anything but a SocketException as one with
    // code -1, text "Unknown Dispatcher Exception" and where as its
    // message); without a listener it goes on to the thread, whose handling
    // ends the process.
    void runWorkerLoop(const std::atomic<std::uint8_t>& stop, const char16_t* where, const std::function<bool()>& pass);

    void setExceptionListener(ExceptionListener* listener) { exceptionListener_.store(listener); }
    ExceptionListener* exceptionListener() const { return exceptionListener_.load(); }

    // Held while a connection channel is picked and given its descriptor.
    std::recursive_mutex& channelPoolMutex() { return channelPoolMutex_; }
    // Held while a free context is found and bound.
    std::recursive_mutex& bindMutex() { return bindMutex_; }

protected:
    // Runs step, which tells a session of context something. The session is
    // the application's and may throw anything; then only that context's
    // connection ends (a listening context keeps listening). False when step
    // threw.
    template <class Step>
    bool tellSession(SessionContextImpl& context, const Step& step) {
        try {
            step();
            return true;
        } catch (...) {
            // Any failure of the application's code: it ends the session's
            // own connection, never the dispatcher's thread.
            abandonSession(context);
            return false;
        }
    }
    // After a session callback threw: a listening context goes on accepting;
    // a connection is ended by closeAbandoned.
    void abandonSession(SessionContextImpl& context);
    // Ends the connection of a context whose session threw; this asks for
    // its close.
    virtual void closeAbandoned(SessionContextImpl& context);

    // Applies a setter to every connection channel in index order; false at
    // the first channel that refuses (the later ones keep their value).
    bool applyToClientChannels(const std::function<bool(SocketChannel&)>& setter);
    // The channel pools of the socket dispatchers: non-blocking connection
    // and listening channels, as many as the counts ask for.
    void buildNonBlockingChannels();

    std::atomic<bool> started_{false};
    std::int32_t clientCount_ = 0;
    std::int32_t serverCount_ = 0;
    std::int32_t contextCount_ = 0;
    std::vector<std::unique_ptr<SessionContextImpl>> contexts_;
    std::atomic<ExceptionListener*> exceptionListener_{nullptr};
    // Filled and emptied by the subclass.
    std::vector<std::unique_ptr<SocketChannel>> clientChannels_;
    std::vector<std::unique_ptr<ServerSocketChannel>> serverChannels_;

private:
    // True when a connection context is being closed (its close asked for,
    // the context not yet freed).
    bool closeUnderway() const;
    bool hasFreeClientChannel();

    // The listening contexts stopped accepting until a connection is freed.
    std::atomic<bool> acceptsWaiting_{false};
    std::recursive_mutex channelPoolMutex_;
    std::recursive_mutex bindMutex_;
    std::mutex startStopMutex_;
};

}  // namespace Ovix
