#include "pemra/SocketAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "pemra/SocketApiWrapper.h"
#include "pemra/SocketException.h"

using Ovix::G2String;
using Ovix::SocketAddress;
using Ovix::SocketApiWrapper;
using Ovix::SocketException;

namespace {

std::string narrow(const G2String& s) { return s.toNarrow(); }

}  // namespace

TEST(SocketAddress, ResolutionTable) {
    // This host answers an IPv4 literal with IPv4, so lookups are IPv4.
    ASSERT_FALSE(SocketApiWrapper::probeIpv6Preferred());
    struct Row {
        const char* host;
        bool resolve;
        const char* address;
        bool unresolved;
    };
    const Row rows[] = {
        {"192.168.1.10", false, "192.168.1.10", false},
        {"192.168.1.10", true, "192.168.1.10", false},
        {"255.255.255.255", false, "255.255.255.255", false},
        {"localhost", false, "localhost", true},      // a name, not looked up
        {"localhost", true, "127.0.0.1", false},      // looked up as IPv4
        {"", true, "", true},                         // nothing to look up
        {"::1", false, "::1", false},                 // numeric; its IPv4 lookup fails
        {"no-such-host.invalid", true, "", true},     // failed lookup keeps the previous text
        {"no-such-host.invalid", false, "no-such-host.invalid", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        SocketAddress a(G2String(row.host), 9200, row.resolve);
        EXPECT_EQ(narrow(a.address()), row.address);
        EXPECT_EQ(a.isUnresolved(), row.unresolved);
        EXPECT_EQ(a.port(), 9200);
        EXPECT_TRUE(a.hostName().empty());
    }
}

TEST(SocketAddress, FailedLookupKeepsThePreviousAddress) {
    SocketAddress a(G2String("10.0.0.7"), 1, false);
    a.setAddress(G2String("no-such-host.invalid"), 2, true);
    EXPECT_EQ(narrow(a.address()), "10.0.0.7");
    EXPECT_FALSE(a.isUnresolved());
    EXPECT_EQ(a.port(), 2);
}

TEST(SocketAddress, TextFormAndEquality) {
    SocketAddress a(G2String("192.168.1.10"), 9200, false);
    EXPECT_EQ(narrow(a.toString()), "address : 192.168.1.10, port : 9200");
    SocketAddress b(a);
    EXPECT_TRUE(a == b);
    b.setPort(9201);
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    b.clear();
    EXPECT_TRUE(b.address().empty());
    EXPECT_EQ(b.port(), 0);
    EXPECT_TRUE(b.isUnresolved());
}

TEST(SocketAddress, ArchiveFormCarriesAddressAndPortOnly) {
    SocketAddress written(G2String("10.1.2.3"), 8016, false);
    Ovix::G2MemoryStream stream(256, true);
    {
        Ovix::G2Archive archive;
        archive.attach(stream, true);
        written.write(archive);
        std::uint8_t type = 0;
        EXPECT_TRUE(archive.hasItem(1, &type));
        EXPECT_EQ(type, Ovix::G2Archive::PATH);
        EXPECT_TRUE(archive.hasItem(2, &type));
        EXPECT_EQ(type, Ovix::G2Archive::UINT16);
    }
    stream.seek(0);
    Ovix::G2Archive archive;
    archive.attach(stream, false);
    SocketAddress read;
    struct sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    read.setFromSockaddr(reinterpret_cast<const sockaddr*>(&v4));  // host name "Unknown", resolved
    read.read(archive);
    EXPECT_EQ(narrow(read.address()), "10.1.2.3");
    EXPECT_EQ(read.port(), 8016);
    EXPECT_EQ(narrow(read.hostName()), "Unknown");
    EXPECT_FALSE(read.isUnresolved());
}

TEST(SocketAddress, FromPlatformSocketAddresses) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(554);
    inet_pton(AF_INET, "172.16.0.9", &v4.sin_addr);
    SocketAddress a;
    a.setFromSockaddr(reinterpret_cast<const sockaddr*>(&v4));
    EXPECT_EQ(narrow(a.address()), "172.16.0.9");
    EXPECT_EQ(a.port(), 554);
    EXPECT_EQ(narrow(a.hostName()), "Unknown");
    EXPECT_FALSE(a.isUnresolved());

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(8080);
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    v6.sin6_scope_id = 3;
    a.setFromSockaddr(reinterpret_cast<const sockaddr*>(&v6));
    EXPECT_EQ(narrow(a.address()), "fe80::1");
    EXPECT_EQ(a.port(), 8080);

    // Another family changes only the host name and the flag.
    sockaddr other{};
    other.sa_family = AF_UNIX;
    SocketAddress b(G2String("1.2.3.4"), 7, false);
    b.setFromSockaddr(&other);
    EXPECT_EQ(narrow(b.address()), "1.2.3.4");
    EXPECT_EQ(b.port(), 7);
    EXPECT_EQ(narrow(b.hostName()), "Unknown");
}

TEST(SocketAddress, LocalAddressIsTheMachinesNameAndChosenAddress) {
    const SocketAddress& local = SocketAddress::localAddress();
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(narrow(local.hostName()), std::string(name).substr(0, 50));
    EXPECT_FALSE(local.isUnresolved());
    EXPECT_EQ(&SocketAddress::localAddress(), &local);

    SocketAddress a;
    a.setLocal(4321);
    EXPECT_EQ(a.port(), 4321);
    EXPECT_EQ(a.address(), local.address());
    EXPECT_EQ(a.hostName(), local.hostName());
    EXPECT_FALSE(a.isUnresolved());
}

TEST(SocketException, CarriesTheSystemTextOfItsCode) {
    SocketException e(10061, nullptr, G2String("SocketChannel::implConnect"));
    EXPECT_EQ(e.code(), 10061);
    EXPECT_EQ(narrow(e.message()), "SocketChannel::implConnect");
    EXPECT_EQ(narrow(e.systemText()), "Connection refused");
    EXPECT_EQ(narrow(e.toString()), "\"SocketChannel::implConnect - Connection refused\", 10061");

    SocketException given(0, "Socket is not bound yet");
    EXPECT_EQ(narrow(given.message()), "SocketException");
    EXPECT_EQ(narrow(given.systemText()), "Socket is not bound yet");

    SocketException unknown(4242, nullptr);
    EXPECT_TRUE(unknown.systemText().empty());

    SocketException copy(e);
    EXPECT_EQ(copy.systemText(), e.systemText());
    EXPECT_EQ(copy.code(), 10061);
}
