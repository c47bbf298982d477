#include "platform/PeerProcess.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/OwnedDescriptor.h"

namespace Ovix::Platform {

namespace {

// Copies the address and port of a socket address into a diagnostics id
// field; false for a family other than IPv4 and IPv6.
bool putAddress(const sockaddr_storage& address, std::uint32_t (&to)[4], std::uint16_t& port) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(&to[0], &in.sin_addr, sizeof in.sin_addr);
        port = in.sin_port;
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(to, &in6.sin6_addr, sizeof in6.sin6_addr);
        port = in6.sin6_port;
        return true;
    }
    return false;
}

// The inode and owner of the TCP socket whose local end is local and whose
// remote end is remote; false when the kernel names none.
bool socketInode(const sockaddr_storage& local, const sockaddr_storage& remote, unsigned long& inode, unsigned& owner) {
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(local.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    inet_diag_sockid& id = message.request.id;
    if (!putAddress(local, id.idiag_src, id.idiag_sport) || !putAddress(remote, id.idiag_dst, id.idiag_dport)) {
        return false;
    }
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const OwnedDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) return false;
    alignas(nlmsghdr) char buffer[8192];
    ssize_t received;
    do {
        received = ::recv(diag.get(), buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return false;
    auto length = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;  // an error or the end: none
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        inode = found->idiag_inode;
        owner = found->idiag_uid;
        return inode != 0;
    }
    return false;
}

// Whether a descriptor of this process is the socket with this inode.
bool holdsSocket(unsigned long inode) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return false;
    char wanted[48];
    std::snprintf(wanted, sizeof wanted, "socket:[%lu]", inode);
    const std::size_t wantedLength = std::strlen(wanted);
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(folder), entry->d_name, target, sizeof target);
        found = n == static_cast<ssize_t>(wantedLength) && std::memcmp(target, wanted, wantedLength) == 0;
    }
    ::closedir(folder);
    return found;
}

}  // namespace

bool isPeerInThisProcess(int fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.ss_family != peer.ss_family) {
        return false;
    }
    // The peer's socket has the peer's address as its own end and ours as
    // its remote one.
    unsigned long inode = 0;
    unsigned owner = 0;
    if (!socketInode(peer, local, inode, owner)) return false;
    return owner == ::geteuid() && holdsSocket(inode);
}

}  // namespace Ovix::Platform
