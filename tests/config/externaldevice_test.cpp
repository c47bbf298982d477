// The external-device section: its one bound part, the sensor's security
// record with its byte-sized modes and in-place area lists, the Wi-Fi
// network's fixed MAC address and raw name, the users with their secrets and
// personal details, and round trips.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/externaldevice/ExternalDeviceConfig.h"
#include "core/archive/G2Archive.h"
#include "core/archive/G2XmlArchive.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using SsId = UwbWifi::SsId;

// Returns the bytes stored under the given tag at the archive's root, or an empty vector when the
// tag is absent or its count is zero; the empty check keeps a zero-length read from being issued
// through data() of an empty vector.
Bytes u8sOf(const Bytes& archive, std::uint8_t tag) {
    Bytes values;
    onArchive(archive, [&](G2Archive& a) {
        if (!a.hasItem(tag)) return;
        values.resize(a.readArrayCount(tag));
        if (!values.empty()) a.readUInt8Array(tag, values.data(), 0, 0);
    });
    return values;
}

// Linear search for an exact, whole-line match, so a prefix or a substring of a tree line never
// counts.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The sensor part (root tag 1) is written and read only when subCategories contains 1. Position
// does not matter, since "[3, 1]" binds while "[2, 3]" does not, and an unset list binds nothing.
// An unbound section also ignores tag 1 on read and keeps its own uwbConfig.
TEST(ConfigExternalDevice, TheSensorPartTravelsOnlyWhenBoundToIt) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[2, 3]", Ids{2, 3}, {}},
        {"[3, 1]", Ids{3, 1}, {1}},
    };
    // Seed 2 and a binding to 1 give an archive that carries tag 1, with values that differ from
    // the seed-5 sections read into below.
    ExternalDeviceConfig full = dirty<ExternalDeviceConfig>(2);
    full.subCategories = Ids{1};
    const Bytes all = archiveOf(full);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExternalDeviceConfig section = dirty<ExternalDeviceConfig>(5);
        section.subCategories = c.ids;
        EXPECT_EQ(rootTags(archiveOf(section)), c.tags);
        // Kept so the unbound cases can show that reading the full archive changed nothing.
        const ExternalDeviceConfig before = section;
        readArchive(all, section);
        EXPECT_TRUE(section.uwbConfig == (c.tags.empty() ? before.uwbConfig : full.uwbConfig));
    }
}

TEST(ConfigExternalDevice, SecurityModesTravelAsBytesAndResetWhenAbsent) {
    UwbSecurity security = dirty<UwbSecurity>(3);
    // Only the low byte of each mode is written: 300 becomes 300 - 256 = 44, and -1 becomes 0xFF,
    // read back as 255 rather than -1.
    security.mode = 300;
    security.useGps = -1;
    onArchive(archiveOf(security), [](G2Archive& archive) {
        std::uint8_t mode = 0;
        std::uint8_t useGps = 0;
        archive.readUInt8(1, mode);
        archive.readUInt8(6, useGps);
        EXPECT_EQ(mode, 44);
        EXPECT_EQ(useGps, 255);
    });
    // A byte read back is zero-extended.
    UwbSecurity back;
    readArchive(archiveOf(security), back);
    EXPECT_EQ(back.mode, 44);
    EXPECT_EQ(back.useGps, 255);
    // From an empty level: the five modes become 0, every other field keeps.
    UwbSecurity expected = security;
    // Reading an empty archive resets these five byte-sized modes and leaves every other field as
    // it was.
    expected.mode = expected.privacyMode = expected.autoPrivacyMode = expected.autoJudgeMode = expected.useGps = 0;
    readArchive(ArchiveBuilder().bytes(), security);
    EXPECT_TRUE(security == expected) << describe(security, UwbSecurity::recordLayout());
    // Tag 18 goes between 11 and 12.
    EXPECT_EQ(rootTags(archiveOf(UwbSecurity())), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 11, 18, 12, 13, 14, 15, 16, 17}));
}

// Each of the nine root tags holds one action record as a nested path, named per event kind in the
// tree form.
TEST(ConfigExternalDevice, ActionsAreTheEventActionRecordPerEventKind) {
    UwbSecurityAction actions = dirty<UwbSecurityAction>(4);
    EXPECT_EQ(rootTags(archiveOf(actions)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const std::vector<std::string> tree = treeLinesOf(UwbSecurityAction());
    for (const char* line : {"1 Guard PATH", "5 Emergency PATH", "8 UwbModuleBad PATH", "9 AutoJudge PATH"})
        EXPECT_TRUE(has(tree, line)) << line;
    // A different seed makes the read visibly overwrite the seed-4 values.
    const UwbSecurityAction source = dirty<UwbSecurityAction>(9);
    readArchive(archiveOf(source), actions);
    EXPECT_TRUE(actions == source);
    // Absent items leave their records as they are (an action record's own
    // resets apply only inside an item that is there).
    readArchive(ArchiveBuilder().bytes(), actions);
    EXPECT_TRUE(actions == source);
}

// The stored count sets the list's new length. Existing elements are read over rather than
// rebuilt, so fields missing from an element keep their old values. In these archives the builder
// puts the first element under tag 2 and the second under tag 3.
TEST(ConfigExternalDevice, ListsAreReadInPlace) {
    // Two stored areas into a list of three: the first two are read over
    // (an area without tag 4 keeps its colour), the third goes.
    UwbSecurity security;
    security.detectArea.resize(3);
    for (std::size_t i = 0; i < 3; ++i) {
        // Colours 10, 11 and 12 tell the elements apart. Element 0 keeps 10 because its stored
        // path has no tag 4, while element 1 takes the stored 7.
        security.detectArea[i].color = 10 + i;
        security.detectArea[i].name = u"old";
    }
    readArchive(ArchiveBuilder()
                    .count(8, 2,
                           [](ArchiveBuilder& in) {
                               in.path(2, [](ArchiveBuilder& e) { e.text(2, u"new"); })
                                   .path(3, [](ArchiveBuilder& e) { e.u32(4, 7); });
                           })
                    .bytes(),
                security);
    ASSERT_EQ(security.detectArea.size(), 2u);
    EXPECT_EQ(security.detectArea[0].name, G2String(u"new"));
    EXPECT_EQ(security.detectArea[0].color, 10u);
    EXPECT_EQ(security.detectArea[1].name, G2String(u"old"));
    EXPECT_EQ(security.detectArea[1].color, 7u);

    // One stored user into a list of three: the first is read over.
    UwbUserList users;
    users.userList.resize(3);
    // The stored user carries only tag 1 (the id), so this value shows the element was read in
    // place and not replaced by a default.
    users.userList[0].refreshTime = 9;
    readArchive(ArchiveBuilder()
                    .count(1, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.text(1, u"u"); }); })
                    .bytes(),
                users);
    ASSERT_EQ(users.userList.size(), 1u);
    EXPECT_EQ(users.userList[0].id, G2String(u"u"));
    EXPECT_EQ(users.userList[0].refreshTime, 9u);
}

// Before every read the fixed six-byte address is zeroed, and then at most six stored bytes are
// copied in. The 9s set up in each case prove the zeroing: three stored bytes leave the tail at 0,
// and eight keep only the first six.
TEST(ConfigExternalDevice, TheMacAddressIsSixBytesZeroedBeforeEveryRead) {
    struct Case {
        const char* name;
        Bytes archive;
        std::array<std::uint8_t, 6> mac;
    };
    const Case cases[] = {
        {"no tag 2", ArchiveBuilder().bytes(), {0, 0, 0, 0, 0, 0}},
        {"three bytes", ArchiveBuilder().u8s(2, {1, 2, 3}).bytes(), {1, 2, 3, 0, 0, 0}},
        {"six bytes", ArchiveBuilder().u8s(2, {1, 2, 3, 4, 5, 6}).bytes(), {1, 2, 3, 4, 5, 6}},
        {"eight bytes keep the first six", ArchiveBuilder().u8s(2, {1, 2, 3, 4, 5, 6, 7, 8}).bytes(),
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SsId ssId;
        ssId.macAddress = {9, 9, 9, 9, 9, 9};
        readArchive(c.archive, ssId);
        EXPECT_EQ(ssId.macAddress, c.mac);
    }
    // A default SsId still writes six zero bytes under tag 2 rather than leaving the item out.
    EXPECT_EQ(u8sOf(archiveOf(SsId()), 2), Bytes(6, 0));
}

// Tag 5 is written even when nothing is held. With an empty rawId it carries the UTF-8 of id, so
// "été" becomes C3 A9 't' C3 A9. Once rawId holds bytes, those are written as they are and id is
// not used.
TEST(ConfigExternalDevice, TheRawNameIsAlwaysWritten) {
    struct Case {
        const char* name;
        G2String id;
        Bytes rawId;
        Bytes written;
    };
    const Case cases[] = {
        {"both empty: an empty array", u"", {}, {}},
        {"the name's UTF-8", u"\u00e9t\u00e9", {}, {0xC3, 0xA9, 't', 0xC3, 0xA9}},
        {"the raw bytes held", u"name", {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SsId ssId;
        ssId.id = c.id;
        ssId.rawId = c.rawId;
        const Bytes bytes = archiveOf(ssId);
        // Checked directly so the "both empty" case cannot pass through u8sOf's empty result for a
        // missing tag.
        onArchive(bytes, [](G2Archive& archive) { EXPECT_TRUE(archive.hasItem(5)); });
        EXPECT_EQ(u8sOf(bytes, 5), c.written);
        // Read back, the raw name holds what was sent, so a second write sends
        // the same bytes.
        SsId back;
        readArchive(bytes, back);
        EXPECT_EQ(back.rawId, c.written);
        // Because back.rawId already holds the written bytes, writing back takes the raw path and
        // repeats the archive byte for byte.
        EXPECT_EQ(archiveOf(back), bytes);
    }
    // The tree form also gets an array of zero elements, not an empty node.
    EXPECT_TRUE(has(treeLinesOf(SsId()), "5 RawId UINT8[0]"));
    // Without tag 5 the raw name ends empty.
    SsId held;
    // Pre-filled so the test can show that reading without tag 5 clears the raw name instead of
    // keeping it.
    held.rawId = {1, 2, 3};
    readArchive(ArchiveBuilder().bytes(), held);
    EXPECT_TRUE(held.rawId.empty());
}

// The authorisation ints (tags 5, 6 and 9) reset to 0 whenever they are absent, each on its own.
// The identifier arrays (tags 7 and 8) keep their values when absent and are replaced when
// present, and a stored count of zero empties DeviceId.
TEST(ConfigExternalDevice, UserReads) {
    struct Case {
        const char* name;
        Bytes archive;
        std::int32_t authCam, authPush, mobileType;
        Bytes deviceId, appId;
    };
    const Case cases[] = {
        {"nothing: the authorisations become 0, the identifiers keep",
         ArchiveBuilder().bytes(), 0, 0, 0, {7}, {8}},
        {"only AuthCam: AuthPush and MobileType still 0", ArchiveBuilder().i32(5, 3).bytes(), 3, 0, 0, {7}, {8}},
        {"every item", ArchiveBuilder().i32(5, 3).i32(6, 4).i32(9, 5).u8s(7, {1}).u8s(8, {2, 2}).bytes(), 3, 4, 5,
         {1}, {2, 2}},
        {"an empty DeviceId empties it", ArchiveBuilder().count(7, 0).bytes(), 0, 0, 0, {}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed 3 fills every field, and the two identifiers are then set to known single values
        // that the cases can expect back.
        UwbUser user = dirty<UwbUser>(3);
        user.deviceId = {7};
        user.appId = {8};
        readArchive(c.archive, user);
        EXPECT_EQ(user.authCam, c.authCam);
        EXPECT_EQ(user.authPush, c.authPush);
        EXPECT_EQ(user.mobileType, c.mobileType);
        EXPECT_EQ(user.deviceId, c.deviceId);
        EXPECT_EQ(user.appId, c.appId);
    }
}

// The binary form leaves empty lists out entirely, so a default UwbUserList writes no root tags at
// all. The tree form still shows each list as an ARRAY[0] node. A default UwbWifi writes only tags
// 2 and 3 for the same reason.
TEST(ConfigExternalDevice, EmptyListsLeaveEmptyNodesOnlyInTheTreeForm) {
    EXPECT_EQ(rootTags(archiveOf(UwbUserList())), (std::vector<int>{}));
    EXPECT_EQ(treeLinesOf(UwbUserList()),
              (std::vector<std::string>{"1 UserList ARRAY[0]", "2 CrtNo ARRAY[0]", "3 ContractNo ARRAY[0]"}));
    const std::vector<std::string> security = treeLinesOf(UwbSecurity());
    for (const char* line : {"8 DetectArea ARRAY[0]", "9 PetArea ARRAY[0]", "10 BabyArea ARRAY[0]"})
        EXPECT_TRUE(has(security, line)) << line;
    EXPECT_TRUE(has(treeLinesOf(UwbUser()), "7 DeviceId ARRAY[0]"));
    EXPECT_TRUE(has(treeLinesOf(UwbWifi()), "1 SsIdList ARRAY[0]"));
    EXPECT_EQ(rootTags(archiveOf(UwbWifi())), (std::vector<int>{2, 3}));
    EXPECT_TRUE(has(treeLinesOf(UwbWifi()), "3 InterfaceConfig PATH"));
}

// describe masks passwords, email, phone and GPS coordinates. "0.25" also covers the printed
// -0.25. Email is hidden only there, since the XML export checked below still contains it.
TEST(ConfigExternalDevice, SecretsAndPersonalDetailsStayHidden) {
    UwbConfig config;
    UwbUser user;
    user.password = G2Secret(u"user-pass");
    user.email = u"a@b.example";
    user.phone = u"555-0100";
    config.userList.userList = {user};
    config.wifi.info.password = G2Secret(u"wifi-pass");
    config.security.gpsInfo.latitude = 51.5;
    config.security.gpsInfo.longitude = -0.25;
    const std::string text = describe(config, UwbConfig::recordLayout());
    for (const char* hidden : {"user-pass", "wifi-pass", "a@b.example", "555-0100", "51.5", "0.25"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    // The binary form carries the passwords; the export leaves them out.
    UwbConfig back;
    // The binary round trip restores everything, passwords included, so both secrets must come
    // back equal.
    readArchive(archiveOf(config), back);
    EXPECT_TRUE(back == config);
    const std::string xml = xmlOf(config);
    EXPECT_EQ(xml.find("Password"), std::string::npos);
    EXPECT_NE(xml.find("Email"), std::string::npos);
}

// Each named record type goes through every form that check() covers, and SCOPED_TRACE names the
// failing type.
TEST(ConfigExternalDevice, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<UwbUserInfo>("UwbUserInfo"),
        roundTrip<UwbGpsInfo>("UwbGpsInfo"),
        roundTrip<UwbDetectionArea>("UwbDetectionArea"),
        roundTrip<UwbSecurityAction>("UwbSecurityAction"),
        roundTrip<UwbSecurity>("UwbSecurity"),
        roundTrip<SsId>("UwbWifi::SsId"),
        roundTrip<UwbWifi::Info>("UwbWifi::Info"),
        roundTrip<UwbWifi>("UwbWifi"),
        roundTrip<UwbUser>("UwbUser"),
        roundTrip<UwbUserList>("UwbUserList"),
        roundTrip<UwbConfig>("UwbConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // Through XML with secrets asked for, the bound section comes back whole.
    ExternalDeviceConfig sent = dirty<ExternalDeviceConfig>(3);
    sent.subCategories = Ids{1};
    // Guards that the seed produced at least one user, so a user password really goes through the
    // XML.
    ASSERT_FALSE(sent.uwbConfig.userList.userList.empty());
    G2XmlArchive out;
    out.setTakesSecrets(true);
    sent.write(out);
    G2XmlArchive in;
    in.setTakesSecrets(true);
    in.fromXml(out.toXml());
    ExternalDeviceConfig back;
    // Set before reading because an unbound section skips the sensor part, as the first test
    // shows.
    back.subCategories = sent.subCategories;
    back.read(in);
    EXPECT_TRUE(back == sent) << describe(back, ExternalDeviceConfig::recordLayout());
    // Equal binary archives also confirm that nothing from the XML path altered the values as the
    // binary form sees them.
    EXPECT_EQ(archiveOf(back), archiveOf(sent));
}

}  // namespace
}  // namespace OvixTest
