#pragma once
// Who is at the other end of a TCP connection on this host.

namespace Ovix::Platform {

// Whether the other end of the connected TCP socket fd is a socket that this
// very process holds open (the kernel's socket diagnostics name the peer
// socket, and this process's descriptors are searched for it). False when
// the peer is elsewhere, belongs to another process or user, or cannot be
// told.
bool isPeerInThisProcess(int fd);

}  // namespace Ovix::Platform
