#pragma once
// The budget of a read through the record kit (G2RecordKit::DecodeLimits),
// for the named functions of a layout (a step, a fill item) that build
// memory from values they read: a grid expanded from a few packed bytes.

#include <cstdint>

namespace Ovix::G2RecordKit {

// Charges bytes built from what the running read took to its budget;
// outside a read through the kit it does nothing. G2RangeException when the
// budget runs out.
void chargeDecode(std::uint64_t bytes);

}  // namespace Ovix::G2RecordKit
