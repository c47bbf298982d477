/*
 * Layouts and read steps for the user section and the account-change records. A group's rights
 * arrive as legacy codes (item 3), as single-bit 32-bit values (item 5) or both.
 * completeAuthorities runs after the group's fields are read and rebuilds the form derived from
 * the other through kAuthorityBits. It then sets the all-rights flag when item 6 was absent.
 * fullyPrivileged reads the finished flag and values, and exported uses it to build a trimmed copy
 * for tree archives only.
 */
#include "config/user/UserConfig.h"

#include <algorithm>
#include <array>
#include <memory>

#include "config/set/ConfigLayout.h"
#include "config/user/AccountModification.h"

namespace Ovix {

namespace {

// The bit of each legacy code; codes 30 and above have none.
constexpr std::array<std::uint8_t, 30> kAuthorityBits = {0,  1,  6,  10, 7,  8,  9,  20, 12, 13,
                                                         4,  2,  3,  14, 15, 16, 11, 17, 18, 19,
                                                         21, 22, 5,  23, 31, 24, 25, 26, 27, 30};

// Zero and values with two or more bits fail: 8 passes, while 6 fails because 6 & 5 = 4.
// 0x80000000 (code 24's value, negative as int32) passes because the test works on the unsigned
// bits.
bool isSingleBit(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return bits != 0 && (bits & (bits - 1)) == 0;
}

// A complete legacy list: the codes 0 to 24, or 0 to 29, and nothing else.
bool completeLegacyList(const std::set<std::uint8_t>& codes) {
    // The set is ordered and unique, so size 25 with largest code 24 can only be 0 to 24. {0..23,
    // 30} has size 25 but ends at 30, so it fails.
    if (codes.size() != 25 && codes.size() != 30) return false;
    return *codes.rbegin() == codes.size() - 1;
}

// After the kit read the three sets: the legacy codes and the 32-bit values
// become two forms of one list of rights, and an absent all-rights flag is
// inferred.
void completeAuthorities(UserConfigGroup& group, G2Archive& archive) {
    // Stays false unless only the legacy list came and it is complete. So when item 5 came, a
    // missing item 6 always leaves the flag false.
    bool allRights = false;
    if (archive.hasItem(5)) {
        std::uint32_t bits = 0;
        for (const std::int32_t value : group.authoritiesI32) {
            // Zero and multi-bit values add nothing, and the values themselves stay in the set as
            // read. Example: {1, 64} gives bits 0 and 6, which the table maps back to codes 0 and
            // 2.
            if (isSingleBit(value)) bits |= static_cast<std::uint32_t>(value);
        }
        // The 32-bit values give the codes that have a bit; the codes that
        // have none travel in the legacy list only and stay as it gave them.
        std::erase_if(group.authority, [](std::uint8_t code) { return code < kAuthorityBits.size(); });
        for (std::uint8_t code = 0; code < kAuthorityBits.size(); ++code) {
            if (bits & (1u << kAuthorityBits[code])) group.authority.insert(code);
        }
    } else if (archive.hasItem(3)) {
        // Cleared so the set holds only what the legacy codes give; codes 30 and above give no
        // value.
        group.authoritiesI32.clear();
        for (const std::uint8_t code : group.authority) {
            if (code < kAuthorityBits.size()) group.authoritiesI32.insert(UserConfigGroup::authorityBit(code));
        }
        allRights = completeLegacyList(group.authority);
    }
    // An item 6 that came wins over any inference.
    if (!archive.hasItem(6)) group.hasAllMask = allRights;
}

// The lists the tree form shows: without the fully privileged groups and
// their users.
std::unique_ptr<UserConfig> exported(const UserConfig& section, const G2Archive& archive) {
    // Other archives get null; only tree archives get the trimmed lists.
    if (!archive.isTreedArchive()) return nullptr;
    auto copy = std::make_unique<UserConfig>(section);
    std::set<std::uint32_t> removed;
    // Ids are collected from the unmodified section. Users go by group id alone, so a user whose
    // groupId equals the id of any privileged group is dropped.
    for (const UserConfigGroup& group : section.userGroups) {
        if (group.fullyPrivileged()) removed.insert(group.id);
    }
    std::erase_if(copy->users, [&](const UserConfigUser& user) { return removed.contains(user.groupId); });
    std::erase_if(copy->userGroups, [](const UserConfigGroup& group) { return group.fullyPrivileged(); });
    return copy;
}

}  // namespace

// Code 3 maps to bit 10 and gives 1024; code 24 maps to bit 31 and gives 0x80000000, a negative
// int32.
std::int32_t UserConfigGroup::authorityBit(std::uint8_t code) {
    if (code >= kAuthorityBits.size()) return 0;
    return static_cast<std::int32_t>(1u << kAuthorityBits[code]);
}

bool UserConfigGroup::fullyPrivileged() const {
    // The flag and code 24's value (bit 31) are alternatives; the appAuthority check applies in
    // both cases.
    const bool allRights = hasAllMask || authoritiesI32.contains(authorityBit(24));
    return allRights && appAuthority.contains(0);
}

const G2RecordLayout& UserConfigUser::recordLayout() {
    using C = UserConfigUser;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::groupId>(1).named(u"GroupId"),
        text<&C::name>(2).named(u"Name"),
        text<&C::password>(3).named(u"Password"),
        boolean<&C::noPasswordWarning>(4).named(u"NoPasswordWarning"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UserConfigUser", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UserConfigGroup::recordLayout() {
    using C = UserConfigGroup;
    using namespace G2RecordKit;
    // Items 3, 4 and 5 carry reset(). The closing step has no write side, so a write carries both
    // rights forms as held.
    static constexpr G2RecordField kFields[] = {
        uint32<&C::id>(1).named(u"Id"),
        text<&C::name>(2).named(u"Name"),
        numbers<&C::authority>(3).named(u"Authority").reset(),
        numbers<&C::appAuthority>(4).named(u"AppAuthority").reset(),
        numbers<&C::authoritiesI32>(5).named(u"AuthoritiesI32").reset(),
        boolean<&C::hasAllMask>(6).named(u"HasAllMask"),
        step<nullptr, &completeAuthorities>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UserConfigGroup", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UserConfigGeneral::recordLayout() {
    using C = UserConfigGeneral;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {numbers<&C::anonymousAuthority>(1).named(u"AnonymousAuthority")};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"UserConfigGeneral", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& UserConfig::recordLayout() {
    using C = UserConfig;
    using namespace G2RecordKit;
    // In tree archives users and groups are written from the copy exported gives, so privileged
    // groups and their users are left out; General is written directly.
    static constexpr G2RecordField kFields[] = {
        records<&C::users>(1).named(u"User").writtenFrom<&exported>(),
        records<&C::userGroups>(2).named(u"UserGroup").writtenFrom<&exported>(),
        record<&C::general>(3).named(u"General"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"UserConfig", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

const G2RecordLayout& AccountModification::GroupModification::recordLayout() {
    using C = AccountModification::GroupModification;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::mask>(1).named(u"Mask"),
        record<&C::group>(2).named(u"Group"),
        record<&C::modifiedInfo>(3).named(u"ModifiedInfo"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AccountModification::GroupModification", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AccountModification::UserModification::recordLayout() {
    using C = AccountModification::UserModification;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::mask>(1).named(u"Mask"),
        record<&C::user>(2).named(u"User"),
        record<&C::modifiedInfo>(3).named(u"ModifiedInfo"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AccountModification::UserModification", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AccountModification::recordLayout() {
    using C = AccountModification;
    using namespace G2RecordKit;
    // Tags start at 3; this layout uses neither 1 nor 2.
    static constexpr G2RecordField kFields[] = {
        records<&C::groupModification>(3).named(u"GroupModification"),
        records<&C::userModification>(4).named(u"UserModification"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"AccountModification", kFields, kConfigRecord | G2RecordLayout::kListsInPlace);
    return kLayout;
}

}  // namespace Ovix
