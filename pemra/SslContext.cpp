#include "pemra/SslContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/io/G2Stream.h"
#include "pemra/SocketChannel.h"
#include "pemra/TlsKnownDevices.h"
#include "platform/SocketErrors.h"
#include "platform/StateFiles.h"

namespace Ovix {

namespace {

struct TlsState {
    std::mutex mutex;
    bool initialized = false;
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;
    TlsClientSettings settings;
    // The check of the device's certificate the client context was made with.
    TlsVerify clientVerify = TlsVerify::kNone;
    std::string knownDevicesFile;
    std::int32_t clientMinTlsMode = 0;

    TlsState() = default;
    TlsState(const TlsState&) = delete;
    TlsState& operator=(const TlsState&) = delete;
    // At exit, or when a module holding this code is unloaded.
    ~TlsState() {
        if (client != nullptr) SSL_CTX_free(client);
        if (server != nullptr) SSL_CTX_free(server);
    }
};

TlsState& state() {
    static TlsState s;
    return s;
}

// Why a client handshake failed, for the user, from the library's error
// kind, its error queue as the failure left it, and the socket error the
// handshake's reads and writes recorded.
std::string handshakeFailure(int error, int socketError) {
    const unsigned long code = ERR_peek_last_error();
    const bool closed =
        error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && code == 0 && socketError == 0) ||
        (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
    if (closed) return "the device closed the connection";
    if (code != 0) {
        if (const char* why = ERR_reason_error_string(code); why != nullptr) return why;
    }
    if (const std::string why = Platform::socketErrorText(socketError); !why.empty()) return why;
    return "the TLS library gave no reason";
}

void printErrors() { ERR_print_errors_fp(stderr); }

TlsVerify clientTlsVerify() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().clientVerify;
}

// A socket BIO that never raises SIGPIPE (sends with MSG_NOSIGNAL), retries
// interrupted calls and records the socket error of a failure.
int fdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

int bioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = ::send(fdOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        Platform::recordSocketErrno();
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == ENOTCONN) {
            BIO_set_retry_write(bio);
        }
        errno = err;
    }
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* buffer, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = ::recv(fdOf(bio), buffer, static_cast<std::size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        Platform::recordSocketErrno();
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == ENOTCONN) {
            BIO_set_retry_read(bio);
        }
        errno = err;
    }
    return static_cast<int>(n);
}

int bioPuts(BIO* bio, const char* text) {
    return bioWrite(bio, text, static_cast<int>(std::char_traits<char>::length(text)));
}

long bioCtrl(BIO* bio, int command, long /*number*/, void* pointer) {
    switch (command) {
        case BIO_CTRL_FLUSH:
        case BIO_CTRL_DUP:
            return 1;
        case BIO_C_GET_FD:
            if (pointer != nullptr) *static_cast<int*>(pointer) = fdOf(bio);
            return fdOf(bio);
        default:
            return 0;
    }
}

int bioCreate(BIO* bio) {
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    BIO_set_init(bio, 0);
    return 1;
}

int bioDestroy(BIO* bio) {
    // The descriptor belongs to the channel.
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

// Freed at exit, or when a module holding this code is unloaded; no BIO is
// left by then.
struct BioMethodHolder {
    BIO_METHOD* method;
    ~BioMethodHolder() {
        if (method != nullptr) BIO_meth_free(method);
    }
};

BIO_METHOD* socketBioMethod() {
    static const BioMethodHolder holder{[] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "ovix socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_puts(m, bioPuts);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
            BIO_meth_set_destroy(m, bioDestroy);
        }
        return m;
    }()};
    return holder.method;
}

BIO* newSocketBio(int fd) {
    BIO_METHOD* method = socketBioMethod();
    if (method == nullptr) return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return nullptr;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(bio, 1);
    return bio;
}

void noInfo(const SSL* /*ssl*/, int /*where*/, int /*ret*/) {}

}  // namespace

// ---- process-wide ---------------------------------------------------------------

bool parseTlsVerify(const std::string& text, TlsVerify& verify) {
    if (text == "pin") {
        verify = TlsVerify::kPin;
    } else if (text == "ca") {
        verify = TlsVerify::kCa;
    } else if (text == "none") {
        verify = TlsVerify::kNone;
    } else {
        return false;
    }
    return true;
}

std::string unknownTlsModeRefusal(const std::string& name, std::uint16_t port, std::int32_t tlsMode) {
    return TlsKnownDevices::entryName(name, port) + " sent a malformed hello: it names TLS mode " +
           std::to_string(tlsMode) + ", which does not exist (the modes are 0 to " + std::to_string(kMaxTlsMode) +
           "), so the login is refused before anything secret is sent";
}

bool parseTlsMode(const std::string& text, std::int32_t& mode) {
    if (text.size() != 1 || text[0] < '0' || !isTlsMode(text[0] - '0')) return false;
    mode = text[0] - '0';
    return true;
}

bool admitTlsMode(const std::string& name, std::uint16_t port, std::int32_t tlsMode, std::string& refusal,
                  Platform::Deadline deadline) {
    refusal.clear();
    TlsVerify verify = TlsVerify::kNone;
    std::int32_t minimum = 0;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        verify = state().clientVerify;
        minimum = state().clientMinTlsMode;
        path = state().knownDevicesFile;
    }
    // A mode the protocol does not have is no refusal by the device: its
    // hello is malformed, and no choice of what travels in clear fits it.
    if (!isTlsMode(tlsMode)) {
        refusal = unknownTlsModeRefusal(name, port, tlsMode);
        return false;
    }
    if (protectsLess(tlsMode, minimum)) {
        refusal = TlsKnownDevices::entryName(name, port) + " asks for TLS mode " + std::to_string(tlsMode) +
                  ", below the lowest mode allowed (" + std::to_string(minimum) +
                  "): the login is refused before anything secret is sent";
        return false;
    }
    // What a device has shown of its mode is remembered however its
    // certificate is checked; without a check nothing is.
    if (verify == TlsVerify::kNone) return true;
    const TlsKnownDevices::Result result = TlsKnownDevices::checkMode(path, name, port, tlsMode, deadline);
    if (result.outcome == TlsKnownDevices::Outcome::kKnown) {
        // Once for each login: lines of the file that cannot be read.
        if (!result.warning.empty()) std::fprintf(stderr, "%s\n", result.warning.c_str());
        return true;
    }
    refusal = result.message;
    return false;
}

void rememberTlsMode(const std::string& name, std::uint16_t port, std::int32_t tlsMode, Platform::Deadline deadline) {
    TlsVerify verify = TlsVerify::kNone;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        verify = state().clientVerify;
        path = state().knownDevicesFile;
    }
    if (verify == TlsVerify::kNone) return;
    const TlsKnownDevices::Result result = TlsKnownDevices::recordMode(path, name, port, tlsMode, deadline);
    if (result.outcome == TlsKnownDevices::Outcome::kUnusable || result.outcome == TlsKnownDevices::Outcome::kBadMode) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
    }
}

void setTlsClientSettings(const TlsClientSettings& settings) {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().settings = settings;
}

TlsClientSettings tlsClientSettings() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().settings;
}

void initializeSslLibrary() {
    std::lock_guard<std::mutex> guard(state().mutex);
    if (state().initialized) return;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    socketBioMethod();
    state().initialized = true;
}

bool isSslLibraryInitialized() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().initialized;
}

bool createSslContext(bool useCertificates, const char* certificateFile, const char* keyFile,
                      const char* cipherList) {
    std::lock_guard<std::mutex> guard(state().mutex);
    TlsState& s = state();
    if (!s.initialized || s.client != nullptr) return false;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        printErrors();
        return false;
    }
    auto fail = [ctx] {
        printErrors();
        SSL_CTX_free(ctx);
        return false;
    };
    const TlsClientSettings& settings = s.settings;
    if (settings.minProtocolVersion != 0 && SSL_CTX_set_min_proto_version(ctx, settings.minProtocolVersion) != 1) {
        return fail();
    }
    if (settings.securityLevel >= 0) SSL_CTX_set_security_level(ctx, settings.securityLevel);
    if (settings.verify == TlsVerify::kCa) {
        const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
        const char* path = settings.caPath.empty() ? nullptr : settings.caPath.c_str();
        if (file == nullptr && path == nullptr) {
            if (SSL_CTX_set_default_verify_paths(ctx) != 1) return fail();
        } else if (SSL_CTX_load_verify_locations(ctx, file, path) != 1) {
            return fail();
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    // Each read takes exactly one record from the socket, so that TLS and
    // clear bytes can follow each other on one stream.
    SSL_CTX_set_read_ahead(ctx, 0);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (useCertificates) {
        SSL_CTX_set_info_callback(ctx, noInfo);
        if (certificateFile == nullptr || SSL_CTX_use_certificate_file(ctx, certificateFile, SSL_FILETYPE_PEM) < 1) {
            return fail();
        }
        if (keyFile == nullptr || SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) < 1) return fail();
        if (SSL_CTX_check_private_key(ctx) != 1) return fail();
    }
    if (cipherList != nullptr && SSL_CTX_set_cipher_list(ctx, cipherList) != 1) return fail();
    s.client = ctx;
    s.clientVerify = settings.verify;
    s.clientMinTlsMode = settings.minTlsMode;
    s.knownDevicesFile =
        settings.knownDevicesFile.empty() ? TlsKnownDevices::defaultPath() : Platform::statePath(settings.knownDevicesFile);
    return true;
}

void freeSslContext() {
    std::lock_guard<std::mutex> guard(state().mutex);
    if (state().client != nullptr) {
        SSL_CTX_free(state().client);
        state().client = nullptr;
    }
}

bool hasClientSslContext() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().client != nullptr;
}

const void* clientSslContextId() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().client;
}

bool createSslServerContext(const char* certificateFile, const char* keyFile) {
    std::lock_guard<std::mutex> guard(state().mutex);
    TlsState& s = state();
    if (!s.initialized || s.server != nullptr || certificateFile == nullptr || keyFile == nullptr) return false;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        printErrors();
        return false;
    }
    if (SSL_CTX_use_certificate_file(ctx, certificateFile, SSL_FILETYPE_PEM) < 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) < 1 || SSL_CTX_check_private_key(ctx) != 1) {
        printErrors();
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_set_read_ahead(ctx, 0);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // No records after the handshake that the peer did not ask for.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    s.server = ctx;
    return true;
}

void freeSslServerContext() {
    std::lock_guard<std::mutex> guard(state().mutex);
    if (state().server != nullptr) {
        SSL_CTX_free(state().server);
        state().server = nullptr;
    }
}

void cleanupSslLibrary() {
    std::lock_guard<std::mutex> guard(state().mutex);
    if (!state().initialized) return;
    ERR_clear_error();
    state().initialized = false;
}

// ---- per channel ------------------------------------------------------------------

bool SocketChannel::initSslConnect(bool partialTls) { return initSsl(false, partialTls); }

bool SocketChannel::initSslAccept(bool partialTls) { return initSsl(true, partialTls); }

bool SocketChannel::initSsl(bool accept, bool partialTls) {
    G2ScopedLock guard(mutex_);
    tlsRefusal_.clear();
    tlsFailure_.clear();
    const int fd = fd_.load();
    if (closing_.load() || fd == -1) return false;
    freeSsl(false);
    SSL* ssl = nullptr;
    {
        std::lock_guard<std::mutex> stateGuard(state().mutex);
        SSL_CTX* ctx = accept ? state().server : state().client;
        if (ctx == nullptr) return false;
        ERR_clear_error();
        ssl = SSL_new(ctx);  // holds its own reference to the context
    }
    if (ssl == nullptr) return false;
    ssl_ = ssl;
    BIO* bio = newSocketBio(fd);
    if (bio == nullptr) return false;  // ssl_ stays until the next reset
    SSL_set_bio(ssl, bio, bio);
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(ssl, 0);
    if (partialTls) {
        SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
        SSL_set_options(ssl, SSL_OP_NO_RENEGOTIATION);
    }
    if (!accept && !tlsPeerName_.empty() && clientTlsVerify() == TlsVerify::kCa) {
        // A chain signed by a trusted authority proves nothing unless it was
        // issued for the device connected to.
        in6_addr numeric{};
        const bool isAddress = ::inet_pton(AF_INET, tlsPeerName_.c_str(), &numeric) == 1 ||
                               ::inet_pton(AF_INET6, tlsPeerName_.c_str(), &numeric) == 1;
        const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), tlsPeerName_.c_str())
                                  : SSL_set1_host(ssl, tlsPeerName_.c_str());
        if (set != 1) return false;  // ssl_ stays until the next reset
    }
    if (accept) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
    }
    return true;
}

int SocketChannel::sslConnect() { return sslStep(false); }

int SocketChannel::sslAccept() { return sslStep(true); }

int SocketChannel::sslStep(bool accept) {
    G2ScopedLock guard(mutex_);
    if (closing_.load() || fd_.load() == -1 || ssl_ == nullptr) return -1;
    {
        std::lock_guard<std::mutex> stateGuard(state().mutex);
        if ((accept ? state().server : state().client) == nullptr) return -1;
    }
    ERR_clear_error();
    Platform::setLastSocketError(0);
    const int r = accept ? SSL_accept(ssl_) : SSL_connect(ssl_);
    if (r > 0) {
        tlsEstablished_.store(true);
        return 1;
    }
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_X509_LOOKUP ||
        (!accept && e == SSL_ERROR_WANT_CONNECT) || (accept && e == SSL_ERROR_WANT_ACCEPT)) {
        return 0;
    }
    if (!accept && clientTlsVerify() == TlsVerify::kCa) {
        // The verifier's own words: a certificate this side does not trust
        // is no failure of the device's.
        const long verified = SSL_get_verify_result(ssl_);
        if (verified != X509_V_OK) {
            tlsRefusal_ = "the device's TLS certificate is not valid" +
                          (tlsPeerName_.empty() ? std::string() : " for " + tlsPeerName_) + ": " +
                          X509_verify_cert_error_string(verified);
        }
    }
    if (tlsRefusal_.empty()) {
        if (!accept) tlsFailure_ = handshakeFailure(e, Platform::lastSocketError());
        printErrors();
    } else {
        ERR_clear_error();
    }
    // After a fatal error the connection must not send a closing alert; the
    // client context stays as it is for every other connection.
    freeSsl(false);
    return -1;
}

int SocketChannel::sslRead(G2MemoryStream& stream) {
    if (!tlsEstablished_.load() || ssl_ == nullptr) return -1;
    const std::uint32_t count = stream.transferRoom(true);
    if (count == 0) return -1;
    ERR_clear_error();
    const int n = SSL_read(ssl_, stream.buffer() + stream.position(), static_cast<int>(count));
    if (n > 0) stream.skip(static_cast<std::uint32_t>(n));
    return n;
}

int SocketChannel::sslWrite(G2MemoryStream& stream) {
    if (!tlsEstablished_.load() || ssl_ == nullptr) return -1;
    const std::uint32_t count = stream.transferRoom(false);
    if (count == 0) return -1;
    ERR_clear_error();
    const int n = SSL_write(ssl_, stream.buffer() + stream.position(), static_cast<int>(count));
    if (n > 0) stream.seek(stream.position() + static_cast<std::uint32_t>(n));
    return n;
}

int SocketChannel::sslError(int result) const {
    if (ssl_ == nullptr) return SSL_ERROR_SSL;
    return SSL_get_error(ssl_, result);
}

int SocketChannel::tlsVersion() const { return ssl_ != nullptr ? SSL_version(ssl_) : 0; }

void SocketChannel::setTlsPeerName(const std::string& name) {
    G2ScopedLock guard(mutex_);
    tlsPeerName_ = name;
}

bool SocketChannel::checkTlsPeer(const std::string& host, std::uint16_t port, Platform::Deadline deadline) {
    std::string path;
    TlsVerify verify = TlsVerify::kNone;
    {
        std::lock_guard<std::mutex> stateGuard(state().mutex);
        verify = state().clientVerify;
        path = state().knownDevicesFile;
    }
    if (verify == TlsVerify::kNone) return true;
    if (verify == TlsVerify::kCa) {
        // The authorities vouched for the device in the handshake, which
        // shows that it speaks TLS.
        rememberTlsMode(host, port, 1, deadline);
        return true;
    }
    std::string fingerprint;
    {
        G2ScopedLock guard(mutex_);
        X509* certificate = ssl_ != nullptr ? SSL_get1_peer_certificate(ssl_) : nullptr;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (certificate != nullptr && X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
            static const char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < length; ++i) {
                fingerprint += kHex[digest[i] >> 4];
                fingerprint += kHex[digest[i] & 0x0F];
            }
        }
        X509_free(certificate);
    }
    // The handshake shows only that the device speaks TLS: the mode its
    // hello named, in clear, is remembered once it answers the login.
    const TlsKnownDevices::Result result = TlsKnownDevices::check(path, host, port, fingerprint, 1, deadline);
    if (result.outcome == TlsKnownDevices::Outcome::kKnown) return true;
    if (result.outcome == TlsKnownDevices::Outcome::kAdded) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return true;
    }
    G2ScopedLock guard(mutex_);
    tlsRefusal_ = result.message;
    return false;
}

std::string SocketChannel::tlsRefusal() {
    G2ScopedLock guard(mutex_);
    return tlsRefusal_;
}

std::string SocketChannel::tlsFailure() {
    G2ScopedLock guard(mutex_);
    return tlsFailure_;
}

void SocketChannel::beforeCloseDescriptor(bool hard) noexcept {
    // The closing alert goes out while the descriptor is still this
    // connection's; a reset connection sends none.
    freeSsl(!hard);
}

void SocketChannel::freeSsl(bool sendCloseNotify) {
    if (ssl_ == nullptr) return;
    if (sendCloseNotify && tlsEstablished_.load() && fd_.load() != -1) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
}

}  // namespace Ovix
