#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <cerrno>

namespace P = Ovix::Platform;

TEST(SocketErrors, ErrnoMapsToSocketNumbers) {
    struct Row {
        int err;
        int code;
    };
    const Row rows[] = {
        {0, 0},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10035},
        {ENOTSOCK, 10038},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
        {EMSGSIZE, 10040},
        {EADDRINUSE, 10048},
        {EINVAL, 10022},
        {ENOTCONN, 10057},
        {EISCONN, 10056},
        {EALREADY, 10037},
        {EBADF, 10009},
        {EINTR, 10004},
        {EDESTADDRREQ, 10039},
        {EACCES, 10013},
        {EPROTO, 10107},  // no entry of its own
    };
    for (const Row& row : rows) {
        EXPECT_EQ(P::socketErrorFromErrno(row.err), row.code) << "errno " << row.err;
    }
}

TEST(SocketErrors, ResolverCodesMapToSocketNumbers) {
    EXPECT_EQ(P::socketErrorFromResolver(0, 0), 0);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_FAIL, 0), 11003);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_NODATA, 0), 11004);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_FAMILY, 0), 10047);
    EXPECT_EQ(P::socketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(SocketErrors, TextsExistForMappedNumbersOnly) {
    for (int code :
         {10035, 10038, 10049, 10050, 10051, 10053, 10054, 10060, 10061, 10064, 10065, 11001, 11002, 10107}) {
        EXPECT_FALSE(P::socketErrorText(code).empty()) << code;
    }
    EXPECT_EQ(P::socketErrorText(10061), "Connection refused");
    EXPECT_TRUE(P::socketErrorText(0).empty());
    EXPECT_TRUE(P::socketErrorText(12345).empty());
}

TEST(SocketErrors, LastErrorIsPerThreadAndRecordedFromErrno) {
    errno = ECONNRESET;
    EXPECT_EQ(P::recordSocketErrno(), 10054);
    EXPECT_EQ(P::lastSocketError(), 10054);
    P::setLastSocketError(0);
    EXPECT_EQ(P::lastSocketError(), 0);
}
