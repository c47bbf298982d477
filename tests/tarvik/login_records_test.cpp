// The login records: field limits and wiping of the credential, the
// authority set, the device's network description and the connection record,
// with their archive round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TempCrashDir.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "tarvik/ConnectInfo.h"
#include "tarvik/FourByteValue.h"
#include "tarvik/G2LoginAuthorities.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/LoginInfoEx.h"
#include "tarvik/ServerNetworkInfo.h"
#include "support/record/RecordTesting.h"

using namespace Ovix;

namespace {

using OvixTest::archiveUnder;
using OvixTest::Bytes;
using OvixTest::readUnder;
using OvixTest::tagsAt;

TEST(LoginCredential, FieldsAreCutAndZeroFilled) {
    LoginCredential c;
    c.setUserPassword(std::string(20, 'u'), std::string(70, 'p'));
    EXPECT_EQ(c.userText(), std::string(16, 'u'));
    EXPECT_EQ(c.userField[16], 0);
    EXPECT_EQ(c.passwordText(), std::string(64, 'p'));
    EXPECT_EQ(c.passwordField[64], 0);
    c.setPassword("ab");
    EXPECT_EQ(c.passwordText(), "ab");
    for (std::size_t i = 2; i < LoginCredential::kPasswordFieldSize; ++i) EXPECT_EQ(c.passwordField[i], 0) << i;
    // Re-storing the field's own text (as the login step does) keeps it.
    c.setPassword(c.passwordText());
    EXPECT_EQ(c.passwordText(), "ab");
    EXPECT_EQ(c.loginMethod, 1);
}

TEST(LoginCredential, ResetWipesEverything) {
    LoginCredential c;
    c.setUserPassword("admin", "secret");
    c.tokenText = G2Secret(u"token");
    c.responseText = G2String(u"response");
    c.authResult = 3;
    c.option = 9;
    c.loginMethod = 5;
    c.reset();
    for (std::uint8_t b : c.userField) EXPECT_EQ(b, 0);
    for (std::uint8_t b : c.passwordField) EXPECT_EQ(b, 0);
    EXPECT_TRUE(c.tokenText.isEmpty());
    EXPECT_TRUE(c.nonceText.isEmpty());
    EXPECT_TRUE(c.responseText.isEmpty());
    EXPECT_EQ(c.authResult, 0);
    EXPECT_EQ(c.option, 0);
    EXPECT_EQ(c.loginMethod, 1);
}

TEST(LoginCredential, NoncesAreFreshAnd32Long) {
    LoginCredential c;
    c.newNonceText();
    c.newResponseText();
    EXPECT_EQ(c.nonceText.length(), 32u);
    EXPECT_EQ(c.responseText.length(), 32u);
    EXPECT_NE(c.nonceText, c.responseText);
}

TEST(LoginInfoEx, ResetAndNoTextForm) {
    LoginInfoEx info;
    info.userText = G2String(u"admin");
    info.passwordText = G2Secret(u"hunter2");
    info.value1 = 5;
    info.value2 = 6;
    EXPECT_TRUE(info.toString().isEmpty());
    auto copy = info.clone();
    ASSERT_NE(dynamic_cast<LoginInfoEx*>(copy.get()), nullptr);
    EXPECT_TRUE(static_cast<LoginInfoEx*>(copy.get())->passwordText == G2Secret(u"hunter2"));
    info.reset();
    EXPECT_TRUE(info.userText.isEmpty());
    EXPECT_TRUE(info.passwordText.isEmpty());
    EXPECT_EQ(info.value1, 0);
    EXPECT_EQ(info.value2, 1);
}

TEST(LoginAuthorities, LegacyAuthoritiesAndEquality) {
    G2LoginAuthorities a;
    a.addLegacyAuthorities(0x8005);
    EXPECT_EQ(a.authorities, (std::set<std::uint32_t>{1, 4, 0x8000}));
    G2LoginAuthorities b;
    b.addLegacyAuthority(4);
    b.addLegacyAuthority(0x8000);
    b.addLegacyAuthority(1);
    b.extraFlag = true;
    EXPECT_TRUE(a.equals(b));  // the flag is not compared
    EXPECT_FALSE(a.notEquals(b));
    b.addLegacyAuthority(2);
    EXPECT_TRUE(a.notEquals(b));
    b.clear();
    EXPECT_TRUE(b.authorities.empty());
    EXPECT_FALSE(b.extraFlag);
}

TEST(LoginAuthorities, NotALegacyAuthorityEndsTheProcess) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(
        {
            G2LoginAuthorities a;
            a.addLegacyAuthority(6);
        },
        "Inappropriate authority type. Should be legacy authority.");
    EXPECT_DEATH(
        {
            G2LoginAuthorities a;
            a.addLegacyAuthority(0);
        },
        "Inappropriate authority type");
}

TEST(LoginAuthorities, ArchiveRoundTripAndReadRules) {
    G2LoginAuthorities a;
    a.authorities = {3, 0x80000000u, 7};
    a.extraFlag = true;
    const Bytes bytes = archiveUnder(1, a);
    EXPECT_EQ(tagsAt(bytes, {1}), (std::vector<int>{1, 2}));
    G2LoginAuthorities back;
    back.authorities = {99};
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back.authorities, a.authorities);
    EXPECT_TRUE(back.extraFlag);

    // An empty set writes only the flag; reading it empties the set.
    G2LoginAuthorities empty;
    const Bytes s2 = archiveUnder(1, empty);
    EXPECT_EQ(tagsAt(s2, {1}), (std::vector<int>{2}));
    ASSERT_TRUE(readUnder(s2, 1, back));
    EXPECT_TRUE(back.authorities.empty());
    EXPECT_FALSE(back.extraFlag);
}

ServerNetworkInfo sampleNetworkInfo() {
    ServerNetworkInfo n;
    n.hardwareAddress = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
    n.sslMode = 4;
    for (std::size_t i = 0; i < ServerNetworkInfo::kPortCount; ++i) n.ports[i] = static_cast<std::uint16_t>(8000 + i);
    n.extraEntries = {{1, 2, 3}, {}, std::vector<std::uint8_t>(255, 9)};
    return n;
}

TEST(ServerNetworkInfo, ArchiveRoundTrip) {
    const ServerNetworkInfo n = sampleNetworkInfo();
    const Bytes bytes = archiveUnder(1, n);
    EXPECT_EQ(tagsAt(bytes, {1}), (std::vector<int>{1, 2, 3, 4}));
    ServerNetworkInfo back;
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back, n);
    auto copy = n.clone();
    EXPECT_EQ(*static_cast<ServerNetworkInfo*>(copy.get()), n);
}

TEST(ServerNetworkInfo, EmptyEntriesWriteItemsOneToThree) {
    ServerNetworkInfo n = sampleNetworkInfo();
    n.extraEntries.clear();
    const Bytes bytes = archiveUnder(1, n);
    EXPECT_EQ(tagsAt(bytes, {1}), (std::vector<int>{1, 2, 3}));
    ServerNetworkInfo back = sampleNetworkInfo();
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back.extraEntries.size(), 3u);  // item 4 absent: the list stays
    EXPECT_EQ(back.ports, n.ports);
}

TEST(ServerNetworkInfo, ReadingNeverStoresMoreThanTheFieldsHold) {
    struct Oversized : G2Object {
        void write(G2Archive& archive) const override {
            const std::uint8_t address[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            archive.writeUInt8Array(1, address, 8);
            std::uint16_t ports[12];
            for (int i = 0; i < 12; ++i) ports[i] = static_cast<std::uint16_t>(100 + i);
            archive.writeUInt16Array(3, ports, 12);
            archive.addPath(4);
            archive.pathInto(4);
            archive.writeUInt8(1, 1);
            const std::vector<std::uint8_t> entry(300, 7);
            archive.writeUInt8Array(2, entry.data(), 300);
            archive.pathOut();
        }
    };
    struct Short : G2Object {
        void write(G2Archive& archive) const override {
            const std::uint16_t ports[2] = {1, 2};
            archive.writeUInt16Array(3, ports, 2);
        }
    };
    const Bytes bytes = archiveUnder(1, Oversized());
    ServerNetworkInfo back;
    ASSERT_TRUE(readUnder(bytes, 1, back));
    EXPECT_EQ(back.hardwareAddress, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(back.ports[8], 108);
    ASSERT_EQ(back.extraEntries.size(), 1u);
    EXPECT_EQ(back.extraEntries[0].size(), 255u);

    const Bytes s2 = archiveUnder(1, Short());
    ServerNetworkInfo partial = sampleNetworkInfo();
    ASSERT_TRUE(readUnder(s2, 1, partial));
    EXPECT_EQ(partial.ports[0], 1);
    EXPECT_EQ(partial.ports[1], 2);
    EXPECT_EQ(partial.ports[2], 8002);  // the rest unchanged
    EXPECT_EQ(partial.sslMode, 4);
}

TEST(ServerNetworkInfo, InitKeepsTheEntries) {
    ServerNetworkInfo n = sampleNetworkInfo();
    n.init();
    EXPECT_EQ(n.sslMode, 0);
    EXPECT_EQ(n.hardwareAddress, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(n.ports[5], 0);
    EXPECT_EQ(n.extraEntries.size(), 3u);
}

TEST(ConnectInfo, ConstructorsAndCopies) {
    VersionInfo v;
    v.productType = 6;
    const G2String extra(u"extra");
    ConnectInfo info(G2String(u"10.0.0.1"), 8016, G2String(u"admin"), G2Secret(u"pw"), v, 1, 2, 3, 4, 5000, 0x70, 6,
                     nullptr, &extra);
    EXPECT_EQ(info.address, G2String(u"10.0.0.1"));
    EXPECT_EQ(info.port, 8016);
    EXPECT_EQ(info.versionInfo.productType, 6);
    EXPECT_EQ(info.viaRendezvous, 1);
    EXPECT_EQ(info.reservedOption, 2);
    EXPECT_EQ(info.legacyHello, 3);
    EXPECT_EQ(info.waitForDeviceHello, 4);
    EXPECT_EQ(info.connectTimeout, 5000u);
    EXPECT_EQ(info.clientKind, 0x70);
    EXPECT_EQ(info.shortHello, 6);
    EXPECT_EQ(info.extraLoginObject, &extra);
    EXPECT_TRUE(info.authToken.isEmpty());
    EXPECT_EQ(info.loginOption, 0);
    EXPECT_EQ(info.proxyConnectionInfo, nullptr);
    info.authToken = G2Secret(u"tok");
    info.loginOption = 7;
    const ConnectInfo copy(info);
    EXPECT_TRUE(copy.password == G2Secret(u"pw"));
    EXPECT_TRUE(copy.authToken == G2Secret(u"tok"));
    EXPECT_EQ(copy.loginOption, 7);
    EXPECT_EQ(copy.extraLoginObject, &extra);
    ConnectInfo assigned;
    assigned = copy;
    EXPECT_EQ(assigned.user, G2String(u"admin"));
    EXPECT_EQ(assigned.clientKind, 0x70);
    const ConnectInfo empty;
    EXPECT_EQ(empty.port, 0);
    EXPECT_EQ(empty.versionInfo.productType, -1);
}

TEST(FourByteValue, KeepsItsOrder) {
    const FourByteValue v(1, 2, 3, 4);
    EXPECT_EQ(v.bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(FourByteValue(), FourByteValue(0, 0, 0, 0));
}

}  // namespace
