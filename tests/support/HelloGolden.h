#pragma once
// The hello a client sends, byte for byte, for the client version the tests'
// records carry (product type 6, code 1, "0100"): the fixed forms as whole
// packets, and a check of the full form, whose hardware addresses are the
// host's. One copy for the tests that drive a session directly and for those
// that read the hello off a socket.

#include <array>
#include <cstdint>
#include <vector>

#include "support/ScriptedDevice.h"

namespace Ovix {
class ConnectInfo;
}

namespace OvixTest {

struct HelloForm {
    const char* name;
    std::uint8_t legacyHello;
    std::uint8_t shortHello;
    std::int32_t oemCode;          // the client's OEM code in the record
    const char16_t* versionText;   // the client's version text in the record
    Bytes bytes;                   // the packet as sent
};

// The legacy form (fixed whatever the record's version), the short form, and
// the short form with the protocol code of OEM 140 and a two-letter text.
const std::vector<HelloForm>& fixedHelloForms();
// Puts the form's options and version into a record made with the tests'
// client version.
void applyHelloForm(const HelloForm& form, Ovix::ConnectInfo& info);

// The address the tests' facades give when the host has none of its own.
inline constexpr std::array<std::uint8_t, 6> kFallbackHelloAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Checks a full hello (short form, no legacy, tests' version): the short
// form's fields, clientKind, the host's hardware addresses (the fallback
// address when it has none) and, when productRequest, an archive holding
// only BOOL false under item 1; the header's length fits the packet.
void expectFullHello(const Bytes& sent, std::uint8_t clientKind, bool productRequest);

}  // namespace OvixTest
