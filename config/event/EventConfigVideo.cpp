/*
 * Lays out the video-loss, video-blind, tampering and video-analytics-loss records for writing and
 * reading, with one static tagged, keyed table per section and per item type. The first three
 * sections put their item list at tag 1 with inPlace(), and their ignore-window fields at tags 2
 * to 4. The analytics-loss list alone is fresh(), reset() and noEmptyNode().
 */
#include "config/event/EventConfigVideo.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& EventConfigVideoLoss::VideoLossItem::recordLayout() {
    using C = VideoLossItem;
    using namespace G2RecordKit;
    // The two ignore times are float32 at tags 1 and 3, with the action between them at tag 2, and
    // the table keeps that same order.
    static constexpr G2RecordField kFields[] = {
        float32<&C::networkLossIgnoreTime>(1).named(u"NetworkLossIgnoreTime"),
        record<&C::action>(2).named(u"Action"),
        float32<&C::analogLossIgnoreTime>(3).named(u"AnalogLossIgnoreTime"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVideoLoss::VideoLossItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigVideoLoss::recordLayout() {
    using C = EventConfigVideoLoss;
    using namespace G2RecordKit;
    // The switch is keyed UseIgnoringTime, not UseIgnoreTime as in the blind and tampering
    // sections; Obscuration at tag 5 is the one field this section has beyond them.
    static constexpr G2RecordField kFields[] = {
        records<&C::videoLossItem>(1).named(u"VideoLossItem").inPlace(),
        boolean<&C::useIgnoringTime>(2).named(u"UseIgnoringTime"),
        uint32<&C::ignoreTimeBegin>(3).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(4).named(u"IgnoreTimeEnd"),
        uint16<&C::obscuration>(5).named(u"Obscuration"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVideoLoss", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigVideoBlind::VideoBlindItem::recordLayout() {
    using C = VideoBlindItem;
    using namespace G2RecordKit;
    // Use has tag 5 but stands first, ahead of the sensitivities at tags 1 and 2; the next free
    // tag is 6.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(5).named(u"Use"),
        uint8<&C::blackSensitivity>(1).named(u"BlackSensitivity"),
        uint8<&C::whiteSensitivity>(2).named(u"WhiteSensitivity"),
        int16<&C::activationTime>(3).named(u"ActivationTime"),
        record<&C::action>(4).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVideoBlind::VideoBlindItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigVideoBlind::recordLayout() {
    using C = EventConfigVideoBlind;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::videoBlindItem>(1).named(u"VideoBlindItem").inPlace(),
        boolean<&C::useIgnoreTime>(2).named(u"UseIgnoreTime"),
        uint32<&C::ignoreTimeBegin>(3).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(4).named(u"IgnoreTimeEnd"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVideoBlind", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTampering::TamperingItem::recordLayout() {
    using C = TamperingItem;
    using namespace G2RecordKit;
    // This is the blind item's shape without a second sensitivity, and here the tags follow list
    // order, 1 to 4.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint8<&C::sensitivity>(2).named(u"Sensitivity"),
        int16<&C::activationTime>(3).named(u"ActivationTime"),
        record<&C::action>(4).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTampering::TamperingItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigTampering::recordLayout() {
    using C = EventConfigTampering;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::tamperingItem>(1).named(u"TamperingItem").inPlace(),
        boolean<&C::useIgnoreTime>(2).named(u"UseIgnoreTime"),
        uint32<&C::ignoreTimeBegin>(3).named(u"IgnoreTimeBegin"),
        uint32<&C::ignoreTimeEnd>(4).named(u"IgnoreTimeEnd"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigTampering", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigVALoss::VALossItem::recordLayout() {
    using C = VALossItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        float32<&C::ignoreTime>(1).named(u"IgnoreTime"),
        record<&C::action>(2).named(u"Action"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVALoss::VALossItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& EventConfigVALoss::recordLayout() {
    using C = EventConfigVALoss;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::vaLossItem>(1).named(u"VALossItem").fresh().reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"EventConfigVALoss", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
