#include "config/va/VAConfig.h"

#include "config/set/ConfigLayout.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"

namespace Ovix {

namespace {

using Item = VAConfig::General::Item;

// The product goes out as an archive of its own: a fresh binary archive in
// memory holding the product under tag 1, sent as one BINARY item.
void writeProduct(const Item& item, G2Archive& archive) {
    if (!item.productInfo) return;
    G2MemoryStream stream(512, true);
    G2Archive embedded;
    embedded.attach(stream, true);
    embedded.writeObject(1, *item.productInfo);
    archive.writeBinary(5, stream.buffer(), stream.size(),
                        archive.isTreedArchive() ? G2String(u"ProductInfo") : G2Archive::noName());
}

// The held product goes first: an absent item, an item holding no product
// and one that is no archive all leave none. Reading the embedded archive
// runs inside the outer read, so what it builds counts against that read's
// budget.
void readProduct(Item& item, G2Archive& archive) {
    item.productInfo.reset();
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    if (!archive.hasItem(5, &type, &size)) return;
    // Only a BINARY item's size has been checked against the stream (a
    // PATH's is a link): another item raises before anything is sized by it.
    if (type != G2Archive::BINARY) {
        throw G2Exception(G2String(u"VAConfig::General::Item::read()"), G2Archive::kTypeMismatch);
    }
    std::vector<std::uint8_t> bytes(size);
    archive.readBinary(5, bytes.data(), size);
    G2MemoryStream stream(bytes.data(), size, size);
    G2Archive embedded;
    embedded.attach(stream, false);
    item.productInfo = createProductInfo(embedded, 1);
}

}  // namespace

const G2RecordLayout& VAConfig::General::Item::recordLayout() {
    using C = Item;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(1).named(u"Use"),
        text<&C::name>(2).named(u"Name"),
        text<&C::registeredMac>(3).named(u"RegisteredMac"),
        record<&C::networkInfo>(4).named(u"NetworkInfo").binaryOnly(),
        slot<&C::productInfo>(5).named(u"ProductInfo").writtenBy<&writeProduct>().readBy<&readProduct>(),
        int32<&C::camera>(6).named(u"Camera"),
        uint8<&C::cameraType>(8).named(u"CameraType"),
        numbers<&C::foregroundDetectionTypes>(7).named(u"ForegroundDetectionTypes").reset().noEmptyNode(),
        uint8<&C::objectTrackSensitivity>(9).named(u"ObjectTrackSensitivity"),
        int32<&C::hostCamera>(10).named(u"HostCamera"),
        records<&C::dynamicBackgroundArea>(11).named(u"DynamicBackgroundArea").fresh().reset(),
        records<&C::nonTrackingArea>(12).named(u"NonTrackingArea").fresh().reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::General::Item", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::General::recordLayout() {
    using C = General;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {records<&C::items>(1).named(u"Item").fresh().reset()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig::General", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& VAConfig::partsLayout() {
    using C = VAConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kParts[] = {
        record<&C::general>(1).named(u"General"),
        record<&C::peopleCounting>(2).named(u"PeopleCounting"),
        record<&C::heatMap>(3).named(u"HeatMap"),
        record<&C::queueManagement>(4).named(u"QueueManagement"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"VAConfig", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& VAConfig::recordLayout() {
    using C = VAConfig;
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"VAConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
