#pragma once
// One control action a recorder carries out on a paired device, and the
// recorder's answer. The answer's two protected texts travel RSA-encrypted
// for the client that logged in (upper-case hex of the cipher text): the
// device encrypts them with the client's public key, the client decrypts them
// with its private key.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2Vantor2ControlCommand : public G2Record<G2Vantor2ControlCommand> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t command = 0;
    std::int32_t target = -1;
};

class G2Vantor2ControlCommandResult : public G2Record<G2Vantor2ControlCommandResult> {
public:
    static const G2RecordLayout& recordLayout();

    // Replaces both texts by their cipher text for the holder of the private
    // half of publicKeyHex (hex of a PKCS#1 DER public key). When either
    // cannot be encrypted, both texts are emptied (never sent in clear) and
    // the result is false.
    bool encryptFields(const G2String& publicKeyHex);
    // Replaces both texts by their plain text with privateKeyHex (hex of a
    // PKCS#1 DER private key). A text that does not decrypt is emptied;
    // textsDecrypted tells whether both did. Returns textsDecrypted.
    bool decryptFields(const G2Secret& privateKeyHex);

    std::uint16_t command = 0;
    std::int32_t target = -1;
    std::uint16_t result = 0;
    G2String protectedText1;
    G2String protectedText2;
    G2Time time;
    // False after decryptFields failed on either text.
    bool textsDecrypted = true;
};

}  // namespace Ovix
