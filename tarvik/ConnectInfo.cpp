#include "tarvik/ConnectInfo.h"

#include "tarvik/LoginCredential.h"

namespace Ovix {

ConnectInfo::ConnectInfo() = default;

ConnectInfo::ConnectInfo(const G2String& address, std::uint16_t port, const G2String& user,
                         const G2String& password, const VersionInfo& versionInfo, std::uint8_t viaRendezvous,
                         std::uint8_t reservedOption, std::uint8_t legacyHello, std::uint8_t waitForDeviceHello,
                         std::uint32_t connectTimeout, std::uint8_t clientKind, std::uint8_t shortHello,
                         const G2ProductInfo* knownProductInfo, const G2Object* extraLoginObject)
    : address(address),
      port(port),
      user(user),
      password(password),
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

ConnectInfo& ConnectInfo::operator=(const ConnectInfo& other) {
    if (this != &other) {
        address = other.address;
        port = other.port;
        user = other.user;
        wipeText(password);
        password = other.password;
        wipeText(authToken);
        authToken = other.authToken;
        versionInfo = other.versionInfo;
        viaRendezvous = other.viaRendezvous;
        reservedOption = other.reservedOption;
        legacyHello = other.legacyHello;
        waitForDeviceHello = other.waitForDeviceHello;
        shortHello = other.shortHello;
        connectTimeout = other.connectTimeout;
        clientKind = other.clientKind;
        loginOption = other.loginOption;
        proxyConnectionInfo = other.proxyConnectionInfo;
        addressExtraText = other.addressExtraText;
        knownProductInfo = other.knownProductInfo;
        extraLoginObject = other.extraLoginObject;
    }
    return *this;
}

ConnectInfo::~ConnectInfo() {
    wipeText(password);
    wipeText(authToken);
}

}  // namespace Ovix
