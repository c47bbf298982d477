// The product description record: construction, copy and clone, the text
// form, the archive form with its class-version quirk and absent tags, the
// raw form, and the order of the kinds' extension records.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::archiveOf;
using OvixTest::buildArchive;
using OvixTest::Bytes;
using OvixTest::narrow;
using OvixTest::onArchive;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;
using OvixTest::rootTags;

// The constructor's model argument becomes the first model code, and addModelCode appends after
// it, giving {1000, 60000, 60001}.
G2ProductInfo sample() {
    G2ProductInfo info(2, 1, 1000, 0, u"X");
    info.addModelCode(60000);
    info.addModelCode(60001);
    return info;
}

// Sets every optional field, including function codes and a nonzero reserved word. The round trip
// then covers every tag, and the absent-tag test can see each field cleared.
G2ProductInfo full() {
    G2ProductInfo info = sample();
    info.oem = 410;
    info.oemVariant = 3;
    info.hardwareVersion = u"hw 1";
    info.softwareVersion = u"2.1";
    info.softwareVersionDetail = u"build 7";
    info.reserved = 0xDEADBEEF;
    info.functionCodes = {5, 900000, 7};
    return info;
}

TEST(ProductInfo, ConstructionAndTextForm) {
    const G2ProductInfo info = sample();
    // A freshly constructed record has class version 1.
    EXPECT_EQ(info.classVersion, 1);
    EXPECT_EQ(info.modelCodes, (std::vector<std::uint32_t>{1000, 60000, 60001}));
    EXPECT_EQ(narrow(info.toString()),
              "type=2, vendor=1, model=[1000, 60000, 60001], oem=0, name=\"X\", hw=\"\", sw=\" ()\"");
    // A default record holds a single model code 0, so the list must be cleared to get an empty
    // "model=[]". With both version texts empty, the sw part still prints " ()".
    G2ProductInfo empty;
    empty.modelCodes.clear();
    EXPECT_EQ(narrow(empty.toString()), "type=0, vendor=0, model=[], oem=0, name=\"\", hw=\"\", sw=\" ()\"");
    EXPECT_EQ(G2ProductInfo().modelCodes, (std::vector<std::uint32_t>{0}));
}

TEST(ProductInfo, ArchiveRoundTripAndItemOrder) {
    const G2ProductInfo info = full();
    const Bytes bytes = archiveOf(info);
    // Class version (tag 128) is written first, then base fields 1 to 6, 10 to 12 and 20. Tag 21
    // appears only when there are function codes.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20, 21}));
    G2ProductInfo back;
    readArchive(bytes, back);
    EXPECT_TRUE(back == info) << narrow(back.describe());
    // Without function codes there is no tag 21.
    EXPECT_EQ(rootTags(archiveOf(sample())), (std::vector<int>{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20}));
}

TEST(ProductInfo, EmptyModelListIsAnArrayOfNoElements) {
    G2ProductInfo info = sample();
    info.modelCodes.clear();
    const Bytes bytes = archiveOf(info);
    // An empty list is still written as array tag 3 with a count of 0, not left out.
    onArchive(bytes, [](G2Archive& a) { EXPECT_EQ(a.readArrayCount(3), 0u); });
    G2ProductInfo back = sample();
    // Reading into a record that already has codes clears them rather than keeping the old list.
    readArchive(bytes, back);
    EXPECT_TRUE(back.modelCodes.empty());
}

// The class version is taken from the archive when present, but writing always emits 1, whatever
// the field holds.
TEST(ProductInfo, ClassVersionIsReadButAlwaysWrittenAsOne) {
    G2ProductInfo info;
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(128, 5); }), info);
    EXPECT_EQ(info.classVersion, 5);
    onArchive(archiveOf(info), [](G2Archive& a) {
        std::uint8_t version = 0;
        EXPECT_TRUE(a.readUInt8(128, version));
        EXPECT_EQ(version, 1);
    });
    // Absent: kept.
    readArchive(buildArchive([](G2Archive&) {}), info);
    // Unlike the other fields, an absent class-version tag leaves the current value, here 5, in
    // place.
    EXPECT_EQ(info.classVersion, 5);
    // Copies start again at 1.
    EXPECT_EQ(G2ProductInfo(info).classVersion, 1);
    G2ProductInfo assigned;
    assigned.classVersion = 9;
    assigned = info;
    EXPECT_EQ(assigned.classVersion, 1);
    std::unique_ptr<G2Object> clone = info.clone();
    auto* cloned = dynamic_cast<G2ProductInfo*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->classVersion, 1);
}

// Every other field is reset to zero or empty when its tag is missing, so reading an empty archive
// wipes all of full()'s values.
TEST(ProductInfo, AbsentTagsLeaveZeroOrEmpty) {
    G2ProductInfo info = full();
    readArchive(buildArchive([](G2Archive&) {}), info);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.vendor, 0u);
    EXPECT_EQ(info.oem, 0u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.oemVariant, 0);
    EXPECT_TRUE(info.modelCodes.empty());
    EXPECT_TRUE(info.name.empty());
    EXPECT_TRUE(info.hardwareVersion.empty());
    EXPECT_TRUE(info.softwareVersionDetail.empty());
    EXPECT_TRUE(info.functionCodes.empty());
}

TEST(ProductInfo, AnItemOfAnotherTypeRaises) {
    G2ProductInfo info;
    try {
        // Tag 1 is written as a 16-bit value. The reader expects another type and must throw
        // G2Exception with kTypeMismatch rather than convert it.
        readArchive(buildArchive([](G2Archive& a) { a.writeUInt16(1, 2); }), info);
        FAIL() << "no exception";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kTypeMismatch);
    }
}

TEST(ProductInfo, RawForm) {
    const G2ProductInfo info = sample();
    // Integers are 4-byte little-endian. The model list is its count (3) followed by the codes:
    // 1000 is 0x03E8, 60000 is 0xEA60. Texts carry a 2-byte length before their bytes, so "X" is
    // 1, 0, 'X'. oemVariant takes 2 bytes.
    const Bytes expected = {
        2, 0, 0, 0,  1, 0, 0, 0,                                           // type, vendor
        3, 0, 0, 0,  0xE8, 0x03, 0, 0,  0x60, 0xEA, 0, 0,  0x61, 0xEA, 0, 0,  // model codes
        0, 0, 0, 0,                                                        // oem
        1, 0, 'X',                                                         // name
        0, 0,                                                              // oemVariant
        0, 0,  0, 0,  0, 0,                                                // version texts
        0, 0, 0, 0,                                                        // reserved
        0, 0, 0, 0,                                                        // no function codes
    };
    EXPECT_EQ(rawOf(info), expected);
    // Starting from full() shows that a raw read overwrites every field, including ones that
    // sample() leaves at zero.
    G2ProductInfo back = full();
    readRaw(expected, back);
    EXPECT_TRUE(back == info) << narrow(back.describe());

    const G2ProductInfo withCodes = full();
    G2ProductInfo fromRaw;
    readRaw(rawOf(withCodes), fromRaw);
    EXPECT_TRUE(fromRaw == withCodes);
}

TEST(ProductInfo, HostileRawCountsRaiseBeforeAllocating) {
    Bytes raw = rawOf(sample());
    // Bytes 8 to 11 hold the model count; setting them to 0x7FFFFFFF claims far more codes than
    // the buffer holds.
    raw[8] = 0xFF;
    raw[9] = 0xFF;
    raw[10] = 0xFF;
    raw[11] = 0x7F;
    G2ProductInfo info;
    EXPECT_THROW(readRaw(raw, info), G2RangeException);
}

// Record compatibility follows the OEM rule: 510 pairs with 511 and 550, but 511 does not pair
// with 550.
TEST(ProductInfo, Compatibility) {
    G2ProductInfo a = sample(), b = sample();
    a.oem = 510;
    b.oem = 511;
    EXPECT_TRUE(a.isCompatible(b));
    b.oem = 550;
    EXPECT_TRUE(a.isCompatible(b));
    a.oem = 511;
    EXPECT_FALSE(a.isCompatible(b));
}

// A kind: its records follow the base fields under its own tags.
class TestKind : public G2ProductInfo {
public:
    // The extension hooks call the base hook first, so base extension records precede the kind's
    // caps, which sit under tag 40.
    TestKind() : G2ProductInfo(2, 1, 1000, 0, u"kind") {}
    void writeExtension(G2Archive& archive) const override {
        G2ProductInfo::writeExtension(archive);
        archive.writeObject(40, caps);
    }
    void readExtension(G2Archive& archive) override {
        G2ProductInfo::readExtension(archive);
        archive.readObject(40, caps);
    }
    void writeRawExtension(G2Stream& stream) const override {
        G2ProductInfo::writeRawExtension(stream);
        caps.writeRaw(stream);
    }
    void readRawExtension(G2Stream& stream) override {
        G2ProductInfo::readRawExtension(stream);
        caps.readRaw(stream);
    }
    G2ProductInfoCaps::RemoteAccessableCaps caps;
};

TEST(ProductInfo, ExtensionRecordsComeLast) {
    TestKind kind;
    kind.caps.extendedLogin = true;
    kind.functionCodes = {3};
    // Tag 40 follows the base's tag 21, confirming that the kind's records come after all base
    // records.
    EXPECT_EQ(rootTags(archiveOf(kind)), (std::vector<int>{128, 1, 2, 3, 4, 5, 6, 10, 11, 12, 20, 21, 40}));
    TestKind back;
    readArchive(archiveOf(kind), back);
    EXPECT_TRUE(back.caps.extendedLogin);
    const Bytes raw = rawOf(kind);
    // The copy slices the kind down to a plain record, so the difference is exactly the 30 bytes
    // of the caps' raw form.
    EXPECT_EQ(raw.size(), rawOf(G2ProductInfo(kind)).size() + 30);
    TestKind fromRaw;
    readRaw(raw, fromRaw);
    EXPECT_TRUE(fromRaw.caps.extendedLogin);
    // A kind without a clone of its own yields the nearest ancestor's class.
    std::unique_ptr<G2Object> clone = kind.clone();
    EXPECT_EQ(typeid(*clone), typeid(G2ProductInfo));
}

}  // namespace
}  // namespace Ovix
