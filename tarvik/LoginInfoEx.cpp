#include "tarvik/LoginInfoEx.h"

#include "tarvik/LoginCredential.h"

namespace Ovix {

LoginInfoEx::LoginInfoEx() = default;

LoginInfoEx& LoginInfoEx::operator=(const LoginInfoEx& other) {
    if (this != &other) {
        userText = other.userText;
        wipeText(passwordText);
        passwordText = other.passwordText;
        value1 = other.value1;
        value2 = other.value2;
        extraText1 = other.extraText1;
        extraText2 = other.extraText2;
    }
    return *this;
}

LoginInfoEx::~LoginInfoEx() { reset(); }

void LoginInfoEx::reset() {
    wipeText(userText);
    wipeText(passwordText);
    value1 = 0;
    value2 = 1;
    wipeText(extraText1);
    wipeText(extraText2);
}

std::unique_ptr<G2Object> LoginInfoEx::clone() const { return std::make_unique<LoginInfoEx>(*this); }

}  // namespace Ovix
