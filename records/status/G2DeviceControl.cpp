// Device control: the parts, the remote-desktop records and the command,
// result and status records that carry them.

#include "records/status/G2DeviceControl.h"

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

using namespace G2RecordKit;

// ---- remote desktop ------------------------------------------------------------------------

const G2RecordLayout& G2RdsRemoteControlRequest::recordLayout() {
    using C = G2RdsRemoteControlRequest;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), int32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlRequest", kFields);
    return kLayout;
}

const G2RecordLayout& G2RdsRemoteControlResponse::recordLayout() {
    using C = G2RdsRemoteControlResponse;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::byte1>(1),
        int32<&C::value2>(2),
        uint32<&C::value3>(3),
        int32<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlResponse", kFields);
    return kLayout;
}

const G2RecordLayout& G2RdsRemoteControlKeyboard::recordLayout() {
    using C = G2RdsRemoteControlKeyboard;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value1>(1),
        uint32<&C::value2>(2),
        uint32<&C::value3>(3),
        uint32<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlKeyboard", kFields);
    return kLayout;
}

const G2RecordLayout& G2RdsRemoteControlMouse::recordLayout() {
    using C = G2RdsRemoteControlMouse;
    static constexpr G2RecordField kFields[] = {
        record<&C::position>(1),
        uint32<&C::value2>(2),
        int8<&C::byte3>(3),
        uint32<&C::value4>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlMouse", kFields);
    return kLayout;
}

const G2RecordLayout& G2RdsRemoteControlMouseMoveToOriginRequest::recordLayout() {
    using C = G2RdsRemoteControlMouseMoveToOriginRequest;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), record<&C::point>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlMouseMoveToOriginRequest", kFields);
    return kLayout;
}

const G2RecordLayout& G2RdsRemoteControlMouseMoveToOriginResponse::recordLayout() {
    using C = G2RdsRemoteControlMouseMoveToOriginResponse;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), int32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RdsRemoteControlMouseMoveToOriginResponse", kFields);
    return kLayout;
}

// ---- parts -----------------------------------------------------------------------------------

namespace DeviceControlType {

const G2RecordLayout& AlarmIn::recordLayout() {
    using C = AlarmIn;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), uint32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::AlarmIn", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& ZoneInfo::recordLayout() {
    using C = ZoneInfo;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1), uint8<&C::byte2>(2),
        boolean<&C::flag3>(3), records<&C::masks>(4).inPlace(),
        int32<&C::value5>(5),  uint32<&C::value6>(6),
        uint32<&C::value7>(7), uint16<&C::word8>(8),
        uint16<&C::word9>(9),  numbers<&C::bytes10>(10).reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::ZoneInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& Push::recordLayout() {
    using C = Push;
    static constexpr G2RecordField kFields[] = {boolean<&C::enabled>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::Push", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& StayAwake::recordLayout() {
    using C = StayAwake;
    static constexpr G2RecordField kFields[] = {int32<&C::value>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::StayAwake", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& StayAwakeStatus::recordLayout() {
    using C = StayAwakeStatus;
    static constexpr G2RecordField kFields[] = {int32<&C::value1>(1), int32<&C::value2>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::StayAwakeStatus", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& LedControl::Unit::recordLayout() {
    using C = Unit;
    static constexpr G2RecordField kFields[] = {
        int32<&C::id>(1), boolean<&C::flag2>(2), uint8<&C::byte3>(3), float32<&C::real4>(4), record<&C::color>(5),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::LedControl::Unit", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& LedControl::recordLayout() {
    using C = LedControl;
    static constexpr G2RecordField kFields[] = {records<&C::units>(1).reset()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::LedControl", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& TrabAccessControl::recordLayout() {
    using C = TrabAccessControl;
    static constexpr G2RecordField kFields[] = {uint8<&C::byte1>(1), numbers<&C::bytes2>(2).reset()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DeviceControlType::TrabAccessControl", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace DeviceControlType

// ---- command, result, status -----------------------------------------------------------------

namespace {

template <class C, int... Codes>
bool typeIs(const C& record) {
    return ((record.type == Codes) || ...);
}

void requirePart(bool held, const char16_t* where) {
    if (!held) throw G2Exception(G2String(where), G2Archive::kNoItem);
}

void checkCommandPart(const G2DeviceControl& c, G2Archive&) {
    switch (c.type) {
    case 5:
        requirePart(c.remoteRequest != nullptr, u"G2DeviceControl::write()");
        break;
    case 7:
        requirePart(c.accessControl != nullptr, u"G2DeviceControl::write()");
        break;
    case 8:
        requirePart(c.moveToOrigin != nullptr, u"G2DeviceControl::write()");
        break;
    default:
        break;
    }
}

void checkResultPart(const G2DeviceControlResult& r, G2Archive&) {
    switch (r.type) {
    case 5:
        requirePart(r.remoteResponse != nullptr, u"G2DeviceControlResult::write()");
        break;
    case 8:
        requirePart(r.moveToOriginResponse != nullptr, u"G2DeviceControlResult::write()");
        break;
    default:
        break;
    }
}

void checkStatusPart(const G2DeviceControlStatus& s, G2Archive&) {
    if (s.type == 7) requirePart(s.accessControl != nullptr, u"G2DeviceControlStatus::write()");
}

// A status of the access-control type holds a new part even when its item is
// missing.
void freshAccessControl(G2DeviceControlStatus& s) {
    s.accessControl = std::make_shared<DeviceControlType::TrabAccessControl>();
}

}  // namespace

const G2RecordLayout& G2DeviceControl::recordLayout() {
    using C = G2DeviceControl;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1),
        step<&checkCommandPart, nullptr>(),
        record<&C::alarmIn>(2).writtenWhen<&typeIs<C, 0>>(),
        record<&C::zoneInfo>(3).writtenWhen<&typeIs<C, 1>>(),
        record<&C::push>(4).writtenWhen<&typeIs<C, 2>>(),
        record<&C::stayAwake>(5).writtenWhen<&typeIs<C, 3>>(),
        record<&C::ledControl>(6).writtenWhen<&typeIs<C, 4>>(),
        slot<&C::remoteRequest>(7).writtenWhen<&typeIs<C, 5>>(),
        slot<&C::keyboard>(8).writtenWhen<&typeIs<C, 6>>(),
        slot<&C::mouse>(9).writtenWhen<&typeIs<C, 6>>(),
        slot<&C::accessControl>(10).writtenWhen<&typeIs<C, 7>>().reset(),
        slot<&C::moveToOrigin>(11).writtenWhen<&typeIs<C, 8>>().reset(),
        int32<&C::number>(100),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2DeviceControl", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DeviceControlResult::recordLayout() {
    using C = G2DeviceControlResult;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1),
        uint8<&C::code>(2),
        uint32<&C::value>(3),
        step<&checkResultPart, nullptr>(),
        record<&C::stayAwakeStatus>(4).writtenWhen<&typeIs<C, 3>>(),
        record<&C::ledControl>(5).writtenWhen<&typeIs<C, 4>>(),
        slot<&C::remoteResponse>(6).writtenWhen<&typeIs<C, 5>>(),
        slot<&C::moveToOriginResponse>(7).writtenWhen<&typeIs<C, 8>>(),
        int32<&C::number>(100),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DeviceControlResult", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DeviceControlStatus::recordLayout() {
    using C = G2DeviceControlStatus;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1),
        step<&checkStatusPart, nullptr>(),
        record<&C::zoneInfo>(3).when<&typeIs<C, 1>>(),
        record<&C::push>(4).when<&typeIs<C, 2>>(),
        record<&C::stayAwakeStatus>(5).when<&typeIs<C, 3>>(),
        record<&C::ledControl>(6).when<&typeIs<C, 4>>(),
        slot<&C::accessControl>(7).when<&typeIs<C, 7>>().absentBy<&freshAccessControl>(),
        int32<&C::number>(100),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DeviceControlStatus", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2DeviceControlStatusRequest::recordLayout() {
    using C = G2DeviceControlStatusRequest;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1),
        record<&C::zoneInfo>(3).when<&typeIs<C, 1>>(),
        int32<&C::number>(100),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2DeviceControlStatusRequest", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
