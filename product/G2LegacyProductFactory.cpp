// The legacy product table and the adjustment of legacy products.

#include "product/G2LegacyProductFactory.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "core/record/VersionInfo.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"

namespace Ovix {

namespace {

constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::max();

// A row building a video-server class.
constexpr G2LegacyProductRow server(std::int32_t type, std::int32_t first, std::int32_t last, std::uint32_t classCode,
                                    const char16_t* name, G2ModelInts ints = {}) {
    return {type, first, last, 2, classCode, name, ints, false};
}

constexpr G2LegacyProductRow kRows[] = {
    server(1, 1, 1, 200001, u"M200001"),
    server(1, 3, 3, 200002, u"M200002"),
    server(9, 1, 1, 10101, u"M10101"),
    server(9, 2, 2, 10102, u"M10102"),
    server(9, 3, 3, 10103, u"M10103"),
    server(9, 4, 4, 10104, u"M10104"),
    server(10, 1, 2, 10201, u"M10201"),
    server(10, 3, 4, 10202, u"M10202"),
    server(10, 5, 6, 10211, u"M10211"),
    server(10, 7, 8, 10212, u"M10212"),
    server(12, std::numeric_limits<std::int32_t>::min(), kAny, 140001, u"M140001"),
    server(13, 1, 1, 150003, u"M150003", {1}),
    server(13, 2, 2, 150002, u"M150002", {1}),
    server(13, 3, 3, 150001, u"M150001", {1}),
    server(13, 7, 7, 150003, u"M150003", {0}),
    server(13, 8, 8, 150002, u"M150002", {0}),
    server(13, 9, 9, 150001, u"M150001", {0}),
    server(15, 1, 1, 160002, u"M160002"),
    server(15, 2, 2, 160001, u"M160001"),
    server(16, 1, 1, 190002, u"M190002"),
    server(16, 2, 2, 190001, u"M190001"),
    server(18, 1, 1, 60001, u"M60001", {1}),
    server(18, 2, 2, 60002, u"M60002"),
    server(18, 3, 3, 60003, u"M60003", {1}),
    server(18, 4, 4, 60004, u"M60004", {1}),
    server(18, 5, 5, 60005, u"M60005"),
    server(18, 6, 6, 60006, u"M60006"),
    server(18, 7, 7, 60007, u"M60007", {1}),
    server(18, 8, 8, 60008, u"M60008", {1}),
    server(18, 9, 9, 60009, u"M60009", {1}),
    server(18, 10, 10, 60002, u"M60002 (variant 10)"),
    server(18, 11, 11, 60001, u"M60001 (no audio)", {0}),
    server(18, 12, 12, 60010, u"M60010", {1}),
    server(18, 13, 13, 60011, u"M60011", {1}),
    server(18, 15, 15, 60013, u"M60013", {1}),
    server(18, 16, 16, 60012, u"M60012", {1}),
    server(18, 18, 18, 60016, u"M60016", {1}),
    server(19, 2, 2, 20003, u"M20003"),
    server(19, 3, 3, 20004, u"M20004"),
    {20, 1, 1, 5, 800001, u"M800001", {}, true},
    {20, 2, 2, 5, 800002, u"M800002", {}, true},
    {20, 3, 3, 5, 800003, u"M800003", {}, true},
    {21, 1, 1, 4, 80001, u"M80001", {}, false},
    server(26, 1, 1, 90001, u"M90001", {1}),
    server(26, 4, 4, 90001, u"M90001 (no audio)", {0}),
    server(27, 1, 1, 110001, u"M110001", {0}),
    server(28, 1, 4, 111001, u"M111001", {1, 0}),
    server(28, 5, 8, 111002, u"M111002", {1, 0}),
    server(28, 9, 12, 111001, u"M111001 (no audio)", {0, 0}),
    server(28, 13, 16, 111002, u"M111002 (no audio)", {0, 0}),
    server(29, 1, 1, 120001, u"M120001"),
    server(29, 2, 2, 120002, u"M120002"),
    server(31, 2, 2, 111201, u"M111201"),
    server(31, 3, 3, 111202, u"M111202"),
};

constexpr bool sortedRows() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        const G2LegacyProductRow& a = kRows[i - 1];
        const G2LegacyProductRow& b = kRows[i];
        if (a.firstCode > a.lastCode) return false;
        if (a.type > b.type || (a.type == b.type && a.lastCode >= b.firstCode)) return false;
    }
    return true;
}
static_assert(sortedRows(), "legacy rows are sorted by type and code, without overlaps");

// The class of a row: a registered creator of its form, else the family
// files' model row of its class.
std::unique_ptr<G2ProductInfo> build(const G2LegacyProductRow& row, std::uint32_t oem) {
    const G2String name(row.name);
    if (row.classType == 2) {
        if (std::unique_ptr<G2ProductInfo> made = createOemNameModel(row.classCode, oem, name, row.ints.span())) {
            return made;
        }
    }
    G2ModelArgs args;
    args.oem = oem;
    args.name = name;
    args.ints = row.ints;
    return buildModel("G2ProductInfo_M" + std::to_string(row.classCode), args);
}

// Firmware of a version at least the type's first newer one.
bool newerFirmware(std::int32_t type, std::int32_t major, std::int32_t minor) {
    switch (type) {
        case 15: return (major == 2 && minor >= 3) || major > 3 || (major == 3 && minor >= 3);
        case 16: return major > 3 || (major == 3 && minor >= 3);
        default: return major > 2 || (major == 2 && minor >= 3);
    }
}

void onlyCodec(G2ProductInfoCaps::VideoCodecInfo& info, std::int32_t id) {
    info.codecs.clear();
    info.codecs.emplace(id, true);
}

}  // namespace

std::span<const G2LegacyProductRow> legacyProductRows() { return kRows; }

const G2LegacyProductRow* legacyProductRow(std::int32_t type, std::int32_t code) {
    for (const G2LegacyProductRow& row : kRows) {
        if (row.type == type && row.firstCode <= code && code <= row.lastCode) return &row;
    }
    return nullptr;
}

std::unique_ptr<G2ProductInfo> createLegacyProductInfo(const VersionInfo& version) {
    const G2LegacyProductRow* row = legacyProductRow(version.productType, version.productCode);
    if (row == nullptr) return nullptr;
    const std::uint32_t oem = row->oemZero ? 0 : static_cast<std::uint32_t>(version.oemCode);
    std::unique_ptr<G2ProductInfo> product = build(*row, oem);
    if (product) adjustLegacyProductInfo(version, *product);
    return product;
}

void adjustLegacyProductInfo(const VersionInfo& version, G2ProductInfo& product) {
    auto* remote = dynamic_cast<G2ProductInfo_RemoteAccessable*>(&product);
    if (remote == nullptr) return;
    G2ProductInfoCaps::RemoteAccessableCaps& access = remote->remoteAccessableCaps;
    access.extendedLogin = false;
    access.flag3 = access.flag4 = access.flag12 = access.flag13 = access.flag14 = false;
    remote->characterSetCaps.value1 = 0;

    auto* server = dynamic_cast<G2ProductInfo_VideoServer*>(&product);
    if (server == nullptr) return;
    G2ProductInfoCaps::RemoteAdminCaps& admin = server->remoteAdminCaps;
    admin.flag4 = admin.flag5 = admin.flag6 = false;
    admin.value7 = 0;
    admin.value8 = 0;
    server->remoteWatchCaps.flag6 = false;
    server->remoteClipCopyCaps.flag6 = false;
    server->textInSearchCaps.flag2 = server->textInSearchCaps.flag3 = false;
    const std::int32_t type = version.productType;
    if (type == 16) {
        server->remoteSearchCaps.list7.insert(200005);
        server->eventCaps.list1.insert(200005);
    }
    const std::int32_t major = version.textMajor();
    const bool newer = newerFirmware(type, major, version.textMinor());
    if (admin.flag1) admin.flag1 = newer;
    if (admin.value2 == 2) admin.value2 = newer ? 2 : 1;
    if (type == 12) onlyCodec(server->videoCodecInfo, 2);
    if (type == 15 && major < 2) onlyCodec(server->videoCodecInfo, 3);
}

}  // namespace Ovix
