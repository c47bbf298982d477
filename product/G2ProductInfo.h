#pragma once
// The description of a remote product: kind, vendor, model-code list, OEM
// code, name, hardware and software versions and function codes. The root of
// the product catalogue: the device kinds append their capability records
// through the four extension operations, which this class calls at the end of
// its own four serialisers.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2ProductInfo : public G2Record<G2ProductInfo> {
public:
    // The plain object the factory reads first: type, vendor, model code and
    // OEM code 0, empty name.
    G2ProductInfo();
    G2ProductInfo(std::uint32_t type, std::uint32_t vendor, std::uint32_t firstModelCode, std::uint32_t oem,
                  const G2String& name);
    // Copies every field; classVersion becomes 1, it is not copied.
    G2ProductInfo(const G2ProductInfo& other);
    G2ProductInfo& operator=(const G2ProductInfo& other);

    static const G2RecordLayout& recordLayout();

    // Appends a code at the end of modelCodes (generic to specific).
    void addModelCode(std::uint32_t code);

    // "type=%u, vendor=%u, model=[a, b], oem=%u, name=\"...\", hw=\"...\", sw=\"... (...)\""
    G2String toString() const override;

    // True when the OEM compatibility rule accepts this product's and the
    // other product's OEM codes.
    virtual bool isCompatible(const G2ProductInfo& other) const;

    // Hooks of the kinds, called at the very end of write, writeRaw, read and
    // readRaw; each override calls its parent's first. Here they do nothing.
    virtual void writeExtension(G2Archive& archive) const;
    virtual void writeRawExtension(G2Stream& stream) const;
    virtual void readExtension(G2Archive& archive);
    virtual void readRawExtension(G2Stream& stream);

    std::uint8_t classVersion = 1;
    std::uint32_t type = 0;
    std::uint32_t vendor = 0;
    std::vector<std::uint32_t> modelCodes;
    std::uint32_t oem = 0;
    G2String name;
    std::uint16_t oemVariant = 0;
    G2String hardwareVersion;
    G2String softwareVersion;
    G2String softwareVersionDetail;
    std::uint32_t reserved = 0;
    std::unordered_set<std::uint32_t> functionCodes;
};

}  // namespace Ovix
