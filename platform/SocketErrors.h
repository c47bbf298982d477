#pragma once
#include <string>

// Socket error numbers as the rest of the system knows them. Close reasons,
// user messages and socket exceptions all carry these numbers (the classic
// Winsock numbering), so the one place that turns an errno or a resolver code
// into such a number is this file.
namespace Ovix::Platform {

namespace SocketError {
inline constexpr int None = 0;
inline constexpr int NotEnoughMemory = 8;
inline constexpr int Interrupted = 10004;        // EINTR
inline constexpr int BadDescriptor = 10009;      // EBADF
inline constexpr int AccessDenied = 10013;       // EACCES, EPERM
inline constexpr int BadAddress = 10014;         // EFAULT
inline constexpr int InvalidArgument = 10022;    // EINVAL
inline constexpr int TooManyOpenFiles = 10024;   // EMFILE, ENFILE
inline constexpr int WouldBlock = 10035;         // EAGAIN, EWOULDBLOCK, EINPROGRESS
inline constexpr int AlreadyInProgress = 10037;  // EALREADY
inline constexpr int NotSocket = 10038;          // ENOTSOCK
inline constexpr int DestinationRequired = 10039;// EDESTADDRREQ
inline constexpr int MessageTooLong = 10040;     // EMSGSIZE
inline constexpr int WrongProtocolType = 10041;  // EPROTOTYPE
inline constexpr int BadProtocolOption = 10042;  // ENOPROTOOPT
inline constexpr int ProtocolNotSupported = 10043;     // EPROTONOSUPPORT
inline constexpr int SocketTypeNotSupported = 10044;   // ESOCKTNOSUPPORT
inline constexpr int OperationNotSupported = 10045;    // EOPNOTSUPP
inline constexpr int ProtocolFamilyNotSupported = 10046;// EPFNOSUPPORT
inline constexpr int AddressFamilyNotSupported = 10047;// EAFNOSUPPORT
inline constexpr int AddressInUse = 10048;       // EADDRINUSE
inline constexpr int AddressNotAvailable = 10049;// EADDRNOTAVAIL
inline constexpr int NetworkDown = 10050;        // ENETDOWN
inline constexpr int NetworkUnreachable = 10051; // ENETUNREACH
inline constexpr int NetworkReset = 10052;       // ENETRESET
inline constexpr int ConnectionAborted = 10053;  // ECONNABORTED
inline constexpr int ConnectionReset = 10054;    // ECONNRESET, EPIPE
inline constexpr int NoBufferSpace = 10055;      // ENOBUFS, ENOMEM
inline constexpr int AlreadyConnected = 10056;   // EISCONN
inline constexpr int NotConnected = 10057;       // ENOTCONN
inline constexpr int Shutdown = 10058;           // ESHUTDOWN
inline constexpr int TimedOut = 10060;           // ETIMEDOUT
inline constexpr int ConnectionRefused = 10061;  // ECONNREFUSED
inline constexpr int NameTooLong = 10063;        // ENAMETOOLONG
inline constexpr int HostDown = 10064;           // EHOSTDOWN
inline constexpr int HostUnreachable = 10065;    // EHOSTUNREACH
inline constexpr int SystemCallFailure = 10107;  // any other errno
inline constexpr int ServiceNotFound = 10109;    // EAI_SERVICE
inline constexpr int HostNotFound = 11001;       // EAI_NONAME
inline constexpr int TryAgain = 11002;           // EAI_AGAIN
inline constexpr int NoRecovery = 11003;         // EAI_FAIL
inline constexpr int NoData = 11004;             // EAI_NODATA, EAI_ADDRFAMILY
}  // namespace SocketError

// The socket error number of an errno value; 0 stays 0. An errno without an
// entry gives SocketError::SystemCallFailure.
int socketErrorFromErrno(int err);

// The socket error number of a getaddrinfo result (0 stays 0). EAI_SYSTEM is
// resolved through the errno it leaves, given as systemErrno.
int socketErrorFromResolver(int gaiCode, int systemErrno);

// The calling thread's last socket error, as the socket calls of the network
// layer record it when they fail.
int lastSocketError();
void setLastSocketError(int code);

// Maps errno (read at the call), stores it as the thread's last socket error
// and returns it. Call right after a failed socket call.
int recordSocketErrno();

// The text of a socket error number in UTF-8; empty for a number without one.
std::string socketErrorText(int code);

}  // namespace Ovix::Platform
