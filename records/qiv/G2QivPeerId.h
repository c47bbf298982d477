#pragma once
// The six identification bytes of a device registered with the remote
// connection service; its connection-history entry is keyed by them.

#include <array>
#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Archive;

class G2QivPeerId : public G2Object {
public:
    static constexpr std::uint32_t kSize = 6;
    using Bytes = std::array<std::uint8_t, kSize>;

    // Six zero bytes.
    G2QivPeerId() = default;
    explicit G2QivPeerId(const Bytes& bytes) : bytes(bytes) {}
    G2QivPeerId(const G2QivPeerId& other) = default;
    G2QivPeerId& operator=(const G2QivPeerId& other) = default;
    ~G2QivPeerId() override;

    bool isZero() const;

    // As an item of a record: a UINT8 array of the six bytes under tag.
    void writeItem(G2Archive& archive, std::uint8_t tag) const;
    // An absent tag keeps the bytes. An array of fewer than six elements
    // raises G2RangeException and keeps them; of more, its first six count.
    void readItem(G2Archive& archive, std::uint8_t tag);

    // Twelve lower-case hex digits, "001a2b3c4d5e".
    G2String toString() const override;

    friend bool operator==(const G2QivPeerId& a, const G2QivPeerId& b) { return a.bytes == b.bytes; }

    Bytes bytes{};
};

}  // namespace Ovix
