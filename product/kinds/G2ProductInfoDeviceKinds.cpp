// The device kinds besides the video servers: their records, absent-tag rules
// and post-read rules.

#include "product/kinds/G2ProductInfoDeviceKinds.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;
using G2ProductKindFields::freshRecord;
using G2ProductKindFields::keptRecord;
namespace Caps = G2ProductInfoCaps;

namespace {

// Both channel-count records: tag 1 UINT32, 0 when absent.
template <class C>
const G2RecordLayout& channelCountLayout() {
    static constexpr G2RecordField kFields[] = {uint32<&C::channelCount>(1)};
    static constexpr G2RecordLayout kLayout = levelOf(u"FunctionCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// An absent tag 61 gives the keyboard's admin caps their value after construction.
void resetKeyboardAdmin(G2ProductInfo_Keyboard& keyboard) {
    keyboard.remoteAdminCaps = Caps::RemoteAdminCaps();
    G2ProductInfo_Keyboard::applyKeyboardAdminDefaults(keyboard.remoteAdminCaps);
}

}  // namespace

// ---- keyboard --------------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_Keyboard::FunctionCaps::recordLayout() {
    return channelCountLayout<FunctionCaps>();
}

G2ProductInfo_Keyboard::G2ProductInfo_Keyboard(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem,
                                               const G2String& name)
    : G2ProductKind(4, vendor, code, oem, name) {
    // Remote access tags 1 to 14: 0, 1, 0, 0, 1, then 0.
    remoteAccessableCaps = Caps::RemoteAccessableCaps();
    remoteAccessableCaps.flag2 = true;
    remoteAccessableCaps.flag5 = true;
    characterSetCaps.value1 = 0;
    applyKeyboardAdminDefaults(remoteAdminCaps);
}

G2ProductInfo_Keyboard::~G2ProductInfo_Keyboard() = default;

void G2ProductInfo_Keyboard::applyKeyboardAdminDefaults(Caps::RemoteAdminCaps& caps) {
    // Tags 1 to 8: 0, 2, 0, 1, 0, 0, 0, 0.
    caps.flag1 = false;
    caps.value2 = 2;
    caps.flag3 = false;
    caps.flag4 = true;
    caps.flag5 = false;
    caps.flag6 = false;
    caps.value7 = 0;
    caps.value8 = 0;
    caps.list28 = {0, 1};
}

const G2RecordLayout& G2ProductInfo_Keyboard::extensionLayout() {
    using C = G2ProductInfo_Keyboard;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::functionCaps>(60),
        record<&C::remoteAdminCaps>(61).absentBy<&resetKeyboardAdmin>(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_Keyboard", kFields);
    return kLayout;
}

void G2ProductInfo_Keyboard::afterRead() {
    if (remoteAdminCaps.list28.empty()) remoteAdminCaps.list28 = {0, 1};
}

// ---- type-5 device -----------------------------------------------------------------------

G2ProductInfo_S8000::G2ProductInfo_S8000(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                         const G2String& name)
    : G2ProductInfo_RemoteAccessable(5, vendor, 8000, oem, name) {
    addModelCode(seriesCode);
}

G2ProductInfo_S8000::~G2ProductInfo_S8000() = default;

std::unique_ptr<G2Object> G2ProductInfo_S8000::clone() const { return std::make_unique<G2ProductInfo_S8000>(*this); }

// ---- switch --------------------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_Switch::DeviceCaps::recordLayout() {
    static constexpr G2RecordField kFields[] = {uint8<&DeviceCaps::value1>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2ProductInfo_Switch::DeviceCaps>(u"DeviceCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& G2ProductInfo_Switch::FunctionCaps::recordLayout() {
    static constexpr G2RecordField kFields[] = {numbers<&FunctionCaps::list1>(1), boolean<&FunctionCaps::flag2>(2)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2ProductInfo_Switch::FunctionCaps>(u"FunctionCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

G2ProductInfo_Switch::G2ProductInfo_Switch(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                           const G2String& name)
    : G2ProductKind(7, vendor, 7000, oem, name) {
    addModelCode(seriesCode);
}

G2ProductInfo_Switch::~G2ProductInfo_Switch() = default;

const G2RecordLayout& G2ProductInfo_Switch::extensionLayout() {
    using C = G2ProductInfo_Switch;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::deviceCaps>(60),
        freshRecord<&C::functionCaps>(61),
        freshRecord<&C::snmpSupportCaps>(62),  // the record of tag 43 once more
        freshRecord<&C::remoteAdminCaps>(63),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_Switch", kFields);
    return kLayout;
}

// ---- video-analytics device ------------------------------------------------------------

G2ProductInfo_VADevice::G2ProductInfo_VADevice(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                               std::uint16_t variant, const G2String& name)
    : G2ProductKind(9, vendor, 9000, oem, name) {
    addModelCode(seriesCode);
    oemVariant = variant;
    remoteAccessCaps.expandMask();
}

G2ProductInfo_VADevice::G2ProductInfo_VADevice(const G2ProductInfo_VADevice& other)
    : G2ProductKind(other),
      eventCaps(other.eventCaps),
      videoCodecInfo(other.videoCodecInfo),
      vaAnalyzeCaps(other.vaAnalyzeCaps),
      remoteAdminCaps(other.remoteAdminCaps),
      remoteAccessCaps(other.remoteAccessCaps) {
    remoteAccessCaps.expandMask();
}

G2ProductInfo_VADevice::~G2ProductInfo_VADevice() = default;

const G2RecordLayout& G2ProductInfo_VADevice::extensionLayout() {
    using C = G2ProductInfo_VADevice;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::eventCaps>(60),       freshRecord<&C::videoCodecInfo>(61),
        freshRecord<&C::vaAnalyzeCaps>(62),   freshRecord<&C::remoteAdminCaps>(63),
        freshRecord<&C::remoteAccessCaps>(64),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_VADevice", kFields);
    return kLayout;
}

// ---- alarm device --------------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_AlarmDevice::OperationCaps::recordLayout() {
    static constexpr G2RecordField kFields[] = {uint8<&OperationCaps::value1>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2ProductInfo_AlarmDevice::OperationCaps>(u"OperationCaps", kFields);  // absent: kept
    return kLayout;
}

G2ProductInfo_AlarmDevice::G2ProductInfo_AlarmDevice(std::uint32_t vendor, std::uint32_t seriesCode,
                                                     std::uint32_t oem, std::uint16_t variant, const G2String& name,
                                                     const G2ModelDescriptor& /*descriptor*/)
    : G2ProductKind(10, vendor, 9100, oem, name) {
    addModelCode(seriesCode);
    oemVariant = variant;
}

G2ProductInfo_AlarmDevice::~G2ProductInfo_AlarmDevice() = default;

const G2RecordLayout& G2ProductInfo_AlarmDevice::extensionLayout() {
    using C = G2ProductInfo_AlarmDevice;
    static constexpr G2RecordField kFields[] = {
        keptRecord<&C::eventCaps>(60),        keptRecord<&C::deviceCaps>(61),
        keptRecord<&C::remoteAdminCaps>(62),  keptRecord<&C::remoteAccessCaps>(63),
        keptRecord<&C::operationCaps>(64),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_AlarmDevice", kFields);
    return kLayout;
}

// ---- lamp device ----------------------------------------------------------------------------

G2ProductInfo_LampDevice::G2ProductInfo_LampDevice(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                                                   std::uint16_t variant, const G2String& name,
                                                   const G2ModelDescriptor& /*descriptor*/)
    : G2ProductKind(11, vendor, 9200, oem, name) {
    addModelCode(seriesCode);
    oemVariant = variant;
}

G2ProductInfo_LampDevice::~G2ProductInfo_LampDevice() = default;

const G2RecordLayout& G2ProductInfo_LampDevice::extensionLayout() {
    using C = G2ProductInfo_LampDevice;
    static constexpr G2RecordField kFields[] = {
        keptRecord<&C::deviceCaps>(60),
        keptRecord<&C::remoteAdminCaps>(61),
        keptRecord<&C::remoteAccessCaps>(62),
        keptRecord<&C::remoteAudioCaps>(63),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_LampDevice", kFields);
    return kLayout;
}

// ---- video decoder ---------------------------------------------------------------------------

const G2RecordLayout& G2ProductInfo_VideoDecoder::FunctionCaps::recordLayout() {
    return channelCountLayout<FunctionCaps>();
}

G2ProductInfo_VideoDecoder::G2ProductInfo_VideoDecoder(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem,
                                                       const G2String& name)
    : G2ProductKind(3, vendor, code, oem, name) {}

G2ProductInfo_VideoDecoder::G2ProductInfo_VideoDecoder(const G2ProductInfo_VideoDecoder& other)
    : G2ProductKind(other),
      videoCodecInfo(other.videoCodecInfo),
      audioCodecInfo(other.audioCodecInfo),
      functionCaps(other.functionCaps),
      remoteAdminCaps(other.remoteAdminCaps),
      remoteAccessCaps(other.remoteAccessCaps) {
    remoteAccessCaps.expandMask();
}

G2ProductInfo_VideoDecoder::~G2ProductInfo_VideoDecoder() = default;

const G2RecordLayout& G2ProductInfo_VideoDecoder::extensionLayout() {
    using C = G2ProductInfo_VideoDecoder;
    static constexpr G2RecordField kFields[] = {
        freshRecord<&C::videoCodecInfo>(60),  freshRecord<&C::audioCodecInfo>(61),
        freshRecord<&C::functionCaps>(62),    freshRecord<&C::remoteAdminCaps>(63),
        freshRecord<&C::remoteAccessCaps>(64),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_VideoDecoder", kFields);
    return kLayout;
}

// ---- video encoder -----------------------------------------------------------------------------

G2ProductInfo_VideoEncoder::G2ProductInfo_VideoEncoder(std::uint32_t vendor, std::uint32_t seriesCode,
                                                       std::uint32_t oem, const G2String& name)
    : G2ProductKind(vendor, 5000, oem, name) {
    addModelCode(seriesCode);
    applyOemAdminCaps();
}

G2ProductInfo_VideoEncoder::~G2ProductInfo_VideoEncoder() = default;

const G2RecordLayout& G2ProductInfo_VideoEncoder::extensionLayout() {
    using C = G2ProductInfo_VideoEncoder;
    static constexpr G2RecordField kFields[] = {freshRecord<&C::encodingPerformanceCaps>(80)};
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_VideoEncoder", kFields);
    return kLayout;
}

void G2ProductInfo_VideoEncoder::afterRead() {
    applyOemAdminCaps();
}

void G2ProductInfo_VideoEncoder::applyOemAdminCaps() {
    const bool oemBuild =
        oem == 3 || oem == 22 || oem == 200 || oem == 411 || oem == 520 || (oem == 410 && oemVariant == 1);
    if (oemBuild) remoteAdminCaps.value24 = 2;
    if (remoteAdminCaps.value24 == 2 && remoteAdminCaps.value33 == 0) remoteAdminCaps.value33 = 1;
}

// ---- mobile devices ------------------------------------------------------------------------------

G2ProductInfo_MobileDevice::G2ProductInfo_MobileDevice(std::uint32_t vendor, std::uint32_t /*code*/,
                                                       std::uint32_t oem, std::uint32_t platform,
                                                       const G2String& name)
    : G2ProductKind(8, vendor, 1400000, oem, name), platformCode(platform) {}

G2ProductInfo_MobileDevice::~G2ProductInfo_MobileDevice() = default;

const G2RecordLayout& G2ProductInfo_MobileDevice::extensionLayout() {
    using C = G2ProductInfo_MobileDevice;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::platformCode>(40),
        G2RecordKit::text<&C::text41>(41),
        G2RecordKit::text<&C::text42>(42),
    };
    static constexpr G2RecordLayout kLayout =
        levelOf(u"G2ProductInfo_MobileDevice", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

G2ProductInfo_MobileStreamer::G2ProductInfo_MobileStreamer(std::uint32_t vendor, std::uint32_t code,
                                                           std::uint32_t oem, std::uint32_t platform,
                                                           const G2String& name)
    : G2ProductKind(vendor, code, oem, platform, name) {
    addModelCode(code);
}

G2ProductInfo_MobileStreamer::G2ProductInfo_MobileStreamer(std::uint32_t vendor, std::uint32_t code,
                                                           std::uint32_t oem, const G2String& name)
    : G2ProductInfo_MobileStreamer(vendor, code, oem, 0, name) {}

G2ProductInfo_MobileStreamer::~G2ProductInfo_MobileStreamer() = default;

const G2RecordLayout& G2ProductInfo_MobileStreamer::extensionLayout() {
    using C = G2ProductInfo_MobileStreamer;
    static constexpr G2RecordField kFields[] = {freshRecord<&C::mobileStreamingCaps>(60)};
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_MobileStreamer", kFields);
    return kLayout;
}

G2ProductInfo_iOSStreamer::~G2ProductInfo_iOSStreamer() = default;

std::unique_ptr<G2Object> G2ProductInfo_iOSStreamer::clone() const {
    return std::make_unique<G2ProductInfo_iOSStreamer>(*this);
}

G2ProductInfo_AndroidStreamer::~G2ProductInfo_AndroidStreamer() = default;

std::unique_ptr<G2Object> G2ProductInfo_AndroidStreamer::clone() const {
    return std::make_unique<G2ProductInfo_AndroidStreamer>(*this);
}

// ---- placeholder -----------------------------------------------------------------------------------

G2ProductInfo_Dummy::G2ProductInfo_Dummy() : G2ProductInfo(0, 0, 0, 0, G2String()) {}

G2ProductInfo_Dummy::~G2ProductInfo_Dummy() = default;

std::unique_ptr<G2Object> G2ProductInfo_Dummy::clone() const { return std::make_unique<G2ProductInfo_Dummy>(*this); }

}  // namespace Ovix
