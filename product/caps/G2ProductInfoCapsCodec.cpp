// Capability records: codec lists and picture sizes.

#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"

namespace Ovix {
namespace G2ProductInfoCaps {

using namespace G2RecordKit;

const G2RecordLayout& VideoCodecInfo::Codec::recordLayout() {
    using C = VideoCodecInfo::Codec;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::id>(1),
        boolean<&C::flag3>(3),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"VideoCodecInfo::Codec", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& AudioCodecInfo::Codec::recordLayout() {
    using C = AudioCodecInfo::Codec;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::id>(1),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AudioCodecInfo::Codec", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& VideoCodecInfo::recordLayout() {
    using C = VideoCodecInfo;
    static constexpr G2RecordField kFields[] = {
        records<&C::codecs>(1).writeEmpty(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VideoCodecInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& AudioCodecInfo::recordLayout() {
    using C = AudioCodecInfo;
    static constexpr G2RecordField kFields[] = {
        records<&C::codecs>(1).writeEmpty(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioCodecInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& EncodingPerformanceCaps::ResolutionInfo::recordLayout() {
    using C = EncodingPerformanceCaps::ResolutionInfo;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::width>(1),
        uint32<&C::height>(2),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ResolutionInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& EncodingPerformanceCaps::MultiViewInfo::recordLayout() {
    using C = EncodingPerformanceCaps::MultiViewInfo;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        record<&C::minResolution>(2),
        record<&C::maxResolution>(3),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"MultiViewInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

}  // namespace G2ProductInfoCaps

}  // namespace Ovix
