// The ONVIF and ONVIF-setup sections: the list holders, the resolution pairs,
// the profile entry's item order, the keyed profile map and the seven
// configuration tables with their read rules, the walk over the setup's
// bound parts, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/onvif/OnvifConfig.h"
#include "config/onvif/OnvifSetup.h"
#include "config/set/ConfigurationSet.h"
#include "core/object/G2Exception.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using VideoCapabilityItem = OnvifConfig::VideoCapability::VideoCapabilityItem;
using Resolutions = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
using SetupProfile = OnvifSetup::Profiles::ProfileItem;
using TextMap = std::map<G2String, G2String>;

// A default section has version 1 and writes all five holders, tags 1 to 5, in tag order. In the
// tree form each holder keeps a named node with an empty item array, so an empty list still shows
// up there.
TEST(ConfigOnvif, AnUnboundSectionWritesEveryHolder) {
    const OnvifConfig section;
    EXPECT_EQ(section.version, 1u);
    EXPECT_EQ(rootTags(archiveOf(section)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(treeLinesOf(section),
              (std::vector<std::string>{"1 Profile PATH", "1/1 Item ARRAY[0]", "2 VideoCapability PATH",
                                        "2/1 Item ARRAY[0]", "3 AudioCapability PATH", "3/1 Item ARRAY[0]",
                                        "4 VideoEncoder PATH", "4/1 Item ARRAY[0]", "5 AudioEncoder PATH",
                                        "5/1 Item ARRAY[0]"}));
}

TEST(ConfigOnvif, EntriesWriteTheirItemsInTheirOrderWithTheirKeys) {
    // The profile entry writes tag 5 before tag 4, so the expected tags follow the write order and
    // not the tag numbers: AudioToken goes out ahead of VideoToken.
    EXPECT_EQ(rootTags(archiveOf(OnvifConfig::Profile::ProfileItem())), (std::vector<int>{1, 2, 3, 5, 4}));
    std::vector<std::string> top;
    // A node whose path holds no slash is a top-level item. The nested lines of each PATH node are
    // dropped so the comparison sees only the entry's own items.
    for (const TreeNode& node : treeNodesOf(OnvifConfig::Profile::ProfileItem()))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    EXPECT_EQ(top, (std::vector<std::string>{"1 Changed BOOL", "2 Name PATH", "3 Token PATH", "5 AudioToken PATH",
                                             "4 VideoToken PATH"}));
    // Tag 1 of the audio capability entry has no name in its tree line, and the expected string
    // pins that exact form.
    EXPECT_EQ(treeLinesOf(OnvifConfig::AudioCapability::AudioCapabilityItem()),
              (std::vector<std::string>{"1 UINT8", "2 SampleRate ARRAY[0]", "3 BitRate ARRAY[0]"}));
    // No resolutions: neither array, not even an empty node.
    EXPECT_EQ(treeLinesOf(VideoCapabilityItem()),
              (std::vector<std::string>{"1 Codec UINT8", "4 QualityMin UINT8", "5 QualityMax UINT8",
                                        "6 IpsMin UINT8", "7 IpsMax UINT8"}));
    // With two resolution pairs both arrays appear, as tags 2 and 3 between tags 1 and 4. Each
    // array has length 2, one element per pair.
    VideoCapabilityItem item;
    item.resolutions = {{640, 480}, {320, 240}};
    EXPECT_EQ(rootTags(archiveOf(item)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(treeLinesOf(item)[1], "2 Width UINT16[2]");
    EXPECT_EQ(treeLinesOf(item)[2], "3 Height UINT16[2]");
}

// A read replaces the held pairs only when tags 2 and 3 both arrive with the same length. Widths
// and heights then pair by index: widths 1,2,3 with heights 4,5,6 give (1,4),(2,5),(3,6). A length
// mismatch, a single array or neither array keeps the held (1920,1080).
TEST(ConfigOnvif, ResolutionsAreReplacedOnlyByTwoArraysOfOneLength) {
    const Resolutions held = {{1920, 1080}};
    struct Case {
        const char* name;
        Bytes archive;
        Resolutions expected;
    };
    const Case cases[] = {
        {"three widths, two heights", ArchiveBuilder().u16s(2, {1, 2, 3}).u16s(3, {4, 5}).bytes(), held},
        {"three and three", ArchiveBuilder().u16s(2, {1, 2, 3}).u16s(3, {4, 5, 6}).bytes(), {{1, 4}, {2, 5}, {3, 6}}},
        {"widths only", ArchiveBuilder().u16s(2, {1}).bytes(), held},
        {"heights only", ArchiveBuilder().u16s(3, {1}).bytes(), held},
        {"neither", ArchiveBuilder().u8(1, 2).bytes(), held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoCapabilityItem item;
        // Every case starts from the same held pair, so a kept value can be told apart from one
        // that was read.
        item.resolutions = held;
        readArchive(c.archive, item);
        EXPECT_EQ(item.resolutions, c.expected);
    }
}

TEST(ConfigOnvif, HoldersReadTheirEntriesInPlace) {
    using Encoder = OnvifConfig::VideoEncoder::VideoEncoderItem;
    OnvifConfig::VideoEncoder four;
    for (int i = 0; i < 4; ++i) {
        Encoder& e = four.item.emplace_back();
        e.token = u"old";
        e.quality = static_cast<std::uint8_t>(10 + i);
    }
    // The list goes under tag 1 with a count of 2. The first entry sits at tag 2 and sets only tag
    // 6; the second sits at tag 3 and sets only the text at tag 2.
    readArchive(ArchiveBuilder().count(1, 2, [](ArchiveBuilder& in) {
                    in.path(2, [](ArchiveBuilder& e) { e.u8(6, 1); });
                    in.path(3, [](ArchiveBuilder& e) { e.text(2, u"new"); });
                }).bytes(),
                four);
    // The read cuts the holder from four entries to the two counted. The surviving entries keep
    // every item the archive leaves out. Entry 0 takes quality 1 but keeps token "old". Entry 1
    // keeps quality 11 (10 + 1) and takes token "new".
    ASSERT_EQ(four.item.size(), 2u);
    EXPECT_EQ(four.item[0].quality, 1);
    EXPECT_EQ(narrow(four.item[0].token), "old");
    EXPECT_EQ(four.item[1].quality, 11);
    EXPECT_EQ(narrow(four.item[1].token), "new");

    // An entry a read appends starts from the defaults.
    OnvifConfig::Profile profiles;
    // One entry already exists and is marked changed. Reading two entries keeps that first one as
    // it was and appends a second built from a default entry. So changed stays true on the first
    // entry and is false on the appended one.
    profiles.item.resize(1);
    profiles.item[0].changed = true;
    readArchive(ArchiveBuilder().count(1, 2, [](ArchiveBuilder& in) {
                    in.path(2, [](ArchiveBuilder& e) { e.text(2, u"first"); });
                    in.path(3, [](ArchiveBuilder& e) { e.text(2, u"second"); });
                }).bytes(),
                profiles);
    ASSERT_EQ(profiles.item.size(), 2u);
    EXPECT_TRUE(profiles.item[0].changed);
    EXPECT_FALSE(profiles.item[1].changed);
    EXPECT_EQ(narrow(profiles.item[1].name), "second");
}

// Fills a setup through makeDirty with the given seed, then binds it. With an id list it gets
// category 17 and that list; with no list it gets category 255 and no sub-categories.
OnvifSetup boundSetup(std::optional<Ids> ids, int seed) {
    OnvifSetup section;
    makeDirty(section, OnvifSetup::recordLayout(), seed);
    section.categoryType = ids ? 17 : 255;
    section.subCategories = std::move(ids);
    return section;
}

// Only listed ids that name a part are written, in the order of the list. So [3, 1] writes tag 3
// and then tag 1, [4, 5] names no part and writes nothing, and a setup with no list writes nothing
// at all.
TEST(ConfigOnvifSetup, OnlyTheBoundPartsTravelInTheBoundOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[3, 1]", Ids{3, 1}, {3, 1}},
        {"[4, 5]", Ids{4, 5}, {}},
        {"all", Ids{1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootTags(archiveOf(boundSetup(c.ids, 2))), c.tags);
    }
    // A default setup is unbound, so both its item list and its tree form are empty.
    EXPECT_TRUE(itemsOf(OnvifSetup()).empty());
    EXPECT_TRUE(treeLinesOf(OnvifSetup()).empty());
    // The archive "all" carries parts 1, 2 and 3 with the seed-2 values. An unbound target reads
    // none of them and still equals the copy taken before the read.
    const Bytes all = archiveOf(boundSetup(Ids{1, 2, 3}, 2));
    OnvifSetup unbound = boundSetup(std::nullopt, 5);
    const OnvifSetup before = unbound;
    readArchive(all, unbound);
    EXPECT_TRUE(unbound == before);
    // Bound to id 3 alone, the read takes the general part from the seed-2 archive, while the
    // profiles keep their seed-5 values. boundSetup(Ids{}, 2) serves only to supply the seed-2
    // general part for the comparison.
    OnvifSetup general = boundSetup(Ids{3}, 5);
    readArchive(all, general);
    EXPECT_TRUE(general.general == boundSetup(Ids{}, 2).general);
    EXPECT_TRUE(general.profiles == before.profiles);
}

TEST(ConfigOnvifSetup, TheProfileEntryAndGeneralPartWriteTheirItemsInTheirOrder) {
    // Tags 10 and 11 go out right after tag 6 and ahead of tags 7, 8 and 9. The tree lines below
    // follow the same order.
    EXPECT_EQ(rootTags(archiveOf(SetupProfile())), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11, 7, 8, 9}));
    std::vector<std::string> top;
    for (const TreeNode& node : treeNodesOf(SetupProfile()))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    EXPECT_EQ(top, (std::vector<std::string>{"1 Name PATH", "2 VideoSourceToken PATH", "3 AudioSourceToken PATH",
                                             "4 VideoEncoderToken PATH", "5 AudioEncoderToken PATH",
                                             "6 MetadataToken PATH", "10 PTZToken PATH",
                                             "11 VideoAnalyticsToken PATH", "7 IsDefault BOOL", "8 VideoId INT16",
                                             "9 AudioId INT16"}));
    // A read that carries only the name leaves videoId and audioId at their default of -1.
    SetupProfile fresh;
    readArchive(ArchiveBuilder().text(1, u"main").bytes(), fresh);
    EXPECT_EQ(fresh.videoId, -1);
    EXPECT_EQ(fresh.audioId, -1);
    // The general part writes Use and then EventType, and eventType defaults to 255.
    EXPECT_EQ(treeLinesOf(OnvifSetup::General()), (std::vector<std::string>{"1 Use BOOL", "2 EventType UINT8"}));
    EXPECT_EQ(OnvifSetup::General().eventType, 255);
    EXPECT_EQ(OnvifSetup().version, 1u);
}

// Builds a profile entry with only its name set. It serves both as a value to write and as the
// value expected back.
SetupProfile named(const char16_t* name) {
    SetupProfile p;
    p.name = name;
    return p;
}

// The map is keyed by token. Tag 1 holds the tokens in ascending order, so "A" comes before "B"
// even though "B" was inserted first. Tag 2 holds a count of 2 followed by the entries at tags 2
// and 3, in the same token order.
TEST(ConfigOnvifSetup, TheProfileMapGoesOutInTokenOrder) {
    OnvifSetup::Profiles profiles;
    profiles.profiles[u"B"] = named(u"b");
    profiles.profiles[u"A"] = named(u"a");
    const Bytes expected = ArchiveBuilder()
                               .texts(1, {u"A", u"B"})
                               .count(2, 2, [](ArchiveBuilder& in) {
                                   in.object(2, named(u"a"));
                                   in.object(3, named(u"b"));
                               })
                               .bytes();
    EXPECT_EQ(archiveOf(profiles), expected);
    // An empty map leaves nothing in either form.
    EXPECT_TRUE(itemsOf(OnvifSetup::Profiles()).empty());
    EXPECT_TRUE(treeLinesOf(OnvifSetup::Profiles()).empty());
}

TEST(ConfigOnvifSetup, EveryReadRebuildsTheProfileMap) {
    // Returns a filler that writes one profile entry per name, at tags counting up from 2. This
    // matches the entry layout written under the count.
    const auto entries = [](std::initializer_list<const char16_t*> names) {
        return [names](ArchiveBuilder& in) {
            std::uint8_t tag = 2;
            for (const char16_t* n : names) in.object(tag++, named(n));
        };
    };
    struct Case {
        const char* name;
        std::function<Bytes()> archive;
        std::map<G2String, SetupProfile> expected;
    };
    // Every target starts with an "old" entry, and no case keeps it, so each read clears the map
    // first. Tokens and entries of unequal number, tokens without entries, and an empty archive
    // all leave the map empty. With a repeated token the later entry wins, so "T" maps to "two".
    const Case cases[] = {
        {"two tokens, three entries",
         [&] { return ArchiveBuilder().texts(1, {u"A", u"B"}).count(2, 3, entries({u"a", u"b", u"c"})).bytes(); },
         {}},
        {"tokens only", [] { return ArchiveBuilder().texts(1, {u"A"}).bytes(); }, {}},
        {"nothing", [] { return ArchiveBuilder().bytes(); }, {}},
        {"a repeated token keeps the later entry",
         [&] { return ArchiveBuilder().texts(1, {u"T", u"T"}).count(2, 2, entries({u"one", u"two"})).bytes(); },
         {{u"T", named(u"two")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnvifSetup::Profiles target;
        target.profiles[u"old"] = named(u"old");
        readArchive(c.archive(), target);
        EXPECT_TRUE(target.profiles == c.expected) << describe(target, OnvifSetup::Profiles::recordLayout());
    }
}

TEST(ConfigOnvifSetup, ConfigurationTablesTravelAsKeyAndValueLists) {
    OnvifSetup::Configurations tables;
    // The pairs are inserted unsorted, yet the keys go out sorted as vs1, vs2, and the values a, b
    // follow the order of their keys.
    tables.videoSource = {{u"vs2", u"b"}, {u"vs1", u"a"}};
    tables.analyticsConfig = {{u"an", u"x"}};
    std::vector<std::string> top;
    for (const TreeNode& node : treeNodesOf(tables))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    // Each table occupies two consecutive tags, its keys and then its values: videoSource uses 1
    // and 2, analyticsConfig uses 13 and 14. Empty tables write no node.
    EXPECT_EQ(top, (std::vector<std::string>{"1 VideoSourceKeys PATH", "2 VideoSourceValues PATH",
                                             "13 AnalyticsConfigKeys PATH", "14 AnalyticsConfigValues PATH"}));
    EXPECT_EQ(archiveOf(tables), ArchiveBuilder()
                                     .texts(1, {u"vs1", u"vs2"})
                                     .texts(2, {u"a", u"b"})
                                     .texts(13, {u"an"})
                                     .texts(14, {u"x"})
                                     .bytes());
    EXPECT_TRUE(treeLinesOf(OnvifSetup::Configurations()).empty());
}

// Each read clears every table. Metadata is absent from all the archives and always ends empty.
// videoSource is filled only when the key list and value list are both present with equal length.
TEST(ConfigOnvifSetup, EveryReadRebuildsTheConfigurationTables) {
    struct Case {
        const char* name;
        Bytes archive;
        TextMap videoSource;
    };
    const Case cases[] = {
        {"both lists", ArchiveBuilder().texts(1, {u"k"}).texts(2, {u"v"}).bytes(), {{u"k", u"v"}}},
        {"keys only", ArchiveBuilder().texts(1, {u"k"}).bytes(), {}},
        {"values only", ArchiveBuilder().texts(2, {u"v"}).bytes(), {}},
        {"unequal counts", ArchiveBuilder().texts(1, {u"k", u"l"}).texts(2, {u"v"}).bytes(), {}},
        {"a repeated key keeps the later value",
         ArchiveBuilder().texts(1, {u"k", u"k"}).texts(2, {u"v", u"w"}).bytes(), {{u"k", u"w"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnvifSetup::Configurations tables;
        tables.videoSource = {{u"old", u"1"}};
        tables.metadata = {{u"old", u"2"}};
        readArchive(c.archive, tables);
        EXPECT_EQ(tables.videoSource, c.videoSource);
        EXPECT_TRUE(tables.metadata.empty());
    }
    // A value list that cannot be read: the error passes and the table stays
    // empty.
    OnvifSetup::Configurations damaged;
    damaged.videoSource = {{u"old", u"1"}};
    // Tag 2 holds a count of 1, but its entry is a path with a 32-bit number where text belongs.
    // Reading that value list throws G2Exception.
    const Bytes bad = ArchiveBuilder()
                          .texts(1, {u"k"})
                          .count(2, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& t) { t.u32(1, 2); }); })
                          .bytes();
    EXPECT_THROW(readArchive(bad, damaged), G2Exception);
    // The table ends empty rather than keeping "old", so the clearing happens before the failing
    // read.
    EXPECT_TRUE(damaged.videoSource.empty());
}

// The category list binds path {15, 2}, yet tag 15 carries all five holders, tags 1 to 5. The
// ONVIF section therefore travels whole, whatever sub-id is given.
TEST(ConfigOnvif, InASetTheSectionTravelsWholeAndKeepsItsLocalVersion) {
    ConfigurationSet peer;
    peer.configurationCategory.addPath({15, 2});
    peer.onvifConfig.videoEncoder.item.resize(2);
    peer.onvifConfig.audioEncoder.item.resize(1);
    peer.version.onvifVersion = 9;
    const Bytes bytes = archiveOf(peer);
    EXPECT_EQ(tagsAt(bytes, {15}), (std::vector<int>{1, 2, 3, 4, 5}));
    ConfigurationSet back;
    // After the read, categoryType is 15 and version is 1. That is neither the peer's onvifVersion
    // of 9 nor the 4 set on the target before the read.
    back.onvifConfig.version = 4;
    readArchive(bytes, back);
    EXPECT_EQ(back.onvifConfig.videoEncoder.item.size(), 2u);
    EXPECT_EQ(back.onvifConfig.audioEncoder.item.size(), 1u);
    EXPECT_EQ(back.onvifConfig.categoryType, 15);
    EXPECT_EQ(back.onvifConfig.version, 1u);
}

TEST(ConfigOnvif, RoundTripsThroughEveryForm) {
    // Each roundTrip checks one record type. The loop labels any failure with the type name.
    const RoundTrip cases[] = {
        roundTrip<OnvifConfig::Profile::ProfileItem>("OnvifConfig::Profile::ProfileItem"),
        roundTrip<OnvifConfig::Profile>("OnvifConfig::Profile"),
        roundTrip<VideoCapabilityItem>("OnvifConfig::VideoCapability::VideoCapabilityItem"),
        roundTrip<OnvifConfig::VideoCapability>("OnvifConfig::VideoCapability"),
        roundTrip<OnvifConfig::AudioCapability::AudioCapabilityItem>(
            "OnvifConfig::AudioCapability::AudioCapabilityItem"),
        roundTrip<OnvifConfig::AudioCapability>("OnvifConfig::AudioCapability"),
        roundTrip<OnvifConfig::VideoEncoder::VideoEncoderItem>("OnvifConfig::VideoEncoder::VideoEncoderItem"),
        roundTrip<OnvifConfig::VideoEncoder>("OnvifConfig::VideoEncoder"),
        roundTrip<OnvifConfig::AudioEncoder::AudioEncoderItem>("OnvifConfig::AudioEncoder::AudioEncoderItem"),
        roundTrip<OnvifConfig::AudioEncoder>("OnvifConfig::AudioEncoder"),
        roundTrip<OnvifConfig>("OnvifConfig"),
        roundTrip<OnvifSetup::General>("OnvifSetup::General"),
        roundTrip<SetupProfile>("OnvifSetup::Profiles::ProfileItem"),
        roundTrip<OnvifSetup::Profiles>("OnvifSetup::Profiles"),
        roundTrip<OnvifSetup::Configurations>("OnvifSetup::Configurations"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // A dirty seed-2 section has to come back equal from its XML form.
    const OnvifConfig onvif = dirty<OnvifConfig>(2);
    OnvifConfig onvifBack;
    readXml(xmlOf(onvif), onvifBack);
    EXPECT_TRUE(onvifBack == onvif) << describe(onvifBack, OnvifConfig::recordLayout());
    // The sent setup is bound to [2, 3, 1] and the target to the same ids in another order. After
    // the read the target has to equal the sent setup.
    const OnvifSetup sent = boundSetup(Ids{2, 3, 1}, 3);
    OnvifSetup back;
    back.subCategories = Ids{1, 2, 3};
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, OnvifSetup::recordLayout());
    OnvifSetup fromXml;
    // The XML target is bound the same way before the read. Its archive has to match the sent
    // setup's archive byte for byte.
    fromXml.subCategories = sent.subCategories;
    readXml(xmlOf(sent), fromXml);
    EXPECT_TRUE(fromXml == sent) << describe(fromXml, OnvifSetup::recordLayout());
    EXPECT_EQ(archiveOf(fromXml), archiveOf(sent));
}

}  // namespace
}  // namespace OvixTest
