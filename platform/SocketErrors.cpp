#include "platform/SocketErrors.h"

#include <netdb.h>
#include <cerrno>
#include <cstring>

namespace Ovix::Platform {

namespace {

namespace E = SocketError;

// errno -> socket error number. Several errno values may share a number; the
// first row of a number also gives that number its text.
struct ErrnoRow {
    int err;
    int code;
};

constexpr ErrnoRow kErrnoRows[] = {
    {EINTR, E::Interrupted},
    {EBADF, E::BadDescriptor},
    {EACCES, E::AccessDenied},
    {EPERM, E::AccessDenied},
    {EFAULT, E::BadAddress},
    {EINVAL, E::InvalidArgument},
    {EMFILE, E::TooManyOpenFiles},
    {ENFILE, E::TooManyOpenFiles},
    {EAGAIN, E::WouldBlock},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, E::WouldBlock},
#endif
    {EINPROGRESS, E::WouldBlock},
    {EALREADY, E::AlreadyInProgress},
    {ENOTSOCK, E::NotSocket},
    {EDESTADDRREQ, E::DestinationRequired},
    {EMSGSIZE, E::MessageTooLong},
    {EPROTOTYPE, E::WrongProtocolType},
    {ENOPROTOOPT, E::BadProtocolOption},
    {EPROTONOSUPPORT, E::ProtocolNotSupported},
    {ESOCKTNOSUPPORT, E::SocketTypeNotSupported},
    {EOPNOTSUPP, E::OperationNotSupported},
    {EPFNOSUPPORT, E::ProtocolFamilyNotSupported},
    {EAFNOSUPPORT, E::AddressFamilyNotSupported},
    {EADDRINUSE, E::AddressInUse},
    {EADDRNOTAVAIL, E::AddressNotAvailable},
    {ENETDOWN, E::NetworkDown},
    {ENETUNREACH, E::NetworkUnreachable},
    {ENETRESET, E::NetworkReset},
    {ECONNABORTED, E::ConnectionAborted},
    {ECONNRESET, E::ConnectionReset},
    {EPIPE, E::ConnectionReset},
    {ENOBUFS, E::NoBufferSpace},
    {ENOMEM, E::NoBufferSpace},
    {EISCONN, E::AlreadyConnected},
    {ENOTCONN, E::NotConnected},
    {ESHUTDOWN, E::Shutdown},
    {ETIMEDOUT, E::TimedOut},
    {ECONNREFUSED, E::ConnectionRefused},
    {ENAMETOOLONG, E::NameTooLong},
    {EHOSTDOWN, E::HostDown},
    {EHOSTUNREACH, E::HostUnreachable},
};

// getaddrinfo result -> socket error number, with the resolver's own text.
struct ResolverRow {
    int gai;
    int code;
};

constexpr ResolverRow kResolverRows[] = {
    {EAI_NONAME, E::HostNotFound},
    {EAI_AGAIN, E::TryAgain},
    {EAI_FAIL, E::NoRecovery},
#ifdef EAI_NODATA
    {EAI_NODATA, E::NoData},
#endif
#ifdef EAI_ADDRFAMILY
    {EAI_ADDRFAMILY, E::NoData},
#endif
    {EAI_FAMILY, E::AddressFamilyNotSupported},
    {EAI_SOCKTYPE, E::SocketTypeNotSupported},
    {EAI_SERVICE, E::ServiceNotFound},
    {EAI_MEMORY, E::NotEnoughMemory},
    {EAI_BADFLAGS, E::InvalidArgument},
    {EAI_OVERFLOW, E::InvalidArgument},
};

// Numbers that no errno or resolver row names.
struct TextRow {
    int code;
    const char* text;
};

constexpr TextRow kExtraTexts[] = {
    {E::SystemCallFailure, "System call failure"},
};

thread_local int tLastSocketError = 0;

std::string errnoText(int err) {
    char buf[256];
    buf[0] = '\0';
    // GNU strerror_r returns the text, which may or may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

int socketErrorFromErrno(int err) {
    if (err == 0) return 0;
    for (const ErrnoRow& row : kErrnoRows) {
        if (row.err == err) return row.code;
    }
    return E::SystemCallFailure;
}

int socketErrorFromResolver(int gaiCode, int systemErrno) {
    if (gaiCode == 0) return 0;
    if (gaiCode == EAI_SYSTEM) {
        return systemErrno != 0 ? socketErrorFromErrno(systemErrno) : E::SystemCallFailure;
    }
    for (const ResolverRow& row : kResolverRows) {
        if (row.gai == gaiCode) return row.code;
    }
    return E::NoRecovery;
}

int lastSocketError() {
    return tLastSocketError;
}

void setLastSocketError(int code) {
    tLastSocketError = code;
}

int recordSocketErrno() {
    const int code = socketErrorFromErrno(errno);
    tLastSocketError = code;
    return code;
}

std::string socketErrorText(int code) {
    if (code == 0) return std::string();
    for (const ErrnoRow& row : kErrnoRows) {
        if (row.code == code) return errnoText(row.err);
    }
    for (const ResolverRow& row : kResolverRows) {
        if (row.code == code) return std::string(gai_strerror(row.gai));
    }
    for (const TextRow& row : kExtraTexts) {
        if (row.code == code) return std::string(row.text);
    }
    return std::string();
}

}  // namespace Ovix::Platform
