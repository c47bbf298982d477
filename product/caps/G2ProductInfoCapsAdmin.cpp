// Capability records: remote administration, with the readings of older
// devices and the OEM adjustment.

#include <vector>

#include "core/archive/G2Archive.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"

namespace Ovix {
namespace G2ProductInfoCaps {

using namespace G2RecordKit;

namespace {

// Without tag 12 a device is taken to have value12 = flag5.
void value12FromFlag5(RemoteAdminCaps& caps) { caps.value12 = caps.flag5 ? 1 : 0; }

// value14 1 stands for a list16 of {0} (a tag 16 read later replaces it).
void list16FromValue14(RemoteAdminCaps& caps, G2Archive&) {
    if (caps.value14 == 1) caps.list16 = {0};
}

// Without tag 15 the product's own value holds.
void value15FromFallback(RemoteAdminCaps& caps) { caps.value15 = caps.fallback15; }

// Tag 16 replaces list16 when it can be read; an unreadable item leaves it.
// Without tag 16, value14 decides: 1 keeps {0}, 2 adds 1, others empty it.
void readList16(RemoteAdminCaps& caps, G2Archive& archive) {
    if (archive.hasItem(16)) {
        G2ArchiveLevel level(archive);
        try {
            const std::uint32_t n = archive.readArrayCount(16);
            std::vector<std::uint16_t> values(n);
            if (n != 0) archive.readUInt16Array(16, values.data(), 0, 0);
            caps.list16.clear();
            caps.list16.insert(values.begin(), values.end());
        } catch (const G2Exception&) {
            // list16 stays as value14 left it; reading goes on at this level.
            level.restore();
        }
        return;
    }
    if (caps.value14 == 1) return;
    if (caps.value14 == 2) caps.list16.insert(1);
    else caps.list16.clear();
}

}  // namespace

const G2RecordLayout& RemoteAdminCaps::recordLayout() {
    using C = RemoteAdminCaps;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::flag1>(1),
        uint8<&C::value2>(2),
        boolean<&C::flag3>(3),
        boolean<&C::flag4>(4),
        boolean<&C::flag5>(5),
        boolean<&C::flag6>(6),
        uint8<&C::value7>(7),
        uint8<&C::value8>(8),
        numbers<&C::list9>(9),
        boolean<&C::flag10>(10),
        uint8<&C::value11>(11),
        uint8<&C::value12>(12).absentBy<&value12FromFlag5>(),
        uint8<&C::value13>(13),
        uint16<&C::value14>(14),
        step<nullptr, &list16FromValue14>(),
        uint8<&C::value15>(15).absentBy<&value15FromFallback>(),
        numbers<&C::list16>(16).readBy<&readList16>(),
        uint8<&C::value17>(17),
        uint8<&C::value18>(18),
        uint8<&C::value19>(19),
        uint8<&C::value20>(20).absentAs(1),
        uint8<&C::value21>(21),
        uint8<&C::value22>(22),
        numbers<&C::list23>(23),
        uint8<&C::value24>(24),
        uint8<&C::value25>(25),
        uint8<&C::value26>(26),
        uint8<&C::value27>(27),
        numbers<&C::list28>(28),
        uint8<&C::value29>(29),
        uint8<&C::value30>(30),
        uint8<&C::value31>(31),
        numbers<&C::list32>(32).elementsAs(G2Archive::INT8),
        uint8<&C::value33>(33),
        uint8<&C::value34>(34),
        uint8<&C::value35>(35),
        uint8<&C::value36>(36),
        uint8<&C::fallback15>(0).memoryOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"RemoteAdminCaps", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

}  // namespace G2ProductInfoCaps

void adjustRemoteAdminCapsForOem(std::uint32_t oem, std::uint32_t variant, G2ProductInfoCaps::RemoteAdminCaps& caps) {
    const bool adjusted =
        oem == 3 || oem == 22 || oem == 200 || oem == 411 || oem == 520 || oem == 590 || (oem == 410 && variant == 1);
    if (adjusted) {
        caps.value24 = 2;
        caps.list23.insert(98);
        if (oem != 520) caps.list23.insert(99);
        if (oem == 200) {
            caps.list23.insert(0);
        } else if (oem != 520) {
            caps.list23.insert(1);
            caps.list23.insert(0);
        }
    }
    if (caps.value24 == 2 && caps.value33 == 0) caps.value33 = 1;
}

}  // namespace Ovix
