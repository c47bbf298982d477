// Upgrade check, upgrade request, status and cancel, and sub-device upgrades.

#include "records/maintenance/G2UpgradeRecords.h"

#include <algorithm>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/record/G2DecodeBudget.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

// ---- the two target forms -----------------------------------------------------------------------

std::optional<G2UpgradeTargetPair> fromLegacyTarget(std::int32_t legacy, std::uint8_t cameraCount) {
    // Widened to a signed 32-bit value so the comparison with legacy is signed. Example with c =
    // 4: 0 gives (3000, 0), 3 gives (4000, 2), 4 gives (4000, 3), 5 gives (9000, 0), 7 gives
    // (9000, 2), -1 gives none.
    const std::int32_t c = cameraCount;
    if (legacy < 0) return std::nullopt;
    if (legacy == 0) return G2UpgradeTargetPair{kUpgradeTargetRecorder, 0};
    if (legacy <= c) return G2UpgradeTargetPair{kUpgradeTargetCamera, legacy - 1};
    return G2UpgradeTargetPair{kUpgradeTargetAnalytics, legacy - c - 1};
}

std::int32_t toLegacyTarget(std::uint32_t kind, std::int32_t index, std::uint8_t cameraCount) {
    // The sums wrap in 32 bits, as the number travels in 32 bits.
    const auto wrapped = [](std::uint32_t value) { return static_cast<std::int32_t>(value); };
    switch (kind) {
        // The recorder has a legacy number only at index 0; (3000, 1) has none.
        case kUpgradeTargetRecorder: return index == 0 ? 0 : -1;
        case kUpgradeTargetCamera:
        // Cameras and encoders share the numbering, so (5000, 2) gives 3 just as (4000, 2) does,
        // and fromLegacyTarget turns 3 back into the camera pair.
        case kUpgradeTargetEncoder: return wrapped(static_cast<std::uint32_t>(index) + 1u);
        // Analytics devices follow the cameras: with c = 4, (9000, 2) gives 2 + 4 + 1 = 7.
        case kUpgradeTargetAnalytics: return wrapped(static_cast<std::uint32_t>(index) + cameraCount + 1u);
        // Any other kind, the unset kind 0 included, has no legacy number.
        default: return -1;
    }
}

void resolveLegacyTarget(std::int32_t& legacyTarget, std::uint32_t& kind, std::int32_t& index,
                         std::uint8_t cameraCount) {
    // The pair counts as unset only in its absent state (0, -1), which absentAs gives a record
    // missing those tags; a record that brought a pair keeps it whatever its legacy number says.
    if (legacyTarget != -1 && kind == 0 && index == -1) {
        // A negative legacy number other than -1 yields no pair and leaves kind and index as they
        // were.
        if (const auto pair = fromLegacyTarget(legacyTarget, cameraCount)) std::tie(kind, index) = *pair;
    }
    legacyTarget = -1;
}

// ---- check ----------------------------------------------------------------------------------------

const G2RecordLayout& G2UpgradeFileInfo::Item::recordLayout() {
    using C = G2UpgradeFileInfo::Item;
    static constexpr G2RecordField kFields[] = {text<&C::text1>(1), text<&C::text2>(2), object<&C::time3>(3)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2UpgradeFileInfo::Item", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UpgradeFileInfo::recordLayout() {
    using C = G2UpgradeFileInfo;
    // absentAs makes tags 3 and 4 read as 0 and -1 when missing, the exact values
    // resolveLegacyTarget tests for an unset pair.
    static constexpr G2RecordField kFields[] = {
        int32<&C::legacyTarget>(1),
        records<&C::items>(2).reset(),
        uint32<&C::targetKind>(3).absentAs(0),
        int32<&C::targetIndex>(4).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UpgradeFileInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UpgradeDeviceInfo::recordLayout() {
    using C = G2UpgradeDeviceInfo;
    // The file info nests as a record under tag 5, with its own legacy number and pair.
    static constexpr G2RecordField kFields[] = {
        text<&C::text1>(1), text<&C::text2>(2), text<&C::text3>(3), int16<&C::number4>(4), record<&C::fileInfo>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UpgradeDeviceInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UpgradeDeviceCheckRequest::recordLayout() {
    using C = G2UpgradeDeviceCheckRequest;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2UpgradeDeviceCheckRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

namespace {

using Response = G2UpgradeDeviceCheckResponse;

// The legacy form of the devices: the entries whose pair has a legacy number.
// A response read but not yet resolved has channelCount 0, so its kind-9000
// entries are numbered as if the recorder had no camera.
void writeLegacyDevices(const Response& r, G2Archive& archive) {
    // Parallel vectors: position i of numbers belongs to position i of infos, so the two tags are
    // written as matching lists.
    std::vector<std::int32_t> numbers;
    std::vector<const G2Object*> infos;
    for (const auto& [pair, info] : r.devices) {
        // Example with channelCount 4: (4000, 0) gives 1, (9000, 1) gives 6, and (3000, 1) gives
        // -1 and is left out.
        const std::int32_t n = toLegacyTarget(pair.first, pair.second, r.channelCount);
        if (n == -1) continue;
        numbers.push_back(n);
        infos.push_back(&info);
    }
    // With no device expressible as a legacy number, tags 1 and 2 are not written at all.
    if (numbers.empty()) return;
    archive.writeInt32Array(1, numbers.data(), static_cast<std::uint32_t>(numbers.size()));
    archive.writeObjects(2, infos.begin(), infos.end());
}

void writeOwnLegacyTarget(const Response& r, G2Archive& archive) {
    // Tag 5 is computed from the pair at write time, so the stored legacyTarget, -1 after
    // resolving, does not decide what is sent.
    archive.writeInt32(5, toLegacyTarget(r.targetKind, r.targetIndex, r.channelCount));
}

// The legacy form counts only when the current one brought no device.
void finishRead(Response& r, G2Archive&) {
    // A reader that got both forms keeps only the current one; legacyDevices survives only when
    // tags 6 to 8 brought nothing.
    if (!r.devices.empty()) r.legacyDevices.clear();
    // channelCount is memory-only, so the read gives it no value; it is zeroed here so a count
    // held before the read does not carry over into the next write.
    r.channelCount = 0;
}

}  // namespace

const G2RecordLayout& G2UpgradeDeviceCheckResponse::recordLayout() {
    using C = G2UpgradeDeviceCheckResponse;
    // Tags 1 and 2 are written only by the first step, since legacyDevices is read-only, and read
    // only into legacyDevices; finishRead comes last, after both device maps have been filled.
    static constexpr G2RecordField kFields[] = {
        step<&writeLegacyDevices, nullptr>(),
        text<&C::text3>(3),
        int8<&C::byte4>(4),
        int32<&C::legacyTarget>(5).writtenBy<&writeOwnLegacyTarget>(),
        map<&C::devices>(6, 7, 8).needsBoth().reset(),
        uint32<&C::targetKind>(9).absentAs(0),
        int32<&C::targetIndex>(10).absentAs(-1),
        map<&C::legacyDevices>(1, 2).equalNonZero().reset().readOnly(),
        uint8<&C::channelCount>(0).memoryOnly(),
        step<nullptr, &finishRead>(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2UpgradeDeviceCheckResponse", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

void G2UpgradeDeviceCheckResponse::resolveLegacyTargets(std::uint8_t cameraCount) {
    // Kept so a later write converts the pairs to legacy numbers with the same count.
    channelCount = cameraCount;
    // Legacy entries are used only when the read brought no current-form device. Example with c =
    // 2: legacy entry 3 becomes (9000, 0), entry 1 becomes (4000, 0).
    if (devices.empty()) {
        for (const auto& [number, info] : legacyDevices) {
            const auto pair = fromLegacyTarget(number, cameraCount);
            // Negative numbers have no pair and the entry is dropped.
            if (!pair) continue;
            G2UpgradeDeviceInfo& stored = devices.insert_or_assign(*pair, info).first->second;
            G2UpgradeFileInfo& file = stored.fileInfo;
            // A nested file info without its own legacy number takes the entry's, so it resolves
            // to the same pair unless it already carries one; e.g. entry 0 gives its file (3000,
            // 0).
            if (file.legacyTarget == -1) file.legacyTarget = number;
            Ovix::resolveLegacyTarget(file.legacyTarget, file.targetKind, file.targetIndex, cameraCount);
        }
    }
    // Cleared in every case, dropped entries included.
    legacyDevices.clear();
    // The response's own target goes through the same rule with the same count.
    Ovix::resolveLegacyTarget(legacyTarget, targetKind, targetIndex, cameraCount);
}

// ---- request, status, cancel --------------------------------------------------------------------

const G2RecordLayout& G2UpgradeDeviceRequest::recordLayout() {
    using C = G2UpgradeDeviceRequest;
    static constexpr G2RecordField kFields[] = {
        int32<&C::legacyTarget>(1),
        text<&C::text2>(2),
        text<&C::text3>(3),
        record<&C::item4>(4),
        uint32<&C::targetKind>(5).absentAs(0),
        int32<&C::targetIndex>(6).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2UpgradeDeviceRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UpgradeDeviceStatus::recordLayout() {
    using C = G2UpgradeDeviceStatus;
    static constexpr G2RecordField kFields[] = {
        int32<&C::legacyTarget>(1),
        int8<&C::byte2>(2),
        boolean<&C::flag3>(3),
        int8<&C::byte4>(4),
        uint32<&C::targetKind>(5).absentAs(0),
        int32<&C::targetIndex>(6).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2UpgradeDeviceStatus", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2UpgradeDeviceCancelResponse::recordLayout() {
    using C = G2UpgradeDeviceCancelResponse;
    static constexpr G2RecordField kFields[] = {
        int8<&C::byte1>(1),
        int32<&C::legacyTarget>(2),
        uint32<&C::targetKind>(3).absentAs(0),
        int32<&C::targetIndex>(4).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2UpgradeDeviceCancelResponse", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

void G2UpgradeDeviceRequest::resolveLegacyTarget(std::uint8_t cameraCount) {
    // The request, status and cancel response each hand their three target members to the shared
    // rule with the caller's camera count.
    Ovix::resolveLegacyTarget(legacyTarget, targetKind, targetIndex, cameraCount);
}
void G2UpgradeDeviceStatus::resolveLegacyTarget(std::uint8_t cameraCount) {
    Ovix::resolveLegacyTarget(legacyTarget, targetKind, targetIndex, cameraCount);
}
void G2UpgradeDeviceCancelResponse::resolveLegacyTarget(std::uint8_t cameraCount) {
    Ovix::resolveLegacyTarget(legacyTarget, targetKind, targetIndex, cameraCount);
}

// ---- sub-device upgrades ---------------------------------------------------------------------

const G2RecordLayout& G2SubDeviceChannels::recordLayout() {
    using C = G2SubDeviceChannels;
    // Keys and channel sets travel under tags 1 and 2; the records derived from this one below add
    // their own tags from 3 up.
    static constexpr G2RecordField kFields[] = {map<&C::channelSets>(1, 2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SubDeviceChannels", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeCheckRequest::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2SubDeviceUpgradeCheckRequest>(u"G2SubDeviceUpgradeCheckRequest", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeCancel::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2SubDeviceUpgradeCancel>(u"G2SubDeviceUpgradeCancel", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeResult::recordLayout() {
    using C = G2SubDeviceUpgradeResult;
    // Tag 3 follows the base's tags 1 and 2; the status record and CheckResponse add nothing to
    // it.
    static constexpr G2RecordField kFields[] = {int32<&C::number3>(3)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SubDeviceUpgradeResult", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeStatus::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2SubDeviceUpgradeStatus>(u"G2SubDeviceUpgradeStatus", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeCheckResponse::CheckResponse::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<CheckResponse>(u"G2SubDeviceUpgradeCheckResponse::CheckResponse", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeCheckResponse::recordLayout() {
    using C = G2SubDeviceUpgradeCheckResponse;
    // Only field: the per-device check responses as nested records under tag 1.
    static constexpr G2RecordField kFields[] = {records<&C::responses>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SubDeviceUpgradeCheckResponse", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SubDeviceUpgradeFileAck::recordLayout() {
    using C = G2SubDeviceUpgradeFileAck;
    static constexpr G2RecordField kFields[] = {uint32<&C::number3>(3), uint32<&C::number4>(4)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SubDeviceUpgradeFileAck", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

namespace {

void writeDataLength(const G2SubDeviceUpgradeFile& file, G2Archive& archive) {
    // The count is data.size() at write time; on read tag 5 is taken inside readData, since this
    // step has no reader.
    archive.writeUInt32(5, file.dataLength());
}

// The block is the BINARY item of exactly the announced length (the block's
// own size when no length is announced); without the item there is no block.
// Only a BINARY item's size has been checked against the stream: an item of
// another type is refused before its size is trusted.
void readData(G2SubDeviceUpgradeFile& file, G2Archive& archive) {
    // Cleared first so a record without tag 6 ends with no bytes instead of keeping old ones.
    file.data.clear();
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    if (!archive.hasItem(6, &type, &size)) return;
    if (type != G2Archive::BINARY) {
        throw G2Exception(G2String(u"G2SubDeviceUpgradeFile::read()"), G2Archive::kTypeMismatch);
    }
    // The item's size is charged to the decode budget before a buffer of that size is allocated.
    G2RecordKit::chargeDecode(size);
    std::uint32_t announced = size;
    // Example: a 512-byte item with tag 5 absent keeps announced at 512 and fills the whole
    // buffer.
    archive.readUInt32(5, announced);
    std::vector<std::uint8_t> bytes(size);
    archive.readBinary(6, bytes.data(), announced);
    // Moved in only after the read returns, so a throw from readBinary leaves data empty.
    file.data = std::move(bytes);
}

}  // namespace

const G2RecordLayout& G2SubDeviceUpgradeFile::recordLayout() {
    using C = G2SubDeviceUpgradeFile;
    // The length step writes tag 5 before the block under tag 6; readData reads both.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::number3>(3),
        uint32<&C::number4>(4),
        step<&writeDataLength, nullptr>(),
        block<&C::data>(6).readBy<&readData>(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SubDeviceUpgradeFile", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
