/*
 * Defines the archive layouts of the third-party section. These cover generic analytics windows
 * and zones, a PTZ auto-run record, and the motion and PTZ parts that hold them. A motion item
 * nests a list of windows and one zone. partsLayout numbers the motion and PTZ parts 1 and 2, and
 * recordLayout binds that level through boundParts, as the system section does.
 */
#include "config/thirdparty/GeneralThirdPartyConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& GenericVAWindow::recordLayout() {
    using C = GenericVAWindow;
    using namespace G2RecordKit;
    // List order is not item order here: Threshold (3) comes before Sensitivity (2). Window is
    // made from the archive by G2Mask::createFromArchive and is marked reset.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint16<&C::threshold>(3).named(u"Threshold"),
        uint16<&C::sensitivity>(2).named(u"Sensitivity"),
        textList<&C::presetNames>(4).named(u"PresetNames").inPlace(),
        slot<&C::window>(5).named(u"Window").madeBy<&G2Mask::createFromArchive>().reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"GenericVAWindow", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GenericVAZone::recordLayout() {
    using C = GenericVAZone;
    using namespace G2RecordKit;
    // Width and height travel beside the zone's number list, and nothing in this layout checks the
    // list against them.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        uint16<&C::width>(2).named(u"Width"),
        uint16<&C::height>(3).named(u"Height"),
        numbers<&C::zone>(4).named(u"Zone"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"GenericVAZone", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& TechwinPtzConfig::recordLayout() {
    using C = TechwinPtzConfig;
    using namespace G2RecordKit;
    // Three one-byte settings, items 1 to 3.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::ptzAutoRunMode>(1).named(u"PtzAutoRunMode"),
        uint8<&C::ptzAutoRunActivationTime>(2).named(u"PtzAutoRunActivationTime"),
        uint8<&C::ptzAutoRunParameter>(3).named(u"PtzAutoRunParameter"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"TechwinPtzConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GeneralThirdPartyConfig::MotionConfig::MotionItem::recordLayout() {
    using C = GeneralThirdPartyConfig::MotionConfig::MotionItem;
    using namespace G2RecordKit;
    // Windows is a record list marked inPlace, and Zone is one nested record.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::type>(1).named(u"Type"),
        records<&C::windows>(2).named(u"Windows").inPlace(),
        record<&C::zone>(3).named(u"Zone"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"GeneralThirdPartyConfig::MotionConfig::MotionItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GeneralThirdPartyConfig::MotionConfig::recordLayout() {
    using C = GeneralThirdPartyConfig::MotionConfig;
    using namespace G2RecordKit;
    // The motion part holds a single item, the list of motion items, marked inPlace.
    static constexpr G2RecordField kFields[] = {records<&C::motionItems>(1).named(u"MotionItems").inPlace()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"GeneralThirdPartyConfig::MotionConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GeneralThirdPartyConfig::PtzConfig::recordLayout() {
    using C = GeneralThirdPartyConfig::PtzConfig;
    using namespace G2RecordKit;
    // The PTZ part holds one nested record as item 1.
    static constexpr G2RecordField kFields[] = {record<&C::techwin>(1).named(u"Techwin")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"GeneralThirdPartyConfig::PtzConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& GeneralThirdPartyConfig::partsLayout() {
    using C = GeneralThirdPartyConfig;
    using namespace G2RecordKit;
    // Motion is part 1 and Ptz is part 2.
    static constexpr G2RecordField kParts[] = {
        record<&C::motion>(1).named(u"Motion"),
        record<&C::ptz>(2).named(u"Ptz"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"GeneralThirdPartyConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& GeneralThirdPartyConfig::recordLayout() {
    using C = GeneralThirdPartyConfig;
    // The single field binds partsLayout, so the parts level decides what this section archives.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"GeneralThirdPartyConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
