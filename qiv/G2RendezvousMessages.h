#pragma once
// The messages of the rendezvous service. A client asks a rendezvous server
// to arrange hole punching towards a device (it reports the address its UDP
// socket is mapped to) or a relay; the server answers with the peer's address
// to punch towards, or with the relay server to connect to. Each message
// travels as item 1 of an archive that fills the body of one packet.
//
// Every number is a UINT32 item; a reader keeps the constructor's value of
// a field whose tag is absent. Each message writes its header (tag 1) first,
// then its fields in ascending tag order.

#include <cstdint>

#include "core/record/G2Record.h"
#include "pemra/SocketAddress.h"
#include "records/qiv/G2QivKey.h"

namespace Ovix {

// Packet types of the rendezvous conversation.
namespace G2RendezvousPacket {
enum Type : std::uint16_t {
    kElementRegisterResult = 5401,  // received
    kHolePunchingRequest = 5407,    // sent
    kRelayRequest = 5408,           // sent
    kHolePunchingStart = 5410,      // received
    kRelayStart = 5411,             // received
    kRequestQivStun = 5412,         // received
    kMessage5414 = 5414,            // received: UINT32 items 1 and 2 at the archive's root
    kMessage5415 = 5415,            // received: the body is not read
};
}  // namespace G2RendezvousPacket

// The base of every message: the header under tag 1.
class G2RendezvousMsg : public G2Record<G2RendezvousMsg> {
public:
    class Header : public G2Record<Header> {
    public:
        Header() = default;
        Header(const Header& other) = default;
        Header& operator=(const Header& other) = default;
        static const G2RecordLayout& recordLayout();

        // Always 1 from this client; what a server sends is not looked at.
        std::uint32_t value = 1;
    };

    G2RendezvousMsg() = default;
    G2RendezvousMsg(const G2RendezvousMsg& other) = default;
    G2RendezvousMsg& operator=(const G2RendezvousMsg& other) = default;
    static const G2RecordLayout& recordLayout();

    Header header;
};

// The base of the requests and of the start messages: the device the
// conversation is about. A start message carries the key of its request back.
class G2RendezvousMsgRequest : public G2Record<G2RendezvousMsgRequest, G2RendezvousMsg> {
public:
    G2RendezvousMsgRequest() = default;
    explicit G2RendezvousMsgRequest(const G2QivKey& key) : key(key) {}
    G2RendezvousMsgRequest(const G2RendezvousMsgRequest& other) = default;
    G2RendezvousMsgRequest& operator=(const G2RendezvousMsgRequest& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value11 = 1;
    G2QivKey key;
};

// Packet 5407, sent.
class G2RendezvousMsgHolePunchingRequest : public G2Record<G2RendezvousMsgHolePunchingRequest, G2RendezvousMsgRequest> {
public:
    G2RendezvousMsgHolePunchingRequest() = default;
    // stunServer: the STUN server that made the mapping; mappedAddress: the
    // public address of the UDP socket that will be punched, as it saw it.
    G2RendezvousMsgHolePunchingRequest(const G2QivKey& key, const SocketAddress& stunServer,
                                       const SocketAddress& mappedAddress);
    G2RendezvousMsgHolePunchingRequest(const G2RendezvousMsgHolePunchingRequest& other) = default;
    G2RendezvousMsgHolePunchingRequest& operator=(const G2RendezvousMsgHolePunchingRequest& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value21 = 1;
    SocketAddress stunServer;
    SocketAddress mappedAddress;
};

// Packet 5408, sent.
class G2RendezvousMsgRelayRequest : public G2Record<G2RendezvousMsgRelayRequest, G2RendezvousMsgRequest> {
public:
    G2RendezvousMsgRelayRequest() = default;
    explicit G2RendezvousMsgRelayRequest(const G2QivKey& key);
    G2RendezvousMsgRelayRequest(const G2RendezvousMsgRelayRequest& other) = default;
    G2RendezvousMsgRelayRequest& operator=(const G2RendezvousMsgRelayRequest& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value21 = 1;
};

// Packet 5410, received: result 0 means punch towards peerAddress; any
// other value is a refusal.
class G2RendezvousMsgHolePunchingStart : public G2Record<G2RendezvousMsgHolePunchingStart, G2RendezvousMsgRequest> {
public:
    G2RendezvousMsgHolePunchingStart() = default;
    G2RendezvousMsgHolePunchingStart(const G2RendezvousMsgHolePunchingStart& other) = default;
    G2RendezvousMsgHolePunchingStart& operator=(const G2RendezvousMsgHolePunchingStart& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value21 = 1;
    std::uint32_t result = 0;
    SocketAddress peerAddress;
};

// Packet 5411, received: result 0 means connect to relayServer; any other
// value (an absent result included) is a refusal.
class G2RendezvousMsgRelayStart : public G2Record<G2RendezvousMsgRelayStart, G2RendezvousMsgRequest> {
public:
    G2RendezvousMsgRelayStart() = default;
    G2RendezvousMsgRelayStart(const G2RendezvousMsgRelayStart& other) = default;
    G2RendezvousMsgRelayStart& operator=(const G2RendezvousMsgRelayStart& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value21 = 1;
    std::uint32_t result = 2;
    SocketAddress relayServer;
};

// Packet 5412, received; decoded and otherwise unused.
class G2RendezvousMsgRequestQivStun : public G2Record<G2RendezvousMsgRequestQivStun, G2RendezvousMsgRequest> {
public:
    G2RendezvousMsgRequestQivStun() = default;
    G2RendezvousMsgRequestQivStun(const G2RendezvousMsgRequestQivStun& other) = default;
    G2RendezvousMsgRequestQivStun& operator=(const G2RendezvousMsgRequestQivStun& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value21 = 1;
    SocketAddress address22;
};

// Packet 5401, received; decoded and otherwise unused.
class G2RendezvousMsgElementRegisterResult : public G2Record<G2RendezvousMsgElementRegisterResult, G2RendezvousMsg> {
public:
    G2RendezvousMsgElementRegisterResult() = default;
    G2RendezvousMsgElementRegisterResult(const G2RendezvousMsgElementRegisterResult& other) = default;
    G2RendezvousMsgElementRegisterResult& operator=(const G2RendezvousMsgElementRegisterResult& other) = default;
    static const G2RecordLayout& recordLayout();

    std::uint32_t value11 = 1;
    std::uint32_t value12 = 1;
};

}  // namespace Ovix
