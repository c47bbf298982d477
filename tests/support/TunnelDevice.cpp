#include "support/TunnelDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "support/DevicePackets.h"

namespace OvixTest {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint32_t kMaxRequestBody = 1 << 20;
constexpr int kMaxConnections = 256;
// Long enough for a reader that pauses on purpose, on a loaded machine.
constexpr int kIoTimeoutMs = 60000;

bool readExact(TunnelStream& stream, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = stream.readSome(buffer + done, size - done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

// The descriptor stays open (only shut down) until the stream goes, so that
// a thread still polling it never meets a reused descriptor number.
class TcpStream : public TunnelStream {
public:
    explicit TcpStream(int fd) : fd_(fd) {}
    ~TcpStream() override { ::close(fd_); }
    std::size_t readSome(std::uint8_t* buffer, std::size_t size) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kIoTimeoutMs) <= 0) return 0;
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    bool writeAll(const std::uint8_t* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
            const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close() override { ::shutdown(fd_, SHUT_RDWR); }

private:
    const int fd_;
};

}  // namespace

TunnelStream::~TunnelStream() = default;

std::unique_ptr<TunnelStream> tcpStream(int fd) {
    return std::make_unique<TcpStream>(fd);
}

std::unique_ptr<TunnelStream> connectTcp(const std::string& address, std::uint16_t port, int timeoutMs) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (::poll(&p, 1, timeoutMs) <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = ETIMEDOUT;
            }
        }
    }
    if (error != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    return tcpStream(fd);
}

void splice(TunnelStream& a, TunnelStream& b) {
    const auto copy = [&a, &b](TunnelStream& from, TunnelStream& to) {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            const std::size_t n = from.readSome(buffer.data(), buffer.size());
            if (n == 0 || !to.writeAll(buffer.data(), n)) break;
        }
        // The other direction's read ends with it.
        a.close();
        b.close();
    };
    std::thread back([&] { copy(b, a); });
    copy(a, b);
    back.join();
}

void TunnelDevice::setForward(const std::string& address, std::uint16_t port) {
    setBody([address, port](TunnelStream& stream) {
        const std::unique_ptr<TunnelStream> service = connectTcp(address, port);
        if (service) splice(stream, *service);
    });
}

TunnelDevice::TunnelDevice() = default;

TunnelDevice::~TunnelDevice() {
    stopAll();
}

std::vector<Ovix::G2QivProxyConnectionInfo> TunnelDevice::records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void TunnelDevice::serve(std::unique_ptr<TunnelStream> stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || static_cast<int>(threads_.size()) >= kMaxConnections) return;
    std::shared_ptr<TunnelStream> shared(std::move(stream));
    streams_.push_back(shared);
    threads_.emplace_back([this, shared] { run(*shared); });
}

void TunnelDevice::stopAll() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        for (const auto& stream : streams_) stream->close();
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
}

void TunnelDevice::run(TunnelStream& stream) {
    if (prelude_ && !prelude_(stream)) {
        stream.close();
        return;
    }
    if (handshake_ && !answerRequest(stream)) return;
    if (body_) {
        body_(stream);
        finished_.fetch_add(1);
        stream.close();
        return;
    }
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const std::size_t n = stream.readSome(buffer.data(), buffer.size());
        if (n == 0) break;
        bytes_.fetch_add(n);
        if (!sink_ && !stream.writeAll(buffer.data(), n)) break;
    }
    finished_.fetch_add(1);
    stream.close();
}

bool TunnelDevice::answerRequest(TunnelStream& stream) {
    std::uint8_t header[kHeaderSize];
    if (!readExact(stream, header, kHeaderSize)) return false;
    const std::uint16_t type = static_cast<std::uint16_t>(header[2] | header[3] << 8);
    const std::uint32_t length =
        header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
    if (type != 5500 || length > kMaxRequestBody) return false;
    Bytes whole(header, header + kHeaderSize);
    whole.resize(kHeaderSize + length);
    if (!readExact(stream, whole.data() + kHeaderSize, length)) return false;
    Ovix::G2QivProxyConnectionInfo record;
    try {
        Ovix::G2MemoryStream body(whole.data(), static_cast<std::uint32_t>(whole.size()),
                                  static_cast<std::uint32_t>(whole.size()));
        body.seek(kHeaderSize);
        Ovix::G2Archive archive;
        archive.attach(body, false);
        archive.readObject(1, record);
    } catch (const std::exception&) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
    }
    requests_.fetch_add(1);
    const Answer answer = answer_.load();
    if (answer == Answer::kSilentClose) {
        stream.close();
        return false;
    }
    const Bytes result = tunnelResult(answer == Answer::kAccept ? 0 : 1, record.connectedPath, 0);
    if (!stream.writeAll(result.data(), result.size()) || answer != Answer::kAccept) {
        stream.close();
        return false;
    }
    return true;
}

TcpTunnelDevice::TcpTunnelDevice(const std::string& address, std::uint16_t port)
    : TcpTunnelDevice(address, port, Deferred{}) {
    startAccepting();
}

TcpTunnelDevice::TcpTunnelDevice(const std::string& address, std::uint16_t port, Deferred) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    port_ = ntohs(a.sin_port);
}

void TcpTunnelDevice::startAccepting() {
    if (listenFd_ >= 0 && !acceptThread_.joinable()) acceptThread_ = std::thread([this] { acceptLoop(); });
}

TcpTunnelDevice::~TcpTunnelDevice() {
    stop_.store(true);
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    stopAll();
}

void TcpTunnelDevice::acceptLoop() {
    while (!stop_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        accepted_.fetch_add(1);
        serve(tcpStream(fd));
    }
}

}  // namespace OvixTest
