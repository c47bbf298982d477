// The version record: archive and raw forms, version text numbers and the
// announced product code by OEM code.

#include "core/record/VersionInfo.h"

#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

VersionInfo::VersionInfo() { reset(); }

const G2RecordLayout& VersionInfo::recordLayout() {
    using C = VersionInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        int32<&C::productType>(1),
        int32<&C::productCode>(2),
        text<&C::versionText>(3),
        int32<&C::oemCode>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VersionInfo", kFields, G2RecordLayout::kSwallowRawErrors);
    return kLayout;
}

void VersionInfo::reset() {
    productType = -1;
    productCode = 1;
    versionText = u"0000";
    oemCode = 0;
}

namespace {

std::int32_t textNumber(const G2String& text, std::uint32_t start) {
    try {
        return text.substring(start, 2).toInt32();
    } catch (const G2RangeException&) {
        return -1;
    } catch (const G2BadCastException&) {
        return -1;
    }
}

}  // namespace

std::int32_t VersionInfo::textMajor() const { return textNumber(versionText, 0); }

std::int32_t VersionInfo::textMinor() const { return textNumber(versionText, 2); }

std::int32_t VersionInfo::protocolCode() const {
    const std::int32_t oem = oemCode;
    if (oem >= 1 && oem <= 7) return 10000;
    if (oem >= 20 && oem <= 26) return 10001;
    switch (oem) {
        case 140: return 15000;
        case 141: return 15001;
        case 150: return 18000;
        case 170: return 22000;
        case 171: return 26000;
        case 200: return 27000;
        case 240: case 241: case 242: return 19000;
        case 270: return 20000;
        case 280: return 21000;
        case 410: return 11000;
        case 411: return 11001;
        case 480: return 23000;
        case 510: return 25000;
        case 511: return 25020;
        case 520: return 24000;
        case 550: return 25010;
        default: return productCode;
    }
}

G2String VersionInfo::toString() const {
    return G2String::formatted(u"%d %d %@ %d", productType, productCode, versionText, oemCode);
}

}  // namespace Ovix
