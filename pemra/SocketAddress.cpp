#include "pemra/SocketAddress.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/archive/G2Archive.h"
#include "core/runtime/G2HostAdapters.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"
#include "platform/SocketErrors.h"

namespace Ovix {

namespace {

bool isNumericHost(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return true;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

constexpr std::size_t kLookupBuffer = 65;

}  // namespace

SocketAddress::SocketAddress() = default;

SocketAddress::SocketAddress(const G2String& host, std::uint16_t port, bool resolve) {
    setAddress(host, port, resolve);
}

SocketAddress::~SocketAddress() = default;

bool SocketAddress::operator==(const SocketAddress& other) const {
    return hostName_ == other.hostName_ && address_ == other.address_ && port_ == other.port_ &&
           unresolved_ == other.unresolved_;
}

void SocketAddress::clear() {
    hostName_.clear();
    address_.clear();
    port_ = 0;
    unresolved_ = true;
}

void SocketAddress::setAddress(const G2String& host, std::uint16_t port, bool resolve) {
    const std::string narrow = host.toNarrow();
    const int family = SocketApiWrapper::probeIpv6Preferred() ? AddressFamily::IPv6 : AddressFamily::IPv4;
    if (isNumericHost(narrow)) {
        address_ = host;
        unresolved_ = false;
        std::string numeric;
        if (SocketApiWrapper::getHostByName(narrow, numeric, kLookupBuffer, family) && !numeric.empty()) {
            address_ = G2String(numeric);
        }
    } else if (!resolve || narrow.empty()) {
        address_ = host;
        unresolved_ = true;
    } else {
        std::string numeric;
        if (SocketApiWrapper::getHostByName(narrow, numeric, kLookupBuffer, family) && !numeric.empty()) {
            address_ = G2String(numeric);
            unresolved_ = false;
        }
    }
    port_ = port;
}

void SocketAddress::setFromSockaddr(const sockaddr* address) {
    if (address != nullptr) {
        char text[INET6_ADDRSTRLEN] = {};
        if (address->sa_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(address);
            if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr) address_ = G2String(text);
            port_ = ntohs(a->sin_port);
        } else if (address->sa_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
            if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) != nullptr) address_ = G2String(text);
            port_ = ntohs(a->sin6_port);
        }
    }
    hostName_ = G2String(u"Unknown");
    unresolved_ = false;
}

void SocketAddress::setLocal(std::uint16_t port) {
    const SocketAddress& local = localAddress();
    hostName_ = local.hostName_;
    address_ = local.address_;
    port_ = port;
    unresolved_ = false;
}

const SocketAddress& SocketAddress::localAddress() {
    static SocketAddress instance;
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    if (!instance.unresolved_) return instance;
    char name[51] = {};
    if (::gethostname(name, 50) != 0) {
        const int code = Platform::recordSocketErrno();
        throw SocketException(code, nullptr, G2String(u"SocketAddress::localAddress"));
    }
    name[50] = '\0';
    instance.hostName_ = G2String(std::string(name));
    G2String chosen;
    if (hostIpAddress(chosen)) instance.address_ = chosen;
    instance.unresolved_ = false;
    return instance;
}

void SocketAddress::write(G2Archive& archive) const {
    archive.writeObject(1, address_, G2Archive::noName());
    archive.writeUInt16(2, port_, G2Archive::noName());
}

void SocketAddress::read(G2Archive& archive) {
    archive.readObject(1, address_);
    archive.readUInt16(2, port_);
}

G2String SocketAddress::toString() const {
    return G2String::formatted(u"address : %@, port : %d", address_, static_cast<int>(port_));
}

}  // namespace Ovix
