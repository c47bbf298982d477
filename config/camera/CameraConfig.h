#pragma once
// The camera section of a device configuration (category 4): the general
// per-camera settings, the PTZ settings and the camera hardware settings. A
// category-driven section: Ptz (sub-category 2), HardwareSettings (3) and
// General (4).

#include <cstdint>
#include <map>
#include <vector>

#include "config/remote/RemoteControlConfig.h"
#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2RgbColor.h"

namespace Ovix {

class CameraConfigGeneral : public G2Record<CameraConfigGeneral> {
public:
    static const G2RecordLayout& recordLayout();

    // One camera's settings.
    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        // The picture adjustments below apply.
        bool useColorControl = true;
        bool usePtz = false;
        std::uint8_t covertLevel = 0;
        std::uint8_t hue = 128;
        std::uint8_t saturation = 128;
        std::uint8_t brightness = 128;
        std::uint8_t contrast = 128;
        // The audio channel that goes with the camera.
        std::int32_t associatedAudio = -1;
        G2String title;
    };

    std::uint8_t videoType = 0;
    // In camera order; read in place.
    std::vector<Item> cameraItem;
};

// The PTZ settings. Beside its own nested form the record writes an older
// flat form of the same data (names and ids, products and ids as parallel
// arrays, the port as single bytes) and reads each part of it only when the
// nested form of that part is absent.
class CameraConfigPtz : public G2Record<CameraConfigPtz> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& flatPortLayout();

    // A PTZ product the device supports.
    class ModelInfo : public G2Record<ModelInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint16_t id = 0;
        G2String name;
    };

    // A PTZ entry: its product and device numbers (the older form carries
    // their low 16 bits only).
    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t product = 0;
        std::uint32_t id = 0;
        std::vector<G2String> title;
    };

    PortDevice portDevice;
    std::vector<ModelInfo> supportedPtzProduct;
    std::vector<Item> ptzItem;
};

// Numbered hardware values of the device and of each video input, and the
// LED units.
class CameraConfigHardwareSettings : public G2Record<CameraConfigHardwareSettings> {
public:
    static const G2RecordLayout& recordLayout();

    class VideoInput : public G2Record<VideoInput> {
    public:
        static const G2RecordLayout& recordLayout();

        // Value type -> value. A read takes both arrays only when their counts
        // agree (a repeated type keeps its last value); else the map stays.
        std::map<std::uint16_t, std::uint16_t> values;
    };

    class LedUnit : public G2Record<LedUnit> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t useType = 0;
        float autoOffTime = 0.0f;
        G2RgbColor color;
        float blinkDwellTime = 0.0f;
        float blinkInterval = 0.0f;
        // Type -> colour. A read rebuilds it from nothing: from both items
        // when their counts agree and are not 0, a repeated type keeping its
        // first colour.
        std::map<std::uint16_t, G2RgbColor> typeColors;
    };

    // Read in place.
    std::vector<VideoInput> videoInput;
    // As VideoInput::values.
    std::map<std::uint16_t, std::uint16_t> values;
    // Read in place.
    std::vector<LedUnit> ledUnits;
};

class CameraConfig : public G2Record<CameraConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    CameraConfig() : BaseConfig(1) {}

    CameraConfigGeneral general;
    CameraConfigPtz ptz;
    CameraConfigHardwareSettings hardwareSettings;
};

}  // namespace Ovix
