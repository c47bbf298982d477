// The product description record: its archive and raw forms, copy and text.

#include "product/G2ProductInfo.h"

#include "core/record/G2RecordFields.h"
#include "product/G2OemCompatibility.h"

namespace Ovix {

G2ProductInfo::G2ProductInfo() : G2ProductInfo(0, 0, 0, 0, G2String()) {}

G2ProductInfo::G2ProductInfo(std::uint32_t type, std::uint32_t vendor, std::uint32_t firstModelCode, std::uint32_t oem,
                             const G2String& name)
    : type(type), vendor(vendor), modelCodes{firstModelCode}, oem(oem), name(name) {}

G2ProductInfo::G2ProductInfo(const G2ProductInfo& other)
    : G2Record<G2ProductInfo>(other),
      classVersion(1),
      type(other.type),
      vendor(other.vendor),
      modelCodes(other.modelCodes),
      oem(other.oem),
      name(other.name),
      oemVariant(other.oemVariant),
      hardwareVersion(other.hardwareVersion),
      softwareVersion(other.softwareVersion),
      softwareVersionDetail(other.softwareVersionDetail),
      reserved(other.reserved),
      functionCodes(other.functionCodes) {}

G2ProductInfo& G2ProductInfo::operator=(const G2ProductInfo& other) {
    if (this == &other) return *this;
    classVersion = 1;
    type = other.type;
    vendor = other.vendor;
    modelCodes = other.modelCodes;
    oem = other.oem;
    name = other.name;
    oemVariant = other.oemVariant;
    hardwareVersion = other.hardwareVersion;
    softwareVersion = other.softwareVersion;
    softwareVersionDetail = other.softwareVersionDetail;
    reserved = other.reserved;
    functionCodes = other.functionCodes;
    return *this;
}

namespace {

// The kinds' records follow the base fields, level by level.
void writeExtensions(const G2ProductInfo& info, G2Archive& archive) { info.writeExtension(archive); }
void readExtensions(G2ProductInfo& info, G2Archive& archive) { info.readExtension(archive); }
void writeRawExtensions(const G2ProductInfo& info, G2Stream& stream) { info.writeRawExtension(stream); }
void readRawExtensions(G2ProductInfo& info, G2Stream& stream) { info.readRawExtension(stream); }

}  // namespace

const G2RecordLayout& G2ProductInfo::recordLayout() {
    using C = G2ProductInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::classVersion>(128).writes(1).keep().archiveOnly(),
        uint32<&C::type>(1),
        uint32<&C::vendor>(2),
        numbers<&C::modelCodes>(3).writeEmpty(),
        uint32<&C::oem>(4),
        text<&C::name>(5),
        uint16<&C::oemVariant>(6),
        text<&C::hardwareVersion>(10),
        text<&C::softwareVersion>(11),
        text<&C::softwareVersionDetail>(12),
        uint32<&C::reserved>(20),
        numbers<&C::functionCodes>(21),
        step<&writeExtensions, &readExtensions>(),
        rawStep<&writeRawExtensions, &readRawExtensions>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2ProductInfo", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

void G2ProductInfo::addModelCode(std::uint32_t code) { modelCodes.push_back(code); }

G2String G2ProductInfo::toString() const {
    G2String text;
    text.format(u"type=%u, vendor=%u, model=[", type, vendor);
    for (std::size_t i = 0; i < modelCodes.size(); ++i) {
        text.appendFormat(i == 0 ? u"%u" : u", %u", modelCodes[i]);
    }
    text.appendFormat(u"], oem=%u, name=\"%@\", hw=\"%@\", sw=\"%@ (%@)\"", oem, name, hardwareVersion, softwareVersion,
                      softwareVersionDetail);
    return text;
}

bool G2ProductInfo::isCompatible(const G2ProductInfo& other) const { return isOemCompatible(oem, other.oem); }

void G2ProductInfo::writeExtension(G2Archive&) const {}
void G2ProductInfo::writeRawExtension(G2Stream&) const {}
void G2ProductInfo::readExtension(G2Archive&) {}
void G2ProductInfo::readRawExtension(G2Stream&) {}

}  // namespace Ovix
