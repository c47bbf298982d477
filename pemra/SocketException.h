#pragma once
// The one exception of the network layer.

#include <cstdint>

#include "core/object/G2Exception.h"
#include "core/text/G2String.h"

namespace Ovix {

// Message: the failed step ("SocketApiWrapper::send", ...); code: the socket
// error number (see platform/SocketErrors.h); systemText: the platform's text
// for that number. The serialised forms are those of G2Exception.
class SocketException : public G2Exception {
public:
    // systemText null: the platform's text for the code (empty when it has none).
    SocketException(std::int32_t code, const char* systemText, const G2String& message);
    // Message "SocketException".
    SocketException(std::int32_t code, const char* systemText);
    SocketException(const SocketException& other) = default;
    SocketException& operator=(const SocketException& other) = default;
    ~SocketException() override;

    // Built from the calling thread's last socket error and its text.
    static SocketException fromLastError(const G2String& message);

    const G2String& systemText() const { return systemText_; }

    // "\"message - systemText\", code"
    G2String toString() const override;

private:
    G2String systemText_;
};

}  // namespace Ovix
