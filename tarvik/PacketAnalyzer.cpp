#include "tarvik/PacketAnalyzer.h"

#include <atomic>

#include "core/archive/G2Archive.h"
#include "core/time/G2Time.h"
#include "pemra/Packet.h"
#include "records/events/G2Event.h"
#include "platform/Ticks.h"
#include "tarvik/CommonFacade.h"

namespace Ovix {

namespace {

std::atomic<PacketAnalyzer::ObjectReader> g_objectReader{&PacketAnalyzer::readEvent};

}  // namespace

std::unique_ptr<G2Object> PacketAnalyzer::readEvent(G2Archive& archive, std::int32_t tag) {
    return G2Event::createFromArchive(archive, static_cast<std::uint8_t>(tag));
}

PacketAnalyzer::~PacketAnalyzer() = default;

bool PacketAnalyzer::accepts(std::uint16_t /*type*/) const { return true; }

void PacketAnalyzer::setObjectReader(ObjectReader reader) { g_objectReader.store(reader); }

PacketAnalyzer::ObjectReader PacketAnalyzer::objectReader() { return g_objectReader.load(); }

std::uint32_t PacketAnalyzer::localTime() { return G2Time::now().packedValue(); }

std::uint32_t PacketAnalyzer::localTick() { return Platform::tickCount(); }

bool PacketAnalyzer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    const std::uint16_t type = packet.type();
    switch (type) {
        case kEchoRequest: {
            packet.seekBody();
            const std::uint32_t value = packet.readUInt32();
            listener.onEchoRequest(handle, value);
            break;
        }
        case kEchoReply: {
            packet.seekBody();
            const std::uint32_t value = packet.readUInt32();
            listener.onEchoReply(handle, value);
            break;
        }
        case kTimeSyncRequest: {
            packet.seekBody();
            TimeSyncRecord record;
            record[8] = 0xFFFFFFFFu;
            record[2] = localTime();
            record[3] = localTick();
            record[0] = packet.readUInt32();
            record[1] = packet.readUInt32();
            listener.onTimeSyncRequest(handle, record);
            break;
        }
        case kTimeSyncResponse: {
            packet.seekBody();
            TimeSyncRecord record;
            record[8] = 0xFFFFFFFFu;
            record[6] = localTime();
            record[7] = localTick();
            for (std::size_t i = 0; i < 6; ++i) record[i] = packet.readUInt32();
            if (packet.remaining() == 4) record[8] = packet.readUInt32();
            listener.onTimeSyncResponse(handle, record);
            break;
        }
        case kTimeSyncStart:
            listener.onTimeSyncStart(handle);
            break;
        case kObject: {
            packet.seekBody();
            G2Archive archive;
            archive.attach(packet, false);
            std::unique_ptr<G2Object> object;
            if (const ObjectReader reader = objectReader(); reader != nullptr) object = reader(archive, 1);
            listener.onObject(handle, object.get());
            break;
        }
        default:
            listener.onUnknownPacket(handle, packet);
            break;
    }
    return true;
}

bool PacketAnalyzer::makeEchoReply(Packet& packet, std::uint32_t value) {
    packet.begin(kEchoReply, Packet::kPTypeNew);
    packet.writeUInt32(value);
    packet.end(false);
    return true;
}

bool PacketAnalyzer::makeEchoRequest(Packet& packet, std::uint32_t value) {
    packet.begin(kEchoRequest, Packet::kPTypeNew);
    packet.writeUInt32(value);
    packet.end(false);
    return true;
}

bool PacketAnalyzer::makeObject(Packet& packet, const G2Object& object) {
    packet.begin(kObject, Packet::kPTypeNew);
    {
        G2Archive archive;
        archive.attach(packet, true);
        archive.writeObject(1, object);
        archive.detach();
    }
    // The archive leaves the position wherever its last write was; the
    // packet ends after its last byte.
    packet.seek(packet.size());
    packet.end(false);
    return true;
}

bool PacketAnalyzer::makeTimeSyncResponse(Packet& packet, const TimeSyncRecord& record) {
    packet.begin(kTimeSyncResponse, Packet::kPTypeNew);
    for (std::size_t i = 0; i < 4; ++i) packet.writeUInt32(record[i]);
    packet.writeUInt32(localTime());
    packet.writeUInt32(localTick());
    packet.writeUInt32(record[8]);
    packet.end(false);
    return true;
}

bool PacketAnalyzer::makeTimeSyncRequest(Packet& packet) {
    packet.begin(kTimeSyncRequest, Packet::kPTypeNew);
    packet.writeUInt32(localTime());
    packet.writeUInt32(localTick());
    packet.end(false);
    return true;
}

bool PacketAnalyzer::makeTimeSyncStart(Packet& packet) {
    packet.begin(kTimeSyncStart, Packet::kPTypeNew);
    packet.end(false);
    return true;
}

}  // namespace Ovix
