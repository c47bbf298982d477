// Capability records: remote access, PTZ, audio, archive and live watch.

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"

namespace Ovix {
namespace G2ProductInfoCaps {

using namespace G2RecordKit;
using F = G2RecordField;

const G2RecordLayout& RemoteAccessableCaps::recordLayout() {
    using C = RemoteAccessableCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::extendedLogin>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
        boolean<&C::flag4>(4),
        boolean<&C::flag5>(5),
        boolean<&C::flag6>(6),
        boolean<&C::flag7>(7),
        boolean<&C::flag8>(8),
        boolean<&C::flag9>(9),
        boolean<&C::flag10>(10),
        boolean<&C::flag11>(11),
        boolean<&C::flag12>(12),
        boolean<&C::flag13>(13),
        boolean<&C::flag14>(14),
        uint8<&C::value15>(15),
        uint8<&C::value16>(16),
        uint8<&C::value17>(17),
        uint8<&C::value18>(18).keep(),
        numbers<&C::list19>(19),
        boolean<&C::flag20>(20).absentAs(true),
        boolean<&C::flag21>(21),
        uint8<&C::value22>(22),
        uint8<&C::value23>(23),
        numbers<&C::list24>(24),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RemoteAccessableCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

void RemoteAccessCaps::expandMaskInto(std::uint32_t mask, std::set<std::int32_t>& values) {
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit)) values.insert(static_cast<std::int32_t>(1u << bit));
    }
}

void RemoteAccessCaps::expandMask() { expandMaskInto(mask, maskValues); }

namespace {

// Writing completes maskValues from mask before they go out; reading
// completes them after they came in.
void expandBeforeWrite(const RemoteAccessCaps& caps, G2Archive&) {
    RemoteAccessCaps::expandMaskInto(caps.mask, caps.maskValues);
}
void expandAfterRead(RemoteAccessCaps& caps, G2Archive&) { caps.expandMask(); }
void expandBeforeWriteRaw(const RemoteAccessCaps& caps, G2Stream&) {
    RemoteAccessCaps::expandMaskInto(caps.mask, caps.maskValues);
}
void expandAfterReadRaw(RemoteAccessCaps& caps, G2Stream&) { caps.expandMask(); }

}  // namespace

const G2RecordLayout& RemoteAccessCaps::recordLayout() {
    using C = RemoteAccessCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
        uint8<&C::value5>(5),
        uint8<&C::value6>(6),
        uint32<&C::mask>(7),
        uint8<&C::value8>(8),
        numbers<&C::list9>(9),
        step<&expandBeforeWrite, nullptr>(),
        rawStep<&expandBeforeWriteRaw, nullptr>(),
        numbers<&C::maskValues>(10),
        step<nullptr, &expandAfterRead>(),
        rawStep<nullptr, &expandAfterReadRaw>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteAccessCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& RemotePtzCaps::recordLayout() {
    using C = RemotePtzCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1),
        // Older devices end their raw form after flag1 or inside the list.
        numbers<&C::list2>(2).rawGuarded(),
        uint8<&C::value3>(3).rawTail(F::kTailKeeps),
        uint8<&C::value4>(4).keep().rawTail(F::kTailKeeps),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemotePtzCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

namespace {

// Tag 1 is the older form of mode: a BOOL that stands for mode 4.
void writeLegacyAudio(const RemoteAudioCaps& caps, G2Archive& archive) {
    archive.writeBool(1, caps.mode == 4);
}

void readAudioMode(RemoteAudioCaps& caps, G2Archive& archive) {
    std::uint8_t mode = 0;
    if (archive.readUInt8(2, mode)) {
        caps.mode = mode;
        return;
    }
    bool legacy = false;
    archive.readBool(1, legacy);
    caps.mode = legacy ? 4 : 0;
}

}  // namespace

const G2RecordLayout& RemoteAudioCaps::recordLayout() {
    using C = RemoteAudioCaps;
    static constexpr G2RecordField kFields[] = {
        step<&writeLegacyAudio, nullptr>(),
        uint8<&C::mode>(2).readBy<&readAudioMode>(),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteAudioCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& RemoteArchiveCaps::recordLayout() {
    using C = RemoteArchiveCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteArchiveCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& RemoteWatchCaps::recordLayout() {
    using C = RemoteWatchCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
        uint8<&C::value4>(4).absentAs(1),
        boolean<&C::flag5>(5),
        boolean<&C::flag6>(6),
        uint8<&C::value7>(7),
        uint8<&C::value8>(8),
        numbers<&C::list9>(9),
        uint8<&C::value10>(10),
        uint8<&C::value11>(11),
        uint8<&C::value12>(12),
        uint8<&C::value13>(13),
        numbers<&C::list14>(14),
        uint8<&C::value15>(15),
        uint8<&C::value16>(16),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteWatchCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

}  // namespace G2ProductInfoCaps

}  // namespace Ovix
