// Camera series 220000, 210000, 180000, 850000 and 810000, 670000 and
// 570000, 430000, 520000 and 392000: their rows built for the OEM codes, descriptors and
// resolution sets their conditions name, the model-code lists, and their
// read fix-ups in both read forms. Also the kit's shapes these families
// use: code ranges, two conditions, a descriptor inequality, the
// sub-series code by model code, the resolution-set argument, the
// unsupported-model report and a derived series' steps.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/runtime/G2Assert.h"
#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/models/G2ModelKit.h"
#include "support/SeriesTesting.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Ids = std::set<std::int32_t>;
using C = G2ProductInfo_IpCamera;
using ResolutionSet = G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionSet;
namespace Text = G2ModelText;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Defaults to OEM 0, descriptor {0, 2, 0, 0} and the name "unit". Fields not set here, such as
// modelCode, oemVariant and resolutions, stay as G2ModelArgs default-constructs them; tests set
// them after the call.
G2ModelArgs argsWith(std::uint32_t oem = 0, G2ModelDescriptor descriptor = {0, 2, 0, 0}) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.descriptor = descriptor;
    return args;
}

// Each setting buildModel refuses becomes a separate failure naming the row's file and line. The
// null check does not stop the test; the pointer is returned as is, and callers dereference it.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, const G2ModelArgs& args = argsWith()) {
    std::vector<G2ModelRefusal> refused;
    std::unique_ptr<G2ProductInfo> p = buildModel(designation, args, &refused);
    for (const G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

// dynamic_cast gives null both for a null pointer and for an object of another kind. Either way
// this throws, which gtest reports as a failure of the running test.
C& camera(const std::unique_ptr<G2ProductInfo>& p) {
    auto* c = dynamic_cast<C*>(p.get());
    if (c == nullptr) throw std::runtime_error("not a camera");
    return *c;
}

std::unique_ptr<G2ProductInfo> model(std::uint32_t code, const G2ModelArgs& args = argsWith()) {
    return build("G2ProductInfo_M" + std::to_string(code), args);
}

// The ids go into a std::set, so codec order and repeats do not affect comparisons; audioIds below
// works the same way.
Ids videoIds(const C& c) {
    Ids ids;
    for (const auto& v : c.videoCodecInfo.codecs) ids.insert(v.id);
    return ids;
}
Ids audioIds(const C& c) {
    Ids ids;
    for (const auto& a : c.audioCodecInfo.codecs) ids.insert(a.id);
    return ids;
}
// Joins "WxH" entries with single spaces in the container's iteration order. A set given as
// 1920x1080 then 320x240 prints "320x240 1920x1080", so the output follows the container's order,
// not the insertion order.
std::string sizes(const C& c) {
    std::string s;
    for (const auto& r : c.encodingPerformanceCaps.resolutions) {
        s += (s.empty() ? "" : " ") + std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    return s;
}

// Builds source, lets change adjust it, and reads its archive and its raw
// form into fresh objects of the designation; check runs on both.
void afterRead(std::string_view designation, const std::function<void(C&)>& change,
               const std::function<void(C&)>& check) {
    // The source is built once; each pass builds a fresh object to read into, so the keyed pass
    // cannot leave values behind for the raw pass.
    auto source = build(designation);
    ASSERT_NE(source, nullptr);
    change(camera(source));
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw form" : "keyed form");
        auto read = build(designation);
        // rawOf and readRaw cover the raw form, archiveOf and readArchive the keyed one. change
        // runs once on the source, and check sees only the read object.
        if (raw) readRaw(rawOf(*source), *read);
        else readArchive(archiveOf(*source), *read);
        check(camera(read));
    }
}

// An assertion handler that counts and returns.
struct CountingAssertions {
    // The handler is a plain function pointer, so the count and the last message live in static
    // members shared by every instance.
    static inline int count = 0;
    static inline std::string message;
    // Only the second argument, the text, is kept. The handler returns, so the code that asserted
    // goes on running.
    static void handler(const G2String&, const G2String& text, const G2String&, const G2String&, std::int32_t) {
        ++count;
        message = text.toNarrow();
    }
    // setHandler returns the handler it replaced; the destructor puts it back so later tests run
    // with it again.
    G2AssertHandler::Function before;
    // Each construction resets the count but not the last message.
    CountingAssertions() : before(G2AssertHandler::setHandler(&handler)) { count = 0; }
    ~CountingAssertions() { G2AssertHandler::setHandler(before); }
};

// ---- the kit's shapes ----------------------------------------------------------------------------

TEST(ProductModelKitShapes, ParserErrorsOfTheNewShapes) {
    struct Case {
        const char* text;
        Text::Error error;
    };
    // "takes resolutions" on the series line admits the word resolutions: without it, both uses
    // give kUnknownArgument, and with it only "given" and "empty" parse. A reversed range and a
    // bound of 9000 give kBadNumber. Conditions may join with "and", but "or" is a syntax error,
    // and "variant" is not a condition. "sub" needs "for" before its set.
    const Case cases[] = {
        {"series A code 1 kind IpCamera takes resolutions\n  81.7 = resolutions if resolutions given\n",
         Text::Error::kNone},
        {"series A code 1 kind IpCamera\n  81.7 = resolutions\n", Text::Error::kUnknownArgument},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if resolutions empty\n", Text::Error::kUnknownArgument},
        {"series A code 1 kind IpCamera takes resolutions\n  40.1 = 1 if resolutions full\n", Text::Error::kSyntax},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if model in {5 to 3}\n", Text::Error::kBadNumber},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if model in {3 to 9000}\n", Text::Error::kBadNumber},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 != 1 and oem in {2, 4 to 6}\n", Text::Error::kNone},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if desc 1 == 1 or oem in {2}\n", Text::Error::kSyntax},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if variant >= 1\n", Text::Error::kSyntax},
        {"series A code 1 kind IpCamera sub for {2 to 4}\n", Text::Error::kNone},
        {"series A code 1 kind IpCamera sub {2}\n", Text::Error::kSyntax},
        {"series A code 1 kind IpCamera\n  apply reportUnsupportedModel if model not in {1}\n", Text::Error::kNone},
    };
    for (const Case& c : cases) {
        // count works on the text alone; its error field is kNone when the text parses, and
        // errorText is streamed to make a failure readable.
        const Text::Counts counts = Text::count(c.text);
        EXPECT_EQ(counts.error, c.error) << c.text << Text::errorText(counts.error);
    }
}

// T_S1 uses each new shape once: a list of model-code ranges for 61.1, two conditions joined by
// "and" for 61.2, an inequality on descriptor byte 1 for 61.3, both resolution conditions for
// 81.7, and a report for codes outside a supported list. T_S2 derives from T_S1, adds a fallback
// for 73.15, swaps the preset step and unsets 81.7.
constexpr std::string_view kShapes = R"(
series T_S1 code 1000 kind IpCamera takes resolutions sub for {2001 to 2003}
  61.1 = 1                      if model in {1001 to 1003, 1007}
  61.2 = 1                      if desc 1 == 1 and oem in {200, 520}
  61.3 = 1                      if desc 1 != 1
  73.15 = 4
  81.7 = {640x480}              if resolutions empty
  81.7 = resolutions            if resolutions given
  apply applyEncodingPreset11
  apply reportUnsupportedModel  if model not in {1001 to 1009, 2001 to 2003}
series T_S2 code 3000 as T_S1 except
  73.15 fallback = 9
  apply applyEncodingPreset13
  81.7 unset
)";
// count and parse both run at compile time. parse takes the counts as a template argument, so its
// row, setting and value arrays are sized to the text.
constexpr Text::Counts kShapesCounts = Text::count(kShapes);
constexpr auto kShapesParsed = Text::parse<kShapesCounts>(kShapes);
// A parse error fails the build, and because the line and error are template arguments, the
// compiler's message shows both.
static_assert(Text::G2ModelTextErrorAt<kShapesParsed.line, kShapesParsed.error>::ok);
// The family holds its name, the text and views of the parsed rows, settings and values, each
// bounded by the count parse returned.
const G2ModelFamily kShapesFamily{"shapes", kShapes,
                                  {kShapesParsed.rows.data(), kShapesParsed.rowCount},
                                  {kShapesParsed.settings.data(), kShapesParsed.settingCount},
                                  {kShapesParsed.values.data(), kShapesParsed.valueCount}};

// value1 to value3 are the expectations for 61.1 to 61.3, which the test reads through deviceCaps;
// sub says whether the chain gains the sub-series code.
TEST(ProductModelKitShapes, RangesTwoConditionsSubCodesResolutionsAndDerivedSteps) {
    struct Case {
        std::uint32_t modelCode;
        std::uint32_t oem;
        std::uint8_t desc1;
        bool value1, value2, value3, sub;
    };
    // 1002 with OEM 200 and byte 1 = 1 lies in the 61.1 range, meets both conditions of 61.2 and
    // fails byte 1 != 1, so 61.1 and 61.2 are set. 1004 with OEM 520 and byte 2 is outside the
    // range, and only 61.3 holds. 2002 with byte 0 sets only 61.3 and, being inside the sub range,
    // takes 2000 into its chain.
    const Case cases[] = {
        {1002, 200, 1, true, true, false, false},  {1007, 520, 1, true, true, false, false},
        {1004, 520, 2, false, false, true, false}, {1005, 300, 1, false, false, false, false},
        {2002, 200, 0, false, false, true, true},
    };
    // The handler keeps a report from stopping the test; every code in the table is in the
    // supported list, so no report is expected.
    CountingAssertions assertions;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.modelCode);
        G2ModelArgs args = argsWith(k.oem, {0, k.desc1, 0, 0});
        args.modelCode = k.modelCode;
        auto p = buildModel(kShapesFamily, "T_S1", args);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(camera(p).deviceCaps.cameraCount != 0, k.value1);
        EXPECT_EQ(camera(p).deviceCaps.value2 != 0, k.value2);
        EXPECT_EQ(camera(p).deviceCaps.value3 != 0, k.value3);
        EXPECT_EQ(p->modelCodes, k.sub ? (Codes{4000, 1000, 2000, k.modelCode}) : (Codes{4000, 1000, k.modelCode}));
    }
    EXPECT_EQ(assertions.count, 0);
    // A resolution set replaces the list; an empty one keeps the default.
    ResolutionSet given{G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionInfo(1920, 1080),
                        G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionInfo(320, 240)};
    G2ModelArgs args = argsWith();
    args.modelCode = 1001;
    // A non-empty set replaces the list, and the list prints in the set's order.
    args.resolutions = &given;
    auto p = buildModel(kShapesFamily, "T_S1", args);
    EXPECT_EQ(sizes(camera(p)), "320x240 1920x1080");
    const ResolutionSet none;
    // An empty set counts as empty, so the "if resolutions empty" row gives the single 640x480.
    args.resolutions = &none;
    EXPECT_EQ(sizes(camera(buildModel(kShapesFamily, "T_S1", args))), "640x480");
    // A code outside the list is reported and construction goes on.
    args.modelCode = 1010;
    // 1010 is outside the supported list. It causes one report with the kit's message, and the
    // object is still built.
    auto unsupported = buildModel(kShapesFamily, "T_S1", args);
    ASSERT_NE(unsupported, nullptr);
    EXPECT_EQ(assertions.count, 1);
    EXPECT_EQ(assertions.message, "not supported product model");
    // The derived series: its preset replaces the base's in place, its
    // fallback is a field apart from 73.15, and 81.7 is dropped.
    args.modelCode = 0;
    // With modelCode 0 the derived series is built as itself. Preset 13 took the place of 11
    // rather than running after it. The fallback is stored in fallback15 while value15 keeps the
    // base's 4, and "unset" leaves no resolutions.
    auto derived = buildModel(kShapesFamily, "T_S2", args);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(camera(derived).encodingPerformanceCaps.encodingPreset, 13);
    EXPECT_FALSE(camera(derived).encodingPerformanceCaps.list12.contains(11));  // preset 11 did not run
    EXPECT_EQ(camera(derived).remoteAdminCaps.value15, 4);
    EXPECT_EQ(camera(derived).remoteAdminCaps.fallback15, 9);
    EXPECT_TRUE(camera(derived).encodingPerformanceCaps.resolutions.empty());
}

// T_S9 and T_S8 are each built on a series named after "on" from another family. T_M9 is a model
// of T_S9 whose 80.1 comes from descriptor byte 3. T_S8 names a base that does not exist, and T_S7
// is an NVR on the base T_S9 uses as an IpCamera.
constexpr std::string_view kElsewhere = R"(
series T_S9 code 9000 kind IpCamera on G2ProductInfo_S130000
  61.8 = 9
model T_M9 code 9001 of T_S9
  80.1 = descriptor byte 3
series T_S8 code 8000 kind IpCamera on G2ProductInfo_S129999
series T_S7 code 7000 kind NVR on G2ProductInfo_S130000
)";
constexpr Text::Counts kElsewhereCounts = Text::count(kElsewhere);
constexpr auto kElsewhereParsed = Text::parse<kElsewhereCounts>(kElsewhere);
static_assert(Text::G2ModelTextErrorAt<kElsewhereParsed.line, kElsewhereParsed.error>::ok);
const G2ModelFamily kElsewhereFamily{"elsewhere", kElsewhere,
                                     {kElsewhereParsed.rows.data(), kElsewhereParsed.rowCount},
                                     {kElsewhereParsed.settings.data(), kElsewhereParsed.settingCount},
                                     {kElsewhereParsed.values.data(), kElsewhereParsed.valueCount}};

TEST(ProductModelKitShapes, ASeriesBuiltOnASeriesOfAnotherFamily) {
    // "on" without a kind gives kUnknownKind, and a derived series naming a row absent from the
    // text gives kUnknownRow.
    EXPECT_EQ(Text::count("series A code 1 on B\n").error, Text::Error::kUnknownKind);
    EXPECT_EQ(Text::count("series A code 1 kind IpCamera as B then\n").error, Text::Error::kUnknownRow);
    auto p = buildModel(kElsewhereFamily, "T_M9", argsWith(0, {0, 2, 0, 0}));
    ASSERT_NE(p, nullptr);
    // The base's code 130000 comes right after 4000, ahead of T_S9's own 9000.
    EXPECT_EQ(p->modelCodes, (Codes{4000, 130000, 9000, 9001}));
    EXPECT_EQ(camera(p).remoteAccessCaps.mask, 1490u);  // the base's profile
    EXPECT_EQ(camera(p).deviceCaps.value8, 9);
    // Descriptor byte 3 is 0 in these arguments, so 80.1 stays false.
    EXPECT_FALSE(camera(p).cameraCaps.flag1);
    // The base's read fix-up runs: a preset of 0 becomes 2.
    camera(p).encodingPerformanceCaps = {};
    auto read = buildModel(kElsewhereFamily, "T_M9", argsWith());
    readArchive(archiveOf(*p), *read);
    EXPECT_EQ(camera(read).encodingPerformanceCaps.encodingPreset, 2);
    // A base that is not there, or of another kind, builds nothing.
    EXPECT_EQ(buildModel(kElsewhereFamily, "T_S8", argsWith()), nullptr);
    EXPECT_EQ(buildModel(kElsewhereFamily, "T_S7", argsWith()), nullptr);
}

// ---- camera series 220000 ----------------------------------------------------------------------

std::vector<std::uint32_t> familyModelCodes(std::string_view file) {
    // Matches families by a substring of their file name and gathers the code of each model row.
    // Series rows are skipped and repeats are kept, so a caller can detect a code listed twice.
    std::vector<std::uint32_t> codes;
    for (const G2ModelFamily& f : modelFamilies()) {
        if (std::string_view(f.file).find(file) == std::string_view::npos) continue;
        for (const Text::Row& r : f.rows) {
            if (r.type == Text::RowType::kModel) codes.push_back(r.code);
        }
    }
    return codes;
}

TEST(ProductModels220000, EightyNineModelsEachCodeOnceAndTheirCodeLists) {
    const std::vector<std::uint32_t> codes = familyModelCodes("S220000.models");
    const std::set<std::uint32_t> distinct(codes.begin(), codes.end());
    // 89 codes with 89 distinct values means no model code appears twice; the listed codes must
    // have no model row.
    EXPECT_EQ(codes.size(), 89u);
    EXPECT_EQ(distinct.size(), 89u);
    for (std::uint32_t none : {220029u, 220059u, 220063u, 220064u, 220065u, 220090u, 220091u, 221000u}) {
        EXPECT_FALSE(distinct.contains(none)) << none;
    }
    struct Case {
        std::string_view designation;
        std::uint32_t modelCode;
        Codes codes;
    };
    // S220000 built with model code 221005 gains the sub-series 221000 in its chain, while 221006
    // does not. Models 221001 and 221003 carry 221000 from their own rows.
    const Case cases[] = {
        {"G2ProductInfo_M221003", 0, {4000, 220000, 221000, 221003}},
        {"G2ProductInfo_M221001", 0, {4000, 220000, 221000, 221001}},
        {"G2ProductInfo_M220011", 0, {4000, 220000, 220011}},
        {"G2ProductInfo_M220089", 0, {4000, 220000, 220089}},
        {"G2ProductInfo_S220000", 221005, {4000, 220000, 221000, 221005}},
        {"G2ProductInfo_S220000", 221006, {4000, 220000, 221006}},
    };
    // Installed so that an unsupported-model report from these builds does not stop the test; the
    // count is not checked here.
    CountingAssertions assertions;
    for (const Case& c : cases) {
        G2ModelArgs args = argsWith();
        args.modelCode = c.modelCode;
        EXPECT_EQ(build(c.designation, args)->modelCodes, c.codes) << c.designation;
    }
}

TEST(ProductModels220000, EncodingGroupsAndAudioByModel) {
    struct Case {
        std::uint32_t code;
        std::uint8_t preset;
        const char* sizes;
        std::uint32_t multiView[5];  // 81.8.1, 81.8.2 and 81.8.3
        Ids audio;
    };
    // The preset decides the encoding group. Preset 11 has three sizes and no multi-view. Preset
    // 12 adds 1280x720, with multi-view from 352x240 up to 1280x720. Preset 13 adds 1920x1080 and
    // raises the maximum to it, and 14 adds 2304x1296. Audio is set apart from the group, so
    // 220009 has codecs at preset 12 while 220030 has none at 13.
    const Case cases[] = {
        {220001, 11, "352x240 640x360 704x480", {0, 0, 0, 0, 0}, {}},
        {220054, 11, "352x240 640x360 704x480", {0, 0, 0, 0, 0}, {}},
        {220003, 12, "352x240 640x360 704x480 1280x720", {1, 352, 240, 1280, 720}, {}},
        {220009, 12, "352x240 640x360 704x480 1280x720", {1, 352, 240, 1280, 720}, {4, 5, 14}},
        {220011, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {4, 5, 14}},
        {220087, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {4, 5, 14}},
        // Profiles H and I empty what the series stored; 220073 and 220074
        // are outside the audio group.
        {220030, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {}},
        {220062, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {}},
        {220066, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {}},
        {220073, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {}},
        {220074, 13, "352x240 640x360 704x480 1280x720 1920x1080", {1, 352, 240, 1920, 1080}, {}},
        {221001, 14, "352x240 640x360 704x480 1280x720 1920x1080 2304x1296", {1, 352, 240, 2304, 1296}, {4, 5, 14}},
        {221005, 14, "352x240 640x360 704x480 1280x720 1920x1080 2304x1296", {1, 352, 240, 2304, 1296}, {4, 5, 14}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        auto p = model(k.code);
        const C& c = camera(p);
        const auto& enc = c.encodingPerformanceCaps;
        EXPECT_EQ(enc.encodingPreset, k.preset);
        EXPECT_EQ(sizes(c), k.sizes);
        EXPECT_EQ(enc.multiView.value1, k.multiView[0]);
        EXPECT_EQ(enc.multiView.minResolution.width, k.multiView[1]);
        EXPECT_EQ(enc.multiView.minResolution.height, k.multiView[2]);
        EXPECT_EQ(enc.multiView.maxResolution.width, k.multiView[3]);
        EXPECT_EQ(enc.multiView.maxResolution.height, k.multiView[4]);
        EXPECT_EQ(audioIds(c), k.audio);
        // Video codecs {1, 4}, one camera and an encoding value4 of 2 hold for every row.
        EXPECT_EQ(videoIds(c), (Ids{1, 4}));
        EXPECT_EQ(c.deviceCaps.cameraCount, 1);
        EXPECT_EQ(enc.value4, 2);
    }
}

// The constructor's group (through its preset) and the read fix-up's agree on
// every code; a code in no group is reported and leaves the two sizes.
TEST(ProductModels220000, ConstructorAndFixupShareTheEncodingGroups) {
    CountingAssertions assertions;
    std::vector<std::uint32_t> codes;
    // Series codes 220000 to 220092 and sub-series codes 221000 to 221006 give 100 codes, each
    // used as the model code of S220000.
    for (std::uint32_t code = 220000; code <= 220092; ++code) codes.push_back(code);
    for (std::uint32_t code = 221000; code <= 221006; ++code) codes.push_back(code);
    int grouped = 0;
    for (std::uint32_t code : codes) {
        SCOPED_TRACE(code);
        G2ModelArgs args = argsWith();
        args.modelCode = code;
        // The count is taken before each build, so each code is checked for exactly its own
        // reports.
        const int before = assertions.count;
        auto built = build("G2ProductInfo_S220000", args);
        const std::uint8_t preset = camera(built).encodingPerformanceCaps.encodingPreset;
        // A code with no group reports once and keeps preset 0; a grouped code reports nothing.
        EXPECT_EQ(assertions.count - before, preset == 0 ? 1 : 0);
        // Without a group, the two default sizes remain.
        if (preset == 0) EXPECT_EQ(sizes(camera(built)), "352x240 704x480");
        else ++grouped;
        // The record is cleared so that only the model codes say which group to use. The read goes
        // into an M220001 object, so a preset equal to the constructor's shows the fix-up follows
        // the codes read, not the reading object's designation.
        camera(built).encodingPerformanceCaps = {};
        auto read = build("G2ProductInfo_M220001");
        readArchive(archiveOf(*built), *read);
        EXPECT_EQ(camera(read).encodingPerformanceCaps.encodingPreset, preset);
    }
    // 90 of the 100 codes are grouped, so ten are reported.
    EXPECT_EQ(grouped, 90);
    // After the loop the message holds the last report made.
    EXPECT_EQ(assertions.message, "not supported product model");
}

TEST(ProductModels220000, ProfilesByModel) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::uint32_t mask;
        std::uint8_t sd;  // 82.1 with descriptor byte 1 = 1
        bool ptz;         // 63.1
        std::uint8_t ptz4;
        std::size_t presets;  // 63.2
        std::uint8_t archive;  // 69.1
        std::size_t searchCodes;
    };
    // Letters name the profiles. The OEM moves 82.1 within a profile: 220009 reads 1 with OEM 300
    // but 2 with 110, while 221001 reads 1 with 110 and 2 with 411. Profiles E and H, and the K
    // row, have no archive or search and read 82.1 = 0 with OEM 410.
    const Case cases[] = {
        {220087, 300, 13778, 2, false, 1, 1, 1, 9},  // A
        {220011, 300, 13650, 2, false, 0, 0, 1, 9},  // B
        {220009, 300, 13650, 1, false, 0, 0, 1, 9},  // N
        {220009, 110, 13650, 2, false, 0, 0, 1, 9},
        {221001, 110, 13650, 1, false, 0, 0, 1, 9},  // D
        {221001, 411, 13650, 2, false, 0, 0, 1, 9},
        {220001, 410, 1106, 0, false, 0, 0, 0, 0},   // E
        {220027, 300, 13778, 1, true, 0, 0, 1, 9},   // F
        {220028, 300, 13778, 2, true, 0, 0, 1, 9},   // G
        {220060, 410, 1106, 0, false, 0, 0, 0, 0},   // H
        {220062, 300, 13394, 1, false, 0, 0, 1, 5},  // I
        {220062, 410, 13394, 2, false, 0, 0, 1, 5},
        {220077, 300, 13778, 2, false, 1, 1, 1, 9},  // J
        {220081, 410, 1234, 0, false, 0, 1, 0, 0},   // K
        {220084, 300, 13650, 1, false, 0, 0, 1, 9},  // L
        {220073, 411, 13522, 2, false, 0, 1, 0, 5},
        {220074, 300, 13394, 1, false, 0, 0, 1, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " oem " + std::to_string(k.oem));
        // Descriptor byte 1 = 1 lets the OEM decide 82.1 as in the table; the second build below
        // uses byte 1 = 2.
        auto p = model(k.code, argsWith(k.oem, {0, 1, 0, 1}));
        const C& c = camera(p);
        EXPECT_EQ(c.remoteAccessCaps.mask, k.mask);
        EXPECT_EQ(c.sdRecordingCaps.value1, k.sd);
        EXPECT_EQ(c.remotePtzCaps.flag1, k.ptz);
        EXPECT_EQ(c.remotePtzCaps.value4, k.ptz4);
        EXPECT_EQ(c.remotePtzCaps.list2.size(), k.presets);
        EXPECT_EQ(c.remoteArchiveCaps.value1, k.archive);
        EXPECT_EQ(c.remoteSearchCaps.list7.size(), k.searchCodes);
        // The same model with descriptor byte 1 = 2 takes 1 where a rule decides.
        auto plain = model(k.code, argsWith(k.oem, {0, 2, 0, 1}));
        // With byte 1 = 2, a profile that reads 0 keeps 0, and every other profile reads 1,
        // whatever it read with byte 1 = 1.
        EXPECT_EQ(camera(plain).sdRecordingCaps.value1, k.sd == 0 ? 0 : 1);
    }
}

TEST(ProductModels220000, OemAndDescriptorRules) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        G2ModelDescriptor descriptor;
        bool flag16, flag15;
        std::uint8_t value11;  // 65.11
    };
    // On 220011, OEM 200 sets 40.16 and OEM 520 does not. 65.11 drops to 0 under OEM 200 or 520
    // when byte 1 is 1, but OEM 520 with byte 0 keeps 1, as does OEM 410 with byte 1. 40.15 goes
    // only to 220066 and 220073, and only with OEM 520 exactly; OEM 519, and model 220062, do not
    // get it.
    const Case cases[] = {
        {220011, 200, {0, 2, 0, 1}, true, false, 1},  {220011, 200, {0, 1, 0, 1}, true, false, 0},
        {220011, 520, {0, 1, 0, 1}, false, false, 0}, {220011, 520, {0, 0, 0, 1}, false, false, 1},
        {220011, 410, {0, 1, 0, 1}, false, false, 1}, {220066, 520, {0, 2, 0, 0}, false, true, 1},
        {220066, 519, {0, 2, 0, 0}, false, false, 1}, {220073, 520, {0, 2, 0, 1}, false, true, 1},
        {220062, 520, {0, 2, 0, 1}, false, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " oem " + std::to_string(k.oem));
        auto p = model(k.code, argsWith(k.oem, k.descriptor));
        const C& c = camera(p);
        EXPECT_EQ(c.remoteAccessableCaps.value16 != 0, k.flag16);
        EXPECT_EQ(c.remoteAccessableCaps.value15 != 0, k.flag15);
        EXPECT_EQ(c.remoteWatchCaps.value11, k.value11);
    }
    // Descriptor byte 0 gives 80.2 and 42.1, byte 3 gives 80.1.
    for (std::uint8_t byte : {0, 1, 3}) {
        // The same byte goes into descriptor positions 0 and 3, so 80.2 and 42.1 both read it, and
        // 80.1 is set for 1 and 3 but not for 0.
        auto p = model(220044, argsWith(0, {byte, 2, 0, byte}));
        EXPECT_EQ(camera(p).cameraCaps.value2, byte);
        EXPECT_EQ(camera(p).ipModeCaps.value1, byte);
        EXPECT_EQ(camera(p).cameraCaps.flag1, byte != 0);
    }
}

TEST(ProductModels220000, TheFactoryBuildsTheModelsWithTheirDescriptorByte) {
    struct Case {
        std::uint32_t code;
        const char* designation;
        bool flag80;
    };
    // The factory maps code 220091 to the 220084 row, and every other code here to its own
    // designation. flag80 is the 80.1 each model ends with under the factory's descriptor.
    const Case cases[] = {
        {220001, "G2ProductInfo_M220001", false}, {220005, "G2ProductInfo_M220005", true},
        {220030, "G2ProductInfo_M220030", false}, {220062, "G2ProductInfo_M220062", true},
        {220066, "G2ProductInfo_M220066", false}, {220074, "G2ProductInfo_M220074", false},
        {220075, "G2ProductInfo_M220075", true},  {220091, "G2ProductInfo_M220084", true},
        {221002, "G2ProductInfo_M221002", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        // For each OEM the factory's descriptor gives 80.2 = 0 and 42.1 = 0, and none of the OEMs
        // tried moves 82.1 above 1 or 65.11 off 1.
        for (std::uint32_t oem : {0u, 520u, 410u}) {
            auto p = createVideoServerModel(k.code, 1, oem, u"n");
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(narrow(modelDesignation(*p)), k.designation);
            const C& c = camera(p);
            EXPECT_EQ(c.cameraCaps.flag1, k.flag80);
            EXPECT_EQ(c.cameraCaps.value2, 0);
            EXPECT_EQ(c.ipModeCaps.value1, 0);
            EXPECT_EQ(c.remoteWatchCaps.value11, 1);
            EXPECT_LE(c.sdRecordingCaps.value1, 1);
        }
    }
}

TEST(ProductModels220000, ReadFixups) {
    // An absent encoding record: the group's preset, no sizes.
    afterRead("G2ProductInfo_M220011", [](C& c) { c.encodingPerformanceCaps = {}; },
              [](C& c) {
                  // With the record cleared, the read sets the group's preset 13 for 220011 and
                  // leaves the resolution list empty.
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 13);
                  EXPECT_TRUE(c.encodingPerformanceCaps.resolutions.empty());
              });
    // A preset read stays.
    afterRead("G2ProductInfo_M220011", [](C& c) { c.encodingPerformanceCaps.encodingPreset = 3; },
              [](C& c) { EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 3); });
    struct Case {
        std::uint32_t last;  // 0: an empty list
        std::uint8_t preset;
        std::uint8_t ptz4;
    };
    // The last code sent decides. 220079, 220075 and 220087 turn a received 63.4 of 5 into 1,
    // while 220080 and 220091 keep 5. The preset follows that code's group: 11 for 220001, 14 for
    // 221004. 220029, 220090, the series code and an empty list give preset 0.
    const Case cases[] = {
        {220079, 13, 1}, {220075, 13, 1}, {220087, 13, 1}, {220080, 13, 5}, {220091, 13, 5}, {220001, 11, 5},
        {221004, 14, 5}, {220029, 0, 5},  {220000, 0, 5},  {220090, 0, 5},  {0, 0, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.last);
        afterRead("G2ProductInfo_M220075",
                  [&](C& c) {
                      // Only the source's list changes, so the archive carries that last code
                      // while the reading object is always M220075.
                      if (k.last == 0) c.modelCodes.clear();
                      else c.modelCodes.back() = k.last;
                      c.encodingPerformanceCaps = {};
                      // 63.4 is sent as 5 rather than 0, so both a rewrite to 1 and a kept value
                      // show.
                      c.remotePtzCaps.value4 = 5;
                      c.remoteAdminCaps.list23.clear();
                  },
                  [&](C& c) {
                      EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
                      EXPECT_EQ(c.remotePtzCaps.value4, k.ptz4);
                      // Every case, ungrouped codes and the empty list included, fills the empty
                      // 73.23 with {101}.
                      EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{101}));
                  });
    }
    // A non-empty 73.23 stays as read.
    afterRead("G2ProductInfo_M220001", [](C& c) { c.remoteAdminCaps.list23 = {7}; },
              [](C& c) { EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{7})); });
    // A clone keeps its model and so its fix-up.
    auto p = model(220077);
    // The clone carries the model designation, and with it the 220077 fix-up: a 63.4 sent as 0
    // reads back as 1.
    const std::unique_ptr<G2Object> copy = p->clone();
    auto* q = dynamic_cast<C*>(copy.get());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(narrow(modelDesignation(*q)), "G2ProductInfo_M220077");
    camera(p).remotePtzCaps.value4 = 0;
    readArchive(archiveOf(*p), *q);
    EXPECT_EQ(q->remotePtzCaps.value4, 1);
}

// ---- camera series 210000 ----------------------------------------------------------------------

TEST(ProductModels210000, ModelsByReference) {
    struct Case {
        std::uint32_t code;
        Ids audio;
        std::uint8_t preset;
        std::size_t sizes;
        std::uint32_t mask;
        std::uint8_t alarms;  // 61.5
        bool analytics;       // 500000 in 67.7 and 70.1
        bool search1;         // 1 in 67.7
        bool code203;         // 203 in 67.7
    };
    // 210001 and 210002 take preset 1 with two sizes, 210003 to 210006 take preset 12 with four,
    // and 210007 onward take preset 13 with five. 210002 alone has 62.7 of 13394, no 61.5 and no
    // search code 1. The analytics codes appear in exactly the rows that have audio codecs.
    const Case cases[] = {
        {210001, {4, 5}, 1, 2, 13650, 1, true, true, true},
        {210002, {4, 5}, 1, 2, 13394, 0, true, false, true},
        {210003, {4, 5}, 12, 4, 13650, 1, true, true, false},
        {210004, {}, 12, 4, 13650, 1, false, true, false},
        {210006, {}, 12, 4, 13650, 1, false, true, false},
        {210007, {}, 13, 5, 13650, 1, false, true, false},
        {210010, {}, 13, 5, 13650, 1, false, true, false},
        {210011, {4, 5, 14}, 13, 5, 13650, 1, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        auto p = model(k.code);
        const C& c = camera(p);
        EXPECT_EQ(audioIds(c), k.audio);
        EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
        EXPECT_EQ(c.encodingPerformanceCaps.resolutions.size(), k.sizes);
        EXPECT_EQ(c.remoteAccessCaps.mask, k.mask);
        EXPECT_EQ(c.deviceCaps.value5, k.alarms);
        // Analytics is checked on both lists, 500000 in 67.7 and 500001 in 70.1; search code 203
        // pairs with event 204.
        EXPECT_EQ(c.remoteSearchCaps.list7.contains(500000), k.analytics);
        EXPECT_EQ(c.eventCaps.list1.contains(500001), k.analytics);
        EXPECT_EQ(c.remoteSearchCaps.list7.contains(1), k.search1);
        EXPECT_EQ(c.remoteSearchCaps.list7.contains(203), k.code203);
        EXPECT_EQ(c.eventCaps.list1.contains(204), k.code203);
        EXPECT_EQ(videoIds(c), (Ids{1, 4}));
    }
    // 210001 and 210002 empty 73.16 and take 73.14 = 0; the others keep the series'.
    for (std::uint32_t code : {210001u, 210002u, 210003u}) {
        // 210001 and 210002 empty 73.16 and set 73.14 = 0, while 210003 keeps the series' 2.
        auto p = model(code);
        const bool first = code != 210003;
        EXPECT_EQ(camera(p).remoteAdminCaps.list16.empty(), first) << code;
        EXPECT_EQ(camera(p).remoteAdminCaps.value14, first ? 0 : 2) << code;
    }
}

TEST(ProductModels210000, OemRules) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        bool code300011;
        std::uint8_t value15;  // 40.15 (and 40.16)
        std::uint8_t watch4;   // 65.4
        bool event4;           // 70.4 = {1}
    };
    // OEM 200 adds event 300011 and sets 40.15 and 40.16 on 210004 to 210006 and on 210011, but
    // not on 210003. 65.4 reads 3 for 210004 with OEM 110 and for 210003, and 4 elsewhere. 70.4
    // {1} comes only to 210007 with OEM 410 or 411; OEM 412 does not get it.
    const Case cases[] = {
        {210004, 200, true, 1, 4, false}, {210004, 110, false, 0, 3, false}, {210005, 200, true, 1, 4, false},
        {210006, 110, false, 0, 4, false}, {210006, 200, true, 1, 4, false}, {210007, 410, false, 0, 4, true},
        {210007, 411, false, 0, 4, true},  {210007, 412, false, 0, 4, false}, {210011, 200, true, 1, 4, false},
        {210003, 200, false, 0, 3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " oem " + std::to_string(k.oem));
        auto p = model(k.code, argsWith(k.oem));
        const C& c = camera(p);
        EXPECT_EQ(c.eventCaps.list1.contains(300011), k.code300011);
        EXPECT_EQ(c.remoteAccessableCaps.value15, k.value15);
        EXPECT_EQ(c.remoteAccessableCaps.value16, k.value15);
        EXPECT_EQ(c.remoteWatchCaps.value4, k.watch4);
        EXPECT_EQ(c.eventCaps.list4.contains(1), k.event4);
    }
    // Through the factory (descriptor 0, 2, 0, 1).
    for (std::uint32_t code = 210001; code <= 210011; ++code) {
        // Built through the factory with OEM 0, every code from 210001 to 210011 maps to its own
        // designation and sets 80.1.
        auto p = createVideoServerModel(code, 1, 0, u"n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), "G2ProductInfo_M" + std::to_string(code));
        EXPECT_TRUE(camera(p).cameraCaps.flag1);
        EXPECT_EQ(camera(p).cameraCaps.value2, 0);
        EXPECT_EQ(camera(p).ipModeCaps.value1, 0);
    }
}

TEST(ProductModels210000, ReadFixups) {
    // An absent encoding record: the preset values by the last code, no sizes.
    afterRead("G2ProductInfo_M210008", [](C& c) { c.encodingPerformanceCaps = {}; },
              [](C& c) {
                  // The last code 210008 gives preset 13 with its 81.11 and 81.12 lists; the
                  // fix-up sets no resolutions.
                  const auto& enc = c.encodingPerformanceCaps;
                  EXPECT_EQ(enc.encodingPreset, 13);
                  EXPECT_EQ(enc.list11, (std::set<std::uint8_t>{11, 12, 13}));
                  EXPECT_EQ(enc.list12, (std::set<std::uint8_t>{13, 14}));
                  EXPECT_TRUE(enc.resolutions.empty());
              });
    struct Mask {
        std::uint32_t last;
        std::uint32_t received;
        std::uint8_t alarms;
        std::uint32_t mask;
        std::uint8_t preset;
    };
    // A received 62.7 of 0 is filled from the last code and 61.5. 210005 gives 13394 with 61.5 = 0
    // and 13650 with 1, 210002 gives 13394 even with 1, and 210001 gives 13650. A received 77
    // stays as sent. 210012 and an empty list leave 62.7 at 0 and the preset at 0.
    const Mask masks[] = {
        {210005, 0, 0, 13394, 12},    {210005, 0, 1, 13650, 12}, {210005, 77, 0, 77, 12}, {210002, 0, 1, 13394, 1},
        {210001, 0, 1, 13650, 1},     {210012, 0, 1, 0, 0},      {0, 0, 1, 0, 0},
    };
    for (const Mask& k : masks) {
        SCOPED_TRACE(k.last);
        afterRead("G2ProductInfo_M210005",
                  [&](C& c) {
                      if (k.last == 0) c.modelCodes.clear();
                      else c.modelCodes.back() = k.last;
                      c.remoteAccessCaps.mask = k.received;
                      c.deviceCaps.value5 = k.alarms;
                      c.encodingPerformanceCaps = {};
                      // 300011 goes into both lists; after reading, only the search list has lost
                      // it.
                      c.remoteSearchCaps.list7.insert(300011);
                      c.eventCaps.list1.insert(300011);
                      c.remoteAdminCaps.list23.clear();
                  },
                  [&](C& c) {
                      EXPECT_EQ(c.remoteAccessCaps.mask, k.mask);
                      EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
                      EXPECT_FALSE(c.remoteSearchCaps.list7.contains(300011));
                      EXPECT_TRUE(c.eventCaps.list1.contains(300011));
                      EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{101}));
                  });
    }
    // 210011 always ends with codec 14.
    afterRead("G2ProductInfo_M210011", [](C& c) { c.audioCodecInfo.codecs.clear(); },
              [](C& c) { EXPECT_EQ(audioIds(c), (Ids{14})); });
    // 210001 and 210002 with watch audio but no audio mode get mode 4.
    struct Audio {
        std::uint32_t last;
        bool watch;
        std::uint32_t mode;
    };
    for (const Audio& k : {Audio{210001, true, 4}, Audio{210002, true, 4}, Audio{210002, false, 0},
                           Audio{210003, true, 0}}) {
        SCOPED_TRACE(k.last);
        // The last code is replaced, never cleared. 210001 and 210002 with watch audio set get
        // mode 4, while no watch audio, or last code 210003, keeps mode 0.
        afterRead("G2ProductInfo_M210002",
                  [&](C& c) {
                      c.modelCodes.back() = k.last;
                      c.remoteWatchCaps.flag2 = k.watch;
                      c.remoteAudioCaps.mode = 0;
                  },
                  [&](C& c) { EXPECT_EQ(c.remoteAudioCaps.mode, k.mode); });
    }
}

// ---- camera series 180000 ----------------------------------------------------------------------

TEST(ProductModels180000, ModelsByBlocks) {
    struct Case {
        std::uint32_t code;
        std::size_t sizes;
        std::uint8_t preset;
        std::uint32_t mask;
        bool ptz;
        bool audio;
        std::uint8_t archive;  // 69.1
        std::uint8_t sd;       // 82.1 with descriptor byte 1 = 1 and OEM 410
        bool pairP;
    };
    // Size counts follow the preset: 2 at 11, 3 or 4 at 12, 4 or 5 at 13. 180003, 180004, 180015,
    // 180018 and 180019 have no archive and read 82.1 = 0, while 180020 has no archive but reads
    // 82.1 = 2.
    const Case cases[] = {
        {180001, 3, 12, 13778, true, true, 1, 2, true},     {180002, 4, 13, 13778, true, true, 1, 2, true},
        {180003, 4, 12, 1106, false, true, 0, 0, false},    {180004, 5, 13, 1106, false, true, 0, 0, false},
        {180005, 3, 12, 13778, true, true, 1, 2, false},    {180007, 3, 12, 13650, false, true, 1, 2, false},
        {180009, 2, 11, 13778, true, true, 1, 2, false},    {180010, 2, 11, 13650, false, true, 1, 2, false},
        {180011, 3, 12, 13778, false, true, 1, 2, true},    {180013, 4, 12, 13778, true, true, 1, 2, true},
        {180015, 3, 12, 1106, false, false, 0, 0, false},   {180018, 5, 13, 1106, false, false, 0, 0, false},
        {180019, 5, 13, 1490, false, false, 0, 0, true},    {180020, 5, 13, 13778, false, false, 0, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        // OEM 410 with descriptor byte 1 = 1, so each model that allows SD recording reads 82.1 =
        // 2.
        auto p = model(k.code, argsWith(410, {0, 1, 0, 1}));
        const C& c = camera(p);
        EXPECT_EQ(c.encodingPerformanceCaps.resolutions.size(), k.sizes);
        EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
        EXPECT_EQ(c.remoteAccessCaps.mask, k.mask);
        EXPECT_EQ(c.remotePtzCaps.flag1, k.ptz);
        EXPECT_EQ(audioIds(c), k.audio ? (Ids{4, 5, 14}) : Ids{});
        EXPECT_EQ(c.remoteArchiveCaps.value1, k.archive);
        EXPECT_EQ(c.sdRecordingCaps.value1, k.sd);
        // pairP ties a single 63.2 entry to 2 in 65.9; event 500000 follows the audio flag.
        EXPECT_EQ(c.remotePtzCaps.list2.size(), k.pairP ? 1u : 0u);
        EXPECT_EQ(c.remoteWatchCaps.list9.contains(2), k.pairP);
        EXPECT_EQ(c.eventCaps.list1.contains(500000), k.audio);
    }
    // 180020: search and clip copy without archive.
    auto p = model(180020);
    // With default arguments, 180020 has five search codes, a search value1 of 2, clip event
    // 200007 and 61.5 = 1.
    EXPECT_EQ(camera(p).remoteSearchCaps.list7.size(), 5u);
    EXPECT_EQ(camera(p).remoteSearchCaps.value1, 2u);
    EXPECT_TRUE(camera(p).eventCaps.list1.contains(200007));
    EXPECT_EQ(camera(p).deviceCaps.value5, 1);
}

TEST(ProductModels180000, OemAndDescriptorRules) {
    struct Case {
        std::uint32_t code;
        std::uint32_t oem;
        std::uint8_t desc1;
        std::uint8_t value11;  // 65.11
        std::uint8_t value16;  // 40.16
        bool code300011;
        bool event4;
    };
    // On 180001, OEM 520 gives 65.11 = 1 only with byte 1 = 2, and OEM 200 gives 0. OEM 200 adds
    // 300011 and 40.16 on 180015, 180018 and 180019, and 70.4 {1} only on 180019; 180020 gets
    // 300011 without 40.16. OEM 201 sets none of them and keeps 65.11 = 1.
    const Case cases[] = {
        {180001, 200, 2, 0, 0, false, false}, {180001, 520, 1, 0, 0, false, false}, {180001, 520, 2, 1, 0, false, false},
        {180015, 200, 2, 0, 1, true, false},  {180018, 200, 2, 0, 1, true, false},  {180019, 200, 2, 0, 1, true, true},
        {180019, 201, 2, 1, 0, false, false}, {180020, 200, 2, 0, 0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " oem " + std::to_string(k.oem));
        auto p = model(k.code, argsWith(k.oem, {0, k.desc1, 0, 1}));
        const C& c = camera(p);
        EXPECT_EQ(c.remoteWatchCaps.value11, k.value11);
        EXPECT_EQ(c.remoteAccessableCaps.value16, k.value16);
        EXPECT_EQ(c.eventCaps.list1.contains(300011), k.code300011);
        EXPECT_EQ(c.eventCaps.list4.contains(1), k.event4);
    }
    // Through the factory 82.1 is 1 for every OEM where no block clears it.
    for (std::uint32_t oem : {110u, 410u, 411u}) {
        // Through the factory, 180001 reads 1 and 180003 reads 0 for each of OEM 110, 410 and 411.
        EXPECT_EQ(camera(createVideoServerModel(180001, 1, oem, u"n")).sdRecordingCaps.value1, 1);
        EXPECT_EQ(camera(createVideoServerModel(180003, 1, oem, u"n")).sdRecordingCaps.value1, 0);
    }
}

TEST(ProductModels180000, ReadFixups) {
    struct Case {
        std::uint32_t last;
        std::uint8_t alarms;   // 61.5 read
        bool ptz;              // 63.1 read as 1
        std::uint32_t mask;    // 62.7 read as 1106
        bool ptzAfter;
        std::uint8_t preset;   // 81.10 read as 0
    };
    // Last code 180019 with 61.5 = 1 turns the received 1106 into 1106 | 256 = 1362, and so does
    // 180020, while 61.5 = 0 leaves 1106. 180011 and 180012 clear 63.1 too, though their masks
    // stay. 180001, 180009, the series code and an empty list keep 63.1. Presets follow the last
    // code and are 0 for the last two.
    const Case cases[] = {
        {180019, 0, true, 1106, false, 13}, {180019, 1, true, 1106 | 256, false, 13}, {180020, 1, true, 1106 | 256, false, 13},
        {180011, 1, true, 1106, false, 12}, {180012, 0, true, 1106, false, 13},       {180001, 1, true, 1106, true, 12},
        {180009, 1, true, 1106, true, 11},  {180000, 1, true, 1106, true, 0},         {0, 1, true, 1106, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.last);
        afterRead("G2ProductInfo_M180019",
                  [&](C& c) {
                      if (k.last == 0) c.modelCodes.clear();
                      else c.modelCodes.back() = k.last;
                      // 63.1 is always sent set and 62.7 as 1106, so each case shows only what the
                      // fix-ups change.
                      c.deviceCaps.value5 = k.alarms;
                      c.remotePtzCaps.flag1 = k.ptz;
                      c.remoteAccessCaps.mask = 1106;
                      c.encodingPerformanceCaps = {};
                      c.remoteAdminCaps.list23.clear();
                  },
                  [&](C& c) {
                      EXPECT_EQ(c.remoteAccessCaps.mask, k.mask);
                      EXPECT_EQ(c.remotePtzCaps.flag1, k.ptzAfter);
                      EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
                      EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{101}));
                  });
    }
    // A preset read and a non-empty 73.23 stay.
    afterRead("G2ProductInfo_M180004",
              [](C& c) {
                  // A received preset 2 and a 73.23 of {9} both come back unchanged for 180004.
                  c.encodingPerformanceCaps.encodingPreset = 2;
                  c.remoteAdminCaps.list23 = {9};
              },
              [](C& c) {
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 2);
                  EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{9}));
              });
}

// ---- camera series 850000 and 810000 -----------------------------------------------------------

ResolutionSet resolutionsOf(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> list) {
    // A set, so repeated pairs collapse and the order is the set's own.
    ResolutionSet set;
    for (const auto& [w, h] : list) set.insert(G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionInfo(w, h));
    return set;
}

TEST(ProductModels850000, ResolutionSetDescriptorAndOem) {
    const ResolutionSet full = resolutionsOf({{1920, 1080}});
    const ResolutionSet empty;
    struct Case {
        const ResolutionSet* given;
        const char* sizes;
    };
    for (const Case& k : {Case{nullptr, "640x512 1280x512 1280x1024 1920x1536 2560x1024 2560x2048"},
                          Case{&empty, "640x512 1280x512 1280x1024 1920x1536 2560x1024 2560x2048"},
                          Case{&full, "1920x1080"}}) {
        // nullptr and an empty set both leave the six default sizes, and a non-empty set replaces
        // them; multi-view value1 is 0 and the preset 38 in each case.
        G2ModelArgs args = argsWith();
        args.resolutions = k.given;
        auto p = build("G2ProductInfo_M850001", args);
        EXPECT_EQ(sizes(camera(p)), k.sizes);
        EXPECT_EQ(camera(p).encodingPerformanceCaps.multiView.value1, 0);
        EXPECT_EQ(camera(p).encodingPerformanceCaps.encodingPreset, 38);
    }
    struct Oem {
        std::string_view designation;
        std::uint32_t oem;
        std::uint16_t variant;
        std::uint8_t desc1;
        std::set<std::uint8_t> admin23;
        std::uint8_t ipMode2;  // 42.2
    };
    // 850001 with OEM 520 and byte 1 = 1 gets 73.23 {98, 103} and 42.2 = 1. With OEM 410, variant
    // 0 keeps {103} and variant 1 adds 0, 1, 98 and 99. 810001 with OEM 520 gets the same {98,
    // 103} but keeps 42.2 at 0, and with OEM 0 it keeps {103}.
    const Oem cases[] = {
        {"G2ProductInfo_M850001", 520, 0, 1, {98, 103}, 1},
        {"G2ProductInfo_M850001", 410, 0, 2, {103}, 0},
        {"G2ProductInfo_M850001", 410, 1, 2, {0, 1, 98, 99, 103}, 0},
        {"G2ProductInfo_M810001", 520, 0, 1, {98, 103}, 0},
        {"G2ProductInfo_M810001", 0, 0, 1, {103}, 0},
    };
    for (const Oem& k : cases) {
        SCOPED_TRACE(std::string(k.designation) + " oem " + std::to_string(k.oem));
        G2ModelArgs args = argsWith(k.oem, {0, k.desc1, 0, 0});
        // oemVariant is set after argsWith, which leaves it at its default.
        args.oemVariant = k.variant;
        auto p = build(k.designation, args);
        EXPECT_EQ(camera(p).remoteAdminCaps.list23, k.admin23);
        EXPECT_EQ(camera(p).ipModeCaps.value2, k.ipMode2);
    }
    struct Series {
        std::string_view designation;
        Codes codes;
        std::uint8_t preset;
        Ids audio;
        std::uint8_t fallback;
        std::uint8_t value3;  // 80.3
        std::size_t sizes;
    };
    // S810000 built as itself matches M810001 except for the last code. value15 reads 8 on all
    // three rows, while fallback15 is 5 for 850001 and 8 for the 810000 rows.
    const Series series[] = {
        {"G2ProductInfo_M850001", {4000, 850000, 850001}, 38, {5, 6, 14}, 5, 1, 6},
        {"G2ProductInfo_M810001", {4000, 810000, 810001}, 32, {4, 5, 6, 14}, 8, 0, 5},
        {"G2ProductInfo_S810000", {4000, 810000, 810000}, 32, {4, 5, 6, 14}, 8, 0, 5},
    };
    for (const Series& k : series) {
        SCOPED_TRACE(k.designation);
        auto p = build(k.designation);
        const C& c = camera(p);
        EXPECT_EQ(p->modelCodes, k.codes);
        EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
        EXPECT_EQ(audioIds(c), k.audio);
        EXPECT_EQ(videoIds(c), (Ids{1, 4, 7}));
        EXPECT_EQ(c.remoteAdminCaps.fallback15, k.fallback);
        EXPECT_EQ(c.remoteAdminCaps.value15, 8);
        EXPECT_EQ(c.cameraCaps.value3, k.value3);
        EXPECT_EQ(c.encodingPerformanceCaps.resolutions.size(), k.sizes);
    }
    // 810000 leaves 74.x and 80.4 to the kind and sets 80.5.
    auto s810 = build("G2ProductInfo_M810001");
    // 810001 leaves 80.4 empty where 850001 has {0, 1}, and it sets 80.5 = 2 and a multi-view
    // maximum width of 1920.
    EXPECT_TRUE(camera(s810).cameraCaps.list4.empty());
    EXPECT_EQ(camera(s810).cameraCaps.value5, 2);
    EXPECT_EQ(camera(s810).encodingPerformanceCaps.multiView.maxResolution.width, 1920u);
    EXPECT_EQ(camera(build("G2ProductInfo_M850001")).cameraCaps.list4, (std::unordered_set<std::uint8_t>{0, 1}));
    // Built by the factory, 80.1 is 0 for both.
    for (std::uint32_t code : {850001u, 810001u}) {
        // Through the factory, both models leave 80.1 unset, and 850001 keeps its six default
        // sizes.
        auto p = createVideoServerModel(code, 1, 0, u"n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), "G2ProductInfo_M" + std::to_string(code));
        EXPECT_FALSE(camera(p).cameraCaps.flag1);
    }
    EXPECT_EQ(camera(createVideoServerModel(850001, 1, 0, u"n")).encodingPerformanceCaps.resolutions.size(), 6u);
}

TEST(ProductModels850000, ReadKeepsWhatTheKindRead) {
    // Neither the empty encoding record nor the empty 73.23 is filled when 850001 is read.
    afterRead("G2ProductInfo_M850001",
              [](C& c) {
                  c.encodingPerformanceCaps = {};
                  c.remoteAdminCaps.list23.clear();
              },
              [](C& c) {
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 0);
                  EXPECT_TRUE(c.remoteAdminCaps.list23.empty());
              });
}

// ---- camera series 670000 and 570000 -----------------------------------------------------------

TEST(ProductModels670000, SdRecordingByDescriptorAndOem) {
    struct Case {
        std::string_view designation;
        std::uint32_t oem;
        std::uint8_t desc1;
        std::uint8_t sd;       // 82.1
        bool sd2;              // 0 in 82.2
        bool events;           // 1000020 in 70.1
        std::uint8_t analyze;  // 79.1
    };
    // 670001 with byte 1 = 2 and OEM 0 has analytics 79.1 = 1 and no SD recording. With byte 1 =
    // 1, OEM 300 or 110 gives 82.1 = 2, 0 in 82.2 and both events, and OEM 200 gives none. 570001
    // records with OEM 411 but not with OEM 300, and its 79.1 stays 0 in every row.
    const Case cases[] = {
        {"G2ProductInfo_M670001", 0, 2, 0, false, false, 1},   {"G2ProductInfo_M670001", 300, 1, 2, true, true, 0},
        {"G2ProductInfo_M670001", 110, 1, 2, true, true, 0},   {"G2ProductInfo_M670001", 200, 1, 0, false, false, 0},
        {"G2ProductInfo_M570001", 0, 2, 0, false, false, 0},   {"G2ProductInfo_M570001", 411, 1, 2, true, true, 0},
        {"G2ProductInfo_M570001", 300, 1, 0, false, false, 0}, {"G2ProductInfo_M570001", 410, 2, 0, false, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.designation) + " oem " + std::to_string(k.oem));
        auto p = build(k.designation, argsWith(k.oem, {0, k.desc1, 0, 1}));
        const C& c = camera(p);
        EXPECT_EQ(c.sdRecordingCaps.value1, k.sd);
        EXPECT_EQ(c.sdRecordingCaps.list2.contains(0), k.sd2);
        EXPECT_EQ(c.eventCaps.list1.contains(1000020), k.events);
        EXPECT_EQ(c.eventCaps.list1.contains(1000021), k.events);
        EXPECT_EQ(c.vaAnalyzeCaps.value1, k.analyze);
        // 79.2 holds 0 exactly when 79.1 is set.
        EXPECT_EQ(c.vaAnalyzeCaps.list2.contains(0), k.analyze != 0);
    }
    // The factory's 670001 (descriptor byte 1 = 2).
    auto p = createVideoServerModel(670001, 1, 300, u"n");
    // The factory builds 670001 with byte 1 = 2, so OEM 300 gives analytics and no SD recording;
    // 570001 with OEM 411 reads 82.1 = 0 for the same reason.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(narrow(modelDesignation(*p)), "G2ProductInfo_M670001");
    EXPECT_EQ(camera(p).vaAnalyzeCaps.value1, 1);
    EXPECT_EQ(camera(p).sdRecordingCaps.value1, 0);
    EXPECT_EQ(camera(createVideoServerModel(570001, 1, 411, u"n")).sdRecordingCaps.value1, 0);
}

TEST(ProductModels670000, ResolutionsPresetsAndWhat570000LeavesOut) {
    // The given set replaces the list; multi-view value1 is 0 both with and without it.
    const ResolutionSet given = resolutionsOf({{800, 600}, {3200, 2944}});
    G2ModelArgs args = argsWith();
    args.resolutions = &given;
    auto chosen = build("G2ProductInfo_M670001", args);
    EXPECT_EQ(sizes(camera(chosen)), "800x600 3200x2944");
    EXPECT_EQ(camera(chosen).encodingPerformanceCaps.multiView.value1, 0);
    auto m670 = build("G2ProductInfo_M670001");
    auto m570 = build("G2ProductInfo_M570001");
    auto s570 = build("G2ProductInfo_S570000");
    const C& a = camera(m670);
    const C& b = camera(m570);
    EXPECT_EQ(sizes(a), "800x736 1600x736 1600x1472 2400x2208 3200x1472 3200x2944");
    EXPECT_EQ(a.encodingPerformanceCaps.multiView.value1, 0);
    EXPECT_EQ(a.encodingPerformanceCaps.encodingPreset, 37);
    // 570001 has eleven sizes, a multi-view maximum height of 1536 and preset 33, against six
    // sizes and preset 37 for 670001.
    EXPECT_EQ(b.encodingPerformanceCaps.resolutions.size(), 11u);
    EXPECT_EQ(b.encodingPerformanceCaps.multiView.maxResolution.height, 1536u);
    EXPECT_EQ(b.encodingPerformanceCaps.encodingPreset, 33);
    EXPECT_EQ(a.cameraCaps.value3, 1);
    EXPECT_EQ(b.cameraCaps.value3, 0);
    EXPECT_EQ(a.cameraCaps.value5, 2);
    EXPECT_EQ(b.cameraCaps.value5, 2);
    EXPECT_EQ(a.remoteWatchCaps.value15, 1);
    EXPECT_EQ(b.remoteWatchCaps.value15, 0);
    EXPECT_EQ(a.remoteAdminCaps.list23, (std::set<std::uint8_t>{103}));
    EXPECT_TRUE(b.remoteAdminCaps.list23.empty());
    EXPECT_EQ(b.remoteWatchCaps.value4, 4);
    EXPECT_EQ(a.remoteWatchCaps.value4, 6);
    EXPECT_EQ(b.remoteWatchCaps.value11, 1);
    // 63.2 of the model is empty although its series put 0 there.
    EXPECT_TRUE(b.remotePtzCaps.list2.empty());
    // The series row keeps {0} in 63.2, while its model ends with an empty list.
    EXPECT_EQ(camera(s570).remotePtzCaps.list2, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(a.remoteAccessCaps.mask, 12626u);
    EXPECT_EQ(b.remoteAccessCaps.mask, 13778u);
    EXPECT_EQ(audioIds(a), (Ids{4, 5, 6, 14}));
    EXPECT_EQ(m670->modelCodes, (Codes{4000, 670000, 670001}));
    EXPECT_EQ(m570->modelCodes, (Codes{4000, 570000, 570001}));
}

TEST(ProductModels670000, ReadFixups) {
    for (std::string_view d : {"G2ProductInfo_M670001", "G2ProductInfo_S670000"}) {
        SCOPED_TRACE(d);
        // For 670000, on model and series alike, an empty list14 stays empty and {2} gains 4 on
        // reading.
        afterRead(d, [](C& c) { c.remoteWatchCaps.list14.clear(); },
                  [](C& c) { EXPECT_TRUE(c.remoteWatchCaps.list14.empty()); });
        afterRead(d, [](C& c) { c.remoteWatchCaps.list14 = {2}; },
                  [](C& c) { EXPECT_EQ(c.remoteWatchCaps.list14, (std::unordered_set<std::uint8_t>{2, 4})); });
    }
    for (std::string_view d : {"G2ProductInfo_M570001", "G2ProductInfo_S570000"}) {
        SCOPED_TRACE(d);
        // For 570000, on model and series alike, the read drops 31 from a list11 of {31, 33} and
        // leaves a list14 of {2} as sent.
        afterRead(d, [](C& c) { c.encodingPerformanceCaps.list11 = {31, 33}; },
                  [](C& c) { EXPECT_EQ(c.encodingPerformanceCaps.list11, (std::set<std::uint8_t>{33})); });
        afterRead(d, [](C& c) { c.remoteWatchCaps.list14 = {2}; },
                  [](C& c) { EXPECT_EQ(c.remoteWatchCaps.list14, (std::unordered_set<std::uint8_t>{2})); });
    }
}

// ---- camera series 430000 ----------------------------------------------------------------------

TEST(ProductModels430000, SeriesAndModel) {
    // The series has no preset and no multi-view maximum but a minimum width of 352; its model
    // adds five sizes, preset 13 and a maximum height of 1080.
    auto s = build("G2ProductInfo_S430000");
    const C& series = camera(s);
    EXPECT_EQ(series.encodingPerformanceCaps.encodingPreset, 0);
    EXPECT_EQ(series.encodingPerformanceCaps.multiView.maxResolution.width, 0u);
    EXPECT_EQ(series.encodingPerformanceCaps.multiView.minResolution.width, 352u);
    auto m = build("G2ProductInfo_M430001");
    const C& c = camera(m);
    EXPECT_EQ(sizes(c), "352x240 640x360 704x480 1280x720 1920x1080");
    EXPECT_EQ(c.encodingPerformanceCaps.multiView.maxResolution.height, 1080u);
    EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 13);
    EXPECT_EQ(c.remotePtzCaps.value4, 1);
    EXPECT_EQ(c.remoteAccessCaps.mask, 13778u);
    EXPECT_EQ(audioIds(c), (Ids{4, 5, 14}));
    EXPECT_EQ(m->modelCodes, (Codes{4000, 430000, 430001}));
    struct Case {
        std::uint32_t oem;
        std::uint8_t desc1;
        std::uint8_t value11;
        std::uint8_t sd;
    };
    for (const Case& k : {Case{200, 1, 0, 1}, Case{520, 1, 0, 1}, Case{520, 2, 1, 1}, Case{410, 1, 1, 2},
                          Case{110, 1, 1, 2}, Case{300, 1, 1, 1}}) {
        // OEM 200 and 520 with byte 1 = 1 give 65.11 = 0, and OEM 520 with byte 2 gives 1. 82.1 is
        // 2 for OEM 410 and 110 and 1 for the rest.
        SCOPED_TRACE(k.oem);
        auto p = build("G2ProductInfo_M430001", argsWith(k.oem, {0, k.desc1, 0, 1}));
        EXPECT_EQ(camera(p).remoteWatchCaps.value11, k.value11);
        EXPECT_EQ(camera(p).sdRecordingCaps.value1, k.sd);
    }
    for (std::uint32_t oem : {200u, 520u, 410u}) {
        // Through the factory, each of OEM 200, 520 and 410 reads 65.11 = 1 and 82.1 = 1.
        auto p = createVideoServerModel(430001, 1, oem, u"n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(camera(p).remoteWatchCaps.value11, 1);
        EXPECT_EQ(camera(p).sdRecordingCaps.value1, 1);
    }
}

TEST(ProductModels430000, ReadFixups) {
    struct Case {
        std::uint32_t last;
        std::uint8_t received;
        std::uint8_t preset;
        std::uint8_t ptz4;
    };
    for (const Case& k : {Case{430001, 0, 13, 1}, Case{430001, 12, 12, 1}, Case{430002, 0, 0, 0}, Case{0, 0, 0, 0}}) {
        // Last code 430001 with a received preset 0 gets 13 and 63.4 = 1, while a received 12
        // stays 12. 430002 and an empty list get neither. 73.23 comes back as {101} in every case.
        SCOPED_TRACE(k.last);
        afterRead("G2ProductInfo_M430001",
                  [&](C& c) {
                      if (k.last == 0) c.modelCodes.clear();
                      else c.modelCodes.back() = k.last;
                      // The record is cleared first and only the preset is put back, so the
                      // archive carries that one encoding value.
                      c.encodingPerformanceCaps = {};
                      c.encodingPerformanceCaps.encodingPreset = k.received;
                      c.remotePtzCaps.value4 = 0;
                      c.remoteAdminCaps.list23.clear();
                  },
                  [&](C& c) {
                      EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
                      EXPECT_EQ(c.remotePtzCaps.value4, k.ptz4);
                      EXPECT_EQ(c.remoteAdminCaps.list23, (std::set<std::uint8_t>{101}));
                  });
    }
}

// ---- camera series 520000 and 392000 --------------------------------------------------------------

TEST(ProductModels520000And392000, ChainsAndWhatTheFactoryBuilds) {
    struct Case {
        std::uint32_t code;
        const char* designation;
        Codes codes;
    };
    for (const Case& k : {Case{520001, "G2ProductInfo_M520001", {4000, 330000, 520000, 520001}},
                          Case{392001, "G2ProductInfo_M392001", {4000, 390000, 391000, 392000, 392001}}}) {
        // Through the factory with OEM 7, 520001 chains through 330000, and 392001 through 390000
        // and 391000.
        SCOPED_TRACE(k.designation);
        auto p = createVideoServerModel(k.code, 1, 7, u"n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), k.designation);
        EXPECT_EQ(p->modelCodes, k.codes);
    }
}

// at and numbers come from OvixTest by using-declarations local to this test, as the file does not
// import that namespace as a whole.
TEST(ProductModels520000And392000, Construction) {
    using OvixTest::at;
    using OvixTest::numbers;
    using Numbers = std::vector<std::int64_t>;
    // Series and model of 520000 share these values; only the model takes preset 21.
    for (std::string_view d : {"G2ProductInfo_S520000", "G2ProductInfo_M520001"}) {
        SCOPED_TRACE(d);
        auto p = build(d);
        EXPECT_EQ(at(*p, "62.7"), 13778);
        EXPECT_EQ(at(*p, "63.1"), 1);
        EXPECT_EQ(numbers(*p, "63.2"), (Numbers{1}));
        EXPECT_EQ(at(*p, "63.3"), 1);
        EXPECT_EQ(numbers(*p, "65.9"), (Numbers{0, 2, 3, 5}));
        EXPECT_EQ(camera(p).encodingPerformanceCaps.encodingPreset, d == "G2ProductInfo_M520001" ? 21 : 0);
    }
    // 42.2 follows descriptor byte 1 of 1 on top of what 391000 stores.
    for (std::uint8_t desc1 : {1, 2}) {
        SCOPED_TRACE(desc1);
        auto base = build("G2ProductInfo_S391000", argsWith(0, {0, desc1, 0, 1}));
        auto p = build("G2ProductInfo_S392000", argsWith(0, {0, desc1, 0, 1}));
        // Byte 1 = 1 gives 42.2 = 1 on S392000; byte 2 leaves what S391000 stores with the same
        // arguments.
        EXPECT_EQ(camera(p).ipModeCaps.value2, desc1 == 1 ? 1 : camera(base).ipModeCaps.value2);
    }
    // 392001 with byte 1 = 2 has a multi-view maximum of 3840 by 2160, 80.1 = 1, 80.5 = 2, 62.7 of
    // 1490 and 63.4 = 1.
    auto m = build("G2ProductInfo_M392001", argsWith(0, {0, 2, 0, 1}));
    const C& c = camera(m);
    EXPECT_EQ(c.encodingPerformanceCaps.multiView.maxResolution.width, 3840u);
    EXPECT_EQ(c.encodingPerformanceCaps.multiView.maxResolution.height, 2160u);
    EXPECT_EQ(at(*m, "80.1"), 1);
    EXPECT_EQ(at(*m, "80.5"), 2);
    EXPECT_EQ(at(*m, "62.7"), 1490);
    EXPECT_EQ(at(*m, "63.4"), 1);
    EXPECT_EQ(numbers(*m, "65.14"), (Numbers{1, 3}));
    EXPECT_EQ(numbers(*m, "73.23"), (Numbers{103}));
    EXPECT_EQ(audioIds(c), (Ids{4, 5, 14}));
    // No local search or clip copy.
    for (const char* path : {"67.1", "67.4", "67.6", "67.9", "68.1", "68.7", "69.1", "74.1", "75.1"}) {
        // Each listed path reads 0.
        EXPECT_EQ(at(*m, path), 0) << path;
    }
}

TEST(ProductModels520000And392000, ReadFixups) {
    struct Case {
        std::string_view row;
        std::uint32_t last;  // 0: an empty model-code list
        std::uint8_t receivedPreset;
        std::set<std::uint8_t> receivedModes;
        std::uint8_t preset;
        std::set<std::uint8_t> modes;
        std::uint8_t ptz4;
    };
    // For 520001, last code 520001 with nothing received gets preset 21 and 73.23 {102}, and a
    // received 12 and {7} stay. Another last code or an empty list gives preset 0 but still fills
    // {102}. 392001 never gets a preset and fills 73.23 with {103} unless {5} was received. It
    // sets 63.4 = 1 only when the last code is 392001.
    const Case cases[] = {
        {"G2ProductInfo_M520001", 520001, 0, {}, 21, {102}, 0},
        {"G2ProductInfo_M520001", 520001, 12, {7}, 12, {7}, 0},
        {"G2ProductInfo_M520001", 520002, 0, {}, 0, {102}, 0},
        {"G2ProductInfo_M520001", 0, 0, {}, 0, {102}, 0},
        {"G2ProductInfo_M392001", 392001, 0, {}, 0, {103}, 1},
        {"G2ProductInfo_M392001", 392001, 0, {5}, 0, {5}, 1},
        {"G2ProductInfo_M392001", 392002, 0, {}, 0, {103}, 0},
        {"G2ProductInfo_M392001", 0, 0, {}, 0, {103}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.row) + " last " + std::to_string(k.last));
        afterRead(k.row,
                  [&](C& c) {
                      if (k.last == 0) c.modelCodes.clear();
                      else c.modelCodes.back() = k.last;
                      c.encodingPerformanceCaps = {};
                      c.encodingPerformanceCaps.encodingPreset = k.receivedPreset;
                      c.remotePtzCaps.value4 = 0;
                      // An empty receivedModes set sends 73.23 empty, which is what the fix-ups
                      // fill.
                      c.remoteAdminCaps.list23 = k.receivedModes;
                  },
                  [&](C& c) {
                      EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, k.preset);
                      EXPECT_EQ(c.remotePtzCaps.value4, k.ptz4);
                      EXPECT_EQ(c.remoteAdminCaps.list23, k.modes);
                  });
    }
}

}  // namespace
}  // namespace Ovix
