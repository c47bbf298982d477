// The section base and the walk over a section's bound parts, the setup
// versions and the schedule item base.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/remote/RemoteControlConfig.h"
#include "config/set/BaseConfig.h"
#include "config/set/ConfigLayout.h"
#include "config/set/GeneralScheduleItem.h"
#include "config/set/SetupVersion.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// A category-driven section with two parts: sub-category 1 and 2.
class DrivenSection : public G2Record<DrivenSection>, public BaseConfig {
public:
    // recordLayout describes the section's archive, and partsLayout describes the level of parts
    // keyed by sub-category id.
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    // The argument becomes the section's version, which a later test checks as 7.
    DrivenSection() : BaseConfig(7) {}

    PortDevice port;
    RdsConfig display;
};

const G2RecordLayout& DrivenSection::partsLayout() {
    using C = DrivenSection;
    using namespace G2RecordKit;
    // The tags equal the sub-category ids a binding names: 1 selects port and 2 selects display.
    static constexpr G2RecordField kParts[] = {
        record<&C::port>(1).named(u"Port"),
        record<&C::display>(2).named(u"Display"),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"DrivenSection", kParts, G2RecordLayout::kNamedRows);
    return kLevel;
}

const G2RecordLayout& DrivenSection::recordLayout() {
    using C = DrivenSection;
    // The whole record is a single field that walks the section's subCategories over partsLayout,
    // so only listed parts are written or read.
    static constexpr G2RecordField kFields[] = {boundParts<C>(&C::partsLayout)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"DrivenSection", kFields, kConfigRecord);
    return kLayout;
}

// Seed 0 leaves both parts at their defaults. A bound section gets categoryType 3, and an unbound
// one gets 255.
DrivenSection boundTo(std::optional<std::vector<std::uint8_t>> subCategories, int seed = 0) {
    DrivenSection section;
    if (seed != 0) {
        makeDirty(section.port, PortDevice::recordLayout(), seed);
        makeDirty(section.display, RdsConfig::recordLayout(), seed);
    }
    section.categoryType = subCategories ? 3 : 255;
    section.subCategories = std::move(subCategories);
    return section;
}

using Ids = std::vector<std::uint8_t>;

TEST(ConfigSet, TheWalkWritesTheBoundPartsInTheirOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> bound;
        std::vector<std::string> tree;  // the nodes of the tree form at the section's level
    };
    // Ids with no field in partsLayout (9, 0, 255) produce nothing. With {1, 2, 1}, each part is
    // expected once, in the order first named.
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"bound to no sub-category", Ids{}, {}},
        {"[2, 1]", Ids{2, 1}, {"2 Display PATH", "1 Port PATH"}},
        {"[1]", Ids{1}, {"1 Port PATH"}},
        {"unknown ids skipped", Ids{9, 2, 0, 255}, {"2 Display PATH"}},
        {"a repeated id written twice in place", Ids{1, 2, 1}, {"1 Port PATH", "2 Display PATH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrivenSection section = boundTo(c.bound, 4);
        std::vector<std::string> levels;
        for (const TreeNode& node : treeNodesOf(section)) {
            // Keeps only the section's own level; nodes with a '/' lie inside a part.
            if (node.path.find('/') == std::string::npos) levels.push_back(node.line());
        }
        EXPECT_EQ(levels, c.tree);
        std::vector<int> tags;
        // std::stoi reads the leading tag of each line, so "2 Display PATH" gives 2.
        for (const std::string& line : c.tree) tags.push_back(std::stoi(line));
        EXPECT_EQ(rootTags(archiveOf(section)), tags);
    }
}

TEST(ConfigSet, TheWalkReadsOnlyTheBoundParts) {
    const DrivenSection source = boundTo(Ids{1, 2}, 4);
    const Bytes both = archiveOf(source);
    struct Case {
        const char* name;
        std::optional<Ids> bound;
        bool port;
        bool display;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, false, false},
        {"[2]", Ids{2}, false, true},
        {"[2, 1]", Ids{2, 1}, true, true},
        {"[1, 1]", Ids{1, 1}, true, false},
        {"[7]", Ids{7}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No seed is given, so an unread part stays equal to its default and the second pair of
        // checks can tell it from a read one.
        DrivenSection target = boundTo(c.bound);
        readArchive(both, target);
        EXPECT_EQ(target.port == source.port, c.port);
        EXPECT_EQ(target.port == PortDevice(), !c.port);
        EXPECT_EQ(target.display == source.display, c.display);
        EXPECT_EQ(target.display == RdsConfig(), !c.display);
    }
    // A bound part whose item is absent keeps its value.
    DrivenSection target = boundTo(Ids{1, 2}, 6);
    const DrivenSection before = target;
    readArchive(archiveOf(boundTo(Ids{1}, 4)), target);
    EXPECT_TRUE(target.display == before.display);
    EXPECT_TRUE(target.port == source.port);
}

TEST(ConfigSet, BoundSectionsGoThroughTreeAndXmlAndCompareByTheirParts) {
    const DrivenSection sent = boundTo(Ids{2, 1}, 4);
    const Bytes bytes = archiveOf(sent);
    // The target is bound before the read, because the walk reads only bound parts.
    DrivenSection fromXml = boundTo(Ids{2, 1});
    readXml(xmlOf(sent), fromXml);
    EXPECT_TRUE(fromXml == sent);
    EXPECT_EQ(archiveOf(fromXml), bytes);
    DrivenSection other = sent;
    other.display.guiHeight += 1;
    EXPECT_FALSE(other == sent);
    // A section's version and binding are no part of its archive.
    EXPECT_EQ(sent.version, 7u);
}

TEST(ConfigSet, SetupVersionWritesItsTagsInItsOwnOrder) {
    std::vector<int> tags = rootTags(archiveOf(SetupVersion()));
    // Tag 2 comes before 1 and 17 before 16. Tags 5 and 12 are never written, so there are 17 tags
    // for 19 fields.
    EXPECT_EQ(tags, (std::vector<int>{2, 1, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14, 15, 17, 16, 18, 19}));
    const std::vector<std::string> tree = treeLinesOf(SetupVersion());
    EXPECT_EQ(tree.front(), "2 CameraConfigVersion UINT32");
    // Index 14 is the fifteenth entry, which in the order above is tag 16.
    EXPECT_EQ(tree[14], "16 VAConfigVersion UINT32");
}

TEST(ConfigSet, SetupVersionReads) {
    struct Case {
        const char* name;
        Bytes archive;
        std::function<void(SetupVersion&)> expect;  // from the defaults
    };
    const Case cases[] = {
        {"only tag 3 = 20", ArchiveBuilder().u32(3, 20).bytes(), [](SetupVersion& v) { v.networkConfigVersion = 20; }},
        {"nothing", ArchiveBuilder().bytes(), [](SetupVersion&) {}},
        {"unused tags 5 and 12 ignored", ArchiveBuilder().u32(5, 9).u32(12, 9).bytes(), [](SetupVersion&) {}},
        {"17 and 16", ArchiveBuilder().u32(16, 4).u32(17, 5).bytes(),
         [](SetupVersion& v) {
             v.vaConfigVersion = 4;
             v.thirdPartyConfigVersion = 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupVersion read;
        readArchive(c.archive, read);
        SetupVersion expected;
        c.expect(expected);
        EXPECT_TRUE(read == expected) << describe(read, SetupVersion::recordLayout());
    }
    // The event and ONVIF versions never travel.
    SetupVersion sent = dirty<SetupVersion>(2);
    SetupVersion back;
    readArchive(archiveOf(sent), back);
    // 2 and 1 are the defaults of eventVersion and onvifVersion in SetupVersionDefaults, so back
    // kept its own values instead of the seeded ones.
    EXPECT_EQ(back.eventVersion, 2u);
    EXPECT_EQ(back.onvifVersion, 1u);
    EXPECT_EQ(back.networkConfigVersion, sent.networkConfigVersion);
    // 17 is 19 fields minus the two that stay in memory.
    EXPECT_EQ(rootTags(archiveOf(sent)).size(), 17u);
}

TEST(ConfigSet, SetupVersionDefaults) {
    const SetupVersion v;
    const std::uint32_t values[] = {v.systemConfigVersion, v.cameraConfigVersion, v.networkConfigVersion,
                                    v.userConfigVersion, v.accountModifyVersion, v.audioConfigVersion,
                                    v.alarmOutConfigVersion, v.displayConfigVersion, v.remoteControlConfigVersion,
                                    v.eventVersion, v.recordingConfigVersion, v.videoConfigVersion,
                                    v.audioAlarmConfigVersion, v.onvifVersion, v.onvifSetupVersion,
                                    v.thirdPartyConfigVersion, v.vaConfigVersion, v.externalDeviceConfigVersion,
                                    v.clientIndependentConfigVersion};
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(values), std::end(values)),
              (std::vector<std::uint32_t>{1, 1, 17, 1, 1, 2, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 1, 1}));
}

// A schedule item of a section: its own item first, the base's after.
class ChannelScheduleItem : public G2Record<ChannelScheduleItem, GeneralScheduleItem> {
public:
    static const G2RecordLayout& recordLayout();
    std::uint8_t channel = 0;
};

const G2RecordLayout& ChannelScheduleItem::recordLayout() {
    using C = ChannelScheduleItem;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {uint8<&C::channel>(1).named(u"Channel")};
    // kBaseAfter puts the base's items (253 to 255) after the record's own. The next test checks
    // that order in the tree form.
    static constexpr G2RecordLayout kLayout = layoutOf<C>(
        u"ChannelScheduleItem", kFields,
        G2RecordLayout::kNamedRows | G2RecordLayout::kNoRawForm | G2RecordLayout::kBaseAfter);
    return kLayout;
}

TEST(ConfigSet, ScheduleItemsWriteTheBaseAfterTheirOwnItems) {
    EXPECT_EQ(treeLinesOf(ChannelScheduleItem()),
              (std::vector<std::string>{"1 Channel UINT8", "253 Day UINT8", "254 Begin UINT32", "255 End UINT32"}));
    const GeneralScheduleItem base;
    // A new item's day is 255, and a read without Day keeps it.
    EXPECT_EQ(base.day, 255);
    EXPECT_EQ(base.begin, 0u);
    EXPECT_EQ(base.end, 0u);
}

TEST(ConfigSet, ScheduleItemReadsKeepAbsentFields) {
    struct Case {
        const char* name;
        Bytes archive;
        int day;
        std::uint32_t begin;
        std::uint32_t end;
    };
    const Case cases[] = {
        {"no Day: a new item keeps 255", ArchiveBuilder().u32(254, 60).u32(255, 120).bytes(), 255, 60, 120},
        {"only Day", ArchiveBuilder().u8(253, 3).bytes(), 3, 0, 0},
        {"nothing", ArchiveBuilder().bytes(), 255, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelScheduleItem item;
        readArchive(c.archive, item);
        EXPECT_EQ(item.day, c.day);
        EXPECT_EQ(item.begin, c.begin);
        EXPECT_EQ(item.end, c.end);
    }
    ChannelScheduleItem item;
    item.channel = 4;
    item.day = 2;
    item.begin = 10;
    item.end = 20;
    const ChannelScheduleItem copy = item;
    EXPECT_TRUE(copy == item);
    EXPECT_EQ(copy.day, 2);
    // reset restores only the schedule base's day, begin and end; channel keeps 4.
    item.reset();
    EXPECT_EQ(item.day, 255);
    EXPECT_EQ(item.begin, 0u);
    EXPECT_EQ(item.end, 0u);
    EXPECT_EQ(item.channel, 4);
}

TEST(ConfigSet, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<SetupVersion>("SetupVersion",
                                [](SetupVersion& v) {
                                    // Memory-only: they never travel.
                                    v.eventVersion = 2;
                                    // These pin the two memory-only fields to their defaults (2
                                    // and 1), which a read leaves as they are, so the compared
                                    // values match after transit.
                                    v.onvifVersion = 1;
                                }),
        roundTrip<GeneralScheduleItem>("GeneralScheduleItem"),
        roundTrip<ChannelScheduleItem>("ChannelScheduleItem"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    const Bytes versions = archiveOf(dirty<SetupVersion>(2));
    // The tree must rebuild each seeded archive byte for byte.
    EXPECT_EQ(throughTree(versions, SetupVersion::recordLayout().create), versions);
    const Bytes item = archiveOf(dirty<ChannelScheduleItem>(2));
    EXPECT_EQ(throughTree(item, ChannelScheduleItem::recordLayout().create), item);
}

}  // namespace
}  // namespace OvixTest
