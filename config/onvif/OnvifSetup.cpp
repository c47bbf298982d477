/*
 * Builds the record layouts of the ONVIF-setup section. Each nested record gets a constant table
 * of fields, each with a tag, a member and a row name, and its layout is made once as a
 * function-local static and returned by reference. The section itself has a single field that
 * walks a separate level of its three parts in the order of the sub-categories it is bound to. The
 * binding, not the table, therefore decides which parts travel and in what order.
 */
#include "config/onvif/OnvifSetup.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& OnvifSetup::General::recordLayout() {
    using C = OnvifSetup::General;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint8<&C::eventType>(2).named(u"EventType"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSetup::General", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifSetup::Profiles::ProfileItem::recordLayout() {
    using C = OnvifSetup::Profiles::ProfileItem;
    using namespace G2RecordKit;
    // Tags, not table positions, tell the fields apart: PTZToken and VideoAnalyticsToken take 10
    // and 11 although they sit before IsDefault (7), so a new field needs a tag not yet used here.
    static constexpr G2RecordField kFields[] = {
        text<&C::name>(1).named(u"Name"),
        text<&C::videoSourceToken>(2).named(u"VideoSourceToken"),
        text<&C::audioSourceToken>(3).named(u"AudioSourceToken"),
        text<&C::videoEncoderToken>(4).named(u"VideoEncoderToken"),
        text<&C::audioEncoderToken>(5).named(u"AudioEncoderToken"),
        text<&C::metadataToken>(6).named(u"MetadataToken"),
        text<&C::ptzToken>(10).named(u"PTZToken"),
        text<&C::videoAnalyticsToken>(11).named(u"VideoAnalyticsToken"),
        boolean<&C::isDefault>(7).named(u"IsDefault"),
        int16<&C::videoId>(8).named(u"VideoId"),
        int16<&C::audioId>(9).named(u"AudioId"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifSetup::Profiles::ProfileItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifSetup::Profiles::recordLayout() {
    using C = OnvifSetup::Profiles;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        map<&C::profiles>(1, 2).named(u"Token", u"Profile").equalCounts().reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSetup::Profiles", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifSetup::Configurations::recordLayout() {
    using C = OnvifSetup::Configurations;
    using namespace G2RecordKit;
    // Each table takes two consecutive tags, keys on the odd one and values on the next; for
    // example, PtzConfig keys are at 11 and its values at 12.
    static constexpr G2RecordField kFields[] = {
        map<&C::videoSource>(1, 2).named(u"VideoSourceKeys", u"VideoSourceValues").equalCounts().reset().noEmptyNode(),
        map<&C::videoEncoder>(3, 4).named(u"VideoEncoderKeys", u"VideoEncoderValues").equalCounts().reset().noEmptyNode(),
        map<&C::audioSource>(5, 6).named(u"AudioSourceKeys", u"AudioSourceValues").equalCounts().reset().noEmptyNode(),
        map<&C::audioEncoder>(7, 8).named(u"AudioEncoderKeys", u"AudioEncoderValues").equalCounts().reset().noEmptyNode(),
        map<&C::metadata>(9, 10).named(u"MetadataKeys", u"MetadataValues").equalCounts().reset().noEmptyNode(),
        map<&C::ptzConfig>(11, 12).named(u"PtzConfigKeys", u"PtzConfigValues").equalCounts().reset().noEmptyNode(),
        map<&C::analyticsConfig>(13, 14)
            .named(u"AnalyticsConfigKeys", u"AnalyticsConfigValues")
            .equalCounts()
            .reset()
            .noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSetup::Configurations", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifSetup::partsLayout() {
    using C = OnvifSetup;
    using namespace G2RecordKit;
    // A row's tag is the sub-category number it answers to. The walk follows the binding, so a
    // section bound to {3, 1} writes General before Profiles and leaves Configurations out.
    static constexpr G2RecordField kParts[] = {
        record<&C::profiles>(1).named(u"Profiles"),
        record<&C::configurations>(2).named(u"Configurations"),
        record<&C::general>(3).named(u"General"),
    };
    // The level takes kNamedRows alone, without the kNoRawForm flag that kConfigRecord adds.
    static constexpr G2RecordLayout kLevel = levelOf(u"OnvifSetup", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& OnvifSetup::recordLayout() {
    using C = OnvifSetup;
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifSetup", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
