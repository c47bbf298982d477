// The library gives up a rendezvous connect on its own after a fixed time and
// then leaves the socket CONNECTING for good; the dispatcher's own connect
// timer must therefore never be longer than the library keeps trying. This
// program checks, against a peer that never answers, that the library is
// still trying at the end of the longest connect time-out any caller uses,
// that such a connect is reported failed at that time-out, and that a
// connect without a time-out ends at the library's limit instead of hanging.
// It takes about 31 seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>

#include "pemra/G2UdtSelectDispatcher.h"
#include "pemra/SocketAddress.h"
#include "pemra/UdtLibrary.h"
#include "support/UdtTestSupport.h"

using namespace Ovix;
using namespace Ovix::Test;
using namespace std::chrono_literals;

namespace {

::testing::Environment* const kUdtLibrary = ::testing::AddGlobalTestEnvironment(new UdtLibraryEnvironment);

// The longest connect time-out a caller gives (the proxy session's, for
// peers of the newest information version).
constexpr std::uint32_t kLongestConnectTimeout = 30000;
// While it tries, the library sends a handshake at most every 250 ms.
constexpr auto kResendInterval = 250ms;

SocketAddress loopback(std::uint16_t port) { return SocketAddress(G2String(u"127.0.0.1"), port, false); }

// Arrival times (since start) of the datagrams a socket receives until
// until has passed.
std::vector<std::chrono::milliseconds> collect(int fd, std::chrono::steady_clock::time_point start,
                                               std::chrono::steady_clock::time_point until) {
    std::vector<std::chrono::milliseconds> arrivals;
    char buffer[2048];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
            arrivals.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
        }
    }
    return arrivals;
}

}  // namespace

TEST(UdtRendezvousTtl, LibraryKeepsTryingForTheLongestConnectTimeOut) {
    static_assert(kUdtRendezvousTtl >= kLongestConnectTimeout);
    G2UdtSelectDispatcher dispatcher(2, 102400, 102400);
    dispatcher.start();
    LoopbackUdpSocket silentLong;
    LoopbackUdpSocket silentNone;
    LoopbackUdpSocket udpLong;
    LoopbackUdpSocket udpNone;
    ASSERT_TRUE(silentLong.valid() && silentNone.valid() && udpLong.valid() && udpNone.valid());
    StreamSession timed;
    StreamSession untimed;
    ASSERT_TRUE(dispatcher.bindSession(&timed, udpLong.fd(), 120000, kLongestConnectTimeout));
    udpLong.release();
    ASSERT_TRUE(dispatcher.bindSession(&untimed, udpNone.fd(), 120000, 0));
    udpNone.release();

    const auto start = std::chrono::steady_clock::now();
    timed.context()->asyncConnect(loopback(silentLong.port()));
    untimed.context()->asyncConnect(loopback(silentNone.port()));
    std::vector<std::chrono::milliseconds> untimedArrivals;
    std::thread other([&] { untimedArrivals = collect(silentNone.fd(), start, start + 32s); });
    const std::vector<std::chrono::milliseconds> arrivals = collect(silentLong.fd(), start, start + 32s);
    other.join();

    // Still trying within one resend of the longest time-out, and no longer
    // trying shortly after the library's limit.
    ASSERT_FALSE(arrivals.empty());
    const std::chrono::milliseconds limit(kLongestConnectTimeout);
    EXPECT_GE(arrivals.back(), limit - kResendInterval - 100ms) << "the library stopped trying early";
    EXPECT_LT(arrivals.back(), std::chrono::milliseconds(kUdtRendezvousTtl) + 1s);

    // Both connects are reported failed: at the time-out, and at the
    // library's limit for the one without a time-out.
    ASSERT_TRUE(timed.waitForEnd(5s));
    ASSERT_TRUE(untimed.waitForEnd(5s));
    EXPECT_EQ(timed.failures(), 1);
    EXPECT_EQ(untimed.failures(), 1);
    EXPECT_EQ(timed.reasons(), std::vector<std::int32_t>{G2UdtSelectDispatcher::kReasonConnectFailed});
    EXPECT_GE(timed.endedAt() - start, limit);
    EXPECT_LT(timed.endedAt() - start, limit + 2s);
    EXPECT_GE(untimed.endedAt() - start, std::chrono::milliseconds(kUdtRendezvousTtl));
    EXPECT_LT(untimed.endedAt() - start, std::chrono::milliseconds(kUdtRendezvousTtl) + 2s);
    ASSERT_FALSE(untimedArrivals.empty());
    dispatcher.stop();
}
