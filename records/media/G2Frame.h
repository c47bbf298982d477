#pragma once
// One frame of media data: its header (G2Frame::Index: where the frame lies in
// the recording, its time, size, channel, type and flags), then by type two
// words and a text, the payload and an optional 32-byte block.
//
// The frame does not own its payload: `data` points at bytes that live
// elsewhere, usually inside the packet buffer the frame was read from (the
// frame is usable only while that buffer lives), or `chunks` lists such
// pieces. Copies share the bytes. An owner that keeps a frame longer copies the
// payload into a buffer of its own and points the frame at it (setData).

#include <array>
#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2Frame : public G2Record<G2Frame> {
public:
    // Types that change the frame's layout.
    static constexpr std::uint8_t kStillType = 2;   // no words and no text
    static constexpr std::uint8_t kHeaderType = 16;  // the header alone
    // flags: the frame carries the 32-byte block.
    static constexpr std::uint8_t kHasBlock = 0x10;

    // The header. Its items sit at the level of the frame that holds it.
    class Index : public G2Record<Index> {
    public:
        static const G2RecordLayout& recordLayout();

        // "spot ch display:stream type n flag hh"
        G2String toString() const override;

        G2Spot spot;
        G2Time time;
        std::uint32_t dataSize = 0;
        // Carried and compared as they are.
        std::uint32_t auxValue1 = 0;
        std::uint16_t channel = 0xFFFF;
        std::uint8_t type = 0xFF;
        std::uint8_t flags = 0;
        std::uint32_t auxValue2 = 0;
        // The channel shown to the user; -1: the same as channel.
        std::int32_t displayChannel = 0xFFFF;
        std::uint8_t stream = 0;
    };

    // A piece of the payload; the bytes are not owned.
    struct Chunk {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;

        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    static const G2RecordLayout& recordLayout();

    // The header's spot cleared, channels 0xFFFF, type 0xFF, sizes, values,
    // flags and stream 0, no words, no text, no payload, the block zeroed. The
    // header's time stays.
    void clear();
    // The payload becomes the size bytes at data (not copied); no chunks.
    void setData(std::uint32_t size, const std::uint8_t* bytes);
    // The next reads copy the payload into buffer (capacity bytes), and data
    // points there; a payload larger than the buffer is refused. Without it
    // (the default) a read points data into the stream's own buffer.
    void setReadBuffer(std::uint8_t* buffer, std::uint32_t capacity);

    // As the header's.
    G2String toString() const override;

    Index index;
    std::uint16_t auxWord1 = 0;
    std::uint16_t auxWord2 = 0;
    G2String text;
    // The payload, index.dataSize bytes; null: the payload is in chunks.
    const std::uint8_t* data = nullptr;
    // The payload in pieces, in order, when data is null.
    std::vector<Chunk> chunks;
    std::array<std::uint8_t, 32> extraBlock{};

private:
    friend struct G2FramePayload;
    std::uint8_t* readBuffer_ = nullptr;
    std::uint32_t readCapacity_ = 0;
};

}  // namespace Ovix
