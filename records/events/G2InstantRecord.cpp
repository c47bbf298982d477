// Instant recording: the settings with their sub-setting factory, and the
// recording state of a channel.

#include <new>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "records/events/G2InstantRecord.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2InstantRecordSubSetting::recordLayout() {
    using C = G2InstantRecordSubSetting;
    static constexpr G2RecordField kFields[] = {uint8<&C::type>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordSubSetting", kFields);
    return kLayout;
}

const G2RecordLayout& G2InstantRecordSubSettingNvr::recordLayout() {
    using C = G2InstantRecordSubSettingNvr;
    static constexpr G2RecordField kFields[] = {uint32<&C::nvrValue>(22)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordSubSettingNvr", kFields);
    return kLayout;
}

const G2RecordLayout& G2InstantRecordSubSettingRuvo::recordLayout() {
    using C = G2InstantRecordSubSettingRuvo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::ruvoValue1>(22),
        uint32<&C::ruvoValue2>(23),
        uint8<&C::ruvoByte1>(24),
        uint8<&C::ruvoByte2>(25),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordSubSettingRuvo", kFields);
    return kLayout;
}

const G2RecordLayout& G2InstantRecordSubSettingTvi::recordLayout() {
    using C = G2InstantRecordSubSettingTvi;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::tviValue>(22),
        uint8<&C::tviByte1>(23),
        uint8<&C::tviByte2>(24),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordSubSettingTvi", kFields);
    return kLayout;
}

// A type byte with no class, such as 7, still gets an object that keeps 7, so writing it back
// preserves the byte. A type of 0 gives the base with type 0.
std::unique_ptr<G2InstantRecordSubSetting> G2InstantRecordSubSetting::create(std::uint8_t type) {
    switch (type) {
        case kNvr: return std::make_unique<G2InstantRecordSubSettingNvr>();
        case kRuvo: return std::make_unique<G2InstantRecordSubSettingRuvo>();
        case kTvi: return std::make_unique<G2InstantRecordSubSettingTvi>();
        default: return std::make_unique<G2InstantRecordSubSetting>(type);
    }
}

namespace {

std::unique_ptr<G2InstantRecordSubSetting> subSettingForKey(std::int64_t type) {
    // The record kit reads tag 1 as UINT8, so this narrowing cast loses nothing.
    return G2InstantRecordSubSetting::create(static_cast<std::uint8_t>(type));
}

}  // namespace

std::unique_ptr<G2InstantRecordSubSetting> G2InstantRecordSubSetting::createFromArchive(G2Archive& archive,
                                                                                      std::uint8_t tag) {
    return G2RecordKit::createFromArchive<&subSettingForKey>(archive, tag, 1, G2Archive::UINT8);
}

namespace {

// The two check steps head the layout, so a setting without a sub-setting throws before any of its
// fields are written, in either form.
void requireSubSetting(const G2InstantRecordSetting& s) {
    if (s.subSetting == nullptr) {
        throw G2Exception(G2String(u"G2InstantRecordSetting::write()"), 0);
    }
}
void requireSubSettingInArchive(const G2InstantRecordSetting& s, G2Archive&) { requireSubSetting(s); }
void requireSubSettingInRaw(const G2InstantRecordSetting& s, G2Stream&) { requireSubSetting(s); }

// This step is reached only after the raw check earlier in the layout has passed, so subSetting is
// non-null here.
void writeSubSettingRaw(const G2InstantRecordSetting& s, G2Stream& stream) { s.subSetting->writeRaw(stream); }

// The sub-setting's raw form starts with its type byte: the byte picks the
// class, which then reads the whole form. A failure keeps the old one.
void readSubSettingRaw(G2InstantRecordSetting& s, G2Stream& stream) {
    // The start position is kept so the type byte, read once to choose the class, can be read
    // again by that class's own readRaw.
    const std::uint32_t start = stream.position();
    // If the read fails, the stream is not sought back; it stays wherever the failed read stopped.
    try {
        // create returns a unique_ptr, which converts here to the shared_ptr the setting holds.
        std::shared_ptr<G2InstantRecordSubSetting> sub = G2InstantRecordSubSetting::create(stream.readUInt8());
        stream.seek(start);
        sub->readRaw(stream);
        // The setting's sub-setting is replaced only after the whole read has succeeded.
        s.subSetting = std::move(sub);
    } catch (const G2Exception&) {
        // The setting keeps its sub-setting.
    } catch (const std::bad_alloc&) {
        // No memory for the sub-setting: the setting keeps its own.
    }
}

}  // namespace

const G2RecordLayout& G2InstantRecordSetting::recordLayout() {
    using C = G2InstantRecordSetting;
    // The check steps have no read half, so reading never requires a sub-setting. The archive form
    // carries the sub-setting under tag 4 through the type-picking factory, and the raw form uses
    // the step at the end.
    static constexpr G2RecordField kFields[] = {
        step<&requireSubSettingInArchive, nullptr>(),
        rawStep<&requireSubSettingInRaw, nullptr>(),
        int32<&C::channel>(1),
        int64<&C::pre>(2),
        uint32<&C::post>(3),
        slot<&C::subSetting>(4).madeBy<&G2InstantRecordSubSetting::createFromArchive>().guarded(),
        rawStep<&writeSubSettingRaw, &readSubSettingRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordSetting", kFields);
    return kLayout;
}

G2String G2InstantRecordSetting::toString() const {
    return G2String::formatted(u"channel=%d, pre=%lld, post=%u", channel, pre, post);
}

const G2RecordLayout& G2InstantRecordingChannelStatus::recordLayout() {
    using C = G2InstantRecordingChannelStatus;
    // statusValue reads as -1 when tag 9 is absent, which matches its default.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::statusCode>(1),
        int32<&C::channel>(2),
        int64<&C::pre>(3),
        uint32<&C::post>(4),
        boolean<&C::statusFlag1>(5),
        boolean<&C::statusFlag2>(6),
        record<&C::recordedScope>(7),
        uint8<&C::statusByte>(8),
        int32<&C::statusValue>(9).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2InstantRecordingChannelStatus", kFields);
    return kLayout;
}

}  // namespace Ovix
