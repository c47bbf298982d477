// The client-independent section: its one bound part, the channel list
// emptied before every read, and the 255 marks of absent channel settings.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/clientindependent/ClientIndependentConfig.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Channel = ClientIndependentVideoConfig::ChannelConfig;

// Flattens the nine channel fields into ints in tag order: index i holds the field under tag i+1.
// So u8(9, 4) sets the last element and u8(6, 0) sets the sixth.
std::vector<int> fieldsOf(const Channel& c) {
    return {c.dayVideoMode, c.daySharpenessCompensation, c.dayBrightnessCompensation, c.daySaturationCompensation,
            c.dayGammaCompensation, c.nightVideoMode, c.nightSharpenessCompensation,
            c.nightBrightnessCompensation, c.nightGammaCompensation};
}

// An unbound section writes nothing and ignores a Video part when reading. Once parts are set, it
// writes its item and reads it.
TEST(ConfigClientIndependent, TheVideoPartTravelsOnlyWhenBound) {
    // dirty gives the section non-default content, so an ignored read is visible as "unchanged"
    // rather than "empty".
    ClientIndependentConfig section = dirty<ClientIndependentConfig>(2);
    EXPECT_TRUE(itemsOf(section).empty());
    const Bytes withVideo = ArchiveBuilder().path(1, [](ArchiveBuilder& in) { in.count(1, 0); }).bytes();
    const ClientIndependentConfig before = section;
    readArchive(withVideo, section);
    EXPECT_TRUE(section == before);
    // Setting the parts binds the section. With parts {2,1}, the archive's only root tag is 1.
    section.subCategories = std::vector<std::uint8_t>{2, 1};
    EXPECT_EQ(rootTags(archiveOf(section)), (std::vector<int>{1}));
    // Bound, an absent part keeps the channels; a present one is read.
    readArchive(ArchiveBuilder().bytes(), section);
    EXPECT_TRUE(section.video == before.video);
    readArchive(withVideo, section);
    // A Video part whose ChannelConfigs count is 0 empties the list.
    EXPECT_TRUE(section.video.channelConfigs.empty());
}

TEST(ConfigClientIndependent, ChannelReads) {
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::vector<int>> channels;
    };
    // These are the values of a default-constructed channel, in fieldsOf order. The cases below
    // show that a read does not fall back to them.
    const std::vector<int> defaults = {1, 2, 1, 1, 0, 1, 2, 1, 0};
    // A missing ChannelConfigs item empties the list just as a count of 0 does. Inside a channel,
    // each field the archive lacks becomes 255. The two-channel case has one element with no
    // fields and one with only tag 9 set to 4.
    const Case cases[] = {
        {"no ChannelConfigs empties the list", ArchiveBuilder().bytes(), {}},
        {"count 0", ArchiveBuilder().count(1, 0).bytes(), {}},
        {"only DayVideoMode 3",
         ArchiveBuilder().count(1, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(1, 3); }); })
             .bytes(),
         {{3, 255, 255, 255, 255, 255, 255, 255, 255}}},
        {"two channels, both empty levels",
         ArchiveBuilder()
             .count(1, 2,
                    [](ArchiveBuilder& in) {
                        in.path(2, [](ArchiveBuilder&) {}).path(3, [](ArchiveBuilder& e) { e.u8(9, 4); });
                    })
             .bytes(),
         {std::vector<int>(9, 255), {255, 255, 255, 255, 255, 255, 255, 255, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is filled before each read, so an empty result proves the read cleared it.
        ClientIndependentVideoConfig video = dirty<ClientIndependentVideoConfig>(4);
        ASSERT_FALSE(video.channelConfigs.empty());
        readArchive(c.archive, video);
        std::vector<std::vector<int>> channels;
        for (const Channel& channel : video.channelConfigs) channels.push_back(fieldsOf(channel));
        EXPECT_EQ(channels, c.channels);
    }
    // A fresh channel holds the defaults; the next read shows them overwritten.
    EXPECT_EQ(fieldsOf(Channel()), defaults);
    // A channel read on its own marks every absent field, whatever it held.
    Channel channel;
    // Only tag 6 is present, with value 0. Every other field becomes 255, even though it started
    // at its default.
    readArchive(ArchiveBuilder().u8(6, 0).bytes(), channel);
    EXPECT_EQ(fieldsOf(channel), (std::vector<int>{255, 255, 255, 255, 255, 0, 255, 255, 255}));
}

// A default video config writes no binary items. Its tree form still shows ChannelConfigs as an
// empty array under key 1.
TEST(ConfigClientIndependent, KeysAndEmptyNodes) {
    EXPECT_TRUE(itemsOf(ClientIndependentVideoConfig()).empty());
    // Tree lines read as key, name and type; here the array count is 0.
    EXPECT_EQ(treeLinesOf(ClientIndependentVideoConfig()), (std::vector<std::string>{"1 ChannelConfigs ARRAY[0]"}));
    EXPECT_EQ(treeLinesOf(Channel()),
              (std::vector<std::string>{"1 DayVideoMode UINT8", "2 DaySharpenessCompensation UINT8",
                                        "3 DayBrightnessCompensation UINT8", "4 DaySaturationCompensation UINT8",
                                        "5 DayGammaCompensation UINT8", "6 NightVideoMode UINT8",
                                        "7 NightSharpenessCompensation UINT8", "8 NightBrightnessCompensation UINT8",
                                        "9 NightGammaCompensation UINT8"}));
    ClientIndependentConfig section;
    section.subCategories = std::vector<std::uint8_t>{1};
    // The bound section adds a Video PATH at key 1, with the channel array nested under 1/1.
    EXPECT_EQ(treeLinesOf(section), (std::vector<std::string>{"1 Video PATH", "1/1 ChannelConfigs ARRAY[0]"}));
}

// Each record in the table must round-trip through every form the helper checks. The bound section
// is then checked on its own.
TEST(ConfigClientIndependent, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<Channel>("ChannelConfig"),
        roundTrip<ClientIndependentVideoConfig>("ClientIndependentVideoConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    ClientIndependentConfig sent = dirty<ClientIndependentConfig>(3);
    sent.subCategories = std::vector<std::uint8_t>{1};
    const Bytes bytes = archiveOf(sent);
    ClientIndependentConfig back;
    // back is bound with the same parts before reading, because an unbound section ignores its
    // Video part.
    back.subCategories = sent.subCategories;
    readXml(xmlOf(sent), back);
    EXPECT_TRUE(back == sent);
    // Writing the read-back set again must reproduce the original bytes exactly.
    EXPECT_EQ(archiveOf(back), bytes);
    // Passing the video archive through the tree form and back must leave its bytes unchanged.
    EXPECT_EQ(throughTree(archiveOf(sent.video), ClientIndependentVideoConfig::recordLayout().create),
              archiveOf(sent.video));
}

}  // namespace
}  // namespace OvixTest
