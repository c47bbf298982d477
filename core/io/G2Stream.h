#pragma once
// Byte streams with a selectable data byte order, and the in-memory stream.

#include <cstddef>
#include <cstdint>

#include "core/object/G2Object.h"

namespace Ovix {

// Abstract byte stream. Multi-byte values are byte-reversed on the way in and
// out whenever the data byte order differs from the host's (little-endian).
class G2Stream : public G2Object {
public:
    enum ByteOrder : std::uint8_t { kLittleEndian = 0, kBigEndian = 1 };

    G2Stream() = default;
    G2Stream(const G2Stream&) = default;
    G2Stream& operator=(const G2Stream&) = default;
    ~G2Stream() override;

    virtual bool isValid() const = 0;
    // size - position (signed).
    virtual std::int32_t remaining() const;
    virtual std::uint32_t size() const = 0;
    virtual std::uint32_t position() const = 0;
    virtual void seek(std::uint32_t position) = 0;
    virtual void readBytes(void* destination, std::uint32_t count) = 0;
    virtual void writeBytes(const void* source, std::uint32_t count) = 0;
    virtual void fill(std::uint8_t value, std::uint32_t count) = 0;
    virtual void reset() = 0;

    // Typed values (also used for the signed forms of each width).
    std::uint8_t readUInt8();
    void writeUInt8(std::uint8_t value);
    std::uint16_t readUInt16();
    void writeUInt16(std::uint16_t value);
    std::uint32_t readUInt32();
    void writeUInt32(std::uint32_t value);
    std::uint64_t readUInt64();
    void writeUInt64(std::uint64_t value);
    float readFloat32();
    void writeFloat32(float value);
    double readFloat64();
    void writeFloat64(double value);

    // Arrays of count elements: one block transfer, elements reversed when
    // the byte order differs from the host's.
    void readUInt16Array(std::uint16_t* destination, std::uint32_t count);
    void writeUInt16Array(const std::uint16_t* source, std::uint32_t count);
    void readUInt32Array(std::uint32_t* destination, std::uint32_t count);
    void writeUInt32Array(const std::uint32_t* source, std::uint32_t count);
    void readUInt64Array(std::uint64_t* destination, std::uint32_t count);
    void writeUInt64Array(const std::uint64_t* source, std::uint32_t count);
    void readFloat32Array(float* destination, std::uint32_t count);
    void writeFloat32Array(const float* source, std::uint32_t count);
    void readFloat64Array(double* destination, std::uint32_t count);
    void writeFloat64Array(const double* source, std::uint32_t count);

    // 0 little-endian, 1 big-endian.
    void setByteOrder(std::uint8_t order);
    std::uint8_t byteOrder() const { return byteOrder_; }
    bool swapBytes() const { return swapBytes_; }

    std::uint32_t savedPosition() const { return savedPosition_; }
    void setSavedPosition(std::uint32_t position) { savedPosition_ = position; }

    // Exchanges byte order, swap flag and saved position.
    void swap(G2Stream& other);

protected:
    std::uint8_t byteOrder_ = kLittleEndian;
    bool swapBytes_ = false;
    std::uint32_t savedPosition_ = 0;
};

// A stream over a memory buffer that it owns and grows in steps of its
// initial size up to an optional maximum, or over an outside buffer that it
// only borrows. Reads stop at the data size.
class G2MemoryStream : public G2Stream {
public:
    using AllocateFunction = void* (*)(std::uint32_t count);
    using ReleaseFunction = void (*)(void* buffer);
    using CopyFunction = void (*)(void* destination, const void* source, std::uint32_t count);

    // No buffer; the first write or read of a byte raises.
    G2MemoryStream();
    // init(initialSize, growable, maxSize, zeroFill).
    G2MemoryStream(std::uint32_t initialSize, bool growable, std::uint32_t maxSize = 0, bool zeroFill = false);
    // attach(buffer, capacity, dataSize).
    G2MemoryStream(void* buffer, std::uint32_t capacity, std::uint32_t dataSize);
    // copyFrom(other).
    G2MemoryStream(const G2MemoryStream& other);
    G2MemoryStream& operator=(const G2MemoryStream& other);
    ~G2MemoryStream() override;

    // Owns a new buffer of initialSize bytes; growth step = initialSize (0:
    // cannot grow, no buffer). A buffer owned before is released once the new
    // one exists. Raises G2BadAllocException "G2MemoryStream::init()" when
    // allocation fails (the stream is then unchanged).
    void init(std::uint32_t initialSize, bool growable, std::uint32_t maxSize, bool zeroFill);
    // Releases an owned buffer, stores the three functions (null: the global
    // allocator, release and memory copy), then init.
    void initWithAllocator(std::uint32_t initialSize, bool growable, AllocateFunction allocate,
                           ReleaseFunction release, CopyFunction copyBytes, std::uint32_t maxSize,
                           bool zeroFill);
    // Borrows an outside buffer (never released by the stream).
    void attach(void* buffer, std::uint32_t capacity, std::uint32_t dataSize);
    // Releases an owned buffer; the stream is empty afterwards.
    void freeBuffer();
    // Makes the capacity at least needed, growing by whole steps (bounded by
    // maxSize). Raises G2RangeException "MemoryStream::reallocIfNeeded()"
    // when the stream cannot grow that far, G2BadAllocException
    // "G2MemoryStream::reallocIfNeeded()" when allocation fails.
    void reallocIfNeeded(std::uint32_t needed);
    // The bytes a transfer may move at the position: the remaining count,
    // never past the buffer, at most 2^31 - 1. growForRead: a growable
    // stream first grows toward its remaining count, at least doubling and
    // never past it, so that its buffer follows the bytes that really
    // arrive instead of the length a peer announced. Raises as
    // reallocIfNeeded when the growth fails.
    std::uint32_t transferRoom(bool growForRead);
    // Copies an owning stream's data into a new buffer of its capacity, or
    // shares a borrowing stream's outside buffer. Position 0.
    void copyFrom(const G2MemoryStream& other);
    // Exchanges everything but the allocate/release/copy functions.
    void swap(G2MemoryStream& other);
    // For a stream that carries a secret: every owned buffer it lets go
    // (freed, replaced when it grows or is initialised again) is overwritten
    // with zeros first. Copies take the setting with the bytes.
    void setWipesOnRelease(bool wipes) { wipesOnRelease_ = wipes; }
    bool wipesOnRelease() const { return wipesOnRelease_; }

    // position += count; size = max(size, position). No capacity check.
    virtual void skip(std::uint32_t count) {
        position_ += count;
        if (position_ > size_) size_ = position_;
    }

    std::uint8_t* buffer() { return buffer_; }
    const std::uint8_t* buffer() const { return buffer_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t growthStep() const { return growthStep_; }
    bool isGrowable() const { return growable_; }
    bool zeroFill() const { return zeroFill_; }
    std::uint32_t maxSize() const { return maxSize_; }
    bool ownsBuffer() const { return growthStep_ != 0; }

    // G2Stream
    bool isValid() const override;
    // Inline: the archive calls these for every item it writes.
    std::uint32_t size() const override { return size_; }
    std::uint32_t position() const override { return position_; }
    void seek(std::uint32_t position) override { position_ = position; }
    // Raises G2RangeException "MemoryStream" (max size - 1, value position +
    // count) when the read would pass the data size; the position is kept.
    void readBytes(void* destination, std::uint32_t count) override;
    void writeBytes(const void* source, std::uint32_t count) override;
    void fill(std::uint8_t value, std::uint32_t count) override;
    // Size 0, position 0, saved position 0; the buffer stays.
    void reset() override;

    // G2Object: archive item 1 = size (UINT32), item 2 = the data (BINARY);
    // raw: size as u32, then the data.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;

private:
    void* allocateBytes(std::uint32_t count) const;
    // count: the buffer's capacity (what is wiped first when the stream wipes).
    void releaseBytes(void* buffer, std::uint32_t count) const;
    void copy(void* destination, const void* source, std::uint32_t count) const;

    std::uint8_t* buffer_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t growthStep_ = 0;
    bool growable_ = false;
    bool zeroFill_ = false;
    bool wipesOnRelease_ = false;
    std::uint32_t maxSize_ = 0;
    AllocateFunction allocate_ = nullptr;
    ReleaseFunction release_ = nullptr;
    CopyFunction copyBytes_ = nullptr;
};

}  // namespace Ovix
