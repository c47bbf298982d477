#pragma once
// The session's wide copies of the user name and password, kept during the
// login. It has no archive form and an empty text form; the password is a
// secret.

#include <cstdint>
#include <memory>

#include "core/object/G2Object.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class LoginInfoEx : public G2Object {
public:
    LoginInfoEx();
    LoginInfoEx(const LoginInfoEx& other) = default;
    LoginInfoEx& operator=(const LoginInfoEx& other) = default;
    ~LoginInfoEx() override;

    // Both texts wiped and emptied, the values 0 and 1, the extra texts empty.
    void reset();

    std::unique_ptr<G2Object> clone() const override;

    G2String userText;
    G2Secret passwordText;
    std::int32_t value1 = 0;
    std::int32_t value2 = 1;
    G2String extraText1;
    G2String extraText2;
};

}  // namespace Ovix
