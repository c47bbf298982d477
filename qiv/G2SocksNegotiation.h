#pragma once
// The client side of a SOCKS version 5 exchange up to the open tunnel: the
// greeting, the method the server selects, the user name and password
// request (or the challenge-response exchange keyed with HMAC-MD5), and the
// CONNECT reply. The CONNECT request itself is sent by the facade's user once
// the negotiation succeeded.
//
// The server's bytes arrive as they come off the stream: a reply may be split
// over several receives and several replies may come in one. The negotiation
// keeps what it has of the reply under way and acts on each reply once it is
// whole; bytes that follow a CONNECT reply which opened the tunnel are kept
// for the caller (takeTunnelBytes). A reply that does not have its form, a
// server that accepts none of the methods offered, and a refused
// authentication end the exchange: the negotiation reports it and asks for the
// connection to be closed.
//
// One connection's negotiation is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2NetworkInfo;

class G2SocksNegotiation {
public:
    enum State : std::int32_t {
        kIdle = 0,              // nothing sent yet, or a refused CONNECT: bytes are dropped
        kGreetingSent = 1,
        kAuthenticating = 2,
        kWaitConnectReply = 3,
        kTunnelOpen = 4,
        kEnded = 5,             // the exchange failed; the connection is being closed
    };
    enum Method : std::uint8_t {
        kNoAuthentication = 0x00,
        kUserPassword = 0x02,
        kChallenge = 0x03,
        kNoAcceptableMethod = 0xFF,
    };
    static constexpr std::uint8_t kVersion = 0x05;
    static constexpr std::uint8_t kCommandConnect = 0x01;
    static constexpr std::uint8_t kUserPasswordVersion = 0x01;
    static constexpr std::uint8_t kChallengeVersion = 0x01;
    // Challenge-response attribute types and the one algorithm offered.
    static constexpr std::uint8_t kAttributeStatus = 0x00;
    static constexpr std::uint8_t kAttributeUserIdentity = 0x02;
    static constexpr std::uint8_t kAttributeChallenge = 0x03;
    static constexpr std::uint8_t kAttributeResponse = 0x04;
    static constexpr std::uint8_t kAttributeAlgorithms = 0x11;
    static constexpr std::uint8_t kAlgorithmHmacMd5 = 0x85;
    // Reply codes: success, and the one reported for a CONNECT reply that does
    // not have its form (a general failure of the server).
    static constexpr std::uint8_t kReplySucceeded = 0x00;
    static constexpr std::uint8_t kReplyGeneralFailure = 0x01;
    // A length byte's limit: user names, passwords and host names above it
    // cannot be sent.
    static constexpr std::size_t kMaxFieldBytes = 255;

    // What the negotiation asks of its connection, in the order things happen.
    class Peer {
    public:
        virtual ~Peer();
        // Queues one message to the server; false when it could not be queued.
        virtual bool sendMessage(const std::vector<std::uint8_t>& message) = 0;
        // The method negotiation and authentication ended.
        virtual void negotiated(bool success) = 0;
        // The CONNECT reply arrived (0: the tunnel is open).
        virtual void tunnelReady(std::uint8_t replyCode) = 0;
        // The exchange failed: close the connection.
        virtual void closeConnection() = 0;
    };

    // How far a reply is in the bytes received.
    enum class Parse { kIncomplete, kMalformed, kComplete };
    struct Reply {
        Parse result = Parse::kIncomplete;
        std::size_t length = 0;  // bytes of the whole reply when complete
    };

    G2SocksNegotiation() = default;
    G2SocksNegotiation(const G2SocksNegotiation&) = delete;
    G2SocksNegotiation& operator=(const G2SocksNegotiation&) = delete;

    State state() const { return state_; }
    std::uint8_t selectedMethod() const { return method_; }

    // Back to idle: the credentials are wiped and what was received is dropped.
    void reset();
    // Keeps the credentials (UTF-8 bytes), offers the methods (00, 02, and 03
    // when the challenge secret is not empty) and returns the greeting; the
    // state becomes "greeting sent". Nothing when a user name or password
    // is too long for its length byte: the greeting is then empty and the
    // state stays idle.
    std::vector<std::uint8_t> start(const G2String& user, const G2Secret& password, const G2Secret& chapSecret);
    // The server's next bytes. Acts on every reply they complete.
    void received(const std::uint8_t* data, std::size_t size, Peer& peer);
    // Bytes that followed the CONNECT reply of an open tunnel (tunnel data).
    std::vector<std::uint8_t> takeTunnelBytes();

    // ---- messages -------------------------------------------------------------------
    static std::vector<std::uint8_t> writeGreetingPacket(const std::vector<std::uint8_t>& methods);
    // Empty when a field is longer than its length byte allows.
    static std::vector<std::uint8_t> writeUserPasswordPacket(std::string_view user, std::string_view password);
    static std::vector<std::uint8_t> writeChapAlgorithmsPacket();
    static std::vector<std::uint8_t> writeChapResponsePacket(const std::vector<std::uint8_t>& digest);
    // The request for the record's address and its relay port (entry 9 of
    // its port list). The address kind decides the form: 0 or -1, an IPv4
    // address in dotted form; 2, a host name. Nothing for a kind that has no
    // address form, or a host name longer than its length byte allows.
    static std::optional<std::vector<std::uint8_t>> writeConnectRequestPacket(const G2NetworkInfo& target);

    // Each reads one server reply from the front of bytes.
    static Reply parseMethodSelection(std::string_view bytes, std::uint8_t& method);
    static Reply parseUserPasswordReply(std::string_view bytes, bool& success);
    static Reply parseChapAlgorithm(std::string_view bytes, std::uint8_t& algorithm);
    static Reply parseChapChallenge(std::string_view bytes, std::string_view& challenge);
    static Reply parseChapStatus(std::string_view bytes, bool& success);
    static Reply parseConnectReply(std::string_view bytes, std::uint8_t& replyCode);

private:
    // Acts on the reply at the front of the bytes received; false when it
    // is not whole yet, or when the exchange ended or needs no more replies.
    bool step(Peer& peer);
    void onMethodSelected(std::uint8_t method, Peer& peer);
    void onAuthenticated(bool success, Peer& peer);
    void fail(Peer& peer);
    bool send(const std::vector<std::uint8_t>& message, Peer& peer);
    void consume(std::size_t length);
    std::string_view pending() const;

    State state_ = kIdle;
    std::uint8_t method_ = kNoAuthentication;
    // Challenge-response: 1 the algorithms offered, 2 the challenge awaited,
    // 3 the status awaited.
    int chapStep_ = 0;
    std::vector<std::uint8_t> offered_;
    G2SecretBytes user_;
    G2SecretBytes password_;
    G2SecretBytes chapSecret_;
    std::vector<std::uint8_t> received_;
};

}  // namespace Ovix
