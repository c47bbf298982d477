// STUN messages on the wire and the STUN endpoint on loopback. The peers are
// plain UDP sockets whose bytes are built and read by hand
// (support/StunTestKit.h); each test has its own 127.0.28.x addresses.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "qiv/G2StunClient.h"
#include "qiv/G2StunMessage.h"
#include "quobra/DatagramSocket.h"
#include "support/ManualTicks.h"
#include "support/StunTestKit.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using std::chrono::milliseconds;

Bytes wireOf(const G2StunMessage& message) {
    G2MemoryStream stream(64, true);
    stream.setByteOrder(G2Stream::kBigEndian);
    message.writeRaw(stream);
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

G2StunMessage messageOf(const Bytes& bytes) {
    G2MemoryStream stream(static_cast<std::uint32_t>(bytes.size()), true);
    if (!bytes.empty()) stream.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder(G2Stream::kBigEndian);
    stream.seek(0);
    G2StunMessage message;
    message.readRaw(stream);
    return message;
}

Bytes idBytes(const G2StunMessage::TransactionId& id) {
    return Bytes(id.begin(), id.end());
}

std::string mappedOf(const G2StunMessage& m, std::uint16_t type = G2StunAttribute::kMappedAddress) {
    const auto* a = m.attributeAs<G2StunAddressAttribute>(type);
    return a ? a->addressText().toNarrow() + ":" + std::to_string(a->port) : std::string("none");
}

// ---- messages ---------------------------------------------------------------------------

TEST(StunMessage, BindingRequestIsTheTwentyByteHeader) {
    G2StunMessage request(G2StunMessage::kBindingRequest);
    request.updateLength();
    const Bytes wire = wireOf(request);
    ASSERT_EQ(wire.size(), 20u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), fromHex("00 01 00 00 21 12 A4 42"));
    EXPECT_EQ(Bytes(wire.begin() + 8, wire.end()), idBytes(request.transactionId));
    // Ids come from the random source, never twice the same.
    EXPECT_NE(G2StunMessage(1).transactionId, request.transactionId);
}

TEST(StunMessage, MappedAddressGoldenBytes) {
    G2StunMessage response;
    response.type = G2StunMessage::kBindingResponse;
    response.transactionId = testId(1);
    G2StunAddressAttribute mapped;
    mapped.family = G2StunAddressAttribute::kFamilyIpv4;
    mapped.port = 3478;
    ASSERT_TRUE(mapped.setAddressText(u"192.0.2.1"));
    response.setAttribute(mapped);
    EXPECT_EQ(response.length, 0) << "setAttribute leaves the length field";
    response.updateLength();
    EXPECT_EQ(response.length, 12);
    const Bytes wire = wireOf(response);
    EXPECT_EQ(toHex(Bytes(wire.begin() + 20, wire.end())), "00 01 00 08 00 01 0d 96 c0 00 02 01");
    EXPECT_EQ(toHex(Bytes(wire.begin(), wire.begin() + 4)), "01 01 00 0c");

    const G2StunMessage back = messageOf(wire);
    EXPECT_EQ(back.type, G2StunMessage::kBindingResponse);
    EXPECT_EQ(back.transactionId, testId(1));
    ASSERT_NE(back.attributeAs<G2StunAddressAttribute>(1), nullptr);
    EXPECT_EQ(*back.attributeAs<G2StunAddressAttribute>(1), mapped);
}

TEST(StunMessage, ErrorCodeGoldenBytesUnpadded) {
    G2StunErrorCodeAttribute code;
    code.errorClass = 4;
    code.number = 1;
    code.reason = u"Bad Request";  // 11 bytes
    EXPECT_EQ(code.valueLength(), 15);
    G2StunMessage error;
    error.type = G2StunMessage::kBindingErrorResponse;
    error.setAttribute(code);
    error.updateLength();
    const Bytes wire = wireOf(error);
    EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()),
              fromHex("00 09 00 0F 00 00 04 01 42 61 64 20 52 65 71 75 65 73 74"));

    const G2StunMessage back = messageOf(wire);
    const auto* read = back.attributeAs<G2StunErrorCodeAttribute>(G2StunAttribute::kErrorCode);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->errorClass, 4);
    EXPECT_EQ(read->number, 1);
    EXPECT_EQ(read->reason, G2String(u"Bad Request"));
}

TEST(StunMessage, CopiesShareTheirAttributesAndSetAttributeStoresACopy) {
    G2StunMessage a(G2StunMessage::kBindingRequest);
    G2StunUint32Attribute change(G2StunAttribute::kChangeRequest, 6);
    a.setAttribute(change);
    change.value = 2;
    EXPECT_EQ(a.attributeAs<G2StunUint32Attribute>(3)->value, 6u);
    a.setAttribute(change);  // replaces the one of the same type
    EXPECT_EQ(a.attributes.size(), 1u);
    const G2StunMessage b = a;
    EXPECT_EQ(b.attribute(3), a.attribute(3));
    EXPECT_EQ(b.transactionId, a.transactionId);
    EXPECT_EQ(a.attributeAs<G2StunAddressAttribute>(3), nullptr) << "wrong class counts as missing";
}

TEST(StunMessage, SupportedTypesAreTheThreeBindingTypes) {
    for (std::uint16_t t : {0x0001, 0x0101, 0x0111}) EXPECT_TRUE(G2StunMessage::isSupportedType(t)) << t;
    for (std::uint16_t t : {0x0000, 0x0002, 0x0113, 0x0003, 0x1101})
        EXPECT_FALSE(G2StunMessage::isSupportedType(t)) << t;
}

struct ReadCase {
    const char* name;
    Bytes datagram;
    bool rangeError;
    std::size_t attributeCount;
    std::string mapped;                        // "none" when absent
    std::optional<std::uint32_t> changeFlags;  // CHANGE-REQUEST value when present
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<ReadCase> readCases() {
    const TransactionId id = testId(7);
    const Bytes mappedA = addressAttribute(1, "192.0.2.1", 3478);
    const Bytes mappedB = addressAttribute(1, "198.51.100.7", 40000);
    const Bytes xorOnly = concat({fromHex("00 20 00 08 00 01"), fromHex("a1 4c e1 ba a5 43")});
    const Bytes ipv6Mapped = concat({fromHex("00 01 00 14 00 02 0d 96"), Bytes(16, 0x20)});
    // CHANGE-REQUEST with 8 value bytes, then a MAPPED-ADDRESS.
    const Bytes longChange = fromHex("00 03 00 08 00 00 00 06 ff ff ff ff");
    // ERROR-CODE of 15 bytes padded to 16, then a MAPPED-ADDRESS.
    const Bytes paddedError = concat({errorCodeAttribute(4, 1, "Bad Request"), Bytes{0}});
    const Bytes unknownPadded = fromHex("80 22 00 05 61 62 63 64 65 00 00 00");
    return {
        {"19 bytes", Bytes(19, 0), true, 0, "none", {}},
        {"header only", stunPacket(0x0101, id), false, 0, "none", {}},
        {"length 12 but 16 attribute bytes",
         stunPacket(0x0101, id, concat({mappedA, fromHex("00 00 00 00")}), 12),
         false,
         0,
         "none",
         {}},
        {"two MAPPED-ADDRESS: the second stays",
         stunPacket(0x0101, id, concat({mappedA, mappedB})),
         false,
         1,
         "198.51.100.7:40000",
         {}},
        {"XOR-MAPPED-ADDRESS only", stunPacket(0x0101, id, xorOnly), false, 0, "none", {}},
        {"IPv6 address length skipped",
         stunPacket(0x0101, id, concat({ipv6Mapped, mappedA})),
         false,
         1,
         "192.0.2.1:3478",
         {}},
        {"CHANGE-REQUEST of 8 advances by 8", stunPacket(0x0001, id, concat({longChange, mappedB})), false, 2,
         "198.51.100.7:40000", 6u},
        {"padded ERROR-CODE then MAPPED",
         stunPacket(0x0111, id, concat({paddedError, mappedA})),
         false,
         2,
         "192.0.2.1:3478",
         {}},
        {"unknown padded attribute then MAPPED",
         stunPacket(0x0101, id, concat({unknownPadded, mappedA})),
         false,
         1,
         "192.0.2.1:3478",
         {}},
        {"value runs past the end", stunPacket(0x0101, id, fromHex("00 01 00 08 00 01 0d 96")), true, 0, "none", {}},
        {"skipped value runs past the end", stunPacket(0x0101, id, fromHex("80 22 ff f0 00 00")), true, 0, "none", {}},
        {"error reason longer than the datagram",
         stunPacket(0x0111, id, fromHex("00 09 ff ff 00 00 04 01")),
         true,
         0,
         "none",
         {}},
        {"ERROR-CODE shorter than 4 skipped",
         stunPacket(0x0111, id, fromHex("00 09 00 02 04 01 00 00")),
         false,
         0,
         "none",
         {}},
        {"trailing bytes fewer than a header",
         stunPacket(0x0101, id, concat({mappedA, fromHex("00 01")})),
         false,
         1,
         "192.0.2.1:3478",
         {}},
    };
}

TEST(StunMessage, ReadingRules) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        if (c.rangeError) {
            EXPECT_THROW(messageOf(c.datagram), G2RangeException);
            continue;
        }
        const G2StunMessage m = messageOf(c.datagram);
        EXPECT_EQ(m.transactionId, testId(7));
        EXPECT_EQ(m.attributes.size(), c.attributeCount);
        EXPECT_EQ(mappedOf(m), c.mapped);
        const auto* change = m.attributeAs<G2StunUint32Attribute>(G2StunAttribute::kChangeRequest);
        EXPECT_EQ(change ? std::optional<std::uint32_t>(change->value) : std::nullopt, c.changeFlags);
    }
}

// ---- the endpoint -----------------------------------------------------------------------

// An endpoint opened on a random port with a recording listener.
struct OpenClient {
    explicit OpenClient(Platform::TickSource& ticks = Platform::systemTicks()) : client(u"Stun:Test", ticks) {
        client.setListener(&recorder, 0);
        port = client.open(nullptr);
    }
    StunRecorder recorder;
    G2StunClient client;
    std::uint16_t port = 0;
};

TEST(StunEndpoint, AnswersBindingRequestsToTheSender) {
    OpenClient c;
    ASSERT_NE(c.port, 0);
    EXPECT_GE(c.port, 5000);
    EXPECT_LE(c.port, 54999);
    UdpPeer peer("127.0.28.10");
    ASSERT_TRUE(peer.ok());
    for (const Bytes& attributes : {Bytes{}, changeRequestAttribute(6), addressAttribute(2, "127.0.28.99", 9)}) {
        const TransactionId id = testId(static_cast<std::uint8_t>(attributes.size()));
        peer.sendTo(stunPacket(0x0001, id, attributes), "127.0.0.1", c.port);
        const std::optional<Datagram> d = peer.receive(milliseconds(5000));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->port, c.port);
        Bytes expected = stunPacket(0x0101, id, addressAttribute(1, "127.0.28.10", peer.port()));
        EXPECT_EQ(toHex(d->bytes), toHex(expected));
    }
    EXPECT_TRUE(c.recorder.events().empty());
}

// An open endpoint on a manual clock that has sent one Binding Request to a
// plain socket on ip (received as first).
struct OneRequest {
    OneRequest(const std::string& ip, std::uint32_t start) : ticks(start), c(ticks), peer(ip) {
        request.updateLength();
        std::copy(request.transactionId.begin(), request.transactionId.end(), id.begin());
        c.client.sendRequest(request, peer.address(), 1000, 7);
        first = peer.receive(milliseconds(5000));
    }
    ManualTicks ticks;
    OpenClient c;
    UdpPeer peer;
    G2StunMessage request{G2StunMessage::kBindingRequest};
    TransactionId id{};
    std::optional<Datagram> first;
};

TEST(StunEndpoint, RetransmitsOnScheduleThenTimesOut) {
    // Starting just below the wrap of the 32-bit tick count.
    OneRequest r("127.0.28.11", 0xFFFFF000u);
    ASSERT_TRUE(r.first.has_value());
    EXPECT_EQ(r.first->bytes, wireOf(r.request));
    EXPECT_EQ(r.c.client.pendingCount(), 1u);
    // Not due before the interval has passed.
    r.ticks.advance(1000);
    EXPECT_FALSE(r.peer.receive(milliseconds(300)).has_value());
    r.ticks.advance(1);
    for (int transmission = 2; transmission <= 8; ++transmission) {
        const std::optional<Datagram> d = r.peer.receive(milliseconds(5000));
        ASSERT_TRUE(d.has_value()) << "transmission " << transmission;
        EXPECT_EQ(d->bytes, wireOf(r.request));
        r.ticks.advance(1001);
    }
    ASSERT_TRUE(r.c.recorder.waitFor(1));
    const auto events = r.c.recorder.events();
    EXPECT_FALSE(events[0].response);
    EXPECT_TRUE(events[0].timedOut);
    EXPECT_EQ(events[0].request.transactionId, r.request.transactionId);
    // The entry goes right after the report.
    EXPECT_TRUE(eventually([&] { return r.c.client.pendingCount() == 0; }));
    r.ticks.advance(5000);
    EXPECT_FALSE(r.peer.receive(milliseconds(300)).has_value()) << "a ninth transmission";
}

TEST(StunEndpoint, ResponseFromAnotherSenderMatchesByTransactionId) {
    OneRequest r("127.0.28.12", 1000);
    ASSERT_TRUE(r.first.has_value());
    UdpPeer other("127.0.28.13");
    const Bytes response = stunPacket(0x0101, r.id, addressAttribute(1, "127.0.0.1", 4242));
    other.sendTo(response, "127.0.0.1", r.c.port);
    ASSERT_TRUE(r.c.recorder.waitFor(1));
    // A duplicate finds no entry any more; a Binding Request after it is
    // answered, so the duplicate has surely been handled.
    other.sendTo(response, "127.0.0.1", r.c.port);
    other.sendTo(stunPacket(0x0001, testId(9)), "127.0.0.1", r.c.port);
    ASSERT_TRUE(other.receive(milliseconds(5000)).has_value());
    const auto events = r.c.recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].response);
    EXPECT_EQ(events[0].sender.address(), G2String(u"127.0.28.13"));
    EXPECT_EQ(mappedOf(events[0].answer), "127.0.0.1:4242");
    EXPECT_EQ(events[0].request.transactionId, r.request.transactionId);
    // The entry goes right after the report.
    EXPECT_TRUE(eventually([&] { return r.c.client.pendingCount() == 0; }));
}

TEST(StunEndpoint, ErrorResponseEndsTheRequestAtOnce) {
    OneRequest r("127.0.28.14", 1000);
    ASSERT_TRUE(r.first.has_value());
    r.peer.sendTo(stunPacket(0x0111, r.id, errorCodeAttribute(4, 0, "Bad Request")), r.first->ip, r.first->port);
    ASSERT_TRUE(r.c.recorder.waitFor(1));
    const auto events = r.c.recorder.events();
    EXPECT_FALSE(events[0].response);
    EXPECT_FALSE(events[0].timedOut);
    // The entry goes right after the report.
    EXPECT_TRUE(eventually([&] { return r.c.client.pendingCount() == 0; }));
    r.ticks.advance(1001);
    EXPECT_FALSE(r.peer.receive(milliseconds(300)).has_value()) << "retransmitted after the error response";
}

// Without opening: datagrams handed in directly.
TEST(StunEndpoint, DispatchesOnlyBindingTypesAndKeepsOneEntryPerId) {
    StunRecorder recorder;
    G2StunClient client(u"Stun:Test");
    client.setListener(&recorder, 0);
    G2StunMessage first(G2StunMessage::kBindingRequest);
    G2StunMessage second = first;
    second.setAttribute(G2StunUint32Attribute(G2StunAttribute::kChangeRequest, 2));
    second.updateLength();
    client.sendRequest(first, SocketAddress(u"127.0.28.15", 3478, false), 1000, 7);
    client.sendRequest(second, SocketAddress(u"127.0.28.15", 3478, false), 1000, 7);
    EXPECT_EQ(client.pendingCount(), 1u);

    TransactionId id{};
    std::copy(first.transactionId.begin(), first.transactionId.end(), id.begin());
    const SocketAddress sender(u"127.0.28.15", 3478, false);
    for (std::uint16_t type : {0x0002, 0x0113}) {
        const Bytes d = stunPacket(type, id);
        client.onDatagram(d.data(), d.size(), sender);
    }
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(client.pendingCount(), 1u);

    const Bytes response = stunPacket(0x0101, id);
    client.onDatagram(response.data(), response.size(), sender);
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_NE(events[0].request.attributeAs<G2StunUint32Attribute>(3), nullptr) << "the first request answered";
    EXPECT_EQ(events[0].request.attributeAs<G2StunUint32Attribute>(3)->value, 2u);
    EXPECT_EQ(client.pendingCount(), 0u);

    const Bytes shortDatagram(19, 0);
    EXPECT_THROW(client.onDatagram(shortDatagram.data(), shortDatagram.size(), sender), G2RangeException);
}

TEST(StunEndpoint, OpenTwiceCloseAndReopenOnTheSamePort) {
    OpenClient c;
    ASSERT_NE(c.port, 0);
    EXPECT_TRUE(c.client.isActive());
    EXPECT_EQ(c.client.open(nullptr), c.port);
    c.client.close();
    EXPECT_FALSE(c.client.isActive());
    EXPECT_EQ(c.client.socket(), nullptr);
    c.client.close();
    // The port last bound is tried first again (nobody else holds it now,
    // unless another program took it in between: then a random one).
    const std::uint16_t again = c.client.open(nullptr);
    EXPECT_NE(again, 0);
    EXPECT_TRUE(c.client.isActive());
}

TEST(StunEndpoint, TakenPortIsReplacedByRandomOnes) {
    UdpPeer holder("0.0.0.0");
    ASSERT_TRUE(holder.ok());
    StunRecorder recorder;
    G2StunClient client(u"Stun:Test");
    client.setListener(&recorder, holder.port());
    const std::uint16_t port = client.open(nullptr);
    ASSERT_NE(port, 0);
    EXPECT_NE(port, holder.port());
    EXPECT_GE(port, 5000);
    EXPECT_LE(port, 54999);
}

TEST(StunEndpoint, OpenFailsAfterAThousandFailedBinds) {
    UdpPeer holder("0.0.0.0");
    ASSERT_TRUE(holder.ok());
    G2StunClient client(u"Stun:Test");
    int draws = 0;
    client.setRandomPortSource([&] {
        ++draws;
        return holder.port();
    });
    client.setListener(nullptr, 0);
    EXPECT_EQ(client.open(nullptr), 0);
    EXPECT_EQ(draws, 1000);
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(client.socket(), nullptr);
}

TEST(StunEndpoint, SharedSocketIsOpenedBoundAndLeftOpenByClose) {
    auto shared = std::make_shared<DatagramSocket>();
    G2StunClient client(u"Stun:Test");
    client.setListener(nullptr, 0);
    const std::uint16_t port = client.open(shared);
    ASSERT_NE(port, 0);
    EXPECT_EQ(shared->boundPort(), port);
    client.close();
    EXPECT_NE(shared->fd(), -1) << "the caller's socket stays open";
    EXPECT_EQ(shared->boundPort(), port);
}

}  // namespace
}  // namespace Ovix
