// Operation commands, fisheye control, elevator status and the
// self-adjusting video settings.

#include "core/record/G2RecordFields.h"
#include "records/messages/G2OperationCommand.h"
#include "records/messages/G2SelfAdjustVideoSetting.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2OperationVACommand::recordLayout() {
    using C = G2OperationVACommand;
    static constexpr G2RecordField kFields[] = {uint8<&C::commandKind>(1), numbers<&C::commandTargets>(2).reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2OperationVACommand", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2OperationCommand::recordLayout() {
    using C = G2OperationCommand;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::operationKind>(1),
        uint8<&C::operationMode>(2),
        map<&C::vaCommands>(3, 4).equalCounts().reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2OperationCommand", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2FishEyeControl::recordLayout() {
    using C = G2FishEyeControl;
    static constexpr G2RecordField kFields[] = {
        int32<&C::fisheyeValue1>(1), int16<&C::fisheyeCommand>(2), int32<&C::fisheyeValue2>(3),
        int32<&C::fisheyeValue3>(4), int32<&C::fisheyeValue4>(5),  int32<&C::fisheyeTarget>(6).absentAs(-1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2FishEyeControl", kFields);
    return kLayout;
}

const G2RecordLayout& G2ElevatorStatusInfo::recordLayout() {
    using C = G2ElevatorStatusInfo;
    static constexpr G2RecordField kFields[] = {
        int16<&C::elevatorNumber>(1), float32<&C::elevatorValue>(2), uint8<&C::elevatorByte1>(3),
        uint8<&C::elevatorByte2>(4),  uint8<&C::elevatorByte3>(5),   text<&C::elevatorText>(6),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2ElevatorStatusInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2SelfAdjustVideoSettingValue::recordLayout() {
    using C = G2SelfAdjustVideoSettingValue;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::valueByte1>(1),
        uint8<&C::valueByte2>(2),
        uint8<&C::valueByte3>(3),
        uint8<&C::valueByte4>(4),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SelfAdjustVideoSettingValue", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

G2String G2SelfAdjustVideoSettingValue::toString() const {
    return G2String::formatted(u"%d %d %d %d", int{valueByte1}, int{valueByte2}, int{valueByte3}, int{valueByte4});
}

const G2RecordLayout& G2SelfAdjustVideoSetting::recordLayout() {
    using C = G2SelfAdjustVideoSetting;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::status>(1),
        uint8<&C::mode>(2),
        uint8<&C::type>(3),
        record<&C::value>(4),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SelfAdjustVideoSetting", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

G2String G2SelfAdjustVideoSetting::toString() const {
    return G2String::formatted(u"_status = %d, mode = %d, type = %d (%@)", int{status}, int{mode}, int{type}, value);
}

const G2RecordLayout& G2SelfAdjustVideoSettingStatus::recordLayout() {
    using C = G2SelfAdjustVideoSettingStatus;
    static constexpr G2RecordField kFields[] = {
        records<&C::settings>(1).reset(),
        record<&C::currentValue>(2),
        uint8<&C::statusByte>(4),
        map<&C::valuesByKey>(5, 6).reset(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2SelfAdjustVideoSettingStatus", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
