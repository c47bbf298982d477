#include "core/object/G2Exception.h"

#include <cstdint>

#include "core/io/G2Stream.h"

namespace Ovix {

// ---- G2Exception ---------------------------------------------------------------

G2Exception::G2Exception(const G2String& message, std::int32_t code, const void* detail)
    : message_(message), code_(code), detail_(detail) {}

G2Exception::~G2Exception() = default;

void G2Exception::writeRaw(G2Stream& stream) const {
    message_.writeRaw(stream);
    stream.writeUInt32(static_cast<std::uint32_t>(code_));
}

void G2Exception::readRaw(G2Stream& stream) {
    // The forms carry no reason: one read in never keeps another's.
    reason_ = G2String();
    message_.readRaw(stream);
    code_ = static_cast<std::int32_t>(stream.readUInt32());
}

G2String G2Exception::baseString() const {
    // Pointers are 64-bit here: the whole address is printed.
    const auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(detail_));
    return G2String::formatted(u"\"%@\", %d, 0x%llx", message_, code_, address);
}

G2String G2Exception::toString() const { return baseString(); }

// ---- G2RangeException ----------------------------------------------------------

G2RangeException::G2RangeException(const G2String& message, std::int32_t min, std::int32_t max,
                                   std::int32_t value)
    : G2RangeException(message, Range{min, max, value}) {}

G2RangeException::G2RangeException(const G2String& message, const Range& range)
    : G2Exception(message, 0, nullptr), range_(range) {
    detail_ = &range_;
}

G2RangeException::G2RangeException(const G2RangeException& other) : G2Exception(other), range_(other.range_) {
    detail_ = other.detail_ != nullptr ? &range_ : nullptr;
}

G2RangeException& G2RangeException::operator=(const G2RangeException& other) {
    if (this != &other) {
        G2Exception::operator=(other);
        range_ = other.range_;
        detail_ = other.detail_ != nullptr ? &range_ : nullptr;
    }
    return *this;
}

G2RangeException::~G2RangeException() = default;

G2String G2RangeException::toString() const {
    if (detail_ == nullptr) return baseString();
    return G2String::formatted(u"\"%@\", %d in [%d, %d]", message_, range_.value, range_.min, range_.max);
}

// ---- G2BadCastException --------------------------------------------------------

G2BadCastException::G2BadCastException(const G2String& message, std::int32_t code, const void* detail)
    : G2Exception(message, code, detail) {}

G2BadCastException::~G2BadCastException() = default;

// ---- G2BadAllocException -------------------------------------------------------

G2BadAllocException::G2BadAllocException(const G2String& message, std::uint32_t allocSize)
    : G2Exception(message, 0, nullptr), allocSize_(allocSize) {
    detail_ = &allocSize_;
    reason_ = G2String::formatted(u"out of memory: %u bytes could not be allocated", allocSize);
}

G2BadAllocException::G2BadAllocException(const G2BadAllocException& other)
    : G2Exception(other), allocSize_(other.allocSize_) {
    detail_ = other.detail_ != nullptr ? &allocSize_ : nullptr;
}

G2BadAllocException& G2BadAllocException::operator=(const G2BadAllocException& other) {
    if (this != &other) {
        G2Exception::operator=(other);
        allocSize_ = other.allocSize_;
        detail_ = other.detail_ != nullptr ? &allocSize_ : nullptr;
    }
    return *this;
}

G2BadAllocException::~G2BadAllocException() = default;

G2String G2BadAllocException::toString() const {
    if (detail_ == nullptr) return baseString();
    return G2String::formatted(u"\"%@\", allocSize=%u", message_, allocSize_);
}

}  // namespace Ovix
