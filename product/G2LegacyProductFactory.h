#pragma once
// The catalogue object of an older device that sends no product
// description: built from its version record (legacy product type and code,
// version text, OEM code) by the legacy product table, then stripped of the
// capabilities that older firmware lacks.
//
// A row whose class is not built yet gives no object: the device then keeps
// no product, and its camera count comes from the legacy camera-count table.

#include <cstdint>
#include <memory>
#include <span>

#include "product/G2ProductInfo.h"
#include "product/models/G2ModelArgs.h"

namespace Ovix {

class VersionInfo;

struct G2LegacyProductRow {
    std::int32_t type;        // legacy product type
    std::int32_t firstCode;   // legacy product codes first to last
    std::int32_t lastCode;
    std::uint32_t classType;  // the catalogue product type of the class
    std::uint32_t classCode;  // the model code naming the class
    const char16_t* name;     // the model designation the object is built with
    G2ModelInts ints;         // the class constructor's further integers
    bool oemZero;             // built with OEM code 0, not the record's
};

// Sorted by type and first code.
std::span<const G2LegacyProductRow> legacyProductRows();
// The row of a (type, code) pair; null when the table has none.
const G2LegacyProductRow* legacyProductRow(std::int32_t type, std::int32_t code);

// The object of the version record's row, adjusted; null when the pair is
// not in the table or its class is not built yet.
std::unique_ptr<G2ProductInfo> createLegacyProductInfo(const VersionInfo& version);

// Removes what legacy firmware lacks: the remote-access flags of the newer
// login and, for a video server, administration, watch, clip-copy and
// text-search capabilities, by the version text and the legacy type.
void adjustLegacyProductInfo(const VersionInfo& version, G2ProductInfo& product);

}  // namespace Ovix
