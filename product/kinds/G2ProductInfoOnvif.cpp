// The camera reached through ONVIF: its records and the read correction.

#include "product/kinds/G2ProductInfoOnvif.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;
using G2ProductKindFields::keptRecord;
using Onvif = G2ProductInfo_ONVIF_NVT;

// Text at tag 1 and two booleans at tags 2 and 3; all members start empty or false.
const G2RecordLayout& Onvif::OnvifAnalyticsCaps::recordLayout() {
    using C = OnvifAnalyticsCaps;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text1>(1), boolean<&C::flag2>(2),
                                                boolean<&C::flag3>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifAnalyticsCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// Five booleans at tags 1 to 5, all false by default.
const G2RecordLayout& Onvif::OnvifDeviceCaps::OnvifNetworkCaps::recordLayout() {
    using C = OnvifNetworkCaps;
    static constexpr G2RecordField kFields[] = {boolean<&C::flag1>(1), boolean<&C::flag2>(2), boolean<&C::flag3>(3),
                                                boolean<&C::flag4>(4), boolean<&C::flag5>(5)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifNetworkCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// The two int32 values are also the sort key of the versions set in the system caps.
const G2RecordLayout& Onvif::OnvifDeviceCaps::OnvifSystemCaps::OnvifVersion::recordLayout() {
    using C = OnvifVersion;
    static constexpr G2RecordField kFields[] = {int32<&C::value1>(1), int32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifVersion", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// versions is a std::set ordered by VersionOrder. Entries with equal value1 and value2 collapse
// into one: reading {2,1}, {1,5}, {2,1} leaves {1,5} then {2,1}.
const G2RecordLayout& Onvif::OnvifDeviceCaps::OnvifSystemCaps::recordLayout() {
    using C = OnvifSystemCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1), boolean<&C::flag2>(2), boolean<&C::flag3>(3),
        boolean<&C::flag4>(4), boolean<&C::flag5>(5), boolean<&C::flag6>(6),
        records<&C::versions>(7).writeEmpty(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSystemCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// Two int32 values at tags 1 and 2, both 0 by default.
const G2RecordLayout& Onvif::OnvifDeviceCaps::OnvifIoCaps::recordLayout() {
    using C = OnvifIoCaps;
    static constexpr G2RecordField kFields[] = {int32<&C::value1>(1), int32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifIoCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& Onvif::OnvifDeviceCaps::OnvifSecurityCaps::recordLayout() {
    using C = OnvifSecurityCaps;
    static constexpr G2RecordField kFields[] = {boolean<&C::flag1>(1), boolean<&C::flag2>(2), boolean<&C::flag3>(3),
                                                boolean<&C::flag4>(4), boolean<&C::flag5>(5), boolean<&C::flag6>(6),
                                                boolean<&C::flag7>(7)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSecurityCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// Tags 2 to 5 are nested records, each read through its own layout above. Tags 6 to 8 are single
// bytes.
const G2RecordLayout& Onvif::OnvifDeviceCaps::recordLayout() {
    using C = OnvifDeviceCaps;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::text1>(1), record<&C::network>(2), record<&C::system>(3), record<&C::io>(4),
        record<&C::security>(5),         uint8<&C::value6>(6),   uint8<&C::value7>(7),  uint8<&C::value8>(8),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifDeviceCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// list5 is a std::vector, so the order of the texts and any repeated entries are kept as read.
const G2RecordLayout& Onvif::OnvifEventCaps::recordLayout() {
    using C = OnvifEventCaps;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::text1>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
        boolean<&C::flag4>(4),
        textList<&C::list5>(5).writeEmpty().keep().inPlace().countChecked().rawSignedCount(),
        boolean<&C::flag6>(6),
        uint8<&C::value7>(7),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifEventCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// Holds a single text at tag 1.
const G2RecordLayout& Onvif::OnvifImagingCaps::recordLayout() {
    using C = OnvifImagingCaps;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifImagingCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& Onvif::OnvifMediaCaps::OnvifRealTimeStreamingCaps::recordLayout() {
    using C = OnvifRealTimeStreamingCaps;
    static constexpr G2RecordField kFields[] = {boolean<&C::flag1>(1), boolean<&C::flag2>(2), boolean<&C::flag3>(3)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifRealTimeStreamingCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// value3 starts at 3, so only a received 0 reaches the name-based choice in applyReadFixups.
const G2RecordLayout& Onvif::OnvifMediaCaps::recordLayout() {
    using C = OnvifMediaCaps;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text1>(1), record<&C::streaming>(2),
                                                uint8<&C::value3>(3).absentAs(3), uint8<&C::value4>(4)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifMediaCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// list3 is a vector of int32. The header limits it to 255 entries in the raw form.
const G2RecordLayout& Onvif::OnvifPtzCaps::recordLayout() {
    using C = OnvifPtzCaps;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text1>(1), boolean<&C::flag2>(2),
                                                numbers<&C::list3>(3).rawCount8()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifPtzCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// Two single-byte values at tags 1 and 2.
const G2RecordLayout& Onvif::RtspCaps::recordLayout() {
    using C = RtspCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1), uint8<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RtspCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// The name comes first here but is passed last to the base, along with variant 0. The descriptor
// literal holds the same bytes as makeModelDescriptor(buf, 0).
Onvif::G2ProductInfo_ONVIF_NVT(const G2String& name, std::uint32_t vendor, std::uint32_t code, std::uint32_t oem)
    : G2ProductKind(vendor, code, oem, 0, name, G2ModelDescriptor{0, 2, 0, 0}) {}

Onvif::~G2ProductInfo_ONVIF_NVT() = default;

// Tags 100 to 106 map to the seven records in the order they are declared in the header.
const G2RecordLayout& Onvif::extensionLayout() {
    using C = G2ProductInfo_ONVIF_NVT;
    static constexpr G2RecordField kFields[] = {
        keptRecord<&C::onvifAnalyticsCaps>(100), keptRecord<&C::onvifDeviceCaps>(101),
        keptRecord<&C::onvifEventCaps>(102),     keptRecord<&C::onvifImagingCaps>(103),
        keptRecord<&C::onvifMediaCaps>(104),     keptRecord<&C::onvifPtzCaps>(105),
        keptRecord<&C::rtspCaps>(106),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_ONVIF_NVT", kFields);
    return kLayout;
}

// Runs after every read, through afterRead.
void Onvif::applyReadFixups() {
    // The rule fires only when both conditions hold. Search value2 of 1 with watch value7 of 0
    // gives 7 as 1, while a value7 of 4 is left alone.
    if (remoteSearchCaps.value2 == 1 && remoteWatchCaps.value7 == 0) remoteWatchCaps.value7 = 1;
    if (onvifMediaCaps.value3 == 0) {
        // The search string is a function-local static, so it is built once. findIgnoreCase is
        // treated as found when its result is zero or more.
        static const G2String kLine(u"panasonic wv");
        // A name containing the string in any letter case gives 1, and any other name gives 3. A
        // value3 other than 0 is never touched.
        onvifMediaCaps.value3 = name.findIgnoreCase(kLine) >= 0 ? 1 : 3;
    }
}

}  // namespace Ovix
