// The relayed device status and its nested records.

#include "records/status/DeviceStatusInfo.h"

#include <algorithm>

#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;
using D = DeviceStatusInfo;

namespace {

constexpr std::uint32_t kMaxNarrowText = 0xFFFF;

void writeNarrowText(const D::String& s, G2Archive& archive) {
    if (s.text.size() > kMaxNarrowText) {
        throw G2RangeException(u"DeviceStatusInfo::String::write()", 0, static_cast<std::int32_t>(kMaxNarrowText),
                               static_cast<std::int32_t>(std::min<std::size_t>(s.text.size(), INT32_MAX)));
    }
    const auto n = static_cast<std::uint16_t>(s.text.size());
    archive.writeUInt16(1, n);
    if (n != 0) archive.writeBinary(2, s.text.data(), n);
}

// The count of tag 1 names the bytes of tag 2; the text ends at the first zero.
void readNarrowText(D::String& s, G2Archive& archive) {
    std::uint16_t n = 0;
    archive.readUInt16(1, n);
    s.text.clear();
    if (n == 0 || !archive.hasItem(2)) return;
    std::vector<std::uint8_t> bytes(n);
    archive.readBinary(2, bytes.data(), n);
    bytes.erase(std::find(bytes.begin(), bytes.end(), std::uint8_t{0}), bytes.end());
    s.text = std::move(bytes);
}

void writeFirstRegisterInfo(const D& d, G2Archive& archive) {
    if (!d.registerInfos.empty()) archive.writeObject(32, d.registerInfos.front());
}

// Without the whole list, a record holds one element, read from the older
// single item when there is one.
void readSingleRegisterInfo(D& d, G2Archive& archive) {
    if (archive.hasItem(41)) return;
    d.registerInfos.resize(1);
    archive.readObject(32, d.registerInfos.front());
}

void movePtzValue(D& d, G2Archive&) {
    if (d.bytes3.size() != 1 || d.bytes4.size() != 2) return;
    if (d.advancedPtzInfos.empty()) d.advancedPtzInfos.emplace_back();
    d.advancedPtzInfos.front().value = static_cast<std::uint8_t>(d.bytes4[1]);
}

}  // namespace

const G2RecordLayout& D::String::recordLayout() {
    using C = String;
    static constexpr G2RecordField kFields[] = {
        step<&writeNarrowText, &readNarrowText>(),
        block<&C::text>(2).memoryOnly(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceStatusInfo::String", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& D::RemoteControlStatusInfo::recordLayout() {
    using C = RemoteControlStatusInfo;
    static constexpr G2RecordField kFields[] = {int8<&C::status>(1), uint32<&C::value>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::RemoteControlStatusInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::AdvancedPtzInfo::recordLayout() {
    using C = AdvancedPtzInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        uint8<&C::value>(2),
        numbers<&C::items>(3).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::AdvancedPtzInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::NetworkDeviceStatusInfo::DeviceInfo::recordLayout() {
    using C = DeviceInfo;
    static constexpr G2RecordField kFields[] = {
        int32<&C::value1>(1),
        int32<&C::value2>(2),
        record<&C::text>(3),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceStatusInfo::NetworkDeviceStatusInfo::DeviceInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& D::NetworkDeviceStatusInfo::recordLayout() {
    using C = NetworkDeviceStatusInfo;
    static constexpr G2RecordField kFields[] = {
        record<&C::device>(1),
        records<&C::devices2>(2),
        records<&C::devices3>(3),
        records<&C::devices4>(4),
        records<&C::devices5>(5),
        int8<&C::byte6>(6),
        int8<&C::byte7>(7),
        int8<&C::byte8>(8),
        uint32<&C::value9>(9),
        uint32<&C::value10>(10),
        records<&C::advancedPtzInfos>(11),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::NetworkDeviceStatusInfo", kFields,
                                                          G2RecordLayout::kNoRawForm | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& D::StreamInfo::recordLayout() {
    using C = StreamInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1), uint8<&C::byte2>(2),    uint8<&C::byte3>(3),     uint32<&C::value4>(4),
        uint32<&C::value5>(5),  uint8<&C::byte6>(6),    uint8<&C::byte7>(7),     float32<&C::real8>(8),
        boolean<&C::flag9>(9),  record<&C::text10>(10), uint32<&C::value11>(11), int8<&C::byte12>(12),
        uint8<&C::byte13>(13),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::StreamInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::MultiStreamInfo::recordLayout() {
    using C = MultiStreamInfo;
    static constexpr G2RecordField kFields[] = {uint32<&C::version>(1), records<&C::streams>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceStatusInfo::MultiStreamInfo", kFields, G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& D::RegisterInfo::recordLayout() {
    using C = RegisterInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        uint8<&C::byte2>(2),
        fixedNumbers<&C::bytes3>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::RegisterInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::IPCameraStatus::DewarpingDetail::recordLayout() {
    using C = DewarpingDetail;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::value1>(1),
        uint32<&C::value2>(2),
        int32<&C::value3>(3),
        int8<&C::byte4>(4),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceStatusInfo::IPCameraStatus::DewarpingDetail", kFields);
    return kLayout;
}

const G2RecordLayout& D::IPCameraStatus::recordLayout() {
    using C = IPCameraStatus;
    static constexpr G2RecordField kFields[] = {int8<&C::byte1>(1), record<&C::dewarpingDetail>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::IPCameraStatus", kFields);
    return kLayout;
}

const G2RecordLayout& D::PerUserStatus::recordLayout() {
    using C = PerUserStatus;
    static constexpr G2RecordField kFields[] = {numbers<&C::bytes>(1).rawEmptyKeeps()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::PerUserStatus", kFields);
    return kLayout;
}

const G2RecordLayout& D::ChannelExtraInfo::recordLayout() {
    using C = ChannelExtraInfo;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::bytes>(1).rawEmptyKeeps(),
        numbers<&C::values>(2).rawEmptyKeeps(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::ChannelExtraInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::VAStatus::recordLayout() {
    using C = VAStatus;
    static constexpr G2RecordField kFields[] = {
        int8<&C::byte1>(1), int8<&C::byte2>(2), int8<&C::byte3>(3), int8<&C::byte4>(4), G2RecordKit::text<&C::text>(5),
        int8<&C::byte6>(6),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::VAStatus", kFields);
    return kLayout;
}

const G2RecordLayout& D::VACameraStatus::recordLayout() {
    using C = VACameraStatus;
    static constexpr G2RecordField kFields[] = {
        int8<&C::byte1>(1), int8<&C::byte2>(2), int8<&C::byte3>(3), int8<&C::byte4>(4), int8<&C::byte5>(5),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::VACameraStatus", kFields);
    return kLayout;
}

const G2RecordLayout& D::AlarmBoxStatusInfo::recordLayout() {
    using C = AlarmBoxStatusInfo;
    static constexpr G2RecordField kFields[] = {G2RecordKit::text<&C::text>(1), int8<&C::byte2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::AlarmBoxStatusInfo", kFields);
    return kLayout;
}

const G2RecordLayout& D::TwoFaStatus::recordLayout() {
    using C = TwoFaStatus;
    static constexpr G2RecordField kFields[] = {int8<&C::status>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"DeviceStatusInfo::TwoFaStatus", kFields);
    return kLayout;
}

const G2RecordLayout& D::recordLayout() {
    using C = DeviceStatusInfo;
    static constexpr G2RecordField kFields[] = {
        record<&C::text1>(1),
        records<&C::texts2>(2),
        numbers<&C::bytes3>(3),
        numbers<&C::bytes4>(4),
        numbers<&C::bytes5>(5),
        numbers<&C::bytes6>(6),
        numbers<&C::bytes7>(7),
        records<&C::texts8>(8),
        numbers<&C::bytes9>(9),
        records<&C::texts10>(10),
        numbers<&C::bytes11>(11),
        numbers<&C::bytes12>(12),
        numbers<&C::values13>(13),
        numbers<&C::values14>(14),
        records<&C::multiStreams>(15),
        numbers<&C::bytes16>(16),
        map<&C::networkDevices>(30, 31),
        step<&writeFirstRegisterInfo, nullptr>(),
        records<&C::texts33>(33),
        numbers<&C::bytes34>(34),
        records<&C::advancedPtzInfos>(35),
        step<nullptr, &movePtzValue>(),
        numbers<&C::bytes36>(36),
        records<&C::texts37>(37),
        records<&C::ipCameraStatuses>(38),
        numbers<&C::values39>(39),
        record<&C::perUserStatus>(40),
        records<&C::registerInfos>(41),
        step<nullptr, &readSingleRegisterInfo>(),
        records<&C::vaStatuses>(42),
        record<&C::twoFaStatus>(43),
        numbers<&C::bytes44>(44),
        records<&C::texts45>(45),
        numbers<&C::bytes46>(46),
        map<&C::remoteControlStatuses>(47, 48),
        numbers<&C::bytes49>(49),
        records<&C::channelExtraInfos>(50),
        records<&C::vaCameraStatuses>(51),
        records<&C::alarmBoxStatuses>(52),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceStatusInfo", kFields, G2RecordLayout::kNoRawForm | G2RecordLayout::kListsInPlace);
    return kLayout;
}

}  // namespace Ovix
