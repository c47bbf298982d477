#include "config/camera/CameraConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& CameraConfigGeneral::Item::recordLayout() {
    using C = CameraConfigGeneral::Item;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::useColorControl>(2).named(u"UseColorControl"),
        boolean<&C::usePtz>(3).named(u"UsePtz"),
        uint8<&C::covertLevel>(4).named(u"CovertLevel"),
        text<&C::title>(5).named(u"Title"),
        uint8<&C::hue>(6).named(u"Hue"),
        uint8<&C::saturation>(7).named(u"Saturation"),
        uint8<&C::brightness>(8).named(u"Brightness"),
        uint8<&C::contrast>(9).named(u"Contrast"),
        int32<&C::associatedAudio>(10).named(u"AssociatedAudio"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigGeneral::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& CameraConfigGeneral::recordLayout() {
    using C = CameraConfigGeneral;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::cameraItem>(1).named(u"CameraItem").inPlace(),
        uint8<&C::videoType>(2).named(u"VideoType"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigGeneral", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& CameraConfigHardwareSettings::VideoInput::recordLayout() {
    using C = CameraConfigHardwareSettings::VideoInput;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        map<&C::values>(1, 2).named(u"ValueType", u"Value").equalCounts().clearWhenPaired(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"CameraConfigHardwareSettings::VideoInput", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& CameraConfigHardwareSettings::LedUnit::recordLayout() {
    using C = CameraConfigHardwareSettings::LedUnit;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::useType>(1).named(u"UseType"),
        float32<&C::autoOffTime>(2).named(u"AutoOffTime"),
        record<&C::color>(3).named(u"Color"),
        float32<&C::blinkDwellTime>(4).named(u"BlinkDwellTime"),
        float32<&C::blinkInterval>(5).named(u"BlinkInterval"),
        map<&C::typeColors>(6, 7).named(u"Types", u"Values").equalNonZero().firstWins().reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"CameraConfigHardwareSettings::LedUnit", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& CameraConfigHardwareSettings::recordLayout() {
    using C = CameraConfigHardwareSettings;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::videoInput>(1).named(u"VideoInput"),
        map<&C::values>(2, 3).named(u"ValueType", u"Value").equalCounts().clearWhenPaired(),
        records<&C::ledUnits>(4).named(u"LedUnits"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigHardwareSettings", kFields,
                                                          kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& CameraConfig::partsLayout() {
    using C = CameraConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kParts[] = {
        record<&C::ptz>(2).named(u"Ptz"),
        record<&C::hardwareSettings>(3).named(u"HardwareSettings"),
        record<&C::general>(4).named(u"General"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"CameraConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& CameraConfig::recordLayout() {
    using C = CameraConfig;
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
