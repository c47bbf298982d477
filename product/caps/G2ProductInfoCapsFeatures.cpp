// Capability records: device features.

#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"

namespace Ovix {
namespace G2ProductInfoCaps {

using namespace G2RecordKit;

void NetworkDeviceInfoCaps::clear() {
    value1 = 0;
    value2 = 0;
}

constexpr std::uint8_t kResets = G2RecordLayout::kAbsentResets;

const G2RecordLayout& CharacterSetCaps::recordLayout() {
    using C = CharacterSetCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CharacterSetCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& IpModeCaps::recordLayout() {
    using C = IpModeCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1), uint8<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"IpModeCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& NetworkDeviceInfoCaps::recordLayout() {
    using C = NetworkDeviceInfoCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1), uint8<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkDeviceInfoCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& AnprSupportCaps::recordLayout() {
    using C = AnprSupportCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AnprSupportCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& TextInSearchCaps::recordLayout() {
    using C = TextInSearchCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"TextInSearchCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& RecordDbCaps::recordLayout() {
    using C = RecordDbCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1).absentAs(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordDbCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& ClientSupportCaps::recordLayout() {
    using C = ClientSupportCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1).keep()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ClientSupportCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& SnmpSupportCaps::recordLayout() {
    using C = SnmpSupportCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1), numbers<&C::list2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SnmpSupportCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& SDRecordingCaps::recordLayout() {
    using C = SDRecordingCaps;
    static constexpr G2RecordField kFields[] = {uint8<&C::value1>(1), numbers<&C::list2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"SDRecordingCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& LocalBackupSupportCaps::recordLayout() {
    using C = LocalBackupSupportCaps;
    static constexpr G2RecordField kFields[] = {numbers<&C::list1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"LocalBackupSupportCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& CloudSupportCaps::recordLayout() {
    using C = CloudSupportCaps;
    static constexpr G2RecordField kFields[] = {numbers<&C::list1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CloudSupportCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& StreamChannelControlCaps::recordLayout() {
    using C = StreamChannelControlCaps;
    static constexpr G2RecordField kFields[] = {numbers<&C::list1>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"StreamChannelControlCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& VAAnalyzeCaps::recordLayout() {
    using C = VAAnalyzeCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1).keep(),
        numbers<&C::list2>(2),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAAnalyzeCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& EventCaps::recordLayout() {
    using C = EventCaps;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::list1>(1),
        uint8<&C::value2>(2).keep().guarded(),
        numbers<&C::list3>(3),
        numbers<&C::list4>(4),
        numbers<&C::list5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& EncodingPerformanceCaps::recordLayout() {
    using C = EncodingPerformanceCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        uint8<&C::value4>(4),
        uint8<&C::value5>(5),
        uint8<&C::value6>(6),
        records<&C::resolutions>(7),
        record<&C::multiView>(8),
        uint8<&C::value9>(9),
        uint8<&C::encodingPreset>(10),
        numbers<&C::list11>(11).rawCount8(),
        numbers<&C::list12>(12).rawCount8(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EncodingPerformanceCaps", kFields, kResets);
    return kLayout;
}

const G2RecordLayout& MobileStreamingCaps::recordLayout() {
    using C = MobileStreamingCaps;
    static constexpr G2RecordField kFields[] = {records<&C::resolutions>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"MobileStreamingCaps", kFields, kResets);
    return kLayout;
}

}  // namespace G2ProductInfoCaps

}  // namespace Ovix
