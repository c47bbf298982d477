#include "pemra/SocketException.h"

#include <string>

#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

G2String systemTextFor(std::int32_t code, const char* given) {
    if (given != nullptr) return G2String(std::string(given));
    return G2String(Platform::socketErrorText(code));
}

}  // namespace

SocketException::SocketException(std::int32_t code, const char* systemText, const G2String& message)
    : G2Exception(message, code, nullptr), systemText_(systemTextFor(code, systemText)) {}

SocketException::SocketException(std::int32_t code, const char* systemText)
    : SocketException(code, systemText, G2String(u"SocketException")) {}

SocketException::~SocketException() = default;

SocketException SocketException::fromLastError(const G2String& message) {
    return SocketException(Platform::lastSocketError(), nullptr, message);
}

G2String SocketException::toString() const {
    return G2String::formatted(u"\"%@ - %@\", %d", message_, systemText_, code_);
}

}  // namespace Ovix
