#pragma once
// The exceptions of the protocol library. Each carries the failing
// operation's name as its message, code 0 and no detail.

#include <cstdint>

#include "core/object/G2Exception.h"

namespace Ovix {

class TarvikException : public G2Exception {
public:
    // Message "TarvikException".
    TarvikException();
    explicit TarvikException(const G2String& message, std::int32_t code = 0);
    TarvikException(const TarvikException& other) = default;
    TarvikException& operator=(const TarvikException& other) = default;
    ~TarvikException() override;
};

// A handle that maps to no connection of the facade.
class InvalidHandleException : public TarvikException {
public:
    InvalidHandleException() = default;
    explicit InvalidHandleException(const G2String& message, std::int32_t code = 0);
    ~InvalidHandleException() override;
};

// The connection's send queue refused a packet (no room, or an unknown
// priority). value: 0, or the length of an answer longer than its connection
// can ever send.
class QueueOverflowException : public TarvikException {
public:
    QueueOverflowException() = default;
    explicit QueueOverflowException(const G2String& message, std::int32_t code = 0, std::int32_t value = 0);
    QueueOverflowException(const QueueOverflowException& other) = default;
    QueueOverflowException& operator=(const QueueOverflowException& other) = default;
    ~QueueOverflowException() override;

    std::int32_t value() const { return value_; }

private:
    std::int32_t value_ = 0;
};

// A session was asked for its packet analyzer before one was chosen.
class NullPacketAnalyzerException : public TarvikException {
public:
    NullPacketAnalyzerException() = default;
    explicit NullPacketAnalyzerException(const G2String& message, std::int32_t code = 0);
    ~NullPacketAnalyzerException() override;
};

// The analyzer does not build the requested packet kind.
class UnsupportedPacketTypeException : public TarvikException {
public:
    UnsupportedPacketTypeException() = default;
    explicit UnsupportedPacketTypeException(const G2String& message, std::int32_t code = 0);
    ~UnsupportedPacketTypeException() override;
};

}  // namespace Ovix
