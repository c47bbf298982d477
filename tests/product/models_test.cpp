// The rows of the small kinds, the services, the programs and the channels:
// every row builds, round-trips in both forms and clones to its own row; the
// profiles against the catalogue's values; model-code lists; the read rules;
// the service families' presets, event lists and absent tags; program and
// channel products; unordered sets written in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoServices.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Values = std::vector<std::int64_t>;
namespace Caps = G2ProductInfoCaps;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;
using OvixTest::rootTags;

using Row = G2ModelText::Row;

// The rows of product types other than 2 (the video servers have tests of their own).
std::vector<G2ModelRowRef> rows() {
    // Built fresh on each call by walking every family, so rowOf rescans all rows on every lookup.
    std::vector<G2ModelRowRef> all;
    for (const G2ModelFamily& f : modelFamilies()) {
        for (const Row& r : f.rows) {
            // Block rows and product type 2 are left out; everything else, built or not, is
            // included.
            if (r.type != G2ModelText::RowType::kBlock && r.productType != 2) all.push_back({&f, &r});
        }
    }
    return all;
}

// Takes the first row with this product type and code.
G2ModelRowRef rowOf(std::uint32_t type, std::uint32_t code) {
    for (const G2ModelRowRef& ref : rows()) {
        if (ref.row->productType == type && ref.row->code == code) return ref;
    }
    // With no match the test is marked failed and an empty reference is returned.
    ADD_FAILURE() << "no row " << type << "/" << code;
    return {};
}

// The arguments match cameraArgs: name "unit" and descriptor {0, 2, 0, 0} unless a case passes its
// own, as the alarm test does.
std::unique_ptr<G2ProductInfo> build(std::uint32_t type, std::uint32_t code, std::uint32_t oem = 0,
                                     G2ModelDescriptor descriptor = {0, 2, 0, 0}) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.descriptor = descriptor;
    return buildModel(rowOf(type, code), args);
}

// A record of a built product by its class, and its fields by tag.
G2Object& recordIn(G2ProductInfo& product, G2ModelLevel record) {
    // Scans every level of the product for a record field whose layout function is record. The
    // found == nullptr condition stops at the first match, so a later level cannot replace it.
    G2Object* found = nullptr;
    for (G2ModelLevel level : modelLevels(product)) {
        const G2RecordLayout& layout = level();
        for (std::uint32_t i = 0; i < layout.fieldCount && found == nullptr; ++i) {
            const G2RecordField& f = layout.fields[i];
            if (f.kind == G2RecordField::kRecord && f.layout == record) found = static_cast<G2Object*>(f.at(product));
        }
    }
    EXPECT_NE(found, nullptr);
    return *found;
}

std::int64_t scalarOf(G2ProductInfo& product, G2ModelLevel record, std::uint8_t tag) {
    // A tag that is not a scalar reads as -1, so no case may expect -1 as a real value.
    return G2RecordKit::scalar(recordIn(product, record), record(), tag).value_or(-1);
}

// The elements of a number collection, ascending.
Values numbersOf(G2ProductInfo& product, G2ModelLevel record, std::uint8_t tag) {
    // The field is looked up by tag in the record's own layout, not in the level that holds the
    // record.
    G2Object& r = recordIn(product, record);
    const G2RecordField* f = G2RecordKit::fieldByTag(record(), tag);
    EXPECT_TRUE(f != nullptr && f->kind == G2RecordField::kNumbers);
    const auto& ops = *static_cast<const G2NumberCollectionOps*>(f->ops);
    void* member = f->at(r);
    Values values(ops.size(member));
    ops.get(member, values.data());
    // Sorted so that comparisons do not depend on the order the collection keeps.
    std::sort(values.begin(), values.end());
    return values;
}

// L<R> is the address of R's layout function, the G2ModelLevel the tables and recordIn use to name
// a record.
template <class R>
constexpr G2ModelLevel L = &R::recordLayout;
using Access = Caps::RemoteAccessableCaps;
using Admin = Caps::RemoteAdminCaps;
using Remote = Caps::RemoteAccessCaps;
using Events = Caps::EventCaps;
using Search = Caps::RemoteSearchCaps;
using Clip = Caps::RemoteClipCopyCaps;

// ---- the table as a whole ------------------------------------------------------------------

// Every code a built row claims, its own and those it is built for too,
// leads the factory to that row: no row takes another's code.
TEST(ProductModels, EveryCodeABuiltRowClaimsLeadsTheFactoryToIt) {
    // Rows not marked built are skipped; each built row is checked for its own code and its
    // alsoCount extra codes.
    std::size_t checked = 0;
    for (const G2ModelRowRef& ref : rows()) {
        if (!ref.row->built) continue;
        Codes codes{ref.row->code};
        // The extra codes are alsoCount consecutive values of the family starting at alsoFirst.
        for (std::uint16_t i = 0; i < ref.row->alsoCount; ++i)
            codes.push_back(static_cast<std::uint32_t>(ref.family->values[ref.row->alsoFirst + i].number));
        for (const std::uint32_t code : codes) {
            // The factory's answer for each code must be this very row, so two built rows that
            // claimed one code would fail here.
            EXPECT_EQ(factoryModel(ref.row->productType, code).row, ref.row)
                << ref.family->file << ": " << ref.row->name << " type " << ref.row->productType << " code " << code;
            ++checked;
        }
    }
    // The count guards against the loop passing vacuously, for instance if rows() returned
    // nothing.
    EXPECT_GT(checked, 80u);
}

TEST(ProductModels, EveryRowBuildsWithItsChainAndKind) {
    for (const G2ModelRowRef& ref : rows()) {
        const Row& row = *ref.row;
        SCOPED_TRACE(row.name);
        // A negative parent index means a row with no parent. Otherwise the parent must share the
        // product type and have a lower code.
        if (row.parent >= 0) {
            const Row& parent = ref.family->rows[static_cast<std::size_t>(row.parent)];
            EXPECT_EQ(parent.productType, row.productType);
            EXPECT_LT(parent.code, row.code);
        }
        // Every setting of the chain names a field of the row's kind.
        std::unique_ptr<G2ProductInfo> product = buildModel(ref, G2ModelArgs());
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->type, row.productType);
        EXPECT_EQ(narrow(modelDesignation(*product)), row.name);
        EXPECT_EQ(product->modelCodes.back(), row.code);
    }
    // Type 4 code 80003 has no factory model, and neither does series 80000.
    EXPECT_FALSE(factoryModel(4, 80003));
    EXPECT_FALSE(factoryModel(4, 80000));  // a series the keyboard factory does not build
    // Service code 30091 resolves to the S30041 streaming row.
    EXPECT_EQ(factoryModel(10000, 30091).row, findModelDesignation("G2ProductInfo_S30041_StreamingService").row);
    // Before the factory's read an object holds its own constructor's list.
    std::unique_ptr<G2ProductInfo> streaming = createServiceInfo({30091}, 0, u"s");
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->modelCodes, (Codes{30000, 30041}));
    // An empty code list yields no object, for services and programs alike.
    EXPECT_EQ(createServiceInfo({}, 0, u"s"), nullptr);
    EXPECT_EQ(createProgramInfo({}, 0, u"p"), nullptr);
}

// A row's object with every record of its kind changed, after one read.
std::unique_ptr<G2ProductInfo> filledAndRead(G2ModelRowRef row) {
    std::unique_ptr<G2ProductInfo> source = buildModel(row, G2ModelArgs());
    source->name = u"filled";
    source->functionCodes = {5, 9};
    int seed = 0;
    // Each level is made dirty with its own seed (3, 6, 9, ...), so levels do not end up with
    // identical values.
    for (G2ModelLevel level : modelLevels(*source)) OvixTest::makeDirty(*source, level(), seed += 3);
    // The source is read into a fresh object of the row, so the result holds values that passed
    // through one archive read.
    std::unique_ptr<G2ProductInfo> read = buildModel(row, G2ModelArgs());
    readArchive(archiveOf(*source), *read);
    return read;
}

void expectSame(const G2ProductInfo& a, const G2ProductInfo& b, G2ModelRowRef row) {
    // The dynamic type and the designation must both survive; field equality alone would not catch
    // a read or clone that lands in another class.
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(narrow(modelDesignation(b)), row.row->name);
    // recordEquals covers the product as a whole; the per-level loop pinpoints the record that
    // differs and prints both sides.
    EXPECT_TRUE(a.recordEquals(b));
    for (G2ModelLevel level : modelLevels(a)) {
        EXPECT_TRUE(G2RecordKit::equal(a, b, level()))
            << OvixTest::describe(a, level()) << "\n" << OvixTest::describe(b, level());
    }
}

TEST(ProductModels, EveryRowRoundTripsInBothFormsAndClonesToItsOwnRow) {
    for (const G2ModelRowRef& row : rows()) {
        SCOPED_TRACE(row.row->name);
        std::unique_ptr<G2ProductInfo> a = filledAndRead(row);
        std::unique_ptr<G2ProductInfo> b = buildModel(row, G2ModelArgs());
        // The already-read object is written and read again in each form, as well as cloned, and
        // every copy must equal it.
        readArchive(archiveOf(*a), *b);
        expectSame(*a, *b, row);
        std::unique_ptr<G2ProductInfo> c = buildModel(row, G2ModelArgs());
        readRaw(rawOf(*a), *c);
        expectSame(*a, *c, row);
        std::unique_ptr<G2Object> copy = a->clone();
        auto* cloned = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        expectSame(*a, *cloned, row);
    }
}

// ---- model-code lists ------------------------------------------------------------------------

struct CodesCase {
    std::uint32_t type, code;
    Codes expected;
};

TEST(ProductModels, ModelCodeListsAfterConstruction) {
    // Series rows such as 80000, 70000, 30000 and 40000 hold only their own code, while models add
    // their parents' codes. Channel type 100003 code 0 gives {0}.
    const CodesCase cases[] = {
        {4, 80000, {80000}},
        {4, 80002, {80000, 80002}},
        {5, 800002, {8000, 8000, 800002}},
        {9, 580001, {9000, 580000, 580001}},
        {10, 830001, {9100, 830000, 830001}},
        {11, 960001, {9200, 960000, 960001}},
        {7, 900002, {7000, 900000, 900002}},
        {3, 70000, {70000}},
        {3, 70002, {70000, 70002}},
        {3, 410001, {6000, 410000, 410001}},
        {3, 730001, {6000, 730000, 730001}},
        {10000, 30000, {30000}},
        {10000, 30032, {30000, 30032}},
        {10000, 31011, {30000, 30011, 31011}},
        {10000, 32311, {30000, 30011, 32011, 32311}},
        {10000, 31131, {30000, 30031, 31031, 31131}},
        {10000, 31151, {30000, 30001, 31051, 31151}},
        {20000, 40000, {40000}},
        {20000, 44100, {40000, 44100}},
        {100003, 0, {0}},
    };
    for (const CodesCase& c : cases) {
        std::unique_ptr<G2ProductInfo> product = build(c.type, c.code);
        ASSERT_NE(product, nullptr) << c.code;
        EXPECT_EQ(product->modelCodes, c.expected) << c.code;
        // Types from 100000 up, the channels, have vendor 0; every other type here has vendor 1.
        EXPECT_EQ(product->vendor, c.type >= 100000 ? 0u : 1u) << c.code;
    }
}

// ---- the small kinds' profiles -----------------------------------------------------------------

struct ScalarCase {
    std::uint32_t type, code;
    G2ModelLevel record;
    std::uint8_t tag;
    std::int64_t expected;
};

TEST(ProductModels, SmallKindProfiles) {
    using KeyCh = G2ProductInfo_Keyboard::FunctionCaps;
    using DecCh = G2ProductInfo_VideoDecoder::FunctionCaps;
    using Units = G2ProductInfo_VideoServer::DeviceCaps;
    using Charset = Caps::CharacterSetCaps;
    using Analyze = Caps::VAAnalyzeCaps;
    // Each case names the record by its layout and the tag within it, read from a build at OEM
    // code 0.
    const ScalarCase cases[] = {
        // Keyboards: the keyboard defaults, the models' channel counts.
        {4, 80001, L<KeyCh>, 1, 999},
        {4, 80001, L<Admin>, 2, 2},
        {4, 80002, L<KeyCh>, 1, 999},
        {4, 80002, L<Admin>, 4, 1},
        // Type-5 series.
        {5, 800001, L<Access>, 4, 0},
        {5, 800001, L<Access>, 5, 1},
        {5, 800003, L<Access>, 17, 0},
        {5, 800002, L<Charset>, 1, 0},
        // Video analytics.
        {9, 580001, L<Access>, 1, 1},
        {9, 580001, L<Access>, 6, 1},
        {9, 580001, L<Access>, 9, 1},
        {9, 580001, L<Access>, 16, 0},
        {9, 580001, L<Access>, 17, 1},
        {9, 580001, L<Access>, 18, 3},
        {9, 580001, L<Remote>, 1, 4},
        {9, 580001, L<Remote>, 2, 6},
        {9, 580001, L<Remote>, 4, 4},
        {9, 580001, L<Remote>, 7, 18},
        {9, 580001, L<Admin>, 10, 1},
        {9, 580001, L<Admin>, 12, 2},
        {9, 580001, L<Admin>, 15, 1},
        {9, 580001, L<Admin>, 27, 1},
        {9, 580001, L<Events>, 2, 1},
        {9, 580001, L<Analyze>, 1, 4},
        {9, 580001, L<Analyze>, 3, 1},
        {9, 580001, L<Analyze>, 4, 1},
        {9, 580000, L<Remote>, 4, 0},
        // Alarm devices.
        {10, 830001, L<Admin>, 15, 8},
        {10, 830001, L<Access>, 10, 1},
        {10, 830001, L<Access>, 18, 3},
        {10, 830001, L<Charset>, 1, 1},
        {10, 830001, L<Remote>, 1, 10},
        {10, 830001, L<Remote>, 6, 0},
        {10, 830001, L<Remote>, 7, 33042},
        {10, 830001, L<Admin>, 27, 1},
        {10, 830001, L<Admin>, 33, 0},
        {10, 830001, L<Units>, 4, 8},
        {10, 830001, L<Units>, 5, 4},
        // Lamps.
        {11, 960001, L<Remote>, 2, 8},
        {11, 960001, L<Remote>, 6, 1},
        {11, 960001, L<Remote>, 7, 18},
        {11, 960001, L<Admin>, 15, 8},
        {11, 960001, L<Admin>, 13, 1},
        {11, 960001, L<Access>, 8, 1},
        {11, 960001, L<Access>, 16, 1},
        {11, 960001, L<Units>, 3, 1},
        {11, 960001, L<Caps::RemoteAudioCaps>, 2, 2},
        {11, 960001, L<Caps::RemoteAudioCaps>, 3, 1},
        // The switch family.
        {7, 900001, L<G2ProductInfo_Switch::DeviceCaps>, 1, 8},
        {7, 900002, L<G2ProductInfo_Switch::DeviceCaps>, 1, 16},
        {7, 900002, L<G2ProductInfo_Switch::FunctionCaps>, 2, 1},
        {7, 900002, L<Caps::SnmpSupportCaps>, 1, 2},
        {7, 900002, L<Admin>, 4, 1},
        {7, 900002, L<Admin>, 12, 0},
        {7, 900002, L<Admin>, 15, 0},
        // Decoders.
        {3, 70000, L<Admin>, 2, 0},
        {3, 70001, L<DecCh>, 1, 1},
        {3, 70002, L<DecCh>, 1, 1024},
        {3, 70001, L<Access>, 11, 1},
        {3, 70001, L<Access>, 18, 1},
        {3, 70001, L<Admin>, 2, 2},
        {3, 70001, L<Admin>, 4, 1},
        {3, 410001, L<DecCh>, 1, 16},
        {3, 410001, L<Access>, 17, 1},
        {3, 410001, L<Remote>, 7, 394243},
        {3, 730001, L<DecCh>, 1, 16},
        {3, 730001, L<Admin>, 15, 0},
    };
    for (const ScalarCase& c : cases) {
        std::unique_ptr<G2ProductInfo> product = build(c.type, c.code);
        ASSERT_NE(product, nullptr);
        // The message gives the code, the record's layout name and the tag, since many cases share
        // a code.
        EXPECT_EQ(scalarOf(*product, c.record, c.tag), c.expected)
            << c.code << " " << narrow(G2String(c.record().name)) << " tag " << int(c.tag);
    }
}

struct ListCase {
    std::uint32_t type, code;
    G2ModelLevel record;
    std::uint8_t tag;
    Values expected;
};

TEST(ProductModels, SmallKindProfileLists) {
    // Lists are compared sorted, through numbersOf.
    const ListCase cases[] = {
        {9, 580001, L<Events>, 1, {800000, 800001, 800002, 800003, 800004, 800005, 800006, 800008, 800009}},
        {9, 580001, L<Caps::VAAnalyzeCaps>, 2, {0, 1, 2}},
        {10, 830001, L<Events>, 1, {1, 2, 3, 4, 300000}},
        {10, 830001, L<Admin>, 23, {103}},
        {11, 960001, L<Admin>, 28, {0, 1}},
        {7, 900001, L<G2ProductInfo_Switch::FunctionCaps>, 1, {1, 2}},
        {7, 900001, L<Caps::SnmpSupportCaps>, 2, {2, 10}},
        {7, 900001, L<Admin>, 9, {}},
        {3, 410001, L<Admin>, 16, {}},
    };
    for (const ListCase& c : cases) {
        std::unique_ptr<G2ProductInfo> product = build(c.type, c.code);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(numbersOf(*product, c.record, c.tag), c.expected) << c.code << " tag " << int(c.tag);
    }
    // Codec entries (id, second value).
    struct CodecCase {
        std::uint32_t code;
        std::vector<std::pair<int, bool>> video;
        std::vector<int> audio;
    };
    // Video entries pair each id with its flag3; both lists are compared in stored order, not
    // sorted. Series 70000 has no codecs.
    const CodecCase codecs[] = {
        {70001, {{1, false}, {3, true}, {4, true}}, {1}},
        {410001, {{4, false}}, {1, 4, 5, 6}},
        {730001, {{4, false}, {7, false}}, {1, 4, 5, 6}},
        {70000, {}, {}},
    };
    for (const CodecCase& c : codecs) {
        std::unique_ptr<G2ProductInfo> product = build(3, c.code);
        auto& decoder = dynamic_cast<G2ProductInfo_VideoDecoder&>(*product);
        std::vector<std::pair<int, bool>> video;
        // flag3 is the second value of each video pair.
        for (const auto& codec : decoder.videoCodecInfo.codecs) video.emplace_back(codec.id, codec.flag3);
        std::vector<int> audio;
        for (const auto& codec : decoder.audioCodecInfo.codecs) audio.push_back(codec.id);
        EXPECT_EQ(video, c.video) << c.code;
        EXPECT_EQ(audio, c.audio) << c.code;
    }
    // The video analytics model carries two video codecs.
    std::unique_ptr<G2ProductInfo> va = build(9, 580001);
    auto& device = dynamic_cast<G2ProductInfo_VADevice&>(*va);
    EXPECT_EQ(device.videoCodecInfo.codecs.size(), 2u);
    // The alarm series: the fallback of tag 15, the IP mode from the descriptor.
    std::unique_ptr<G2ProductInfo> alarm = build(10, 830000, 0, {3, 2, 0, 1});
    auto& alarmDevice = dynamic_cast<G2ProductInfo_AlarmDevice&>(*alarm);
    EXPECT_EQ(alarmDevice.ipModeCaps.value1, 3);
    EXPECT_EQ(alarmDevice.remoteAdminCaps.fallback15, 8);
    // The OEM adjustment runs with the OEM code given.
    std::unique_ptr<G2ProductInfo> adjusted = build(10, 830001, 22);
    EXPECT_EQ(dynamic_cast<G2ProductInfo_AlarmDevice&>(*adjusted).remoteAdminCaps.value24, 2);
    EXPECT_EQ(dynamic_cast<G2ProductInfo_AlarmDevice&>(*adjusted).remoteAdminCaps.list23,
              (std::set<std::uint8_t>{0, 1, 98, 99, 103}));
    // The lamp model's fallback15 is 5, against 8 on the alarm device.
    EXPECT_EQ(dynamic_cast<G2ProductInfo_LampDevice&>(*build(11, 960001)).remoteAdminCaps.fallback15, 5);
}

// ---- after-read rules ------------------------------------------------------------------------------

struct AfterReadCase {
    std::uint32_t type, code;
    Codes received;
    G2ModelLevel record;
    std::uint8_t tag;
    std::int64_t sent, expected;
};

TEST(ProductModels, AfterReadRules) {
    using Analyze = Caps::VAAnalyzeCaps;
    // received is the model-code list placed in the source before writing, sent the tag's value,
    // and expected the value after reading into a fresh build. For keyboard 80001, a sent 0
    // becomes 2 and a sent 3 stays 3. Decoder 70001 with only {70000} received keeps 0, so the
    // rule depends on the codes received.
    const AfterReadCase cases[] = {
        {4, 80001, {80000, 80001}, L<Admin>, 2, 0, 2},
        {4, 80001, {80000, 80001}, L<Admin>, 4, 0, 1},
        {4, 80001, {80000, 80001}, L<Admin>, 2, 3, 3},
        {4, 80002, {80000, 80002}, L<Admin>, 2, 0, 0},
        {4, 80000, {80000, 80001}, L<Admin>, 2, 0, 2},
        {3, 70000, {70000, 70001}, L<Admin>, 2, 0, 2},
        {3, 70002, {70000, 70002}, L<Admin>, 4, 0, 1},
        {3, 70001, {70000}, L<Admin>, 2, 0, 0},
        {9, 580001, {9000, 580000, 580001}, L<Analyze>, 4, 0, 1},
        {9, 580000, {9000, 580000}, L<Analyze>, 4, 7, 1},
        {10, 830001, {9100, 830000, 830001}, L<Admin>, 2, 0, 0},
    };
    for (const AfterReadCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " tag " + std::to_string(c.tag));
        std::unique_ptr<G2ProductInfo> source = build(c.type, c.code);
        // The source's own code list is replaced, as if the device had reported these codes.
        source->modelCodes = c.received;
        // setScalar's result is not checked; the expected value after the read is what matters.
        G2RecordKit::setScalar(recordIn(*source, c.record), c.record(), c.tag, c.sent);
        std::unique_ptr<G2ProductInfo> viaArchive = build(c.type, c.code);
        // The rule must give the same value whether the data comes through the archive or the raw
        // form.
        readArchive(archiveOf(*source), *viaArchive);
        EXPECT_EQ(scalarOf(*viaArchive, c.record, c.tag), c.expected);
        std::unique_ptr<G2ProductInfo> viaRaw = build(c.type, c.code);
        readRaw(rawOf(*source), *viaRaw);
        EXPECT_EQ(scalarOf(*viaRaw, c.record, c.tag), c.expected);
    }
}

// ---- service products ------------------------------------------------------------------------------

TEST(ProductModels, ServiceEventListSizes) {
    struct Case {
        std::uint32_t code, oem;
        std::size_t events;
    };
    // Sizes vary by OEM code: 30021 has 17 events at OEM codes 0 and 110 but 18 at 10001. 31031
    // has none at all.
    const Case cases[] = {
        {30031, 0, 76},  {30032, 0, 76},  {31131, 0, 70},  {32231, 0, 70},  {31031, 0, 0},
        {30021, 0, 17},  {30021, 10001, 18}, {30021, 110, 17}, {30022, 0, 16},  {30023, 10001, 17},
        {30024, 10001, 13}, {30051, 0, 11}, {30051, 10001, 12}, {31121, 10001, 12}, {32121, 110, 13},
        {32121, 10001, 12},
    };
    for (const Case& c : cases) {
        std::unique_ptr<G2ProductInfo> product = build(10000, c.code, c.oem);
        const Values events = numbersOf(*product, L<Events>, 1);
        EXPECT_EQ(events.size(), c.events) << c.code << " oem " << c.oem;
        // Recording services mirror the event list into search tag 7. Other services instead hold
        // {3} at event tag 3 whenever they have events.
        if (dynamic_cast<G2ProductInfo_RecordingService*>(product.get()) != nullptr) {
            EXPECT_EQ(numbersOf(*product, L<Search>, 7), events) << c.code;
        } else {
            EXPECT_EQ(numbersOf(*product, L<Events>, 3), c.events == 0 ? Values{} : Values{3}) << c.code;
        }
        // Event 601 appears exactly once in 30021, 30031 and 30032 and nowhere else, and 302
        // appears in no list.
        const bool with601 = c.code == 30021 || c.code == 30031 || c.code == 30032;
        EXPECT_EQ(std::count(events.begin(), events.end(), 601), with601 ? 1 : 0) << c.code;
        EXPECT_EQ(std::count(events.begin(), events.end(), 302), 0);
    }
}

TEST(ProductModels, RecordingPresetMatrix) {
    struct Case {
        std::uint32_t code;
        std::int64_t search8, clip5, clip7, clip10, archive1, client1;
        std::size_t valueMap;
    };
    // The columns are search8, clip5, clip7, clip10, archive1, client1 and the size of the value
    // map.
    const Case cases[] = {
        {30021, 1, 1, 1, 1, 2, 1, 0}, {30022, 1, 1, 1, 1, 2, 0, 0}, {30023, 1, 1, 1, 1, 2, 0, 0},
        {30024, 1, 0, 1, 0, 2, 0, 0}, {30051, 0, 0, 1, 0, 0, 0, 0}, {31221, 1, 1, 0, 1, 0, 0, 1},
        {32421, 1, 1, 1, 1, 0, 0, 1}, {31021, 0, 0, 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::unique_ptr<G2ProductInfo> product = build(10000, c.code);
        auto& service = dynamic_cast<G2ProductInfo_RecordingService&>(*product);
        // 31021 is checked only against the record defaults and skips the preset comparisons
        // below.
        if (c.code == 31021) {
            // A series built as the class itself keeps the records' defaults.
            EXPECT_TRUE(service.remoteSearchCaps == Caps::RemoteSearchCaps());
            continue;
        }
        const Caps::RemoteSearchCaps& search = service.remoteSearchCaps;
        // These search values and the clip values below are the same for every preset row; only
        // the columns of the table vary.
        EXPECT_EQ(std::vector<int>({int(search.value1), int(search.value2), int(search.value3), search.flag4,
                                    search.flag5, search.flag6, int(search.value9)}),
                  std::vector<int>({3, 1, 2, 0, 0, 1, 0}));
        EXPECT_EQ(search.value8, c.search8);
        EXPECT_EQ(search.valueMap.size(), c.valueMap);
        const Caps::RemoteClipCopyCaps& clip = service.remoteClipCopyCaps;
        EXPECT_EQ(std::vector<int>({int(clip.value1), clip.flag2, clip.flag3, clip.flag4, clip.flag6, clip.flag8,
                                    clip.flag9, int(clip.value12)}),
                  std::vector<int>({2, 1, 1, 0, 1, 1, 1, 1}));
        EXPECT_EQ(clip.flag5, c.clip5);
        EXPECT_EQ(clip.flag7, c.clip7);
        EXPECT_EQ(clip.value10, c.clip10);
        EXPECT_EQ(service.eventCaps.value2, 2);
        EXPECT_EQ(service.remoteArchiveCaps.value1, c.archive1);
        EXPECT_EQ(service.clientSupportCaps.value1, c.client1);
    }
}

TEST(ProductModels, ServiceBaseAndAdminPresets) {
    struct Case {
        std::uint32_t code;
        bool basePreset;
        int value2, flag6, value7;  // -1: no admin record
    };
    // value2 of -1 marks a product that is not an admin service. basePreset is true when the four
    // access values all hold the preset, and characterSetCaps.value1 is then 1.
    const Case cases[] = {
        {30000, false, -1, 0, 0}, {30041, true, -1, 0, 0},  {30001, true, 0, 0, 0},  {30012, true, 0, 0, 0},
        {31111, true, 2, 1, 1},   {31251, true, 2, 1, 1},   {32411, true, 2, 1, 1},  {31011, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::unique_ptr<G2ProductInfo> product = build(10000, c.code);
        auto& service = dynamic_cast<G2ProductInfo_Service&>(*product);
        const Caps::RemoteAccessableCaps& access = service.remoteAccessableCaps;
        // The four values are tested together, so a row with only some of them set counts as
        // having no base preset.
        EXPECT_EQ(access.extendedLogin && access.flag5 && access.flag11 && access.value18 == 1, c.basePreset);
        EXPECT_EQ(service.characterSetCaps.value1, c.basePreset ? 1 : 0);
        auto* admin = dynamic_cast<G2ProductInfo_AdminService*>(product.get());
        // ASSERT stops the case if the class disagrees with the table, before the admin record
        // would be read through a null pointer.
        ASSERT_EQ(admin != nullptr, c.value2 >= 0);
        if (admin == nullptr) continue;
        const Caps::RemoteAdminCaps& caps = admin->remoteAdminCaps;
        // 31011 is an admin service whose record keeps its defaults, so only equality with a
        // default record is checked.
        if (c.code == 31011) {
            EXPECT_TRUE(caps == Caps::RemoteAdminCaps());
            continue;
        }
        EXPECT_EQ(caps.value2, c.value2);
        EXPECT_EQ(caps.flag6, c.flag6 == 1);
        EXPECT_EQ(caps.value7, c.value7);
        EXPECT_EQ(caps.value15, 1);
        EXPECT_EQ(caps.fallback15, 1);
        EXPECT_EQ(caps.list28, (std::set<std::uint8_t>{0, 1}));
    }
}

TEST(ProductModels, ServiceFamiliesKeepTheirRecordsWhenTagsAreAbsent) {
    // Without tag 80 the presets stay; an empty list28 read becomes {0, 1};
    // an empty event list read stays empty.
    const G2ProductInfo_Service plain(0, u"plain");
    // Each family is read from a plain service's archive.
    for (std::uint32_t code : {30011u, 32311u, 30031u, 31131u, 30022u}) {
        SCOPED_TRACE(code);
        std::unique_ptr<G2ProductInfo> preset = build(10000, code);
        std::unique_ptr<G2ProductInfo> read = build(10000, code);
        readArchive(archiveOf(plain), *read);
        // Every level except the RemoteAccessable extension must still equal the freshly built
        // preset.
        for (G2ModelLevel level : modelLevels(*read)) {
            if (level != &G2ProductInfo_RemoteAccessable::extensionLayout) {
                EXPECT_TRUE(G2RecordKit::equal(*preset, *read, level()));
            }
        }
    }
    // The same two read rules are checked for the archive form and for the raw form.
    for (bool raw : {false, true}) {
        std::unique_ptr<G2ProductInfo> sent = build(10000, 30011);
        // The admin list is emptied before writing; the reader must fill it with {0, 1} again.
        dynamic_cast<G2ProductInfo_AdminService&>(*sent).remoteAdminCaps.list28.clear();
        std::unique_ptr<G2ProductInfo> admin = build(10000, 30011);
        if (raw) readRaw(rawOf(*sent), *admin);
        else readArchive(archiveOf(*sent), *admin);
        EXPECT_EQ(dynamic_cast<G2ProductInfo_AdminService&>(*admin).remoteAdminCaps.list28,
                  (std::set<std::uint8_t>{0, 1}));
        std::unique_ptr<G2ProductInfo> quiet = build(10000, 30031);
        // An emptied event list, by contrast, must arrive empty and not be refilled from the
        // preset.
        dynamic_cast<G2ProductInfo_MonitoringService&>(*quiet).eventCaps.list1.clear();
        std::unique_ptr<G2ProductInfo> monitoring = build(10000, 30031);
        if (raw) readRaw(rawOf(*quiet), *monitoring);
        else readArchive(archiveOf(*quiet), *monitoring);
        EXPECT_TRUE(dynamic_cast<G2ProductInfo_MonitoringService&>(*monitoring).eventCaps.list1.empty());
    }
    // A clone keeps its class and what was read.
    std::unique_ptr<G2ProductInfo> sent = build(10000, 30022);
    // A value only the read can give, so the clone must carry read state and not the preset.
    dynamic_cast<G2ProductInfo_RecordingService&>(*sent).remoteArchiveCaps.value1 = 5;
    std::unique_ptr<G2ProductInfo> failover = build(10000, 30022);
    readArchive(archiveOf(*sent), *failover);
    // The clone must keep the failover class and its designation, not fall back to a plain
    // recording service.
    std::unique_ptr<G2Object> copy = failover->clone();
    auto& cloned = dynamic_cast<G2ProductInfo_RecordingService&>(*copy);
    EXPECT_EQ(cloned.remoteArchiveCaps.value1, 5u);
    EXPECT_EQ(modelDesignation(cloned), G2String(u"G2ProductInfo_M30022_RecordingFailoverService"));
}

TEST(ProductModels, ServiceFamiliesWriteTheirTagsAfterTheBase) {
    // Every service starts with these root tags in this order.
    const std::vector<int> base{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20, 40, 41, 42, 43, 44};
    struct Case {
        std::uint32_t code;
        std::vector<int> extra;
    };
    // The plain service and 30033 add no tags. 30031 and 30011 add 80, and 30021 adds 80 to 84,
    // all after the base tags.
    const Case cases[] = {{30000, {}}, {30033, {}}, {30031, {80}}, {30011, {80}}, {30021, {80, 81, 82, 83, 84}}};
    for (const Case& c : cases) {
        std::vector<int> expected = base;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(rootTags(archiveOf(*build(10000, c.code))), expected) << c.code;
    }
}

// ---- programs and channels -----------------------------------------------------------------------------

TEST(ProductModels, ProgramsAndChannelsWriteTheBaseRecordOnly) {
    // The base root tags, without the 40 to 44 that services add.
    const std::vector<int> base{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20};
    // Type 20000 is built as a program from codes {40000, 42000}; 100000 and 100005 are built as
    // channels.
    for (std::uint32_t type : {20000u, 100000u, 100005u}) {
        std::unique_ptr<G2ProductInfo> product = type == 20000 ? createProgramInfo({40000, 42000}, 3, u"p")
                                                               : createChannelInfo(type, {});
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(rootTags(archiveOf(*product)), base) << type;
        // plain copies only the base part. Equal bytes in both forms show that the derived object
        // writes nothing beyond the base record.
        const G2ProductInfo plain(*product);
        EXPECT_EQ(archiveOf(*product), archiveOf(plain)) << type;
        EXPECT_EQ(rawOf(*product), rawOf(plain)) << type;
    }
    // A channel of type 100003 gets the code list {0}, vendor 0 and an empty name.
    std::unique_ptr<G2ProductInfo> alarmIn = createChannelInfo(100003, {});
    EXPECT_EQ(alarmIn->modelCodes, Codes{0});
    EXPECT_EQ(alarmIn->vendor, 0u);
    EXPECT_TRUE(alarmIn->name.isEmpty());
    // Type 100006 yields no channel.
    EXPECT_EQ(createChannelInfo(100006, {}), nullptr);
    // The clone is taken after softwareVersion changes, so recordEquals checks that the change is
    // copied as well.
    std::unique_ptr<G2ProductInfo> setup = createProgramInfo({42000}, 3, u"setup");
    setup->softwareVersion = u"2.0";
    std::unique_ptr<G2Object> copy = setup->clone();
    auto& cloned = dynamic_cast<G2ProductInfo&>(*copy);
    // The clone's designation must be that of model 42000.
    EXPECT_EQ(modelDesignation(cloned), G2String(u"G2ProductInfo_M42000"));
    EXPECT_TRUE(cloned.recordEquals(*setup));
}

// ---- unordered sets ----------------------------------------------------------------------------------

TEST(ProductModels, UnorderedSetsAreWrittenInAscendingOrder) {
    // Two event lists hold the same values inserted in opposite orders.
    Caps::EventCaps up;
    Caps::EventCaps down;
    // up inserts code × 7919 mod 1000003 for codes 0 to 299 ascending, and down inserts the same
    // values for codes 299 down to 0.
    for (std::int32_t code = 0; code < 300; ++code) {
        up.list1.insert(code * 7919 % 1000003);
        down.list1.insert((299 - code) * 7919 % 1000003);
    }
    // −5 is the only negative value, inserted last in both lists.
    up.list1.insert(-5);
    down.list1.insert(-5);
    // Equal archives show that insertion order does not reach the written form.
    EXPECT_EQ(archiveOf(up), archiveOf(down));
    const OvixTest::Bytes raw = rawOf(up);
    // The raw form must hold four leading bytes, then 301 four-byte elements: the 300 values plus
    // −5.
    ASSERT_GE(raw.size(), 4u + 301 * 4);
    std::vector<std::int32_t> written(301);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::uint8_t* p = raw.data() + 4 + 4 * i;
        // Each element is assembled little-endian. The top byte is widened to uint32 before the
        // shift by 24, so a byte of 128 or more does not overflow a signed int.
        written[i] = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
    }
    // The raw elements must come out in ascending order.
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    // −5 first shows the order is signed, not by unsigned bit pattern.
    EXPECT_EQ(written.front(), -5);
}

}  // namespace
}  // namespace Ovix
