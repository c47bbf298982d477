#pragma once
// The section of a device configuration that carries settings of other
// makers' cameras (category 18): motion detection, as detection windows and
// a zone per motion item, and the PTZ auto-run settings of one maker's
// cameras. A category-driven section: Motion (sub-category 1) and Ptz (2).

#include <cstdint>
#include <memory>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Mask.h"

namespace Ovix {

// A detection window. Copies share the window's mask; a read replaces the
// mask of the window read only.
class GenericVAWindow : public G2Record<GenericVAWindow> {
public:
    static const G2RecordLayout& recordLayout();

    bool use = false;
    std::uint16_t threshold = 0;
    std::uint16_t sensitivity = 0;
    // Read in place.
    std::vector<G2String> presetNames;
    // A 32-bit or 64-bit rectangle; none after a read that finds no mask of a
    // known kind.
    std::shared_ptr<G2Mask> window;
};

// A detection zone.
class GenericVAZone : public G2Record<GenericVAZone> {
public:
    static const G2RecordLayout& recordLayout();

    bool use = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> zone;
};

class TechwinPtzConfig : public G2Record<TechwinPtzConfig> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t ptzAutoRunMode = 0;
    std::uint8_t ptzAutoRunActivationTime = 0;
    std::uint8_t ptzAutoRunParameter = 0;
};

class GeneralThirdPartyConfig : public G2Record<GeneralThirdPartyConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    class MotionConfig : public G2Record<MotionConfig> {
    public:
        static const G2RecordLayout& recordLayout();

        class MotionItem : public G2Record<MotionItem> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint8_t type = 0;
            // Read in place.
            std::vector<GenericVAWindow> windows;
            GenericVAZone zone;
        };

        // Read in place.
        std::vector<MotionItem> motionItems;
    };

    class PtzConfig : public G2Record<PtzConfig> {
    public:
        static const G2RecordLayout& recordLayout();

        TechwinPtzConfig techwin;
    };

    GeneralThirdPartyConfig() : BaseConfig(0) {}

    MotionConfig motion;
    PtzConfig ptz;
};

}  // namespace Ovix
