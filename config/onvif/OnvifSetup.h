#pragma once
// The ONVIF-setup section of a device configuration (category 17): a general
// part, the device's media profiles by profile token and seven tables of
// ONVIF configurations, each from one text to another. A category-driven
// section: Profiles (sub-category 1), Configurations (2) and General (3).

#include <cstdint>
#include <map>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class OnvifSetup : public G2Record<OnvifSetup>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    class General : public G2Record<General> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t eventType = 255;
    };

    class Profiles : public G2Record<Profiles> {
    public:
        static const G2RecordLayout& recordLayout();

        // The profile's own token is its key in the map.
        class ProfileItem : public G2Record<ProfileItem> {
        public:
            static const G2RecordLayout& recordLayout();

            G2String name;
            G2String videoSourceToken;
            G2String audioSourceToken;
            G2String videoEncoderToken;
            G2String audioEncoderToken;
            G2String metadataToken;
            G2String ptzToken;
            G2String videoAnalyticsToken;
            bool isDefault = false;
            std::int16_t videoId = -1;
            std::int16_t audioId = -1;
        };

        // By token, in code-unit order. Every read rebuilds it: tokens and
        // entries of one count, else nothing; a repeated token keeps its last
        // entry.
        std::map<G2String, ProfileItem> profiles;
    };

    // Each table is rebuilt by every read, as the profile map is.
    class Configurations : public G2Record<Configurations> {
    public:
        static const G2RecordLayout& recordLayout();

        std::map<G2String, G2String> videoSource;
        std::map<G2String, G2String> videoEncoder;
        std::map<G2String, G2String> audioSource;
        std::map<G2String, G2String> audioEncoder;
        std::map<G2String, G2String> metadata;
        std::map<G2String, G2String> ptzConfig;
        std::map<G2String, G2String> analyticsConfig;
    };

    OnvifSetup() : BaseConfig(1) {}

    General general;
    Profiles profiles;
    Configurations configurations;
};

}  // namespace Ovix
