#pragma once
// The budget of a read through the record kit (G2RecordKit::DecodeLimits),
// for the named functions of a layout (a step, a fill item) that build
// memory from values they read: a grid expanded from a few packed bytes.

#include <cstdint>
#include <vector>

namespace Ovix {
class G2Archive;
}

namespace Ovix::G2RecordKit {

// Charges bytes built from what the running read took to its budget;
// outside a read through the kit it does nothing. G2RangeException when the
// budget runs out.
void chargeDecode(std::uint64_t bytes);

// Reads the BINARY item tag into bytes, its size charged first; false, and
// bytes untouched, when there is no such item. Only a BINARY item's size has
// been checked against the stream (a level's is a link): an item of another
// type raises the archive's type error, naming where, before its size sizes
// anything.
bool readBinaryItem(G2Archive& archive, std::uint8_t tag, std::vector<std::uint8_t>& bytes, const char16_t* where);

}  // namespace Ovix::G2RecordKit
