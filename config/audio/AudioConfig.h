#pragma once
// The audio section of a device configuration (category 8): the audio codec,
// one entry per audio input and output, and the audio-guide settings. The
// codec and the two lists travel whenever the section does; the audio guide
// only when the bound category entry lists sub-category 4.

#include <cstdint>
#include <set>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

class AudioConfig : public G2Record<AudioConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    class AudioIn : public G2Record<AudioIn> {
    public:
        static const G2RecordLayout& recordLayout();

        // A byte, not a boolean item.
        std::uint8_t enable = 0;
        std::uint32_t device = 0;
        std::uint32_t volume = 0;
        std::uint8_t gainControl = 0;
        // 255 after a read whose entry carries none.
        std::uint8_t noiseFilter = 0;
    };

    class AudioOut : public G2Record<AudioOut> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t enable = 0;
        std::uint32_t volume = 0;
    };

    class AudioGuide : public G2Record<AudioGuide> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        // Rebuilt by every read; an empty set leaves no node in either form.
        std::set<std::uint8_t> values;
    };

    AudioConfig() : BaseConfig(2) {}

    std::uint16_t audioCodec = 0;
    // Read in place.
    std::vector<AudioIn> audioIn;
    std::vector<AudioOut> audioOut;
    AudioGuide audioGuide;
};

}  // namespace Ovix
