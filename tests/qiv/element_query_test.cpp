// The gateway element query against a small gateway on loopback
// (support/TestGateway.h), whose replies are built by hand from the wire form.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "qiv/G2QivElementQuerier.h"
#include "qiv/G2QivElementRecords.h"
#include "records/qiv/G2QivProxyConnectionInfo.h"
#include "support/TestGateway.h"
#include "tarvik/ProxyConnectionAccess.h"

namespace Ovix {
namespace {

using namespace OvixTest;
using Clock = std::chrono::steady_clock;

// Tests the gateway element querier against TestGateway on loopback. Each TestGateway takes a
// handler that gets the accepted socket, either answer() with a prebuilt reply or a lambda that
// misbehaves on purpose. Each test points a fresh querier at the gateway with setAddress(), calls
// query(), and checks the result code, the decoded result, lastError() and failure(). Every path
// must end with the connection closed. The request the gateway received is also decoded back from
// the wire, and one test rebuilds a relay record from a result and sends it through a tunnel
// request.
constexpr std::uint32_t kHeaderSize = kGatewayHeaderSize;

// The requester address and NAT type are the values the wire test later reads back from items 3
// and 4 of the request.
G2QivElementQueryInfo lookupOf(const char16_t* name) {
    G2QivElementQueryInfo info;
    info.elementName = name;
    info.requesterAddress = u"192.0.2.55";
    info.requesterNatInfo.natType = G2NatInfo::kNatPortRestrictedCone;
    return info;
}

// Short waits so that failing cases end quickly.
void shortTimeouts(G2QivElementQuerier& querier) { querier.setTimeouts(2000, 4000); }

// A found direct device with address types 0 and 1 and path 2. As the unusable-reply cases show,
// path 1 needs the type-1 address and path 2 the type-0 one.
ResultSpec directDevice() {
    ResultSpec r;
    r.element.addresses = {{0, u"192.0.2.10"}, {1, u"198.51.100.20"}};
    r.element.ports = {{1, 8016}, {2, 10019}};
    r.paths = {2};
    return r;
}

TEST(ElementQuery, Defaults) {
    G2QivElementQuerier querier;
    EXPECT_EQ(querier.waitTimeoutMs(), 10000);
    EXPECT_EQ(querier.totalTimeoutMs(), 30000);
    EXPECT_FALSE(querier.isOpen());
}

TEST(ElementQuery, FoundElementAndTheRequestOnTheWire) {
    TestGateway gateway(answer(resultReply(directDevice())));
    G2QivElementQuerier querier;
    shortTimeouts(querier);
    querier.setAddress(gateway.address(), G2String());
    G2QivElementQueryResult result;
    ASSERT_EQ(querier.query(lookupOf(u"front-door"), result), G2QivElementQuerier::kFound) << querier.lastError().toNarrow();
    // A finished query leaves no connection open and no error text behind.
    EXPECT_FALSE(querier.isOpen());
    EXPECT_TRUE(querier.lastError().isEmpty());

    // The reply version 257 differs from the request's 256, which shows the result is read from
    // the reply.
    EXPECT_EQ(result.version, 257u);
    EXPECT_EQ(result.element.addressByType(0), G2String(u"192.0.2.10"));
    EXPECT_EQ(result.element.addressByType(1), G2String(u"198.51.100.20"));
    EXPECT_EQ(result.element.portByType(1), 8016);
    EXPECT_EQ(result.element.portByType(2), 10019);
    EXPECT_EQ(result.element.identification.toString(), G2String(u"001a2b3c4d5e"));
    EXPECT_EQ(result.element.natInfo.natType, 4);
    EXPECT_EQ(result.element.text2, G2String(u"first"));
    EXPECT_EQ(result.directAddressType(), 0);

    // The request: kind-4 header of type 1024, body = archive with item 1.
    const Bytes request = gateway.request();
    ASSERT_GE(request.size(), kHeaderSize);
    // The fixed six header bytes are compared verbatim.
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 6), (Bytes{0x12, 0xA4, 0x00, 0x01, 0x00, 0x04}));
    // The body length is little-endian in bytes 6 to 9. For example, bytes 0x28 0x00 0x00 0x00
    // give 40, which must equal the bytes after the header.
    const std::uint32_t length = request[6] | (request[7] << 8) | (request[8] << 16) | (std::uint32_t(request[9]) << 24);
    EXPECT_EQ(length, request.size() - kHeaderSize);
    EXPECT_EQ(request[10], 0);
    EXPECT_EQ(request[11], 0);

    // The stream is built over a mutable copy, since the captured request is const.
    Bytes copy = request;
    G2MemoryStream stream(copy.data(), static_cast<std::uint32_t>(copy.size()), static_cast<std::uint32_t>(copy.size()));
    stream.seek(kHeaderSize);
    G2Archive archive;
    archive.attach(stream, false);
    // The request holds nested items: item 1 holds version, name and requester as items 1 to 3,
    // and its item 4 holds the NAT info with the type as item 2.
    archive.pathInto(1);
    std::uint32_t version = 0;
    EXPECT_TRUE(archive.readUInt32(1, version));
    EXPECT_EQ(version, 256u);
    G2String name;
    G2String requester;
    EXPECT_TRUE(archive.readObject(2, name));
    EXPECT_TRUE(archive.readObject(3, requester));
    EXPECT_EQ(name, G2String(u"front-door"));
    EXPECT_EQ(requester, G2String(u"192.0.2.55"));
    archive.pathInto(4);
    std::uint8_t natType = 0;
    EXPECT_TRUE(archive.readUInt8(2, natType));
    EXPECT_EQ(natType, G2NatInfo::kNatPortRestrictedCone);
}

TEST(ElementQuery, RelayTypeThreeFillsTheProxyRecord) {
    ResultSpec r;
    // Type 3 is read as a proxy result. The service list supplies the addresses for service keys 1
    // and 3, and addressOf(2) stays empty because no service 2 is sent.
    r.type = 3;
    r.element.addresses = {{0, u"10.0.0.5"}, {1, u"198.51.100.20"}};
    r.element.ports = {{1, 8016}};
    r.services = {{1, SocketAddress(u"203.0.113.5", 9010, false)}, {3, SocketAddress(u"203.0.113.6", 3478, false)}};
    r.key = u"00ABCDEF";
    r.paths = {1, 3, 4};
    TestGateway gateway(answer(resultReply(r)));
    G2QivElementQuerier querier;
    shortTimeouts(querier);
    querier.setAddress(gateway.address(), G2String());
    G2QivElementQueryResult result;
    ASSERT_EQ(querier.query(lookupOf(u"front-door"), result), G2QivElementQuerier::kFound) << querier.lastError().toNarrow();
    EXPECT_EQ(result.type, G2QivElementQueryResult::kTypeProxy);
    EXPECT_EQ(result.paths, (std::vector<std::uint8_t>{1, 3, 4}));
    EXPECT_EQ(result.key.key, G2String(u"00ABCDEF"));
    EXPECT_EQ(result.addressOf(1).address(), G2String(u"203.0.113.5"));
    EXPECT_EQ(result.addressOf(1).port(), 9010);
    EXPECT_EQ(result.addressOf(3).address(), G2String(u"203.0.113.6"));
    EXPECT_EQ(result.addressOf(3).port(), 3478);
    EXPECT_TRUE(result.addressOf(2).address().isEmpty());

    // The relay connection record the login client builds from it travels
    // whole in the tunnel request.
    G2QivProxyConnectionInfo info;
    // Fills the record the way a login client would, from the result's element, services, key and
    // paths, then serializes it with makeTunnelRequest and reads it back as item 1 of the body.
    info.deviceName = u"front-door";
    info.port = result.element.portByType(1);
    info.address0 = result.element.addressByType(0);
    info.address1 = result.element.addressByType(1);
    info.natInfo = result.element.natInfo;
    info.peerId = result.element.identification;
    info.tunnelAddress = SocketAddress(u"127.0.0.1", 8176, false);
    info.rendezvousServer = result.addressOf(G2QivElementQueryResult::kRendezvousServer);
    info.stunServer = result.addressOf(G2QivElementQueryResult::kStunServer);
    info.key = result.key;
    info.pathOrder = result.paths;
    info.displayName = u"Front door";
    info.mode = G2QivProxyConnectionInfo::kModeLookup;
    Packet packet;
    makeTunnelRequest(packet, info);
    packet.seekBody();
    G2Archive archive;
    archive.attach(packet, false);
    G2QivProxyConnectionInfo back;
    ASSERT_TRUE(archive.readObject(1, back));
    EXPECT_EQ(back.peerId.toString(), G2String(u"001a2b3c4d5e"));
    EXPECT_EQ(back.rendezvousServer.address(), G2String(u"203.0.113.5"));
    EXPECT_EQ(back.stunServer.port(), 3478);
    EXPECT_EQ(back.key.key, G2String(u"00ABCDEF"));
    EXPECT_EQ(back.pathOrder, (std::vector<std::uint8_t>{1, 3, 4}));
    // The private type-0 address travels unchanged, and kModeLookup comes back as 1.
    EXPECT_EQ(back.address0, G2String(u"10.0.0.5"));
    EXPECT_EQ(back.mode, 1);
}

TEST(ElementQuery, ResultCodes) {
    struct Case {
        const char* what;
        std::uint32_t result;
        std::uint8_t type;
        bool withAddress;
        std::uint16_t packetType;
        std::int32_t code;
    };
    // Result 3 maps to 201 and 7 to 202, checked before any address, so a refusal without
    // addresses keeps its code. A found reply counts as found whatever its type byte or packet
    // type says, and a type-3 element needs no direct address.
    const Case kCases[] = {
        {"refused: not registered", 3, 0, true, 1024, 201},
        {"refused: other", 7, 0, true, 1024, 202},
        {"refused without element address", 3, 0, false, 1024, 201},
        {"found whatever the type says", 0, 9, true, 1024, 0},
        {"reply of another packet type", 0, 0, true, 77, 0},
        {"proxy element without direct address", 0, 3, false, 1024, 0},
    };
    // Each case starts from the direct device and changes only the result, the type, the addresses
    // and the reply's packet type.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ResultSpec r = directDevice();
        r.result = c.result;
        r.type = c.type;
        if (!c.withAddress) r.element.addresses.clear();
        TestGateway gateway(answer(resultReply(r, c.packetType)));
        G2QivElementQuerier querier;
        shortTimeouts(querier);
        querier.setAddress(gateway.address(), G2String());
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), c.code) << querier.lastError().toNarrow();
        EXPECT_FALSE(querier.isOpen());
    }
}

// Replies that must never turn into a connect: each is a failed lookup (1).
// An answer that is no lookup reply says so; a reply without a usable
// address is a reply.
TEST(ElementQuery, UnusableRepliesFail) {
    using Failure = G2QivElementClient::Failure;
    struct Case {
        const char* what;
        std::function<Bytes()> reply;
        const char16_t* error;
        Failure failure;
    };
    // Builds a reply factory that copies the address and path lists into the closure, so each case
    // keeps its own data after the table is built.
    const auto withAddresses = [](std::vector<std::pair<std::uint8_t, const char16_t*>> addresses,
                                  std::vector<std::uint8_t> paths) {
        return [addresses, paths] {
            ResultSpec r = directDevice();
            r.element.addresses = addresses;
            r.paths = paths;
            return resultReply(r);
        };
    };
    const char16_t* const kNoAddress = u"QIV element has no address!";
    const Case kCases[] = {
        {"no item 1", [] { return replyPacket([](G2Archive& a) { a.writeUInt32(2, 0); }); },
         u"QIV reply holds no result!", Failure::kNotAReply},
        {"not an archive",
         [] {
             // A correct header announcing 40 bytes, followed by 40 filler bytes that do not form
             // an archive.
             Bytes bytes = kind4Header(1024, 40);
             bytes.resize(bytes.size() + 40, 0x5A);
             return bytes;
         },
         u"G2Archive::readHeader()", Failure::kNotAReply},
        {"empty body", [] { return kind4Header(1024, 0); }, nullptr, Failure::kNotAReply},
        {"a web server's answer",
         [] {
             const std::string text = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
             return Bytes(text.begin(), text.end());
         },
         nullptr, Failure::kNotAReply},
        {"element without addresses", withAddresses({}, {1}), kNoAddress, Failure::kNone},
        {"element without addresses, no paths", withAddresses({}, {}), kNoAddress, Failure::kNone},
        {"address of the used type missing", withAddresses({{0, u"192.0.2.10"}}, {1}), kNoAddress, Failure::kNone},
        {"address \"0\"", withAddresses({{1, u"0"}}, {1}), kNoAddress, Failure::kNone},
        {"address 0.0.0.0", withAddresses({{0, u"0.0.0.0"}, {1, u"198.51.100.20"}}, {2}), kNoAddress,
         Failure::kNone},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TestGateway gateway(answer(c.reply()));
        G2QivElementQuerier querier;
        shortTimeouts(querier);
        querier.setAddress(gateway.address(), G2String());
        G2QivElementQueryResult result;
        // Every case must fail the exchange with some error text. The exact text is compared only
        // where the table gives one.
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kExchangeFailed);
        EXPECT_FALSE(querier.lastError().isEmpty());
        if (c.error != nullptr) {
            EXPECT_EQ(querier.lastError(), G2String(c.error));
        }
        EXPECT_EQ(querier.failure(), c.failure);
        EXPECT_FALSE(querier.isOpen());
    }
}

TEST(ElementQuery, ReplyLengthLimit) {
    // Header and body together may take 10240 bytes; one more is refused
    // before it is read.
    const auto padded = [](std::uint32_t bodyLength) {
        // Sizes the filler so that header plus body come to exactly the requested length, which
        // the 10240 assertion below confirms.
        const Bytes plain = resultReply(directDevice());
        const std::uint32_t fill = bodyLength - static_cast<std::uint32_t>(plain.size() - kHeaderSize) - 10;
        // The filler goes into a separate item 200 next to the normal result, so the reply at the
        // limit still decodes as found.
        return replyPacket([fill](G2Archive& a) {
            writeResult(a, directDevice());
            std::vector<std::uint8_t> filler(fill, 0xEE);
            a.writeBinary(200, filler.data(), fill);
        });
    };
    {
        const Bytes reply = padded(10240 - kHeaderSize);
        ASSERT_EQ(reply.size(), 10240u);
        TestGateway gateway(answer(reply));
        G2QivElementQuerier querier;
        shortTimeouts(querier);
        querier.setAddress(gateway.address(), G2String());
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kFound) << querier.lastError().toNarrow();
    }
    // Besides one byte over the limit, these include 0xFFFFFFFF, whose sum with the header does
    // not fit in 32 bits. Each must be refused from the header alone, or the querier would wait
    // for a body that never comes.
    for (std::uint32_t announced : {10240u - kHeaderSize + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(announced);
        // Only the header is sent: the client must not wait for the body.
        TestGateway gateway(answer(kind4Header(1024, announced)));
        G2QivElementQuerier querier;
        shortTimeouts(querier);
        querier.setAddress(gateway.address(), G2String());
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kExchangeFailed);
        EXPECT_EQ(querier.lastError(), G2String(u"QIV reply is too long!"));
    }
}

TEST(ElementQuery, NoConnection) {
    // An unresolved gateway address: no connection is tried.
    {
        // The .invalid name does not resolve, so the query fails before any connect. The gateway
        // text is still stored as given.
        G2QivElementQuerier querier;
        querier.setAddress(SocketAddress(G2String(u"gateway.invalid"), 9000, false), G2String(u"text"));
        EXPECT_TRUE(querier.gatewayAddress().isUnresolved());
        EXPECT_EQ(querier.gatewayText(), G2String(u"text"));
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kNoConnection);
        EXPECT_EQ(querier.lastError(), G2String(u"Invalid QIV Gateway Service address!"));
    }
    // Nobody listens on the port.
    {
        std::uint16_t port = 0;
        {
            // Opening and closing a gateway yields a port that was just free, so the connect is
            // refused. failure() stays kNone because no exchange started.
            TestGateway closed([](TestGateway&, int) {});
            port = closed.port();
        }
        G2QivElementQuerier querier;
        shortTimeouts(querier);
        querier.setAddress(SocketAddress(G2String(u"127.0.0.1"), port, false), G2String());
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kNoConnection);
        EXPECT_EQ(querier.failure(), G2QivElementClient::Failure::kNone);
        EXPECT_FALSE(querier.isOpen());
    }
}

TEST(ElementQuery, SilentGatewayTimesOut) {
    // Polls in 20 ms slices until the test stops the gateway or the socket turns readable, without
    // ever writing. The 200 ms wait bound then yields kNoAnswer.
    TestGateway gateway([](TestGateway& g, int fd) {
        // Accepts the request and never answers.
        while (!g.stopping() && !g.readable(fd, 20)) {
        }
    });
    G2QivElementQuerier querier;
    querier.setTimeouts(200, 5000);
    querier.setAddress(gateway.address(), G2String());
    G2QivElementQueryResult result;
    EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kExchangeFailed);
    EXPECT_EQ(querier.lastError(), G2String(u"Unable to wait for QIV reply from server!"));
    EXPECT_EQ(querier.failure(), G2QivElementClient::Failure::kNoAnswer);
    EXPECT_FALSE(querier.isOpen());
}

TEST(ElementQuery, DribblingGatewayMeetsTheOverallDeadline) {
    // One byte every 50 ms keeps every single wait short; only the deadline
    // for the whole query ends it.
    TestGateway gateway([](TestGateway& g, int fd) {
        // Sends the reply one byte at a time and stops as soon as the client's side becomes
        // readable, for example when it closes, or the gateway is stopping.
        const Bytes reply = resultReply(directDevice());
        for (std::uint8_t b : reply) {
            if (g.stopping() || g.readable(fd, 50)) return;
            if (!sendAllTo(fd, &b, 1)) return;
        }
    });
    G2QivElementQuerier querier;
    // Each 50 ms gap is well inside the 300 ms wait, so only the 600 ms overall bound can end the
    // query. The 5 s check shows it did.
    querier.setTimeouts(300, 600);
    querier.setAddress(gateway.address(), G2String());
    G2QivElementQueryResult result;
    const auto start = Clock::now();
    EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kExchangeFailed);
    EXPECT_EQ(querier.failure(), G2QivElementClient::Failure::kNoAnswer);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(ElementQuery, GatewayClosesWithoutAnswer) {
    // Closing the write side gives the querier end of stream without any reply bytes, which it
    // reports as kClosed with its own error text.
    TestGateway gateway([](TestGateway&, int fd) { ::shutdown(fd, SHUT_WR); });
    G2QivElementQuerier querier;
    shortTimeouts(querier);
    querier.setAddress(gateway.address(), G2String());
    G2QivElementQueryResult result;
    EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kExchangeFailed);
    EXPECT_EQ(querier.lastError(), G2String(u"Connection closed!"));
    EXPECT_EQ(querier.failure(), G2QivElementClient::Failure::kClosed);
}

// One querier is pointed at a new gateway and address on each pass. Both queries must succeed, so
// nothing from the first exchange may block the second.
TEST(ElementQuery, QuerierCanBeUsedAgain) {
    G2QivElementQuerier querier;
    shortTimeouts(querier);
    for (int i = 0; i < 2; ++i) {
        TestGateway gateway(answer(resultReply(directDevice())));
        querier.setAddress(gateway.address(), G2String());
        G2QivElementQueryResult result;
        EXPECT_EQ(querier.query(lookupOf(u"x"), result), G2QivElementQuerier::kFound) << i;
    }
}

}  // namespace
}  // namespace Ovix
