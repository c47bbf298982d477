#pragma once
// 16-byte identifiers: nil, or random version 4 in the RFC 4122 layout.

#include <array>
#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Uuid : public G2Object {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier; with generate true a new random one.
    explicit G2Uuid(bool generate = false);
    explicit G2Uuid(const Bytes& bytes);
    G2Uuid(const G2Uuid& other) = default;
    G2Uuid& operator=(const G2Uuid& other) = default;
    ~G2Uuid() override;

    // Replaces the bytes with a new random version-4 identifier. Raises
    // std::system_error ("getrandom") when the system gives no random bytes.
    void generate();

    // The bytes in text order (byte 0 is printed first).
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;
    // The process-wide nil identifier.
    static const G2Uuid& nil();

    friend bool operator==(const G2Uuid& a, const G2Uuid& b) { return a.bytes_ == b.bytes_; }

    // Archive: item 1 = BINARY of the 16 bytes (another size raises code 7).
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    // Raw: the 16 bytes as they are.
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    std::uint32_t hashCode() const override;
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case.
    G2String toString() const override;

private:
    Bytes bytes_{};
};

}  // namespace Ovix
