// The sections the configuration set holds, seen through the set: each is
// read and written under its category id and takes its version from the
// set's versions, category-driven ones only with the parts they are bound
// to; the account modifications are held and never archived; the user
// section's export keeps passwords and fully privileged groups out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/set/ConfigurationSet.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// Renders a category list as space-separated types, with any sub-category types in braces. For
// example, 7 with part 1 followed by a flat 9 gives "7{1} 9".
std::string show(const std::vector<ConfigurationCategory::Category>& list) {
    std::string out;
    for (const auto& c : list) {
        out += (out.empty() ? "" : " ") + std::to_string(c.type);
        if (c.subCategories.empty()) continue;
        out += "{";
        for (std::size_t i = 0; i < c.subCategories.size(); ++i)
            out += (i ? "," : "") + std::to_string(c.subCategories[i]->type);
        out += "}";
    }
    return out;
}

// Looks only at the top-level items of the archive, so a tag nested inside a section does not
// count.
bool hasTag(const Bytes& bytes, int tag) {
    const std::vector<int> tags = rootTags(bytes);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

struct SectionCase {
    const char* name;
    std::uint8_t id;
    // The parts a category-driven section is bound to; empty for a flat one.
    std::vector<std::uint8_t> parts;
    // Pointer to the SetupVersion field that versions this section, so one loop can set any
    // section's version.
    std::uint32_t SetupVersion::*version;
    // Returns the section as G2Object& so archiveOf works on it generically and a dynamic_cast
    // reaches its BaseConfig part.
    G2Object& (*section)(ConfigurationSet&);
    // mark sets a value away from the default and marked checks for it. marked must be false on a
    // fresh set, or the read test proves nothing.
    void (*mark)(ConfigurationSet&);
    bool (*marked)(ConfigurationSet&);
};

const SectionCase kSectionCases[] = {
    {"system", 3, {3}, &SetupVersion::systemConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.systemConfig; },
     [](ConfigurationSet& s) { s.systemConfig.power.delayStart = true; },
     [](ConfigurationSet& s) { return s.systemConfig.power.delayStart; }},
    {"camera", 4, {4}, &SetupVersion::cameraConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.cameraConfig; },
     [](ConfigurationSet& s) { s.cameraConfig.general.videoType = 5; },
     [](ConfigurationSet& s) { return s.cameraConfig.general.videoType == 5; }},
    {"user", 6, {}, &SetupVersion::userConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.userConfig; },
     [](ConfigurationSet& s) { s.userConfig.general.anonymousAuthority = {3, 70}; },
     [](ConfigurationSet& s) { return s.userConfig.general.anonymousAuthority == std::set<std::uint16_t>{3, 70}; }},
    {"alarm output", 9, {}, &SetupVersion::alarmOutConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.alarmOutConfig; },
     [](ConfigurationSet& s) { s.alarmOutConfig.dwellTime = 42; },
     [](ConfigurationSet& s) { return s.alarmOutConfig.dwellTime == 42; }},
    {"display", 10, {}, &SetupVersion::displayConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.displayConfig; },
     [](ConfigurationSet& s) { s.displayConfig.spotMonitor = {{2, 15}}; },
     [](ConfigurationSet& s) { return s.displayConfig.spotMonitor == std::map<std::uint8_t, std::uint16_t>{{2, 15}}; }},
    {"client-independent", 21, {1}, &SetupVersion::clientIndependentConfigVersion,
     [](ConfigurationSet& s) -> G2Object& { return s.clientIndependentConfig; },
     [](ConfigurationSet& s) { s.clientIndependentConfig.video.channelConfigs.resize(2); },
     [](ConfigurationSet& s) { return s.clientIndependentConfig.video.channelConfigs.size() == 2; }},
};

TEST(ConfigSetSections, EachSectionIsWrittenAndReadUnderItsId) {
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.name);
        // What a peer sends names the section (and its parts) and its version.
        ConfigurationSet peer;
        // A flat section is listed by its id alone, and a category-driven one gets one id/part
        // path per part.
        if (c.parts.empty()) peer.configurationCategory.addPath({c.id});
        for (std::uint8_t part : c.parts) peer.configurationCategory.addPath({c.id, part});
        // Writes 7 through the member pointer into this section's own version field.
        peer.version.*c.version = 7;

        // Reading binds; what the section then holds goes out under its id.
        ConfigurationSet device;
        // Reading the peer's category list and versions binds the device's section; no section
        // data is in this archive.
        readArchive(archiveOf(peer), device);
        // The mark is made after the read, so the read cannot have undone it before the set is
        // written.
        c.mark(device);
        const Bytes bytes = archiveOf(device);
        std::vector<int> expected(c.parts.begin(), c.parts.end());
        // A flat section is expected to write, under its id, exactly what it writes on its own.
        if (c.parts.empty()) expected = rootTags(archiveOf(c.section(device)));
        // Guards against a vacuous pass when both tag lists would be empty.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(tagsAt(bytes, {c.id}), expected);

        ConfigurationSet back;
        EXPECT_FALSE(c.marked(back));
        readArchive(bytes, back);
        EXPECT_TRUE(c.marked(back));
        // A reference dynamic_cast throws std::bad_cast if the section is not a BaseConfig, which
        // would fail the test.
        const auto& base = dynamic_cast<const BaseConfig&>(c.section(back));
        EXPECT_EQ(base.version, 7u);
        EXPECT_EQ(base.categoryType, c.id);
        // For a flat section, parts is empty, so the optional must hold an empty list rather than
        // be unset.
        EXPECT_EQ(base.subCategories, c.parts);

        // Listed without its item: unchanged, yet bound and versioned.
        ConfigurationSet absent;
        // The archive holds only the category list (tag 255) and the versions (tag 2), with no
        // section item at all.
        const Bytes noItem = ArchiveBuilder().object(255, peer.configurationCategory).object(2, peer.version).bytes();
        readArchive(noItem, absent);
        const auto& absentBase = dynamic_cast<const BaseConfig&>(c.section(absent));
        EXPECT_FALSE(c.marked(absent));
        EXPECT_EQ(absentBase.version, 7u);
        EXPECT_EQ(absentBase.categoryType, c.id);
    }
}

// Listing categories in a set that was never read does not bind its sections. System therefore
// writes item 3 with no parts, while the flat display section writes all ten of its items.
TEST(ConfigSetSections, AFreshSetWritesCategoryDrivenSectionsEmptyAndFlatOnesWhole) {
    ConfigurationSet set;
    set.configurationCategory.addPath({3, 1});
    set.configurationCategory.addPath({10});
    set.systemConfig.general.systemId = 12;
    set.displayConfig.cameraInfoDwellTime = 9;
    set.displayConfig.osdField = {1};
    set.displayConfig.cameraInfoType = {2};
    set.displayConfig.spotMonitor = {{1, 5}};
    const Bytes bytes = archiveOf(set);
    EXPECT_TRUE(hasTag(bytes, 3));
    EXPECT_TRUE(tagsAt(bytes, {3}).empty());
    const std::vector<int> display = tagsAt(bytes, {10});
    EXPECT_EQ(display, rootTags(archiveOf(set.displayConfig)));
    EXPECT_EQ(display, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    ConfigurationSet back;
    back.systemConfig.general.systemId = 4;
    // Item 3 arrives with no parts inside, so the read leaves back's systemId at 4, not 12.
    readArchive(bytes, back);
    EXPECT_EQ(back.displayConfig.cameraInfoDwellTime, 9);
    EXPECT_EQ(back.systemConfig.general.systemId, 4u);
}

// Category 7 is listed and versioned, but its section item is never written. A read leaves the
// account modifications unbound, at version 1 and with their lists as they were.
TEST(ConfigSetSections, TheAccountModificationsAreHeldButNeitherArchivedNorBound) {
    ConfigurationSet set;
    set.configurationCategory.addPath({7, 1});
    set.configurationCategory.addPath({9});
    set.accountModification.groupModification.resize(1);
    set.accountModification.groupModification[0].mask = 3;
    set.version.accountModifyVersion = 8;
    const Bytes bytes = archiveOf(set);
    EXPECT_FALSE(hasTag(bytes, 7));
    EXPECT_TRUE(hasTag(bytes, 9));

    ConfigurationSet back;
    back.accountModification.userModification.resize(2);
    readArchive(bytes, back);
    EXPECT_EQ(show(back.configurationCategory.subCategories), "7{1} 9");
    EXPECT_EQ(back.version.accountModifyVersion, 8u);
    EXPECT_EQ(back.accountModification.categoryType, 255);
    EXPECT_FALSE(back.accountModification.subCategories);
    EXPECT_EQ(back.accountModification.version, 1u);
    EXPECT_TRUE(back.accountModification.groupModification.empty());
    // The two user modifications back held before the read are untouched.
    EXPECT_EQ(back.accountModification.userModification.size(), 2u);
}

// Users are created in the order root, then op, so users[0] below is root.
TEST(ConfigSetSections, TheExportKeepsPasswordsAndFullyPrivilegedGroupsOut) {
    ConfigurationSet set;
    set.configurationCategory.addPath({6});
    UserConfigGroup full;
    full.id = 1;
    full.name = u"Everything";
    full.hasAllMask = true;
    full.appAuthority = {0};
    UserConfigGroup operators;
    operators.id = 2;
    operators.name = u"Operators";
    operators.authority = {2};
    operators.authoritiesI32 = {UserConfigGroup::authorityBit(2)};
    set.userConfig.userGroups = {full, operators};
    UserConfigUser root;
    root.groupId = 1;
    root.name = u"rootuser";
    root.password = G2Secret(u"Root-pass-41");
    UserConfigUser op;
    op.groupId = 2;
    op.name = u"nightshift";
    op.password = G2Secret(u"Op-pass-77");
    set.userConfig.users = {root, op};

    for (bool secrets : {false, true}) {
        SCOPED_TRACE(secrets ? "secrets asked" : "no secrets");
        G2XmlArchive xml;
        // Whether password text goes into the XML follows this flag; every other exclusion holds
        // either way.
        xml.setTakesSecrets(secrets);
        xml.writeObject(1, set, u"ConfigurationSet");
        const std::string text = xml.toXml();
        EXPECT_NE(text.find("nightshift"), std::string::npos) << text;
        EXPECT_NE(text.find("Operators"), std::string::npos) << text;
        EXPECT_EQ(text.find("Op-pass-77") != std::string::npos, secrets) << text;
        // The group with hasAllMask, and the user in it, are left out of the XML in both passes.
        EXPECT_EQ(text.find("rootuser"), std::string::npos) << text;
        EXPECT_EQ(text.find("Everything"), std::string::npos) << text;
        EXPECT_EQ(text.find("Root-pass-41"), std::string::npos) << text;
    }
    // The binary form carries them all.
    ConfigurationSet back;
    readArchive(archiveOf(set), back);
    EXPECT_EQ(back.userConfig.userGroups.size(), 2u);
    ASSERT_EQ(back.userConfig.users.size(), 2u);
    // The binary read restores the excluded user with its password.
    EXPECT_TRUE(back.userConfig.users[0].password == root.password);
}

// The expected part lists stop where kSectionPartLimit in FullSet.h stops: sections 3 and 4 at 4
// parts, 6 and 9 at 3, and 21 at 1. Display (10) is listed bare as a flat section.
TEST(ConfigSetSections, WithoutACategoryListTheSectionsPartsAreLookedForUpToTheirLimits) {
    // Nested parts up to two past each limit; the lists of the flat sections
    // are empty lists.
    const auto parts = [](int last) {
        // Adds empty nested paths tagged 1 through last. For example, parts(6) gives six empty
        // parts.
        return [last](ArchiveBuilder& s) {
            for (int j = 1; j <= last; ++j) s.path(static_cast<std::uint8_t>(j), [](ArchiveBuilder&) {});
        };
    };
    const Bytes bytes = ArchiveBuilder()
                            .path(3, parts(6))
                            .path(4, parts(6))
                            .path(6, [](ArchiveBuilder& s) { s.count(1, 0).count(2, 0).path(3, [](ArchiveBuilder&) {}).u8(4, 0).u8(5, 0); })
                            .path(9, [](ArchiveBuilder& s) { s.u16(1, 6).count(2, 0).count(3, 0).u8(4, 0).u8(5, 0); })
                            .path(10, [](ArchiveBuilder& s) { s.u16(3, 30).u8(4, 2); })
                            .path(21, parts(3))
                            .bytes();
    ConfigurationSet set;
    readArchive(bytes, set);
    EXPECT_EQ(show(set.configurationCategory.subCategories), "3{1,2,3,4} 4{1,2,3,4} 6{1,2,3} 9{1,2,3} 10 21{1}");
    // The flat display section's items are read as values, not taken as parts.
    EXPECT_EQ(set.displayConfig.cameraInfoDwellTime, 30);
    EXPECT_EQ(set.displayConfig.primaryDisplaySequenceMode, 2);
    EXPECT_EQ(set.alarmOutConfig.dwellTime, 6);
    EXPECT_EQ(set.systemConfig.subCategories, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(set.clientIndependentConfig.subCategories, (std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace OvixTest
