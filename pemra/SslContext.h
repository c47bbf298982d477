#pragma once
// Process-wide TLS state: the library set-up and the one client context
// through which every TLS connection of the process is made. The per-channel
// operations are members of SocketChannel.
//
// The client context is made once by createSslContext and is never replaced
// while it lives: a failed handshake leaves it as it is. Connections already
// made keep their own reference, so freeSslContext never pulls a context from
// under a running connection.

#include <cstdint>
#include <string>

#include "platform/Ticks.h"

namespace Ovix {

// How a device's certificate is checked.
// With kPin and kCa the known-devices file (pemra/TlsKnownDevices.h) also
// remembers the TLS mode each device has shown that protects most, and one
// that protects less is refused before anything secret is sent.
enum class TlsVerify {
    // Its fingerprint must be the one recorded at the first contact with its
    // address and port, or at a port without an entry one of those recorded
    // for the address: devices present self-signed certificates.
    kPin,
    // Its chain against caFile / caPath (the system's authorities when both
    // are empty), and its name or address against the one connected to.
    kCa,
    // Not at all: anyone on the way can read what the connection carries.
    kNone,
};

// "pin", "ca" or "none"; false for any other text.
bool parseTlsVerify(const std::string& text, TlsVerify& verify);

// Settings of the client context, read when the context is made.
struct TlsClientSettings {
    // Lowest protocol version offered (e.g. 0x0301 for TLS 1.0, 0x0303 for
    // TLS 1.2); 0 keeps the library's default.
    int minProtocolVersion = 0;
    // The library's security level (0 admits old devices' short keys and old
    // protocol versions); -1 keeps the library's default.
    int securityLevel = -1;
    TlsVerify verify = TlsVerify::kPin;
    std::string caFile;
    std::string caPath;
    // The known-devices file of kPin and kCa; empty: TlsKnownDevices::defaultPath();
    // a relative name is placed in the state folder.
    std::string knownDevicesFile;
    // The lowest TLS mode a device may ask for (0 to 4): one that protects
    // less (kTlsModesByProtection) is refused before anything secret is sent.
    std::int32_t minTlsMode = 0;
};

// The TLS modes of the protocol: 0 (none) to 4.
inline constexpr std::int32_t kMaxTlsMode = 4;
inline constexpr bool isTlsMode(std::int32_t mode) {
    return mode >= 0 && mode <= kMaxTlsMode;
}

// The TLS modes from least to most protection, which is not their numbers'
// order: 0 encrypts nothing; 1 the packet headers alone (the login body,
// password included, travels in clear); 2 the login and every body but
// those of streamed media; 4 the same and the first 1024 bytes of those
// bodies; 3 everything. A lowest mode allowed, and the mode a device is
// remembered at, refuse every mode before it here.
inline constexpr std::int32_t kTlsModesByProtection[] = {0, 1, 2, 4, 3};

// The place of mode in that order; -1 for a mode the protocol does not have,
// which protects nothing.
inline constexpr int tlsModeProtection(std::int32_t mode) {
    for (int place = 0; place <= kMaxTlsMode; ++place) {
        if (kTlsModesByProtection[place] == mode) return place;
    }
    return -1;
}

// Whether mode protects less than other.
inline constexpr bool protectsLess(std::int32_t mode, std::int32_t other) {
    return tlsModeProtection(mode) < tlsModeProtection(other);
}

// Why a device whose hello names tlsMode, none of the protocol's modes, is
// refused (for the user; the device and port named as its known-devices
// entry keys them).
std::string unknownTlsModeRefusal(const std::string& name, std::uint16_t port, std::int32_t tlsMode);

// "0" to "4"; false for any other text.
bool parseTlsMode(const std::string& text, std::int32_t& mode);

// Before anything secret is sent to the device name and port (as the user
// named it) whose hello asks for TLS mode tlsMode: false, with the reason in
// refusal (for the user), when the mode is none of the protocol's (a
// malformed hello), protects less than the client context's minimum or,
// with TlsVerify::kPin or kCa, less than the mode the known-devices file
// records for the device (for a port without lines of its own: for its
// address's other ports) or when a line of the file that may be about the
// device cannot be read. Lines that cannot be read and are about other
// devices are said on standard error. A wait for the known-devices file ends
// by deadline.
bool admitTlsMode(const std::string& name, std::uint16_t port, std::int32_t tlsMode, std::string& refusal,
                  Platform::Deadline deadline = {});

// Once the device name and port (as the user named it) has answered a login
// made under TLS mode tlsMode, by taking it or by refusing it itself: with
// TlsVerify::kPin or kCa the known-devices file remembers the mode when it
// protects more than the one recorded. Until then the mode, which came in clear,
// is not the device's word. A file that cannot be used is told on standard
// error; the login stands. The wait for the file's lock ends by deadline.
void rememberTlsMode(const std::string& name, std::uint16_t port, std::int32_t tlsMode,
                     Platform::Deadline deadline = {});

void setTlsClientSettings(const TlsClientSettings& settings);
TlsClientSettings tlsClientSettings();

// Once; later calls do nothing.
void initializeSslLibrary();
bool isSslLibraryInitialized();

// Makes the client context. False when the library is not initialised, a
// client context exists already, or the library refuses a step (its error
// queue is printed to standard error; nothing half-made is left behind).
// useCertificates: a client certificate and key (PEM files) are loaded.
// cipherList may be null.
bool createSslContext(bool useCertificates, const char* certificateFile, const char* keyFile,
                      const char* cipherList);
// Drops the client context (connections made from it keep it alive).
void freeSslContext();
bool hasClientSslContext();
// Identity of the current client context (null when there is none); for
// checks that it was not replaced.
const void* clientSslContextId();

// A server context for TLS accepts (PEM certificate and key files); without
// one every TLS accept fails. False on any failure (nothing is kept).
bool createSslServerContext(const char* certificateFile, const char* keyFile);
void freeSslServerContext();

// Forgets the initialisation (the library itself cleans up at exit).
void cleanupSslLibrary();

}  // namespace Ovix
