#include "tarvik/ConnectInfo.h"

#include <utility>

namespace Ovix {

ConnectInfo::ConnectInfo() = default;

ConnectInfo::ConnectInfo(const G2String& address, std::uint16_t port, const G2String& user, G2Secret password, const VersionInfo& versionInfo, std::uint8_t viaRendezvous,
                         std::uint8_t reservedOption, std::uint8_t legacyHello, std::uint8_t waitForDeviceHello,
                         std::uint32_t connectTimeout, std::uint8_t clientKind, std::uint8_t shortHello,
                         const G2ProductInfo* knownProductInfo, const G2Object* extraLoginObject)
    : address(address),
      port(port),
      user(user),
      password(std::move(password)),
      versionInfo(versionInfo),
      viaRendezvous(viaRendezvous),
      reservedOption(reservedOption),
      legacyHello(legacyHello),
      waitForDeviceHello(waitForDeviceHello),
      shortHello(shortHello),
      connectTimeout(connectTimeout),
      clientKind(clientKind),
      knownProductInfo(knownProductInfo),
      extraLoginObject(extraLoginObject) {}

ConnectInfo::ConnectInfo(const ConnectInfo& other) = default;

ConnectInfo& ConnectInfo::operator=(const ConnectInfo& other) = default;

ConnectInfo::~ConnectInfo() = default;

}  // namespace Ovix
