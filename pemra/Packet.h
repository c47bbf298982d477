#pragma once
// One protocol packet: a little-endian memory stream with a header in front
// of the body. The header kind tells the packet type and, for most kinds, the
// body length.

#include <cstdint>
#include <vector>

#include "core/io/G2Stream.h"

namespace Ovix {

class Packet : public G2MemoryStream {
public:
    // Header kinds. Kind 2 carries all ordinary traffic.
    enum HeaderKind : std::uint8_t {
        kKindRaw = 0,     // no header; the whole packet is body
        kKind1 = 1,       // byte type, u32 body length (5 bytes)
        kPTypeNew = 2,    // u16 0x3628, u16 type, u32 body length (8 bytes)
        kKind3 = 3,       // u32 total length, byte type (5 bytes)
        kKind4 = 4,       // u16 0xA412, u16 0x0100, u16 type, u32 body length, u16 0 (12 bytes)
        kKind5 = 5,       // u16 0x6F1F, u16 1, u16 type, u32 body length (10 bytes)
        kKind7 = 7,       // byte 1, byte 0, byte 0, u16 type (8 bytes, no length)
    };

    static constexpr std::uint16_t kMagicPTypeNew = 0x3628;
    static constexpr std::uint16_t kMagicKind4 = 0xA412;
    static constexpr std::uint16_t kMagicKind5 = 0x6F1F;
    static constexpr std::uint32_t kDefaultCapacity = 10240;

    // A run of bytes kept outside the packet: frontSize bytes in the packet, a
    // pointer-sized address of addSize outside bytes, then rearSize bytes.
    struct ReallocSegment {
        std::uint32_t frontSize = 0;
        std::uint32_t addSize = 0;
        std::uint32_t rearSize = 0;
    };

    // allocate: own a growable buffer of capacity bytes (growth step
    // capacity, no maximum); otherwise no buffer (a view, see attachView).
    explicit Packet(bool allocate = true, std::uint32_t capacity = kDefaultCapacity);
    // Duplicates an owned buffer (a borrowed one is shared), keeps the position.
    Packet(const Packet& other);
    Packet& operator=(const Packet& other);
    ~Packet() override;

    // Framing.
    Packet& begin(std::uint16_t type, std::uint8_t kind);
    Packet& end(bool pad);
    std::uint16_t type() const;
    std::uint32_t bodyLength() const;
    std::uint32_t headerSize() const { return headerSizeOf(headerKind_); }
    std::int32_t lengthOffset() const;
    void writeLength();
    bool isPTypeNew() const;
    bool isHeaderKind4() const;
    bool isHeaderKind5() const;

    static std::uint32_t headerSizeOf(std::uint8_t kind);

    // Receiving and reuse.
    Packet& resetToHeader();
    Packet& seekBody();
    // As seekBody, for a body still to be received: the buffer is not grown
    // for it here (a receive grows it as the bytes arrive).
    Packet& seekBodyToReceive();
    void flip();
    void restoreCapacity();

    // Makes this packet a view of length outside bytes (not owned): position
    // 0, total length = length.
    void attachView(std::uint8_t* data, std::uint32_t length);

    std::uint8_t peekUInt8(std::uint32_t offset) const;
    std::uint16_t peekUInt16(std::uint32_t offset) const;
    std::uint32_t peekUInt32(std::uint32_t offset) const;
    void pokeUInt8(std::uint32_t offset, std::uint8_t value);
    void pokeUInt16(std::uint32_t offset, std::uint16_t value);
    void pokeUInt32(std::uint32_t offset, std::uint32_t value);

    std::uint8_t headerKind() const { return headerKind_; }
    void setHeaderKind(std::uint8_t kind) { headerKind_ = kind; }
    std::uint32_t totalLength() const { return totalLength_; }
    void setTotalLength(std::uint32_t length) { totalLength_ = length; }
    std::uint32_t initialCapacity() const { return initialCapacity_; }

    std::vector<ReallocSegment>& reallocSegments() { return segments_; }
    const std::vector<ReallocSegment>& reallocSegments() const { return segments_; }
    bool isReallocPacket() const { return !segments_.empty(); }

    // G2Stream
    // Total length minus position.
    std::int32_t remaining() const override;
    // Reads stop at the packet's total length as well as at the data size, so
    // a short body never yields bytes left over from an earlier packet.
    void readBytes(void* destination, std::uint32_t count) override;
    // Writes past the total length extend it, so what a writer put in can be
    // read back before end() (an archive reads its own items while writing).
    void writeBytes(const void* source, std::uint32_t count) override;
    void fill(std::uint8_t value, std::uint32_t count) override;
    // Empties the segment list; total length = capacity, size and position 0.
    void reset() override;

private:
    std::uint32_t readLimit() const;
    void peekBytes(std::uint32_t offset, void* destination, std::uint32_t count) const;

    std::uint32_t initialCapacity_ = 0;
    std::uint8_t headerKind_ = kPTypeNew;
    std::uint32_t totalLength_ = 0;
    std::vector<ReallocSegment> segments_;
};

}  // namespace Ovix
