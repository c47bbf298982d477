// Includes core/archive/G2Archive.h alone: a name given as narrow text and
// the text dump need no other header.
#include <cstdint>
#include <string>

#include "core/archive/G2Archive.h"

void writeNamed(Ovix::G2Archive& archive, std::uint32_t count) {
    archive.writeUInt32(1, count, std::string("count"));
}

std::string dump(const Ovix::G2Archive& archive) {
    return archive.toString().toNarrow();
}
