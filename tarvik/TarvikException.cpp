#include "tarvik/TarvikException.h"

namespace Ovix {

TarvikException::TarvikException() : G2Exception(G2String(u"TarvikException")) {}

TarvikException::TarvikException(const G2String& message, std::int32_t code) : G2Exception(message, code) {}

TarvikException::~TarvikException() = default;

InvalidHandleException::InvalidHandleException(const G2String& message, std::int32_t code)
    : TarvikException(message, code) {}

InvalidHandleException::~InvalidHandleException() = default;

QueueOverflowException::QueueOverflowException(const G2String& message, std::int32_t code, std::int32_t value)
    : TarvikException(message, code), value_(value) {}

QueueOverflowException::~QueueOverflowException() = default;

NullPacketAnalyzerException::NullPacketAnalyzerException(const G2String& message, std::int32_t code)
    : TarvikException(message, code) {}

NullPacketAnalyzerException::~NullPacketAnalyzerException() = default;

UnsupportedPacketTypeException::UnsupportedPacketTypeException(const G2String& message, std::int32_t code)
    : TarvikException(message, code) {}

UnsupportedPacketTypeException::~UnsupportedPacketTypeException() = default;

}  // namespace Ovix
