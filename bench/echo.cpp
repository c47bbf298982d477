// Framed echo over loopback: the select dispatcher and the completion-port
// dispatcher against a Boost.Asio echo server, driven by the same client with
// the same messages.
//
// Every message is a kind-2 packet (8-byte header with the body length, then
// the body). Both servers read a whole packet (header, then body) and send it
// back. Two loads:
//   rr    one message at a time, the client waits for its echo
//   bulk  a batch of messages pipelined, the client writes and reads at once
// The summary at the end prints both throughputs and ours / Asio.

#include <benchmark/benchmark.h>

#include "SummaryReporter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/asio.hpp>

#include "pemra/Acceptor.h"
#include "pemra/IOCPDispatcher.h"
#include "pemra/Packet.h"
#include "pemra/SelectDispatcher.h"
#include "pemra/ServerSocketChannel.h"
#include "pemra/Session.h"
#include "pemra/SessionContext.h"
#include "pemra/SocketChannel.h"

namespace {

using namespace Ovix;

constexpr std::uint32_t kHeaderSize = 8;

// ---- our server: a dispatcher with echo sessions ---------------------------------

// Reads each packet as the Asio peer does (the 8-byte header, then the
// body) and queues it back.
class EchoSession : public Session {
public:
    void setContext(SessionContext* context) override { context_ = context; }
    void connectCompleted(int) override {}
    void connectionFailed() override {}
    void connectionClosed() override { idle_.store(1); }
    void setCloseReason(std::int32_t) override {}
    void sendCompleted(int, std::int32_t, std::uint32_t) override {
        // A packet that did not fit into the queue goes now, then reading
        // goes on. The completion-port dispatcher may report a send on one
        // worker while another delivers a packet: the lock keeps the two
        // from both queueing it.
        bool restart = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            restart = blocked_ && queue();
        }
        if (restart) restartReceive();
    }
    bool receiveComplete(int) override {
        if (receiveState_.load() == 2 && packet_.bodyLength() > 0) {
            receiveState_.store(5);
            packet_.seekBody();
            context_->asyncReceive(&packet_);
            return false;
        }
        deliver();
        return false;
    }
    std::int32_t isIdle() const override { return idle_.load(); }
    std::uint16_t status() const override { return 1; }
    std::int32_t sslMode() const override { return 0; }
    std::int32_t receiveState() const override { return receiveState_.load(); }
    std::int32_t sendState() const override { return sendState_.load(); }
    void setIdle(std::int32_t idle) override { idle_.store(idle); }
    void setStatus(std::uint16_t) override {}
    void setSslMode(std::int32_t) override {}
    void setReceiveState(std::int32_t state) override { receiveState_.store(state); }
    void setSendState(std::int32_t state) override { sendState_.store(state); }

    void restartReceive() {
        receiveState_.store(2);
        packet_.setHeaderKind(Packet::kPTypeNew);
        packet_.resetToHeader();
        context_->asyncReceive(&packet_);
    }

private:
    void deliver() {
        bool restart = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            blocked_ = true;
            restart = queue();
        }
        if (restart) restartReceive();
    }
    bool queue() {
        packet_.seek(0);
        if (!context_->asyncSend(packet_, 1, 0, true)) return false;
        blocked_ = false;
        return true;
    }

    SessionContext* context_ = nullptr;
    Packet packet_{true, Packet::kDefaultCapacity};
    std::mutex mutex_;
    bool blocked_ = false;
    std::atomic<std::int32_t> idle_{1};
    std::atomic<std::int32_t> receiveState_{0};
    std::atomic<std::int32_t> sendState_{0};
};

class EchoAcceptor : public Acceptor {
public:
    EchoAcceptor(Dispatcher& dispatcher, std::vector<std::unique_ptr<EchoSession>>& sessions)
        : dispatcher_(dispatcher), sessions_(sessions) {}
    void addListeningContext(SessionContext* context) override { listening_.push_back(context); }
    void acceptCompleted(SocketChannel* channel) override {
        for (auto& session : sessions_) {
            if (session->isIdle() == 0) continue;
            if (dispatcher_.accept(session.get(), channel, 600000)) {
                session->setIdle(0);
                session->restartReceive();
            }
            armAll();
            return;
        }
        channel->close(false);
        armAll();
    }
    void rejectConnection(Platform::OwnedDescriptor socket) override {
        socket.close();
        armAll();
    }
    void armAll() {
        for (SessionContext* context : listening_) context->asyncAccept();
    }

private:
    Dispatcher& dispatcher_;
    std::vector<std::unique_ptr<EchoSession>>& sessions_;
    std::vector<SessionContext*> listening_;
};

std::unique_ptr<Dispatcher> makeSelectDispatcher() {
    return std::make_unique<SelectDispatcher>(4, 1, G2String(u"EchoBench"), 16u << 20, 1024);
}

// As its owners build it: channel-configuration records, automatic workers.
std::unique_ptr<Dispatcher> makeIocpDispatcher() {
    return std::make_unique<IOCPDispatcher>(4, 1, ChannelConfig{16u << 20, false, 1024},
                                            ChannelConfig{1024, false, 1024}, 0, G2String(u"EchoBench"));
}

template <std::unique_ptr<Dispatcher> (*Make)()>
class OurServer {
public:
    OurServer() : dispatcher_(Make()), acceptor_(*dispatcher_, sessions_) {
        for (int i = 0; i < 4; ++i) sessions_.push_back(std::make_unique<EchoSession>());
        dispatcher_->setChannelNagleAlgorithm(0);
        dispatcher_->start();
        if (!dispatcher_->listen(&acceptor_, 0, htonl(INADDR_LOOPBACK), false)) {
            std::fprintf(stderr, "the dispatcher could not listen\n");
            std::exit(1);
        }
        port_ = dispatcher_->serverChannel(0)->boundPort();
        acceptor_.armAll();
    }
    ~OurServer() { dispatcher_->stop(); }
    std::uint16_t port() const { return port_; }

private:
    std::vector<std::unique_ptr<EchoSession>> sessions_;
    std::unique_ptr<Dispatcher> dispatcher_;
    EchoAcceptor acceptor_;
    std::uint16_t port_ = 0;
};

using SelectServer = OurServer<makeSelectDispatcher>;
using IocpServer = OurServer<makeIocpDispatcher>;

// ---- the Asio server -----------------------------------------------------------------

namespace asio = boost::asio;
using asio::ip::tcp;

class AsioConnection : public std::enable_shared_from_this<AsioConnection> {
public:
    explicit AsioConnection(tcp::socket socket) : socket_(std::move(socket)) { buffer_.reserve(1 << 20); }
    void start() { readHeader(); }

private:
    void readHeader() {
        buffer_.resize(kHeaderSize);
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(buffer_.data(), kHeaderSize),
                         [self](const boost::system::error_code& error, std::size_t) {
                             if (!error) self->readBody();
                         });
    }
    void readBody() {
        std::uint32_t length = 0;
        std::memcpy(&length, buffer_.data() + 4, 4);
        if (length == 0) {
            write();
            return;
        }
        buffer_.resize(kHeaderSize + length);
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(buffer_.data() + kHeaderSize, length),
                         [self](const boost::system::error_code& error, std::size_t) {
                             if (!error) self->write();
                         });
    }
    void write() {
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(buffer_.data(), buffer_.size()),
                          [self](const boost::system::error_code& error, std::size_t) {
                              if (!error) self->readHeader();
                          });
    }

    tcp::socket socket_;
    std::vector<std::uint8_t> buffer_;
};

class AsioServer {
public:
    AsioServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        acceptNext();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~AsioServer() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void acceptNext() {
        acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
            if (!error) {
                socket.set_option(tcp::no_delay(true));
                std::make_shared<AsioConnection>(std::move(socket))->start();
            }
            acceptNext();
        });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// ---- the client ------------------------------------------------------------------------

int connectClient(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::vector<std::uint8_t> makeMessage(std::uint32_t bodyLength) {
    std::vector<std::uint8_t> m(kHeaderSize + bodyLength);
    m[0] = 0x28;
    m[1] = 0x36;
    m[2] = 21;
    std::memcpy(m.data() + 4, &bodyLength, 4);
    for (std::uint32_t i = 0; i < bodyLength; ++i) m[kHeaderSize + i] = static_cast<std::uint8_t>(i * 7 + 3);
    return m;
}

bool sendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool recvAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Writes count copies of message and reads as many echoes back, both at once.
bool pipeline(int fd, const std::vector<std::uint8_t>& message, std::size_t count, std::vector<std::uint8_t>& in) {
    const std::size_t total = message.size() * count;
    std::size_t sent = 0;
    std::size_t received = 0;
    while (received < total) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        if ((p.revents & POLLOUT) != 0 && sent < total) {
            const std::size_t offset = sent % message.size();
            const ssize_t k = ::send(fd, message.data() + offset, message.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k > 0) sent += static_cast<std::size_t>(k);
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t k = ::recv(fd, in.data(), in.size(), MSG_DONTWAIT);
            if (k == 0) return false;
            if (k > 0) received += static_cast<std::size_t>(k);
        }
    }
    return true;
}

template <class Server>
Server& server() {
    static Server s;
    return s;
}

template <class Server>
void roundTrip(benchmark::State& state, std::uint32_t size) {
    const int fd = connectClient(server<Server>().port());
    const std::vector<std::uint8_t> message = makeMessage(size);
    std::vector<std::uint8_t> in(message.size());
    if (!sendAll(fd, message.data(), message.size()) || !recvAll(fd, in.data(), in.size()) || in != message) {
        state.SkipWithError("the echo differs from the message");
        ::close(fd);
        return;
    }
    for (auto _ : state) {
        if (!sendAll(fd, message.data(), message.size()) || !recvAll(fd, in.data(), in.size())) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ::close(fd);
}

template <class Server>
void bulk(benchmark::State& state, std::uint32_t size) {
    const int fd = connectClient(server<Server>().port());
    const std::vector<std::uint8_t> message = makeMessage(size);
    // About 4 MiB in flight per batch, at least 64 messages.
    const std::size_t batch = std::max<std::size_t>(64, (4u << 20) / message.size());
    std::vector<std::uint8_t> in(1 << 20);
    for (auto _ : state) {
        if (!pipeline(fd, message, batch, in)) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * message.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t sizes[] = {128, 16384, 65536};
    const char* loads[] = {"rr", "bulk"};
    // The two servers take turns, round after round, so that a change in the
    // machine's load hits both alike; the summary takes the median round.
    constexpr int kRounds = 5;
    for (const char* load : loads) {
        for (const std::uint32_t size : sizes) {
            const std::string suffix = std::string(load) + "/" + std::to_string(size);
            const bool isBulk = std::string(load) == "bulk";
            for (int round = 0; round < kRounds; ++round) {
                auto* ours = benchmark::RegisterBenchmark(("select/" + suffix).c_str(), [=](benchmark::State& s) {
                    isBulk ? bulk<SelectServer>(s, size) : roundTrip<SelectServer>(s, size);
                });
                auto* iocp = benchmark::RegisterBenchmark(("iocp/" + suffix).c_str(), [=](benchmark::State& s) {
                    isBulk ? bulk<IocpServer>(s, size) : roundTrip<IocpServer>(s, size);
                });
                auto* theirs = benchmark::RegisterBenchmark(("asio/" + suffix).c_str(), [=](benchmark::State& s) {
                    isBulk ? bulk<AsioServer>(s, size) : roundTrip<AsioServer>(s, size);
                });
                for (auto* b : {ours, iocp, theirs}) b->UseRealTime()->MinTime(0.3);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedian of %d alternating rounds\n", kRounds);
    std::printf("%-6s %8s %14s %14s %14s %8s %8s\n", "load", "bytes", "select MiB/s", "iocp MiB/s", "asio MiB/s",
                "sel/asio", "iocp/asio");
    for (const char* load : loads) {
        for (const std::uint32_t size : sizes) {
            const std::string suffix = std::string(load) + "/" + std::to_string(size);
            const double a = reporter.median("select/" + suffix);
            const double c = reporter.median("iocp/" + suffix);
            const double b = reporter.median("asio/" + suffix);
            if (a <= 0 || b <= 0 || c <= 0) continue;
            std::printf("%-6s %8u %14.1f %14.1f %14.1f %8.2f %8.2f\n", load, size, a / 1048576.0, c / 1048576.0,
                        b / 1048576.0, a / b, c / b);
        }
    }
    benchmark::Shutdown();
    return 0;
}
