#include "support/ScriptedDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "pemra/SslContext.h"
#include "support/SelfSigned.h"
#include "tarvik/CommonSession.h"

namespace OvixTest {

namespace {

// Largest accepted body length: 16 MiB.
constexpr std::uint32_t kMaxBody = 16u << 20;
// In mode 4, this many bytes of a streamed body go over TLS before the rest goes in clear.
constexpr std::uint32_t kTlsStreamPrefix = 1024;

// The device's server context, made once: a fresh P-256 key with a
// self-signed certificate, TLS 1.2 at most, no tickets and no renegotiation.
SSL_CTX* deviceContext() {
    // A function-local static is initialised once, even with several threads. A failure is cached
    // as null, so it is never retried.
    static SSL_CTX* context = [] () -> SSL_CTX* {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        bool ok = makeSelfSigned("localhost", key, cert) && ctx != nullptr;
        ok = ok && SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1;
        ok = ok && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
        if (ok) {
            // Without read-ahead, SSL reads take no more from the socket than the record needs, so
            // clear bytes that follow on the stream stay unread.
            SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
            SSL_CTX_set_read_ahead(ctx, 0);
            SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
        }
        // The context holds its own references once set, so the local ones are released either
        // way.
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok) {
            SSL_CTX_free(ctx);
            ERR_clear_error();
            return nullptr;
        }
        return ctx;
    }();
    return context;
}

// Little-endian decoding, as the packet headers use.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

Bytes DevicePacket::bytes() const {
    Bytes all = header;
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

bool deviceTlsAvailable() { return deviceContext() != nullptr; }

std::string deviceCertificatePem() {
    SSL_CTX* context = deviceContext();
    // get0 lends the certificate; the context still owns it.
    X509* cert = context != nullptr ? SSL_CTX_get0_certificate(context) : nullptr;
    BIO* out = BIO_new(BIO_s_mem());
    std::string pem;
    if (cert != nullptr && out != nullptr && PEM_write_bio_X509(out, cert) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        if (size > 0) pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(out);
    return pem;
}

bool setUpClientTls() {
    // Runs once per process; later calls return the cached result.
    static const bool ok = [] {
        Ovix::initializeSslLibrary();
        // An existing client context is left as it is.
        if (!Ovix::hasClientSslContext()) {
            // The scripted device makes a new certificate per process: nothing to record.
            Ovix::TlsClientSettings settings;
            settings.verify = Ovix::TlsVerify::kNone;
            Ovix::setTlsClientSettings(settings);
            if (!Ovix::createSslContext(false, nullptr, nullptr, nullptr)) return false;
        }
        return deviceTlsAvailable();
    }();
    return ok;
}

// ---- connection -------------------------------------------------------------------------------------

DeviceConnection::DeviceConnection(int fd) : fd_(fd) {
    // Disables Nagle so that small replies go out at once.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setTimeout(std::chrono::seconds(10));
}

DeviceConnection::~DeviceConnection() { close(); }

void DeviceConnection::close() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool DeviceConnection::setTimeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    // For example, 1500 ms gives 1 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool DeviceConnection::startTls() {
    SSL_CTX* ctx = deviceContext();
    // Refuses a second handshake on the same connection.
    if (ctx == nullptr || fd_ < 0 || ssl_ != nullptr) return false;
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 || SSL_accept(ssl_) != 1) {
        ERR_clear_error();
        if (ssl_ != nullptr) SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    return true;
}

// Loops over short reads until n bytes are in. The socket time-out makes a stalled read fail, so
// this returns false instead of blocking.
bool DeviceConnection::readExact(void* buffer, std::size_t n, bool tls) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        if (tls) {
            const int r = SSL_read(ssl_, out + got, static_cast<int>(n - got));
            if (r <= 0) {
                ERR_clear_error();
                return false;
            }
            got += static_cast<std::size_t>(r);
        } else {
            const ssize_t r = ::recv(fd_, out + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
    }
    return true;
}

bool DeviceConnection::writeAll(const void* data, std::size_t n, bool tls) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        if (tls) {
            const int r = SSL_write(ssl_, in + done, static_cast<int>(n - done));
            if (r <= 0) {
                ERR_clear_error();
                return false;
            }
            done += static_cast<std::size_t>(r);
        } else {
            // MSG_NOSIGNAL: a closed peer gives an error here, not SIGPIPE.
            const ssize_t r = ::send(fd_, in + done, n - done, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
    }
    return true;
}

std::optional<DevicePacket> DeviceConnection::readPacket(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !setTimeout(timeout)) return std::nullopt;
    // Headers use TLS in every mode from 1 to 4 once a handshake has run.
    const bool tls = ssl_ != nullptr && tlsMode_ >= 1 && tlsMode_ <= 4;
    DevicePacket packet;
    packet.header.resize(5);
    if (!readExact(packet.header.data(), 5, tls)) return std::nullopt;
    std::uint32_t length = 0;
    // A first little-endian 16-bit value of 0x3628 marks an 8-byte header: type in bytes 2–3, body
    // length in bytes 4–7. Otherwise the header is 5 bytes: type in byte 0, length in bytes 1–4.
    if (le16(packet.header.data()) == 0x3628) {
        packet.kind = 2;
        packet.header.resize(8);
        if (!readExact(packet.header.data() + 5, 3, tls)) return std::nullopt;
        packet.type = le16(packet.header.data() + 2);
        length = le32(packet.header.data() + 4);
    } else {
        packet.kind = 1;
        packet.type = packet.header[0];
        length = le32(packet.header.data() + 1);
    }
    // Checked before the resize, so a bad length cannot cause a huge allocation.
    if (length > kMaxBody) return std::nullopt;
    packet.body.resize(length);
    // The client's requests are never of a plain-body kind: their bodies
    // travel over TLS in modes 2 to 4, in clear in mode 1.
    const bool bodyTls = ssl_ != nullptr && tlsMode_ >= 2 && tlsMode_ <= 4;
    if (length > 0 && !readExact(packet.body.data(), length, bodyTls)) return std::nullopt;
    // Restores the default only on success; after a failure the caller's time-out stays on the
    // socket.
    setTimeout(std::chrono::seconds(10));
    return packet;
}

bool DeviceConnection::send(const Bytes& packet) {
    if (fd_ < 0) return false;
    // Without TLS or with mode 0, the whole packet goes in clear.
    if (ssl_ == nullptr || tlsMode_ < 1 || tlsMode_ > 4) return writeAll(packet.data(), packet.size(), false);
    std::size_t headerSize = 5;
    std::uint16_t type = 0;
    std::uint8_t kind = 1;
    // The 8-byte header is chosen only when at least 8 bytes are there.
    if (packet.size() >= 8 && le16(packet.data()) == 0x3628) {
        headerSize = 8;
        kind = 2;
        type = le16(packet.data() + 2);
    } else if (!packet.empty()) {
        type = packet[0];
    }
    // A packet shorter than its header is sent as a header alone, with an empty body.
    headerSize = std::min(headerSize, packet.size());
    const std::size_t bodySize = packet.size() - headerSize;
    const bool streamed = Ovix::CommonSession::isStreamedType(type, kind);
    // Mode 3 and other unlisted modes send the whole packet over TLS. In mode 4, a streamed
    // 5-byte-header packet with a 5000-byte body sends 1029 bytes over TLS and 3976 in clear.
    std::size_t tlsBytes = packet.size();  // bytes from the start that go over TLS
    switch (tlsMode_) {
        case 1:
            tlsBytes = headerSize;
            break;
        case 2:
            if (streamed) tlsBytes = headerSize;
            break;
        case 4:
            if (streamed) tlsBytes = headerSize + std::min<std::size_t>(bodySize, kTlsStreamPrefix);
            break;
        default:
            break;
    }
    if (!writeAll(packet.data(), tlsBytes, true)) return false;
    return tlsBytes == packet.size() || writeAll(packet.data() + tlsBytes, packet.size() - tlsBytes, false);
}

bool DeviceConnection::sendClear(const Bytes& bytes) { return fd_ >= 0 && writeAll(bytes.data(), bytes.size(), false); }

std::optional<Bytes> DeviceConnection::readBytes(std::size_t n, std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !setTimeout(timeout)) return std::nullopt;
    Bytes bytes(n);
    // Always read in clear, whatever the TLS mode.
    if (n > 0 && !readExact(bytes.data(), n, false)) return std::nullopt;
    return bytes;
}

bool DeviceConnection::waitForClose(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t scratch[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each poll waits at most 200 ms, so the deadline is checked often.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        const ssize_t r = ::recv(fd_, scratch, sizeof scratch, 0);
        if (r == 0) return true;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // Errors other than EINTR and EAGAIN count as closed.
            return true;  // reset by the peer
        }
    }
}

// ---- device ---------------------------------------------------------------------------------------------

ScriptedDevice::ScriptedDevice() {
    // On failure port_ stays 0.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listenFd_, 16) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
}

ScriptedDevice::~ScriptedDevice() {
    stopServing();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void ScriptedDevice::stopServing() {
    if (!thread_.joinable()) return;
    // Set before the shutdown, so run() leaves its loops instead of accepting again.
    stop_.store(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Under the mutex, run() cannot close this descriptor between the check and the shutdown.
        if (activeFd_ >= 0) ::shutdown(activeFd_, SHUT_RDWR);
    }
    thread_.join();
    // Cleared again so a later serve() can run, and done_ set so finish() returns at once.
    stop_.store(false);
    done_.store(true);
}

void ScriptedDevice::serve(Script script, int connections) {
    stopServing();
    // Set before the thread starts, so finish() cannot see the done_ of an earlier serve.
    done_.store(false);
    thread_ = std::thread([this, script = std::move(script), connections] { run(script, connections); });
}

bool ScriptedDevice::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms until run() sets done_; the join then returns quickly.
    while (!done_.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

void ScriptedDevice::run(Script script, int connections) {
    // A client that closes first must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks SIGPIPE for this thread only.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (int i = 0; i < connections && !stop_.load(); ++i) {
        int fd = -1;
        while (!stop_.load()) {
            pollfd p{listenFd_, POLLIN, 0};
            const int n = ::poll(&p, 1, 50);
            if (n <= 0) continue;
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) break;
        }
        // fd stays -1 only when stop_ ended the accept loop.
        if (fd < 0) break;
        accepted_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            activeFd_ = fd;
        }
        {
            DeviceConnection connection(fd);
            script(connection);
            // The lock is declared after connection, so activeFd_ is cleared and unlocked before
            // the connection closes the socket. A shutdown can then never reach a closed or reused
            // descriptor.
            std::lock_guard<std::mutex> lock(mutex_);
            activeFd_ = -1;
        }
    }
    done_.store(true);
}

}  // namespace OvixTest
