// Events: the base, the factory by code, the device event kinds, the
// people-counting events and the network alarm with its information exchange.

#include <new>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2RecordFields.h"
#include "records/events/G2DeviceEvents.h"
#include "records/events/G2Event.h"
#include "records/events/G2NetworkAlarm.h"
#include "records/events/G2VAEvents.h"

namespace Ovix {

using namespace G2RecordKit;
using F = G2RecordField;

// ---- the base and the factory ----------------------------------------------------------------

const G2RecordLayout& G2Event::recordLayout() {
    using C = G2Event;
    // Tags 1 to 7 belong to the base; every derived event's layout in this file starts at tag 22,
    // or at 42 for the two people-counting kinds, so derived tags never collide with these.
    static constexpr G2RecordField kFields[] = {
        int32<&C::code>(1),
        uint32<&C::parameter>(2),
        record<&C::spot>(3),
        G2RecordKit::text<&C::text>(4),
        record<&C::channelSet>(5),
        uint8<&C::extraByte>(6).absentAs(0).rawTail(F::kTailResets),
        uint16<&C::extraWord>(7).absentAs(kNoExtraWord).rawTail(F::kTailResets),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2Event", kFields);
    return kLayout;
}

std::uint32_t G2Event::hashCode() const {
    // A negative code casts to a large unsigned key, but as a signed value it is below 1100000000,
    // so it still takes one of the multiplying branches.
    const auto key = static_cast<std::uint32_t>(code);
    if (code >= 1100000000) return key;
    // For example, code 302 with parameter 5 gives 302 × 1032 + 5 = 311664 + 5 = 311669.
    if ((parameter & 0xFFFFu) <= 0xFFFCu) return key * 1032u + parameter;
    // Only the low 16 bits choose this branch, but the whole parameter is subtracted. With
    // kNoParameter and code 302: 311664 − 65535 − 64503 = 181626. With code 0 the result wraps to
    // 4294967296 − 130038 = 4294837258.
    return key * 1032u - parameter - 64503u;
}

namespace {

// eventForCode calls this only for codes 800000 to 800002. All three are handled here, so the null
// return is never reached from that path.
std::unique_ptr<G2Event> createPeopleCountEvent(std::int32_t code) {
    if (code == G2PeopleCountSetupEvent::kCode) return std::make_unique<G2PeopleCountSetupEvent>(G2Event::kNoParameter, 0, 0);
    if (code == 800001 || code == 800002) return std::make_unique<G2PeopleCountEvent>(0, G2Event::kNoParameter, 0, 0);
    return nullptr;
}

// The tests below don't overlap, so each code matches at most one of them. Only the final fallback
// stores the requested code. The kind classes start with their own kCode or 0 until a read fills
// tag 1.
std::unique_ptr<G2Event> eventForCode(std::int32_t code) {
    if (code == G2TextInEvent::kCode) return std::make_unique<G2TextInEvent>();
    // Disk events cover 200000 to 200012 inclusive, except 200008. For example, 200007 and 200009
    // are disk events, while 200008 falls through to a plain G2Event.
    if (code >= 200000 && code <= 200012 && code != 200008) return std::make_unique<G2DiskEvent>();
    if (code == G2UserDefinedEvent::kCode) return std::make_unique<G2UserDefinedEvent>(0, G2Event::kNoParameter, 0);
    if (code == G2GpsEvent::kCode) return std::make_unique<G2GpsEvent>();
    if (code >= 1210000000 && code <= 1210000003) return std::make_unique<G2MalvoEvent>();
    if (G2Event::isNetworkAlarmCode(code)) return std::make_unique<G2NetworkAlarmEvent>();
    if (G2Event::isCameraRecordBadCode(code)) return std::make_unique<G2CameraRecordBadEvent>();
    if (G2Event::isPeopleCountCode(code)) return createPeopleCountEvent(code);
    if (code == G2AnprEvent::kCode) return std::make_unique<G2AnprEvent>(G2Event::kNoParameter);
    if (G2Event::isNfoCode(code)) return std::make_unique<G2NfoEvent>();
    if (code == G2SystemLogEvent::kCode) return std::make_unique<G2SystemLogEvent>(0);
    return std::make_unique<G2Event>(code, G2Event::kNoParameter, 0, G2Event::kNoExtraWord);
}

// Narrows the 64-bit key that the record kit passes in. createFromArchive reads that key as INT32,
// so it always fits.
std::unique_ptr<G2Event> eventForKey(std::int64_t code) { return G2Event::createForCode(static_cast<std::int32_t>(code)); }

}  // namespace

// Only allocation failure becomes null; anything else a constructor throws reaches the caller.
std::unique_ptr<G2Event> G2Event::createForCode(std::int32_t code) {
    try {
        return eventForCode(code);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<G2Event> G2Event::createFromArchive(G2Archive& archive, std::uint8_t tag) {
    return G2RecordKit::createFromArchive<&eventForKey>(archive, tag, 1, G2Archive::INT32);
}

// ---- device event kinds ----------------------------------------------------------------------

const G2RecordLayout& G2TextInEvent::recordLayout() {
    using C = G2TextInEvent;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::textInKind>(22),
        uint8<&C::textInOption>(23),
        numbers<&C::textData>(24),
        uint16<&C::textInNumber>(25).reset(),
        boolean<&C::textInFlag>(26).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2TextInEvent", kFields);
    return kLayout;
}

bool G2TextInEvent::isValid() const { return spot.isValid() && !textData.empty(); }

void G2TextInEvent::clear() {
    spot.clear();
    textData.clear();
}

const G2RecordLayout& G2DiskEvent::recordLayout() {
    using C = G2DiskEvent;
    static constexpr G2RecordField kFields[] = {
        int32<&C::diskValue1>(22),
        int32<&C::diskValue2>(23),
        int32<&C::diskValue3>(24).rawTail(F::kTailKeeps),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DiskEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2UserDefinedEvent::recordLayout() {
    using C = G2UserDefinedEvent;
    static constexpr G2RecordField kFields[] = {uint16<&C::userValue>(22).reset().rawTail(F::kTailResets)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UserDefinedEvent", kFields);
    return kLayout;
}

namespace {

// The flag travels negated (a BOOL true for 0, a byte 1 for 0) and is left
// out when it is 2; a reader without it takes 2.
void writeGpsFlag(const G2GpsEvent& e, G2Archive& archive) {
    // Any flag other than 0 or 2 is written as false, so it reads back as 1. For example, a flag
    // of 3 comes back as 1.
    if (e.gpsFlag != G2GpsEvent::kFlagNotSent) archive.writeBool(28, e.gpsFlag == 0);
}

void readGpsFlag(G2GpsEvent& e, G2Archive& archive) {
    bool set = false;
    // When readBool returns false, tag 28 was absent and set is ignored, so the flag becomes
    // kFlagNotSent.
    e.gpsFlag = archive.readBool(28, set) ? (set ? 0 : 1) : G2GpsEvent::kFlagNotSent;
}

void writeGpsFlagRaw(const G2GpsEvent& e, G2Stream& stream) {
    // The raw form uses a byte instead of a BOOL but keeps the same negation: flag 0 writes 1, and
    // any other flag except 2 writes 0.
    if (e.gpsFlag != G2GpsEvent::kFlagNotSent) stream.writeUInt8(e.gpsFlag == 0 ? 1 : 0);
}

void readGpsFlagRaw(G2GpsEvent& e, G2Stream& stream) {
    // A stream with no bytes left at this point reads as not sent, so a raw form that ends before
    // the byte still reads.
    if (stream.remaining() <= 0) {
        e.gpsFlag = G2GpsEvent::kFlagNotSent;
        return;
    }
    // Any nonzero byte counts as set: both 1 and 7 give flag 0.
    e.gpsFlag = stream.readUInt8() == 0 ? 1 : 0;
}

}  // namespace

const G2RecordLayout& G2GpsEvent::recordLayout() {
    using C = G2GpsEvent;
    // Tag 28 is written and read by the two step pairs, because the stored value is the negated
    // BOOL or byte rather than gpsFlag itself.
    static constexpr G2RecordField kFields[] = {
        float32<&C::gpsValue1>(22),
        float32<&C::gpsValue2>(23),
        float32<&C::gpsValue3>(24),
        float32<&C::gpsValue4>(25),
        object<&C::gpsTime>(26),
        numbers<&C::gpsData>(27).reset(),
        step<&writeGpsFlag, &readGpsFlag>(),
        rawStep<&writeGpsFlagRaw, &readGpsFlagRaw>(),
        uint8<&C::gpsFlag>(28).memoryOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2GpsEvent", kFields);
    return kLayout;
}

bool G2GpsEvent::isValid() const { return spot.isValid(); }

void G2GpsEvent::clear() {
    spot.clear();
    gpsValue1 = gpsValue2 = gpsValue3 = gpsValue4 = 0;
    gpsTime.setInvalid();
    gpsData.clear();
}

namespace {

// Without the first pair the event carries none of its five bytes.
void zeroMalvoWithoutFirstPair(G2MalvoEvent& e, G2Archive& archive) {
    // Only tag 22 is checked. If 23 or 24 is present but 22 is absent, the values just read for
    // them are discarded as well.
    if (archive.hasItem(22)) return;
    e.malvoBytes1 = {};
    e.malvoByte = 0;
    e.malvoBytes2 = {};
}

}  // namespace

const G2RecordLayout& G2MalvoEvent::recordLayout() {
    using C = G2MalvoEvent;
    // The zeroing step comes last, so it runs after all three fields have been read. It has no
    // write half.
    static constexpr G2RecordField kFields[] = {
        fixedNumbers<&C::malvoBytes1>(22).rawTail(F::kTailResets),
        uint8<&C::malvoByte>(23).rawTail(F::kTailResets),
        fixedNumbers<&C::malvoBytes2>(24).rawTail(F::kTailResets),
        step<nullptr, &zeroMalvoWithoutFirstPair>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2MalvoEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2CameraRecordBadEvent::recordLayout() {
    using C = G2CameraRecordBadEvent;
    static constexpr G2RecordField kFields[] = {uint32<&C::recordBadValue>(22)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CameraRecordBadEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2AnprEvent::recordLayout() {
    using C = G2AnprEvent;
    static constexpr G2RecordField kFields[] = {
        record<&C::recognitionSpot>(22),
        record<&C::carBox>(23),
        record<&C::plateBox>(24),
        G2RecordKit::text<&C::plateNumber>(25),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2AnprEvent", kFields);
    return kLayout;
}

G2String G2AnprEvent::toString() const {
    return G2String::formatted(u"{ \"recognitionSpot\": %@, \"carBox\": %@, \"plateBox\": %@, \"plateNumber\": %@ }",
                               recognitionSpot, carBox, plateBox, plateNumber);
}

const G2RecordLayout& G2NfoEvent::recordLayout() {
    using C = G2NfoEvent;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::nfoText>(22),
        uint32<&C::nfoValue1>(23),
        uint32<&C::nfoValue2>(24),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NfoEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2SystemLogEvent::recordLayout() {
    using C = G2SystemLogEvent;
    static constexpr G2RecordField kFields[] = {uint8<&C::logKind>(22), uint32<&C::logValue>(23)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SystemLogEvent", kFields);
    return kLayout;
}

// ---- people counting ------------------------------------------------------------------------

const G2RecordLayout& G2VAEvent::recordLayout() {
    using C = G2VAEvent;
    static constexpr G2RecordField kFields[] = {uint32<&C::vaValue1>(22), uint32<&C::vaValue2>(23)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VAEvent", kFields);
    return kLayout;
}

namespace {

// The frame is cleared together with the buffer release, so the frame is never left pointing into
// a buffer the event no longer holds.
void dropSnapshot(G2PeopleCountSetupEvent& e) {
    e.snapshot.clear();
    e.snapshotBuffer.reset();
}
void dropSnapshotBeforeRead(G2PeopleCountSetupEvent& e, G2Archive&) { dropSnapshot(e); }
void dropSnapshotBeforeReadRaw(G2PeopleCountSetupEvent& e, G2Stream&) { dropSnapshot(e); }

// The payload a read left pointing into the packet becomes the event's own.
void keepSnapshot(G2PeopleCountSetupEvent& e) {
    G2Frame& frame = e.snapshot;
    // A still with no data or a zero size leaves nothing to copy, and snapshotBuffer stays as
    // dropSnapshot left it.
    if (frame.data == nullptr || frame.index.dataSize == 0) return;
    // Copies dataSize bytes (for example, a 4096-byte still) out of the packet into a shared,
    // immutable vector.
    auto buffer = std::make_shared<const std::vector<std::uint8_t>>(frame.data, frame.data + frame.index.dataSize);
    // The pointer is taken from buffer before the move. Moving the shared_ptr leaves the vector
    // and its data in place, so the frame stays valid afterwards.
    frame.setData(frame.index.dataSize, buffer->data());
    e.snapshotBuffer = std::move(buffer);
}
void keepSnapshotAfterRead(G2PeopleCountSetupEvent& e, G2Archive&) { keepSnapshot(e); }
void keepSnapshotAfterReadRaw(G2PeopleCountSetupEvent& e, G2Stream&) { keepSnapshot(e); }

}  // namespace

const G2RecordLayout& G2PeopleCountSetupEvent::recordLayout() {
    using C = G2PeopleCountSetupEvent;
    // The drop steps come first and the keep steps last, so each read starts without the old still
    // and ends owning the new one. The snapshot is listed twice, once per form: it sits after the
    // polygon in the archive form and after setupPoint2 in the raw form.
    static constexpr G2RecordField kFields[] = {
        step<nullptr, &dropSnapshotBeforeRead>(),
        rawStep<nullptr, &dropSnapshotBeforeReadRaw>(),
        record<&C::setupPolygon>(42),
        record<&C::snapshot>(47).archiveOnly(),
        record<&C::setupLine1>(48),
        record<&C::setupPoint1>(49),
        record<&C::setupPoint2>(50),
        record<&C::snapshot>(47).rawOnly().noEquality(),
        record<&C::setupRectangle>(51),
        record<&C::setupLine2>(52),
        float32<&C::setupValue>(53),
        step<nullptr, &keepSnapshotAfterRead>(),
        rawStep<nullptr, &keepSnapshotAfterReadRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PeopleCountSetupEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2PeopleCountEvent::recordLayout() {
    using C = G2PeopleCountEvent;
    static constexpr G2RecordField kFields[] = {uint32<&C::countValue>(42)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2PeopleCountEvent", kFields);
    return kLayout;
}

// ---- network alarms -----------------------------------------------------------------------

const G2RecordLayout& G2NetworkAlarmEvent::recordLayout() {
    using C = G2NetworkAlarmEvent;
    // The tags jump from 24 to 26; tag 25 is not among them.
    static constexpr G2RecordField kFields[] = {
        fixedNumbers<&C::alarmBytes>(22),
        int32<&C::alarmNumber>(23),
        object<&C::alarmTime>(24),
        int64<&C::alarmId>(26),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NetworkAlarmEvent", kFields);
    return kLayout;
}

const G2RecordLayout& G2NetworkAlarmInfoRequest::recordLayout() {
    using C = G2NetworkAlarmInfoRequest;
    // The request and the response nest a whole network alarm event. They are not events
    // themselves, so their own tags start at 1.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::infoKind>(1),
        record<&C::alarmEvent>(2),
        uint32<&C::infoValue>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NetworkAlarmInfoRequest", kFields);
    return kLayout;
}

const G2RecordLayout& G2NetworkAlarmInfoResponse::recordLayout() {
    using C = G2NetworkAlarmInfoResponse;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::infoKind>(1),
        uint16<&C::infoStatus>(2),
        record<&C::alarmEvent>(3),
        uint32<&C::infoValue>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2NetworkAlarmInfoResponse", kFields);
    return kLayout;
}

}  // namespace Ovix
