#include "qiv/G2SocksNegotiation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "core/crypto/G2Crypto.h"
#include "records/network/G2NetworkInfo.h"

namespace Ovix {

namespace {

constexpr std::size_t kMethodSelectionLength = 2;
constexpr std::size_t kUserPasswordReplyLength = 2;
// Version, reply code, reserved byte, address type.
constexpr std::size_t kConnectReplyHead = 4;
constexpr std::size_t kPortLength = 2;
constexpr std::uint8_t kAddressTypeIpv4 = 0x01;
constexpr std::uint8_t kAddressTypeName = 0x03;
constexpr std::uint8_t kAddressTypeIpv6 = 0x04;
constexpr std::size_t kIpv4Length = 4;
// The record's address kinds a CONNECT request can carry.
constexpr std::int32_t kAddressIpv4 = 0;
constexpr std::int32_t kAddressDefault = -1;
constexpr std::int32_t kAddressName = 2;
// The entry of the record's port list that holds the relay port.
constexpr std::size_t kRelayPortEntry = 9;
constexpr std::size_t kIpv6Length = 16;

std::uint8_t byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

G2SocksNegotiation::Reply incomplete() {
    return {G2SocksNegotiation::Parse::kIncomplete, 0};
}

G2SocksNegotiation::Reply malformed() {
    return {G2SocksNegotiation::Parse::kMalformed, 0};
}

G2SocksNegotiation::Reply complete(std::size_t length) {
    return {G2SocksNegotiation::Parse::kComplete, length};
}

// The head bytes and then the tail, made at their final size at once.
std::vector<std::uint8_t> joined(std::initializer_list<std::uint8_t> head, const std::vector<std::uint8_t>& tail) {
    std::vector<std::uint8_t> out(head.size() + tail.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return out;
}

void appendField(std::vector<std::uint8_t>& out, std::string_view field) {
    out.push_back(static_cast<std::uint8_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
}

G2SecretBytes utf8Of(const G2String& text) {
    std::string narrow = text.encode(G2Locale::Utf8);
    G2SecretBytes bytes(narrow.data(), narrow.size());
    wipeString(narrow);
    return bytes;
}

// A challenge-response message: version, attribute count (not 0), then that
// many attributes (type, length, value). Only the first attribute is looked
// at: it must be of the expected type and not empty; value is its value.
G2SocksNegotiation::Reply parseChapMessage(std::string_view bytes, std::uint8_t expectedType,
                                           std::string_view& value) {
    if (bytes.size() < 2) return incomplete();
    const std::size_t count = byteAt(bytes, 1);
    if (count == 0) return malformed();
    std::size_t at = 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes.size() < at + 2) return incomplete();
        const std::uint8_t type = byteAt(bytes, at);
        const std::size_t length = byteAt(bytes, at + 1);
        if (i == 0 && (type != expectedType || length == 0)) return malformed();
        if (bytes.size() < at + 2 + length) return incomplete();
        if (i == 0) value = bytes.substr(at + 2, length);
        at += 2 + length;
    }
    return complete(at);
}

}  // namespace

G2SocksNegotiation::Peer::~Peer() = default;

// ---- messages ---------------------------------------------------------------------------------

std::vector<std::uint8_t> G2SocksNegotiation::writeGreetingPacket(const std::vector<std::uint8_t>& methods) {
    return joined({kVersion, static_cast<std::uint8_t>(methods.size())}, methods);
}

std::vector<std::uint8_t> G2SocksNegotiation::writeUserPasswordPacket(std::string_view user,
                                                                      std::string_view password) {
    if (user.size() > kMaxFieldBytes || password.size() > kMaxFieldBytes) return {};
    std::vector<std::uint8_t> out{kUserPasswordVersion};
    appendField(out, user);
    appendField(out, password);
    return out;
}

std::vector<std::uint8_t> G2SocksNegotiation::writeChapAlgorithmsPacket() {
    return {kChallengeVersion, 1, kAttributeAlgorithms, 1, kAlgorithmHmacMd5};
}

std::vector<std::uint8_t> G2SocksNegotiation::writeChapResponsePacket(const std::vector<std::uint8_t>& digest) {
    return joined({kChallengeVersion, 2, kAttributeUserIdentity, 0, kAttributeResponse,
                   static_cast<std::uint8_t>(digest.size())},
                  digest);
}

std::optional<std::vector<std::uint8_t>> G2SocksNegotiation::writeConnectRequestPacket(const G2NetworkInfo& target) {
    std::vector<std::uint8_t> out{kVersion, kCommandConnect, 0};
    const std::string address = target.address.encode(G2Locale::Utf8);
    switch (target.addressType) {
        case kAddressIpv4:
        case kAddressDefault: {
            // Dotted forms as inet_addr reads them; an empty or invalid text
            // gives 255.255.255.255.
            const in_addr_t ip =
                address.find('\0') != std::string::npos ? INADDR_NONE : ::inet_addr(address.c_str());
            const auto* b = reinterpret_cast<const std::uint8_t*>(&ip);
            out.push_back(kAddressTypeIpv4);
            out.insert(out.end(), b, b + kIpv4Length);
            break;
        }
        case kAddressName:
            if (address.size() > kMaxFieldBytes) return std::nullopt;
            out.push_back(kAddressTypeName);
            appendField(out, address);
            break;
        default:
            return std::nullopt;
    }
    const std::uint16_t port = target.port[kRelayPortEntry];
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port & 0xFF));
    return out;
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseMethodSelection(std::string_view bytes, std::uint8_t& method) {
    if (bytes.empty()) return incomplete();
    if (byteAt(bytes, 0) != kVersion) return malformed();
    if (bytes.size() < kMethodSelectionLength) return incomplete();
    method = byteAt(bytes, 1);
    return complete(kMethodSelectionLength);
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseUserPasswordReply(std::string_view bytes, bool& success) {
    if (bytes.size() < kUserPasswordReplyLength) return incomplete();
    success = byteAt(bytes, 1) == 0;
    return complete(kUserPasswordReplyLength);
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseChapAlgorithm(std::string_view bytes, std::uint8_t& algorithm) {
    std::string_view value;
    const Reply reply = parseChapMessage(bytes, kAttributeAlgorithms, value);
    if (reply.result == Parse::kComplete) algorithm = byteAt(value, 0);
    return reply;
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseChapChallenge(std::string_view bytes,
                                                                 std::string_view& challenge) {
    return parseChapMessage(bytes, kAttributeChallenge, challenge);
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseChapStatus(std::string_view bytes, bool& success) {
    std::string_view value;
    const Reply reply = parseChapMessage(bytes, kAttributeStatus, value);
    if (reply.result == Parse::kComplete) success = byteAt(value, 0) == 0;
    return reply;
}

G2SocksNegotiation::Reply G2SocksNegotiation::parseConnectReply(std::string_view bytes, std::uint8_t& replyCode) {
    if (bytes.empty()) return incomplete();
    if (byteAt(bytes, 0) != kVersion) return malformed();
    if (bytes.size() < kConnectReplyHead) return incomplete();
    std::size_t length = kConnectReplyHead;
    switch (byteAt(bytes, 3)) {
        case kAddressTypeIpv4:
            length += kIpv4Length;
            break;
        case kAddressTypeIpv6:
            length += kIpv6Length;
            break;
        case kAddressTypeName:
            if (bytes.size() < kConnectReplyHead + 1) return incomplete();
            length += 1 + byteAt(bytes, kConnectReplyHead);
            break;
        default:
            // The length of an unknown address form is unknown: nothing after
            // it could be told apart from tunnel data.
            return malformed();
    }
    length += kPortLength;
    if (bytes.size() < length) return incomplete();
    replyCode = byteAt(bytes, 1);
    return complete(length);
}

// ---- the exchange ------------------------------------------------------------------------------

void G2SocksNegotiation::reset() {
    state_ = kIdle;
    method_ = kNoAuthentication;
    chapStep_ = 0;
    offered_.clear();
    user_.clear();
    password_.clear();
    chapSecret_.clear();
    received_.clear();
}

std::vector<std::uint8_t> G2SocksNegotiation::start(const G2String& user, const G2Secret& password,
                                                    const G2Secret& chapSecret) {
    reset();
    user_ = utf8Of(user);
    password_ = password.encode(G2Locale::Utf8);
    if (user_.size() > kMaxFieldBytes || password_.size() > kMaxFieldBytes) {
        reset();
        return {};
    }
    chapSecret_ = chapSecret.encode(G2Locale::Utf8);
    offered_ = {kNoAuthentication, kUserPassword};
    if (!chapSecret_.empty()) offered_.push_back(kChallenge);
    state_ = kGreetingSent;
    return writeGreetingPacket(offered_);
}

void G2SocksNegotiation::received(const std::uint8_t* data, std::size_t size, Peer& peer) {
    if (state_ == kIdle || state_ == kEnded || size == 0) return;
    received_.insert(received_.end(), data, data + size);
    while (state_ != kTunnelOpen && !received_.empty() && step(peer)) {
    }
}

std::vector<std::uint8_t> G2SocksNegotiation::takeTunnelBytes() {
    if (state_ != kTunnelOpen) return {};
    std::vector<std::uint8_t> out;
    out.swap(received_);
    return out;
}

std::string_view G2SocksNegotiation::pending() const {
    return {reinterpret_cast<const char*>(received_.data()), received_.size()};
}

void G2SocksNegotiation::consume(std::size_t length) {
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(length));
}

bool G2SocksNegotiation::send(const std::vector<std::uint8_t>& message, Peer& peer) {
    if (!message.empty() && peer.sendMessage(message)) return true;
    state_ = kEnded;
    received_.clear();
    peer.closeConnection();
    return false;
}

void G2SocksNegotiation::fail(Peer& peer) {
    const State failedIn = state_;
    state_ = kEnded;
    received_.clear();
    if (failedIn == kWaitConnectReply) {
        peer.tunnelReady(kReplyGeneralFailure);
    } else {
        peer.negotiated(false);
    }
    peer.closeConnection();
}

bool G2SocksNegotiation::step(Peer& peer) {
    Reply reply;
    switch (state_) {
        case kGreetingSent: {
            std::uint8_t method = kNoAcceptableMethod;
            reply = parseMethodSelection(pending(), method);
            if (reply.result != Parse::kComplete) break;
            consume(reply.length);
            onMethodSelected(method, peer);
            return true;
        }
        case kAuthenticating:
            if (method_ == kUserPassword) {
                bool success = false;
                reply = parseUserPasswordReply(pending(), success);
                if (reply.result != Parse::kComplete) break;
                consume(reply.length);
                onAuthenticated(success, peer);
                return true;
            }
            if (chapStep_ == 1) {
                std::uint8_t algorithm = 0;
                reply = parseChapAlgorithm(pending(), algorithm);
                if (reply.result != Parse::kComplete) break;
                consume(reply.length);
                chapStep_ = 2;
                return true;
            }
            if (chapStep_ == 2) {
                std::string_view challenge;
                reply = parseChapChallenge(pending(), challenge);
                if (reply.result != Parse::kComplete) break;
                // The whole challenge is hashed, zero bytes included.
                std::vector<std::uint8_t> digest;
                hmacMd5(digest, challenge.data(), challenge.size(), chapSecret_.data(), chapSecret_.size());
                consume(reply.length);
                chapStep_ = 3;
                return send(writeChapResponsePacket(digest), peer);
            }
            {
                bool success = false;
                reply = parseChapStatus(pending(), success);
                if (reply.result != Parse::kComplete) break;
                consume(reply.length);
                chapStep_ = 0;
                onAuthenticated(success, peer);
                return true;
            }
        case kWaitConnectReply: {
            std::uint8_t code = kReplyGeneralFailure;
            reply = parseConnectReply(pending(), code);
            if (reply.result != Parse::kComplete) break;
            consume(reply.length);
            if (code == kReplySucceeded) {
                state_ = kTunnelOpen;
            } else {
                // A refused CONNECT: whatever the server sends later is dropped.
                state_ = kIdle;
                received_.clear();
            }
            peer.tunnelReady(code);
            return false;
        }
        default:
            received_.clear();
            return false;
    }
    if (reply.result == Parse::kMalformed) fail(peer);
    return false;
}

void G2SocksNegotiation::onMethodSelected(std::uint8_t method, Peer& peer) {
    bool wasOffered = false;
    for (std::uint8_t m : offered_) wasOffered = wasOffered || m == method;
    if (!wasOffered) {
        // 0xFF (no acceptable method), or one the client did not offer.
        fail(peer);
        return;
    }
    method_ = method;
    switch (method) {
        case kChallenge:
            state_ = kAuthenticating;
            chapStep_ = 1;
            send(writeChapAlgorithmsPacket(), peer);
            return;
        case kUserPassword:
            state_ = kAuthenticating;
            send(writeUserPasswordPacket(user_.view(), password_.view()), peer);
            return;
        default:
            state_ = kWaitConnectReply;
            peer.negotiated(true);
            return;
    }
}

void G2SocksNegotiation::onAuthenticated(bool success, Peer& peer) {
    password_.clear();
    chapSecret_.clear();
    if (!success) {
        fail(peer);
        return;
    }
    state_ = kWaitConnectReply;
    peer.negotiated(true);
}

}  // namespace Ovix
