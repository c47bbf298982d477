// The system section: the walk over its bound parts, the password-recovery
// map's read rules, the order and keys of its records, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/system/SystemConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using Recovery = SystemConfigPasswordRecovery;

// Builds a recovery entry from its three texts, in sms, email, country order.
Recovery::Info info(const char16_t* sms, const char16_t* email, const char16_t* country) {
    Recovery::Info i;
    i.smsNumber = sms;
    i.email = email;
    i.countryCode = country;
    return i;
}

// The whole section is seeded first and the binding is set afterwards, so the seed does not depend
// on the ids.
SystemConfig bound(std::optional<Ids> ids, int seed) {
    SystemConfig section;
    makeDirty(section, SystemConfig::recordLayout(), seed);
    section.categoryType = ids ? 3 : 255;
    section.subCategories = std::move(ids);
    return section;
}

TEST(ConfigSystem, OnlyTheBoundPartsTravelInTheBoundOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[4, 1]", Ids{4, 1}, {4, 1}},
        {"unknown ids passed over", Ids{5, 0, 2}, {2}},
        {"all", Ids{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SystemConfig section = bound(c.ids, 2);
        EXPECT_EQ(rootTags(archiveOf(section)), c.tags);
    }
    const Bytes all = archiveOf(bound(Ids{1, 2, 3, 4}, 2));
    // Unbound, a read changes nothing; bound to [3], only the power part.
    SystemConfig unbound = bound(std::nullopt, 5);
    const SystemConfig before = unbound;
    // Unbound, the read changes nothing even though the archive carries all four parts.
    readArchive(all, unbound);
    EXPECT_TRUE(unbound == before);
    SystemConfig power = bound(Ids{3}, 5);
    const SystemConfig powerBefore = power;
    readArchive(all, power);
    EXPECT_TRUE(power.general == powerBefore.general);
    // The power part now equals seed-2 power. bound(Ids{}, 2) seeds the same way and only its
    // binding differs.
    EXPECT_TRUE(power.power == bound(Ids{}, 2).power);
}

TEST(ConfigSystem, RecordsWriteTheirItemsInTheirOrderWithTheirKeys) {
    EXPECT_EQ(treeLinesOf(SystemConfigNtp()),
              (std::vector<std::string>{"1 NtpServer PATH", "1/2 TEXT", "2 Interval UINT16", "3 RunAsClient BOOL",
                                        "4 RunAsServer BOOL", "5 UseZemna BOOL"}));
    std::vector<std::string> general;
    for (const TreeNode& node : treeNodesOf(SystemConfigGeneral())) {
        if (node.path.find('/') == std::string::npos) general.push_back(node.line());
    }
    EXPECT_EQ(general, (std::vector<std::string>{"1 SiteName PATH", "2 SystemId UINT32", "3 TimeZone PATH",
                                                 "4 Language UINT16", "5 TimeZoneType UINT8",
                                                 "6 TimeZoneLegacyId UINT32", "7 TimeZoneLegacyDst UINT8",
                                                 "8 SerialNumber PATH", "9 Note PATH", "10 DateFormat PATH",
                                                 "11 TimeFormat PATH"}));
    const SystemConfigGeneral defaults;
    EXPECT_EQ(defaults.language, 1);
    EXPECT_EQ(defaults.timeZoneType, 1);
    EXPECT_EQ(defaults.timeZoneLegacyId, 61u);
    EXPECT_EQ(defaults.timeZoneLegacyDst, 2);
    EXPECT_EQ(narrow(defaults.timeZone.id()), "Europe/London");
    EXPECT_EQ(treeLinesOf(SystemConfigPower()), (std::vector<std::string>{"1 DelayStart BOOL"}));
}

TEST(ConfigSystem, AbsentItemsKeepGeneralNtpAndPowerFields) {
    SystemConfigGeneral general = dirty<SystemConfigGeneral>(3);
    general.timeZone = G2TimeZone(u"Asia/Seoul", false);
    const SystemConfigGeneral before = general;
    // The archive carries only SystemId, so every other seeded field, including the Asia/Seoul
    // zone, must stay.
    readArchive(ArchiveBuilder().u32(2, 77).bytes(), general);
    SystemConfigGeneral expected = before;
    expected.systemId = 77;
    EXPECT_TRUE(general == expected) << describe(general, SystemConfigGeneral::recordLayout());
    SystemConfigGeneral fresh;
    readArchive(ArchiveBuilder().text(1, u"site").bytes(), fresh);
    // A read without a TimeZone item keeps the default zone.
    EXPECT_EQ(narrow(fresh.timeZone.id()), "Europe/London");
    SystemConfigNtp ntp = dirty<SystemConfigNtp>(2);
    const SystemConfigNtp ntpBefore = ntp;
    readArchive(ArchiveBuilder().bytes(), ntp);
    EXPECT_TRUE(ntp == ntpBefore);
}

TEST(ConfigSystem, PasswordRecoveryIsRebuiltFromBothListsOrFromNothing) {
    // Writes a count item (tag 4) holding the entries as objects tagged 2, 3 and so on, in list
    // order.
    const auto infos = [](ArchiveBuilder& b, std::initializer_list<Recovery::Info> list) -> ArchiveBuilder& {
        std::uint8_t n = 0;
        b.count(4, static_cast<std::uint32_t>(list.size()), [&](ArchiveBuilder& in) {
            for (const Recovery::Info& i : list) in.object(static_cast<std::uint8_t>(2 + n++), i);
        });
        return b;
    };
    struct Case {
        const char* name;
        std::function<Bytes()> archive;
        std::map<G2String, Recovery::Info> expected;
    };
    // The map is rebuilt only when the id list (tag 3) and the entry list match in length, pairing
    // them by position. Otherwise it ends empty. With ids b, a, b and entries 1, 2, 3, a gets
    // entry 2 and b's later entry 3 replaces entry 1.
    const Case cases[] = {
        {"nothing", [] { return ArchiveBuilder().bytes(); }, {}},
        {"two ids, three entries",
         [&] {
             ArchiveBuilder b;
             b.texts(3, {u"a", u"b"});
             return infos(b, {info(u"1", u"", u""), info(u"2", u"", u""), info(u"3", u"", u"")}).bytes();
         },
         {}},
        {"ids without entries", [] { return ArchiveBuilder().texts(3, {u"a"}).bytes(); }, {}},
        {"entries without ids",
         [&] {
             ArchiveBuilder b;
             return infos(b, {info(u"1", u"", u"")}).bytes();
         },
         {}},
        {"a repeated id keeps its last entry",
         [&] {
             ArchiveBuilder b;
             b.texts(3, {u"b", u"a", u"b"});
             return infos(b, {info(u"1", u"x", u"82"), info(u"2", u"y", u"1"), info(u"3", u"z", u"44")}).bytes();
         },
         {{u"a", info(u"2", u"y", u"1")}, {u"b", info(u"3", u"z", u"44")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recovery target;
        // No expected map holds "old", so each read replaces the map rather than merging into it.
        target.infos[u"old"] = info(u"9", u"old@example.org", u"1");
        readArchive(c.archive(), target);
        EXPECT_TRUE(target.infos == c.expected) << describe(target, Recovery::recordLayout());
    }
}

TEST(ConfigSystem, AnEmptyRecoveryMapWritesNothingInEitherForm) {
    EXPECT_TRUE(itemsOf(Recovery()).empty());
    EXPECT_TRUE(treeLinesOf(Recovery()).empty());
}

// Unlike the records above, an entry empties any text its item lacks instead of keeping it.
TEST(ConfigSystem, ARecoveryEntryEmptiesTheTextsItsItemLacks) {
    Recovery::Info entry = info(u"010", u"old@example.org", u"82");
    readArchive(ArchiveBuilder().text(2, u"new@example.org").bytes(), entry);
    EXPECT_TRUE(entry.smsNumber.isEmpty());
    EXPECT_EQ(narrow(entry.email), "new@example.org");
    EXPECT_TRUE(entry.countryCode.isEmpty());
}

TEST(ConfigSystem, RecoveryContactsAreConcealedInTheTextFormOnly) {
    Recovery recovery;
    recovery.infos[u"admin"] = info(u"0101234567", u"admin@example.org", u"82");
    const std::string text = describe(recovery, Recovery::recordLayout());
    EXPECT_EQ(text.find("0101234567"), std::string::npos) << text;
    EXPECT_EQ(text.find("admin@example.org"), std::string::npos) << text;
    // describe masks the contacts with "***", while the XML still carries them and reads back
    // equal.
    EXPECT_NE(text.find("***"), std::string::npos) << text;
    EXPECT_NE(xmlOf(recovery).find("admin@example.org"), std::string::npos);
    Recovery back;
    readXml(xmlOf(recovery), back);
    EXPECT_TRUE(back == recovery);
}

TEST(ConfigSystem, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<SystemConfigGeneral>("SystemConfigGeneral"),
        roundTrip<SystemConfigNtp>("SystemConfigNtp"),
        roundTrip<SystemConfigPower>("SystemConfigPower"),
        roundTrip<Recovery::Info>("SystemConfigPasswordRecovery::Info"),
        roundTrip<Recovery>("SystemConfigPasswordRecovery"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    const SystemConfig sent = bound(Ids{4, 1, 2, 3}, 3);
    SystemConfig back;
    // back is bound in a different order from sent and keeps categoryType 255, yet compares equal.
    // Equality goes by the parts, not the binding.
    back.subCategories = Ids{1, 2, 3, 4};
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, SystemConfig::recordLayout());
    SystemConfig fromXml;
    // Bound like sent, the XML read fills all four parts, and the archive of fromXml matches
    // sent's byte for byte.
    fromXml.subCategories = sent.subCategories;
    readXml(xmlOf(sent), fromXml);
    EXPECT_TRUE(fromXml == sent) << describe(fromXml, SystemConfig::recordLayout());
    EXPECT_EQ(archiveOf(fromXml), archiveOf(sent));
}

}  // namespace
}  // namespace OvixTest
