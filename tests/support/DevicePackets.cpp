#include "support/DevicePackets.h"

#include <cstring>

#include "core/archive/G2Archive.h"
#include "pemra/Packet.h"
#include "product/G2ProductInfo.h"
#include "records/messages/G2OvixDisconnectInfo.h"

namespace OvixTest {

namespace {

Bytes bytesOf(const Ovix::Packet& packet) {
    return Bytes(packet.buffer(), packet.buffer() + packet.totalLength());
}

void writeVersion(Ovix::Packet& packet, const std::string& text) {
    char bytes[4] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 4));
    packet.writeBytes(bytes, 4);
}

void writeInfo(Ovix::Packet& packet, const DeviceInfoArchive& info) {
    if (!info.present) return;
    Ovix::G2Archive archive;
    archive.attach(packet, true);
    archive.writeObject(1, info.network);
    if (info.product != nullptr) archive.writeObject(2, *info.product);
    if (info.status != nullptr) archive.writeObject(3, *info.status);
    if (!info.nonce.isEmpty()) archive.writeObject(4, info.nonce);
    if (!info.deviceKey.isEmpty()) archive.writeObject(5, info.deviceKey);
    archive.detach();
}

}  // namespace

Bytes helloReply(const HelloReply& reply) {
    Ovix::Packet packet;
    packet.begin(reply.type, reply.headerKind);
    packet.writeUInt32(reply.protocolId);
    packet.writeUInt32(static_cast<std::uint32_t>(reply.productType));
    packet.writeUInt32(static_cast<std::uint32_t>(reply.productCode));
    writeVersion(packet, reply.versionText);
    if (reply.type == 25) {
        packet.writeUInt8(reply.accepted);
        packet.writeUInt32(reply.oemCode);
    }
    if (reply.gapBytes > 0) packet.fill(0, reply.gapBytes);
    writeInfo(packet, reply.info);
    packet.end(false);
    return bytesOf(packet);
}

Bytes legacyHelloReply(const LegacyHelloReply& reply) {
    Ovix::Packet packet;
    packet.begin(10, Ovix::Packet::kKind1);
    packet.fill(0, 8);
    packet.writeUInt32(reply.protocolId);
    packet.writeUInt32(static_cast<std::uint32_t>(reply.productType));
    packet.writeUInt32(static_cast<std::uint32_t>(reply.productCode));
    writeVersion(packet, reply.versionText);
    packet.fill(0, 2);
    writeInfo(packet, reply.info);
    packet.end(false);
    return bytesOf(packet);
}

Bytes helloRefusal(const std::string& versionText) {
    Ovix::Packet packet;
    packet.begin(25, Ovix::Packet::kPTypeNew);
    packet.writeUInt32(kProtocolId);
    packet.writeUInt32(0xFFFFFFFFu);
    packet.writeUInt32(0);
    Ovix::G2String(versionText).writeRaw(packet);
    packet.writeUInt8(0);
    packet.writeUInt32(0xFFFFFFFFu);
    packet.end(false);
    return bytesOf(packet);
}

Bytes loginReply(const LoginReply& reply) {
    Ovix::Packet packet;
    packet.begin(reply.type, Ovix::Packet::kPTypeNew);
    packet.writeUInt32(reply.flags);
    if (reply.second.has_value()) packet.writeUInt32(*reply.second);
    if (reply.withArchive) {
        Ovix::G2Archive archive;
        archive.attach(packet, true);
        if (reply.disconnectInfo != nullptr) archive.writeObject(1, *reply.disconnectInfo);
        archive.writeObject(2, reply.deviceKey);
        if (reply.authorities.has_value()) archive.writeObject(4, *reply.authorities);
        archive.detach();
    }
    packet.end(false);
    return bytesOf(packet);
}

Bytes loginReplyByte(std::uint8_t value) { return packetOf(3, Bytes{value}); }

Bytes tunnelResult(std::uint32_t result, std::uint32_t path, std::uint32_t reason) {
    Ovix::Packet packet;
    packet.begin(5501, Ovix::Packet::kPTypeNew);
    packet.writeUInt32(result);
    packet.writeUInt32(path);
    packet.writeUInt32(reason);
    packet.end(false);
    return bytesOf(packet);
}

Bytes packetOf(std::uint16_t type, const Bytes& body, std::uint8_t headerKind) {
    Ovix::Packet packet;
    packet.begin(type, headerKind);
    if (!body.empty()) packet.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
    packet.end(false);
    return bytesOf(packet);
}

Bytes objectPacket(std::uint16_t type, const Ovix::G2Object& object) {
    Ovix::Packet packet;
    packet.begin(type, Ovix::Packet::kPTypeNew);
    {
        Ovix::G2Archive archive;
        archive.attach(packet, true);
        archive.writeObject(1, object);
        archive.detach();
    }
    packet.end(false);
    return bytesOf(packet);
}

BodyReader::BodyReader(const DevicePacket& packet) : packet_(std::make_unique<Ovix::Packet>()) {
    const Bytes all = packet.bytes();
    packet_->setHeaderKind(packet.kind);
    packet_->writeBytes(all.data(), static_cast<std::uint32_t>(all.size()));
    packet_->setTotalLength(static_cast<std::uint32_t>(all.size()));
    packet_->seekBody();
}

BodyReader::~BodyReader() = default;

Ovix::G2Archive& BodyReader::archiveAt(std::uint32_t bodyOffset) {
    archive_ = std::make_unique<Ovix::G2Archive>();
    packet_->seek(packet_->headerSize() + bodyOffset);
    archive_->attach(*packet_, false);
    return *archive_;
}

}  // namespace OvixTest
