#include "support/HelloGolden.h"

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/runtime/G2HostAdapters.h"
#include "pemra/Packet.h"
#include "tarvik/ConnectInfo.h"

namespace OvixTest {

const std::vector<HelloForm>& fixedHelloForms() {
    static const std::vector<HelloForm> forms = {
        {"legacy: the fixed 31 bytes", 1, 0, 0, u"0100",
         {0x0A, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x8C, 0x8C, 0x19, 1, 0, 0, 0, 1, 0, 0, 0, 0x30, 0x34,
          0x30, 0x30, 0, 0}},
        {"short: ends after the version text", 0, 1, 0, u"0100",
         {0x0A, 0x10, 0, 0, 0, 0x14, 0x8C, 0x8C, 0x19, 6, 0, 0, 0, 1, 0, 0, 0, 0x30, 0x31, 0x30, 0x30}},
        // 15000 = 0x3A98
        {"short: protocol code from OEM 140, short text zero-filled", 0, 1, 140, u"01",
         {0x0A, 0x10, 0, 0, 0, 0x14, 0x8C, 0x8C, 0x19, 6, 0, 0, 0, 0x98, 0x3A, 0, 0, 0x30, 0x31, 0, 0}},
    };
    return forms;
}

void applyHelloForm(const HelloForm& form, Ovix::ConnectInfo& info) {
    info.legacyHello = form.legacyHello;
    info.shortHello = form.shortHello;
    info.versionInfo.oemCode = form.oemCode;
    info.versionInfo.versionText = Ovix::G2String(form.versionText);
}

void expectFullHello(const Bytes& sent, std::uint8_t clientKind, bool productRequest) {
    std::vector<std::vector<std::uint8_t>> addresses;
    Ovix::hostMacAddresses(addresses, false);
    if (addresses.empty()) addresses.emplace_back(kFallbackHelloAddress.begin(), kFallbackHelloAddress.end());

    // The short form's fields after the header, then the kind and the addresses.
    Bytes expected = {0x14, 0x8C, 0x8C, 0x19, 6, 0, 0, 0, 1, 0, 0, 0, 0x30, 0x31, 0x30, 0x30, clientKind};
    const auto count = static_cast<std::uint32_t>(addresses.size());
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    for (const auto& address : addresses) expected.insert(expected.end(), address.begin(), address.end());

    constexpr std::size_t kHeader = 5;
    ASSERT_GE(sent.size(), kHeader + expected.size());
    EXPECT_EQ(sent[0], 0x0A);
    const std::uint32_t bodyLength =
        sent[1] | (sent[2] << 8) | (sent[3] << 16) | (static_cast<std::uint32_t>(sent[4]) << 24);
    EXPECT_EQ(bodyLength + kHeader, sent.size());
    EXPECT_EQ(Bytes(sent.begin() + kHeader, sent.begin() + kHeader + expected.size()), expected);
    const std::size_t end = kHeader + expected.size();
    if (!productRequest) {
        EXPECT_EQ(sent.size(), end);
        return;
    }
    ASSERT_GT(sent.size(), end);
    Ovix::Packet tail;
    tail.writeBytes(sent.data(), static_cast<std::uint32_t>(sent.size()));
    tail.setTotalLength(static_cast<std::uint32_t>(sent.size()));
    tail.seek(static_cast<std::uint32_t>(end));
    Ovix::G2Archive archive;
    archive.attach(tail, false);
    bool wants = true;
    EXPECT_TRUE(archive.readBool(1, wants));
    EXPECT_FALSE(wants);
    EXPECT_FALSE(archive.hasItem(2));
}

}  // namespace OvixTest
