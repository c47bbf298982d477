#pragma once
// The session's working copy of the login fields: the narrow user and
// password fields as the login requests send them, the token, the two nonces
// and the login method. Both fields and the texts are wiped when the record is
// reset or destroyed; the record has no text form, so nothing of it is ever
// printed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class LoginCredential {
public:
    static constexpr std::size_t kUserFieldSize = 17;      // 16 characters and a zero
    static constexpr std::size_t kPasswordFieldSize = 65;  // 64 characters and a zero
    static constexpr std::size_t kMaxUserLength = 16;
    static constexpr std::size_t kMaxPasswordLength = 64;
    // Login methods.
    static constexpr std::int32_t kMethodDefault = 1;
    static constexpr std::int32_t kMethodToken = 4;             // token, no password
    static constexpr std::int32_t kMethodTokenAndPassword = 5;  // token and password

    LoginCredential();
    LoginCredential(const LoginCredential& other) = default;
    LoginCredential& operator=(const LoginCredential& other);
    ~LoginCredential();

    // Zeroes the user field and copies at most 16 bytes of user (up to its
    // first zero byte), then setPassword(password).
    void setUserPassword(std::string_view user, std::string_view password);
    // Zeroes the password field and copies at most 64 bytes of password (up
    // to its first zero byte).
    void setPassword(std::string_view password);
    // Wipes both fields and the three texts; result 0, option 0, method 1.
    void reset();
    // The first 32 characters of the text form of a new random identifier.
    void newNonceText();
    void newResponseText();
    // The password of a login answering the device's nonce, as the client
    // sends it and the device checks it: "user:password:nonce:response" with
    // this record's two texts, cut to kMaxPasswordLength characters.
    G2Secret challengePassword(const G2String& user, const G2Secret& password) const;

    // The password field's text (up to its first zero byte).
    std::string_view passwordText() const;
    std::string_view userText() const;

    std::uint8_t userField[kUserFieldSize];
    std::uint8_t passwordField[kPasswordFieldSize];
    G2Secret tokenText;
    std::int32_t authResult = 0;
    std::int32_t option = 0;
    std::int32_t loginMethod = kMethodDefault;
    G2String nonceText;
    G2String responseText;
};

// Overwrites the text's code units with zeros, then empties it.
inline void wipeText(G2String& text) { wipeString(text.str()); }

// The legacy login's password-field scrambler. Both ends share the multiplier.
inline constexpr std::uint8_t kPasswordScrambleMultiplier = 0x3B;
inline constexpr std::uint32_t kScrambledPasswordLength = 10;

// out[i] = (password[i] + i * multiplier) mod 256 for i < n, out[n] = 0; out
// holds n + 1 bytes, password at least n bytes. n is at most 64.
void scramblePasswordField(std::uint8_t* out, const std::uint8_t* password, std::uint32_t n = kScrambledPasswordLength);
// out[i] = (in[i] - i * multiplier) mod 256 for i < 10, out[10] = 0; out holds 11 bytes.
void unscramblePasswordField(std::uint8_t* out, const std::uint8_t* in);

}  // namespace Ovix
