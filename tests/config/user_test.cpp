// The user section, its groups' rights and the account modifications: the
// two forms of the rights and the all-rights inference, the tree form's
// filter of fully privileged groups, passwords kept out of the export, and
// round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/user/AccountModification.h"
#include "config/user/UserConfig.h"
#include "core/archive/G2XmlArchive.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Codes = std::set<std::uint8_t>;
using Values = std::set<std::int32_t>;

// Only the top bit is set. The table below gives this as the 32-bit value of code 24, and as a
// negative number it sorts first in a set of values.
constexpr std::int32_t kBit31 = static_cast<std::int32_t>(0x80000000u);

// Both ends are included, so range(0, 24) holds 25 codes.
Codes range(int first, int last) {
    Codes codes;
    for (int c = first; c <= last; ++c) codes.insert(static_cast<std::uint8_t>(c));
    return codes;
}

// Writes only the legacy uint8 list at tag 3. A negative hasAllMask leaves out the stored flag at
// tag 6; 0 writes false and any other value writes true.
Bytes legacyGroup(const Codes& codes, int hasAllMask = -1) {
    return buildArchive([&](G2Archive& a) {
        const std::vector<std::uint8_t> list(codes.begin(), codes.end());
        a.writeUInt8Array(3, list.data(), static_cast<std::uint32_t>(list.size()));
        if (hasAllMask >= 0) a.writeBool(6, hasAllMask != 0);
    });
}

// Rights in both forms that agree, so that a read gives them back.
void consistentRights(UserConfigGroup& group) {
    // Codes 2 and 11 and their 32-bit values agree, so a read has nothing to add and the record
    // compares equal after a round trip.
    group.authority = {2, 11};
    group.authoritiesI32 = {UserConfigGroup::authorityBit(2), UserConfigGroup::authorityBit(11)};
}

// The archive must be set to take secrets before the write, otherwise the password values are not
// written into the XML.
std::string xmlWithSecrets(const G2Object& record) {
    G2XmlArchive xml;
    xml.setTakesSecrets(true);
    record.write(xml);
    return xml.toXml();
}

TEST(ConfigUser, GroupRightsReads) {
    struct Case {
        const char* name;
        Bytes archive;
        Codes authority;
        Values values;
        bool hasAllMask;
    };
    // Traced from the table: legacy {0, 24} yields 1 (code 0, bit 0) and kBit31 (code 24, bit 31).
    // The flag is inferred true for the whole lists 0..24 and 0..29, but not for 24 or 26 codes,
    // not for codes above 29, and not when a stored flag is present. When 32-bit values are
    // present they set the codes below 30: 1 << 6 gives code 2. Values with no code (0, 3, 1 <<
    // 28, 1 << 29) are kept, and 1 gives code 0.
    const Case cases[] = {
        {"legacy 0 and 24", legacyGroup({0, 24}), {0, 24}, {kBit31, 1}, false},
        {"25 codes 0 to 24", legacyGroup(range(0, 24)), range(0, 24), {}, true},
        {"24 codes", legacyGroup(range(0, 23)), range(0, 23), {}, false},
        {"26 codes", legacyGroup(range(0, 25)), range(0, 25), {}, false},
        {"30 codes", legacyGroup(range(0, 29)), range(0, 29), {}, true},
        // 25 codes without rights do not make a fully privileged group.
        {"25 codes above 29", legacyGroup(range(30, 54)), range(30, 54), {}, false},
        {"24 codes and one above 29", legacyGroup([] { Codes c = range(0, 23); c.insert(99); return c; }()),
         [] { Codes c = range(0, 23); c.insert(99); return c; }(), {}, false},
        {"a stored flag wins", legacyGroup(range(0, 24), 0), range(0, 24), {}, false},
        {"a stored flag wins, true", legacyGroup({1}, 1), {1}, {2}, true},
        {"codes above 29 stay without values", legacyGroup({1, 40}), {1, 40}, {2}, false},
        {"32-bit values win over legacy codes",
         ArchiveBuilder().u8s(3, {0, 1}).i32s(5, {1 << 6}).bytes(), {2}, {1 << 6}, false},
        // No 32-bit value stands for them, so only the legacy list carries them.
        {"codes above 29 stay beside 32-bit values",
         ArchiveBuilder().u8s(3, {0, 8, 107}).i32s(5, {1 << 12}).bytes(), {8, 107}, {1 << 12}, false},
        {"values without a code stay",
         ArchiveBuilder().i32s(5, {1 << 28, 1 << 29, 0, 3, 1}).bytes(), {0}, {1 << 28, 1 << 29, 0, 3, 1}, false},
        {"nothing empties the sets", ArchiveBuilder().bytes(), {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each read starts from a seeded group whose flag is true, so every case shows whether the
        // read clears or sets it again.
        UserConfigGroup group = dirty<UserConfigGroup>(3);
        group.hasAllMask = true;
        readArchive(c.archive, group);
        EXPECT_EQ(group.authority, c.authority);
        // Whole legacy lists from code 0 get their expected values built from the table, one for
        // each code below 30. Code 40, 107 or 255 has no value.
        if (c.values.empty() && !c.authority.empty() && *c.authority.begin() == 0 && c.authority.size() >= 24) {
            // Whole legacy lists: every code up to 29 has its bit.
            Values bits;
            for (std::uint8_t code : c.authority) {
                if (code < 30) bits.insert(UserConfigGroup::authorityBit(code));
            }
            EXPECT_EQ(group.authoritiesI32, bits);
        } else {
            EXPECT_EQ(group.authoritiesI32, c.values);
        }
        // With no tag 4 in the archive the application rights are emptied rather than kept.
        EXPECT_TRUE(group.appAuthority.empty());
        EXPECT_EQ(group.hasAllMask, c.hasAllMask);
    }
    // {0, 24} writes 0x80000000 before 1.
    UserConfigGroup group;
    readArchive(legacyGroup({0, 24}), group);
    // The read group must write exactly what a group built with codes {0, 24} and values {kBit31,
    // 1} writes.
    EXPECT_EQ(archiveOf(group), archiveOf([&] {
                  UserConfigGroup g;
                  g.authority = {0, 24};
                  g.authoritiesI32 = {kBit31, 1};
                  return g;
              }()));
    UserConfigGroup app;
    // Duplicate application rights collapse: {5, 0, 5} reads as {0, 5}.
    readArchive(ArchiveBuilder().u16s(4, {5, 0, 5}).bytes(), app);
    EXPECT_EQ(app.appAuthority, (std::set<std::uint16_t>{0, 5}));
}

// Reading completes the 32-bit form, so the first write after a read may
// carry more than the group held; from then on the bytes stay the same.
TEST(ConfigUser, RightsComeBackAlikeFromEveryLaterRoundTrip) {
    // The cases mix codes that have values with codes above 29, such as 107 and 255, which only
    // the legacy list can carry.
    const Codes cases[] = {{8}, {8, 107}, {107}, range(0, 24), {0, 24, 30, 255}};
    for (const Codes& codes : cases) {
        UserConfigGroup group;
        group.authority = codes;
        SCOPED_TRACE(describe(group, UserConfigGroup::recordLayout()));
        UserConfigGroup once;
        readArchive(archiveOf(group), once);
        UserConfigGroup twice;
        readArchive(archiveOf(once), twice);
        // After the second round trip the codes must still equal the ones the group started with,
        // and both the record and its bytes must match the first read.
        EXPECT_EQ(twice.authority, codes);
        EXPECT_TRUE(twice == once) << describe(twice, UserConfigGroup::recordLayout());
        EXPECT_EQ(archiveOf(twice), archiveOf(once));
    }
}

TEST(ConfigUser, TheAuthorityTable) {
    // bits[code] is the bit that holds a code's 32-bit value, for codes 0 to 29. For example, code
    // 2 maps to 1 << 6 and code 24 maps to 1 << 31.
    const int bits[30] = {0, 1, 6, 10, 7, 8, 9, 20, 12, 13, 4, 2, 3, 14, 15,
                          16, 11, 17, 18, 19, 21, 22, 5, 23, 31, 24, 25, 26, 27, 30};
    for (int code = 0; code < 30; ++code) {
        EXPECT_EQ(UserConfigGroup::authorityBit(static_cast<std::uint8_t>(code)),
                  static_cast<std::int32_t>(1u << bits[code]))
            << code;
        // And back from the value.
        UserConfigGroup group;
        // Reading one 32-bit value alone must give back exactly its one code.
        readArchive(ArchiveBuilder().i32s(5, {static_cast<std::int32_t>(1u << bits[code])}).bytes(), group);
        EXPECT_EQ(group.authority, Codes{static_cast<std::uint8_t>(code)});
    }
    // Code 30 is outside the table and has the value 0.
    EXPECT_EQ(UserConfigGroup::authorityBit(30), 0);
}

TEST(ConfigUser, KeysAndEmptyNodes) {
    EXPECT_EQ(treeLinesOf(UserConfigGroup()),
              (std::vector<std::string>{"1 Id UINT32", "2 Name PATH", "2/2 TEXT", "3 Authority ARRAY[0]",
                                        "4 AppAuthority ARRAY[0]", "5 AuthoritiesI32 ARRAY[0]", "6 HasAllMask BOOL"}));
    // The binary form of a default group leaves out its three empty arrays (3, 4 and 5) but keeps
    // the flag at 6.
    EXPECT_EQ(rootTags(archiveOf(UserConfigGroup())), (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(treeLinesOf(UserConfig()), (std::vector<std::string>{"1 User ARRAY[0]", "2 UserGroup ARRAY[0]",
                                                                   "3 General PATH",
                                                                   "3/1 AnonymousAuthority ARRAY[0]"}));
    EXPECT_EQ(itemsOf(UserConfig()), (std::vector<std::string>{"3 PATH"}));
    UserConfigUser user;
    user.password = G2Secret(u"pw");
    // The tree form has no password node, while the binary form still writes the password at tag
    // 3.
    EXPECT_EQ(treeLinesOf(user), (std::vector<std::string>{"1 GroupId UINT32", "2 Name PATH", "2/2 TEXT",
                                                           "4 NoPasswordWarning BOOL"}));
    EXPECT_EQ(rootTags(archiveOf(user)), (std::vector<int>{1, 2, 3, 4}));
    // Both the user's group id and a group's own id default to 0xFFFFFFFF.
    EXPECT_EQ(user.groupId, 0xFFFFFFFFu);
    EXPECT_EQ(UserConfigGroup().id, 0xFFFFFFFFu);
}

TEST(ConfigUser, AnonymousRightsAreASet) {
    UserConfigGeneral general;
    general.anonymousAuthority = {9};
    // Reading sorts the values and removes duplicates, and the write sends back the sorted set.
    readArchive(ArchiveBuilder().u16s(1, {5, 3, 5}).bytes(), general);
    EXPECT_EQ(general.anonymousAuthority, (std::set<std::uint16_t>{3, 5}));
    EXPECT_EQ(archiveOf(general), ArchiveBuilder().u16s(1, {3, 5}).bytes());
    // Unlike a group's rights, these are kept when the archive has no tag 1.
    readArchive(ArchiveBuilder().bytes(), general);
    EXPECT_EQ(general.anonymousAuthority, (std::set<std::uint16_t>{3, 5}));
}

TEST(ConfigUser, SectionListsAreReadInPlace) {
    UserConfig section = dirty<UserConfig>(2);
    section.users.resize(3);
    const UserConfig before = section;
    // An empty archive leaves the section, including its three users, untouched.
    readArchive(ArchiveBuilder().bytes(), section);
    EXPECT_TRUE(section == before);
    // A count of 2 shrinks the list from three users to two. The entries are read into the
    // existing users, so the first one changes only its group id and keeps its name, and the
    // second keeps everything.
    readArchive(ArchiveBuilder()
                    .count(1, 2, [](ArchiveBuilder& in) {
                        in.path(2, [](ArchiveBuilder& e) { e.u32(1, 8); }).path(3, [](ArchiveBuilder&) {});
                    })
                    .bytes(),
                section);
    ASSERT_EQ(section.users.size(), 2u);
    EXPECT_EQ(section.users[0].groupId, 8u);
    EXPECT_TRUE(section.users[0].name == before.users[0].name);
    EXPECT_TRUE(section.users[1] == before.users[1]);
    // A count of 0 empties the user list. The groups are never touched, because no group tag is
    // read.
    readArchive(ArchiveBuilder().count(1, 0).bytes(), section);
    EXPECT_TRUE(section.users.empty());
    EXPECT_EQ(section.userGroups.size(), before.userGroups.size());
}

// Derives the legacy codes from the given values using the table. A value that no code below 30
// maps to adds no code.
UserConfigGroup groupOf(std::uint32_t id, bool hasAllMask, Values values, std::set<std::uint16_t> app) {
    UserConfigGroup group;
    group.id = id;
    group.hasAllMask = hasAllMask;
    group.authoritiesI32 = std::move(values);
    for (std::int32_t v : group.authoritiesI32) {
        for (std::uint8_t code = 0; code < 30; ++code) {
            if (UserConfigGroup::authorityBit(code) == v) group.authority.insert(code);
        }
    }
    group.appAuthority = std::move(app);
    return group;
}

UserConfigUser userOf(std::uint32_t groupId, const char16_t* name) {
    UserConfigUser user;
    user.groupId = groupId;
    user.name = name;
    // Every user gets a password, so the tests can see whether each form writes it or leaves it
    // out.
    user.password = G2Secret(u"secret");
    return user;
}

TEST(ConfigUser, TheTreeFormLeavesOutFullyPrivilegedGroupsAndTheirUsers) {
    struct Case {
        const char* name;
        std::vector<UserConfigGroup> groups;
        std::vector<std::uint32_t> treeGroups;
        std::vector<std::string> treeUsers;
    };
    // Users a and c belong to group 1, b to group 2 and d to group 3. A group counts as full here
    // when it has the flag or both values {kBit31, 1}, together with application right 0. Group 3
    // holds only kBit31 with rights {0, 4} and is still left out. The flag alone, with right 1
    // instead of 0, is not enough. Groups that are not left out keep their order.
    const Case cases[] = {
        {"one full group", {groupOf(1, true, {}, {0}), groupOf(2, false, {1}, {0})}, {2}, {"b", "d"}},
        // Every full group's users go, not only the first group's.
        {"two full groups", {groupOf(1, true, {}, {0}), groupOf(2, false, {}, {}), groupOf(3, false, {kBit31}, {0, 4})},
         {2}, {"b"}},
        {"all rights without application right 0",
         {groupOf(1, true, {}, {1}), groupOf(2, false, {}, {})}, {1, 2}, {"a", "b", "c", "d"}},
        {"the bit of code 24 and application right 0",
         {groupOf(1, false, {kBit31, 1}, {0}), groupOf(2, false, {}, {})}, {2}, {"b", "d"}},
        {"no full group", {groupOf(2, false, {}, {}), groupOf(1, false, {1}, {0})}, {2, 1}, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfig section;
        section.userGroups = c.groups;
        section.users = {userOf(1, u"a"), userOf(2, u"b"), userOf(1, u"c"), userOf(3, u"d")};
        UserConfig fromTree;
        readXml(xmlOf(section), fromTree);
        std::vector<std::uint32_t> groups;
        for (const UserConfigGroup& g : fromTree.userGroups) groups.push_back(g.id);
        std::vector<std::string> users;
        for (const UserConfigUser& u : fromTree.users) users.push_back(narrow(u.name));
        EXPECT_EQ(groups, c.treeGroups);
        EXPECT_EQ(users, c.treeUsers);
        // The binary form carries everything, and writing changes nothing.
        const UserConfig before = section;
        UserConfig fromBinary;
        // The binary form keeps every group and every user.
        readArchive(archiveOf(section), fromBinary);
        EXPECT_EQ(fromBinary.userGroups.size(), c.groups.size());
        EXPECT_EQ(fromBinary.users.size(), 4u);
        EXPECT_TRUE(section == before);
    }
}

TEST(ConfigUser, PasswordsStayOutOfTheExportUnlessSecretsAreAsked) {
    UserConfig section;
    section.userGroups = {groupOf(2, false, {1}, {})};
    section.users = {userOf(2, u"operator")};
    section.users[0].password = G2Secret(u"Hunter2-very-secret");
    // The default export has neither the password value nor a Password attribute.
    const std::string xml = xmlOf(section);
    EXPECT_EQ(xml.find("Hunter2"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("name=\"Password\""), std::string::npos) << xml;
    const std::string withSecrets = xmlWithSecrets(section);
    EXPECT_NE(withSecrets.find("Hunter2-very-secret"), std::string::npos);
    // The text description shows that a password is set as *** but never its value.
    const std::string text = describe(section, UserConfig::recordLayout());
    EXPECT_EQ(text.find("Hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("Password=***"), std::string::npos) << text;
    // The binary form carries it as the device expects.
    UserConfig back;
    // The binary form carries the password, and the read must give it back unchanged.
    readArchive(archiveOf(section), back);
    EXPECT_TRUE(back.users[0].password == section.users[0].password);
    // So do the account modifications' tree forms.
    AccountModification modification;
    modification.userModification.resize(1);
    modification.userModification[0].user = section.users[0];
    modification.userModification[0].modifiedInfo = section.users[0];
    // Both the user and modifiedInfo copies hold the password, and neither may appear in the
    // default export.
    EXPECT_EQ(xmlOf(modification).find("Hunter2"), std::string::npos);
    EXPECT_NE(xmlWithSecrets(modification).find("Hunter2"), std::string::npos);
}

TEST(ConfigUser, AccountModifications) {
    const AccountModification empty;
    EXPECT_TRUE(itemsOf(empty).empty());
    // An empty modification writes no item, while its tree form still lists both empty arrays.
    EXPECT_EQ(treeLinesOf(empty),
              (std::vector<std::string>{"3 GroupModification ARRAY[0]", "4 UserModification ARRAY[0]"}));
    const auto legacy = [](ArchiveBuilder& e) { e.u8s(3, {0, 24}); };
    AccountModification read;
    readArchive(ArchiveBuilder()
                    .count(3, 1,
                           [&](ArchiveBuilder& in) {
                               // One group entry with mask 6, whose group and modified info each
                               // carry only legacy codes {0, 24}.
                               in.path(2, [&](ArchiveBuilder& e) { e.u32(1, 6).path(2, legacy).path(3, legacy); });
                           })
                    .bytes(),
                read);
    ASSERT_EQ(read.groupModification.size(), 1u);
    EXPECT_EQ(read.groupModification[0].mask, 6u);
    // Both copies get their 32-bit values filled in from the legacy codes, exactly as a group read
    // on its own does.
    EXPECT_EQ(read.groupModification[0].group.authoritiesI32, (Values{kBit31, 1}));
    EXPECT_EQ(read.groupModification[0].modifiedInfo.authoritiesI32, (Values{kBit31, 1}));
    EXPECT_EQ(AccountModification().version, 1u);
}

// Each group is given rights in both forms that agree. A group holding only legacy codes would
// come back with the 32-bit values added and would not compare equal.
void prepareGroup(UserConfigGroup& group) { consistentRights(group); }
void prepareSection(UserConfig& section) {
    for (UserConfigGroup& group : section.userGroups) consistentRights(group);
}
void prepareModification(AccountModification& m) {
    for (auto& entry : m.groupModification) {
        consistentRights(entry.group);
        consistentRights(entry.modifiedInfo);
    }
}
void prepareGroupEntry(AccountModification::GroupModification& entry) {
    consistentRights(entry.group);
    consistentRights(entry.modifiedInfo);
}

TEST(ConfigUser, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<UserConfigUser>("UserConfigUser"),
        roundTrip<UserConfigGroup>("UserConfigGroup", &prepareGroup),
        roundTrip<UserConfigGeneral>("UserConfigGeneral"),
        roundTrip<UserConfig>("UserConfig", &prepareSection),
        roundTrip<AccountModification::GroupModification>("GroupModification", &prepareGroupEntry),
        roundTrip<AccountModification::UserModification>("UserModification"),
        roundTrip<AccountModification>("AccountModification", &prepareModification),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // Through XML with the secrets: everything comes back (no group of the
    // dirty section is fully privileged).
    UserConfig sent = dirty<UserConfig>(3);
    prepareSection(sent);
    UserConfig back;
    // The XML is parsed first, and the archive must also take secrets for the read, or the
    // passwords would not be read back.
    G2XmlArchive xml;
    xml.fromXml(xmlWithSecrets(sent));
    xml.setTakesSecrets(true);
    back.read(xml);
    EXPECT_TRUE(back == sent) << describe(back, UserConfig::recordLayout());
    // Without them, everything but the passwords.
    UserConfig noSecrets;
    readXml(xmlOf(sent), noSecrets);
    // The XML without secrets brings back no passwords, so the expected section has its passwords
    // cleared.
    for (UserConfigUser& user : sent.users) user.password.clear();
    EXPECT_TRUE(noSecrets == sent) << describe(noSecrets, UserConfig::recordLayout());
    AccountModification modification = dirty<AccountModification>(2);
    prepareModification(modification);
    // Passwords are cleared before the check, since the tree form leaves them out unless secrets
    // are asked for.
    for (auto& entry : modification.userModification) {
        entry.user.password.clear();
        entry.modifiedInfo.password.clear();
    }
    const Bytes bytes = archiveOf(modification);
    // Bytes sent through the tree form and written again must equal the original bytes.
    EXPECT_EQ(throughTree(bytes, AccountModification::recordLayout().create), bytes);
}

}  // namespace
}  // namespace OvixTest
