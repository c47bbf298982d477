#pragma once
// The ONVIF section of a device configuration (category 15): the media
// profiles of a device that speaks ONVIF, the video and audio capabilities it
// reports and its video and audio encoder settings, each part a list of
// entries identified by the device's tokens. A flat section: all five parts
// travel whatever categories are bound. The Changed flags are carried only.

#include <cstdint>
#include <utility>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class OnvifConfig : public G2Record<OnvifConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    class Profile : public G2Record<Profile> {
    public:
        static const G2RecordLayout& recordLayout();

        class ProfileItem : public G2Record<ProfileItem> {
        public:
            static const G2RecordLayout& recordLayout();

            bool changed = false;
            G2String name;
            G2String token;
            G2String videoToken;
            G2String audioToken;
        };

        // Read in place, as in the other four parts.
        std::vector<ProfileItem> item;
    };

    class VideoCapability : public G2Record<VideoCapability> {
    public:
        static const G2RecordLayout& recordLayout();

        class VideoCapabilityItem : public G2Record<VideoCapabilityItem> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint8_t codec = 0;
            // (width, height); travels as two parallel arrays and is replaced
            // only by two arrays of one length.
            std::vector<std::pair<std::uint16_t, std::uint16_t>> resolutions;
            std::uint8_t qualityMin = 0;
            std::uint8_t qualityMax = 0;
            std::uint8_t ipsMin = 0;
            std::uint8_t ipsMax = 0;
        };

        std::vector<VideoCapabilityItem> item;
    };

    class AudioCapability : public G2Record<AudioCapability> {
    public:
        static const G2RecordLayout& recordLayout();

        class AudioCapabilityItem : public G2Record<AudioCapabilityItem> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint8_t codec = 0;
            std::vector<std::uint16_t> sampleRate;
            std::vector<std::uint16_t> bitRate;
        };

        std::vector<AudioCapabilityItem> item;
    };

    class VideoEncoder : public G2Record<VideoEncoder> {
    public:
        static const G2RecordLayout& recordLayout();

        class VideoEncoderItem : public G2Record<VideoEncoderItem> {
        public:
            static const G2RecordLayout& recordLayout();

            bool changed = false;
            G2String token;
            std::uint16_t width = 0;
            std::uint16_t height = 0;
            std::uint8_t codec = 0;
            std::uint8_t quality = 0;
            std::uint8_t ips = 0;
        };

        std::vector<VideoEncoderItem> item;
    };

    class AudioEncoder : public G2Record<AudioEncoder> {
    public:
        static const G2RecordLayout& recordLayout();

        class AudioEncoderItem : public G2Record<AudioEncoderItem> {
        public:
            static const G2RecordLayout& recordLayout();

            bool changed = false;
            G2String token;
            std::uint8_t codec = 0;
            std::uint16_t sampleRate = 0;
            std::uint16_t bitRate = 0;
        };

        std::vector<AudioEncoderItem> item;
    };

    OnvifConfig() : BaseConfig(1) {}

    Profile profile;
    VideoCapability videoCapability;
    AudioCapability audioCapability;
    VideoEncoder videoEncoder;
    AudioEncoder audioEncoder;
};

}  // namespace Ovix
