// The model rows of the family files: the parser's errors by line, every row
// built for every OEM, descriptor and flag with no refused setting, the
// model-code lists, the series' values and their read fix-ups, derivation,
// blocks, byte arguments, designations and clones.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/runtime/G2Assert.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfoFactory.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/ModelBuild.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
namespace Text = G2ModelText;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Defaults: OEM code 0, descriptor {0, 2, 0, 0}, option byte 0 and name "unit". The other byte
// arguments keep the values G2ModelArgs starts with.
G2ModelArgs argsWith(std::uint32_t oem = 0, G2ModelDescriptor descriptor = {0, 2, 0, 0}, std::uint8_t option = 0) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.descriptor = descriptor;
    args.bytes[static_cast<int>(Text::Arg::kOption)] = option;
    return args;
}

// Builds from the family files through the support helper, so a test calls only the designation
// and, where needed, its arguments.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, const G2ModelArgs& args = argsWith()) {
    return OvixTest::buildChecked(designation, args);
}

// Casts to Kind and records a test failure when the object is of another class.
template <class Kind>
Kind& as(G2ProductInfo& p) {
    auto* k = dynamic_cast<Kind*>(&p);
    EXPECT_NE(k, nullptr);
    static Kind* none = nullptr;
    return k != nullptr ? *k : *none;
}

// Collects the ids into an ordered set, so comparisons ignore the order and any repeats in the
// codec list.
std::set<std::int32_t> codecIds(const G2ProductInfoCaps::VideoCodecInfo& v) {
    std::set<std::int32_t> ids;
    for (const auto& c : v.codecs) ids.insert(c.id);
    return ids;
}
std::set<std::int32_t> codecIds(const G2ProductInfoCaps::AudioCodecInfo& a) {
    std::set<std::int32_t> ids;
    for (const auto& c : a.codecs) ids.insert(c.id);
    return ids;
}

// ---- the parser ------------------------------------------------------------------------------------

TEST(ProductModelKit, ParserNamesTheLineOfABadRow) {
    const OvixTest::ParseCase cases[] = {
        {"series A code 1 kind IpCamera\n  40.1 = 1\n", Text::Error::kNone, 0},
        {"\nseries A code 1 kind IpCamera\n  40.1 = 1\n  99.1 = 1\n", Text::Error::kBadPath, 4},
        {"series A code 1 kind NVR\n  82.1 = 1\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind IpCamera\n  40.1 bit 3 set\n", Text::Error::kBadOperation, 2},
        {"series A code 1 kind IpCamera\n  62.7 bit 3 set\n  40.2 fallback = 1\n", Text::Error::kBadOperation, 3},
        {"series A code 1 kind Toaster\n", Text::Error::kUnknownKind, 1},
        {"series A code 1 kind IpCamera\n  apply applyEncodingPresetX\n", Text::Error::kUnknownStep, 2},
        {"series A code 1 kind NVR\n  apply applyEncodingPreset4\n", Text::Error::kUnknownStep, 2},
        {"series A code 1 kind IpCamera\nmodel B code 2 of C\n", Text::Error::kUnknownRow, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if option set\n", Text::Error::kUnknownArgument, 2},
        {"series A code 1 kind IpCamera\n  40.1 = byte option\n", Text::Error::kUnknownArgument, 2},
        {"  40.1 = 1\n", Text::Error::kSettingOutsideRow, 1},
        {"series A code 1 kind IpCamera\nseries A code 2 kind IpCamera\n", Text::Error::kDuplicateName, 2},
        {"series A code 1 kind IpCamera\n  40.1 unset\n", Text::Error::kUnsetOutsideDerived, 2},
        {"series A code 1 kind IpCamera\n  40.1 = one\n", Text::Error::kBadValue, 2},
        {"series A code 1 kind IpCamera\n  40.1 == 1\n", Text::Error::kBadValue, 2},
        {"series A code 1 kind IpCamera\n  81.7 += {352x240, 4}\n", Text::Error::kBadValue, 2},
        {"series A code 1 kind IpCamera\n  40.1 to 40.1 = 1\n", Text::Error::kBadPath, 2},
        {"series A code 1 kind IpCamera\n  40.1 = 1 if model on {1}\n", Text::Error::kSyntax, 2},
        {"series A code 1 kind IpCamera\n  use nothing\n", Text::Error::kUnknownRow, 2},
        {"series A code x kind IpCamera\n", Text::Error::kBadNumber, 1},
    };
    OvixTest::expectParseErrors(cases);
}

// Counts each family's text again at run time and compares the result with the sizes of the arrays
// parsed at build time. A mismatch means the compiled tables and the text disagree.
TEST(ProductModelKit, EveryFamilyFileParsesAtRunTimeAsItDidWhenBuilt) {
    for (const G2ModelFamily& f : modelFamilies()) {
        const Text::Counts counts = Text::count(f.text);
        EXPECT_EQ(counts.error, Text::Error::kNone) << f.file << ":" << counts.line << ": " << Text::errorText(counts.error);
        EXPECT_EQ(counts.rows, f.rows.size()) << f.file;
        EXPECT_EQ(counts.settings, f.settings.size()) << f.file;
        EXPECT_EQ(counts.values, f.values.size()) << f.file;
    }
}

// ---- every row -------------------------------------------------------------------------------------

TEST(ProductModelKit, EveryRowBuildsForEveryOemDescriptorAndFlagWithNoRefusedSetting) {
    // A series built with its own code may report it as unsupported; the
    // handler returns, so construction goes on.
    struct Returning {
        // The empty handler replaces the current one for the test, and the destructor restores the
        // previous handler even when an ASSERT leaves the test early.
        G2AssertHandler::Function before = G2AssertHandler::setHandler(
            [](const G2String&, const G2String&, const G2String&, const G2String&, std::int32_t) {});
        ~Returning() { G2AssertHandler::setHandler(before); }
    } returning;
    // Five OEM codes, three descriptors (one with every byte 0xFF) and three flag values give 45
    // builds for each row.
    const std::uint32_t oems[] = {0, 3, 200, 410, 520};
    const G2ModelDescriptor descriptors[] = {{0, 2, 0, 0}, {1, 2, 3, 1}, {0xFF, 0xFF, 0xFF, 0xFF}};
    std::set<std::string_view> seen;
    std::size_t built = 0;
    for (const G2ModelFamily& f : modelFamilies()) {
        for (const Text::Row& row : f.rows) {
            // Blocks are only used by rows and cannot be built alone. Every other name must appear
            // once across all families.
            if (row.type == Text::RowType::kBlock) continue;
            EXPECT_TRUE(seen.insert(row.name).second) << f.file << ":" << row.line << ": " << row.name << " twice";
            for (std::uint32_t oem : oems) {
                for (const G2ModelDescriptor& d : descriptors) {
                    for (std::uint8_t flag : {0, 1, 0x80}) {
                        G2ModelArgs args = argsWith(oem, d);
                        // All byte arguments get the same flag, so 0x80 puts the high bit in every
                        // byte at once.
                        args.bytes.fill(flag);
                        std::vector<G2ModelRefusal> refused;
                        const std::unique_ptr<G2ProductInfo> p = buildModel(row.name, args, &refused);
                        for (const G2ModelRefusal& r : refused) {
                            ADD_FAILURE() << r.file << ":" << r.line << ": refused building " << row.name;
                        }
                        ASSERT_NE(p, nullptr) << f.file << ":" << row.line << ": " << row.name;
                        EXPECT_EQ(narrow(modelDesignation(*p)), row.name);
                        // A short constructor builds with the maker's vendor.
                        EXPECT_EQ(p->vendor, row.shortForm ? 1u : row.vendor);
                        ++built;
                    }
                }
            }
        }
    }
    // Guards against an empty family list, which would let every loop above pass without building
    // anything.
    EXPECT_GT(built, 0u);
}

TEST(ProductModelKit, UnknownDesignationBuildsNothing) {
    EXPECT_EQ(buildModel("G2ProductInfo_M1", argsWith()), nullptr);
    EXPECT_EQ(buildModel("m130001", argsWith()), nullptr);  // a block is not a row
    // The returned reference converts to false when no row has the name.
    EXPECT_FALSE(findModelDesignation("m650"));
}

TEST(ProductModelKit, ModelCodeListsPerChain) {
    struct Case {
        std::string_view designation;
        std::uint32_t modelCode;
        Codes codes;
    };
    // A series built with a model code ends its chain with that code, as 130009 shows. A series
    // built with model code 0 repeats its own code, so S50000 ends 50000, 50000.
    const Case cases[] = {
        {"G2ProductInfo_M50013", 0, {4000, 50000, 50013}},
        {"G2ProductInfo_S50000", 0, {4000, 50000, 50000}},
        {"G2ProductInfo_M130004", 0, {4000, 130000, 130004}},
        {"G2ProductInfo_S130000", 130009, {4000, 130000, 130009}},
        {"G2ProductInfo_M170001", 0, {4000, 170000, 170001}},
        {"G2ProductInfo_M650003", 0, {1000, 2000, 3000, 650000, 650003}},
        {"G2ProductInfo_S650000", 0, {1000, 2000, 3000, 650000, 650000}},
        {"G2ProductInfo_DesktopCamera", 0, {350000}},
        {"G2ProductInfo_M350002", 0, {350000, 350002}},
        {"G2ProductInfo_M370101", 0, {5000, 370000, 370101}},
    };
    for (const Case& c : cases) {
        G2ModelArgs args = argsWith();
        args.modelCode = c.modelCode;
        const auto p = build(c.designation, args);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->modelCodes, c.codes) << c.designation;
    }
}

TEST(ProductModelKit, ClonesKeepDesignationKindAndValuesChangedAfterConstruction) {
    for (std::string_view d : {"G2ProductInfo_M50022", "G2ProductInfo_S130000", "G2ProductInfo_M650002",
                               "G2ProductInfo_S370000", "G2ProductInfo_M370101", "G2ProductInfo_DesktopCamera",
                               "G2ProductInfo_M350001"}) {
        auto p = build(d);
        ASSERT_NE(p, nullptr);
        // Both values are changed after construction, so only a clone that copies the stored state
        // can keep them.
        as<G2ProductInfo_RemoteAccessable>(*p).remoteAccessableCaps.value22 = 77;
        p->softwareVersion = u"9.9";
        const std::unique_ptr<G2Object> copy = p->clone();
        auto* q = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(typeid(*q), typeid(*p)) << d;
        EXPECT_EQ(narrow(modelDesignation(*q)), d);
        // Equal archives show that every stored value was copied, not only the two checked by
        // name.
        EXPECT_EQ(archiveOf(*q), archiveOf(*p)) << d;
        EXPECT_EQ(as<G2ProductInfo_RemoteAccessable>(*q).remoteAccessableCaps.value22, 77);
    }
}

TEST(ProductModelKit, TheFactoryBuildsTheRowsOfTheVideoServerCodes) {
    struct Case {
        std::uint32_t code;
        const char* designation;
    };
    // For each code, the factory must build the row that the table names, and the table's class
    // name must be the same designation.
    for (const Case& c : {Case{50013, "G2ProductInfo_M50013"}, Case{130004, "G2ProductInfo_M130004"},
                          Case{170001, "G2ProductInfo_M170001"}, Case{650003, "G2ProductInfo_M650003"},
                          Case{370002, "G2ProductInfo_M370002"}}) {
        const auto p = createVideoServerModel(c.code, 1, 7, u"n");
        ASSERT_NE(p, nullptr) << c.code;
        EXPECT_EQ(narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(narrow(videoServerClassName(c.code)), c.designation);
    }
    // The factory passes option flag 1 to the 650000 models.
    const auto nvr = createVideoServerModel(650001, 1, 7, u"n");
    ASSERT_NE(nvr, nullptr);
    EXPECT_TRUE(as<G2ProductInfo_NVR>(*nvr).eventCaps.list1.contains(1000000));
}

TEST(ProductModelKit, VideoServerTableCodesMatchTheirRowsKindAndConstructor) {
    // Counts the codes whose class name resolves to a row. Codes without a row are skipped and not
    // checked here.
    std::size_t matched = 0;
    for (const G2VideoServerRow& row : videoServerRows()) {
        for (std::uint32_t code = row.first; code <= row.last; ++code) {
            const std::string name = narrow(videoServerClassName(code));
            const G2ModelRowRef ref = findModelDesignation(name);
            if (!ref) continue;
            SCOPED_TRACE(name);
            ++matched;
            const Text::Row& r = *ref.row;
            // The table's kind must agree with the row's kind. Any camera kind of the notation
            // satisfies kIpCamera.
            switch (row.kind) {
                case G2VideoServerKind::kIpCamera: EXPECT_TRUE(Text::isCameraKind(r.kind)); break;
                case G2VideoServerKind::kNVR: EXPECT_EQ(r.kind, Text::Kind::kNVR); break;
                case G2VideoServerKind::kHybridDVR: EXPECT_EQ(r.kind, Text::Kind::kHybridDVR); break;
                case G2VideoServerKind::kVideoEncoder: EXPECT_EQ(r.kind, Text::Kind::kVideoEncoder); break;
                case G2VideoServerKind::kDesktopCamera: EXPECT_EQ(r.kind, Text::Kind::kDesktopCamera); break;
                case G2VideoServerKind::kDVR: EXPECT_EQ(r.kind, Text::Kind::kDVR); break;
                case G2VideoServerKind::kVideoServer: EXPECT_EQ(r.kind, Text::Kind::kVideoServer); break;
                default: ADD_FAILURE() << "a kind without rows";
            }
            // Each constructor form of the table fixes what the row must take: no arguments, as
            // many as the table's ints, one, a camera kind, resolutions, or the ONVIF kind.
            switch (row.form) {
                case G2VideoServerForm::kOemName: EXPECT_EQ(r.takesCount, 0); break;
                case G2VideoServerForm::kOemNameInts: EXPECT_EQ(r.takesCount, row.ints.count); break;
                case G2VideoServerForm::kOemVariantNameInt: EXPECT_EQ(r.takesCount, 1); break;
                case G2VideoServerForm::kOemVariantNameDescriptor: EXPECT_EQ(r.kind, Text::Kind::kIpCamera); break;
                case G2VideoServerForm::kOemVariantNameDescriptorResolutions: EXPECT_TRUE(r.resolutions); break;
                // The class fixes vendor, code and OEM code.
                case G2VideoServerForm::kName: EXPECT_GE(r.oem, 0); break;
                case G2VideoServerForm::kOnvif: EXPECT_EQ(r.kind, Text::Kind::kOnvifCamera); break;
                default: ADD_FAILURE() << "a form the rows do not take";
            }
            // Only model rows carry a fixed code, and it must equal the table's class code.
            if (r.type == Text::RowType::kModel) {
                EXPECT_EQ(r.code, videoServerClassCode(code));
            }
        }
    }
    // A lower bound, so rows can be added without editing this number.
    EXPECT_GE(matched, 30u);
}

// ---- the vocabulary, on a family of this test ------------------------------------------------------

constexpr std::string_view kVocabulary = R"(
series T_S1 code 1100 kind IpCamera takes sub option
  40.1 = 1
  61.1, 61.2 = 3 each
  70.1 += {1, 2, 3}
  70.1 -= {2}
  76.1 += {5, 6, 5}
  62.7 = 0
  62.7 bit 3 set
  62.7 bit 5 set
  62.7 bit 3 cleared
  apply expandMask
  71.1 = {codec 1, codec 3 (1), codec 4}
  71.1 -= {codec 3}
  72.1 += {codec 6}
  72.1 = {codec 7}
  81.7 += {640x480}
  81.8.2.1 = 640
  73.23 = {}
  apply adjustRemoteAdminCapsForOem
  61.3 = 5                      if sub set
  61.4 = 1                      if option clear
  63.1 = 1                      if variant == 1
  61.5 = 9                      if desc 1 == 7
  61.6 = 2                      if oem in {3, 4}
  apply applyEncodingPreset12   if model not in {1101}
block b(N)
  61.8 = N
  70.1 += {N, 1000}
series T_S2 code 1200 as T_S1 except
  40.1 unset
  61.1 = 6
  41.1 = 1
  76.1 += {5, 6, 5}
  76.1 -= {5}
series T_S3 code 1300 as T_S1 then
  70.1 += {9}
series T_S4 code 1400 on T_S1
  61.8 = 1
model T_M1 code 1101 of T_S1 sub
  use b(4)
model T_M2 code 1102 of T_S1
  use b(7)
model T_M4 code 1401 of T_S4
)";
// Parsed at compile time like the family files. T_S1 uses each operation, T_S2 and T_S3 the two
// forms of derivation, T_S4 a base built with "on", and the T_M models use sub-series flags and
// blocks.
constexpr Text::Counts kVocabularyCounts = Text::count(kVocabulary);
constexpr auto kVocabularyParsed = Text::parse<kVocabularyCounts>(kVocabulary);
static_assert(Text::G2ModelTextErrorAt<kVocabularyParsed.line, kVocabularyParsed.error>::ok);
const G2ModelFamily kVocabularyFamily{"vocabulary", kVocabulary,
                                      {kVocabularyParsed.rows.data(), kVocabularyParsed.rowCount},
                                      {kVocabularyParsed.settings.data(), kVocabularyParsed.settingCount},
                                      {kVocabularyParsed.values.data(), kVocabularyParsed.valueCount}};

// Every row of the vocabulary family is an IP camera, so this cast is expected to succeed.
G2ProductInfo_IpCamera& camera(std::unique_ptr<G2ProductInfo>& p) { return as<G2ProductInfo_IpCamera>(*p); }

// Builds from this test's family only, not from the family files.
std::unique_ptr<G2ProductInfo> vocabulary(std::string_view designation, const G2ModelArgs& args = argsWith()) {
    return OvixTest::buildChecked(kVocabularyFamily, designation, args);
}

TEST(ProductModelKit, OperationsOfTheNotation) {
    auto p = vocabulary("T_S1");
    ASSERT_NE(p, nullptr);
    auto& c = camera(p);
    EXPECT_TRUE(c.remoteAccessableCaps.extendedLogin);
    // "61.1, 61.2 = 3 each" gives 3 to both paths, which are cameraCount and value2.
    EXPECT_EQ(c.deviceCaps.cameraCount, 3);
    EXPECT_EQ(c.deviceCaps.value2, 3);
    // {1, 2, 3} minus {2} leaves {1, 3}.
    EXPECT_EQ(c.eventCaps.list1, (std::unordered_set<std::int32_t>{1, 3}));
    EXPECT_EQ(c.localBackupSupportCaps.list1, (std::vector<std::uint8_t>{5, 6, 5}));  // lists keep duplicates
    // Starting from 0: bit 3 set gives 8, bit 5 set gives 40, and bit 3 cleared leaves 32.
    EXPECT_EQ(c.remoteAccessCaps.mask, 32u);
    EXPECT_TRUE(c.remoteAccessCaps.maskValues.contains(32));
    // {1, 3, 4} minus codec 3 leaves {1, 4}. The "(1)" on codec 3 does not keep it.
    EXPECT_EQ(codecIds(c.videoCodecInfo), (std::set<std::int32_t>{1, 4}));
    EXPECT_EQ(codecIds(c.audioCodecInfo), (std::set<std::int32_t>{7}));  // = clears first
    // The single "81.7 += {640x480}" is the only resolution.
    EXPECT_EQ(c.encodingPerformanceCaps.resolutions.size(), 1u);
    EXPECT_EQ(c.encodingPerformanceCaps.multiView.minResolution.width, 640u);
    // Model code 0 is not 1101, so the conditional preset applies.
    EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 12);
    // With model code 0, the series repeats its own code 1100 after 4000.
    EXPECT_EQ(p->modelCodes, (Codes{4000, 1100, 1100}));
}

TEST(ProductModelKit, ConditionsOverOemVariantDescriptorAndFlags) {
    struct Case {
        std::uint32_t oem;
        std::uint16_t variant;
        G2ModelDescriptor descriptor;
        std::uint8_t option;
        std::uint8_t value4, value5, value6;
        bool ptz;
        std::size_t admin23;  // what adjustRemoteAdminCapsForOem added
    };
    // Case 3 traced: 0x100 & 0xFF is 0, so "option clear" sets value4 to 1. Descriptor byte 1 is
    // 7, so value5 is 9. OEM code 4 is in {3, 4}, so value6 is 2. Variant 2 leaves the PTZ flag
    // off.
    const Case cases[] = {
        {0, 0, {0, 2, 0, 0}, 0, 1, 0, 0, false, 0},
        {3, 1, {0, 7, 0, 0}, 1, 0, 9, 2, true, 4},
        {4, 2, {0, 7, 0, 0}, 0x100 & 0xFF, 1, 9, 2, false, 0},
        {520, 1, {7, 2, 0, 0}, 2, 0, 0, 0, true, 1},
    };
    for (const Case& k : cases) {
        G2ModelArgs args = argsWith(k.oem, k.descriptor, k.option);
        args.oemVariant = k.variant;
        auto p = vocabulary("T_M2", args);
        ASSERT_NE(p, nullptr);
        auto& c = camera(p);
        SCOPED_TRACE(k.oem);
        // T_M2 passes no sub-series flag, so "61.3 = 5 if sub set" leaves value3 at 0.
        EXPECT_EQ(c.deviceCaps.value3, 0);  // T_M2 does not pass the sub-series flag
        EXPECT_EQ(c.deviceCaps.value4, k.value4);
        EXPECT_EQ(c.deviceCaps.value5, k.value5);
        EXPECT_EQ(c.deviceCaps.value6, k.value6);
        EXPECT_EQ(c.remotePtzCaps.flag1, k.ptz);
        EXPECT_EQ(c.remoteAdminCaps.list23.size(), k.admin23);
        // The chain is the same in every case: 4000, the series 1100, and then T_M2's 1102.
        EXPECT_EQ(p->modelCodes, (Codes{4000, 1100, 1102}));
    }
}

TEST(ProductModelKit, SubSeriesBlocksAndDerivation) {
    // A model that passes the sub-series flag: the sub-series code before
    // its own, and the sub-series settings; its block with its parameter.
    auto m1 = vocabulary("T_M1");
    ASSERT_NE(m1, nullptr);
    // The sub-series flag puts 2100 between the series code and the model's own code.
    EXPECT_EQ(m1->modelCodes, (Codes{4000, 1100, 2100, 1101}));
    EXPECT_EQ(camera(m1).deviceCaps.value3, 5);
    // b(4) sets 61.8 to 4 and adds 4 and 1000 to 70.1.
    EXPECT_EQ(camera(m1).deviceCaps.value8, 4);
    EXPECT_TRUE(camera(m1).eventCaps.list1.contains(4));
    EXPECT_EQ(camera(m1).encodingPerformanceCaps.encodingPreset, 0);  // model not in {1101}
    auto m2 = vocabulary("T_M2");
    // b(7) gives 7 in the same field.
    EXPECT_EQ(camera(m2).deviceCaps.value8, 7);
    // The series itself with the flag set by the caller.
    G2ModelArgs sub = argsWith();
    // The byte here is 0x10 and not 1, and the sub-series code is still added, before the caller's
    // model code 1105.
    sub.bytes[static_cast<int>(Text::Arg::kSub)] = 0x10;
    sub.modelCode = 1105;
    EXPECT_EQ(vocabulary("T_S1", sub)->modelCodes, (Codes{4000, 1100, 2100, 1105}));
    // "as X except": the fields it names replace X's; unset drops them; new
    // fields join; the rest is X's.
    auto s2 = vocabulary("T_S2");
    ASSERT_NE(s2, nullptr);
    EXPECT_FALSE(camera(s2).remoteAccessableCaps.extendedLogin);
    EXPECT_EQ(camera(s2).deviceCaps.cameraCount, 6);
    EXPECT_EQ(camera(s2).deviceCaps.value2, 3);
    EXPECT_EQ(camera(s2).characterSetCaps.value1, 1);
    // Its two rows for 76.1 take the place of X's; -= removes every 5.
    EXPECT_EQ(camera(s2).localBackupSupportCaps.list1, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(s2->modelCodes, (Codes{4000, 1200, 1200}));
    // "as X then": X's settings, then its own.
    auto s3 = vocabulary("T_S3");
    // T_S1's {1, 3}, then T_S3's own 9.
    EXPECT_EQ(camera(s3).eventCaps.list1, (std::unordered_set<std::int32_t>{1, 3, 9}));
    // "on X": X's constructor first, with this series' code as its model code.
    auto m4 = vocabulary("T_M4");
    ASSERT_NE(m4, nullptr);
    // T_S1's constructor runs with 1400 as its model code, and then T_M4 appends 1401.
    EXPECT_EQ(m4->modelCodes, (Codes{4000, 1100, 1400, 1401}));
    // T_S4's own 61.8 = 1, which runs after T_S1's constructor.
    EXPECT_EQ(camera(m4).deviceCaps.value8, 1);
    // The designation is the model's own, not that of the series it is built on.
    EXPECT_EQ(narrow(modelDesignation(*m4)), "T_M4");
}

// ---- camera series 50000 ---------------------------------------------------------------------------

TEST(ProductModelKit, Series50000PresetMaskAndPtzByModelGroup) {
    struct Case {
        std::string_view designation;
        std::uint8_t preset;
        std::uint32_t mask;
        bool ptz;
        bool flag80;
    };
    // Example: M50012 and M50015 share the mask 13650 with no PTZ, the others have 13778 with PTZ,
    // and the series row has preset 0.
    const Case cases[] = {
        {"G2ProductInfo_M50001", 4, 13778, true, true},   {"G2ProductInfo_M50004", 3, 13778, true, false},
        {"G2ProductInfo_M50005", 2, 13778, true, true},   {"G2ProductInfo_M50012", 4, 13650, false, false},
        {"G2ProductInfo_M50015", 2, 13650, false, true},  {"G2ProductInfo_M50021", 0, 13778, true, true},
        {"G2ProductInfo_M50022", 13, 13778, true, false}, {"G2ProductInfo_M50023", 0, 13778, true, true},
        {"G2ProductInfo_M50024", 12, 13778, true, false}, {"G2ProductInfo_M50025", 0, 13778, true, true},
        {"G2ProductInfo_M50026", 11, 13778, true, false}, {"G2ProductInfo_S50000", 0, 13650, false, true},
    };
    for (const Case& c : cases) {
        auto p = build(c.designation);
        ASSERT_NE(p, nullptr);
        auto& cam = as<G2ProductInfo_IpCamera>(*p);
        EXPECT_EQ(cam.encodingPerformanceCaps.encodingPreset, c.preset) << c.designation;
        EXPECT_EQ(cam.remoteAccessCaps.mask, c.mask) << c.designation;
        EXPECT_EQ(cam.remotePtzCaps.flag1, c.ptz) << c.designation;
        EXPECT_EQ(cam.cameraCaps.flag1, c.flag80) << c.designation;
        // A model without a preset must also leave list11 empty.
        if (c.preset == 0) {
            EXPECT_TRUE(cam.encodingPerformanceCaps.list11.empty()) << c.designation;
        }
        // These values are shared by every model group of the series.
        EXPECT_EQ(cam.encodingPerformanceCaps.resolutions.size(), 4u);
        EXPECT_EQ(codecIds(cam.videoCodecInfo), (std::set<std::int32_t>{1, 4}));
        EXPECT_EQ(codecIds(cam.audioCodecInfo), (std::set<std::int32_t>{4, 5}));
        EXPECT_EQ(cam.remoteAudioCaps.mode, 4u);
    }
}

// Builds source, lets change adjust it, and reads its archive (and raw form)
// into a fresh object of the designation; checks run on both.
template <class Change, class Check>
void afterRead(std::string_view designation, Change change, Check check) {
    auto source = build(designation);
    ASSERT_NE(source, nullptr);
    change(as<G2ProductInfo_IpCamera>(*source));
    // Each read goes into a freshly built object, so what is checked is the source's stored values
    // after the read fix-ups.
    auto viaArchive = build(designation);
    readArchive(archiveOf(*source), *viaArchive);
    check(as<G2ProductInfo_IpCamera>(*viaArchive));
    auto viaRaw = build(designation);
    readRaw(rawOf(*source), *viaRaw);
    check(as<G2ProductInfo_IpCamera>(*viaRaw));
}

TEST(ProductModelKit, Series50000ReadFixups) {
    using C = G2ProductInfo_IpCamera;
    // The whole software version text is compared.
    afterRead("G2ProductInfo_M50001", [](C& c) { c.softwareVersion = u"1.0.0"; c.remoteWatchCaps.flag1 = true; },
              [](C& c) { EXPECT_FALSE(c.remoteWatchCaps.flag1); });
    // The trailing "a" makes the text unequal to "1.0.0", so the flag stays as received.
    afterRead("G2ProductInfo_M50001", [](C& c) { c.softwareVersion = u"1.0.0a"; c.remoteWatchCaps.flag1 = true; },
              [](C& c) { EXPECT_TRUE(c.remoteWatchCaps.flag1); });
    // A mask of 0 takes the model group's value.
    afterRead("G2ProductInfo_M50012", [](C& c) { c.remoteAccessCaps.mask = 0; },
              [](C& c) { EXPECT_EQ(c.remoteAccessCaps.mask, 13650u); });
    // This model group's mask is 13778, not 13650, so the fix-up picks the value by group.
    afterRead("G2ProductInfo_M50022", [](C& c) { c.remoteAccessCaps.mask = 0; },
              [](C& c) { EXPECT_EQ(c.remoteAccessCaps.mask, 13778u); });
    // Audio codec 5 joins a lone codec 4 on version 1.1.0 only.
    afterRead("G2ProductInfo_M50003",
              [](C& c) { c.softwareVersion = u"1.1.0"; c.audioCodecInfo.codecs = {G2ProductInfoCaps::AudioCodecInfo::Codec(4)}; },
              [](C& c) { EXPECT_EQ(codecIds(c.audioCodecInfo), (std::set<std::int32_t>{4, 5})); });
    // Two codecs are read, so codec 5 does not join.
    afterRead("G2ProductInfo_M50003",
              [](C& c) {
                  c.softwareVersion = u"1.1.0";
                  c.audioCodecInfo.codecs = {G2ProductInfoCaps::AudioCodecInfo::Codec(4),
                                             G2ProductInfoCaps::AudioCodecInfo::Codec(6)};
              },
              [](C& c) { EXPECT_EQ(codecIds(c.audioCodecInfo), (std::set<std::int32_t>{4, 6})); });
    // Of three video codecs, codec 3 goes; of two it stays.
    afterRead("G2ProductInfo_M50003",
              [](C& c) { c.videoCodecInfo.codecs.insert(G2ProductInfoCaps::VideoCodecInfo::Codec(3)); },
              [](C& c) { EXPECT_EQ(codecIds(c.videoCodecInfo), (std::set<std::int32_t>{1, 4})); });
    // Only two codecs are read, so codec 3 is kept.
    afterRead("G2ProductInfo_M50003",
              [](C& c) {
                  c.videoCodecInfo.codecs = {G2ProductInfoCaps::VideoCodecInfo::Codec(3),
                                             G2ProductInfoCaps::VideoCodecInfo::Codec(4)};
              },
              [](C& c) { EXPECT_EQ(codecIds(c.videoCodecInfo), (std::set<std::int32_t>{3, 4})); });
    // Models without a preset get none after reading either.
    afterRead("G2ProductInfo_M50021", [](C&) {},
              [](C& c) { EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 0); });
    // A preset of 0 is applied again from the last code.
    afterRead("G2ProductInfo_M50013", [](C& c) { c.encodingPerformanceCaps.encodingPreset = 0; },
              [](C& c) { EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 3); });
    // A last code outside the models skips the model steps and the preset.
    afterRead("G2ProductInfo_M50013",
              [](C& c) {
                  c.modelCodes.back() = 50007;
                  c.remoteAccessCaps.mask = 0;
                  c.encodingPerformanceCaps.encodingPreset = 0;
              },
              [](C& c) {
                  EXPECT_EQ(c.remoteAccessCaps.mask, 0u);
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 0);
              });
    // An empty list skips every step that depends on the last code.
    afterRead("G2ProductInfo_M50013",
              [](C& c) {
                  c.modelCodes.clear();
                  c.remoteAccessCaps.mask = 0;
                  c.encodingPerformanceCaps.encodingPreset = 0;
              },
              [](C& c) {
                  EXPECT_EQ(c.remoteAccessCaps.mask, 0u);
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 0);
              });
}

// ---- camera series 130000 and 170000 ---------------------------------------------------------------

TEST(ProductModelKit, Series130000And170000ByModel) {
    struct Case {
        std::string_view designation;
        std::uint32_t modelCode;
        std::size_t resolutions;
        std::uint8_t preset;
        std::uint32_t mask;
        bool alarms;  // 40.7 is 0 in both; 61.4 separates them
    };
    // Series rows have no resolutions and take their model code from the argument, such as 130007
    // or 170009.
    const Case cases[] = {
        {"G2ProductInfo_M130001", 0, 2, 2, 1490, true},
        {"G2ProductInfo_M130004", 0, 2, 2, 1490, true},
        {"G2ProductInfo_S130000", 130007, 0, 2, 1490, true},
        {"G2ProductInfo_M170002", 0, 2, 0, 1234, false},
        {"G2ProductInfo_S170000", 170009, 0, 0, 1234, false},
    };
    for (const Case& c : cases) {
        // Descriptor byte 3 is 1 for every case, so flag 80 does not vary here.
        G2ModelArgs args = argsWith(0, {0, 2, 0, 1});
        args.modelCode = c.modelCode;
        auto p = build(c.designation, args);
        ASSERT_NE(p, nullptr);
        auto& cam = as<G2ProductInfo_IpCamera>(*p);
        EXPECT_EQ(cam.encodingPerformanceCaps.resolutions.size(), c.resolutions) << c.designation;
        EXPECT_EQ(cam.encodingPerformanceCaps.encodingPreset, c.preset) << c.designation;
        EXPECT_EQ(cam.remoteAccessCaps.mask, c.mask) << c.designation;
        // In the 130000 models value4 is nonzero and event 1 is listed. The 170000 models have
        // neither.
        EXPECT_EQ(cam.deviceCaps.value4 != 0, c.alarms) << c.designation;
        EXPECT_EQ(cam.eventCaps.list1.contains(1), c.alarms) << c.designation;
    }
    // The derived series keeps the base's other settings.
    auto s170 = build("G2ProductInfo_M170003");
    ASSERT_NE(s170, nullptr);
    auto& cam = as<G2ProductInfo_IpCamera>(*s170);
    EXPECT_EQ(cam.remoteAccessCaps.value5, 10);
    EXPECT_EQ(cam.remoteAudioCaps.mode, 4u);
    EXPECT_TRUE(cam.encodingPerformanceCaps.list11.empty());
}

TEST(ProductModelKit, Models130000And170000TakeFlag80FromDescriptorByte3) {
    for (std::string_view d : {"G2ProductInfo_M130002", "G2ProductInfo_M130005", "G2ProductInfo_M170006"}) {
        for (std::uint8_t byte : {0, 1, 7}) {
            // Any nonzero byte 3 sets flag 80, including 7. A byte of 0 clears it.
            auto p = build(d, argsWith(0, {0, 2, 0, byte}));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(as<G2ProductInfo_IpCamera>(*p).cameraCaps.flag1, byte != 0) << d;
        }
    }
    // A series object keeps the kind's value.
    auto s = build("G2ProductInfo_S130000", argsWith(0, {0, 2, 0, 0}));
    // Byte 3 is 0 here, yet the series keeps flag 80 set.
    EXPECT_TRUE(as<G2ProductInfo_IpCamera>(*s).cameraCaps.flag1);
    // The two model groups of 130000 differ in audio and 61.3.
    auto m1 = build("G2ProductInfo_M130001");
    auto m3 = build("G2ProductInfo_M130003");
    EXPECT_EQ(as<G2ProductInfo_IpCamera>(*m1).remoteAudioCaps.mode, 1u);
    EXPECT_EQ(as<G2ProductInfo_IpCamera>(*m3).remoteAudioCaps.mode, 4u);
    EXPECT_EQ(as<G2ProductInfo_IpCamera>(*m1).deviceCaps.value3, 0);
    EXPECT_EQ(as<G2ProductInfo_IpCamera>(*m3).deviceCaps.value3, 1);
}

TEST(ProductModelKit, Series130000And170000ReadFixups) {
    using C = G2ProductInfo_IpCamera;
    // Encoding values return for any last code; the model steps need a model code.
    afterRead("G2ProductInfo_M130002",
              [](C& c) {
                  // 130009 is outside the models, yet the preset and both lists are restored. The
                  // mask, which needs a model code, stays 0.
                  c.modelCodes.back() = 130009;
                  c.encodingPerformanceCaps.encodingPreset = 0;
                  c.encodingPerformanceCaps.list11.clear();
                  c.encodingPerformanceCaps.list12.clear();
                  c.remoteAccessCaps.mask = 0;
              },
              [](C& c) {
                  EXPECT_EQ(c.encodingPerformanceCaps.encodingPreset, 2);
                  EXPECT_EQ(c.encodingPerformanceCaps.list11, (std::set<std::uint8_t>{1, 2}));
                  EXPECT_EQ(c.encodingPerformanceCaps.list12, (std::set<std::uint8_t>{2, 4}));
                  EXPECT_EQ(c.remoteAccessCaps.mask, 0u);
              });
    // Version 1.1.0 sets 40.3 and 40.4; another version leaves them.
    afterRead("G2ProductInfo_M130002",
              [](C& c) { c.softwareVersion = u"1.1.0"; c.remoteAccessableCaps.flag3 = false; },
              [](C& c) { EXPECT_TRUE(c.remoteAccessableCaps.flag3); EXPECT_TRUE(c.remoteAccessableCaps.flag4); });
    afterRead("G2ProductInfo_M130002",
              [](C& c) { c.softwareVersion = u"1.1.1"; c.remoteAccessableCaps.flag3 = false; },
              [](C& c) { EXPECT_FALSE(c.remoteAccessableCaps.flag3); });
    // A mask of 0 read back gives the group value: 1490 for 130000, 1234 for 170000.
    afterRead("G2ProductInfo_M130006", [](C& c) { c.remoteAccessCaps.mask = 0; },
              [](C& c) { EXPECT_EQ(c.remoteAccessCaps.mask, 1490u); });
    afterRead("G2ProductInfo_M170004", [](C& c) { c.remoteAccessCaps.mask = 0; },
              [](C& c) { EXPECT_EQ(c.remoteAccessCaps.mask, 1234u); });
    // 170007 is outside the models, so the mask is not restored.
    afterRead("G2ProductInfo_M170004",
              [](C& c) { c.modelCodes.back() = 170007; c.remoteAccessCaps.mask = 0; },
              [](C& c) { EXPECT_EQ(c.remoteAccessCaps.mask, 0u); });
}

// ---- network recorder series 650000 ----------------------------------------------------------------

TEST(ProductModelKit, Series650000OptionFlagAndChannels) {
    struct Case {
        std::string_view designation;
        std::uint8_t option;
        std::uint8_t cameras;
        std::uint8_t value4;
        std::uint8_t value6;
    };
    const Case cases[] = {
        {"G2ProductInfo_M650001", 1, 8, 16, 8},    {"G2ProductInfo_M650002", 1, 16, 16, 16},
        {"G2ProductInfo_M650003", 1, 32, 16, 16},  {"G2ProductInfo_M650003", 0, 32, 16, 16},
        {"G2ProductInfo_S650000", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (std::uint32_t oem : {0u, 3u, 520u}) {
            G2ModelArgs args = argsWith(oem, {0, 2, 0, 0}, c.option);
            // Variant 5 is passed, but every case expects 0 to be stored.
            args.oemVariant = 5;
            auto p = build(c.designation, args);
            ASSERT_NE(p, nullptr);
            auto& nvr = as<G2ProductInfo_NVR>(*p);
            EXPECT_EQ(nvr.oemVariant, 0);
            EXPECT_EQ(nvr.deviceCaps.cameraCount, c.cameras) << c.designation;
            // A series object has no channels, so value4 and value6 are checked only for models.
            if (c.cameras != 0) {
                EXPECT_EQ(nvr.deviceCaps.value4, c.value4) << c.designation;
                EXPECT_EQ(nvr.deviceCaps.value6, c.value6) << c.designation;
            }
            // The option flag adds or removes four entries together, one in each of these lists.
            EXPECT_EQ(nvr.eventCaps.list1.contains(1000000), c.option != 0);
            EXPECT_EQ(nvr.remoteSearchCaps.list7.contains(1000001), c.option != 0);
            EXPECT_EQ(nvr.eventCaps.list3.contains(3), c.option != 0);
            EXPECT_EQ(nvr.eventCaps.list4.contains(1), c.option != 0);
            EXPECT_EQ(codecIds(nvr.videoCodecInfo), (std::set<std::int32_t>{4, 7}));
            EXPECT_EQ(codecIds(nvr.audioCodecInfo), (std::set<std::int32_t>{1, 4, 5, 6}));
            // Every model, OEM code and option gets the same codecs, fallback, list and mask.
            EXPECT_EQ(nvr.remoteAdminCaps.fallback15, 5);
            EXPECT_EQ(nvr.remoteAdminCaps.list9, (std::set<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(nvr.remoteAccessCaps.mask, 155697023u);
        }
    }
    // The option flag's channel value and the last model's search values.
    G2ModelArgs clear = argsWith(0, {0, 2, 0, 0}, 0);
    auto plain = build("G2ProductInfo_M650001", clear);
    auto optioned = build("G2ProductInfo_M650001", argsWith(0, {0, 2, 0, 0}, 1));
    // Only an object built with the option flag has 32 in this field.
    EXPECT_EQ(as<G2ProductInfo_NVR>(*optioned).deviceCaps.networkDeviceInfo.value1, 32);
    EXPECT_NE(as<G2ProductInfo_NVR>(*plain).deviceCaps.networkDeviceInfo.value1, 32);
    auto m3 = build("G2ProductInfo_M650003");
    // The last model has 0 in both search values, while M650001 built with the option flag has 16
    // in value12.
    EXPECT_EQ(as<G2ProductInfo_NVR>(*m3).remoteSearchCaps.value11, 0);
    EXPECT_EQ(as<G2ProductInfo_NVR>(*m3).remoteSearchCaps.value12, 0);
    EXPECT_EQ(as<G2ProductInfo_NVR>(*optioned).remoteSearchCaps.value12, 16);
}

// ---- the desktop camera kind ------------------------------------------------------------------------

TEST(ProductModelKit, DesktopCameraModels) {
    auto kind = build("G2ProductInfo_DesktopCamera");
    auto m1 = build("G2ProductInfo_M350001");
    auto m2 = build("G2ProductInfo_M350002");
    ASSERT_TRUE(kind && m1 && m2);
    // The kind stores nothing: its records are the video server's defaults.
    const G2ProductInfo_VideoServer defaults(1, 350000, 0, u"unit");
    EXPECT_EQ(archiveOf(*kind), archiveOf(defaults));
    auto& one = as<G2ProductInfo_VideoServer>(*m1);
    EXPECT_EQ(one.deviceCaps.cameraCount, 1);
    EXPECT_EQ(codecIds(one.videoCodecInfo), (std::set<std::int32_t>{1, 4}));
    EXPECT_TRUE(one.audioCodecInfo.codecs.empty());
    EXPECT_TRUE(one.remoteAdminCaps.list9.empty());
    EXPECT_TRUE(one.remoteSearchCaps.list7.empty());
    EXPECT_TRUE(one.eventCaps.list1.empty());
    EXPECT_EQ(one.remoteAdminCaps.fallback15, 0);
    auto& eight = as<G2ProductInfo_VideoServer>(*m2);
    EXPECT_EQ(eight.deviceCaps.cameraCount, 8);
    EXPECT_EQ(codecIds(eight.videoCodecInfo), (std::set<std::int32_t>{4}));
    EXPECT_EQ(codecIds(eight.audioCodecInfo), (std::set<std::int32_t>{13}));
    EXPECT_EQ(eight.remoteSearchCaps.value10, 3);
    EXPECT_EQ(eight.recordDbCaps.value1, 3);
    EXPECT_TRUE(eight.remoteAccessableCaps.flag7);
    EXPECT_FALSE(eight.remoteAccessableCaps.flag6);
}

// ---- encoder series 370000 ---------------------------------------------------------------------------

TEST(ProductModelKit, Series370000ByteArgumentsAndOem220) {
    struct Case {
        std::uint32_t oem;
        // The three ints are passed in this order through G2ModelInts.
        std::array<std::uint8_t, 3> bytes;  // audio, PTZ, IP mode
        bool flag9;
        std::uint8_t audio61;
        std::uint32_t audio64;
        std::uint32_t mask;
        bool ptz;
        std::uint8_t ipMode;
        std::uint8_t value66;
        std::size_t list66;
    };
    // Traced: with bytes {0x80, 0x40, 0x80}, any nonzero audio byte gives 1 and 4, a nonzero PTZ
    // byte gives mask 1746 and PTZ, and the IP mode byte is stored as given, 0x80. A PTZ byte of 0
    // gives mask 1618 instead. OEM code 220 drops 40.9, sets 66.4 to 1 and leaves list 66.5 empty.
    const Case cases[] = {
        {0, {0, 1, 0}, true, 0, 1, 1746, true, 0, 3, 4},
        {0, {1, 0, 9}, true, 1, 4, 1618, false, 9, 3, 4},
        {0, {0x80, 0x40, 0x80}, true, 1, 4, 1746, true, 0x80, 3, 4},
        {220, {0, 1, 0}, false, 0, 1, 1746, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        G2ModelArgs args = argsWith(c.oem);
        args.ints = G2ModelInts{c.bytes[0], c.bytes[1], c.bytes[2]};
        auto p = build("G2ProductInfo_M370001", args);
        ASSERT_NE(p, nullptr);
        auto& e = as<G2ProductInfo_VideoEncoder>(*p);
        EXPECT_EQ(e.remoteAccessableCaps.flag9, c.flag9) << c.oem;
        EXPECT_EQ(e.remoteAccessCaps.value4 != 0, c.flag9) << c.oem;
        EXPECT_EQ(e.deviceCaps.value3, c.audio61);
        EXPECT_EQ(e.remoteAccessCaps.value6, c.audio61);
        EXPECT_EQ(e.remoteAudioCaps.mode, c.audio64);
        EXPECT_EQ(e.remoteAccessCaps.mask, c.mask);
        EXPECT_EQ(e.remotePtzCaps.flag1, c.ptz);
        EXPECT_EQ(e.ipModeCaps.value1, c.ipMode);
        EXPECT_EQ(e.remoteRecordCaps.value4, c.value66);
        EXPECT_EQ(e.remoteRecordCaps.list5.size(), c.list66);
        // The channel count and fallback are the same for every case of this model.
        EXPECT_EQ(e.deviceCaps.cameraCount, 4);
        EXPECT_EQ(e.remoteAdminCaps.fallback15, 8);
    }
    // The second group of the series: 16 channels, and 1 both stored in 73.15 and as its fallback.
    auto m = build("G2ProductInfo_M370101", argsWith());
    auto& e = as<G2ProductInfo_VideoEncoder>(*m);
    EXPECT_EQ(e.deviceCaps.cameraCount, 16);
    EXPECT_EQ(e.remoteAdminCaps.value15, 1);
    EXPECT_EQ(e.remoteAdminCaps.fallback15, 1);
    EXPECT_FALSE(e.remoteAccessableCaps.flag3);
}

TEST(ProductModelKit, Series370000ReadFixups) {
    // An OEM-220 device that claims 40.9 loses it and its recording values;
    // 66.4 and 66.5 stay as received; 73.20 is always 2.
    auto source = build("G2ProductInfo_M370002", argsWith(220));
    // The source is built with OEM code 220, and these values are changed before it is written
    // out.
    auto& s = as<G2ProductInfo_VideoEncoder>(*source);
    s.remoteAccessableCaps.flag9 = true;
    s.remoteRecordCaps.flag1 = false;
    s.remoteRecordCaps.flag2 = true;
    s.remoteRecordCaps.value4 = 7;
    s.remoteRecordCaps.list5 = {5};
    s.remoteAdminCaps.value20 = 9;
    s.remoteAdminCaps.list23.clear();
    s.remoteAdminCaps.list28.clear();
    for (bool raw : {false, true}) {
        // The target is built with OEM code 0. What is checked is the source's OEM-220 values
        // after the read fix-ups, in both read forms.
        auto read = build("G2ProductInfo_M370002", argsWith());
        if (raw) readRaw(rawOf(*source), *read);
        else readArchive(archiveOf(*source), *read);
        auto& e = as<G2ProductInfo_VideoEncoder>(*read);
        EXPECT_FALSE(e.remoteAccessableCaps.flag9);
        // The source had flag1 cleared and flag2 set. After the read they are reversed.
        EXPECT_TRUE(e.remoteRecordCaps.flag1);
        EXPECT_FALSE(e.remoteRecordCaps.flag2);
        EXPECT_EQ(e.remoteRecordCaps.value4, 7);
        EXPECT_EQ(e.remoteRecordCaps.list5, (std::set<std::int32_t>{5}));
        // The source's 9 becomes 2.
        EXPECT_EQ(e.remoteAdminCaps.value20, 2);
        // The source's cleared lists come back filled: 103 in list23 and {0, 1} in list28.
        EXPECT_TRUE(e.remoteAdminCaps.list23.contains(103));
        EXPECT_EQ(e.remoteAdminCaps.list28, (std::set<std::uint8_t>{0, 1}));
    }
}

}  // namespace
}  // namespace Ovix
