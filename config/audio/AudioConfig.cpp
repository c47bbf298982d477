#include "config/audio/AudioConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& AudioConfig::AudioIn::recordLayout() {
    using C = AudioConfig::AudioIn;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::enable>(1).named(u"Enable"),
        uint32<&C::device>(2).named(u"Device"),
        uint32<&C::volume>(3).named(u"Volume"),
        uint8<&C::gainControl>(5).named(u"GainControl"),
        uint8<&C::noiseFilter>(6).named(u"NoiseFilter").absentAs(255),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioConfig::AudioIn", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AudioConfig::AudioOut::recordLayout() {
    using C = AudioConfig::AudioOut;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::enable>(1).named(u"Enable"),
        uint32<&C::volume>(2).named(u"Volume"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioConfig::AudioOut", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AudioConfig::AudioGuide::recordLayout() {
    using C = AudioConfig::AudioGuide;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        numbers<&C::values>(2).named(u"").reset().noEmptyNode(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioConfig::AudioGuide", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AudioConfig::partsLayout() {
    using C = AudioConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kParts[] = {record<&C::audioGuide>(4).named(u"AudioGuide")};
    static constexpr G2RecordLayout kLevel = levelOf(u"AudioConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& AudioConfig::recordLayout() {
    using C = AudioConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::audioCodec>(1).named(u"AudioCodec"),
        records<&C::audioIn>(2).named(u"AudioIn"),
        records<&C::audioOut>(3).named(u"AudioOut"),
        boundParts<C>(&C::partsLayout),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AudioConfig", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

}  // namespace Ovix
