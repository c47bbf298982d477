// Capability records: remote recording, search and clip copy.

#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"

namespace Ovix {
namespace G2ProductInfoCaps {

using namespace G2RecordKit;
using F = G2RecordField;

const G2RecordLayout& RemoteRecordCaps::recordLayout() {
    using C = RemoteRecordCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
        uint8<&C::value4>(4),
        numbers<&C::list5>(5),
        numbers<&C::list6>(6),
        uint8<&C::value7>(7),
        uint8<&C::value8>(8),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteRecordCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& RemoteSearchCaps::recordLayout() {
    using C = RemoteSearchCaps;
    // Older devices end the raw form after value9: the rest takes 0 / empty.
    constexpr auto tail = F::kTailResets;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        uint8<&C::value2>(2),
        uint8<&C::value3>(3),
        boolean<&C::flag4>(4),
        boolean<&C::flag5>(5),
        boolean<&C::flag6>(6),
        numbers<&C::list7>(7),
        uint8<&C::value8>(8),
        uint8<&C::value9>(9),
        uint8<&C::value10>(10).rawTail(tail),
        uint8<&C::value11>(11).rawTail(tail),
        uint8<&C::value12>(12).rawTail(tail),
        uint8<&C::value13>(13).rawTail(tail),
        uint8<&C::value14>(14).rawTail(tail),
        uint8<&C::value15>(15).rawTail(tail),
        uint8<&C::value16>(16).rawTail(tail),
        uint8<&C::value17>(17).rawTail(tail),
        uint8<&C::value18>(18).rawTail(tail),
        map<&C::valueMap>(19, 20).rawTail(tail),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteSearchCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& RemoteClipCopyCaps::recordLayout() {
    using C = RemoteClipCopyCaps;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value1>(1),
        boolean<&C::flag2>(2),
        boolean<&C::flag3>(3),
        boolean<&C::flag4>(4),
        boolean<&C::flag5>(5),
        boolean<&C::flag6>(6),
        boolean<&C::flag7>(7),
        boolean<&C::flag8>(8),
        boolean<&C::flag9>(9),
        uint32<&C::value10>(10),
        uint8<&C::value11>(11),
        uint8<&C::value12>(12),
        uint8<&C::value13>(13),
        numbers<&C::list14>(14).rawCount8(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"RemoteClipCopyCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

}  // namespace G2ProductInfoCaps

}  // namespace Ovix
