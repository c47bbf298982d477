// The audio and audio-alarm sections: the audio guide that travels only with
// its sub-category, lists read in place, the noise filter's absent value,
// the audio-guide set, the alarm's file names, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/audio/AudioAlarmConfig.h"
#include "config/audio/AudioConfig.h"
#include "config/set/ConfigurationSet.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;

// Tests the audio and audio-alarm sections, centred on the audio guide, which is written and read
// only when the section's subCategories lists 4. boundAudio builds a dirty section bound to the
// given ids, or unbound when there are none. The tests write from one seed and read into a target
// from another, to see which parts a read replaced. Further tests cover partial list reads, the
// guide's value set, the alarm's name list, the guide inside a ConfigurationSet, and round trips
// through the archive, tree and XML forms.
AudioConfig boundAudio(std::optional<Ids> ids, int seed) {
    AudioConfig section;
    makeDirty(section, AudioConfig::recordLayout(), seed);
    // Unbound sections carry 255, the same categoryType a fresh section has; bound ones carry 8.
    section.categoryType = ids ? 8 : 255;
    // The move comes after ids was tested on the line above, because a moved-from value must not
    // be relied on.
    section.subCategories = std::move(ids);
    return section;
}

TEST(ConfigAudio, TheAudioGuideTravelsOnlyWithSubCategoryFour) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
        bool guideRead;
    };
    // Tag 4 appears only when 4 is listed, and listing it twice still writes the guide once.
    const Case cases[] = {
        {"unbound", std::nullopt, {1, 2, 3}, false},
        {"bound without 4", Ids{1, 2, 3}, {1, 2, 3}, false},
        {"bound to 4", Ids{4}, {1, 2, 3, 4}, true},
        {"4 listed twice", Ids{4, 2, 4}, {1, 2, 3, 4}, true},
    };
    // Written with seed 2 and bound to 4, so this archive holds the guide whatever binding the
    // target has.
    const Bytes all = archiveOf(boundAudio(Ids{4}, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootTags(archiveOf(boundAudio(c.ids, 2))), c.tags);
        // The target comes from a different seed, so every field the read fills visibly changes.
        AudioConfig target = boundAudio(c.ids, 5);
        const AudioConfig::AudioGuide before = target.audioGuide;
        readArchive(all, target);
        EXPECT_EQ(target.audioCodec, boundAudio(c.ids, 2).audioCodec);
        // The guide is replaced exactly when the target is bound to 4, and otherwise stays equal
        // to its seed-5 value.
        EXPECT_EQ(target.audioGuide == boundAudio(c.ids, 2).audioGuide, c.guideRead);
        EXPECT_EQ(target.audioGuide == before, !c.guideRead);
    }
}

TEST(ConfigAudio, ListsAreReadInPlaceAndEmptyListsLeaveThemAlone) {
    // One input entry carrying only its device: the first entry keeps its
    // other fields, the noise filter turns 255, the rest are dropped.
    AudioConfig shorter = dirty<AudioConfig>(3);
    // Three copies of the first entry, so the read must shrink the list.
    shorter.audioIn.resize(3, shorter.audioIn[0]);
    const AudioConfig::AudioIn first = shorter.audioIn[0];
    // The count of 1 trims the list to one entry, whose only item is Device, 77.
    readArchive(ArchiveBuilder().count(2, 1, [](ArchiveBuilder& in) {
                    in.path(2, [](ArchiveBuilder& e) { e.u32(2, 77); });
                }).bytes(),
                shorter);
    ASSERT_EQ(shorter.audioIn.size(), 1u);
    EXPECT_EQ(shorter.audioIn[0].enable, first.enable);
    EXPECT_EQ(shorter.audioIn[0].volume, first.volume);
    EXPECT_EQ(shorter.audioIn[0].device, 77u);
    EXPECT_EQ(shorter.audioIn[0].noiseFilter, 255);

    // More entries than held: the new ones start from the defaults.
    AudioConfig longer;
    longer.audioOut.resize(1);
    longer.audioOut[0].volume = 9;
    readArchive(ArchiveBuilder().count(3, 2, [](ArchiveBuilder& in) {
                    in.path(2, [](ArchiveBuilder& e) { e.u8(1, 1); });
                    in.path(3, [](ArchiveBuilder& e) { e.u8(1, 1); });
                }).bytes(),
                longer);
    ASSERT_EQ(longer.audioOut.size(), 2u);
    EXPECT_EQ(longer.audioOut[0].volume, 9u);
    EXPECT_EQ(longer.audioOut[1].volume, 0u);
    // The added entry took Enable from the archive and Volume from the defaults (0); entry 0 kept
    // Volume 9 because only Enable was sent.
    EXPECT_EQ(longer.audioOut[1].enable, 1);

    // Empty lists: absent from the binary form (a receiver keeps its
    // entries), empty nodes in the tree form.
    const AudioConfig empty;
    // With both lists empty, only AudioCodec is written.
    EXPECT_EQ(rootTags(archiveOf(empty)), std::vector<int>{1});
    AudioConfig keeps = dirty<AudioConfig>(4);
    const AudioConfig keepsBefore = keeps;
    readArchive(archiveOf(empty), keeps);
    EXPECT_TRUE(keeps.audioIn == keepsBefore.audioIn);
    EXPECT_TRUE(keeps.audioOut == keepsBefore.audioOut);
    EXPECT_EQ(treeLinesOf(empty),
              (std::vector<std::string>{"1 AudioCodec UINT16", "2 AudioIn ARRAY[0]", "3 AudioOut ARRAY[0]"}));
}

TEST(ConfigAudio, RecordsWriteTheirItemsInTheirOrderWithTheirKeys) {
    EXPECT_EQ(treeLinesOf(AudioConfig::AudioIn()),
              (std::vector<std::string>{"1 Enable UINT8", "2 Device UINT32", "3 Volume UINT32", "5 GainControl UINT8",
                                        "6 NoiseFilter UINT8"}));
    EXPECT_EQ(treeLinesOf(AudioConfig::AudioOut()), (std::vector<std::string>{"1 Enable UINT8", "2 Volume UINT32"}));
    AudioConfig::AudioGuide guide;
    guide.values = {7, 2};
    EXPECT_EQ(treeLinesOf(guide), (std::vector<std::string>{"1 Use BOOL", "2 UINT8[2]"}));
    const AudioConfig section;
    // A fresh section has version 2, categoryType 255 and no subCategories, which means it is
    // unbound.
    EXPECT_EQ(section.version, 2u);
    EXPECT_EQ(section.categoryType, 255);
    EXPECT_FALSE(section.subCategories);
}

TEST(ConfigAudio, TheAudioGuideSetIsRebuiltByEveryRead) {
    struct Case {
        const char* name;
        Bytes archive;
        std::set<std::uint8_t> values;
    };
    const Case cases[] = {
        {"no tag 2", ArchiveBuilder().boolean(1, true).bytes(), {}},
        {"repeats collapse", ArchiveBuilder().u8s(2, {3, 1, 3}).bytes(), {1, 3}},
        {"an empty array", ArchiveBuilder().u8s(2, {}).bytes(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioConfig::AudioGuide guide;
        // Starts from values that no case expects, so anything left over from before the read
        // would show.
        guide.values = {9, 200};
        readArchive(c.archive, guide);
        // Each read replaces the set, even one without tag 2: {3, 1, 3} gives {1, 3}, and a
        // missing tag 2 leaves it empty.
        EXPECT_EQ(guide.values, c.values);
    }
    AudioConfig::AudioGuide guide;
    readArchive(ArchiveBuilder().u8s(2, {3, 1, 3}).bytes(), guide);
    // Written back, the set comes out sorted and without repeats, after Use.
    EXPECT_EQ(archiveOf(guide), ArchiveBuilder().boolean(1, false).u8s(2, {1, 3}).bytes());
    // An empty set leaves no item and no node.
    guide.values.clear();
    EXPECT_EQ(rootTags(archiveOf(guide)), std::vector<int>{1});
    EXPECT_EQ(treeLinesOf(guide), std::vector<std::string>{"1 Use BOOL"});
}

TEST(ConfigAudioAlarm, BothFieldsTravelAndTheNamesAreReadInPlace) {
    // Unbound, with no names: tag 2, then an empty item under tag 1.
    const AudioAlarmConfig fresh;
    // Tag 2 is written before tag 1.
    EXPECT_EQ(itemsOf(fresh), (std::vector<std::string>{"2 BOOL", "1 PATH"}));
    EXPECT_EQ(treeLinesOf(fresh), (std::vector<std::string>{"2 Use BOOL", "1 AudioFile PATH", "1/1 Name ARRAY[0]"}));
    EXPECT_EQ(fresh.version, 1u);

    AudioAlarmConfig keeps;
    keeps.audioFile.name = {u"a.wav", u"b.wav"};
    // The empty path item carries no name array, so the receiver keeps its two names.
    readArchive(archiveOf(fresh), keeps);
    EXPECT_EQ(keeps.audioFile.name, (std::vector<G2String>{u"a.wav", u"b.wav"}));

    AudioAlarmConfig five;
    five.audioFile.name = {u"1", u"2", u"3", u"4", u"5"};
    // Five names are replaced by three, because the list takes the archive's length.
    readArchive(ArchiveBuilder()
                    .boolean(2, true)
                    .path(1, [](ArchiveBuilder& f) { f.texts(1, {u"x", u"y", u"z"}); })
                    .bytes(),
                five);
    EXPECT_TRUE(five.use);
    EXPECT_EQ(five.audioFile.name, (std::vector<G2String>{u"x", u"y", u"z"}));
}

TEST(ConfigAudio, InASetTheGuideFollowsTheListedSubCategory) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> path;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"section only", {8}, {1, 3}},
        {"with sub-category 4", {8, 4}, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationSet peer;
        // The peer's category path decides which parts the device writes; the path {8, 4} adds
        // sub-category 4 and with it the guide.
        peer.configurationCategory.addPath(c.path);
        peer.version.audioConfigVersion = 6;
        ConfigurationSet device;
        // Reading the peer's set binds the device's audio section the same way and carries version
        // 6, which the round trip checks below.
        readArchive(archiveOf(peer), device);
        device.audioConfig.audioCodec = 3;
        device.audioConfig.audioOut.resize(1);
        device.audioConfig.audioGuide.values = {5};
        const Bytes bytes = archiveOf(device);
        // Tag 2 is absent because audioIn is empty, and tag 3 is present because audioOut holds
        // one entry.
        EXPECT_EQ(tagsAt(bytes, {8}), c.tags);
        ConfigurationSet back;
        readArchive(bytes, back);
        EXPECT_EQ(back.audioConfig.version, 6u);
        EXPECT_EQ(back.audioConfig.audioCodec, 3);
        // Value 5 comes back only when tag 4 was written.
        EXPECT_EQ(back.audioConfig.audioGuide.values.count(5), c.tags.back() == 4 ? 1u : 0u);
    }
}

TEST(ConfigAudio, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<AudioConfig::AudioIn>("AudioConfig::AudioIn"),
        roundTrip<AudioConfig::AudioOut>("AudioConfig::AudioOut"),
        roundTrip<AudioConfig::AudioGuide>("AudioConfig::AudioGuide"),
        // Unbound, the audio guide stays home.
        roundTrip<AudioConfig>("AudioConfig unbound", [](AudioConfig& s) { s.audioGuide = {}; }),
        roundTrip<AudioAlarmConfigAudioFile>("AudioAlarmConfigAudioFile"),
        roundTrip<AudioAlarmConfig>("AudioAlarmConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // The receiver is bound to 4 before the read, like the sender, so the XML trip covers the
    // guide too.
    const AudioConfig sent = boundAudio(Ids{4}, 3);
    AudioConfig back;
    back.subCategories = Ids{4};
    readXml(xmlOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, AudioConfig::recordLayout());
    // The XML trip loses nothing the archive form would write.
    EXPECT_EQ(archiveOf(back), archiveOf(sent));
    const AudioAlarmConfig alarm = dirty<AudioAlarmConfig>(2);
    AudioAlarmConfig alarmBack;
    readXml(xmlOf(alarm), alarmBack);
    EXPECT_TRUE(alarmBack == alarm);
}

}  // namespace
}  // namespace OvixTest
