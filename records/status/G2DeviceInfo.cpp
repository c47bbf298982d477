// Device information records: disks, recording estimate, analytics check.

#include "records/status/G2DeviceInfo.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2DiskStatus::recordLayout() {
    using C = G2DiskStatus;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value1>(1), uint8<&C::value2>(2), uint8<&C::value3>(3), uint8<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DiskStatus", kFields);
    return kLayout;
}

const G2RecordLayout& G2DiskSmartAttribute::recordLayout() {
    using C = G2DiskSmartAttribute;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::attributeId>(1), G2RecordKit::text<&C::attributeName>(2), uint8<&C::value3>(3),
        uint8<&C::value4>(4),      uint8<&C::value5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DiskSmartAttribute", kFields);
    return kLayout;
}

const G2RecordLayout& G2DiskInfo::recordLayout() {
    using C = G2DiskInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value1>(1),
        G2RecordKit::text<&C::text1>(2),
        G2RecordKit::text<&C::text2>(3),
        uint64<&C::value4>(4),
        G2RecordKit::records<&C::smartAttributes>(5).reset(),
        G2RecordKit::record<&C::status>(6),
        uint64<&C::value7>(7),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DiskInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2RecordEstimateInfo::RecordInfo::recordLayout() {
    using C = RecordInfo;
    static constexpr G2RecordField kFields[] = {uint16<&C::value1>(1), uint16<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2RecordEstimateInfo::recordLayout() {
    using C = G2RecordEstimateInfo;
    static constexpr G2RecordField kFields[] = {G2RecordKit::records<&C::records>(1).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RecordEstimateInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2VADeviceCheckInfo::recordLayout() {
    using C = G2VADeviceCheckInfo;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1), G2RecordKit::text<&C::text1>(2), G2RecordKit::text<&C::text2>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2VADeviceCheckInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2DeviceInfo::recordLayout() {
    using C = G2DeviceInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value1>(1),
        G2RecordKit::records<&C::disks>(2).emptyKeeps(),
        G2RecordKit::record<&C::recordEstimate>(3),
        G2RecordKit::record<&C::vaDeviceCheck>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DeviceInfo", kFields);
    return kLayout;
}

}  // namespace Ovix
