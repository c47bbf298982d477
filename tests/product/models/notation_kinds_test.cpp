// The notation for the kinds besides the video servers: product types, a kind
// that builds on its series' kind, short constructors with presets, the kinds
// built with their first model code, the plain products, read sections with
// the last-code condition, number ranges in lists: their parse errors by line
// and what they build and read.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoServices.h"
#include "product/models/G2ModelKit.h"
#include "support/ModelBuild.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

namespace Text = G2ModelText;
using Codes = std::vector<std::uint32_t>;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

TEST(ProductModelNotationKinds, ParserNamesTheLineOfABadRow) {
    const OvixTest::ParseCase cases[] = {
        {"series A code 1 kind Keyboard\n  61.15 fallback = 1\nread\n  61.2 = 2 if 61.2 == 0\n", Text::Error::kNone, 0},
        // Product types: the kind's, or named where the kind takes any.
        {"series A code 1 kind ProductInfo\n", Text::Error::kBadType, 1},
        {"series A code 1 type 5 kind Keyboard\n", Text::Error::kBadType, 1},
        {"series A code 1 type 4 kind Keyboard\nseries B code 0 type 100003 kind Channel\n", Text::Error::kNone, 0},
        // A kind builds on its own or, for a service family, on the plain service.
        {"series A code 1 kind Keyboard\nmodel B code 2 of A kind AdminService\n", Text::Error::kUnknownKind, 2},
        {"series A code 1 kind Service\nseries B code 2 on A kind Keyboard\n", Text::Error::kUnknownKind, 2},
        {"series A code 1 kind AdminService\nseries B code 2 on A kind Service\n", Text::Error::kUnknownKind, 2},
        // Records and fields by the kind's tags.
        {"series A code 1 kind Keyboard\n  62.1 = 1\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind Service\n  80.1 = 1\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind Channel type 100000\n  40.1 = 1\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind Keyboard\n  60.15 fallback = 1\n", Text::Error::kBadOperation, 2},
        {"series A code 1 kind VADevice\n  62.7 bit 3 set\n", Text::Error::kBadOperation, 2},
        // Read sections: after a row's settings, without constructor arguments.
        {"read\n", Text::Error::kSettingOutsideRow, 1},
        {"block b\n  40.1 = 1\nread\n", Text::Error::kSyntax, 3},
        {"series A code 1 kind Keyboard\nread\nread\n", Text::Error::kSyntax, 3},
        {"series A code 1 kind AlarmDevice\nread\n  42.1 = descriptor byte 0\n", Text::Error::kUnknownArgument, 3},
        {"series A code 1 kind Keyboard\nread\n  61.2 = 2 if model in {1}\n", Text::Error::kUnknownArgument, 3},
        // Nor a block or a step that builds from them.
        {"block b\n  61.2 = 1\nseries A code 1 kind Keyboard\nread\n  use b\n", Text::Error::kUnknownArgument, 5},
        {"series A code 1 kind Keyboard\nread\n  apply reportUnsupportedModel\n", Text::Error::kUnknownStep, 3},
        {"series A code 1 kind IpCamera\nread\n  apply applyEncodingPreset1\n", Text::Error::kUnknownStep, 3},
        {"series A code 1 kind NVR\nread\n  apply adjustRemoteAdminCapsForOem\n", Text::Error::kNone, 0},
        {"series A code 1 kind VideoEncoder takes audio\nread\n  61.3 = 1 if audio set\n",
         Text::Error::kUnknownArgument, 3},
        {"series A code 1 kind Keyboard\nread\n  61.2 = 2 if oem in {3} and last code not in {2}\n", Text::Error::kNone,
         0},
        {"series A code 1 kind Keyboard\n  61.2 = 2 if last code {2}\n", Text::Error::kSyntax, 2},
        // Headers: the codes a sub-factory builds a series for, short presets.
        {"series A code 1 kind Keyboard built also {2}\n", Text::Error::kSyntax, 1},
        {"series A code 1 kind Keyboard short only\n", Text::Error::kSyntax, 1},
        // Ranges in lists.
        {"series A code 1 kind VADevice\n  60.1 += {5 to 3}\n", Text::Error::kBadValue, 2},
        {"series A code 1 kind VADevice\n  60.1 += {640x480 to 800x600}\n", Text::Error::kBadValue, 2},
    };
    OvixTest::expectParseErrors(cases);
}

constexpr std::string_view kRows = R"(
series K_Base code 30000 kind Service bare built
  40.1 = 1
series K_Generic code 30011 on K_Base kind AdminService short presets only built
  80.2 = 7
series K_Line code 31011 on K_Generic short built
  80.6 = 1
model K_LineModel code 31111 of K_Line
model K_Sibling code 30012 of K_Base kind AdminService
  80.2 = 9

series K_Analytics code 580000 kind VADevice short presets
  62.1 = 2
  60.1 += {800000 to 800003, 800008}
read
  62.4 = 1                      if last code in {580001}
  63.2 = 2                      if 63.2 == 0 and last code not in {580002}
model K_AnalyticsModel code 580001 of K_Analytics
  62.1 = 4

series K_Decoder code 410000 kind VideoDecoder kindcode 6000 short presets
  62.1 = 3
model K_DecoderModel code 410001 of K_Decoder

series K_Program code 40000 type 20000 kind ProductInfo bare built
model K_ProgramModel code 41000 of K_Program
series K_Channel code 0 type 100003 kind Channel vendor 0 bare built
)";
const G2ModelFamily kFamily = Text::familyOf<kRows>("kinds");

std::unique_ptr<G2ProductInfo> build(std::string_view designation, std::uint32_t modelCode = 0) {
    G2ModelArgs args;
    args.oem = 22;
    args.name = u"unit";
    args.modelCode = modelCode;
    return OvixTest::buildChecked(kFamily, designation, args);
}

TEST(ProductModelNotationKinds, ServiceFamiliesOnThePlainServiceWithShortPresets) {
    struct Case {
        std::string_view designation;
        std::uint32_t modelCode;
        Codes codes;
        std::uint8_t value2;  // the generic class's presets (7) or the sibling's (9)
        bool flag6;           // the line's presets
    };
    const Case cases[] = {
        // The generic class: its presets in its short constructor alone.
        {"K_Generic", 0, {30000, 30011}, 7, false},
        {"K_Generic", 30099, {30000, 30011, 30099}, 0, false},
        // A series built on it: none of them; its own in its full constructor.
        {"K_Line", 0, {30000, 30011, 31011}, 0, false},
        {"K_LineModel", 0, {30000, 30011, 31011, 31111}, 0, true},
        // A model of another kind than its series.
        {"K_Sibling", 0, {30000, 30012}, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        const auto p = build(c.designation, c.modelCode);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->type, 10000u);
        auto* admin = dynamic_cast<G2ProductInfo_AdminService*>(p.get());
        ASSERT_NE(admin, nullptr);
        EXPECT_TRUE(admin->remoteAccessableCaps.extendedLogin);  // the plain service's settings come first
        EXPECT_EQ(admin->remoteAdminCaps.value2, c.value2);
        EXPECT_EQ(admin->remoteAdminCaps.flag6, c.flag6);
    }
    // Built as itself, the plain service is its kind alone.
    const auto base = build("K_Base");
    EXPECT_EQ(base->modelCodes, Codes{30000});
    EXPECT_FALSE(dynamic_cast<G2ProductInfo_Service&>(*base).remoteAccessableCaps.extendedLogin);
}

TEST(ProductModelNotationKinds, KindCodesFirstCodesAndPlainProducts) {
    // A short constructor with presets: the kind given the series code, then
    // the series' settings; a model appends its code.
    const auto analytics = build("K_Analytics");
    EXPECT_EQ(analytics->modelCodes, (Codes{9000, 580000}));
    EXPECT_EQ(dynamic_cast<G2ProductInfo_VADevice&>(*analytics).vaAnalyzeCaps.value1, 2);
    EXPECT_EQ(dynamic_cast<G2ProductInfo_VADevice&>(*analytics).eventCaps.list1,
              (std::unordered_set<std::int32_t>{800000, 800001, 800002, 800003, 800008}));
    const auto model = build("K_AnalyticsModel");
    EXPECT_EQ(model->modelCodes, (Codes{9000, 580000, 580001}));
    EXPECT_EQ(dynamic_cast<G2ProductInfo_VADevice&>(*model).vaAnalyzeCaps.value1, 4);
    // A decoder is built with its kind code first, its series code after it.
    EXPECT_EQ(build("K_Decoder")->modelCodes, (Codes{6000, 410000}));
    const auto decoder = build("K_DecoderModel");
    EXPECT_EQ(decoder->modelCodes, (Codes{6000, 410000, 410001}));
    EXPECT_EQ(dynamic_cast<G2ProductInfo_VideoDecoder&>(*decoder).functionCaps.channelCount, 3u);
    // The plain products: the row's type; a channel takes no OEM code or name.
    const auto program = build("K_ProgramModel");
    EXPECT_EQ(program->type, 20000u);
    EXPECT_EQ(program->modelCodes, (Codes{40000, 41000}));
    EXPECT_EQ(program->oem, 22u);
    EXPECT_EQ(program->name, G2String(u"unit"));
    const auto channel = build("K_Channel");
    EXPECT_EQ(channel->type, 100003u);
    EXPECT_EQ(channel->vendor, 0u);
    EXPECT_EQ(channel->modelCodes, Codes{0});
    EXPECT_EQ(channel->oem, 0u);
    EXPECT_TRUE(channel->name.isEmpty());
    EXPECT_EQ(archiveOf(*channel), archiveOf(G2ProductInfo(*channel)));
}

TEST(ProductModelNotationKinds, ReadSectionsRunAfterEveryReadByTheLastCode) {
    struct Case {
        std::uint32_t last;
        std::uint8_t sent4, sent2;
        std::uint8_t value4, value2;
    };
    const Case cases[] = {
        {580001, 0, 0, 1, 2},  // both rules
        {580002, 0, 0, 0, 0},  // neither
        {580003, 5, 0, 5, 2},  // the second rule only
        {580001, 0, 3, 1, 3},  // a value read stays where it is not 0
    };
    for (const Case& c : cases) {
        for (std::string_view designation : {"K_Analytics", "K_AnalyticsModel"}) {
            SCOPED_TRACE(std::string(designation) + " " + std::to_string(c.last));
            auto source = build(designation);
            auto& sent = dynamic_cast<G2ProductInfo_VADevice&>(*source);
            sent.modelCodes = {9000, 580000, c.last};
            sent.vaAnalyzeCaps.value4 = c.sent4;
            sent.remoteAdminCaps.value2 = c.sent2;
            for (bool raw : {false, true}) {
                auto read = build(designation);
                if (raw)
                    readRaw(rawOf(*source), *read);
                else
                    readArchive(archiveOf(*source), *read);
                const auto& device = dynamic_cast<const G2ProductInfo_VADevice&>(*read);
                EXPECT_EQ(device.vaAnalyzeCaps.value4, c.value4) << raw;
                EXPECT_EQ(device.remoteAdminCaps.value2, c.value2) << raw;
                // Built, the object has not run them.
                EXPECT_EQ(dynamic_cast<G2ProductInfo_VADevice&>(*build(designation)).remoteAdminCaps.value2, 0);
            }
        }
    }
}

}  // namespace
}  // namespace Ovix
