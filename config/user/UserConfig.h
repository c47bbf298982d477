#pragma once
// The user section of a device configuration (category 6): the accounts,
// the groups with their rights, and the rights of anonymous use. A flat
// section. Its tree form (the export) leaves out every fully privileged
// group and the users of those groups; the binary form carries them all.

#include <cstdint>
#include <set>
#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class UserConfigUser : public G2Record<UserConfigUser> {
public:
    static const G2RecordLayout& recordLayout();

    // The id of the user's group.
    std::uint32_t groupId = 0xFFFFFFFF;
    G2String name;
    // Travels in the binary form as the device expects; the tree form leaves
    // it out unless the tree archive takes secrets.
    G2Secret password;
    // No warning is given about this user's password.
    bool noPasswordWarning = false;
};

// A user group. Its rights travel as legacy one-byte codes, as 32-bit
// values of one bit each, or both; a read always gives both forms (the
// 32-bit values win when both came) and, when the all-rights flag did not
// come, infers it from a complete legacy list (codes 0 to 24, or 0 to 29).
class UserConfigGroup : public G2Record<UserConfigGroup> {
public:
    static const G2RecordLayout& recordLayout();

    // The 32-bit value of a legacy code (one bit), 0 for codes without one.
    static std::int32_t authorityBit(std::uint8_t code);
    // A fully privileged group: every right and application right 0.
    bool fullyPrivileged() const;

    std::uint32_t id = 0xFFFFFFFF;
    G2String name;
    std::set<std::uint8_t> authority;
    std::set<std::uint16_t> appAuthority;
    std::set<std::int32_t> authoritiesI32;
    bool hasAllMask = false;
};

// Settings for all users.
class UserConfigGeneral : public G2Record<UserConfigGeneral> {
public:
    static const G2RecordLayout& recordLayout();

    std::set<std::uint16_t> anonymousAuthority;
};

class UserConfig : public G2Record<UserConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    UserConfig() : BaseConfig(1) {}

    // Lists are read in place.
    std::vector<UserConfigUser> users;
    std::vector<UserConfigGroup> userGroups;
    UserConfigGeneral general;
};

}  // namespace Ovix
