#pragma once
// What an application hands a client facade's connect: where to connect, who
// logs in, the client's own version and the options of the hello and login.
// The password and the token are secrets; the record has no text form.

#include <cstdint>
#include <memory>

#include "core/record/VersionInfo.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "platform/Ticks.h"

namespace Ovix {

class G2Object;
class G2ProductInfo;
class G2QivProxyConnectionInfo;

class ConnectInfo {
public:
    ConnectInfo();
    ConnectInfo(const G2String& address, std::uint16_t port, const G2String& user, G2Secret password,
                const VersionInfo& versionInfo, std::uint8_t viaRendezvous, std::uint8_t reservedOption,
                std::uint8_t legacyHello, std::uint8_t waitForDeviceHello, std::uint32_t connectTimeout,
                std::uint8_t clientKind, std::uint8_t shortHello, const G2ProductInfo* knownProductInfo,
                const G2Object* extraLoginObject);
    ConnectInfo(const ConnectInfo& other);
    ConnectInfo& operator=(const ConnectInfo& other);
    ~ConnectInfo();

    // Hello kinds of clientKind that change the login.
    static constexpr std::uint8_t kClientKindRestricted = 3;
    static constexpr std::uint8_t kClientKindPlain = 0x70;  // 'p'

    G2String address;
    std::uint16_t port = 0;
    G2String user;
    G2Secret password;
    // When not empty, the login uses the token methods 4 or 5.
    G2Secret authToken;
    VersionInfo versionInfo;
    std::uint8_t viaRendezvous = 0;
    std::uint8_t reservedOption = 0;
    std::uint8_t legacyHello = 0;
    std::uint8_t waitForDeviceHello = 0;
    std::uint8_t shortHello = 0;
    // Milliseconds; 0 = none.
    std::uint32_t connectTimeout = 0;
    std::uint8_t clientKind = 0;
    std::uint8_t loginOption = 0;
    // The relay or tunnel description; null stands for the empty description
    // (no relay). Copies of the record share it, and nobody changes it.
    std::shared_ptr<const G2QivProxyConnectionInfo> proxyConnectionInfo;
    G2String addressExtraText;
    // The device as the user named it, when address and port are what a
    // lookup gave (its registered name at the remote connection service and
    // the port asked for): its TLS certificate and mode are checked and
    // pinned against this name and port. Empty: address and port.
    G2String tlsPeerName;
    std::uint16_t tlsPeerPort = 0;
    // By when the login's waits for locks of this user's state files (the
    // known-devices file's, in the TLS checks) must end; none: their own
    // bound (platform/StateFiles.h). A lock held past it refuses the device.
    Platform::Deadline stateWaitDeadline;
    // Not owned: a product description known in advance (the session keeps
    // a clone) and an object sent with the login request.
    const G2ProductInfo* knownProductInfo = nullptr;
    const G2Object* extraLoginObject = nullptr;
};

}  // namespace Ovix
