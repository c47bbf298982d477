#include "core/io/G2Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#include "core/io/G2BufferSlabs.h"
#include "core/object/G2Exception.h"
#include "core/text/G2Secret.h"

namespace Ovix {

namespace {

// Owned buffers of at least this many bytes (with the default allocator)
// are mappings of their own, returned to the system when released. Not under
// the thread sanitizer: it does not see what the C library unmaps itself (a
// finished thread's stack), so a mapping made here could take over that
// memory's stale history; its allocator returns blocks this large at once.
constexpr std::uint32_t kMappedBufferSize = 1u << 20;
#if defined(__SANITIZE_THREAD__)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif

bool isMapped(std::uint32_t capacity) { return kOwnMappings && capacity >= kMappedBufferSize; }

std::int32_t asInt(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A read that needs data up to byte needed of data that holds size bytes.
[[noreturn, gnu::cold, gnu::noinline]] void raiseDataEnds(std::uint32_t size, std::uint64_t needed,
                                                          std::int32_t value) {
    throw withReason(G2RangeException(u"MemoryStream", 0, asInt(size) - 1, value),
                     G2String::formatted(u"the data ends early: it holds %u bytes, and the read needs %llu", size,
                                         needed));
}

// A buffer that cannot grow to needed bytes: it holds at most most of them.
[[noreturn, gnu::cold, gnu::noinline]] void raiseFull(std::int32_t max, std::uint64_t most, std::uint64_t needed,
                                                      std::int32_t value) {
    throw withReason(G2RangeException(u"MemoryStream::reallocIfNeeded()", 0, max, value),
                     G2String::formatted(u"the buffer holds at most %llu bytes, and %llu are needed", most, needed));
}

template <class T>
T reversed(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

}  // namespace

// ---- G2Stream --------------------------------------------------------------------

G2Stream::~G2Stream() = default;

std::int32_t G2Stream::remaining() const {
    return static_cast<std::int32_t>(size()) - static_cast<std::int32_t>(position());
}

void G2Stream::setByteOrder(std::uint8_t order) {
    byteOrder_ = order;
    swapBytes_ = order != kLittleEndian;
}

void G2Stream::swap(G2Stream& other) {
    std::swap(byteOrder_, other.byteOrder_);
    std::swap(swapBytes_, other.swapBytes_);
    std::swap(savedPosition_, other.savedPosition_);
}

namespace {

template <class T>
T readValue(G2Stream& s) {
    T v;
    s.readBytes(&v, sizeof v);
    return s.swapBytes() ? reversed(v) : v;
}

template <class T>
void writeValue(G2Stream& s, T v) {
    if (s.swapBytes()) v = reversed(v);
    s.writeBytes(&v, sizeof v);
}

template <class T>
void readArray(G2Stream& s, T* destination, std::uint32_t count) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) {
        raiseDataEnds(s.size(), bytes, asInt(0xFFFFFFFFu));
    }
    s.readBytes(destination, static_cast<std::uint32_t>(bytes));
    if (s.swapBytes()) {
        for (std::uint32_t i = 0; i < count; ++i) destination[i] = reversed(destination[i]);
    }
}

template <class T>
void writeArray(G2Stream& s, const T* source, std::uint32_t count) {
    if (!s.swapBytes()) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(T);
        if (bytes > 0xFFFFFFFFu) {
            raiseFull(-1, 0xFFFFFFFFu, bytes, asInt(0xFFFFFFFFu));
        }
        s.writeBytes(source, static_cast<std::uint32_t>(bytes));
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const T v = reversed(source[i]);
        s.writeBytes(&v, sizeof v);
    }
}

}  // namespace

std::uint8_t G2Stream::readUInt8() { return readValue<std::uint8_t>(*this); }
void G2Stream::writeUInt8(std::uint8_t value) { writeValue(*this, value); }
std::uint16_t G2Stream::readUInt16() { return readValue<std::uint16_t>(*this); }
void G2Stream::writeUInt16(std::uint16_t value) { writeValue(*this, value); }
std::uint32_t G2Stream::readUInt32() { return readValue<std::uint32_t>(*this); }
void G2Stream::writeUInt32(std::uint32_t value) { writeValue(*this, value); }
std::uint64_t G2Stream::readUInt64() { return readValue<std::uint64_t>(*this); }
void G2Stream::writeUInt64(std::uint64_t value) { writeValue(*this, value); }
float G2Stream::readFloat32() { return readValue<float>(*this); }
void G2Stream::writeFloat32(float value) { writeValue(*this, value); }
double G2Stream::readFloat64() { return readValue<double>(*this); }
void G2Stream::writeFloat64(double value) { writeValue(*this, value); }

void G2Stream::readUInt16Array(std::uint16_t* d, std::uint32_t n) { readArray(*this, d, n); }
void G2Stream::writeUInt16Array(const std::uint16_t* s, std::uint32_t n) { writeArray(*this, s, n); }
void G2Stream::readUInt32Array(std::uint32_t* d, std::uint32_t n) { readArray(*this, d, n); }
void G2Stream::writeUInt32Array(const std::uint32_t* s, std::uint32_t n) { writeArray(*this, s, n); }
void G2Stream::readUInt64Array(std::uint64_t* d, std::uint32_t n) { readArray(*this, d, n); }
void G2Stream::writeUInt64Array(const std::uint64_t* s, std::uint32_t n) { writeArray(*this, s, n); }
void G2Stream::readFloat32Array(float* d, std::uint32_t n) { readArray(*this, d, n); }
void G2Stream::writeFloat32Array(const float* s, std::uint32_t n) { writeArray(*this, s, n); }
void G2Stream::readFloat64Array(double* d, std::uint32_t n) { readArray(*this, d, n); }
void G2Stream::writeFloat64Array(const double* s, std::uint32_t n) { writeArray(*this, s, n); }

// ---- G2MemoryStream --------------------------------------------------------------

G2MemoryStream::G2MemoryStream() = default;

G2MemoryStream::G2MemoryStream(std::uint32_t initialSize, bool growable, std::uint32_t maxSize, bool zeroFill) {
    init(initialSize, growable, maxSize, zeroFill);
}

G2MemoryStream::G2MemoryStream(void* buffer, std::uint32_t capacity, std::uint32_t dataSize) {
    attach(buffer, capacity, dataSize);
}

G2MemoryStream::G2MemoryStream(const G2MemoryStream& other) : G2Stream() { copyFrom(other); }

G2MemoryStream& G2MemoryStream::operator=(const G2MemoryStream& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

G2MemoryStream::~G2MemoryStream() { freeBuffer(); }

void* G2MemoryStream::allocateBytes(std::uint32_t count) const {
    if (allocate_ != nullptr) return allocate_(count);
    if (isMapped(count)) {
        // A mapping of its own: given back to the system when released. The
        // allocator would keep a freed block this large for later, so that
        // the memory of one large packet stayed with the process.
        void* mapped = ::mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : mapped;
    }
    if (G2BufferSlabs* slabs = G2BufferSlabs::forSize(count)) {
        if (void* slot = slabs->take()) return slot;
    }
    return std::malloc(count == 0 ? 1 : count);
}

void G2MemoryStream::releaseBytes(void* buffer, std::uint32_t count) const {
    if (buffer == nullptr) return;
    if (wipesOnRelease_) wipeBytes(buffer, count);
    if (release_ != nullptr) {
        release_(buffer);
    } else if (isMapped(count)) {
        ::munmap(buffer, count);
    } else if (G2BufferSlabs* slabs = G2BufferSlabs::forSize(count); slabs != nullptr && slabs->give(buffer)) {
        // back in its slab
    } else {
        std::free(buffer);
    }
}

void G2MemoryStream::copy(void* destination, const void* source, std::uint32_t count) const {
    if (count == 0) return;
    if (copyBytes_ != nullptr) {
        copyBytes_(destination, source, count);
    } else {
        std::memcpy(destination, source, count);
    }
}

void G2MemoryStream::init(std::uint32_t initialSize, bool growable, std::uint32_t maxSize, bool zeroFill) {
    void* bytes = allocateBytes(initialSize);
    if (bytes == nullptr) throw G2BadAllocException(u"G2MemoryStream::init()", initialSize);
    // A buffer owned before would otherwise be lost.
    if (growthStep_ != 0) releaseBytes(buffer_, capacity_);
    buffer_ = static_cast<std::uint8_t*>(bytes);
    capacity_ = initialSize;
    if (zeroFill && initialSize != 0) std::memset(buffer_, 0, initialSize);
    size_ = 0;
    position_ = 0;
    growthStep_ = initialSize;
    growable_ = growable;
    zeroFill_ = zeroFill;
    maxSize_ = maxSize;
    if (initialSize == 0) {
        // Nothing to own: a zero-sized stream cannot grow and holds no buffer.
        releaseBytes(bytes, initialSize);
        buffer_ = nullptr;
    }
}

void G2MemoryStream::initWithAllocator(std::uint32_t initialSize, bool growable, AllocateFunction allocate,
                                       ReleaseFunction release, CopyFunction copyBytes, std::uint32_t maxSize,
                                       bool zeroFill) {
    freeBuffer();  // with the functions that made it
    allocate_ = allocate;
    release_ = release;
    copyBytes_ = copyBytes;
    init(initialSize, growable, maxSize, zeroFill);
}

void G2MemoryStream::attach(void* buffer, std::uint32_t capacity, std::uint32_t dataSize) {
    buffer_ = static_cast<std::uint8_t*>(buffer);
    capacity_ = capacity;
    size_ = dataSize;
    position_ = 0;
    growthStep_ = 0;
    growable_ = false;
    zeroFill_ = false;
    maxSize_ = 0;
}

void G2MemoryStream::freeBuffer() {
    if (growthStep_ != 0) releaseBytes(buffer_, capacity_);
    buffer_ = nullptr;
    capacity_ = 0;
    growthStep_ = 0;
    position_ = 0;
    size_ = 0;
}

void G2MemoryStream::reallocIfNeeded(std::uint32_t needed) {
    if (capacity_ >= needed) return;
    if (growthStep_ == 0 || !growable_) {
        raiseFull(asInt(capacity_) - 1, capacity_, needed, asInt(needed));
    }
    std::uint64_t newCapacity = static_cast<std::uint64_t>(growthStep_) * (needed / growthStep_ + 1);
    if (maxSize_ != 0 && newCapacity > maxSize_) {
        if (needed > maxSize_) {
            raiseFull(asInt(maxSize_) - 1, maxSize_, needed, asInt(needed));
        }
        newCapacity = maxSize_;
    }
    if (newCapacity > 0xFFFFFFFFu) newCapacity = 0xFFFFFFFFu;  // needed itself still fits
    const auto capacity = static_cast<std::uint32_t>(newCapacity);
    if (buffer_ != nullptr && isMapped(capacity_) && allocate_ == nullptr && copyBytes_ == nullptr &&
        !wipesOnRelease_) {
        // A mapping grows in place or moves without a copy of its bytes (new
        // pages of a mapping are zero already).
        void* moved = ::mremap(buffer_, capacity_, capacity, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw G2BadAllocException(u"G2MemoryStream::reallocIfNeeded()", capacity);
        buffer_ = static_cast<std::uint8_t*>(moved);
        capacity_ = capacity;
        return;
    }
    void* bytes = allocateBytes(capacity);
    if (bytes == nullptr) throw G2BadAllocException(u"G2MemoryStream::reallocIfNeeded()", capacity);
    if (zeroFill_) std::memset(bytes, 0, capacity);
    if (buffer_ != nullptr) copy(bytes, buffer_, capacity_);
    releaseBytes(buffer_, capacity_);
    buffer_ = static_cast<std::uint8_t*>(bytes);
    capacity_ = capacity;
}

std::uint32_t G2MemoryStream::transferRoom(bool growForRead) {
    const std::int32_t remaining = this->remaining();
    if (remaining <= 0) return 0;
    const std::uint64_t wanted = static_cast<std::uint64_t>(position_) + static_cast<std::uint32_t>(remaining);
    if (growForRead && wanted > capacity_ && growthStep_ != 0 && growable_) {
        const std::uint64_t doubled = std::max<std::uint64_t>(2ull * capacity_, capacity_ + growthStep_);
        const std::uint64_t target = std::min({wanted, doubled, std::uint64_t{0xFFFFFFFFu}});
        reallocIfNeeded(static_cast<std::uint32_t>(target));
    }
    if (buffer_ == nullptr || capacity_ <= position_) return 0;
    return std::min({static_cast<std::uint32_t>(remaining), capacity_ - position_, 0x7FFFFFFFu});
}

void G2MemoryStream::copyFrom(const G2MemoryStream& other) {
    if (this == &other) return;
    if (growthStep_ != 0) releaseBytes(buffer_, capacity_);
    buffer_ = nullptr;
    capacity_ = 0;
    growthStep_ = 0;
    position_ = 0;
    size_ = 0;
    wipesOnRelease_ = other.wipesOnRelease_;
    if (other.growthStep_ != 0) {
        init(other.capacity_, other.growable_, other.maxSize_, other.zeroFill_);
        growthStep_ = other.growthStep_;
        copy(buffer_, other.buffer_, other.capacity_);
    } else {
        buffer_ = other.buffer_;
        capacity_ = other.capacity_;
        growable_ = false;
        zeroFill_ = false;
        maxSize_ = 0;
    }
    size_ = other.size_;
    position_ = 0;
}

void G2MemoryStream::swap(G2MemoryStream& other) {
    G2Stream::swap(other);
    std::swap(buffer_, other.buffer_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(position_, other.position_);
    std::swap(growthStep_, other.growthStep_);
    std::swap(growable_, other.growable_);
    std::swap(zeroFill_, other.zeroFill_);
    std::swap(wipesOnRelease_, other.wipesOnRelease_);
    std::swap(maxSize_, other.maxSize_);
}

bool G2MemoryStream::isValid() const { return buffer_ != nullptr; }

void G2MemoryStream::readBytes(void* destination, std::uint32_t count) {
    const std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
    // Reads end at the data size: the bytes beyond it are not data.
    if (end > size_ || end > capacity_) {
        raiseDataEnds(size_, end, asInt(end));
    }
    copy(destination, buffer_ + position_, count);
    position_ += count;
}

void G2MemoryStream::writeBytes(const void* source, std::uint32_t count) {
    const std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
    if (end > 0xFFFFFFFFu) {
        raiseFull(asInt(capacity_) - 1, 0xFFFFFFFFu, end, asInt(end));
    }
    reallocIfNeeded(static_cast<std::uint32_t>(end));
    copy(buffer_ + position_, source, count);
    skip(count);
}

void G2MemoryStream::fill(std::uint8_t value, std::uint32_t count) {
    const std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
    if (end > 0xFFFFFFFFu) {
        raiseFull(asInt(capacity_) - 1, 0xFFFFFFFFu, end, asInt(end));
    }
    reallocIfNeeded(static_cast<std::uint32_t>(end));
    if (count != 0) std::memset(buffer_ + position_, value, count);
    skip(count);
}

void G2MemoryStream::reset() {
    size_ = 0;
    position_ = 0;
    savedPosition_ = 0;
}

void G2MemoryStream::writeRaw(G2Stream& stream) const {
    stream.writeUInt32(size_);
    if (size_ != 0) stream.writeBytes(buffer_, size_);
}

void G2MemoryStream::readRaw(G2Stream& stream) {
    const std::uint32_t n = stream.readUInt32();
    // The count comes from outside: check it against the bytes really there
    // before anything is allocated.
    const std::int32_t available = stream.remaining();
    if (available < 0 || n > static_cast<std::uint32_t>(available)) {
        const std::uint64_t end = static_cast<std::uint64_t>(stream.position()) + n;
        raiseDataEnds(stream.size(), end, asInt(end));
    }
    reallocIfNeeded(static_cast<std::uint32_t>(std::min<std::uint64_t>(0xFFFFFFFFu,
                                                                       static_cast<std::uint64_t>(position_) + n)));
    if (n != 0) stream.readBytes(buffer_, n);
    position_ = 0;
    size_ = n;
}

}  // namespace Ovix
