// The recorder kinds: DVR, hybrid recorder and network recorder.

#include "product/kinds/G2ProductInfoRecorders.h"

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;

// ---- DVR ----------------------------------------------------------------------------

G2ProductInfo_DVR::G2ProductInfo_DVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                     const G2String& name)
    : G2ProductInfo_VideoServer(vendor, 1000, oem, name) {
    // Runs after the video-server base has taken the generic code 1000, so the series code follows
    // it.
    addModelCode(seriesCode);
}

G2ProductInfo_DVR::~G2ProductInfo_DVR() = default;

// Copies the whole object, with all records, through the defaulted copy constructor and keeps the
// DVR type.
std::unique_ptr<G2Object> G2ProductInfo_DVR::clone() const { return std::make_unique<G2ProductInfo_DVR>(*this); }

// The base read runs first, so applyReadDefaults sees the received values. Because the call is
// virtual, an NVR runs its own override.
void G2ProductInfo_DVR::readExtension(G2Archive& archive) {
    G2ProductInfo_VideoServer::readExtension(archive);
    applyReadDefaults();
}

// Follows the same order as the archive read, so both read paths end with the same defaults.
void G2ProductInfo_DVR::readRawExtension(G2Stream& stream) {
    G2ProductInfo_VideoServer::readRawExtension(stream);
    applyReadDefaults();
}

// Only 0 is replaced: a received 0 becomes 2, and 3 stays 3.
void G2ProductInfo_DVR::applyReadDefaults() {
    if (remoteAdminCaps.value35 == 0) remoteAdminCaps.value35 = 2;
}

// ---- hybrid recorder -------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_HybridDVR::HybridDeviceCaps::recordLayout() {
    using C = HybridDeviceCaps;
    // Twelve one-byte fields at tags 1 to 12; tag 11 is the only boolean.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1), uint8<&C::value2>(2),   uint8<&C::value3>(3),   uint8<&C::value4>(4),
        uint8<&C::value5>(5), uint8<&C::value6>(6),   uint8<&C::value7>(7),   uint8<&C::value8>(8),
        uint8<&C::value9>(9), uint8<&C::value10>(10), boolean<&C::flag11>(11), uint8<&C::value12>(12),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"HybridDeviceCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

namespace {

// Tag 1 is an array of entries; an older device sends one UINT8 whose bits 0
// and 1 stand for the entries 0 and 1.
void readRelayList(G2ProductInfo_HybridDVR::HybridRelayCaps& caps, G2Archive& archive) {
    // Clearing first means a record without tag 1 ends with an empty list, not the previous
    // contents.
    caps.list1.clear();
    if (!archive.hasItem(1)) return;
    // Marks the archive position before the array attempt. If the attempt throws a G2Exception,
    // restore returns to that mark so the one-byte form can be read from the same place.
    G2ArchiveLevel level(archive);
    try {
        const std::uint32_t n = archive.readArrayCount(1);
        std::vector<std::uint8_t> values(n);
        if (n != 0) archive.readUInt8Array(1, values.data(), 0, n);
        caps.list1 = std::move(values);
        return;
    } catch (const G2Exception&) {
        level.restore();
    }
    // Only bits 0 and 1 count, and higher bits are ignored. A mask of 0x03 gives {0, 1}, 0x02
    // gives {1}, and 0x04 gives an empty list.
    std::uint8_t mask = 0;
    archive.readUInt8(1, mask);
    if (mask & 0x01) caps.list1.push_back(0);
    if (mask & 0x02) caps.list1.push_back(1);
}

}  // namespace

// The field uses readRelayList instead of the default array read, so both the array form and the
// older one-byte form are accepted.
const G2RecordLayout& G2ProductInfo_HybridDVR::HybridRelayCaps::recordLayout() {
    using C = HybridRelayCaps;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::list1>(1).rawCount8().readBy<&readRelayList>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"HybridRelayCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

G2ProductInfo_HybridDVR::G2ProductInfo_HybridDVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                                 const G2String& name)
    : G2ProductKind(vendor, 2000, oem, name) {
    // Through the DVR constructor the codes 1000 and 2000 come first, then this series code.
    addModelCode(seriesCode);
    basicInfo.flag2 = true;
}

G2ProductInfo_HybridDVR::~G2ProductInfo_HybridDVR() = default;

// Tag 80 carries the device caps and tag 81 the relay list.
const G2RecordLayout& G2ProductInfo_HybridDVR::extensionLayout() {
    using C = G2ProductInfo_HybridDVR;
    static constexpr G2RecordField kFields[] = {
        G2ProductKindFields::keptRecord<&C::hybridDeviceCaps>(80),
        G2ProductKindFields::freshRecord<&C::hybridRelayCaps>(81),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_HybridDVR", kFields);
    return kLayout;
}

// ---- network recorder ------------------------------------------------------------------

G2ProductInfo_NVR::G2ProductInfo_NVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                     std::uint16_t variant, const G2String& name)
    : G2ProductInfo_HybridDVR(vendor, 3000, oem, name) {
    // The hybrid constructor receives 3000 as its series code, so the codes added are 1000, 2000,
    // 3000 and then this series code.
    addModelCode(seriesCode);
    oemVariant = variant;
}

G2ProductInfo_NVR::~G2ProductInfo_NVR() = default;

// The copy keeps the NVR type, so its override of applyReadDefaults still applies to later reads.
std::unique_ptr<G2Object> G2ProductInfo_NVR::clone() const { return std::make_unique<G2ProductInfo_NVR>(*this); }

// The empty override leaves value35 exactly as received, including 0.
void G2ProductInfo_NVR::applyReadDefaults() {}

}  // namespace Ovix
