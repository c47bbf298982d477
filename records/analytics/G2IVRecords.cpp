// Intelligent-video records: the detected object with its name tables, the
// metadata and live forms, and the background settings with their parts.

#include <array>

#include "core/record/G2RecordFields.h"
#include "records/analytics/G2IVBgInfo.h"
#include "records/analytics/G2IVLiveInfo.h"
#include "records/analytics/G2IVObject.h"

namespace Ovix {

using namespace G2RecordKit;

namespace {

bool hasColor(const G2IVObject& o) { return o.color.opacity != 0; }

void clearColor(G2IVObject& o) { o.color.red = o.color.green = o.color.blue = o.color.opacity = 0; }

template <std::size_t N>
G2String nameOf(const std::array<const char16_t*, N>& names, std::int64_t code) {
    if (code >= 0 && static_cast<std::uint64_t>(code) < N) return G2String(names[static_cast<std::size_t>(code)]);
    return G2String::formatted(u"Unknown(%lld)", code);
}

constexpr std::array<const char16_t*, 6> kObjectClassNames = {u"Unknown", u"Human", u"Vehicle",
                                                              u"Bicycle", u"Train", u"Pet"};
constexpr std::array<const char16_t*, 9> kColorNames = {u"Black", u"White",   u"Gray",  u"Red",  u"Yellow",
                                                        u"Green", u"Blue", u"Magenta", u"Brown"};
constexpr std::array<std::array<std::uint8_t, 3>, 9> kColorValues = {{{0, 0, 0},
                                                                      {255, 255, 255},
                                                                      {128, 128, 128},
                                                                      {255, 0, 0},
                                                                      {255, 255, 0},
                                                                      {0, 255, 0},
                                                                      {0, 0, 255},
                                                                      {255, 0, 102},
                                                                      {165, 42, 42}}};
constexpr std::array<const char16_t*, 3> kStateNames = {u"Unknown", u"Left", u"Removed"};
constexpr std::array<const char16_t*, 9> kDirectionNames = {
    u"Unknown", u"North", u"North East", u"East", u"South East", u"South", u"South West", u"West", u"North West"};

}  // namespace

G2String ivObjectClassName(std::int64_t code) { return nameOf(kObjectClassNames, code); }
G2String ivColorName(std::int64_t code) { return nameOf(kColorNames, code); }
G2String ivStateName(std::int64_t code) { return nameOf(kStateNames, code); }
G2String ivDirectionName(std::int64_t code) { return nameOf(kDirectionNames, code); }

G2RgbColor ivColorValue(std::int64_t code) {
    G2RgbColor color;
    if (code < 0 || static_cast<std::uint64_t>(code) >= kColorValues.size()) {
        color.opacity = 0;
        return color;
    }
    const auto& rgb = kColorValues[static_cast<std::size_t>(code)];
    color.red = rgb[0];
    color.green = rgb[1];
    color.blue = rgb[2];
    return color;
}

const G2RecordLayout& G2IVObject::recordLayout() {
    using C = G2IVObject;
    static constexpr G2RecordField kFields[] = {
        int32<&C::id>(1),
        uint16<&C::type>(2),
        int16<&C::direction>(3),
        float32<&C::confidence>(4),
        record<&C::boundingBox>(5),
        records<&C::rgbColors>(6).inPlace().reset(),
        uint16<&C::status>(7),
        numbers<&C::idSet>(8).reset(),
        numbers<&C::colors>(9).reset(),
        numbers<&C::floatValues>(10).reset(),
        int32<&C::trackingId>(11).absentAs(-1).rawTail(G2RecordField::kTailResets),
        record<&C::color>(12).writtenWhen<&hasColor>().absentBy<&clearColor>().rawTail(G2RecordField::kTailResets),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2IVObject", kFields);
    return kLayout;
}

G2String G2IVObject::toString() const {
    G2String text;
    text.appendFormat(u"{id:%d, trackingId:%d type:%@, direction:%d, confidence:%.3f, ", id, trackingId,
                      ivObjectClassName(type), static_cast<std::int32_t>(direction), static_cast<double>(confidence));
    text.appendFormat(u" boundingBox:{%@, %@}, ", boundingBox.leftTop, boundingBox.bottomRight);
    text += u"colors:{";
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (i != 0) text += u",";
        text.appendFormat(u"%@", ivColorName(colors[i]));
    }
    text.appendFormat(u"}, status:%@}", ivStateName(status));
    return text;
}

namespace {

const G2RecordLayout& metadataPart() {
    using C = G2IVMetadataInfo;
    static constexpr G2RecordField kFields[] = {
        int32<&C::index>(1),
        record<&C::spot>(2),
        records<&C::objects>(3).inPlace().reset(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"Metadata", kFields);
    return kLayout;
}

const G2RecordLayout& livePart() {
    using C = G2IVLiveInfo;
    static constexpr G2RecordField kFields[] = {numbers<&C::idSet>(1).reset()};
    static constexpr G2RecordLayout kLayout = levelOf(u"Live", kFields);
    return kLayout;
}

}  // namespace

const G2RecordLayout& G2IVMetadataInfo::recordLayout() {
    static constexpr G2RecordField kFields[] = {group(1, &metadataPart).required()};
    static constexpr G2RecordLayout kLayout = layoutOf<G2IVMetadataInfo>(u"G2IVMetadataInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2IVLiveInfo::recordLayout() {
    static constexpr G2RecordField kFields[] = {group(2, &livePart).required()};
    static constexpr G2RecordLayout kLayout = layoutOf<G2IVLiveInfo>(u"G2IVLiveInfo", kFields);
    return kLayout;
}

const G2RecordLayout& G2IVGridInfo::recordLayout() {
    using C = G2IVGridInfo;
    static constexpr G2RecordField kFields[] = {uint16<&C::sizeX>(1), uint16<&C::sizeY>(2), numbers<&C::cells>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2IVGridInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVGridPart::recordLayout() {
    static constexpr G2RecordField kFields[] = {record<&G2IVGridPart::grid>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVGridPart>(u"G2IVGridPart", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVMotionBgInfo::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVMotionBgInfo>(u"G2IVMotionBgInfo", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVIntrusionDetectionBgInfo::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVIntrusionDetectionBgInfo>(u"G2IVIntrusionDetectionBgInfo", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVLoiteringBgInfo::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVLoiteringBgInfo>(u"G2IVLoiteringBgInfo", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVObjectDetectionBgInfo::recordLayout() {
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVObjectDetectionBgInfo>(u"G2IVObjectDetectionBgInfo", G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVLineCrossingBgInfo::recordLayout() {
    static constexpr G2RecordField kFields[] = {records<&G2IVLineCrossingBgInfo::lines>(1).inPlace()};
    static constexpr G2RecordLayout kLayout =
        layoutOf<G2IVLineCrossingBgInfo>(u"G2IVLineCrossingBgInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2IVBgInfo::recordLayout() {
    using C = G2IVBgInfo;
    static constexpr G2RecordField kFields[] = {
        int32<&C::index>(1),
        record<&C::spot>(2),
        slot<&C::motion>(3),
        slot<&C::intrusionDetection>(4),
        slot<&C::lineCrossing>(5),
        slot<&C::loitering>(6),
        slot<&C::objectDetection>(7),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2IVBgInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
