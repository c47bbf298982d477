/*
 * Maps the ONVIF settings onto numbered, named tags of a G2Archive. OnvifConfig holds five nested
 * records at tags 1 to 5: profiles, video and audio capabilities, and video and audio encoders.
 * Each of these is a wrapper whose only field is an in-place list of item records at tag 1, and
 * each item type has its own layout. Every recordLayout builds its table at compile time and
 * returns a reference to a function-local static, so each call yields the same object.
 */
#include "config/onvif/OnvifConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& OnvifConfig::Profile::ProfileItem::recordLayout() {
    using C = OnvifConfig::Profile::ProfileItem;
    using namespace G2RecordKit;
    // changed at tag 1 is stored with each profile. In the array, audioToken at tag 5 comes before
    // videoToken at tag 4.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::changed>(1).named(u"Changed"),
        text<&C::name>(2).named(u"Name"),
        text<&C::token>(3).named(u"Token"),
        text<&C::audioToken>(5).named(u"AudioToken"),
        text<&C::videoToken>(4).named(u"VideoToken"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifConfig::Profile::ProfileItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::Profile::recordLayout() {
    using C = OnvifConfig::Profile;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig::Profile", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::VideoCapability::VideoCapabilityItem::recordLayout() {
    using C = OnvifConfig::VideoCapability::VideoCapabilityItem;
    using namespace G2RecordKit;
    // resolutions is stored as pairs under two tags, tag 2 named Width and tag 3 named Height,
    // with clearWhenPaired and noEmptyNode. Quality and ips each have a min and max uint8 field,
    // at tags 4 to 7.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::codec>(1).named(u"Codec"),
        pairs<&C::resolutions>(2, 3).named(u"Width", u"Height").clearWhenPaired().noEmptyNode(),
        uint8<&C::qualityMin>(4).named(u"QualityMin"),
        uint8<&C::qualityMax>(5).named(u"QualityMax"),
        uint8<&C::ipsMin>(6).named(u"IpsMin"),
        uint8<&C::ipsMax>(7).named(u"IpsMax"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifConfig::VideoCapability::VideoCapabilityItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::VideoCapability::recordLayout() {
    using C = OnvifConfig::VideoCapability;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig::VideoCapability", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::AudioCapability::AudioCapabilityItem::recordLayout() {
    using C = OnvifConfig::AudioCapability::AudioCapabilityItem;
    using namespace G2RecordKit;
    // sampleRate and bitRate are lists of numbers here, whereas AudioEncoderItem keeps a single
    // uint16 of each.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::codec>(1).named(u""),
        numbers<&C::sampleRate>(2).named(u"SampleRate"),
        numbers<&C::bitRate>(3).named(u"BitRate"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifConfig::AudioCapability::AudioCapabilityItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::AudioCapability::recordLayout() {
    using C = OnvifConfig::AudioCapability;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig::AudioCapability", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::VideoEncoder::VideoEncoderItem::recordLayout() {
    using C = OnvifConfig::VideoEncoder::VideoEncoderItem;
    using namespace G2RecordKit;
    // width and height are separate uint16 fields at tags 3 and 4, unlike the Width and Height
    // pairs list in VideoCapabilityItem. changed at tag 1 has the same tag and name as in
    // ProfileItem.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::changed>(1).named(u"Changed"),
        text<&C::token>(2).named(u"Token"),
        uint16<&C::width>(3).named(u"Width"),
        uint16<&C::height>(4).named(u"Height"),
        uint8<&C::codec>(5).named(u"Codec"),
        uint8<&C::quality>(6).named(u"Quality"),
        uint8<&C::ips>(7).named(u"Ips"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifConfig::VideoEncoder::VideoEncoderItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::VideoEncoder::recordLayout() {
    using C = OnvifConfig::VideoEncoder;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig::VideoEncoder", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::AudioEncoder::AudioEncoderItem::recordLayout() {
    using C = OnvifConfig::AudioEncoder::AudioEncoderItem;
    using namespace G2RecordKit;
    // sampleRate and bitRate are single uint16 values at tags 4 and 5, whereas AudioCapabilityItem
    // keeps them as lists.
    static constexpr G2RecordField kFields[] = {
        boolean<&C::changed>(1).named(u"Changed"),
        text<&C::token>(2).named(u"Token"),
        uint8<&C::codec>(3).named(u"Codec"),
        uint16<&C::sampleRate>(4).named(u"SampleRate"),
        uint16<&C::bitRate>(5).named(u"BitRate"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"OnvifConfig::AudioEncoder::AudioEncoderItem", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::AudioEncoder::recordLayout() {
    using C = OnvifConfig::AudioEncoder;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::item>(1).named(u"Item").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig::AudioEncoder", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& OnvifConfig::recordLayout() {
    using C = OnvifConfig;
    using namespace G2RecordKit;
    // The five sections sit at tags 1 to 5 in array order. Each is laid out by its wrapper's
    // recordLayout above.
    static constexpr G2RecordField kFields[] = {
        record<&C::profile>(1).named(u"Profile"),
        record<&C::videoCapability>(2).named(u"VideoCapability"),
        record<&C::audioCapability>(3).named(u"AudioCapability"),
        record<&C::videoEncoder>(4).named(u"VideoEncoder"),
        record<&C::audioEncoder>(5).named(u"AudioEncoder"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"OnvifConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
