#pragma once
// The version record of one end of a connection: product type, product code,
// four-character version text and OEM code.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class VersionInfo : public G2Record<VersionInfo> {
public:
    // The values after reset().
    VersionInfo();
    VersionInfo(const VersionInfo& other) = default;
    VersionInfo& operator=(const VersionInfo& other) = default;

    static const G2RecordLayout& recordLayout();

    // Product type -1, product code 1, version text "0000", OEM code 0.
    void reset();

    // The first two (textMajor) and the third and fourth (textMinor)
    // characters of the version text as a decimal number; -1 when the text
    // is too short or they are no number.
    std::int32_t textMajor() const;
    std::int32_t textMinor() const;

    // The product code a client announces in its hello for its OEM code
    // (the OEM builds that have a code of their own), else productCode.
    std::int32_t protocolCode() const;

    // "%d %d %@ %d": type, code, text, OEM code.
    G2String toString() const override;

    std::int32_t productType = -1;
    std::int32_t productCode = 1;
    G2String versionText{u"0000"};
    std::int32_t oemCode = 0;
};

}  // namespace Ovix
