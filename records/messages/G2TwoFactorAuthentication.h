#pragma once
// Two-factor authentication: the request a client sends (in either of two
// packets), its result, and a cancel with its result. The bytes are the
// device's.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"

namespace Ovix {

class G2TwoFactorAuthentication : public G2Record<G2TwoFactorAuthentication> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::vector<std::uint8_t> bytes2;
    // The one-time code.
    G2Secret text3;
};

class G2TwoFactorAuthenticationResult : public G2Record<G2TwoFactorAuthenticationResult> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t byte3 = 0;
};

class G2TwoFactorAuthenticationCancelRequest : public G2Record<G2TwoFactorAuthenticationCancelRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
};

class G2TwoFactorAuthenticationCancelResult : public G2Record<G2TwoFactorAuthenticationCancelResult> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
};

}  // namespace Ovix
