// Tagged-archive forms of the core value classes.

#include <string>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/crypto/G2Uuid.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace Ovix {

// ---- G2String: item 1 = UTF-8 byte count (UINT16), item 2 = the bytes (BINARY)

void G2String::write(G2Archive& archive) const {
    // A tree archive keeps the whole text as it is, under tag 2.
    if (archive.isTreedArchive()) {
        static_cast<G2TreedArchive&>(archive).writeText(2, *this);
        return;
    }
    if (text_.size() <= kShortSerializedUnits) {
        // Short texts (most of them) go through a buffer on the stack.
        char bytes[3 * kShortSerializedUnits];
        const auto n = static_cast<std::uint16_t>(serializeUtf8(text_, bytes));
        archive.writeUInt16(1, n, G2Archive::noName());
        if (n != 0) archive.writeBinary(2, bytes, n, G2Archive::noName());
        return;
    }
    const std::string bytes = serializedUtf8();
    const auto n = static_cast<std::uint16_t>(bytes.size());
    archive.writeUInt16(1, n, G2Archive::noName());
    if (n != 0) archive.writeBinary(2, bytes.data(), n, G2Archive::noName());
}

void G2String::read(G2Archive& archive) {
    if (archive.isTreedArchive()) {
        *this = static_cast<G2TreedArchive&>(archive).currentText();
        return;
    }
    text_.clear();
    std::uint16_t n = 0;
    archive.readUInt16(1, n);
    if (n == 0) return;
    std::string bytes(n, '\0');
    if (!archive.readBinary(2, bytes.data(), n)) return;
    decode(bytes, G2Locale::Utf8);
}

// ---- G2Exception: item 1 = message (object), item 2 = code (INT32)

void G2Exception::write(G2Archive& archive) const {
    archive.writeObject(1, message_, G2Archive::noName());
    archive.writeInt32(2, code_, G2Archive::noName());
}

void G2Exception::read(G2Archive& archive) {
    // The forms carry no reason: one read in never keeps another's.
    reason_ = G2String();
    archive.readObject(1, message_);
    archive.readInt32(2, code_);
}

// ---- G2MemoryStream: item 1 = data size (UINT32), item 2 = the data (BINARY)

void G2MemoryStream::write(G2Archive& archive) const {
    archive.writeUInt32(1, size_, G2Archive::noName());
    archive.writeBinary(2, buffer_, size_, G2Archive::noName());
}

void G2MemoryStream::read(G2Archive& archive) {
    std::uint32_t n = 0;
    archive.readUInt32(1, n);
    // The count comes from outside: item 2 must hold exactly n bytes (codes 6
    // and 7) before anything is allocated. Without item 2 there is no data.
    if (n != 0 && !archive.findItem(2, G2Archive::BINARY, n)) n = 0;
    const std::uint64_t needed = static_cast<std::uint64_t>(position_) + n;
    reallocIfNeeded(needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(needed));
    if (n != 0) archive.readBinary(2, buffer_, n);
    position_ = 0;
    size_ = n;
}

// ---- G2Uuid: item 1 = the 16 bytes (BINARY)

void G2Uuid::write(G2Archive& archive) const {
    archive.writeBinary(1, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), G2Archive::noName());
}

void G2Uuid::read(G2Archive& archive) {
    Bytes bytes{};
    if (archive.readBinary(1, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) bytes_ = bytes;
}

}  // namespace Ovix
