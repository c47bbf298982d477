#pragma once
// Packets a recorder sends during the hello and the login, built byte for
// byte with Packet and G2Archive, with every field settable so that tests can
// send well-formed, unusual and broken replies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/G2String.h"
#include "support/ScriptedDevice.h"
#include "tarvik/G2LoginAuthorities.h"
#include "tarvik/ServerNetworkInfo.h"

namespace Ovix {
class G2Archive;
class G2Object;
class G2OvixDisconnectInfo;
class G2ProductInfo;
class Packet;
}  // namespace Ovix

namespace OvixTest {

constexpr std::uint32_t kProtocolId = 0x198C8C14;

// The archive a hello reply may carry.
struct DeviceInfoArchive {
    bool present = true;
    Ovix::ServerNetworkInfo network;              // item 1
    const Ovix::G2ProductInfo* product = nullptr;  // item 2 when set
    const Ovix::G2Object* status = nullptr;        // item 3 when set
    Ovix::G2String nonce;                          // item 4 when not empty
    Ovix::G2String deviceKey;                      // item 5 when not empty
};

// Types 20 and 25 (accepted form).
struct HelloReply {
    std::uint16_t type = 20;
    std::uint8_t headerKind = 2;
    std::uint32_t protocolId = kProtocolId;
    std::int32_t productType = 6;
    std::int32_t productCode = 1;
    std::string versionText = "0100";  // the first 4 bytes are sent (zero-filled)
    // Type 25 only: the accepted byte and the device's OEM code.
    std::uint8_t accepted = 1;
    std::uint32_t oemCode = 0;
    // Bytes written before the archive (product types 0 and 1 put 20 there).
    std::uint32_t gapBytes = 0;
    DeviceInfoArchive info;
};

// Type 10, header kind 1: 8 zero bytes, identifier, type, code, 4 version
// bytes, 2 zero bytes, then the archive.
struct LegacyHelloReply {
    std::uint32_t protocolId = kProtocolId;
    std::int32_t productType = 1;
    std::int32_t productCode = 1;
    std::string versionText = "0300";
    DeviceInfoArchive info;
};

// Type 3 (or 3002) login reply.
struct LoginReply {
    std::uint16_t type = 3;
    std::uint32_t flags = 1;
    // Written after the flags when set (u32).
    std::optional<std::uint32_t> second = 0u;
    bool withArchive = true;
    Ovix::G2String deviceKey;                                  // item 2 (always when the archive is written)
    std::optional<Ovix::G2LoginAuthorities> authorities;       // item 4
    const Ovix::G2OvixDisconnectInfo* disconnectInfo = nullptr; // item 1 (refusals)
};

Bytes helloReply(const HelloReply& reply);
Bytes legacyHelloReply(const LegacyHelloReply& reply);
// The type-25 refusal: identifier, product type -1, code 0, the version text
// in its counted form, byte 0, u32 -1.
Bytes helloRefusal(const std::string& versionText = "0100");
Bytes loginReply(const LoginReply& reply);
// A type-3 reply whose body is one byte.
Bytes loginReplyByte(std::uint8_t value);
// Packet 5501: result, path, and (when not 0) the reason.
Bytes tunnelResult(std::uint32_t result, std::uint32_t path, std::uint32_t reason = 0);
// Any packet: header kind 1 or 2 and the body as given.
Bytes packetOf(std::uint16_t type, const Bytes& body, std::uint8_t headerKind = 2);
// An object as item 1 of an archive body (types 17, 357, 5200 ...).
Bytes objectPacket(std::uint16_t type, const Ovix::G2Object& object);

// Reading what the client sent.
// The archive in body from offset on, over a packet copy whose positions
// match the client's (the header is kept in front).
class BodyReader {
public:
    explicit BodyReader(const DevicePacket& packet);
    ~BodyReader();
    Ovix::Packet& packet() { return *packet_; }
    // Attaches an archive at the body offset given; throws as the archive does.
    Ovix::G2Archive& archiveAt(std::uint32_t bodyOffset);

private:
    std::unique_ptr<Ovix::Packet> packet_;
    std::unique_ptr<Ovix::G2Archive> archive_;
};

}  // namespace OvixTest
