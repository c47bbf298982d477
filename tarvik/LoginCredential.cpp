#include "tarvik/LoginCredential.h"

#include <algorithm>
#include <cstring>

#include "core/crypto/G2Uuid.h"

namespace Ovix {

namespace {

std::size_t boundedLength(std::string_view text, std::size_t max) {
    const std::size_t zero = text.find('\0');
    const std::size_t n = zero == std::string_view::npos ? text.size() : zero;
    return std::min(n, max);
}

std::string_view fieldText(const std::uint8_t* field, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(field);
    std::size_t n = 0;
    while (n < size && chars[n] != '\0') ++n;
    return std::string_view(chars, n);
}

G2String newRandomText() {
    G2Uuid id(true);
    const G2String text = id.toString();
    return text.length() > 32 ? text.substring(0, 32) : text;
}

}  // namespace

LoginCredential::LoginCredential() {
    std::memset(userField, 0, sizeof userField);
    std::memset(passwordField, 0, sizeof passwordField);
}

LoginCredential& LoginCredential::operator=(const LoginCredential& other) {
    if (this != &other) {
        std::memcpy(userField, other.userField, sizeof userField);
        std::memcpy(passwordField, other.passwordField, sizeof passwordField);
        tokenText = other.tokenText;
        authResult = other.authResult;
        option = other.option;
        loginMethod = other.loginMethod;
        nonceText = other.nonceText;
        wipeText(responseText);
        responseText = other.responseText;
    }
    return *this;
}

LoginCredential::~LoginCredential() { reset(); }

void LoginCredential::setUserPassword(std::string_view user, std::string_view password) {
    wipeBytes(userField, sizeof userField);
    if (!user.empty()) std::memcpy(userField, user.data(), boundedLength(user, kMaxUserLength));
    setPassword(password);
}

void LoginCredential::setPassword(std::string_view password) {
    // The new text may be a view of the field itself (the login step re-stores
    // a converted copy), so it is copied out before the field is zeroed.
    std::uint8_t copy[kPasswordFieldSize] = {};
    const std::size_t n = boundedLength(password, kMaxPasswordLength);
    if (n != 0) std::memcpy(copy, password.data(), n);
    wipeBytes(passwordField, sizeof passwordField);
    std::memcpy(passwordField, copy, n);
    wipeBytes(copy, sizeof copy);
}

void LoginCredential::reset() {
    wipeBytes(userField, sizeof userField);
    wipeBytes(passwordField, sizeof passwordField);
    tokenText.clear();
    wipeText(nonceText);
    wipeText(responseText);
    authResult = 0;
    option = 0;
    loginMethod = kMethodDefault;
}

void LoginCredential::newNonceText() { nonceText = newRandomText(); }

void LoginCredential::newResponseText() { responseText = newRandomText(); }

G2Secret LoginCredential::challengePassword(const G2String& user, const G2Secret& password) const {
    G2Secret composite(user.str());
    composite.append(u":");
    composite.append(password);
    composite.append(u":");
    composite.append(nonceText.str());
    composite.append(u":");
    composite.append(responseText.str());
    if (composite.length() > kMaxPasswordLength) composite.truncate(kMaxPasswordLength);
    return composite;
}

std::string_view LoginCredential::passwordText() const { return fieldText(passwordField, kMaxPasswordLength); }

std::string_view LoginCredential::userText() const { return fieldText(userField, kMaxUserLength); }

void scramblePasswordField(std::uint8_t* out, const std::uint8_t* password, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(password[i] + i * kPasswordScrambleMultiplier);
    }
    out[n] = 0;
}

void unscramblePasswordField(std::uint8_t* out, const std::uint8_t* in) {
    for (std::uint32_t i = 0; i < kScrambledPasswordLength; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] - i * kPasswordScrambleMultiplier);
    }
    out[kScrambledPasswordLength] = 0;
}

}  // namespace Ovix
