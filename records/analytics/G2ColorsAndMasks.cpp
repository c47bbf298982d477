// Colours and masks: their field lists and the mask factory.

#include <new>

#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "records/analytics/G2Mask.h"
#include "records/analytics/G2RgbColor.h"

namespace Ovix {

using namespace G2RecordKit;

const G2RecordLayout& G2RgbColor::recordLayout() {
    using C = G2RgbColor;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::red>(30).named(u"Red"),
        uint8<&C::green>(31).named(u"Green"),
        uint8<&C::blue>(32).named(u"Blue"),
        uint8<&C::opacity>(33).named(u"Alpha"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RgbColor", kFields, G2RecordLayout::kNamedRows);
    return kLayout;
}

const G2RecordLayout& G2Mask::recordLayout() {
    using C = G2Mask;
    static constexpr G2RecordField kFields[] = {uint8<&C::type>(200).named(u"Type"),
                                                G2RecordKit::text<&C::name>(5).named(u"Name")};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2Mask", kFields, G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2RectangleMask::recordLayout() {
    using C = G2RectangleMask;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::left>(1).named(u"Left"),
        uint32<&C::top>(2).named(u"Top"),
        uint32<&C::width>(3).named(u"Width"),
        uint32<&C::height>(4).named(u"Height"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2RectangleMask", kFields, G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2RectangleMask64::recordLayout() {
    using C = G2RectangleMask64;
    static constexpr G2RecordField kFields[] = {
        int64<&C::left>(1).named(u"Left"),
        int64<&C::top>(2).named(u"Top"),
        uint64<&C::width>(3).named(u"Width"),
        uint64<&C::height>(4).named(u"Height"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2RectangleMask64", kFields, G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm);
    return kLayout;
}

void G2RectangleMask::clear() {
    left = top = width = height = 0;
}

void G2RectangleMask64::clear() {
    left = top = 0;
    width = height = 0;
}

namespace {

std::unique_ptr<G2Mask> maskOfKind(const G2Mask& probe) {
    switch (probe.type) {
        case G2Mask::kRectangle: return std::make_unique<G2RectangleMask>();
        case G2Mask::kRectangle64: return std::make_unique<G2RectangleMask64>();
        default: return nullptr;
    }
}

}  // namespace

std::unique_ptr<G2Mask> G2Mask::createFromArchive(G2Archive& archive, std::uint8_t tag) {
    G2ArchiveLevel level(archive);
    try {
        return G2RecordKit::createFromArchive<G2Mask, &maskOfKind>(archive, tag);
    } catch (const G2Exception&) {
        // A damaged item: no mask.
    } catch (const std::bad_alloc&) {
        // No memory for the mask: no mask.
    }
    level.restore();
    return nullptr;
}

}  // namespace Ovix
