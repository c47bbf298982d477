// The IP-camera kind: its records, post-read rule and encoding presets.

#include "product/kinds/G2ProductInfoIpCamera.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;
using G2ProductKindFields::freshRecord;

// Overwrites all four bytes of the caller's buffer, so nothing from an earlier use survives. It
// returns that same reference, so the call can sit directly in a constructor argument list;
// makeModelDescriptor(buf, 0) gives 0, 2, 0, 0.
G2ModelDescriptor& makeModelDescriptor(G2ModelDescriptor& buffer, std::uint8_t lastByte) {
    buffer = {0, 2, 0, lastByte};
    return buffer;
}

// Tags 1 to 5 match the member numbers. The table and layout are function-local constants built
// once, and every call returns the same reference.
const G2RecordLayout& G2ProductInfo_IpCamera::CameraCaps::recordLayout() {
    using C = CameraCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1).absentAs(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        numbers<&C::list4>(4).rawAppends(),
        uint8<&C::value5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// The base receives the generic code 4000 in the slot where subclasses pass their own series code.
// The descriptor is accepted but not read at this level.
G2ProductInfo_IpCamera::G2ProductInfo_IpCamera(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                               std::uint16_t variant, const G2String& name,
                                               const G2ModelDescriptor& /*descriptor*/)
    : G2ProductKind(vendor, 4000, oem, name) {
    // The series code is added only after the base constructor has run, so it follows the generic
    // 4000.
    addModelCode(seriesCode);
    oemVariant = variant;
}

G2ProductInfo_IpCamera::~G2ProductInfo_IpCamera() = default;

// Maps extension tags 80, 81 and 82 to the three members declared with those numbers in the
// header.
const G2RecordLayout& G2ProductInfo_IpCamera::extensionLayout() {
    using C = G2ProductInfo_IpCamera;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::cameraCaps>(80),
        freshRecord<&C::encodingPerformanceCaps>(81),
        freshRecord<&C::sdRecordingCaps>(82),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_IpCamera", kFields);
    return kLayout;
}

// The copy runs first and runs unconditionally. A received value2 of 0 therefore still overwrites
// ipModeCaps.value1. A value5 of 0 becomes 1, while 7 stays 7.
void G2ProductInfo_IpCamera::afterRead() {
    ipModeCaps.value1 = cameraCaps.value2;
    applyAdminDefaults();
    if (cameraCaps.value5 == 0) cameraCaps.value5 = 1;
}

void G2ProductInfo_IpCamera::applyAdminDefaults() {
    // Only an empty list is replaced. A received list such as {5} is kept exactly as it came.
    if (remoteAdminCaps.list28.empty()) remoteAdminCaps.list28 = {0, 1, 2};
}

// Sets encodingPreset and only ever adds values to list11 and list12, so calling it for several
// presets accumulates all their values. Preset 3 gives low 1 and high 4, so list11 gains 1, 2, 3
// and list12 gains 3, 4. Preset 12 adds 11, 12 to list11 and 12, 13, 14 to list12.
void G2ProductInfo_IpCamera::applyEncodingPreset(std::uint8_t preset) {
    G2ProductInfoCaps::EncodingPerformanceCaps& caps = encodingPerformanceCaps;
    caps.encodingPreset = preset;
    // The ranked families 1-4 and 11-14: the family up to N, and from N up.
    const bool ranked = (preset >= 1 && preset <= 4) || (preset >= 11 && preset <= 14);
    if (ranked) {
        const std::uint8_t low = preset <= 4 ? 1 : 11;
        // In the ranked path the loop bounds never exceed 14, so the uint8 counters cannot wrap.
        const std::uint8_t high = static_cast<std::uint8_t>(low + 3);
        for (std::uint8_t v = low; v <= preset; ++v) caps.list11.insert(v);
        for (std::uint8_t v = preset; v <= high; ++v) caps.list12.insert(v);
        return;
    }
    // Any preset outside the two families, for example 21 or 42, goes into both lists unchanged.
    caps.list11.insert(preset);
    caps.list12.insert(preset);
    if (preset == 35) caps.list11.insert(32);
}

// Each wrapper fixes one preset value for the private worker. Preset 2 adds {1, 2} to list11 and
// {2, 3, 4} to list12.
void G2ProductInfo_IpCamera::applyEncodingPreset2() { applyEncodingPreset(2); }
void G2ProductInfo_IpCamera::applyEncodingPreset3() { applyEncodingPreset(3); }
void G2ProductInfo_IpCamera::applyEncodingPreset4() { applyEncodingPreset(4); }
void G2ProductInfo_IpCamera::applyEncodingPreset11() { applyEncodingPreset(11); }
void G2ProductInfo_IpCamera::applyEncodingPreset12() { applyEncodingPreset(12); }
void G2ProductInfo_IpCamera::applyEncodingPreset13() { applyEncodingPreset(13); }
void G2ProductInfo_IpCamera::applyEncodingPreset14() { applyEncodingPreset(14); }
void G2ProductInfo_IpCamera::applyEncodingPreset21() { applyEncodingPreset(21); }
void G2ProductInfo_IpCamera::applyEncodingPreset31() { applyEncodingPreset(31); }
void G2ProductInfo_IpCamera::applyEncodingPreset32() { applyEncodingPreset(32); }
void G2ProductInfo_IpCamera::applyEncodingPreset33() { applyEncodingPreset(33); }
void G2ProductInfo_IpCamera::applyEncodingPreset34() { applyEncodingPreset(34); }
// Preset 35 is the only one with an extra step: besides 35 in both lists, it adds 32 to list11.
void G2ProductInfo_IpCamera::applyEncodingPreset35() { applyEncodingPreset(35); }
void G2ProductInfo_IpCamera::applyEncodingPreset36() { applyEncodingPreset(36); }
void G2ProductInfo_IpCamera::applyEncodingPreset37() { applyEncodingPreset(37); }
void G2ProductInfo_IpCamera::applyEncodingPreset38() { applyEncodingPreset(38); }
void G2ProductInfo_IpCamera::applyEncodingPreset39() { applyEncodingPreset(39); }
void G2ProductInfo_IpCamera::applyEncodingPreset42() { applyEncodingPreset(42); }

}  // namespace Ovix
