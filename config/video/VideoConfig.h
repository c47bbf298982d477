#pragma once
// The video section of a device configuration (category 14): per-channel
// image and fish-eye settings, the stream configuration of every camera (for
// live streaming and for the recorder), webcasting, MAT, privacy masks and
// PTZ. A category-driven section. Two of its sub-categories are older forms
// of two current ones (1 of 8, the camera; 2 of 7, the streams): the binary
// form carries the older item beside the current one, the tree form never
// does, and a reader converts the older item only when the current one is
// absent.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Mask.h"

namespace Ovix {

// The multi-view area and digital PTZ of one encoder stream.
class VideoConfigMultiViewInfo : public G2Record<VideoConfigMultiViewInfo> {
public:
    static const G2RecordLayout& recordLayout();

    G2RectangleMask area;
    std::int16_t digitalPtzEncScale = 0;
    std::int16_t digitalPtzOffsetX = 0;
    std::int16_t digitalPtzOffsetY = 0;
};

// The fish-eye settings of one channel.
class VideoConfigFishEyeInfo : public G2Record<VideoConfigFishEyeInfo> {
public:
    static const G2RecordLayout& recordLayout();

    class RegionInfo : public G2Record<RegionInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t transMode = 0;
        std::int32_t topAngle = 0;
        std::int32_t bottomAngle = 0;
        std::int32_t panValue = 0;
        std::int32_t tiltValue = 0;
        std::int32_t roiX = 0;
        std::int32_t roiY = 0;
        std::int32_t orientation = 0;
        std::int32_t horRange = 0;
        std::int32_t zoomNum = 0;
        std::int32_t zoomDenom = 0;
        G2RectangleMask outputRect;
    };

    bool use = false;
    std::uint32_t mountedPosition = 0;
    std::uint16_t regionComposition = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Read in place.
    std::vector<RegionInfo> region;
    // Stream id -> region index. A read takes it only when both arrays are
    // there: it empties the map, then fills it when their counts agree and
    // are not 0 (a repeated id keeps its last index).
    std::map<std::int32_t, std::int32_t> streamRegions;
};

// The image settings of one camera channel. A read that finds no item for
// the refocus mode, the switch levels or the day/night compensation values
// stores a marker (255; 127 for the signed switch levels) instead of keeping
// the value.
class VideoConfigCameraInfo : public G2Record<VideoConfigCameraInfo> {
public:
    static const G2RecordLayout& recordLayout();
    // The level that writes the auto-iris positions where the record writes
    // them (its read comes later in the list).
    static const G2RecordLayout& autoIrisLayout();

    std::uint8_t mirroring = 0;
    std::uint8_t videoStyle = 0;
    std::int32_t blackLevel = 0;
    std::uint8_t blc = 0;
    std::uint32_t sharpness = 0;
    std::uint32_t noiseFilter = 0;
    std::uint8_t _3dnr = 0;
    std::uint8_t irCutFilter = 0;
    std::uint8_t blackAndWhiteMode = 0;
    std::uint8_t whiteBalanceMode = 0;
    float whiteBalanceRedGain = 0.0f;
    float whiteBalanceBlueGain = 0.0f;
    std::int32_t aeTargetGain = 0;
    std::uint8_t localExposure = 0;
    std::uint8_t antiFlicker = 0;
    std::uint8_t slowShutter = 0;
    std::uint8_t shutterSpeed = 0;
    std::uint32_t lowerShutterSpeed = 0;
    std::uint32_t upperShutterSpeed = 0;
    std::uint8_t irisType = 0;
    std::uint32_t irisProduct = 0;
    std::uint32_t irisPosition = 0;
    std::uint8_t focusMode = 0;
    std::uint8_t smartIr = 0;
    std::uint8_t videoOutput = 0;
    std::uint8_t identificationMode = 0;
    float gammaCorrection = 0.0f;
    std::int32_t _2dnr = 0;
    std::int32_t wdr = 0;
    std::int32_t imageStabilizer = 0;
    std::int32_t defog = 0;
    std::int32_t colorTemperature = 0;
    std::int32_t shutterSpeedType = 0;
    std::uint8_t pivotType = 0;
    std::uint32_t opticalZoom = 0;
    std::uint16_t whiteLedDwellTime = 0;
    std::uint8_t whiteLedOnOff = 0;
    std::uint8_t refocusMode = 0;
    std::int8_t dayNightSwitchLevel = 4;
    std::int8_t nightDaySwitchLevel = 5;
    std::uint8_t sensorFrameRate = 0;
    std::int32_t lowerGainLimit = 0;
    std::int32_t upperGainLimit = 0;
    std::uint8_t autoAdjust = 0;
    std::uint8_t sensorMode = 0;
    std::uint8_t smartIrPlusMode = 0;
    std::uint8_t smartIrPlusAutoSensitivity = 2;
    // Whether the last read found the night gamma compensation; never written.
    bool hasNightGammaCompensation = false;
    std::uint8_t dayVideoMode = 1;
    std::uint8_t daySharpenessCompensation = 2;
    std::uint8_t dayBrightnessCompensation = 1;
    std::uint8_t daySaturationCompensation = 1;
    std::uint8_t dayGammaCompensation = 0;
    std::uint8_t nightVideoMode = 1;
    std::uint8_t nightSharpenessCompensation = 2;
    std::uint8_t nightBrightnessCompensation = 1;
    std::uint8_t nightGammaCompensation = 0;
    std::vector<std::uint8_t> dayNightSchedule;
    std::vector<float> autoIrisPositions;
};

// The stream configuration of one camera. Beside its stream list the record
// writes an older flat form of its first two streams (the stream type and
// five bytes per stream) when it has two or more, and a reader that finds no
// stream list builds exactly two streams from the older form instead.
class VideoConfigCameraStream : public G2Record<VideoConfigCameraStream> {
public:
    static const G2RecordLayout& recordLayout();

    class StreamConfig : public G2Record<StreamConfig> {
    public:
        static const G2RecordLayout& recordLayout();

        StreamConfig() = default;
        StreamConfig(bool use, bool isRecordStream, std::uint8_t compression, std::uint8_t resolution,
                     std::uint8_t quality, std::uint8_t bitrate, std::uint8_t frameRate, std::uint16_t width,
                     std::uint16_t height);

        bool use = false;
        bool isRecordStream = false;
        std::uint8_t compression = 0;
        std::uint8_t resolution = 0;
        std::uint8_t qualityType = 0;
        std::uint8_t quality = 0;
        std::uint32_t qualityKBps = 0;
        std::uint8_t bitrate = 0;
        std::uint8_t frameRate = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        VideoConfigMultiViewInfo multiViewInfo;
        std::uint16_t gopSize = 0;
        std::uint16_t gopDuration = 0;
        std::uint16_t xopDuration = 0;
        std::uint8_t intelligentCodec = 0;
    };

    // Which streams of the older form are in use and which one is recorded.
    enum StreamType : std::uint8_t {
        kSecondRecorded = 0,  // both in use, the second recorded
        kFirstRecorded = 1,   // both in use, the first recorded
        kFirstOnly = 2,       // the first in use and recorded, the second not in use
    };

    // The older flat form: written after the current items, read in their
    // place when the archive has no stream list.
    virtual void writeLegacy(G2Archive& archive) const;
    virtual void readLegacy(G2Archive& archive);

    std::uint32_t multiViewCellWidth = 0;
    std::uint32_t multiViewCellHeight = 0;
    std::uint32_t maxEncodePerformance = 0;
    std::uint32_t maxEncodePerformanceEx = 0;
    // The first is the primary, the second the secondary stream; read in place.
    std::vector<StreamConfig> cameraStreamConfig;
    std::uint8_t maxFrameRate = 30;
};

class VideoConfigPtz : public G2Record<VideoConfigPtz> {
public:
    static const G2RecordLayout& recordLayout();

    class Scan : public G2Record<Scan> {
    public:
        static const G2RecordLayout& recordLayout();

        bool valid = false;
        G2String title;
        std::int16_t presetFrom = -1;
        std::int16_t presetTo = -1;
        std::uint8_t speed = 0;
        std::uint16_t dwellTime = 0;
        std::uint8_t direction = 0;
    };

    class Tour : public G2Record<Tour> {
    public:
        static const G2RecordLayout& recordLayout();

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint16_t command = 0;
            std::uint8_t speed = 0;
            std::uint16_t dwellTime = 0;
        };

        bool valid = false;
        G2String title;
        // The steps in order; read in place.
        std::vector<Item> tourItem;
    };

    class Preset : public G2Record<Preset> {
    public:
        static const G2RecordLayout& recordLayout();

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool valid = false;
            std::uint32_t zoom = 0;
            G2String name;
        };

        // In preset number order; read in place.
        std::vector<Item> presetItem;
    };

    class Pattern : public G2Record<Pattern> {
    public:
        static const G2RecordLayout& recordLayout();

        class Item : public G2Record<Item> {
        public:
            static const G2RecordLayout& recordLayout();

            bool valid = false;
            G2String name;
        };

        // Read in place.
        std::vector<Item> patternItem;
    };

    // Lists read in place.
    std::vector<Scan> scan;
    std::vector<Tour> tour;
    Preset preset;
    Pattern pattern;
    std::uint16_t autoRunCommand = 0;
    std::uint16_t autoRunWaitTime = 0;
    std::uint8_t autoPanDirection = 0;
    std::uint8_t autoFlip = 0;
    std::uint8_t tiltRange = 0;
    std::uint8_t homeFuncMode = 0;
    std::uint16_t homeFuncPreset = 0;
    std::uint16_t resetInterval = 0;
    // Byte codes; every read empties it, present or not.
    std::set<std::uint8_t> restoreOperation;
    std::uint8_t azimuth = 0;
};

class VideoConfigPrivacyMask : public G2Record<VideoConfigPrivacyMask> {
public:
    static const G2RecordLayout& recordLayout();

    class PrivacyMaskItem : public G2Record<PrivacyMaskItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        // Rectangles with 32-bit and with 64-bit coordinates; read in place.
        std::vector<G2RectangleMask> privacyMask;
        std::vector<G2RectangleMask64> privacyMaskAbsolute;
    };

    // Read in place.
    std::vector<PrivacyMaskItem> privacyMaskItem;
    std::uint32_t maxMasksForCamera = 0;
    std::uint32_t unitCellWidth = 0;
    std::uint32_t unitCellHeight = 0;
    std::uint16_t gridSizeX = 0;
    std::uint16_t gridSizeY = 0;
};

class VideoConfigMat : public G2Record<VideoConfigMat> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t matOn = 0;
    std::uint32_t sensitivityDay = 0;
    std::uint32_t sensitivityNight = 0;
    std::uint32_t inactivityPeriod = 0;
    std::uint32_t dayTimeBegin = 0;
    std::uint32_t dayTimeEnd = 0;
    // One frame rate per stream.
    std::vector<std::uint32_t> streamFrameRate;
};

// The per-channel image and fish-eye settings.
class VideoConfigCamera : public G2Record<VideoConfigCamera> {
public:
    static const G2RecordLayout& recordLayout();

    VideoConfigCamera() : cameraInfo(1) {}

    // Both lists to `count` entries: new ones default, surplus ones dropped
    // from the end, the others kept.
    void setChannelCount(std::size_t count);
    void clear();

    // One entry per channel, in channel order; both lists read in place.
    std::vector<VideoConfigCameraInfo> cameraInfo;
    std::vector<VideoConfigFishEyeInfo> fishEyeInfo;
};

// The stream configuration of every camera.
class VideoConfigStreaming : public G2Record<VideoConfigStreaming> {
public:
    static const G2RecordLayout& recordLayout();

    VideoConfigStreaming() { setCameraCount(1); }

    // The list to `count` entries, as VideoConfigCamera::setChannelCount.
    void setCameraCount(std::size_t count);
    void clear();

    // One entry per camera, in camera order; read in place.
    std::vector<VideoConfigCameraStream> cameraStream;
};

// Webcasting carries no values: an empty item in both forms.
class VideoConfigWebcasting : public G2Record<VideoConfigWebcasting> {
public:
    static const G2RecordLayout& recordLayout();
};

class VideoConfig : public G2Record<VideoConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    VideoConfig() : BaseConfig(3) {}

    VideoConfigCamera camera;
    VideoConfigWebcasting webCasting;
    VideoConfigMat mat;
    VideoConfigPrivacyMask privacyMask;
    VideoConfigPtz ptz;
    // The first camera's entry doubles as the older streaming item.
    VideoConfigStreaming streaming;
    VideoConfigStreaming recorderStreaming;
};

}  // namespace Ovix
