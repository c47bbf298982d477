#pragma once
// The codec of one variant of the recorder protocol. Builders write one
// message into a packet the caller owns; analyze reads one received packet and
// calls the one listener operation its type calls for. This base speaks what
// every connection carries: the echo, the time-sync exchange and the object
// message. An analyzer holds no state of a connection: one object serves any
// number of sessions and threads at once.

#include <array>
#include <cstdint>
#include <memory>

#include "tarvik/PacketRow.h"

namespace Ovix {

class CommonFacade;
class G2Archive;
class G2Object;
class Packet;

// The nine values of a time-sync exchange (R0 to R8). From a request (type
// 111): R0, R1 the requester's time and tick, R2, R3 the local time and tick
// at receipt, R8 the extra value. From a response (type 112): R0 to R3 echoed,
// R4, R5 the responder's time and tick at sending, R6, R7 the local time and
// tick at receipt, R8 the extra value (-1 when absent).
struct TimeSyncRecord {
    std::array<std::uint32_t, 9> values{};

    std::uint32_t& operator[](std::size_t i) { return values[i]; }
    std::uint32_t operator[](std::size_t i) const { return values[i]; }
};

class PacketAnalyzer {
public:
    // Packet types of this base.
    enum Type : std::uint16_t {
        kEchoRequest = 21,
        kEchoReply = 22,
        kTimeSyncRequest = 111,
        kTimeSyncResponse = 112,
        kTimeSyncStart = 120,
        kObject = 5200,
    };

    // Reads the object stored under tag of the archive (a type-5200 body) as
    // the class its content names; null when there is none.
    using ObjectReader = std::unique_ptr<G2Object> (*)(G2Archive& archive, std::int32_t tag);

    PacketAnalyzer() = default;
    virtual ~PacketAnalyzer();
    PacketAnalyzer(const PacketAnalyzer&) = delete;
    PacketAnalyzer& operator=(const PacketAnalyzer&) = delete;

    // packet is complete; its body is read from Packet::seekBody on. A body
    // shorter than its type needs raises G2RangeException (no listener is
    // called); listener exceptions pass through. The base returns true.
    virtual bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener);

    // Whether this analyzer writes packets of type: every type here. An
    // analyzer of a device that lacks a request refuses it, and its sender
    // raises UnsupportedPacketTypeException.
    virtual bool accepts(std::uint16_t type) const;
    // The builder of every row of tarvik/Packets.h: false when the type is
    // not accepted, else the packet is filled with the values (header kind
    // 2, no filler). Callers include tarvik/PacketSchema.h.
    template <class Row, class... Args>
    bool build(Packet& packet, const Args&... args) {
        if (!accepts(Row::kType)) return false;
        PacketSchema::write<Row>(packet, args...);
        return true;
    }

    // Builders: header kind 2, no filler, position 0 afterwards; they return true.
    virtual bool makeEchoReply(Packet& packet, std::uint32_t value);
    virtual bool makeEchoRequest(Packet& packet, std::uint32_t value);
    virtual bool makeObject(Packet& packet, const G2Object& object);
    virtual bool makeTimeSyncResponse(Packet& packet, const TimeSyncRecord& record);
    virtual bool makeTimeSyncRequest(Packet& packet);
    virtual bool makeTimeSyncStart(Packet& packet);

    // The reader of type-5200 objects for the whole process: readEvent
    // unless set otherwise; null hands the listener a null object.
    static void setObjectReader(ObjectReader reader);
    static ObjectReader objectReader();
    // The default reader: the event of the class its code names
    // (G2Event::createFromArchive).
    static std::unique_ptr<G2Object> readEvent(G2Archive& archive, std::int32_t tag);

    // The local time (packed calendar time) and tick the time-sync messages carry.
    static std::uint32_t localTime();
    static std::uint32_t localTick();
};

}  // namespace Ovix
