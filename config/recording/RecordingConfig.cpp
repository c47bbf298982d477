/*
 * Builds the record layouts of the recording section: general settings, a schedule of simple and
 * advanced entries, pre-event items and SD-card recording, each a constant table of tagged, named
 * fields made once and returned by reference. The section's own layout walks the four parts in the
 * order of the sub-categories it is bound to. The simple schedule entry is the one record with
 * custom steps. writeChannelMask writes its channels as a mask under tag 2 beside the channel set
 * under tag 12, and readChannels rebuilds the set from whichever of the two the archive holds.
 */
#include "config/recording/RecordingConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

namespace {

using Simple = RecordingConfigSchedule::SimpleScheduleItem;

// Width of the mask in bits; channels outside 0 to 31 never reach it and travel only in the set.
constexpr int kMaskChannels = 32;

// Sets bit n for each channel n in range. Channels {0, 3, 40} give mask 9 (bits 0 and 3), and
// channel 40 is left out of the mask.
void writeChannelMask(const Simple& item, G2Archive& archive) {
    std::uint32_t mask = 0;
    for (const std::int32_t channel : item.channelSet.channels)
        if (channel >= 0 && channel < kMaskChannels) mask |= std::uint32_t{1} << channel;
    // The row is named Channels only in a treed archive; any other archive gets it without a name.
    archive.writeUInt32(2, mask, archive.isTreedArchive() ? G2String(u"Channels") : G2Archive::noName());
}

// The set when it is there, else the mask (none: no channel).
void readChannels(Simple& item, G2Archive& archive) {
    // Emptied before either source is tried, so the mask path fills an empty set rather than
    // adding to the channels held before the read.
    item.channelSet.channels.clear();
    if (archive.readObject(12, item.channelSet)) return;
    std::uint32_t mask = 0;
    archive.readUInt32(2, mask);
    // Each set bit adds its position as a channel: mask 5 gives channels 0 and 2.
    for (int channel = 0; channel < kMaskChannels; ++channel)
        if ((mask >> channel) & 1u) item.channelSet.channels.insert(channel);
}

}  // namespace

const G2RecordLayout& RecordingConfigGeneral::recordLayout() {
    using C = RecordingConfigGeneral;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::recycle>(1).named(u"Recycle"),
        uint16<&C::eventDwellTime>(2).named(u"EventDwellTime"),
        boolean<&C::useDeInterlace>(3).named(u"UseDeInterlace"),
        uint16<&C::autoDeletionPeriod>(4).named(u"AutoDeletionPeriod"),
        uint16<&C::timelapseRecordLimit>(5).named(u"TimelapseRecordLimit"),
        boolean<&C::recordAudio>(6).named(u"RecordAudio"),
        boolean<&C::usePanicRecord>(7).named(u"UsePanicRecord"),
        uint8<&C::panicRecordDuration>(8).named(u"PanicRecordDuration"),
        uint8<&C::panicRecordIps>(9).named(u"PanicRecordIps"),
        uint8<&C::panicRecordQuality>(10).named(u"PanicRecordQuality"),
        uint8<&C::panicRecordResolution>(11).named(u"PanicRecordResolution"),
        uint8<&C::resolution>(12).named(u"Resolution"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordingConfigGeneral", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RecordingConfigSchedule::Setting::recordLayout() {
    using C = RecordingConfigSchedule::Setting;
    using namespace G2RecordKit;
    // This layout also serves the setting inside each pre-event item, so a change to it changes
    // both.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::ips>(1).named(u"Ips"),
        uint8<&C::quality>(2).named(u"Quality"),
        uint8<&C::resolution>(3).named(u"Resolution"),
        uint16<&C::dwell>(4).named(u"Dwell"),
        uint32<&C::profile>(5).named(u"Profile"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordingConfigSchedule::Setting", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RecordingConfigSchedule::ScheduleItem::recordLayout() {
    using C = RecordingConfigSchedule::ScheduleItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::timelapseRecord>(1).named(u"TimelapseRecord"),
        records<&C::alarmInEventRecord>(2).named(u"AlarmInEventRecord"),
        records<&C::motionEventRecord>(3).named(u"MotionEventRecord"),
        records<&C::videoLossEventRecord>(4).named(u"VidieoLossEventRecord"),
        records<&C::videoBlindEventRecord>(5).named(u"VideoBlindEventRecord"),
        records<&C::textInEventRecord>(6).named(u"TextInEventRecord"),
    };
    // kBaseAfter appears here and on SimpleScheduleItem, the two records built on
    // GeneralScheduleItem; kListsInPlace goes with the six Setting lists.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RecordingConfigSchedule::ScheduleItem", kFields,
                    kConfigRecord | G2RecordLayout::kBaseAfter | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& RecordingConfigSchedule::SimpleScheduleItem::recordLayout() {
    using C = RecordingConfigSchedule::SimpleScheduleItem;
    using namespace G2RecordKit;
    // Tag 2 has no row of its own because the mask step writes it, and no field here takes tag 11.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::mode>(1).named(u"Mode"),
        uint8<&C::ips>(3).named(u"Ips"),
        uint8<&C::timelapseQuality>(4).named(u"TimelapseQuality"),
        uint8<&C::timelapseResolution>(5).named(u"TimelapseResolution"),
        uint8<&C::eventIps>(6).named(u"EventIps"),
        uint8<&C::eventQuality>(7).named(u"EventQuality"),
        uint8<&C::eventResolution>(8).named(u"EventResolution"),
        uint32<&C::timelapseProfile>(9).named(u"TimelapseProfile"),
        uint32<&C::eventProfile>(10).named(u"EventProfile"),
        step<&writeChannelMask, nullptr>(),
        record<&C::channelSet>(12).named(u"ChannelSet").readBy<&readChannels>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordingConfigSchedule::SimpleScheduleItem", kFields,
                                                          kConfigRecord | G2RecordLayout::kBaseAfter);
    return kLayout;
}

const G2RecordLayout& RecordingConfigSchedule::recordLayout() {
    using C = RecordingConfigSchedule;
    using namespace G2RecordKit;
    // Mode takes tag 4 although it is listed second; the two schedule lists hold tags 2 and 3.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::scheduleOn>(1).named(u"ScheduleOn"),
        uint8<&C::mode>(4).named(u"Mode"),
        records<&C::advancedScheduleItem>(2).named(u"AdvancedScheduleItem"),
        records<&C::simpleScheduleItem>(3).named(u"SimpleScheduleItem"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RecordingConfigSchedule", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& RecordingConfigPreEvent::PreEventItem::recordLayout() {
    using C = RecordingConfigPreEvent::PreEventItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        record<&C::setting>(2).named(u"Setting"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RecordingConfigPreEvent::PreEventItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RecordingConfigPreEvent::recordLayout() {
    using C = RecordingConfigPreEvent;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::preEventItem>(1).named(u"PreEventItem")};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RecordingConfigPreEvent", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& RecordingConfigSDRecording::recordLayout() {
    using C = RecordingConfigSDRecording;
    using namespace G2RecordKit;
    // OverwriteMode becomes 255 when tag 10 is missing, not the constructor's 1. VARecordData
    // carries a reset flag while Schedule does not, and no field takes tag 11.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::enable>(1).named(u"Enable"),
        boolean<&C::recordAudio>(2).named(u"RecordAudio"),
        uint32<&C::preEventDuration>(3).named(u"PreEventDuration"),
        uint32<&C::postEventDuration>(4).named(u"PostEventDuration"),
        numbers<&C::schedule>(5).named(u"Schedule"),
        uint8<&C::normalStream>(6).named(u"NormalStream"),
        uint8<&C::eventStream>(7).named(u"EventStream"),
        uint8<&C::schedulePreference>(8).named(u"SchedulePreference"),
        uint8<&C::failoverMode>(9).named(u"FailoverMode"),
        uint8<&C::overwriteMode>(10).named(u"OverwriteMode").absentAs(255),
        numbers<&C::vaRecordData>(12).named(u"VARecordData").reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordingConfigSDRecording", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& RecordingConfig::partsLayout() {
    using C = RecordingConfig;
    using namespace G2RecordKit;
    // Sub-categories 1 to 4 select General, Schedule, PreEvent and SdRecording, whatever order the
    // rows are listed in.
    static constexpr G2RecordField kParts[] = {
        record<&C::general>(1).named(u"General"),
        record<&C::schedule>(2).named(u"Schedule"),
        record<&C::preEvent>(3).named(u"PreEvent"),
        record<&C::sdRecording>(4).named(u"SdRecording"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"RecordingConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& RecordingConfig::recordLayout() {
    using C = RecordingConfig;
    // This is the section's only field. boundParts takes the bound sub-categories from the
    // BaseConfig side and walks partsLayout in their order, so an unbound section writes and reads
    // nothing.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RecordingConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
