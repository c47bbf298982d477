#pragma once
// The section of a device configuration that the device keeps for every
// client alike (category 21): per-channel day and night video settings. A
// category-driven section with one part, Video (sub-category 1).

#include <cstdint>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

class ClientIndependentVideoConfig : public G2Record<ClientIndependentVideoConfig> {
public:
    static const G2RecordLayout& recordLayout();

    // A read marks every setting its item lacks with 255. The night has no
    // saturation setting.
    class ChannelConfig : public G2Record<ChannelConfig> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t dayVideoMode = 1;
        std::uint8_t daySharpenessCompensation = 2;
        std::uint8_t dayBrightnessCompensation = 1;
        std::uint8_t daySaturationCompensation = 1;
        std::uint8_t dayGammaCompensation = 0;
        std::uint8_t nightVideoMode = 1;
        std::uint8_t nightSharpenessCompensation = 2;
        std::uint8_t nightBrightnessCompensation = 1;
        std::uint8_t nightGammaCompensation = 0;
    };

    // In channel order; a read starts from an empty list.
    std::vector<ChannelConfig> channelConfigs;
};

class ClientIndependentConfig : public G2Record<ClientIndependentConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    ClientIndependentConfig() : BaseConfig(1) {}

    ClientIndependentVideoConfig video;
};

}  // namespace Ovix
