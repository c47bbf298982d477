#pragma once
// Error objects: thrown by value, caught by reference.

#include <cstdint>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

// Message (as a rule the failing operation's name: where it went wrong), code
// (0 when the raiser gives none), an optional detail whose kind depends on the
// subclass, and the reason: what is wrong, in words a program can show its
// user. The serialised forms carry message and code only.
class G2Exception : public G2Object {
public:
    G2Exception() = default;
    explicit G2Exception(const G2String& message, std::int32_t code = 0, const void* detail = nullptr);
    G2Exception(const G2Exception& other) = default;
    G2Exception& operator=(const G2Exception& other) = default;
    ~G2Exception() override;

    const G2String& message() const { return message_; }
    std::int32_t code() const { return code_; }
    const void* detail() const { return detail_; }
    // What is wrong ("not an archive: ..."); empty when the raiser gave none.
    const G2String& reason() const { return reason_; }
    // What to show a user: the reason, or the message when there is none (an
    // exception a caller raised with its own words, or one without a reason).
    const G2String& text() const { return reason_.isEmpty() ? message_ : reason_; }

    void setMessage(const G2String& message) { message_ = message; }
    void setCode(std::int32_t code) { code_ = code; }
    void setReason(const G2String& reason) { reason_ = reason; }

    // Archive: item 1 = message (object), item 2 = code (INT32).
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    // Raw: the message's packed form, then the code as u32.
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // "\"message\", code, 0xdetail-address"
    G2String toString() const override;

protected:
    // The base text form, for subclasses whose detail is absent.
    G2String baseString() const;

    G2String message_;
    std::int32_t code_ = 0;
    const void* detail_ = nullptr;
    G2String reason_;
};

// exception with its reason set, to raise in one expression:
// throw withReason(G2RangeException(u"where", 0, 9, 12), u"what is wrong").
template <class E>
E withReason(E exception, const G2String& reason) {
    exception.setReason(reason);
    return exception;
}

// A value outside the allowed range [min, max]. Code 0; detail = the range.
class G2RangeException : public G2Exception {
public:
    struct Range {
        std::int32_t min = 0;
        std::int32_t max = 0;
        std::int32_t value = 0;
    };

    G2RangeException() = default;
    G2RangeException(const G2String& message, std::int32_t min, std::int32_t max, std::int32_t value);
    G2RangeException(const G2String& message, const Range& range);
    G2RangeException(const G2RangeException& other);
    G2RangeException& operator=(const G2RangeException& other);
    ~G2RangeException() override;

    bool hasRange() const { return detail_ != nullptr; }
    const Range& range() const { return range_; }
    std::int32_t min() const { return range_.min; }
    std::int32_t max() const { return range_.max; }
    std::int32_t value() const { return range_.value; }

    // "\"message\", value in [min, max]" (the base form without a range).
    G2String toString() const override;

private:
    Range range_;
};

// A text or value that cannot be converted to the asked type.
class G2BadCastException : public G2Exception {
public:
    G2BadCastException() = default;
    explicit G2BadCastException(const G2String& message, std::int32_t code = 0, const void* detail = nullptr);
    ~G2BadCastException() override;
};

// An allocation that failed. Code 0; detail = the byte count asked for.
class G2BadAllocException : public G2Exception {
public:
    G2BadAllocException() = default;
    G2BadAllocException(const G2String& message, std::uint32_t allocSize);
    G2BadAllocException(const G2BadAllocException& other);
    G2BadAllocException& operator=(const G2BadAllocException& other);
    ~G2BadAllocException() override;

    bool hasAllocSize() const { return detail_ != nullptr; }
    std::uint32_t allocSize() const { return allocSize_; }

    // "\"message\", allocSize=n" (the base form without a size).
    G2String toString() const override;

private:
    std::uint32_t allocSize_ = 0;
};

}  // namespace Ovix
