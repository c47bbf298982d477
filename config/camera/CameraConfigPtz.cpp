/*
 * Sets how the PTZ settings are written and read. The supported products, the entries and the port
 * each have a nested form under items 11, 12 and 10. Beside it goes the older flat form of the
 * same data, which small helper records build by copying the lists into parallel arrays. On a
 * read, each flat part is marked as the fallback for its nested item, so a record that carries
 * both forms is read from the nested one. Older products are appended to the list as read so far,
 * and older entries resize the entry list to what both arrays cover.
 */
#include <algorithm>
#include <cstddef>

#include "config/camera/CameraConfig.h"
#include "config/set/ConfigLayout.h"

namespace Ovix {

namespace {

// The older form of the supported products: their names and ids as two
// parallel lists.
class OlderProductForm : public G2Record<OlderProductForm> {
public:
    static const G2RecordLayout& recordLayout();

    // Parallel to ids: name i and id i describe the same product.
    std::vector<G2String> names;
    std::vector<std::uint16_t> ids;
};

// The older form of the PTZ entries: the low 16 bits of their products and
// ids as two parallel arrays.
class OlderEntryForm : public G2Record<OlderEntryForm> {
public:
    static const G2RecordLayout& recordLayout();

    // Parallel to ids, and 16 bits wide like it, so only the low bits of each entry survive in
    // this form.
    std::vector<std::uint16_t> products;
    std::vector<std::uint16_t> ids;
};

// Names go under item 8 and ids under item 9. The layout carries the PTZ section's record name,
// not a name of its own.
const G2RecordLayout& OlderProductForm::recordLayout() {
    using C = OlderProductForm;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        textList<&C::names>(8).named(u"Name"),
        numbers<&C::ids>(9).named(u"Id"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigPtz", kFields, kConfigRecord);
    return kLayout;
}

// Products go under item 1 and ids under item 2, both as 16-bit numbers, the reverse of the nested
// item, which puts the id first.
const G2RecordLayout& OlderEntryForm::recordLayout() {
    using C = OlderEntryForm;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::products>(1).named(u"PtzProduct"),
        numbers<&C::ids>(2).named(u"PtzId"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigPtz", kFields, kConfigRecord);
    return kLayout;
}

// Copies the products in list order, so each name keeps its id's index; an empty product list
// gives a form with both lists empty.
void writeOlderProducts(const CameraConfigPtz& ptz, G2Archive& archive) {
    OlderProductForm form;
    for (const CameraConfigPtz::ModelInfo& product : ptz.supportedPtzProduct) {
        form.names.push_back(product.name);
        form.ids.push_back(product.id);
    }
    G2RecordKit::write(archive, form, OlderProductForm::recordLayout());
}

// Products in the older form are added behind those the list holds, when
// there are names and as many ids.
void readOlderProducts(CameraConfigPtz& ptz, G2Archive& archive) {
    OlderProductForm form;
    G2RecordKit::read(archive, form, OlderProductForm::recordLayout());
    // Nothing is added when there are no names or the counts differ, e.g. 3 names and 2 ids,
    // because index i could then no longer pair a name with its id.
    if (form.names.empty() || form.names.size() != form.ids.size()) return;
    for (std::size_t i = 0; i < form.names.size(); ++i) {
        // emplace_back appends, so products already in the list stay ahead of these, and a product
        // present in both forms appears twice.
        CameraConfigPtz::ModelInfo& product = ptz.supportedPtzProduct.emplace_back();
        product.id = form.ids[i];
        product.name = form.names[i];
    }
}

void writeOlderEntries(const CameraConfigPtz& ptz, G2Archive& archive) {
    OlderEntryForm form;
    for (const CameraConfigPtz::Item& item : ptz.ptzItem) {
        // The cast keeps the low 16 bits: a product of 70000 (0x11170) goes out as 4464.
        form.products.push_back(static_cast<std::uint16_t>(item.product));
        form.ids.push_back(static_cast<std::uint16_t>(item.id));
    }
    G2RecordKit::write(archive, form, OlderEntryForm::recordLayout());
}

// The entries in the older form: as many as both arrays reach (none when
// neither is there); entries that stay keep their titles.
void readOlderEntries(CameraConfigPtz& ptz, G2Archive& archive) {
    OlderEntryForm form;
    G2RecordKit::read(archive, form, OlderEntryForm::recordLayout());
    // With 4 products and 3 ids the list becomes 3 entries; with either array missing it becomes
    // empty.
    const std::size_t n = std::min(form.products.size(), form.ids.size());
    // resize keeps the first n entries with their titles and drops the rest; entries it adds are
    // default-constructed and have no title.
    ptz.ptzItem.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The 16-bit values widen to 32 bits, so the high bits that the nested form carries cannot
        // come back from this form.
        ptz.ptzItem[i].product = form.products[i];
        ptz.ptzItem[i].id = form.ids[i];
    }
}

}  // namespace

const G2RecordLayout& CameraConfigPtz::ModelInfo::recordLayout() {
    using C = CameraConfigPtz::ModelInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::id>(1).named(u"Id"),
        text<&C::name>(2).named(u"Name"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigPtz::ModelInfo", kFields, kConfigRecord);
    return kLayout;
}

// The id comes before the product here, and the titles are read in place.
const G2RecordLayout& CameraConfigPtz::Item::recordLayout() {
    using C = CameraConfigPtz::Item;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::id>(1).named(u"Id"),
        uint32<&C::product>(2).named(u"Product"),
        textList<&C::title>(3).named(u"Title").inPlace(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigPtz::Item", kFields, kConfigRecord);
    return kLayout;
}

// The port's bytes in the older form: a byte whose item is absent is 0.
const G2RecordLayout& CameraConfigPtz::flatPortLayout() {
    using C = PortDevice;
    using namespace G2RecordKit;
    // Items 3 to 7 sit directly in the PTZ section's own level rather than under a nested record,
    // so they are built as a level over PortDevice.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::portType>(3).named(u"PortType").absentAs(0),
        uint8<&C::baudRate>(4).named(u"BaudRate").absentAs(0),
        uint8<&C::dataBit>(5).named(u"DataBit").absentAs(0),
        uint8<&C::stopBit>(6).named(u"StopBit").absentAs(0),
        uint8<&C::parity>(7).named(u"Parity").absentAs(0),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"PortDevice", kFields, kConfigRecord);
    return kLevel;
}

const G2RecordLayout& CameraConfigPtz::recordLayout() {
    using C = CameraConfigPtz;
    using namespace G2RecordKit;
    // Each older-form field is marked as the fallback for the number of its nested counterpart: 11
    // for products, 12 for entries, 10 for the port.
    static constexpr G2RecordField kFields[] = {
        records<&C::supportedPtzProduct>(11).named(u"SupportedPtzProduct").inPlace(),
        step<&writeOlderProducts, &readOlderProducts>().fallbackFor(11),
        record<&C::portDevice>(10).named(u"PortDevice"),
        records<&C::ptzItem>(12).named(u"PtzItem").inPlace(),
        step<&writeOlderEntries, &readOlderEntries>().fallbackFor(12),
        inlineRecord<&C::portDevice>(&C::flatPortLayout).named(u"PortDevice").fallbackFor(10).noEquality(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"CameraConfigPtz", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
