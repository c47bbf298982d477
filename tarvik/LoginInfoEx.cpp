#include "tarvik/LoginInfoEx.h"

#include "tarvik/LoginCredential.h"

namespace Ovix {

LoginInfoEx::LoginInfoEx() = default;

LoginInfoEx::~LoginInfoEx() { reset(); }

void LoginInfoEx::reset() {
    wipeText(userText);
    passwordText.clear();
    value1 = 0;
    value2 = 1;
    wipeText(extraText1);
    wipeText(extraText2);
}

std::unique_ptr<G2Object> LoginInfoEx::clone() const { return std::make_unique<LoginInfoEx>(*this); }

}  // namespace Ovix
