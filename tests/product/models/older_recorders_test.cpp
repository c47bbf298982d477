// The older recorder line, the video servers 20000 and 1040000: the chains
// and their model-code lists (four series deep, short constructors), the
// values the constructors take from OEM codes and byte arguments, and the
// read fix-ups in both read forms, including those a second read changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Events = std::set<std::int32_t>;
using Server = G2ProductInfo_VideoServer;
using Arg = G2ModelText::Arg;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Arguments of one build, written as an aggregate in field order. For example,
// {"G2ProductInfo_S91100", 0, -1, -1, 91100} means OEM 0, no byte arguments and model code 91100.
struct Build {
    std::string_view designation;
    std::uint32_t oem = 0;
    int audio = -1;   // -1: not passed
    // -1 leaves the option byte unset, as it does for audio.
    int option = -1;
    // A non-zero code is passed to the constructor. The chain test expects it appended after the
    // series codes, so the short 91100 given 91100 lists that code twice.
    std::uint32_t modelCode = 0;
};

// Builds by designation from the whole catalogue, not from one family text. Refused settings
// become test failures with their file and line. A null result is reported and still returned.
std::unique_ptr<G2ProductInfo> build(const Build& b) {
    G2ModelArgs args;
    args.oem = b.oem;
    args.name = u"unit";
    args.modelCode = b.modelCode;
    // A byte is written only for a value of 0 or more, so -1 leaves args.bytes as G2ModelArgs
    // holds it. The cases pass only 0 and 1.
    if (b.audio >= 0) args.bytes[static_cast<int>(Arg::kAudio)] = static_cast<std::uint8_t>(b.audio);
    if (b.option >= 0) args.bytes[static_cast<int>(Arg::kOption)] = static_cast<std::uint8_t>(b.option);
    std::vector<G2ModelRefusal> refused;
    std::unique_ptr<G2ProductInfo> p = buildModel(b.designation, args, &refused);
    for (const G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": refused";
    EXPECT_NE(p, nullptr) << b.designation;
    return p;
}

// Recovers the video-server view of the object; a failed cast is recorded as a test failure.
Server& server(G2ProductInfo& p) {
    auto* s = dynamic_cast<Server*>(&p);
    EXPECT_NE(s, nullptr);
    return *s;
}

// Copies any range of codes into an ordered set, so comparisons with Events ignore the container's
// order and type.
template <class Set>
Events sorted(const Set& s) {
    return Events(s.begin(), s.end());
}
// Only codec ids are compared; the other fields of each codec are ignored.
std::set<std::int32_t> videoCodecs(const Server& s) {
    std::set<std::int32_t> ids;
    for (const auto& c : s.videoCodecInfo.codecs) ids.insert(c.id);
    return ids;
}
std::set<std::int32_t> audioCodecs(const Server& s) {
    std::set<std::int32_t> ids;
    for (const auto& c : s.audioCodecInfo.codecs) ids.insert(c.id);
    return ids;
}
// Replaces the whole audio codec set, so the description sent carries exactly these ids.
void setAudioCodecs(Server& s, std::initializer_list<std::int32_t> ids) {
    s.audioCodecInfo.codecs.clear();
    for (std::int32_t id : ids) s.audioCodecInfo.codecs.insert(G2ProductInfoCaps::AudioCodecInfo::Codec(id));
}

// ---- chains ------------------------------------------------------------------------------------

TEST(ProductOlderRecorders, ModelCodeListsKindAndVendorPerChain) {
    struct Case {
        Build build;
        Codes codes;
        std::uint32_t vendor;
    };
    // For the recorders, each list starts with the kind's code 1000, then every series of the
    // chain, then the model. G2ProductInfo_M111302 goes four series deep: 110000, 111000, 111100
    // and 111300. The video servers 20000 and 1040000 start with their own series code. The vendor
    // is 6 only for 1040001 and for the short 1040000 given model code 1040000.
    const Case cases[] = {
        {{"G2ProductInfo_M110001"}, {1000, 110000, 110001}, 1},
        {{"G2ProductInfo_M111002"}, {1000, 110000, 111000, 111002}, 1},
        {{"G2ProductInfo_M111201"}, {1000, 110000, 111000, 111200, 111201}, 1},
        {{"G2ProductInfo_M111101"}, {1000, 110000, 111000, 111100, 111101}, 1},
        {{"G2ProductInfo_M111302"}, {1000, 110000, 111000, 111100, 111300, 111302}, 1},
        {{"G2ProductInfo_M120003"}, {1000, 120000, 120003}, 1},
        {{"G2ProductInfo_M90002"}, {1000, 90000, 90002}, 1},
        {{"G2ProductInfo_M91001"}, {1000, 90000, 91000, 91001}, 1},
        {{"G2ProductInfo_S91100"}, {1000, 90000, 91000, 91100}, 1},  // the short constructor
        {{"G2ProductInfo_S91100", 0, -1, -1, 91100}, {1000, 90000, 91000, 91100, 91100}, 1},
        {{"G2ProductInfo_M91101"}, {1000, 90000, 91000, 91100, 91101}, 1},
        {{"G2ProductInfo_M93004"}, {1000, 90000, 93000, 93004}, 1},
        {{"G2ProductInfo_M92101"}, {1000, 90000, 92000, 92100, 92101}, 1},
        {{"G2ProductInfo_M60002"}, {1000, 60000, 60002}, 1},
        {{"G2ProductInfo_M190001"}, {1000, 190000, 190001}, 1},
        {{"G2ProductInfo_M160002"}, {1000, 160000, 160002}, 1},
        {{"G2ProductInfo_M10104"}, {1000, 10100, 10104}, 1},
        {{"G2ProductInfo_M10212"}, {1000, 10200, 10212}, 1},
        {{"G2ProductInfo_M150003"}, {1000, 150000, 150003}, 1},
        {{"G2ProductInfo_M140001"}, {1000, 140000, 140001}, 1},
        {{"G2ProductInfo_M200002"}, {1000, 200000, 200002}, 1},
        {{"G2ProductInfo_M20003"}, {20000, 20003}, 1},
        {{"G2ProductInfo_M1040001_VideoAnalysis"}, {1040000, 1040001}, 6},
        {{"G2ProductInfo_S1040000"}, {1040000}, 1},  // the short constructor
        {{"G2ProductInfo_S1040000", 0, -1, -1, 1040000}, {1040000, 1040000}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build.designation);
        const auto p = build(c.build);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->vendor, c.vendor);
        // Every object in these chains, recorder or video server, has type 2.
        EXPECT_EQ(p->type, 2u);
        // A list that starts with 1000 marks a recorder chain, whose objects must be
        // G2ProductInfo_DVR; the video servers must not be.
        const bool recorder = c.codes.front() == 1000;
        EXPECT_EQ(dynamic_cast<G2ProductInfo_DVR*>(p.get()) != nullptr, recorder);
    }
}

TEST(ProductOlderRecorders, ShortConstructorsRunOnlyTheirBase) {
    // The short 1040000 is a bare video server; the short 91100 has the
    // 91000 profile.
    const auto bare = build({"G2ProductInfo_S1040000"});
    // Comparing archives checks every archived field at once, so the short constructor may set
    // nothing beyond this plain server.
    const G2ProductInfo_VideoServer plain(1, 1040000, 0, G2String(u"unit"));
    EXPECT_EQ(archiveOf(*bare), archiveOf(plain));
    const auto full = build({"G2ProductInfo_M1040001_VideoAnalysis"});
    // The full model's camera count of 32 shows what the bare server lacks.
    EXPECT_EQ(server(*full).deviceCaps.cameraCount, 32);

    // The same designation is built without and with model code 91100. The cases expect the code
    // to set 73.14 and to shrink 67.7 from 21 codes to 17, dropping 1.
    const auto shortOne = build({"G2ProductInfo_S91100"});
    const auto fullOne = build({"G2ProductInfo_S91100", 0, -1, -1, 91100});
    EXPECT_EQ(server(*shortOne).remoteAdminCaps.value14, 0);
    EXPECT_EQ(server(*shortOne).remoteSearchCaps.list7.size(), 21u);
    EXPECT_TRUE(server(*shortOne).remoteSearchCaps.list7.contains(1));
    EXPECT_EQ(server(*fullOne).remoteAdminCaps.value14, 1);
    EXPECT_EQ(server(*fullOne).remoteSearchCaps.list7.size(), 17u);
    EXPECT_FALSE(server(*fullOne).remoteSearchCaps.list7.contains(1));
}

// ---- construction ----------------------------------------------------------------------------

TEST(ProductOlderRecorders, ValuesFromOemCodesAndByteArguments) {
    using Check = std::function<void(const Server&)>;
    struct Case {
        const char* what;
        Build build;
        Check check;
    };
    // Each case pins values that a constructor derives from its OEM code or byte arguments. Pairs
    // such as OEM 220 and 221, or 480 and 481, give different results for the same designation.
    const Case cases[] = {
        {"111001 with OEM 280 keeps its option values", {"G2ProductInfo_M111001", 280, 1, 1},
         [](const Server& s) {
             // On 111001, OEM 280 with option 1 keeps 40.14 and 40.19, unlike 110001 in the next
             // case.
             EXPECT_TRUE(s.remoteAccessableCaps.flag14);
             EXPECT_EQ(s.remoteAccessableCaps.list19, (std::set<std::uint8_t>{0}));
             EXPECT_FALSE(s.remoteAccessableCaps.extendedLogin);
             EXPECT_EQ(s.remoteAccessCaps.value2, 4);
         }},
        {"110001 with OEM 280 loses them", {"G2ProductInfo_M110001", 280, -1, 1},
         [](const Server& s) {
             // The same OEM and option on 110001 clear them, together with bits 17 and 18 of 62.7.
             EXPECT_FALSE(s.remoteAccessableCaps.flag14);
             EXPECT_TRUE(s.remoteAccessableCaps.list19.empty());
             EXPECT_EQ(s.remoteAdminCaps.flag4, false);
             // 3u << 17 masks bits 17 and 18, and both are expected clear.
             EXPECT_EQ(s.remoteAccessCaps.mask & (3u << 17), 0u);
         }},
        {"110001 option 1 with OEM 170", {"G2ProductInfo_M110001", 170, -1, 1},
         [](const Server& s) {
             EXPECT_TRUE(s.remoteAccessableCaps.flag14);
             EXPECT_EQ(s.remoteAccessableCaps.list19, (std::set<std::uint8_t>{1}));
             // 1u << 19 is bit 19, which option 1 with OEM 170 sets.
             EXPECT_NE(s.remoteAccessCaps.mask & (1u << 19), 0u);
         }},
        {"110001 option 0 clears bit 19", {"G2ProductInfo_M110001", 170, -1, 0},
         [](const Server& s) {
             EXPECT_FALSE(s.remoteAccessableCaps.flag14);
             EXPECT_TRUE(s.remoteAccessableCaps.list19.empty());
             // 1048543 is bits 0 to 19 with bit 5 clear (2^20 - 1 - 32). Option 0 clears bit 19 as
             // well.
             EXPECT_EQ(s.remoteAccessCaps.mask, 1048543u & ~(1u << 19));
         }},
        {"111000 without audio", {"G2ProductInfo_S111000", 0, 0},
         [](const Server& s) {
             // With audio byte 0 the series sets no codecs, audio mode 0 and 61.2 of 0.
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
             EXPECT_EQ(s.remoteAudioCaps.mode, 0u);
             EXPECT_EQ(s.deviceCaps.value2, 0);
         }},
        {"111001 OEM 200 and 480", {"G2ProductInfo_M111002", 200, 1, 0},
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessableCaps.value15, 1);
             EXPECT_TRUE(s.remoteSearchCaps.list7.contains(1210000003));
             EXPECT_EQ(s.deviceCaps.cameraCount, 16);
             EXPECT_EQ(s.remoteAdminCaps.value14, 1);
             EXPECT_EQ(s.remoteWatchCaps.flag2, true);
         }},
        {"111002 without audio", {"G2ProductInfo_M111002", 480, 0, 0},
         [](const Server& s) {
             EXPECT_FALSE(s.remoteWatchCaps.flag2);
             // The option-0 mask with bits 20 and 21 added by 3u << 20.
             EXPECT_EQ(s.remoteAccessCaps.mask, (1048543u & ~(1u << 19)) | (3u << 20));
         }},
        {"111200 passes audio 1 to 111000", {"G2ProductInfo_M111201"},
         [](const Server& s) {
             // M111201 is built with no audio byte. The case expects audio 1 to reach 111000
             // through 111200, giving codec 7.
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7}));
             // 524255 is bits 0 to 18 with bit 5 clear (2^19 - 1 - 32).
             EXPECT_EQ(s.remoteAccessCaps.mask, 524255u);
             EXPECT_FALSE(s.remoteSearchCaps.list7.contains(203));
         }},
        {"series 110000 with OEM 280 lacks 200008", {"G2ProductInfo_S110000", 280},
         [](const Server& s) { EXPECT_FALSE(s.eventCaps.list1.contains(200008)); }},
        {"series 110000 with OEM 1 has 200008", {"G2ProductInfo_S110000", 1},
         [](const Server& s) { EXPECT_TRUE(s.eventCaps.list1.contains(200008)); }},
        {"series 120000 with OEM 220", {"G2ProductInfo_S120000", 220},
         [](const Server& s) { EXPECT_EQ(s.remoteAccessCaps.value1, 6); }},
        {"series 120000 with OEM 221", {"G2ProductInfo_S120000", 221},
         [](const Server& s) { EXPECT_EQ(s.remoteAccessCaps.value1, 2); }},
        {"90002 as the factory builds it", {"G2ProductInfo_M90002", 0, 0},
         [](const Server& s) {
             // Audio byte 0, as passed here, leaves 40.8 and 73.1 clear and sets no codecs.
             EXPECT_FALSE(s.remoteAccessableCaps.flag8);
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
             EXPECT_FALSE(s.remoteAdminCaps.flag1);
         }},
        {"90001 with OEM 200 and audio", {"G2ProductInfo_M90001", 200, 1},
         [](const Server& s) {
             // OEM 200 with audio adds 300011 to 67.7 and sets 40.16 and 62.5. Without audio,
             // 300011 is absent, and 90003 with OEM 200 gets none of these values.
             EXPECT_TRUE(s.remoteSearchCaps.list7.contains(300011));
             EXPECT_EQ(s.remoteAccessableCaps.value16, 1);
             EXPECT_EQ(s.remoteAccessCaps.value5, 10);
         }},
        {"90001 with OEM 200 without audio", {"G2ProductInfo_M90001", 200, 0},
         [](const Server& s) {
             EXPECT_FALSE(s.remoteSearchCaps.list7.contains(300011));
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
         }},
        {"90003 with OEM 200 has no OEM-200 values", {"G2ProductInfo_M90003", 200, 1},
         [](const Server& s) {
             EXPECT_FALSE(s.remoteSearchCaps.list7.contains(300011));
             EXPECT_EQ(s.remoteAccessableCaps.value15, 0);
         }},
        {"60002 with OEM 200", {"G2ProductInfo_M60002", 200},
         [](const Server& s) {
             // For 60002, OEMs 200, 110 and 1 give 62.1 to 62.3 as 1, 3, 1; then 2, 1, 1; then 2,
             // 2, 2.
             EXPECT_EQ(s.remoteSearchCaps.value3, 2u);
             EXPECT_EQ(s.remoteAccessCaps.value1, 1);
             EXPECT_EQ(s.remoteAccessCaps.value2, 3);
             EXPECT_EQ(s.remoteAccessCaps.value3, 1);
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
             EXPECT_EQ(videoCodecs(s), (std::set<std::int32_t>{3, 4}));
         }},
        {"60002 with OEM 110", {"G2ProductInfo_M60002", 110},
         [](const Server& s) {
             EXPECT_EQ(s.remoteSearchCaps.value3, 1u);
             EXPECT_EQ(s.remoteAccessCaps.value1, 2);
             EXPECT_EQ(s.remoteAccessCaps.value2, 1);
             EXPECT_EQ(s.remoteAccessCaps.value3, 1);
         }},
        {"60002 with OEM 1", {"G2ProductInfo_M60002", 1},
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessCaps.value1, 2);
             EXPECT_EQ(s.remoteAccessCaps.value2, 2);
             EXPECT_EQ(s.remoteAccessCaps.value3, 2);
         }},
        {"60001 with audio", {"G2ProductInfo_M60001", 0, 1},
         [](const Server& s) {
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{1}));
             EXPECT_EQ(s.deviceCaps.value2, 4);
         }},
        {"60012 group 3", {"G2ProductInfo_M60012", 0, 1},
         [](const Server& s) {
             EXPECT_FALSE(s.remoteAdminCaps.flag1);
             EXPECT_EQ(s.remoteClipCopyCaps.value10, 1u);
             EXPECT_FALSE(s.eventCaps.list1.contains(300001));
         }},
        {"10104", {"G2ProductInfo_M10104"}, [](const Server& s) { EXPECT_EQ(s.deviceCaps.value2, 1); }},
        {"series 10100 given 10104", {"G2ProductInfo_S10100", 0, -1, -1, 10104},
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value2, 1); }},
        {"10101", {"G2ProductInfo_M10101"},
         [](const Server& s) {
             // 10101 sets 61.2 to 4 and 73.15's fallback to 3, and leaves bit 0 of value10 clear.
             EXPECT_EQ(s.deviceCaps.value2, 4);
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
             EXPECT_EQ(s.remoteClipCopyCaps.value10 & 1u, 0u);
             EXPECT_EQ(s.remoteAdminCaps.fallback15, 3);
         }},
        {"10211 keeps the kind's 73.15", {"G2ProductInfo_M10211"},
         [](const Server& s) {
             // 10211 keeps the kind's fallback of 5 for 73.15, where 10101 sets 3.
             EXPECT_EQ(s.remoteAdminCaps.fallback15, 5);
             EXPECT_EQ(s.deviceCaps.cameraCount, 9);
             EXPECT_EQ(s.deviceCaps.value2, 4);
         }},
        {"160001 keeps the kind's 75.1", {"G2ProductInfo_M160001"},
         [](const Server& s) {
             // 75.1 stays at the kind's 2, and only video codec 2 is set.
             EXPECT_EQ(s.recordDbCaps.value1, 2);
             EXPECT_EQ(videoCodecs(s), (std::set<std::int32_t>{2}));
             EXPECT_FALSE(s.remoteSearchCaps.list7.contains(200005));
         }},
        {"series 160000 leaves 61.2", {"G2ProductInfo_S160000"},
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value2, 0); }},
        {"150001 without audio", {"G2ProductInfo_M150001", 0, 0},
         [](const Server& s) {
             // Without audio, 150001 has 61.2 of 0 and no codecs, but still 8 cameras.
             EXPECT_EQ(s.deviceCaps.value2, 0);
             EXPECT_TRUE(s.audioCodecInfo.codecs.empty());
             EXPECT_EQ(s.deviceCaps.cameraCount, 8);
         }},
        {"140001", {"G2ProductInfo_M140001"},
         [](const Server& s) {
             EXPECT_EQ(s.deviceCaps.value5, 16);
             EXPECT_TRUE(s.remoteSearchCaps.list7.contains(102));
         }},
        {"series 200000 with OEM 0", {"G2ProductInfo_S200000", 0},
         [](const Server& s) {
             // OEM 0 gives video codecs 3 and 4, audio codecs 1 and 7, and event 300010. OEM 200
             // drops 4, 7 and 300010.
             EXPECT_EQ(videoCodecs(s), (std::set<std::int32_t>{3, 4}));
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{1, 7}));
             EXPECT_TRUE(s.eventCaps.list1.contains(300010));
         }},
        {"series 200000 with OEM 200", {"G2ProductInfo_S200000", 200},
         [](const Server& s) {
             EXPECT_EQ(videoCodecs(s), (std::set<std::int32_t>{3}));
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{1}));
             EXPECT_FALSE(s.eventCaps.list1.contains(300010));
         }},
        {"series 200000 with OEM 390", {"G2ProductInfo_S200000", 390},
         [](const Server& s) {
             // OEM 390 clears 40.8, 62.5, 62.6 and the audio mode.
             EXPECT_FALSE(s.remoteAccessableCaps.flag8);
             EXPECT_EQ(s.remoteAccessCaps.value5, 0);
             EXPECT_EQ(s.remoteAccessCaps.value6, 0);
             EXPECT_EQ(s.remoteAudioCaps.mode, 0u);
         }},
        {"20005's codecs", {"G2ProductInfo_M20005"},
         [](const Server& s) {
             EXPECT_EQ(videoCodecs(s), (std::set<std::int32_t>{1, 4}));
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{4, 5}));
             EXPECT_FALSE(s.eventCaps.list1.contains(203));
         }},
        {"93004 with OEM 480", {"G2ProductInfo_M93004", 480, 1},
         [](const Server& s) { EXPECT_EQ(s.remoteAccessCaps.mask, 3669983u); }},
        {"93004 with OEM 481", {"G2ProductInfo_M93004", 481, 1},
         [](const Server& s) { EXPECT_EQ(s.remoteAccessCaps.mask, 524255u); }},
        {"93003 clears bits 9 and 16", {"G2ProductInfo_M93003"},
         [](const Server& s) {
             // This is 524255 less bits 9 and 16. The OEM 480 case above expects 3669983, which is
             // 524255 plus 3 << 20, while OEM 481 gets 524255 alone.
             EXPECT_EQ(s.remoteAccessCaps.mask, 524255u & ~((1u << 9) | (1u << 16)));
             EXPECT_EQ(s.remoteAccessableCaps.value15, 0);
         }},
        {"92002 with OEM 500", {"G2ProductInfo_M92002", 500},
         [](const Server& s) { EXPECT_TRUE(s.eventCaps.list1.contains(300012)); }},
        {"92001 with OEM 500", {"G2ProductInfo_M92001", 500},
         [](const Server& s) {
             EXPECT_FALSE(s.eventCaps.list1.contains(300012));
             // 15455 is bits 0 to 13 with bits 5, 7, 8 and 9 clear.
             EXPECT_EQ(s.remoteAccessCaps.mask, 15455u);
             EXPECT_FALSE(s.remotePtzCaps.flag1);
         }},
        {"92101 with audio", {"G2ProductInfo_M92101", 0, 1},
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{5})); }},
        {"92101 without audio", {"G2ProductInfo_M92101", 0, 0},
         [](const Server& s) { EXPECT_TRUE(s.audioCodecInfo.codecs.empty()); }},
        {"111101 with OEM 241", {"G2ProductInfo_M111101", 241, 1},
         [](const Server& s) {
             // OEM 241 sets the text-in-search values that OEM 242 leaves at 0 and false.
             EXPECT_EQ(s.textInSearchCaps.value1, 2);
             EXPECT_TRUE(s.textInSearchCaps.flag2);
             EXPECT_TRUE(s.textInSearchCaps.flag3);
         }},
        {"111101 with OEM 242", {"G2ProductInfo_M111101", 242, 1},
         [](const Server& s) {
             EXPECT_EQ(s.textInSearchCaps.value1, 0);
             EXPECT_FALSE(s.textInSearchCaps.flag2);
             EXPECT_EQ(s.deviceCaps.value6, 0);
             EXPECT_EQ(s.deviceCaps.value2, 8);
             EXPECT_EQ(s.remoteAccessableCaps.value15, 1);
             EXPECT_EQ(s.remoteAccessableCaps.value16, 1);
         }},
        {"series 111300 without audio", {"G2ProductInfo_S111300", 0, 0},
         [](const Server& s) {
             // Without audio, series 111300 has 61.2 of 0 and 65.2 clear.
             EXPECT_EQ(s.deviceCaps.value2, 0);
             EXPECT_FALSE(s.remoteWatchCaps.flag2);
             EXPECT_EQ(s.recordDbCaps.value1, 2);
         }},
    };
    // An ASSERT failure returns from the test body, so the first object that fails to build ends
    // the remaining cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = build(c.build);
        ASSERT_NE(p, nullptr);
        c.check(server(*p));
    }
}

// ---- read fix-ups ----------------------------------------------------------------------------

// A device's description (built from a row, then changed as received),
// read into an object of the reading row in both forms.
struct ReadCase {
    const char* what;
    Build device;
    // Runs on the device's object before it is written, and stands for what the device sends.
    std::function<void(Server&)> received;
    std::function<void(const Server&)> check;
    std::string_view reader = {};  // default: the device's row
};

// For each case and each form, builds the device, changes it with received, and builds a reader
// from the same Build, with only the designation replaced when reader is given. It then reads the
// device's packed or keyed form into the reader and runs check. Both objects are built fresh for
// each form, so the two reads share no state.
void runReadCases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        for (bool raw : {false, true}) {
            // packed is the raw form; keyed is the archive.
            SCOPED_TRACE(std::string(c.what) + (raw ? " (packed)" : " (keyed)"));
            const auto device = build(c.device);
            ASSERT_NE(device, nullptr);
            c.received(server(*device));
            // The reader is built with the device's OEM and byte arguments.
            Build readerRow = c.device;
            if (!c.reader.empty()) readerRow.designation = c.reader;
            const auto read = build(readerRow);
            ASSERT_NE(read, nullptr);
            if (raw) readRaw(rawOf(*device), *read);
            else readArchive(archiveOf(*device), *read);
            c.check(server(*read));
        }
    }
}

// The 18 codes that 110001's read puts into an empty 67.7, with the event list as built. 202 and
// 300004 are among them, and the same fix-up strips these two from a non-empty list.
const Events k110001Fill = {1,      2,      100,    201,    202,    203,    300,    300001, 300002,
                            400000, 3,      100002, 200000, 200001, 200003, 200005, 300003, 300004};

TEST(ProductOlderRecorders, Series110000To111200ReadFixups) {
    // Sets the received 67.7 and the build detail string that the fix-up compares.
    auto withSearch = [](Events codes, const char16_t* detail = u"") {
        return [codes, detail](Server& s) {
            s.remoteSearchCaps.list7 = {codes.begin(), codes.end()};
            s.softwareVersionDetail = detail;
        };
    };
    auto searchIs = [](Events codes) {
        return [codes](const Server& s) { EXPECT_EQ(sorted(s.remoteSearchCaps.list7), codes); };
    };
    // Trace of the thinning case: {5, 202, 300004} arrives non-empty, so it is not filled. 202 and
    // 300004 are taken out, leaving {5}.
    std::vector<ReadCase> cases = {
        {"110002 keeps what it received", {"G2ProductInfo_M110002"},
         [](Server& s) {
             s.remoteSearchCaps.list7 = {202, 300004};
             s.remoteWatchCaps.flag3 = true;
             s.softwareVersion = u"1.1.0";
         },
         [](const Server& s) {
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7), (Events{202, 300004}));
             EXPECT_TRUE(s.remoteWatchCaps.flag3);
         }},
        {"110001 fills an empty 67.7", {"G2ProductInfo_M110001"}, withSearch({}), searchIs(k110001Fill)},
        {"110001 thins a received 67.7", {"G2ProductInfo_M110001"}, withSearch({5, 202, 300004}), searchIs({5})},
        {"110001 with version 1.1.0 clears 65.3", {"G2ProductInfo_M110001"},
         [](Server& s) {
             // Version 1.1.0 clears 65.3 and restores 73.1 and 73.2. 110002 with the same version
             // keeps 65.3, so the step is 110001's.
             s.remoteWatchCaps.flag3 = true;
             s.softwareVersion = u"1.1.0";
             s.remoteAdminCaps.flag1 = false;
             s.remoteAdminCaps.value2 = 0;
         },
         [](const Server& s) {
             EXPECT_FALSE(s.remoteWatchCaps.flag3);
             EXPECT_TRUE(s.remoteAdminCaps.flag1);
             EXPECT_EQ(s.remoteAdminCaps.value2, 2);
         }},
        {"110001 with OEM 280 drops 200005 from 70.1", {"G2ProductInfo_M110001", 280},
         [](Server& s) { s.eventCaps.list1.insert(200005); },
         [](const Server& s) { EXPECT_FALSE(s.eventCaps.list1.contains(200005)); }},
        {"111001: {codec 4, codec 7} becomes {codec 7}", {"G2ProductInfo_M111001", 0, 1},
         [](Server& s) { setAudioCodecs(s, {4, 7}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7})); }},
        {"111001: {codec 7, codec 10} stays", {"G2ProductInfo_M111001", 0, 1},
         [](Server& s) { setAudioCodecs(s, {7, 10}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7, 10})); }},
        {"111002 with 1.1.0 reads 61.4 = 8 as 16", {"G2ProductInfo_M111002", 0, 1},
         [](Server& s) {
             s.deviceCaps.value4 = 8;
             s.softwareVersion = u"1.1.0";
         },
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value4, 16); }},
        {"111002 with 1.1.0.1 keeps 61.4 = 8", {"G2ProductInfo_M111002", 0, 1},
         [](Server& s) {
             s.deviceCaps.value4 = 8;
             s.softwareVersion = u"1.1.0.1";
         },
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value4, 8); }},
        {"111002 with 1.1.0 and OEM 240", {"G2ProductInfo_M111002", 240, 1},
         [](Server& s) {
             // OEM 240 with 1.1.0 clears 40.3 and 40.4, drops 200005 and turns 61.5 = 1 into 2.
             s.softwareVersion = u"1.1.0";
             s.remoteAccessableCaps.flag3 = s.remoteAccessableCaps.flag4 = true;
             s.eventCaps.list1.insert(200005);
             s.deviceCaps.value5 = 1;
         },
         [](const Server& s) {
             EXPECT_FALSE(s.remoteAccessableCaps.flag3);
             EXPECT_FALSE(s.remoteAccessableCaps.flag4);
             EXPECT_FALSE(s.eventCaps.list1.contains(200005));
             EXPECT_EQ(s.deviceCaps.value5, 2);
         }},
        {"111001 empty 67.7", {"G2ProductInfo_M111001", 0, 1},
         [](Server& s) {
             // With 300 erased from 70.1, the fill lacks 300. Compared with k110001Fill, it also
             // lacks 202 and 300004.
             s.remoteSearchCaps.list7.clear();
             s.eventCaps.list1.erase(300);
         },
         searchIs({1, 2, 100, 201, 203, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003, 200005, 300003})},
        {"111201 empty 67.7", {"G2ProductInfo_M111201"}, withSearch({}),
         searchIs({1, 2, 100, 201, 202, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003, 200005, 300003,
                   300004})},
        {"111201: {codec 4, codec 10} stays", {"G2ProductInfo_M111201"},
         [](Server& s) { setAudioCodecs(s, {4, 10}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{4, 10})); }},
        {"111202: {codec 10} becomes {codec 7}", {"G2ProductInfo_M111202"},
         [](Server& s) { setAudioCodecs(s, {10, 12}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7})); }},
    };
    // The build comparison orders by code unit; 300004 goes in every case.
    const std::pair<const char16_t*, bool> builds[] = {
        {u"", false}, {u"QRD271", false}, {u"QRD2715", false}, {u"QRC9", false},
        {u"QRD2716", true}, {u"QRD27160", true}, {u"QRD2717", true}, {u"qrd", true},
    };
    // One case per detail string, with device M111001 and audio 1. 202 survives only from QRD2716
    // upward in code-unit order. QRD271 is a prefix of QRD2716, so it orders before it, and QRC9
    // orders before both at C. qrd orders after them, since lowercase code units are higher.
    for (const auto& [detail, keeps] : builds) {
        cases.push_back({"111001 build id", {"G2ProductInfo_M111001", 0, 1}, withSearch({1, 202, 300004}, detail),
                         searchIs(keeps ? Events{1, 202} : Events{1})});
    }
    runReadCases(cases);
}

TEST(ProductOlderRecorders, Series120000ReadFixups) {
    runReadCases({
        {"120004 keeps what it received", {"G2ProductInfo_M120004"},
         [](Server& s) {
             s.deviceCaps.value2 = 4;
             // An empty 67.7 on 120004 is not filled, and 61.2 = 4 is kept.
             s.remoteSearchCaps.list7.clear();
         },
         [](const Server& s) {
             EXPECT_EQ(s.deviceCaps.value2, 4);
             EXPECT_TRUE(s.remoteSearchCaps.list7.empty());
         }},
        {"120002: {codec 10} becomes {codec 7}", {"G2ProductInfo_M120002"},
         [](Server& s) { setAudioCodecs(s, {10}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7})); }},
        {"120002: {codec 7, codec 10} stays", {"G2ProductInfo_M120002"},
         [](Server& s) { setAudioCodecs(s, {7, 10}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7, 10})); }},
        {"120001: 67.7 of {202} ends empty", {"G2ProductInfo_M120001"},
         [](Server& s) { s.remoteSearchCaps.list7 = {202}; },
         [](const Server& s) { EXPECT_TRUE(s.remoteSearchCaps.list7.empty()); }},
        {"120001: an empty 67.7 is filled", {"G2ProductInfo_M120001"},
         [](Server& s) {
             // The non-empty {202} above ends empty, so emptiness is judged on the list as
             // received, before 202 comes out. Here the empty list is filled, and 61.2 = 4 becomes
             // 2.
             s.remoteSearchCaps.list7.clear();
             s.deviceCaps.value2 = 4;
         },
         [](const Server& s) {
             // 120001's fill has 203 and 300 but neither 202 nor 300004.
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7),
                       (Events{1, 2, 100, 201, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003,
                               200005, 300003}));
             EXPECT_EQ(s.deviceCaps.value2, 2);
         }},
        {"120003: 74.1 stays 0 when 61.6 is 0", {"G2ProductInfo_M120003"},
         [](Server& s) {
             // 61.6 = 0 keeps 74.1 at 0. With 61.6 as built, the next case expects 2.
             s.textInSearchCaps.value1 = 0;
             s.deviceCaps.value6 = 0;
         },
         [](const Server& s) { EXPECT_EQ(s.textInSearchCaps.value1, 0); }},
        {"120003: 74.1 becomes 2 when 61.6 is above 0", {"G2ProductInfo_M120003"},
         [](Server& s) { s.textInSearchCaps.value1 = 0; },
         [](const Server& s) { EXPECT_EQ(s.textInSearchCaps.value1, 2); }},
    });
}

TEST(ProductOlderRecorders, Series90000LineReadFixups) {
    std::vector<ReadCase> cases;
    // Every object of the line runs the 90000 fix-up first, whatever its code.
    for (std::string_view d : {"G2ProductInfo_M90003", "G2ProductInfo_M91101", "G2ProductInfo_M93006",
                               "G2ProductInfo_M92101", "G2ProductInfo_S91100"}) {
        cases.push_back({"codec 1 becomes codec 5", {d},
                         [](Server& s) { setAudioCodecs(s, {1, 2}); },
                         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{5})); }});
        cases.push_back({"codec 3 stays", {d}, [](Server& s) { setAudioCodecs(s, {3}); },
                         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{3})); }});
    }
    const std::vector<ReadCase> more = {
        {"90003 keeps 73.1 = 0 but fills 67.7", {"G2ProductInfo_M90003", 0, 1},
         [](Server& s) {
             // 73.1 = 0 survives on 90003, while its empty 67.7 gets 18 codes.
             s.remoteAdminCaps.flag1 = false;
             s.remoteSearchCaps.list7.clear();
         },
         [](const Server& s) {
             EXPECT_FALSE(s.remoteAdminCaps.flag1);
             EXPECT_EQ(s.remoteSearchCaps.list7.size(), 18u);
         }},
        {"90002 fills 14 codes", {"G2ProductInfo_M90002"},
         [](Server& s) {
             // 67.7 and 62.7 both arrive empty. 131039 is bits 0 to 16 with bit 5 clear (2^17 - 1
             // - 32).
             s.remoteSearchCaps.list7.clear();
             s.remoteAccessCaps.mask = 0;
         },
         [](const Server& s) {
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7), (Events{1, 2, 100, 201, 202, 400000, 3, 100002, 200000,
                                                                  200001, 200003, 200005, 300003, 300004}));
             EXPECT_EQ(s.remoteAccessCaps.mask, 131039u);
             EXPECT_TRUE(s.remoteAdminCaps.flag1);
         }},
        {"91101 reads 62.7 = 0 as 98015", {"G2ProductInfo_M91101"},
         [](Server& s) {
             // 98015 is 131039 without bits 8 and 15. 91101 fills 62.7 but leaves 67.7 empty.
             s.remoteAccessCaps.mask = 0;
             s.remoteSearchCaps.list7.clear();
         },
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessCaps.mask, 98015u);
             EXPECT_TRUE(s.remoteSearchCaps.list7.empty());
         }},
        {"91002 fills 67.7 and 62.7", {"G2ProductInfo_M91002", 200},
         [](Server& s) {
             s.remoteAccessCaps.mask = 0;
             s.remoteSearchCaps.list7.clear();
             // With OEM 200, 91002 fills 62.7 as 90002 does, gives 67.7 21 codes and takes 300003
             // out of 70.1.
             s.eventCaps.list1.insert({300003, 300004});
         },
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessCaps.mask, 131039u);
             EXPECT_EQ(s.remoteSearchCaps.list7.size(), 21u);
             EXPECT_FALSE(s.eventCaps.list1.contains(300003));
         }},
        {"93003 gets the administration defaults and the fill", {"G2ProductInfo_M93003"},
         [](Server& s) {
             // 93003 and 93006 get the same input, and only 93003 gets the 73.1 and the fill of
             // the 93000 fix-up.
             s.remoteAdminCaps.flag1 = false;
             s.remoteSearchCaps.list7.clear();
         },
         [](const Server& s) {
             EXPECT_TRUE(s.remoteAdminCaps.flag1);
             EXPECT_FALSE(s.remoteSearchCaps.list7.empty());
         }},
        {"93006 gets nothing from the 93000 fix-up", {"G2ProductInfo_M93006"},
         [](Server& s) {
             s.remoteAdminCaps.flag1 = false;
             s.remoteSearchCaps.list7.clear();
         },
         [](const Server& s) {
             EXPECT_FALSE(s.remoteAdminCaps.flag1);
             EXPECT_TRUE(s.remoteSearchCaps.list7.empty());
         }},
        {"93001 fills 14 codes without 203 and 300", {"G2ProductInfo_M93001"},
         [](Server& s) {
             // With 203 and 300 erased from 70.1, neither is in the fill. The fill differs from
             // the 90002 one by 300001 and 300002 in place of 300003 and 300004.
             s.remoteSearchCaps.list7.clear();
             s.eventCaps.list1.erase(203);
             s.eventCaps.list1.erase(300);
         },
         [](const Server& s) {
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7), (Events{1, 2, 100, 201, 202, 300001, 300002, 400000, 3,
                                                                  100002, 200000, 200001, 200003, 200005}));
         }},
        {"93004 with OEM 360 reads 40.15 = 0 as 1", {"G2ProductInfo_M93004", 360, 1},
         [](Server& s) { s.remoteAccessableCaps.value15 = 0; },
         [](const Server& s) { EXPECT_EQ(s.remoteAccessableCaps.value15, 1); }},
        {"93004 with OEM 440 keeps 40.15 = 0", {"G2ProductInfo_M93004", 440, 1},
         [](Server& s) { s.remoteAccessableCaps.value15 = 0; },
         [](const Server& s) { EXPECT_EQ(s.remoteAccessableCaps.value15, 0); }},
        {"92001 with 1.0.0 reads 62.2 = 10 as 3", {"G2ProductInfo_M92001"},
         [](Server& s) {
             // Version 1.0.0 turns 62.2 = 10 into 3 on 92001 and sets 40.5. 92002 with the same
             // input keeps 10.
             s.softwareVersion = u"1.0.0";
             s.remoteAccessCaps.value2 = 10;
             s.remoteAccessableCaps.flag5 = false;
         },
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessCaps.value2, 3);
             EXPECT_TRUE(s.remoteAccessableCaps.flag5);
         }},
        {"92002 never has that step", {"G2ProductInfo_M92002"},
         [](Server& s) {
             s.softwareVersion = u"1.0.0";
             s.remoteAccessCaps.value2 = 10;
         },
         [](const Server& s) { EXPECT_EQ(s.remoteAccessCaps.value2, 10); }},
        {"92101 with OEM 240", {"G2ProductInfo_M92101", 240, 1},
         [](Server& s) { s.remoteAccessableCaps.value15 = s.remoteAccessableCaps.value16 = 0; },
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessableCaps.value15, 1);
             EXPECT_EQ(s.remoteAccessableCaps.value16, 1);
         }},
    };
    // The loop's codec cases run first, then these.
    cases.insert(cases.end(), more.begin(), more.end());
    runReadCases(cases);
}

TEST(ProductOlderRecorders, Series60000ReadFixups) {
    // Sends 67.3 = 2 with the given version and detail, and each case expects it reset to 1 or
    // kept.
    auto device60002 = [](const char16_t* version, const char16_t* detail) {
        return [version, detail](Server& s) {
            s.remoteSearchCaps.value3 = 2;
            s.softwareVersion = version;
            s.softwareVersionDetail = detail;
        };
    };
    auto searchValue3Is = [](std::uint32_t v) {
        return [v](const Server& s) { EXPECT_EQ(s.remoteSearchCaps.value3, v); };
    };
    // OEM 200 keeps 2 with version 4.2.1, and OEM 3 keeps it with detail VKT5084, while 4.2.0 with
    // VKT5083 gives 1. Versions compare as text, so 4.10.0 orders before 4.2.0 at its third
    // character, where '1' is below '2'. OEM 1 gives 1 with any version.
    runReadCases({
        {"OEM 200 at the thresholds", {"G2ProductInfo_M60002", 200}, device60002(u"4.2.0", u"VKT5083"),
         searchValue3Is(1)},
        {"OEM 200 after 4.2.0", {"G2ProductInfo_M60002", 200}, device60002(u"4.2.1", u""), searchValue3Is(2)},
        {"OEM 3 after VKT5083", {"G2ProductInfo_M60002", 3}, device60002(u"", u"VKT5084"), searchValue3Is(2)},
        {"4.10.0 sorts before 4.2.0", {"G2ProductInfo_M60002", 200}, device60002(u"4.10.0", u""),
         searchValue3Is(1)},
        {"OEM 1 whatever its versions", {"G2ProductInfo_M60002", 1}, device60002(u"9", u"Z"), searchValue3Is(1)},
        {"61.5 of 3 stays", {"G2ProductInfo_S60000", 0, 1, -1, 60099},
         [](Server& s) { s.deviceCaps.value5 = 3; },
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value5, 3); }},
        {"61.5 of 2 becomes 1 outside 60001 to 60016", {"G2ProductInfo_S60000", 0, 1, -1, 60099},
         [](Server& s) {
             // Model code 60099 lies outside 60001 to 60016, so 61.5 = 2 becomes 1. 61.5 = 3
             // stays, and 73.2 = 0 is left alone.
             s.deviceCaps.value5 = 2;
             s.remoteAdminCaps.value2 = 0;
         },
         [](const Server& s) {
             EXPECT_EQ(s.deviceCaps.value5, 1);
             EXPECT_EQ(s.remoteAdminCaps.value2, 0);
         }},
        {"61.5 of 0 becomes 1", {"G2ProductInfo_M60007", 0, 1},
         [](Server& s) { s.deviceCaps.value5 = 0; },
         [](const Server& s) { EXPECT_EQ(s.deviceCaps.value5, 1); }},
        {"60005 keeps 73.1 = 0", {"G2ProductInfo_M60005"},
         [](Server& s) { s.remoteAdminCaps.flag1 = false; },
         [](const Server& s) { EXPECT_FALSE(s.remoteAdminCaps.flag1); }},
        {"60003 reads 73.1 = 0 as 1", {"G2ProductInfo_M60003", 0, 1},
         [](Server& s) { s.remoteAdminCaps.flag1 = false; },
         [](const Server& s) { EXPECT_TRUE(s.remoteAdminCaps.flag1); }},
        {"60004 with 40.8 regains its audio channels", {"G2ProductInfo_M60004", 0, 1},
         [](Server& s) { s.deviceCaps.value2 = s.deviceCaps.value3 = 0; },
         [](const Server& s) {
             // With 40.8 set as 60004 builds it, 61.2 and 61.3 come back as 4 and 1.
             EXPECT_EQ(s.deviceCaps.value2, 4);
             EXPECT_EQ(s.deviceCaps.value3, 1);
         }},
        {"60001 fills 67.7 with 300003 when 70.1 has it", {"G2ProductInfo_M60001", 0, 1},
         [](Server& s) {
             // The fill takes 300003 from 70.1. With 70.1 = {300, 300004} in the next case, it
             // takes those two instead. The other eleven codes are the same in both.
             s.remoteSearchCaps.list7.clear();
             s.eventCaps.list1 = {300003};
         },
         [](const Server& s) {
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7),
                       (Events{1, 2, 100, 201, 202, 400000, 3, 100002, 200000, 200001, 200003, 300003}));
         }},
        {"60001 without 300003 in 70.1", {"G2ProductInfo_M60001", 0, 1},
         [](Server& s) {
             s.remoteSearchCaps.list7.clear();
             s.eventCaps.list1 = {300, 300004};
         },
         [](const Server& s) {
             EXPECT_EQ(sorted(s.remoteSearchCaps.list7),
                       (Events{1, 2, 100, 201, 202, 300, 400000, 3, 100002, 200000, 200001, 200003, 300004}));
         }},
    });
}

TEST(ProductOlderRecorders, SmallSeriesAndVideoServersReadFixups) {
    // The 15 codes that 190000's constructor puts in 67.7, which 190002's read restores into an
    // empty list.
    const Events ctor190000 = {1,      2,      3,      100,    201,    202,    300,   100002,
                               200000, 200001, 200003, 200005, 300001, 300002, 400000};
    auto clearSearch = [](Server& s) { s.remoteSearchCaps.list7.clear(); };
    auto eventsTo = [](Events codes) {
        // Replaces 70.1 with the given codes.
        return [codes](Server& s) { s.eventCaps.list1 = {codes.begin(), codes.end()}; };
    };
    auto eventsAre = [](Events codes) {
        return [codes](const Server& s) { EXPECT_EQ(sorted(s.eventCaps.list1), codes); };
    };
    // Only the model 190002 fills: series 190000 keeps the list empty, and 190001 keeps a received
    // one. The 190002 check captures ctor190000 by reference, and runReadCases calls every check
    // before this test body returns.
    runReadCases({
        {"190001 keeps a received 67.7", {"G2ProductInfo_M190001"},
         [](Server& s) { s.remoteSearchCaps.list7 = {7}; },
         [](const Server& s) { EXPECT_EQ(sorted(s.remoteSearchCaps.list7), Events{7}); }},
        {"190002 fills an empty one", {"G2ProductInfo_M190002"}, clearSearch,
         [&](const Server& s) { EXPECT_EQ(sorted(s.remoteSearchCaps.list7), ctor190000); }},
        {"series 190000 keeps it empty", {"G2ProductInfo_S190000"}, clearSearch,
         [](const Server& s) { EXPECT_TRUE(s.remoteSearchCaps.list7.empty()); }},
        {"160001 has no fix-up", {"G2ProductInfo_M160001"}, clearSearch,
         [](const Server& s) { EXPECT_TRUE(s.remoteSearchCaps.list7.empty()); }},
        {"10201 has no fix-up", {"G2ProductInfo_M10201"}, clearSearch,
         [](const Server& s) { EXPECT_TRUE(s.remoteSearchCaps.list7.empty()); }},
        {"150001 has no fix-up", {"G2ProductInfo_M150001", 0, 1},
         [](Server& s) { s.remoteSearchCaps.flag4 = false; },
         [](const Server& s) { EXPECT_FALSE(s.remoteSearchCaps.flag4); }},
        {"series 200000 reads 67.4 = 0 as 1", {"G2ProductInfo_S200000"},
         [](Server& s) { s.remoteSearchCaps.flag4 = false; },
         [](const Server& s) { EXPECT_TRUE(s.remoteSearchCaps.flag4); }},
        {"20002 with {3}", {"G2ProductInfo_M20002"}, eventsTo({3}), eventsAre({3, 300000})},
        {"20002 with {}", {"G2ProductInfo_M20002"}, eventsTo({}), eventsAre({3, 4, 300000})},
        {"20003 with {}", {"G2ProductInfo_M20003"}, eventsTo({}), eventsAre({300000})},
        {"20005 keeps what it received", {"G2ProductInfo_M20005"},
         [](Server& s) {
             // 20005 keeps an emptied 70.1. 20002 turns {3} into {3, 300000} and {} into {3, 4,
             // 300000}, and 20003 turns {} into {300000}.
             s.eventCaps.list1.clear();
             s.remoteAdminCaps.value2 = 0;
         },
         [](const Server& s) {
             EXPECT_TRUE(s.eventCaps.list1.empty());
             EXPECT_EQ(s.remoteAdminCaps.value2, 0);
         }},
        {"20001 administration values", {"G2ProductInfo_M20001"},
         [](Server& s) {
             // 20001 restores 73.2 to 2 and sets 73.4.
             s.remoteAdminCaps.value2 = 0;
             s.remoteAdminCaps.flag4 = false;
         },
         [](const Server& s) {
             EXPECT_EQ(s.remoteAdminCaps.value2, 2);
             EXPECT_TRUE(s.remoteAdminCaps.flag4);
         }},
    });
}

TEST(ProductOlderRecorders, Series111100And111300ReadFixups) {
    // 300004 leaves 67.7 in every build case. 202 goes with TKM6247 or an empty detail and stays
    // with TKM6248 and TKM7. TKM7 orders after TKM6248 because '7' is above '6'.
    auto search = [](Events codes, const char16_t* detail) {
        return [codes, detail](Server& s) {
            s.remoteSearchCaps.list7 = {codes.begin(), codes.end()};
            s.softwareVersionDetail = detail;
        };
    };
    auto searchIs = [](Events codes) {
        return [codes](const Server& s) { EXPECT_EQ(sorted(s.remoteSearchCaps.list7), codes); };
    };
    // Sends the version with 40.15 and 40.16 at 0 and four event codes added. 1.2.2 sets both
    // values to 1 and 1.2.1 leaves them at 0. With 1.0.1, OEM 240 loses the four codes that OEM
    // 242 keeps.
    auto version = [](const char16_t* v) {
        return [v](Server& s) {
            s.softwareVersion = v;
            s.remoteAccessableCaps.value15 = s.remoteAccessableCaps.value16 = 0;
            s.eventCaps.list1.insert({200005, 300005, 300006, 300007});
        };
    };
    runReadCases({
        {"111301 keeps what it received", {"G2ProductInfo_M111301", 0, 1},
         [](Server& s) {
             // 111301 is read unchanged, though 67.7 is empty, codec 10 is sent and the version is
             // 1.1.0.
             s.remoteSearchCaps.list7.clear();
             setAudioCodecs(s, {10});
             s.softwareVersion = u"1.1.0";
             s.remoteWatchCaps.flag3 = true;
         },
         [](const Server& s) {
             EXPECT_TRUE(s.remoteSearchCaps.list7.empty());
             EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{10}));
             EXPECT_TRUE(s.remoteWatchCaps.flag3);
         }},
        {"111101 with 1.2.2", {"G2ProductInfo_M111101", 0, 1}, version(u"1.2.2"),
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessableCaps.value15, 1);
             EXPECT_EQ(s.remoteAccessableCaps.value16, 1);
         }},
        {"111101 with 1.2.1", {"G2ProductInfo_M111101", 0, 1}, version(u"1.2.1"),
         [](const Server& s) {
             EXPECT_EQ(s.remoteAccessableCaps.value15, 0);
             EXPECT_EQ(s.remoteAccessableCaps.value16, 0);
         }},
        {"111101 with OEM 240 and 1.0.1", {"G2ProductInfo_M111101", 240, 1}, version(u"1.0.1"),
         [](const Server& s) {
             for (std::int32_t code : {200005, 300005, 300006, 300007}) EXPECT_FALSE(s.eventCaps.list1.contains(code));
         }},
        {"111101 with OEM 242 and 1.0.1", {"G2ProductInfo_M111101", 242, 1}, version(u"1.0.1"),
         [](const Server& s) {
             for (std::int32_t code : {200005, 300005, 300006, 300007}) EXPECT_TRUE(s.eventCaps.list1.contains(code));
         }},
        {"111101 build TKM6247 loses 202", {"G2ProductInfo_M111101", 0, 1}, search({1, 202, 300004}, u"TKM6247"),
         searchIs({1})},
        {"111101 empty build loses 202", {"G2ProductInfo_M111101", 0, 1}, search({1, 202, 300004}, u""),
         searchIs({1})},
        {"111101 build TKM6248 keeps 202", {"G2ProductInfo_M111101", 0, 1}, search({1, 202, 300004}, u"TKM6248"),
         searchIs({1, 202})},
        {"111101 build TKM7 keeps 202", {"G2ProductInfo_M111101", 0, 1}, search({1, 202}, u"TKM7"),
         searchIs({1, 202})},
        {"111101 empty 67.7 is filled", {"G2ProductInfo_M111101", 0, 1}, search({}, u""),
         searchIs({1, 2, 100, 201, 202, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003,
                   200005, 300003, 300004})},
        {"111101: {codec 10, codec 12} becomes {codec 7}", {"G2ProductInfo_M111101", 0, 1},
         [](Server& s) { setAudioCodecs(s, {10, 12}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{7})); }},
        {"111101: {codec 4, codec 10} stays", {"G2ProductInfo_M111101", 0, 1},
         [](Server& s) { setAudioCodecs(s, {4, 10}); },
         [](const Server& s) { EXPECT_EQ(audioCodecs(s), (std::set<std::int32_t>{4, 10})); }},
    });
}

TEST(ProductOlderRecorders, FixupsThatASecondReadChanges) {
    // These fix-ups fill an empty 67.7 with codes that the same fix-up takes
    // out of a non-empty one: a description written after the first read
    // reads back without them.
    struct Case {
        Build device;
        // The codes the first read adds to an empty 67.7 and the second read removes; 90001 loses
        // only 300004.
        Events removedBySecondRead;
    };
    const Case cases[] = {
        {{"G2ProductInfo_M110001"}, {202, 300004}},
        {{"G2ProductInfo_M111201"}, {202, 300004}},
        {{"G2ProductInfo_M90001", 0, 1}, {300004}},
        {{"G2ProductInfo_M111101", 0, 1}, {202, 300004}},
    };
    for (const Case& c : cases) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.device.designation) + (raw ? " (packed)" : " (keyed)"));
            auto device = build(c.device);
            ASSERT_NE(device, nullptr);
            // The sent 67.7 is emptied so that the first read fills it.
            server(*device).remoteSearchCaps.list7.clear();
            auto first = build(c.device);
            auto second = build(c.device);
            if (raw) {
                readRaw(rawOf(*device), *first);
                // The second read takes the first reader's own output, in the same form.
                readRaw(rawOf(*first), *second);
            } else {
                readArchive(archiveOf(*device), *first);
                readArchive(archiveOf(*first), *second);
            }
            Events once = sorted(server(*first).remoteSearchCaps.list7);
            // Each code must be present after the first read, so the check on the second read
            // cannot pass merely because the code was never added.
            for (std::int32_t code : c.removedBySecondRead) EXPECT_TRUE(once.contains(code)) << code;
            for (std::int32_t code : c.removedBySecondRead) once.erase(code);
            // The second read must equal the first with exactly those codes removed, with nothing
            // else added or lost.
            EXPECT_EQ(sorted(server(*second).remoteSearchCaps.list7), once);
        }
    }
}

}  // namespace
}  // namespace Ovix
