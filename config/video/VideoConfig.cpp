/*
 * Layouts of the video section and of its camera, stream and container records, with converters
 * for two older forms. A camera's first two streams can also travel as eleven one-byte items
 * (LegacyStreams). writeLegacy folds their flags into one stream type, and readLegacy expands a
 * type back through kStreamTypes, always giving two streams. At section level, parts 1 and 2 are
 * the older single-entry items for the camera and streaming lists. writeCamera and writeStreaming
 * put them just before the current items 8 and 7 in binary archives, and the legacy readers
 * replace a list with the one entry they read.
 */
#include "config/video/VideoConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

namespace {

// ---- camera image settings ------------------------------------------------------

void writeAutoIris(const VideoConfigCameraInfo& info, G2Archive& archive) {
    // Writes item 49 through the one-field level autoIrisLayout; the field list's own item-49
    // entry is marked readOnly.
    G2RecordKit::write(archive, info, VideoConfigCameraInfo::autoIrisLayout());
}

void noteNightGamma(VideoConfigCameraInfo& info, G2Archive& archive) {
    // Runs last in a read and sets the flag from the presence of item 62, so an absent item leaves
    // it false even though nightGammaCompensation then takes 255. The step has no write side, and
    // the flag is never written.
    info.hasNightGammaCompensation = archive.hasItem(62);
}

// ---- the older form of a camera's streams ------------------------------------------

using Stream = VideoConfigCameraStream::StreamConfig;

// The stream type's meaning on reading; another value leaves both streams
// out of use.
struct StreamTypeRow {
    std::uint8_t type;
    bool firstInUse, firstRecorded, secondInUse, secondRecorded;
};
// Each type decodes to fixed flags. kFirstOnly gives the first stream in use and recorded and the
// second unused. kFirstRecorded gives both in use with the first recorded. kSecondRecorded gives
// both in use with the second recorded.
constexpr StreamTypeRow kStreamTypes[] = {
    {VideoConfigCameraStream::kSecondRecorded, true, false, true, true},
    {VideoConfigCameraStream::kFirstRecorded, true, true, true, false},
    {VideoConfigCameraStream::kFirstOnly, true, true, false, false},
};

// Checks run in order, so an unused first stream gives kSecondRecorded even when the second is
// unused too. Two used streams with neither recorded also give kSecondRecorded. A read turns each
// of these back into both streams in use with the second recorded.
std::uint8_t streamTypeOf(const Stream& first, const Stream& second) {
    if (!first.use) return VideoConfigCameraStream::kSecondRecorded;
    if (!second.use) return VideoConfigCameraStream::kFirstOnly;
    if (second.isRecordStream) return VideoConfigCameraStream::kSecondRecorded;
    if (first.isRecordStream) return VideoConfigCameraStream::kFirstRecorded;
    return VideoConfigCameraStream::kSecondRecorded;
}

// The older form's items: the stream type and five bytes of each of the
// first two streams.
class LegacyStreams : public G2Record<LegacyStreams> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t streamType = 0;
    std::uint8_t primaryCompression = 0, primaryResolution = 0, primaryQuality = 0, primaryBitrate = 0,
                 primaryFrameRate = 0;
    std::uint8_t secondaryCompression = 0, secondaryResolution = 0, secondaryQuality = 0, secondaryBitrate = 0,
                 secondaryFrameRate = 0;
};

// A secondary item the archive lacks takes the primary stream's value.
void secondaryStartsAsPrimary(LegacyStreams& l, G2Archive&) {
    // Runs between the primary and secondary items in a read, so any secondary item present then
    // overwrites the copied value. Example: an archive with only tags 1 to 6 gives a secondary
    // stream identical to the primary.
    l.secondaryCompression = l.primaryCompression;
    l.secondaryResolution = l.primaryResolution;
    l.secondaryQuality = l.primaryQuality;
    l.secondaryBitrate = l.primaryBitrate;
    l.secondaryFrameRate = l.primaryFrameRate;
}

const G2RecordLayout& LegacyStreams::recordLayout() {
    using C = LegacyStreams;
    using namespace G2RecordKit;
    // Tags 1 to 11 in order, with the copy step after tag 6. In this file the layout is written
    // and read only through writeLegacy and readLegacy.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::streamType>(1).named(u"StreamType"),
        uint8<&C::primaryCompression>(2).named(u"PrimaryStreamCompression"),
        uint8<&C::primaryResolution>(3).named(u"PrimaryStreamResolution"),
        uint8<&C::primaryQuality>(4).named(u"PrimaryStreamQuality"),
        uint8<&C::primaryBitrate>(5).named(u"PrimaryStreamBitrateControl"),
        uint8<&C::primaryFrameRate>(6).named(u"PrimaryStreamFrameRate"),
        step<nullptr, &secondaryStartsAsPrimary>(),
        uint8<&C::secondaryCompression>(7).named(u"SecondaryStreamCompression"),
        uint8<&C::secondaryResolution>(8).named(u"SecondaryStreamResolution"),
        uint8<&C::secondaryQuality>(9).named(u"SecondaryStreamQuality"),
        uint8<&C::secondaryBitrate>(10).named(u"SecondaryStreamBitrateControl"),
        uint8<&C::secondaryFrameRate>(11).named(u"SecondaryStreamFrameRate"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigCameraStream::Legacy", kFields, kConfigRecord);
    return kLayout;
}

// Plain functions for the step that forward to the members that build and unpack LegacyStreams.
void writeLegacyStreams(const VideoConfigCameraStream& stream, G2Archive& archive) {
    stream.writeLegacy(archive);
}
void readLegacyStreams(VideoConfigCameraStream& stream, G2Archive& archive) {
    stream.readLegacy(archive);
}

// ---- the section's older items ---------------------------------------------------------

G2String keyIn(const G2Archive& archive, const char16_t* key) {
    // Tree archives name the item; binary ones get noName.
    return archive.isTreedArchive() ? G2String(key) : G2Archive::noName();
}

// The older items are views of the first camera's entries, binary form only;
// with no entry there is nothing to write.
void writeCameraLegacy(const VideoConfig& c, G2Archive& archive) {
    // Only the first camera entry goes out; a binary archive with an empty list gets no item 1 at
    // all.
    if (archive.isTreedArchive() || c.camera.cameraInfo.empty()) return;
    archive.writeObject(1, c.camera.cameraInfo.front(), G2Archive::noName());
}

void writeStreamingLegacy(const VideoConfig& c, G2Archive& archive) {
    // Same rule for the first stream entry under item 2.
    if (archive.isTreedArchive() || c.streaming.cameraStream.empty()) return;
    archive.writeObject(2, c.streaming.cameraStream.front(), G2Archive::noName());
}

// In a binary archive, writing the current camera part puts the older item 1 ahead of item 8, so
// one write carries both forms.
void writeCamera(const VideoConfig& c, G2Archive& archive) {
    writeCameraLegacy(c, archive);
    archive.writeObject(8, c.camera, keyIn(archive, u"Camera"));
}

void writeStreaming(const VideoConfig& c, G2Archive& archive) {
    // Same order for streams: the older item 2 first, then item 7 under its tree name.
    writeStreamingLegacy(c, archive);
    archive.writeObject(7, c.streaming, keyIn(archive, u"Streaming"));
}

// An older item read in place of an absent current one: the lists are
// emptied only once the item has been read, and then hold it alone.
void readCameraLegacy(VideoConfig& c, G2Archive& archive) {
    // Read into a temporary first, so an absent item leaves the lists untouched.
    VideoConfigCameraInfo info;
    if (!archive.readObject(1, info)) return;
    // clear() empties fishEyeInfo as well, so afterwards cameraInfo has one entry and fishEyeInfo
    // has none.
    c.camera.clear();
    c.camera.cameraInfo.push_back(std::move(info));
}

// As in the camera case, an absent item 2 keeps the current streaming list.
void readStreamingLegacy(VideoConfig& c, G2Archive& archive) {
    VideoConfigCameraStream stream;
    if (!archive.readObject(2, stream)) return;
    c.streaming.clear();
    c.streaming.cameraStream.push_back(std::move(stream));
}

}  // namespace

// ---- camera image settings ------------------------------------------------------

const G2RecordLayout& VideoConfigCameraInfo::autoIrisLayout() {
    using C = VideoConfigCameraInfo;
    using namespace G2RecordKit;
    // A level with the single item 49, which writeAutoIris uses.
    static constexpr G2RecordField kFields[] = {numbers<&C::autoIrisPositions>(49).named(u"AutoIrisPositions")};
    static constexpr G2RecordLayout kLevel = levelOf(u"VideoConfigCameraInfo", kFields, kConfigRecord);
    return kLevel;
}

const G2RecordLayout& VideoConfigCameraInfo::recordLayout() {
    using C = VideoConfigCameraInfo;
    using namespace G2RecordKit;
    // Tags don't follow member order: 38 sits between 8 and 9, 41 comes after 36, and 49 after 43.
    // Tags 33, 34, 37 and 42 are unused here. Many late items take absentAs(255), and the two
    // switch levels take absentAs(127).
    static constexpr G2RecordField kFields[] = {
        uint8<&C::mirroring>(1).named(u"Mirroring"),
        uint8<&C::videoStyle>(2).named(u"VideoStyle"),
        int32<&C::blackLevel>(3).named(u"BlackLevel"),
        uint8<&C::blc>(4).named(u"Blc"),
        uint32<&C::sharpness>(5).named(u"Sharpness"),
        uint32<&C::noiseFilter>(6).named(u"NoiseFilter"),
        uint8<&C::_3dnr>(7).named(u"_3DNR"),
        uint8<&C::irCutFilter>(8).named(u"IrCutFilter"),
        numbers<&C::dayNightSchedule>(38).named(u"DayNightSchedule"),
        uint8<&C::blackAndWhiteMode>(9).named(u"BlackAndWhiteMode"),
        uint8<&C::whiteBalanceMode>(10).named(u"WhiteBalanceMode"),
        float32<&C::whiteBalanceRedGain>(11).named(u"WhiteBalanceRedGain"),
        float32<&C::whiteBalanceBlueGain>(12).named(u"WhiteBalanceBlueGain"),
        int32<&C::aeTargetGain>(13).named(u"AeTargetGain"),
        uint8<&C::localExposure>(14).named(u"LocalExposure"),
        uint8<&C::antiFlicker>(15).named(u"AntiFlicker"),
        uint8<&C::slowShutter>(16).named(u"SlowShutter"),
        uint8<&C::shutterSpeed>(17).named(u"ShutterSpeed"),
        uint32<&C::lowerShutterSpeed>(18).named(u"LowerShutterSpeed"),
        uint32<&C::upperShutterSpeed>(19).named(u"UpperShutterSpeed"),
        uint8<&C::irisType>(20).named(u"IrisType"),
        uint8<&C::focusMode>(21).named(u"FocusMode"),
        uint8<&C::smartIr>(22).named(u"SmartIr"),
        uint8<&C::videoOutput>(23).named(u"VideoOutput"),
        uint8<&C::identificationMode>(24).named(u"IdentificationMode"),
        float32<&C::gammaCorrection>(25).named(u"GammaCorrection"),
        int32<&C::_2dnr>(26).named(u"_2DNR"),
        int32<&C::wdr>(27).named(u"WDR"),
        int32<&C::imageStabilizer>(28).named(u"ImageStabilizer"),
        int32<&C::defog>(29).named(u"Defog"),
        int32<&C::colorTemperature>(30).named(u"ColorTemperature"),
        int32<&C::shutterSpeedType>(31).named(u"ShutterSpeedType"),
        uint8<&C::pivotType>(32).named(u"PivotType"),
        uint32<&C::opticalZoom>(35).named(u"OpticalZoom"),
        uint32<&C::irisProduct>(36).named(u"IrisProduct"),
        uint32<&C::irisPosition>(41).named(u"IrisPosition"),
        // The auto-iris positions are written here and read after the refocus mode.
        step<&writeAutoIris, nullptr>(),
        uint16<&C::whiteLedDwellTime>(39).named(u"WhiteLEDDwellTime"),
        uint8<&C::whiteLedOnOff>(40).named(u"WhiteLEDOnOff"),
        uint8<&C::refocusMode>(43).named(u"RefocusMode").absentAs(255),
        numbers<&C::autoIrisPositions>(49).named(u"AutoIrisPositions").readOnly(),
        int8<&C::dayNightSwitchLevel>(44).named(u"DayNightSwitchLevel").absentAs(127),
        int8<&C::nightDaySwitchLevel>(45).named(u"NightDaySwitchLevel").absentAs(127),
        uint8<&C::sensorFrameRate>(46).named(u"SensorFrameRate"),
        int32<&C::lowerGainLimit>(47).named(u"LowerGainLimit"),
        int32<&C::upperGainLimit>(48).named(u"UpperGainLimit"),
        uint8<&C::autoAdjust>(50).named(u"AutoAdjust").absentAs(255),
        uint8<&C::sensorMode>(51).named(u"SensorMode").absentAs(255),
        uint8<&C::smartIrPlusMode>(52).named(u"SmartIrPlusMode").absentAs(255),
        uint8<&C::smartIrPlusAutoSensitivity>(53).named(u"SmartIrPlusAutoSensitivity").absentAs(255),
        uint8<&C::dayVideoMode>(54).named(u"DayVideoMode").absentAs(255),
        uint8<&C::daySharpenessCompensation>(55).named(u"DaySharpenessCompensation").absentAs(255),
        uint8<&C::dayBrightnessCompensation>(56).named(u"DayBrightnessCompensation").absentAs(255),
        uint8<&C::daySaturationCompensation>(57).named(u"DaySaturationCompensation").absentAs(255),
        uint8<&C::dayGammaCompensation>(58).named(u"DayGammaCompensation").absentAs(255),
        uint8<&C::nightVideoMode>(59).named(u"NightVideoMode").absentAs(255),
        uint8<&C::nightSharpenessCompensation>(60).named(u"NightSharpenessCompensation").absentAs(255),
        uint8<&C::nightBrightnessCompensation>(61).named(u"NightBrightnessCompensation").absentAs(255),
        uint8<&C::nightGammaCompensation>(62).named(u"NightGammaCompensation").absentAs(255),
        step<nullptr, &noteNightGamma>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfigCameraInfo", kFields, kConfigRecord);
    return kLayout;
}

// ---- camera streams ---------------------------------------------------------------

VideoConfigCameraStream::StreamConfig::StreamConfig(bool useFlag, bool recordStream, std::uint8_t compressionValue,
                                                    std::uint8_t resolutionValue, std::uint8_t qualityValue,
                                                    std::uint8_t bitrateValue, std::uint8_t frameRateValue,
                                                    std::uint16_t widthValue, std::uint16_t heightValue)
    : use(useFlag),
      isRecordStream(recordStream),
      compression(compressionValue),
      resolution(resolutionValue),
      quality(qualityValue),
      bitrate(bitrateValue),
      frameRate(frameRateValue),
      width(widthValue),
      height(heightValue) {}

// Tag 13 precedes 9, 17 precedes 16, and tag 8 is unused. The constructor above sets only the
// first nine members, leaving the rest to their member initialisers.
const G2RecordLayout& VideoConfigCameraStream::StreamConfig::recordLayout() {
    using C = VideoConfigCameraStream::StreamConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        boolean<&C::isRecordStream>(2).named(u"IsRecordStream"),
        uint8<&C::compression>(3).named(u"Compression"),
        uint8<&C::resolution>(4).named(u"Resolution"),
        uint8<&C::quality>(5).named(u"Quality"),
        uint8<&C::bitrate>(6).named(u"Bitrate"),
        uint8<&C::frameRate>(7).named(u"FrameRate"),
        record<&C::multiViewInfo>(13).named(u"MultiViewInfo"),
        uint16<&C::width>(9).named(u"Width"),
        uint16<&C::height>(10).named(u"Height"),
        uint8<&C::qualityType>(11).named(u"QualityType"),
        uint32<&C::qualityKBps>(12).named(u"QualityKBps"),
        uint16<&C::gopSize>(14).named(u"GopSize"),
        uint16<&C::gopDuration>(15).named(u"GopDuration"),
        uint16<&C::xopDuration>(17).named(u"XopDuration"),
        uint8<&C::intelligentCodec>(16).named(u"IntelligentCodec"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigCameraStream::StreamConfig", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VideoConfigCameraStream::recordLayout() {
    using C = VideoConfigCameraStream;
    using namespace G2RecordKit;
    // When at least two streams exist, the closing step writes the older items after the current
    // ones in either archive form. It is read only as the fallback for a missing item 12.
    static constexpr G2RecordField kFields[] = {
        records<&C::cameraStreamConfig>(12).named(u"CameraStreamConfig"),
        // Without a stream list the older form is read instead, and these stay.
        uint32<&C::multiViewCellWidth>(13).named(u"MultiViewCellWidth").readWith(12),
        uint32<&C::multiViewCellHeight>(14).named(u"MultiViewCellHeight").readWith(12),
        uint32<&C::maxEncodePerformance>(15).named(u"MaxEncodePerformance").readWith(12),
        uint32<&C::maxEncodePerformanceEx>(16).named(u"MaxEncodePerformanceEx").readWith(12),
        uint8<&C::maxFrameRate>(17).named(u"MaxFrameRate").readWith(12),
        step<&writeLegacyStreams, &readLegacyStreams>().fallbackFor(12),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigCameraStream", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

void VideoConfigCameraStream::writeLegacy(G2Archive& archive) const {
    // With fewer than two streams nothing is written, so a single-stream camera has no older form.
    if (cameraStreamConfig.size() < 2) return;
    const Stream& first = cameraStreamConfig[0];
    const Stream& second = cameraStreamConfig[1];
    LegacyStreams l;
    // Only five bytes of each stream go out; size, quality type, GOP and multi-view settings have
    // no older item.
    l.streamType = streamTypeOf(first, second);
    l.primaryCompression = first.compression;
    l.primaryResolution = first.resolution;
    l.primaryQuality = first.quality;
    l.primaryBitrate = first.bitrate;
    l.primaryFrameRate = first.frameRate;
    l.secondaryCompression = second.compression;
    l.secondaryResolution = second.resolution;
    l.secondaryQuality = second.quality;
    l.secondaryBitrate = second.bitrate;
    l.secondaryFrameRate = second.frameRate;
    // Written with G2RecordKit::write straight into the archive passed in, not as an object under
    // a tag.
    G2RecordKit::write(archive, l, LegacyStreams::recordLayout());
}

// Always two streams, whatever the archive holds.
void VideoConfigCameraStream::readLegacy(G2Archive& archive) {
    // Any streams held before are dropped, including ones past the second.
    cameraStreamConfig.clear();
    LegacyStreams l;
    // Items the archive lacks stay 0 for the primary stream and copy the primary for the
    // secondary.
    G2RecordKit::read(archive, l, LegacyStreams::recordLayout());
    // Both streams start out of use, not recorded, with width and height 0.
    Stream first(false, false, l.primaryCompression, l.primaryResolution, l.primaryQuality, l.primaryBitrate,
                 l.primaryFrameRate, 0, 0);
    Stream second(false, false, l.secondaryCompression, l.secondaryResolution, l.secondaryQuality, l.secondaryBitrate,
                  l.secondaryFrameRate, 0, 0);
    // The loop has no break, so if two rows shared a type the last would win. A type matching no
    // row leaves both streams out of use. kFirstRecorded, for example, sets the first in use and
    // recorded and the second in use but not recorded.
    for (const StreamTypeRow& row : kStreamTypes) {
        if (row.type != l.streamType) continue;
        first.use = row.firstInUse;
        first.isRecordStream = row.firstRecorded;
        second.use = row.secondInUse;
        second.isRecordStream = row.secondRecorded;
    }
    cameraStreamConfig.push_back(std::move(first));
    cameraStreamConfig.push_back(std::move(second));
}

// ---- the containers --------------------------------------------------------------------

const G2RecordLayout& VideoConfigCamera::recordLayout() {
    using C = VideoConfigCamera;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        records<&C::cameraInfo>(1).named(u"CameraInfo"),
        records<&C::fishEyeInfo>(2).named(u"FishEyeInfo"),
    };
    // Two lists indexed by channel and sized together by setChannelCount; the list flag makes
    // reads fill them in place.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigCamera", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

void VideoConfigCamera::setChannelCount(std::size_t count) {
    // Both lists take the same size; growing appends default entries and shrinking drops entries
    // from the end.
    cameraInfo.resize(count);
    fishEyeInfo.resize(count);
}

void VideoConfigCamera::clear() {
    cameraInfo.clear();
    fishEyeInfo.clear();
}

const G2RecordLayout& VideoConfigStreaming::recordLayout() {
    using C = VideoConfigStreaming;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::cameraStream>(1).named(u"CameraStream")};
    // Holds one VideoConfigCameraStream per camera; reads fill the list in place like the other
    // containers.
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoConfigStreaming", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

void VideoConfigStreaming::setCameraCount(std::size_t count) {
    // Grows with default streams or drops them from the end.
    cameraStream.resize(count);
}

void VideoConfigStreaming::clear() {
    cameraStream.clear();
}

const G2RecordLayout& VideoConfigWebcasting::recordLayout() {
    // No item: a list holds at least one row.
    static constexpr G2RecordField kFields[] = {G2RecordKit::step<nullptr, nullptr>()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<VideoConfigWebcasting>(u"VideoConfigWebcasting", kFields, kConfigRecord);
    return kLayout;
}

// ---- the section ------------------------------------------------------------------------

const G2RecordLayout& VideoConfig::partsLayout() {
    using C = VideoConfig;
    using namespace G2RecordKit;
    // Parts 1 and 8 bind the same camera member, and parts 2 and 7 the same streaming member. The
    // older rows come first and are read only as fallbacks for 8 and 7. Their writers emit nothing
    // in tree archives.
    static constexpr G2RecordField kParts[] = {
        record<&C::camera>(1)
            .named(u"Camera_Legacy")
            .writtenBy<&writeCameraLegacy>()
            .readBy<&readCameraLegacy>()
            .fallbackFor(8)
            .noEquality(),
        record<&C::streaming>(2)
            .named(u"Streaming_Legacy")
            .writtenBy<&writeStreamingLegacy>()
            .readBy<&readStreamingLegacy>()
            .fallbackFor(7)
            .noEquality(),
        record<&C::webCasting>(3).named(u"WebCasting"),
        record<&C::mat>(4).named(u"Mat"),
        record<&C::privacyMask>(5).named(u"PrivacyMask"),
        record<&C::ptz>(6).named(u"Ptz"),
        record<&C::streaming>(7).named(u"Streaming").writtenBy<&writeStreaming>(),
        record<&C::camera>(8).named(u"Camera").writtenBy<&writeCamera>(),
        record<&C::recorderStreaming>(9).named(u"RecorderStreaming"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"VideoConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& VideoConfig::recordLayout() {
    using C = VideoConfig;
    // The section's only field binds the parts level, so the section's items are the parts' tags 1
    // to 9.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
