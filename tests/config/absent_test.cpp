// Every record of the system, camera, client-independent, alarm-output,
// user, account-modification and display sections read from an empty level
// into a target whose every field is away from its default: the fields the
// record resets take their absent values, and every other field keeps its
// value.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "config/alarmout/AlarmOutConfig.h"
#include "config/audio/AudioAlarmConfig.h"
#include "config/audio/AudioConfig.h"
#include "config/camera/CameraConfig.h"
#include "config/clientindependent/ClientIndependentConfig.h"
#include "config/display/DisplayConfig.h"
#include "config/event/EventConfig.h"
#include "config/externaldevice/ExternalDeviceConfig.h"
#include "config/onvif/OnvifConfig.h"
#include "config/onvif/OnvifSetup.h"
#include "config/system/SystemConfig.h"
#include "config/thirdparty/GeneralThirdPartyConfig.h"
#include "config/user/AccountModification.h"
#include "config/user/UserConfig.h"
#include "config/va/VAConfig.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// Checks that reading an archive with no items into a record changes only the fields that record
// resets when they are absent. Each case builds a target with dirty<T>(4) and copies it as the
// expectation. It applies a per-type reset function to that copy, reads an empty ArchiveBuilder
// archive into the target, and compares the two. The reset functions below therefore record, type
// by type, which fields an empty read clears or sets to a fixed value; a null reset means the read
// must leave the target untouched. Both tests run their cases in a loop under SCOPED_TRACE, so a
// failure names its record.
struct AbsentCase {
    // Shown by SCOPED_TRACE when the case fails, so it should name the record and, for sections,
    // whether it is bound.
    const char* name;
    // Runs the whole case; because everything it needs is captured, one table can hold cases of
    // different record types.
    std::function<void()> check;
};

// resets: what the read is expected to change in the dirty target (null:
// nothing). bind: the sub-categories a section is bound to (empty: none).
template <class T>
AbsentCase absent(const char* name, void (*resets)(T&) = nullptr, std::vector<std::uint8_t> bind = {}) {
    // resets and bind are captured by value, so the returned case stays valid after this call and
    // can be run later from the table.
    return {name, [resets, bind] {
                // Seed 4 moves every field away from its default, so a field the read changes
                // without the reset function saying so shows up as a mismatch.
                T target = dirty<T>(4);
                // Only sections derived from BaseConfig have subCategories; if constexpr keeps
                // this line from being compiled for item records, which lack that member.
                if constexpr (std::is_base_of_v<BaseConfig, T>) {
                    // An empty bind leaves whatever subCategories dirty produced; a non-empty one
                    // binds the section, for example {1, 2, 3, 4} for SystemConfig, so the empty
                    // read is also tried with bound parts active.
                    if (!bind.empty()) target.subCategories = bind;
                }
                // The copy is taken after binding, so the expectation carries the same
                // subCategories and differs only by what resets changes.
                T expected = target;
                if (resets != nullptr) resets(expected);
                // An archive with no items at all is the empty level every case is about.
                readArchive(ArchiveBuilder().bytes(), target);
                // On failure both records are printed field by field through the record layout, so
                // the differing field can be found.
                EXPECT_TRUE(target == expected) << describe(target, T::recordLayout()) << "\n"
                                                << describe(expected, T::recordLayout());
            }};
}

// For SystemConfigPasswordRecovery, an empty read clears the infos list.
void emptyInfos(SystemConfigPasswordRecovery& r) { r.infos.clear(); }
// For an Info, the three text fields become empty and every other field keeps its value.
void emptyTexts(SystemConfigPasswordRecovery::Info& i) {
    i.smsNumber.clear();
    i.email.clear();
    i.countryCode.clear();
}
// For a channel, each field in this chained assignment takes 255 as its absent value; fields not
// listed here must keep their dirty values.
void markedChannel(ClientIndependentVideoConfig::ChannelConfig& c) {
    c.dayVideoMode = c.daySharpenessCompensation = c.dayBrightnessCompensation = c.daySaturationCompensation =
        c.dayGammaCompensation = c.nightVideoMode = c.nightSharpenessCompensation =
            c.nightBrightnessCompensation = c.nightGammaCompensation = 255;
}
// The client-independent video record empties its channel list.
void emptyChannels(ClientIndependentVideoConfig& v) { v.channelConfigs.clear(); }
// For CameraConfigPtz, the empty read clears ptzItem and sets the five port bytes of the older
// flat form to 0; the other portDevice fields keep their values.
void olderPtzForm(CameraConfigPtz& p) {
    p.ptzItem.clear();
    p.portDevice.portType = p.portDevice.baudRate = p.portDevice.dataBit = p.portDevice.stopBit =
        p.portDevice.parity = 0;
}
// An LED unit's type-to-colour map is emptied.
void emptyTypeColors(CameraConfigHardwareSettings::LedUnit& l) { l.typeColors.clear(); }
// All five mode and flag fields of UwbSecurity go to 0.
void zeroModes(UwbSecurity& s) { s.mode = s.privacyMode = s.autoPrivacyMode = s.autoJudgeMode = s.useGps = 0; }
// The MAC address bytes become zero and the raw id is emptied.
void zeroMac(UwbWifi::SsId& s) {
    s.macAddress.fill(0);
    s.rawId.clear();
}
// The user's camera, push and mobile-type fields drop to 0.
void leastPrivilege(UwbUser& u) { u.authCam = u.authPush = u.mobileType = 0; }
// Each of the four VA sub-records below empties its item list on an empty read.
void noVaItems(VAConfig::General& g) { g.items.clear(); }
void noCountingItems(VAConfig::PeopleCounting& p) { p.items.clear(); }
void noHeatItems(VAConfig::HeatMap& h) { h.items.clear(); }
void noQueueItems(VAConfig::QueueManagement& q) { q.items.clear(); }
// A general VA item resets its product info and empties its three detection and area lists.
void emptiedCamera(VAConfig::General::Item& i) {
    i.productInfo.reset();
    i.foregroundDetectionTypes.clear();
    i.dynamicBackgroundArea.clear();
    i.nonTrackingArea.clear();
}
// A heat-map item empties its zone and takes 1, not 0, as its recordDuration.
void heatDefaults(VAConfig::HeatMap::Item& i) {
    i.zone.clear();
    i.recordDuration = 1;
}
// A queue item empties its zone info and sets its mode to 0.
void queueDefaults(VAConfig::QueueManagement::Item& i) {
    i.zoneInfo.clear();
    i.mode = 0;
}
// A user group clears its three authority containers and the hasAllMask flag.
void rebuiltRights(UserConfigGroup& g) {
    g.authority.clear();
    g.appAuthority.clear();
    g.authoritiesI32.clear();
    g.hasAllMask = false;
}

// The audio input's noise filter takes 255 when absent, the same value the audio tests read.
void markedNoiseFilter(AudioConfig::AudioIn& a) { a.noiseFilter = 255; }
void emptyGuide(AudioConfig::AudioGuide& g) { g.values.clear(); }
void emptyProfiles(OnvifSetup::Profiles& p) { p.profiles.clear(); }
// Assigning {} resets the whole configurations record to its defaults, not just one list.
void emptyTables(OnvifSetup::Configurations& c) { c = {}; }
// The window's mask is reset.
void noMask(GenericVAWindow& w) { w.window.reset(); }

// Cases without a reset function claim that the empty read leaves every field alone; a bound
// section case checks the same with its bound parts active.
TEST(ConfigSections, AnEmptyLevelResetsOnlyWhatTheRecordsReset) {
    // Sections appear bound to sample sub-category lists, and SystemConfig also unbound, so the
    // empty read is tried both with and without bound parts.
    const AbsentCase cases[] = {
        absent<SystemConfigGeneral>("SystemConfigGeneral"),
        absent<SystemConfigNtp>("SystemConfigNtp"),
        absent<SystemConfigPower>("SystemConfigPower"),
        absent<SystemConfigPasswordRecovery>("SystemConfigPasswordRecovery", &emptyInfos),
        absent<SystemConfigPasswordRecovery::Info>("SystemConfigPasswordRecovery::Info", &emptyTexts),
        absent<SystemConfig>("SystemConfig unbound"),
        absent<SystemConfig>("SystemConfig bound", nullptr, {1, 2, 3, 4}),
        absent<CameraConfigGeneral::Item>("CameraConfigGeneral::Item"),
        absent<CameraConfigGeneral>("CameraConfigGeneral"),
        absent<CameraConfigPtz::ModelInfo>("CameraConfigPtz::ModelInfo"),
        absent<CameraConfigPtz::Item>("CameraConfigPtz::Item"),
        absent<CameraConfigPtz>("CameraConfigPtz", &olderPtzForm),
        absent<CameraConfigHardwareSettings::VideoInput>("CameraConfigHardwareSettings::VideoInput"),
        absent<CameraConfigHardwareSettings::LedUnit>("CameraConfigHardwareSettings::LedUnit", &emptyTypeColors),
        absent<CameraConfigHardwareSettings>("CameraConfigHardwareSettings"),
        absent<CameraConfig>("CameraConfig bound", nullptr, {2, 3, 4}),
        absent<ClientIndependentVideoConfig::ChannelConfig>("ChannelConfig", &markedChannel),
        absent<ClientIndependentVideoConfig>("ClientIndependentVideoConfig", &emptyChannels),
        absent<ClientIndependentConfig>("ClientIndependentConfig bound", nullptr, {1}),
        absent<AlarmOutConfigAlarmOutItem>("AlarmOutConfigAlarmOutItem"),
        absent<AlarmOutConfigScheduleItem>("AlarmOutConfigScheduleItem"),
        absent<AlarmOutConfig>("AlarmOutConfig"),
        absent<UserConfigUser>("UserConfigUser"),
        absent<UserConfigGroup>("UserConfigGroup", &rebuiltRights),
        absent<UserConfigGeneral>("UserConfigGeneral"),
        absent<UserConfig>("UserConfig"),
        absent<AccountModification::GroupModification>("GroupModification"),
        absent<AccountModification::UserModification>("UserModification"),
        absent<AccountModification>("AccountModification"),
        absent<DisplayConfig>("DisplayConfig"),
        absent<UwbUserInfo>("UwbUserInfo"),
        absent<UwbGpsInfo>("UwbGpsInfo"),
        absent<UwbDetectionArea>("UwbDetectionArea"),
        absent<UwbSecurity>("UwbSecurity", &zeroModes),
        absent<UwbWifi::SsId>("UwbWifi::SsId", &zeroMac),
        absent<UwbWifi::Info>("UwbWifi::Info"),
        absent<UwbWifi>("UwbWifi"),
        absent<UwbUser>("UwbUser", &leastPrivilege),
        absent<UwbUserList>("UwbUserList"),
        absent<UwbConfig>("UwbConfig"),
        absent<ExternalDeviceConfig>("ExternalDeviceConfig bound", nullptr, {1}),
        absent<VAConfig::General::Item>("VAConfig::General::Item", &emptiedCamera),
        absent<VAConfig::General>("VAConfig::General", &noVaItems),
        absent<VAConfig::PeopleCounting::Item>("VAConfig::PeopleCounting::Item"),
        absent<VAConfig::PeopleCounting>("VAConfig::PeopleCounting", &noCountingItems),
        absent<VAConfig::HeatMap::Item>("VAConfig::HeatMap::Item", &heatDefaults),
        absent<VAConfig::HeatMap>("VAConfig::HeatMap", &noHeatItems),
        absent<VAConfig::QueueManagement::ZoneInfo>("VAConfig::QueueManagement::ZoneInfo"),
        absent<VAConfig::QueueManagement::Item>("VAConfig::QueueManagement::Item", &queueDefaults),
        absent<VAConfig::QueueManagement>("VAConfig::QueueManagement", &noQueueItems),
        absent<VAConfig>("VAConfig bound", nullptr, {1, 2, 3, 4}),
        absent<AudioConfig::AudioIn>("AudioConfig::AudioIn", &markedNoiseFilter),
        absent<AudioConfig::AudioOut>("AudioConfig::AudioOut"),
        absent<AudioConfig::AudioGuide>("AudioConfig::AudioGuide", &emptyGuide),
        absent<AudioConfig>("AudioConfig bound", nullptr, {4}),
        absent<AudioAlarmConfigAudioFile>("AudioAlarmConfigAudioFile"),
        absent<AudioAlarmConfig>("AudioAlarmConfig"),
        absent<OnvifConfig::Profile::ProfileItem>("OnvifConfig::Profile::ProfileItem"),
        absent<OnvifConfig::VideoCapability::VideoCapabilityItem>("OnvifConfig::VideoCapability::VideoCapabilityItem"),
        absent<OnvifConfig::AudioCapability::AudioCapabilityItem>("OnvifConfig::AudioCapability::AudioCapabilityItem"),
        absent<OnvifConfig::VideoEncoder::VideoEncoderItem>("OnvifConfig::VideoEncoder::VideoEncoderItem"),
        absent<OnvifConfig::AudioEncoder::AudioEncoderItem>("OnvifConfig::AudioEncoder::AudioEncoderItem"),
        absent<OnvifConfig>("OnvifConfig"),
        absent<OnvifSetup::General>("OnvifSetup::General"),
        absent<OnvifSetup::Profiles::ProfileItem>("OnvifSetup::Profiles::ProfileItem"),
        absent<OnvifSetup::Profiles>("OnvifSetup::Profiles", &emptyProfiles),
        absent<OnvifSetup::Configurations>("OnvifSetup::Configurations", &emptyTables),
        absent<OnvifSetup>("OnvifSetup bound", nullptr, {1, 3}),
        absent<GenericVAWindow>("GenericVAWindow", &noMask),
        absent<GenericVAZone>("GenericVAZone"),
        absent<TechwinPtzConfig>("TechwinPtzConfig"),
        absent<GeneralThirdPartyConfig::MotionConfig::MotionItem>("GeneralThirdPartyConfig::MotionConfig::MotionItem"),
        absent<GeneralThirdPartyConfig>("GeneralThirdPartyConfig bound", nullptr, {1, 2}),
    };
    // The cases use EXPECT, not ASSERT, so the loop goes on past a failing case, and SCOPED_TRACE
    // labels each failure with the case name.
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The alarm-output on and off masks, the record channels and the notify mask all go to 0.
void zeroMasks(EventConfigActionToTake& a) { a.alarmOutChannel = a.alarmOutOffChannel = a.recordChannels = a.notifyMask = 0; }
// Only the network-loss ignore time resets, to 0.0f.
void zeroNetworkLoss(EventConfigAlarmIn& s) { s.networkLossIgnoreTime = 0.0f; }
// Shared by alarm-in and PIR items, which both clear combinedEvents.
template <class T>
void emptyCombined(T& item) { item.combinedEvents.clear(); }
// Shared by motion and face-detection items, which both clear newGridArea.
template <class T>
void emptyGrid(T& item) { item.newGridArea.clear(); }
void emptyPir(EventConfigPIR& s) { s.pirItem.clear(); }
void emptyVaLoss(EventConfigVALoss& s) { s.vaLossItem.clear(); }
void emptyTracking(EventConfigAutoTracking& s) { s.autoTrackingItems.clear(); }
void emptyTrackingGrid(EventConfigAutoTracking::AutoTrackingItem& i) { i.gridArea.clear(); }
// After an empty read exactly one audio item is left: resize(1) keeps the first dirty entry and
// drops the rest.
void firstAudioItem(EventConfigAudio& s) { s.audioItem.resize(1); }

// The same check as above, for the event section and its items.
TEST(ConfigSections, AnEmptyLevelResetsOnlyWhatTheEventRecordsReset) {
    // EventConfig is tried bound to every sub-category from 1 to 15.
    const AbsentCase cases[] = {
        absent<EventConfigActionToTake>("EventConfigActionToTake", &zeroMasks),
        absent<EventConfigAlarmIn::AlarmInItem>("AlarmInItem", &emptyCombined<EventConfigAlarmIn::AlarmInItem>),
        absent<EventConfigAlarmIn>("EventConfigAlarmIn", &zeroNetworkLoss),
        absent<EventConfigPIR::PIRItem>("PIRItem", &emptyCombined<EventConfigPIR::PIRItem>),
        absent<EventConfigPIR>("EventConfigPIR", &emptyPir),
        absent<EventConfigDetectionLevels>("EventConfigDetectionLevels"),
        absent<EventConfigMotion::MotionItem>("MotionItem", &emptyGrid<EventConfigMotion::MotionItem>),
        absent<EventConfigMotion>("EventConfigMotion"),
        absent<EventConfigFaceDetection::FaceDetectionItem>(
            "FaceDetectionItem", &emptyGrid<EventConfigFaceDetection::FaceDetectionItem>),
        absent<EventConfigFaceDetection>("EventConfigFaceDetection"),
        absent<EventConfigVideoLoss::VideoLossItem>("VideoLossItem"),
        absent<EventConfigVideoLoss>("EventConfigVideoLoss"),
        absent<EventConfigVideoBlind::VideoBlindItem>("VideoBlindItem"),
        absent<EventConfigVideoBlind>("EventConfigVideoBlind"),
        absent<EventConfigTampering::TamperingItem>("TamperingItem"),
        absent<EventConfigTampering>("EventConfigTampering"),
        absent<EventConfigVALoss::VALossItem>("VALossItem"),
        absent<EventConfigVALoss>("EventConfigVALoss", &emptyVaLoss),
        absent<EventConfigTextIn::TextInItem::TextInSetup>("TextInSetup"),
        absent<EventConfigTextIn::TextInItem>("TextInItem"),
        absent<EventConfigTextIn>("EventConfigTextIn"),
        absent<EventConfigSystem::RecordCheckSchedule>("RecordCheckSchedule"),
        absent<EventConfigSystem>("EventConfigSystem"),
        absent<EventConfigAudio::AudioItem>("AudioItem"),
        absent<EventConfigAudio>("EventConfigAudio", &firstAudioItem),
        absent<EventConfigNotificationSchedule::ScheduleItem>("ScheduleItem"),
        absent<EventConfigNotificationSchedule>("EventConfigNotificationSchedule"),
        absent<EventConfigNetworkFailover::Item>("NetworkFailover::Item"),
        absent<EventConfigNetworkFailover>("EventConfigNetworkFailover"),
        absent<EventConfigTripZone::TripZoneItem>("TripZoneItem"),
        absent<EventConfigTripZone>("EventConfigTripZone"),
        absent<EventConfigAutoTracking::AutoTrackingItem>("AutoTrackingItem", &emptyTrackingGrid),
        absent<EventConfigAutoTracking>("EventConfigAutoTracking", &emptyTracking),
        absent<EventConfig>("EventConfig bound", nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
}  // namespace OvixTest
