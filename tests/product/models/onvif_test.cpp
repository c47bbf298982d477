// The cameras reached through ONVIF: the classes' vendors, codes and OEM
// codes, clones, the seven records in both forms with their read rules, and
// the correction after every read.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoOnvif.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Onvif = G2ProductInfo_ONVIF_NVT;
using Version = Onvif::OnvifDeviceCaps::OnvifSystemCaps::OnvifVersion;
using OvixTest::ArchiveBuilder;
using OvixTest::archiveOf;
using OvixTest::Bytes;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Builds a model row by designation through buildModel with the given OEM code and model code. A
// refusal or a null result records a failure without stopping the test, and the designation is
// streamed into the message so the row can be told apart.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, std::uint32_t oem = 7, std::uint32_t code = 0) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.modelCode = code;
    // buildModel reports refusals into this list, and any entry at all counts as a failure here.
    std::vector<G2ModelRefusal> refused;
    auto p = buildModel(designation, args, &refused);
    EXPECT_TRUE(refused.empty()) << designation;
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

// Views a product as the ONVIF class through dynamic_cast and records a test failure when the
// product is of another class.
Onvif& onvif(G2ProductInfo& p) {
    auto* o = dynamic_cast<Onvif*>(&p);
    EXPECT_NE(o, nullptr);
    static Onvif* none = nullptr;
    return o != nullptr ? *o : *none;
}

// Flattens the version set into (value1, value2) pairs in the set's iteration order, so a whole
// set can be compared with one EXPECT_EQ.
std::vector<std::pair<int, int>> versionsOf(const Onvif::OnvifDeviceCaps::OnvifSystemCaps& s) {
    std::vector<std::pair<int, int>> v;
    for (const Version& e : s.versions) v.emplace_back(e.value1, e.value2);
    return v;
}

// Whether the record writes an item whose text starts with prefix ("7 ": tag 7).
bool hasItem(const G2Object& record, std::string_view prefix) {
    // itemsOf yields the record's written items as text. Only the start is compared, so "7 "
    // matches tag 7 but not tag 70 or 17.
    for (const std::string& item : OvixTest::itemsOf(record)) {
        if (item.starts_with(prefix)) return true;
    }
    return false;
}

// ---- the classes -----------------------------------------------------------------------------------

TEST(ProductOnvif, ClassesTakeTheirVendorCodesAndOemCode) {
    // Each case pairs a factory code with the designation, vendor, model code list and OEM code
    // the factory must give it.
    struct Case {
        std::uint32_t factoryCode;
        std::string_view designation;
        std::uint32_t vendor;
        Codes codes;
        std::uint32_t oem;
    };
    // Every chain starts with 4000 followed by the factory code, and the 1031xxx classes list
    // their own code twice. Only the generic class, the 1031xxx pair and the compatible-camera
    // class carry a nonzero OEM code.
    const Case cases[] = {
        {1030001, "G2ProductInfo_ONVIF_NVT", 5, {4000, 1030001}, 1000},
        {1031001, "G2ProductInfo_M1031001", 5, {4000, 1031001, 1031001}, 1010},
        {1031002, "G2ProductInfo_M1031002", 5, {4000, 1031002, 1031002}, 1010},
        {1300001, "G2ProductInfo_M1300001", 13, {4000, 1300001}, 0},
        {1600001, "G2ProductInfo_M1600001", 14, {4000, 1600001}, 0},
        {1700001, "G2ProductInfo_M1700001", 15, {4000, 1700001}, 0},
        {1800001, "G2ProductInfo_M1800001", 16, {4000, 1800001}, 0},
        {1610001, "G2ProductInfo_M1610001", 19, {4000, 1610001}, 0},
        {1920001, "G2ProductInfo_M1920001", 20, {4000, 1920001}, 0},
        {2000001, "G2ProductInfo_OvixCOMPATIBLE_CAMERA", 21, {4000, 2000001}, 410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        // The arguments after the factory code are the same in every case, so any difference in
        // the results comes from the code alone.
        const auto p = createVideoServerModel(c.factoryCode, 1, 77, u"cam");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->vendor, c.vendor);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->oem, c.oem);
        // None of these classes sets an OEM variant.
        EXPECT_EQ(p->oemVariant, 0);
        // Every class in the table, the compatible camera included, derives from the ONVIF class.
        EXPECT_NE(dynamic_cast<Onvif*>(p.get()), nullptr);
    }
    // The class itself takes any code and OEM code.
    const auto any = build("G2ProductInfo_ONVIF_NVT", 33, 1234567);
    // With OEM 33 and code 1234567 the list is {4000, 1234567}, and the OEM code stays 33.
    EXPECT_EQ(any->modelCodes, (Codes{4000, 1234567}));
    EXPECT_EQ(any->oem, 33u);
    // The camera classes fix their OEM code whatever they are given.
    EXPECT_EQ(build("G2ProductInfo_M1920001", 33)->oem, 0u);
}

// Compares the camera part of a new ONVIF object with a plain IP camera built from the same
// vendor, code, OEM code and name, then checks defaults in each ONVIF record.
TEST(ProductOnvif, ANewObjectKeepsTheCameraDefaultsAndTheRecordDefaults) {
    Onvif o(u"unit", 5, 1030001, 1000);
    G2ProductInfo_IpCamera plain(5, 1030001, 1000, 0, u"unit", G2ModelDescriptor{0, 2, 0, 0});
    const G2ProductInfo_IpCamera& asCamera = o;
    // Copy-constructing the base class from a base reference slices off the ONVIF records, so only
    // camera fields reach the archive compared with the plain one.
    EXPECT_EQ(archiveOf(G2ProductInfo_IpCamera(asCamera)), archiveOf(plain));
    EXPECT_EQ(o.onvifAnalyticsCaps, Onvif::OnvifAnalyticsCaps());
    EXPECT_TRUE(o.onvifDeviceCaps.text1.isEmpty());
    EXPECT_FALSE(o.onvifDeviceCaps.security.flag7);
    EXPECT_TRUE(o.onvifDeviceCaps.system.versions.empty());
    EXPECT_TRUE(o.onvifEventCaps.list5.empty());
    EXPECT_EQ(o.onvifMediaCaps.value3, 3);
    EXPECT_EQ(o.onvifMediaCaps.value4, 0);
    EXPECT_TRUE(o.onvifPtzCaps.list3.empty());
    EXPECT_EQ(o.rtspCaps, Onvif::RtspCaps());
    // Built as a row, the object is the same.
    const auto row = build("G2ProductInfo_ONVIF_NVT", 1000);
    EXPECT_EQ(archiveOf(*row), archiveOf(o));
}

TEST(ProductOnvif, ClonesKeepTheirClassAndEveryRecord) {
    for (std::string_view d : {"G2ProductInfo_ONVIF_NVT", "G2ProductInfo_M1031002", "G2ProductInfo_M1920001"}) {
        SCOPED_TRACE(d);
        auto p = build(d);
        Onvif& o = onvif(*p);
        // makeDirty changes the device record's fields per its layout (seed 3), and the two lists
        // are set by hand. A clone that fell back to constructor values would then differ in the
        // comparisons below.
        OvixTest::makeDirty(o.onvifDeviceCaps, Onvif::OnvifDeviceCaps::recordLayout(), 3);
        o.onvifEventCaps.list5 = {u"a", u"b"};
        o.onvifPtzCaps.list3 = {-1, 7};
        const std::unique_ptr<G2Object> copy = p->clone();
        auto* q = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(q, nullptr);
        // typeid on the dereferenced pointer gives the dynamic class, so a clone sliced to a base
        // class fails here.
        EXPECT_EQ(typeid(*q), typeid(*p));
        EXPECT_EQ(narrow(modelDesignation(*q)), d);
        EXPECT_EQ(q->modelCodes, p->modelCodes);
        EXPECT_EQ(onvif(*q).onvifDeviceCaps, o.onvifDeviceCaps);
        EXPECT_EQ(archiveOf(*q), archiveOf(*p));
    }
}

// ---- the records -----------------------------------------------------------------------------------

TEST(ProductOnvif, PackedSizesOfNewRecords) {
    // Every expected size starts with the same 2 bytes, and the further terms follow the record's
    // fields. In the device record, (6 + 4) is the nested system part: its six flag bytes plus a
    // 4-byte version count for the empty set. In the PTZ record, the last byte is the one-byte
    // value count.
    EXPECT_EQ(rawOf(Onvif::OnvifAnalyticsCaps()).size(), 2u + 2);
    EXPECT_EQ(rawOf(Onvif::OnvifDeviceCaps()).size(), 2u + 5 + (6 + 4) + 8 + 7 + 3);
    EXPECT_EQ(rawOf(Onvif::OnvifEventCaps()).size(), 2u + 3 + 4 + 2);
    EXPECT_EQ(rawOf(Onvif::OnvifImagingCaps()).size(), 2u);
    EXPECT_EQ(rawOf(Onvif::OnvifMediaCaps()).size(), 2u + 3 + 2);
    EXPECT_EQ(rawOf(Onvif::OnvifPtzCaps()).size(), 2u + 1 + 1);
    EXPECT_EQ(rawOf(Onvif::RtspCaps()).size(), 2u);
}

// Dirties every field of the extension layout on a 1031001 row, then reads its keyed archive and
// its packed bytes into fresh rows and compares all seven records.
TEST(ProductOnvif, EveryRecordComesBackFromBothForms) {
    auto p = build("G2ProductInfo_M1031001");
    Onvif& o = onvif(*p);
    OvixTest::makeDirty(o, Onvif::extensionLayout(), 5);
    // Pins value3 to a nonzero value, because the correction after reading replaces a 0 (see the
    // last test) and would break the comparison.
    o.onvifMediaCaps.value3 = 2;
    auto check = [&](const Onvif& back) {
        EXPECT_EQ(back.onvifAnalyticsCaps, o.onvifAnalyticsCaps);
        EXPECT_EQ(back.onvifDeviceCaps, o.onvifDeviceCaps);
        EXPECT_EQ(back.onvifEventCaps, o.onvifEventCaps);
        EXPECT_EQ(back.onvifImagingCaps, o.onvifImagingCaps);
        EXPECT_EQ(back.onvifMediaCaps, o.onvifMediaCaps);
        EXPECT_EQ(back.onvifPtzCaps, o.onvifPtzCaps);
        EXPECT_EQ(back.rtspCaps, o.rtspCaps);
    };
    auto viaArchive = build("G2ProductInfo_M1031001");
    readArchive(archiveOf(*p), *viaArchive);
    check(onvif(*viaArchive));
    auto viaRaw = build("G2ProductInfo_M1031001");
    readRaw(rawOf(*p), *viaRaw);
    check(onvif(*viaRaw));
}

TEST(ProductOnvif, AbsentFieldsTakeTheirNewValuesAndAbsentRecordsKeepTheirs) {
    // Inside a record an absent field takes its constructor value, a nested
    // record all of them.
    Onvif::OnvifMediaCaps media;
    // The record is dirtied with seed 1, then read from an archive holding only item 4 with value
    // 9.
    OvixTest::makeDirty(media, Onvif::OnvifMediaCaps::recordLayout(), 1);
    readArchive(ArchiveBuilder().u8(4, 9).bytes(), media);
    // Every field absent from the archive is back at its constructor value, the nested streaming
    // record in full, while value4 takes the 9 that was sent.
    EXPECT_TRUE(media.text1.isEmpty());
    EXPECT_EQ(media.streaming, Onvif::OnvifMediaCaps::OnvifRealTimeStreamingCaps());
    EXPECT_EQ(media.value3, 3);
    EXPECT_EQ(media.value4, 9);

    Onvif::OnvifDeviceCaps device;
    OvixTest::makeDirty(device, Onvif::OnvifDeviceCaps::recordLayout(), 2);
    // The device record receives only item 6 = 4, so it must equal a new record that differs in
    // value6 alone.
    readArchive(ArchiveBuilder().u8(6, 4).bytes(), device);
    Onvif::OnvifDeviceCaps expected;
    expected.value6 = 4;
    EXPECT_EQ(device, expected);

    // A product archive without the records leaves them as they were.
    auto p = build("G2ProductInfo_ONVIF_NVT");
    Onvif& o = onvif(*p);
    o.onvifMediaCaps.value4 = 6;
    o.onvifImagingCaps.text1 = u"img";
    // A plain camera archive carries the camera items but none of the ONVIF records. Reading it
    // over the ONVIF object must therefore leave the two values set just above untouched.
    G2ProductInfo_IpCamera plain(5, 1030001, 1000, 0, u"cam", G2ModelDescriptor{0, 2, 0, 0});
    readArchive(archiveOf(plain), *p);
    EXPECT_EQ(o.onvifMediaCaps.value4, 6);
    EXPECT_EQ(narrow(o.onvifImagingCaps.text1), "img");
}

TEST(ProductOnvif, VersionsAreAnOrderedSetOfPairs) {
    Onvif::OnvifDeviceCaps::OnvifSystemCaps system;
    // This default entry does not survive the read: a present list replaces the set rather than
    // adding to it.
    system.versions.insert(Version());
    // Item 7 is a count of 3 with entries under paths 2, 3 and 4, each holding value1 in item 1
    // and value2 in item 2. The entries arrive as (2,0), (1,0), then (2,0) again.
    const Bytes archive = ArchiveBuilder()
                              .count(7, 3,
                                     [](ArchiveBuilder& list) {
                                         list.path(2, [](ArchiveBuilder& e) { e.i32(1, 2).i32(2, 0); });
                                         list.path(3, [](ArchiveBuilder& e) { e.i32(1, 1).i32(2, 0); });
                                         list.path(4, [](ArchiveBuilder& e) { e.i32(1, 2).i32(2, 0); });
                                     })
                              .bytes();
    readArchive(archive, system);
    // The duplicate collapses, and the order is by pair, not by arrival: {1,0} before {2,0}.
    EXPECT_EQ(versionsOf(system), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
    // Packed: six flags, the count 2, then the pairs in set order.
    const Bytes raw = rawOf(system);
    // Six flag bytes, a 4-byte count, and 8 bytes per pair: 6 + 4 + 16 = 26.
    ASSERT_EQ(raw.size(), 6u + 4 + 2 * 8);
    // raw[6] is the first count byte, holding 2. raw[10] and raw[18] start the two pairs and hold
    // 1 then 2, showing the pairs follow set order.
    EXPECT_EQ(raw[6], 2);
    EXPECT_EQ(raw[10], 1);
    EXPECT_EQ(raw[18], 2);
    // An empty set is written too; an absent one empties the set.
    EXPECT_TRUE(hasItem(Onvif::OnvifDeviceCaps::OnvifSystemCaps(), "7 "));
    // This archive holds only flag item 1, so the absent version list empties the set while flag1
    // is still read.
    readArchive(ArchiveBuilder().boolean(1, true).bytes(), system);
    EXPECT_TRUE(system.versions.empty());
    EXPECT_TRUE(system.flag1);
}

TEST(ProductOnvif, EventTextsFollowTheCountTheyArriveWith) {
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"absent: kept", ArchiveBuilder().boolean(2, true).bytes(), {"old1", "old2", "old3"}},
        {"count 0: emptied", ArchiveBuilder().count(5, 0).bytes(), {}},
        {"count 2: the texts read", ArchiveBuilder().texts(5, {u"x", u"y"}).bytes(), {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Onvif::OnvifEventCaps events;
        // Each case starts from three old texts, so a kept list can be told from an emptied or
        // replaced one.
        events.list5 = {u"old1", u"old2", u"old3"};
        readArchive(c.archive, events);
        std::vector<std::string> got;
        for (const G2String& t : events.list5) got.push_back(narrow(t));
        EXPECT_EQ(got, c.expected);
    }
    // A count above the texts that are there is refused before it sizes the list.
    Onvif::OnvifEventCaps events;
    events.list5 = {u"old"};
    // The archive claims 50000 entries but holds one text. The read throws G2RangeException, and
    // list5 keeps its single old entry, so nothing was resized or partly filled.
    const Bytes claims = ArchiveBuilder()
                             .count(5, 50000, [](ArchiveBuilder& l) { l.text(2, u"one"); })
                             .bytes();
    EXPECT_THROW(readArchive(claims, events), G2RangeException);
    EXPECT_EQ(events.list5.size(), 1u);
}

TEST(ProductOnvif, PackedEventTextsTakeASignedCount) {
    // Text 1 (empty), three flags, the count, then flags 6 and value 7.
    auto packed = [](std::int32_t count, const std::vector<std::string>& texts) {
        // The two zero bytes are the length of the empty text 1. Then come the three flag bytes 1,
        // 0, 0, the first of which is read into flag2, checked true below.
        Bytes b{0, 0, 1, 0, 0};
        const auto u = static_cast<std::uint32_t>(count);
        // The count goes out as four bytes, low byte first, taken from its unsigned bit pattern,
        // so negative counts are written in two's complement.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        for (const std::string& t : texts) {
            // Each text is a two-byte length, low byte first, followed by its characters one byte
            // each.
            b.push_back(static_cast<std::uint8_t>(t.size()));
            b.push_back(0);
            b.insert(b.end(), t.begin(), t.end());
        }
        // Then flag6 = 1 and value7 = 9, the last two fields, checked after every read.
        b.push_back(1);
        b.push_back(9);
        return b;
    };
    struct Case {
        std::int32_t count;
        std::vector<std::string> texts;
        std::vector<std::string> expected;
    };
    // A count of 2 reads the texts. Counts of 0, -1 and the lowest int32 all leave list5 as it
    // was, unlike the keyed form, where a count of 0 empties the list.
    const Case cases[] = {
        {2, {"ab", "c"}, {"ab", "c"}},
        {0, {}, {"old"}},
        {-1, {}, {"old"}},
        {-2147483647 - 1, {}, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Onvif::OnvifEventCaps events;
        events.list5 = {u"old"};
        readRaw(packed(c.count, c.texts), events);
        std::vector<std::string> got;
        for (const G2String& t : events.list5) got.push_back(narrow(t));
        EXPECT_EQ(got, c.expected);
        // The trailing fields read correctly in every case, so a count of zero or below consumes
        // no text bytes.
        EXPECT_TRUE(events.flag2);
        EXPECT_TRUE(events.flag6);
        EXPECT_EQ(events.value7, 9);
    }
    // A count the bytes cannot hold is refused before anything is sized.
    Onvif::OnvifEventCaps events;
    // 0x7FFFFFFF entries cannot fit in the few bytes that follow, so the read throws
    // G2RangeException.
    EXPECT_THROW(readRaw(packed(0x7FFFFFFF, {"a"}), events), G2RangeException);
}

TEST(ProductOnvif, PtzValuesTravelWhenThereAreAnyAndAtMost255Packed) {
    Onvif::OnvifPtzCaps ptz;
    // A new record writes no item 3 and packs to four zero bytes.
    EXPECT_FALSE(hasItem(ptz, "3 "));
    EXPECT_EQ(rawOf(ptz), (Bytes{0, 0, 0, 0}));
    // An archive without the values empties them.
    ptz.list3 = {4, 5};
    // An archive holding only item 2 drops the values set just before.
    readArchive(ArchiveBuilder().boolean(2, true).bytes(), ptz);
    EXPECT_TRUE(ptz.list3.empty());
    readArchive(ArchiveBuilder().i32s(3, {-5, 7, -5}).bytes(), ptz);
    // The values come back in order with the duplicate -5 kept, so the list is not a set.
    EXPECT_EQ(ptz.list3, (std::vector<std::int32_t>{-5, 7, -5}));
    // Packed: a count byte of 0 empties them; 255 values go and come back.
    ptz.list3.assign(255, -3);
    Onvif::OnvifPtzCaps back;
    back.list3 = {1};
    // The packed read replaces back's single value with all 255.
    readRaw(rawOf(ptz), back);
    EXPECT_EQ(back.list3, ptz.list3);
    // Size 4 leaves no room for a value, so the final byte is the count 0 and the 1 belongs to a
    // field before it. The list ends empty.
    readRaw(Bytes{0, 0, 1, 0}, back);
    EXPECT_TRUE(back.list3.empty());
    // More than a count byte can say is refused rather than cut.
    ptz.list3.push_back(1);
    // With 256 values the write throws G2RangeException, where a one-byte count would otherwise
    // wrap to 256 mod 256 = 0.
    EXPECT_THROW(rawOf(ptz), G2RangeException);
}

// ---- the correction after reading --------------------------------------------------------------------

// The product names that take media value 1.
std::u16string markedName(bool capitals) {
    // The name is "net " + mark + "-1", with the mark upper-cased when capitals is set, so the
    // mark is found in the middle of a longer name in either case.
    std::u16string mark = u"panasonic wv";
    if (capitals) {
        // Only ASCII a to z are shifted, and the space inside the mark is left alone.
        for (char16_t& ch : mark) {
            if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
        }
    }
    return u"net " + mark + u"-1";
}

// Copies a source row with the given name and values into a 1700001 row, by keyed archive and by
// packed bytes, and checks the two values the correction sets after reading.
TEST(ProductOnvif, ReadingChoosesTheMediaValueFromTheNameAndCompletesRemoteWatch) {
    struct Case {
        const char* what;
        std::u16string name;
        std::uint8_t media3;
        std::uint32_t search2;
        std::uint8_t watch7;
        std::uint8_t expectedMedia3;
        std::uint8_t expectedWatch7;
    };
    // Media value3 of 0 becomes 1 for a name containing the mark in either case and 3 for any
    // other name, while a nonzero value stays. Watch value7 becomes 1 only when it was 0 and
    // search value2 is 1.
    const Case cases[] = {
        {"marked name in capitals", markedName(true), 0, 0, 0, 1, 0},
        {"marked name", markedName(false), 0, 0, 0, 1, 0},
        {"other name", u"any camera", 0, 0, 0, 3, 0},
        {"a value other than 0 stays", markedName(true), 2, 0, 0, 2, 0},
        {"search 1 completes watch", u"cam", 3, 1, 0, 3, 1},
        {"search 2 leaves watch", u"cam", 3, 2, 0, 3, 0},
        {"watch already set", u"cam", 3, 1, 4, 3, 4},
    };
    // The same cases run through both read forms, so the correction follows either read.
    for (bool raw : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (raw ? " (packed)" : " (keyed)"));
            auto source = build("G2ProductInfo_ONVIF_NVT");
            Onvif& s = onvif(*source);
            s.name = c.name;
            s.onvifMediaCaps.value3 = c.media3;
            s.remoteSearchCaps.value2 = c.search2;
            s.remoteWatchCaps.value7 = c.watch7;
            // Reading into a camera class shows the correction also applies to classes derived
            // from the generic one.
            auto target = build("G2ProductInfo_M1700001");
            if (raw) readRaw(rawOf(*source), *target);
            else readArchive(archiveOf(*source), *target);
            EXPECT_EQ(onvif(*target).onvifMediaCaps.value3, c.expectedMedia3);
            EXPECT_EQ(onvif(*target).remoteWatchCaps.value7, c.expectedWatch7);
        }
    }
}

}  // namespace
}  // namespace Ovix
