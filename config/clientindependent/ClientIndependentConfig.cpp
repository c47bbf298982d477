/*
 * Sets how the client-independent section is written and read. The section's one field binds its
 * parts table, whose only part, Video, holds the per-channel list. Each channel is a flat record
 * of nine day and night bytes. Data passes from the section through the bound part to the list and
 * its items.
 */
#include "config/clientindependent/ClientIndependentConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& ClientIndependentVideoConfig::ChannelConfig::recordLayout() {
    using C = ClientIndependentVideoConfig::ChannelConfig;
    using namespace G2RecordKit;
    // Every setting reads as 255 when its item is missing, not as the member's default. For
    // example, a channel without item 4 leaves daySaturationCompensation at 255, not 1.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::dayVideoMode>(1).named(u"DayVideoMode").absentAs(255),
        uint8<&C::daySharpenessCompensation>(2).named(u"DaySharpenessCompensation").absentAs(255),
        uint8<&C::dayBrightnessCompensation>(3).named(u"DayBrightnessCompensation").absentAs(255),
        uint8<&C::daySaturationCompensation>(4).named(u"DaySaturationCompensation").absentAs(255),
        uint8<&C::dayGammaCompensation>(5).named(u"DayGammaCompensation").absentAs(255),
        uint8<&C::nightVideoMode>(6).named(u"NightVideoMode").absentAs(255),
        uint8<&C::nightSharpenessCompensation>(7).named(u"NightSharpenessCompensation").absentAs(255),
        uint8<&C::nightBrightnessCompensation>(8).named(u"NightBrightnessCompensation").absentAs(255),
        uint8<&C::nightGammaCompensation>(9).named(u"NightGammaCompensation").absentAs(255),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"ClientIndependentVideoConfig::ChannelConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ClientIndependentVideoConfig::recordLayout() {
    using C = ClientIndependentVideoConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::channelConfigs>(1).named(u"ChannelConfigs").fresh().reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ClientIndependentVideoConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ClientIndependentConfig::partsLayout() {
    using C = ClientIndependentConfig;
    using namespace G2RecordKit;
    // Video is the only part, under sub-category 1, in a table of named rows.
    static constexpr G2RecordField kParts[] = {record<&C::video>(1).named(u"Video")};
    static constexpr G2RecordLayout kLevel = levelOf(u"ClientIndependentConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& ClientIndependentConfig::recordLayout() {
    using C = ClientIndependentConfig;
    // The one field binds the parts table above, so what is written and read follows that table.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ClientIndependentConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
