#pragma once
// Changes to user groups and accounts: each entry pairs a record with its
// modified data under a mask. The configuration set holds one and never
// archives it; its own forms are complete. Nothing is left out of its tree
// form but the passwords (unless the tree archive takes secrets).

#include <cstdint>
#include <vector>

#include "config/set/BaseConfig.h"
#include "config/user/UserConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

class AccountModification : public G2Record<AccountModification>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    AccountModification() : BaseConfig(1) {}

    class GroupModification : public G2Record<GroupModification> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t mask = 0;  // carried unchanged
        UserConfigGroup group;
        UserConfigGroup modifiedInfo;
    };

    class UserModification : public G2Record<UserModification> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t mask = 0;  // carried unchanged
        UserConfigUser user;
        UserConfigUser modifiedInfo;
    };

    // Lists are read in place.
    std::vector<GroupModification> groupModification;
    std::vector<UserModification> userModification;
};

}  // namespace Ovix
