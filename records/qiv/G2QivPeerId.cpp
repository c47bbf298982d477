// Device identification bytes as an archive item.

#include "records/qiv/G2QivPeerId.h"

#include "core/archive/G2Archive.h"

namespace Ovix {

G2QivPeerId::~G2QivPeerId() = default;

bool G2QivPeerId::isZero() const {
    for (std::uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

void G2QivPeerId::writeItem(G2Archive& archive, std::uint8_t tag) const {
    archive.writeUInt8Array(tag, bytes.data(), kSize);
}

void G2QivPeerId::readItem(G2Archive& archive, std::uint8_t tag) {
    // The array reader checks the element count (fewer than six raise) and
    // reads into a copy, so a failed read changes nothing.
    Bytes read{};
    if (archive.readUInt8Array(tag, read.data(), 0, kSize)) bytes = read;
}

G2String G2QivPeerId::toString() const {
    G2String text;
    for (std::uint8_t b : bytes) text.appendFormat(u"%02x", static_cast<unsigned>(b));
    return text;
}

}  // namespace Ovix
