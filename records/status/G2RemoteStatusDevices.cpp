// The remote status of video-analytics, alarm and lamp devices.

#include "records/status/G2RemoteStatusDevices.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

bool details(const G2RemoteStatus& status) { return G2RemoteStatus::detailsIncluded(status); }

}  // namespace

// ---- video-analytics device ------------------------------------------------------

const G2RecordLayout& G2RemoteStatus_VADevice::VAChannel::recordLayout() {
    using C = VAChannel;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1), uint8<&C::value2>(2), numbers<&C::values>(3), uint8<&C::value4>(4),
        uint8<&C::value5>(5), uint8<&C::value6>(6), uint8<&C::value7>(7),   uint8<&C::value8>(8),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAChannel", kFields);
    return kLayout;
}

G2RemoteStatus_VADevice::G2RemoteStatus_VADevice(const G2ProductInfo* product) : G2Record(product) {
    deviceKind = kVADevice;
    if (const auto* device = dynamic_cast<const G2ProductInfo_VADevice*>(product)) {
        channels.resize(device->vaAnalyzeCaps.value1);
    }
}

const G2RecordLayout& G2RemoteStatus_VADevice::recordLayout() {
    using C = G2RemoteStatus_VADevice;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::softwareVersion>(120),
        G2RecordKit::text<&C::hardwareVersion>(121),
        G2RecordKit::text<&C::extraText1>(122),
        G2RecordKit::text<&C::extraText2>(123),
        G2RecordKit::text<&C::extraText3>(124),
        records<&C::channels>(125).reset().writtenWhen<&details>(),
        map<&C::channelValues>(126, 127).equalCounts().reset().writtenWhen<&details>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_VADevice", kFields);
    return kLayout;
}

// ---- alarm device ------------------------------------------------------------------------

G2RemoteStatus_AlarmDevice::G2RemoteStatus_AlarmDevice(const G2ProductInfo* product) : G2Record(product) {
    deviceKind = kAlarmDevice;
    if (const auto* device = dynamic_cast<const G2ProductInfo_AlarmDevice*>(product)) {
        status130.assign(device->deviceCaps.value4, 0);
        status131.assign(device->deviceCaps.value5, 0);
        status132.assign(device->deviceCaps.value4, 0);
    }
}

const G2RecordLayout& G2RemoteStatus_AlarmDevice::recordLayout() {
    using C = G2RemoteStatus_AlarmDevice;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::softwareVersion>(120),
        G2RecordKit::text<&C::hardwareVersion>(121),
        G2RecordKit::text<&C::extraText1>(122),
        G2RecordKit::text<&C::extraText2>(123),
        G2RecordKit::text<&C::extraText3>(124),
        uint8<&C::value127>(127),
        uint8<&C::value128>(128),
        uint8<&C::value125>(125).writtenWhen<&details>(),
        uint8<&C::value126>(126).writtenWhen<&details>(),
        numbers<&C::status129>(129).reset().writtenWhen<&details>(),
        numbers<&C::status130>(130).reset().writtenWhen<&details>(),
        numbers<&C::status131>(131).reset().writtenWhen<&details>(),
        numbers<&C::status132>(132).reset().writtenWhen<&details>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_AlarmDevice", kFields);
    return kLayout;
}

// ---- lamp device ----------------------------------------------------------------------------

G2RemoteStatus_LampDevice::G2RemoteStatus_LampDevice(const G2ProductInfo* product) : G2Record(product) {
    deviceKind = kLampDevice;
}

const G2RecordLayout& G2RemoteStatus_LampDevice::recordLayout() {
    using C = G2RemoteStatus_LampDevice;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::softwareVersion>(120),
        G2RecordKit::text<&C::hardwareVersion>(121),
        G2RecordKit::text<&C::extraText1>(122),
        G2RecordKit::text<&C::extraText2>(123),
        G2RecordKit::text<&C::extraText3>(124),
        uint8<&C::value125>(125),
        uint8<&C::value126>(126),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RemoteStatus_LampDevice", kFields);
    return kLayout;
}

}  // namespace Ovix
