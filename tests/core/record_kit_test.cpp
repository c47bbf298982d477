// The record kit: one test record carries each variation of the field list
// once (class version, absent rules, wire widths, empty collections, raw
// counts, maps, nested records and lists, steps, tails, guards), a second one
// the resetting layout, a third a derived level.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2Record.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2String.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace RecordKitTest {

using Bytes = std::vector<std::uint8_t>;

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

// A nested record whose absent tags reset.
class Size : public G2Record<Size> {
public:
    explicit Size(std::uint32_t w = 0, std::uint32_t h = 0) : width(w), height(h) {}
    static const G2RecordLayout& recordLayout();
    std::uint32_t width;
    std::uint32_t height;
};

// The variations, in a layout that keeps absent fields unless a field says
// otherwise.
class Sample : public G2Record<Sample> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t version = 256;         // tag 1, always written as 256
    std::int32_t wide = 0;               // tag 2: 8 bits on the wire
    std::int16_t kept = 0;               // tag 3
    std::uint8_t fixed = 0;              // tag 4: 7 when absent
    G2String label;                      // tag 5
    std::set<std::uint16_t> ids;         // tag 6: left out when empty
    std::vector<std::uint32_t> codes;    // tag 7: written when empty
    std::set<std::uint8_t> small;        // tag 8: one-byte raw count
    std::map<std::uint8_t, std::uint16_t> table;  // tags 9 and 10
    Size size{1, 1};                     // tag 11: resets when absent
    std::vector<Size> sizes;             // tag 12
    double ratio = 0.0;                  // tag 13
    bool archived = false;               // tag 14: archive only
    std::uint16_t packed = 0;            // tag 15: raw only
    std::uint8_t guardedValue = 0;       // tag 16: errors reading it are skipped
    std::uint8_t tailKeeps = 0;          // tag 17: may be missing from the raw end
    std::uint8_t tailResets = 0;         // tag 18: likewise, then 9
    std::uint8_t local = 0;              // in neither form
    mutable std::vector<std::string> trace;  // what the steps saw
};

// The steps note which neighbouring fields are already done.
void noteWrite(const Sample& s, G2Archive& a) {
    s.trace.push_back(std::string("write 11:") + (a.hasItem(11) ? "1" : "0") + " 13:" + (a.hasItem(13) ? "1" : "0"));
}
void noteRead(Sample& s, G2Archive&) {
    s.trace.push_back("read width=" + std::to_string(s.size.width) + " sizes=" + std::to_string(s.sizes.size()));
}

const G2RecordLayout& Size::recordLayout() {
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {uint32<&Size::width>(1), uint32<&Size::height>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<Size>(u"Size", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& Sample::recordLayout() {
    using C = Sample;
    using F = G2RecordField;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1).writes(256),
        uint8<&C::wide>(2),
        int16<&C::kept>(3).named(u"Kept"),
        uint8<&C::fixed>(4).absentAs(7),
        text<&C::label>(5),
        numbers<&C::ids>(6),
        numbers<&C::codes>(7).writeEmpty(),
        numbers<&C::small>(8).rawCount8(),
        map<&C::table>(9, 10),
        record<&C::size>(11).reset(),
        step<&noteWrite, &noteRead>(),
        records<&C::sizes>(12),
        float64<&C::ratio>(13),
        boolean<&C::archived>(14).archiveOnly(),
        uint16<&C::packed>(15).rawOnly(),
        uint8<&C::guardedValue>(16).guarded(),
        uint8<&C::tailKeeps>(17).rawTail(F::kTailKeeps),
        uint8<&C::tailResets>(18).absentAs(9).rawTail(F::kTailResets),
        uint8<&C::local>(0).memoryOnly(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Sample", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

// The same kind of fields under the resetting layout.
class Resetting : public G2Record<Resetting> {
public:
    static const G2RecordLayout& recordLayout();
    std::uint8_t value = 5;
    std::uint8_t kept = 5;
    G2String label{u"x"};
    std::vector<std::uint8_t> list{1, 2};
    Size size{3, 4};
    std::vector<Size> sizes{Size(1, 2)};
    std::map<std::uint8_t, std::uint16_t> table{{1, 1}};
    mutable int steps = 0;
};

void countRead(Resetting& r, G2Archive&) { ++r.steps; }
void countRawWrite(const Resetting& r, G2Stream&) { ++r.steps; }

const G2RecordLayout& Resetting::recordLayout() {
    using C = Resetting;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::value>(1),     uint8<&C::kept>(2).keep(), text<&C::label>(3),
        numbers<&C::list>(4),    record<&C::size>(5),       records<&C::sizes>(6),
        map<&C::table>(7, 8).equalCounts().firstWins(),
        // Steps with one side only are skipped by the other forms.
        step<nullptr, &countRead>(),
        rawStep<&countRawWrite, nullptr>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Resetting", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

// A guarded collection before a plain field.
class Guarded : public G2Record<Guarded> {
public:
    static const G2RecordLayout& recordLayout();
    std::vector<std::uint16_t> list{4};
    std::uint8_t value = 0;
};

const G2RecordLayout& Guarded::recordLayout() {
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {numbers<&Guarded::list>(1).guarded(), uint8<&Guarded::value>(2)};
    static constexpr G2RecordLayout kLayout = layoutOf<Guarded>(u"Guarded", kFields);
    return kLayout;
}

// A second level over Size: its fields follow the base's.
class Box : public G2Record<Box, Size> {
public:
    static const G2RecordLayout& recordLayout();
    std::uint32_t depth = 0;
};

const G2RecordLayout& Box::recordLayout() {
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {uint32<&Box::depth>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<Box>(u"Box", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

// The later additions: a fixed-size array, collections that an empty item
// leaves alone, a raw read that adds, a map to records, a group of the
// record's own fields in a nested level, fields written only on a condition.
class Extended : public G2Record<Extended> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& groupLayout();

    bool details = true;                       // not archived: decides tags 6 and 7
    std::array<std::uint8_t, 3> fixed{};       // tag 1
    std::vector<std::uint8_t> keepsEmpty;      // tag 2: an empty item keeps it
    std::vector<Size> sizesKeepEmpty;          // tag 3: likewise
    std::set<std::uint8_t> adds;               // tag 4: the raw read adds
    std::map<std::int32_t, Size> byKey;        // tags 5 and 6 (6 only with details)
    std::uint8_t detail = 0;                   // tag 7, only with details
    std::vector<std::uint8_t> inGroup;         // group 8, item 1
    std::uint8_t groupValue = 0;               // group 8, item 2
};

bool withDetails(const Extended& e) { return e.details; }

const G2RecordLayout& Extended::groupLayout() {
    using C = Extended;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {numbers<&C::inGroup>(1), uint8<&C::groupValue>(2)};
    static constexpr G2RecordLayout kLayout = levelOf(u"Group", kFields, G2RecordLayout::kAbsentResets);
    return kLayout;
}

const G2RecordLayout& Extended::recordLayout() {
    using C = Extended;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::details>(0).memoryOnly(),
        fixedNumbers<&C::fixed>(1),
        numbers<&C::keepsEmpty>(2).emptyKeeps(),
        records<&C::sizesKeepEmpty>(3).emptyKeeps(),
        numbers<&C::adds>(4).rawAppends(),
        map<&C::byKey>(5, 6).writtenWhen<&withDetails>(),
        uint8<&C::detail>(7).writtenWhen<&withDetails>(),
        group(8, &Extended::groupLayout).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Extended", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

}  // namespace RecordKitTest

namespace RecordKitTest {

using OvixTest::archiveOf;
using OvixTest::rawOf;
using OvixTest::readArchive;

using OvixTest::buildArchive;

void readRawBytes(const Bytes& bytes, G2Object& object, std::uint8_t order = G2Stream::kLittleEndian) {
    OvixTest::readRaw(bytes, object, order);
}

Sample filled() {
    Sample s;
    s.version = 300;
    s.wide = 200;
    s.kept = -5;
    s.fixed = 3;
    s.label = u"camera";
    s.ids = {9, 2};
    s.codes = {5, 5, 1};
    s.small = {1, 200};
    s.table = {{3, 30}, {1, 10}};
    s.size = Size(640, 360);
    s.sizes = {Size(1, 2), Size(3, 4)};
    s.ratio = 1.5;
    s.archived = true;
    s.packed = 0x1234;
    s.guardedValue = 8;
    s.tailKeeps = 11;
    s.tailResets = 12;
    s.local = 1;
    return s;
}

// The (tag, type) pairs of the archive's root level, in chain order.
std::vector<std::pair<int, int>> rootItems(const Bytes& bytes) {
    struct Collect : G2Archive::Scanner {
        std::vector<std::pair<int, int>> items;
        void onItem(std::uint8_t tag, std::uint8_t type, const void*) override {
            if (depth == 0) items.emplace_back(tag, type);
        }
    } collect;
    OvixTest::scan(bytes, collect);
    return collect.items;
}

TEST(RecordKit, ArchiveItemsInListOrderWithTheirTypes) {
    const Bytes bytes = archiveOf(Sample());
    const std::vector<std::pair<int, int>> expected = {
        {1, G2Archive::UINT32}, {2, G2Archive::UINT8},  {3, G2Archive::INT16}, {4, G2Archive::UINT8},
        {5, G2Archive::PATH},   {7, G2Archive::PATH},   {11, G2Archive::PATH}, {13, G2Archive::FLOAT64},
        {14, G2Archive::BOOL},  {16, G2Archive::UINT8}, {17, G2Archive::UINT8}, {18, G2Archive::UINT8},
    };
    // Empty set (6), byte set (8), map (9, 10) and list (12) are left out, the
    // empty vector of 7 is written; the raw-only 15 and the memory-only field
    // are not in the archive.
    std::vector<std::pair<int, int>> items = rootItems(bytes);
    EXPECT_EQ(items, expected);
}

TEST(RecordKit, ArchiveRoundTripKeepsEveryField) {
    const Sample s = filled();
    Sample back;
    readArchive(archiveOf(s), back);
    EXPECT_EQ(back.version, 256u);  // the constant, not the member
    EXPECT_EQ(back.wide, 200);      // zero-extended byte
    EXPECT_EQ(back.packed, 0);      // raw only
    EXPECT_EQ(back.local, 0);       // memory only
    back.version = s.version;
    back.packed = s.packed;
    back.local = s.local;
    EXPECT_TRUE(back == s) << narrow(back.describe()) << "\n" << narrow(s.describe());
}

TEST(RecordKit, StepsRunAtTheirPosition) {
    Sample s = filled();
    const Bytes bytes = archiveOf(s);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"write 11:1 13:0"}));
    Sample back;
    readArchive(bytes, back);
    EXPECT_EQ(back.trace, (std::vector<std::string>{"read width=640 sizes=0"}));
    EXPECT_EQ(back.sizes.size(), 2u);
}

TEST(RecordKit, WideMembersAreCutToTheWireWidth) {
    Sample s;
    s.wide = 300;
    Sample back;
    readArchive(archiveOf(s), back);
    EXPECT_EQ(back.wide, 44);
    Sample raw;
    readRawBytes(rawOf(s), raw);
    EXPECT_EQ(raw.wide, 44);
}

TEST(RecordKit, AbsentTagsKeepResetOrTakeTheirFixedValue) {
    Sample s = filled();
    readArchive(buildArchive([](G2Archive&) {}), s);
    EXPECT_EQ(s.kept, -5);          // the layout keeps
    EXPECT_EQ(s.label, u"camera");  // texts too
    EXPECT_EQ(s.fixed, 7);          // the field's own absent value
    EXPECT_EQ(s.tailResets, 9);
    EXPECT_EQ(s.size, Size(0, 0));  // a nested record takes its absent values
    EXPECT_EQ(s.ids, (std::set<std::uint16_t>{2, 9}));  // collections kept

    Resetting r;
    readArchive(buildArchive([](G2Archive&) {}), r);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.kept, 5);
    EXPECT_TRUE(r.label.empty());
    EXPECT_TRUE(r.list.empty());
    EXPECT_EQ(r.size, Size(0, 0));
    EXPECT_TRUE(r.sizes.empty());
    EXPECT_TRUE(r.table.empty());
}

TEST(RecordKit, ApplyAbsentMatchesAnEmptyRead) {
    Resetting a, b;
    a.applyAbsent();
    readArchive(buildArchive([](G2Archive&) {}), b);
    EXPECT_TRUE(a == b);
}

TEST(RecordKit, OneSidedStepsRunOnlyInTheirForm) {
    Resetting r;
    const Bytes archive = archiveOf(r);
    EXPECT_EQ(r.steps, 0);
    readArchive(archive, r);
    EXPECT_EQ(r.steps, 1);
    const Bytes raw = rawOf(r);
    EXPECT_EQ(r.steps, 2);
    readRawBytes(raw, r);
    EXPECT_EQ(r.steps, 2);
}

TEST(RecordKit, PresentCollectionsReplaceAndSetsDropDuplicates) {
    Sample s = filled();
    const Bytes bytes = buildArchive([](G2Archive& a) {
        const std::uint16_t ids[] = {7, 3, 7};
        a.writeUInt16Array(6, ids, 3);
        a.writeUInt32Array(7, nullptr, 0);
    });
    readArchive(bytes, s);
    EXPECT_EQ(s.ids, (std::set<std::uint16_t>{3, 7}));
    EXPECT_TRUE(s.codes.empty());  // present with count 0
}

TEST(RecordKit, AnItemOfAnotherTypeRaisesUnlessGuarded) {
    Sample s = filled();
    readArchive(buildArchive([](G2Archive& a) {
        a.writeBool(16, true);   // guarded: skipped
        a.writeUInt8(17, 40);
    }), s);
    EXPECT_EQ(s.guardedValue, 8);
    EXPECT_EQ(s.tailKeeps, 40);  // reading went on

    try {
        readArchive(buildArchive([](G2Archive& a) { a.writeUInt32(3, 1); }), s);
        FAIL() << "no exception";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kTypeMismatch);
    }
}

TEST(RecordKit, AGuardedReadThatFailsInsideAnItemGoesBackToTheRecordLevel) {
    // An array item without its count, then one whose count exceeds its data.
    const Bytes noCount = buildArchive([](G2Archive& a) {
        a.addPath(1);
        a.writeUInt8(2, 5);
    });
    const Bytes badCount = buildArchive([](G2Archive& a) {
        a.addPath(1);
        a.pathInto(1);
        a.writeUInt32(1, 3);
        const std::uint8_t two[2] = {1, 2};
        a.writeBinary(2, two, 2);
        a.pathOut();
        a.writeUInt8(2, 6);
    });
    Guarded g;
    readArchive(noCount, g);
    EXPECT_EQ(g.list, (std::vector<std::uint16_t>{}));  // emptied before the count failed
    EXPECT_EQ(g.value, 5);
    g.list = {4};
    readArchive(badCount, g);
    EXPECT_EQ(g.value, 6);
}

TEST(RecordKit, MapsAreTwoArraysInKeyOrder) {
    Sample s;
    s.table = {{3, 30}, {1, 10}};
    const Bytes bytes = archiveOf(s);
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    std::uint8_t keys[2] = {};
    std::uint16_t values[2] = {};
    ASSERT_TRUE(archive.readUInt8Array(9, keys, 0, 0));
    ASSERT_TRUE(archive.readUInt16Array(10, values, 0, 0));
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[1], 3);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 30);
}

TEST(RecordKit, MapReadRules) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> keys;
        std::vector<std::uint16_t> values;
        bool writeValues;
        std::map<std::uint8_t, std::uint16_t> keyDriven;   // Sample: the key count drives, last wins
        std::map<std::uint8_t, std::uint16_t> equalFirst;  // Resetting: equal counts, first wins
    };
    const Case cases[] = {
        {"repeated key", {7, 2, 7}, {10, 20, 30}, true, {{2, 20}, {7, 30}}, {{2, 20}, {7, 10}}},
        {"no values", {7, 2}, {}, false, {{2, 0}, {7, 0}}, {}},
        {"short values", {7, 2}, {5}, true, {{2, 0}, {7, 5}}, {}},
        {"long values", {7}, {5, 6}, true, {{7, 5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s;
        s.table = {{99, 99}};
        Resetting r;
        const Bytes sampleBytes = buildArchive([&](G2Archive& a) {
            a.writeUInt8Array(9, c.keys.data(), static_cast<std::uint32_t>(c.keys.size()));
            if (c.writeValues) a.writeUInt16Array(10, c.values.data(), static_cast<std::uint32_t>(c.values.size()));
        });
        readArchive(sampleBytes, s);
        EXPECT_EQ(s.table, c.keyDriven);
        const Bytes resettingBytes = buildArchive([&](G2Archive& a) {
            a.writeUInt8Array(7, c.keys.data(), static_cast<std::uint32_t>(c.keys.size()));
            if (c.writeValues) a.writeUInt16Array(8, c.values.data(), static_cast<std::uint32_t>(c.values.size()));
        });
        readArchive(resettingBytes, r);
        EXPECT_EQ(r.table, c.equalFirst);
    }
}

TEST(RecordKit, RecordListsUseTheArchiveGroupsBeyond254) {
    Sample s;
    for (std::uint32_t i = 0; i < 300; ++i) s.sizes.emplace_back(i, i + 1);
    Sample back;
    readArchive(archiveOf(s), back);
    ASSERT_EQ(back.sizes.size(), 300u);
    EXPECT_EQ(back.sizes[299], Size(299, 300));
    EXPECT_EQ(back.sizes[254], Size(254, 255));
}

TEST(RecordKit, RawFormIsTheFieldsInOrderWithCounts) {
    Sample s;
    s.wide = 0x1FF;
    s.kept = -2;
    s.fixed = 3;
    s.label = u"ab";
    s.ids = {0x0102};
    s.small = {5, 6};
    s.table = {{1, 0x0203}};
    s.size = Size(7, 8);
    s.sizes = {Size(9, 10)};
    s.ratio = 0.0;
    s.packed = 0x0405;
    s.guardedValue = 0x0A;
    s.tailKeeps = 0x0B;
    s.tailResets = 0x0C;
    const Bytes expected = {
        0x00, 0x01, 0x00, 0x00,                          // 1: the constant 256
        0xFF,                                            // 2: low byte
        0xFE, 0xFF,                                      // 3
        0x03,                                            // 4
        0x02, 0x00, 'a', 'b',                            // 5: u16 length + UTF-8
        0x01, 0x00, 0x00, 0x00, 0x02, 0x01,              // 6: u32 count + u16
        0x00, 0x00, 0x00, 0x00,                          // 7: empty
        0x02, 0x05, 0x06,                                // 8: one-byte count
        0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02,        // 9/10: count, keys, values
        0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // 11
        0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // 12
        0, 0, 0, 0, 0, 0, 0, 0,                          // 13
        0x05, 0x04,                                      // 15 (14 is archive only)
        0x0A, 0x0B, 0x0C,                                // 16-18
    };
    EXPECT_EQ(rawOf(s), expected);

    Sample back;
    readRawBytes(expected, back);
    back.wide = s.wide;  // cut on the way out
    EXPECT_TRUE(back == s) << narrow(back.describe());
}

TEST(RecordKit, RawFormFollowsTheStreamByteOrder) {
    Sample s = filled();
    const Bytes big = rawOf(s, G2Stream::kBigEndian);
    EXPECT_EQ(big[0], 0x00);
    EXPECT_EQ(big[1], 0x00);
    EXPECT_EQ(big[2], 0x01);  // 256 big-endian
    Sample back;
    readRawBytes(big, back, G2Stream::kBigEndian);
    back.version = s.version;
    back.archived = s.archived;
    back.local = s.local;
    EXPECT_TRUE(back == s) << narrow(back.describe());
}

TEST(RecordKit, OneByteRawCountRefusesMoreThan255) {
    Sample s;
    for (int i = 0; i < 255; ++i) s.small.insert(static_cast<std::uint8_t>(i));
    EXPECT_NO_THROW(rawOf(s));
    s.small.insert(255);
    EXPECT_THROW(rawOf(s), G2RangeException);
}

TEST(RecordKit, RawCountsAreCheckedAgainstTheBytesLeft) {
    // Up to tag 5, then a count of 0xFFFFFFFF for tag 6 with four bytes after it.
    Bytes bytes = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    Sample s;
    EXPECT_THROW(readRawBytes(bytes, s), G2RangeException);
    // A record list whose count needs more bytes than there are.
    Resetting r;
    Bytes list = {5, 5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_THROW(readRawBytes(list, r), G2RangeException);
}

TEST(RecordKit, ShortRawTailsKeepOrReset) {
    Sample full = filled();
    Bytes bytes = rawOf(full);
    bytes.resize(bytes.size() - 2);  // ends after tag 16
    Sample s = filled();
    s.tailKeeps = 50;
    s.tailResets = 60;
    readRawBytes(bytes, s);
    EXPECT_EQ(s.tailKeeps, 50);
    EXPECT_EQ(s.tailResets, 9);
    bytes.resize(bytes.size() - 1);  // ends before the guarded 16: its error is skipped
    readRawBytes(bytes, s);
    EXPECT_EQ(s.guardedValue, 8);
    bytes.resize(bytes.size() - 1);  // ends inside the required 15
    EXPECT_THROW(readRawBytes(bytes, s), G2RangeException);
}

TEST(RecordKit, CloneIsTheSameClassWithAllItsData) {
    const Box b = [] {
        Box x;
        x.width = 4;
        x.height = 5;
        x.depth = 6;
        return x;
    }();
    std::unique_ptr<G2Object> copy = b.clone();
    auto* box = dynamic_cast<Box*>(copy.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(*box == b);
    Sample s = filled();
    std::unique_ptr<G2Object> sampleCopy = s.clone();
    EXPECT_TRUE(*dynamic_cast<Sample*>(sampleCopy.get()) == s);
}

TEST(RecordKit, DerivedLevelsWriteTheBaseFirstAndCompareEveryLevel) {
    Box b;
    b.width = 1;
    b.height = 2;
    b.depth = 3;
    EXPECT_EQ(rootItems(archiveOf(b)),
              (std::vector<std::pair<int, int>>{{1, G2Archive::UINT32}, {2, G2Archive::UINT32}, {3, G2Archive::UINT32}}));
    Box other = b;
    other.width = 9;
    EXPECT_FALSE(other == b);
    Box back;
    readRawBytes(rawOf(b), back);
    EXPECT_TRUE(back == b);
    EXPECT_EQ(narrow(b.toString()), "Size{1=1, 2=2}Box{3=3}");
}

TEST(RecordKit, TextFormNamesEachField) {
    Sample s;
    s.label = u"cam";
    s.ids = {2, 1};
    s.table = {{1, 2}};
    s.sizes = {Size(3, 4)};
    EXPECT_EQ(narrow(s.toString()),
              "Sample{1=256, 2=0, Kept=0, 4=0, 5=\"cam\", 6=[1, 2], 7=[], 8=[], 9={1: 2}, 11=Size{1=1, 2=1}, "
              "12=[Size{1=3, 2=4}], 13=0, 14=false, 15=0, 16=0, 17=0, 18=0, 0=0}");
    // A layout without the text form keeps G2Object's empty text.
    EXPECT_TRUE(Size(1, 2).toString().empty());
}

TEST(RecordKit, FieldsByTag) {
    Sample s;
    const G2RecordLayout& layout = Sample::recordLayout();
    EXPECT_TRUE(G2RecordKit::setScalar(s, layout, 2, 300));
    EXPECT_EQ(s.wide, 300);  // the member's width, not the wire's
    EXPECT_EQ(G2RecordKit::scalar(s, layout, 3), 0);
    EXPECT_FALSE(G2RecordKit::scalar(s, layout, 6).has_value());
    EXPECT_TRUE(G2RecordKit::insertNumber(s, layout, 6, 5));
    EXPECT_TRUE(G2RecordKit::insertNumber(s, layout, 6, 5));
    EXPECT_TRUE(G2RecordKit::insertNumber(s, layout, 7, 5));
    EXPECT_TRUE(G2RecordKit::insertNumber(s, layout, 7, 5));
    EXPECT_EQ(s.ids, (std::set<std::uint16_t>{5}));
    EXPECT_EQ(s.codes, (std::vector<std::uint32_t>{5, 5}));
    EXPECT_TRUE(G2RecordKit::eraseNumber(s, layout, 7, 5));
    EXPECT_TRUE(s.codes.empty());
    EXPECT_TRUE(G2RecordKit::clearField(s, layout, 6));
    EXPECT_TRUE(s.ids.empty());
    EXPECT_FALSE(G2RecordKit::setScalar(s, layout, 99, 1));
    EXPECT_FALSE(G2RecordKit::setScalar(s, layout, 0, 1));  // the memory-only field has no tag
    EXPECT_FALSE(G2RecordKit::insertNumber(s, layout, 2, 1));
}

TEST(RecordKit, TreeArchiveKeepsANodeForAnEmptyCollection) {
    Sample s = filled();
    s.ids.clear();
    G2TreedArchive tree;
    s.write(tree);
    EXPECT_TRUE(tree.hasItem(6));   // empty node where the binary form has nothing
    EXPECT_FALSE(tree.hasItem(15));
    Sample back;
    back.ids = {1};
    back.read(tree);
    EXPECT_TRUE(back.ids.empty());
    back.version = s.version;
    back.packed = s.packed;
    back.local = s.local;
    EXPECT_TRUE(back == s) << narrow(back.describe());
}

TEST(RecordKit, MinimumRawSize) {
    // Size: 8; Resetting: 1 + 1 + 2 + 4 + 8 + 4 + 4.
    EXPECT_EQ(G2RecordKit::minimumRawSize(Size::recordLayout()), 8u);
    EXPECT_EQ(G2RecordKit::minimumRawSize(Resetting::recordLayout()), 24u);
}

Extended extendedSample() {
    Extended e;
    e.fixed = {1, 2, 3};
    e.keepsEmpty = {4, 5};
    e.sizesKeepEmpty = {Size(6, 7)};
    e.adds = {8};
    e.byKey = {{-1, Size(1, 1)}, {9, Size(2, 3)}};
    e.detail = 10;
    e.inGroup = {11};
    e.groupValue = 12;
    return e;
}

TEST(RecordKit, FixedArraysAreAlwaysWrittenWholeAndReadAtMostTheirSize) {
    Extended e = extendedSample();
    e.fixed = {0, 0, 0};
    const Bytes bytes = archiveOf(e);
    Extended back;
    back.fixed = {9, 9, 9};
    readArchive(bytes, back);
    EXPECT_EQ(back.fixed, (std::array<std::uint8_t, 3>{0, 0, 0}));  // zeros written all the same

    // A longer item gives its first three, a shorter one its own and keeps the rest.
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    readArchive(buildArchive([&](G2Archive& a) { a.writeUInt8Array(1, five, 5); }), back);
    EXPECT_EQ(back.fixed, (std::array<std::uint8_t, 3>{1, 2, 3}));
    back.fixed = {7, 7, 7};
    readArchive(buildArchive([&](G2Archive& a) { a.writeUInt8Array(1, five, 2); }), back);
    EXPECT_EQ(back.fixed, (std::array<std::uint8_t, 3>{1, 2, 7}));
    EXPECT_FALSE(G2RecordKit::insertNumber(back, Extended::recordLayout(), 1, 4));

    // Raw: the elements without a count.
    Extended small;
    small.fixed = {1, 2, 3};
    const Bytes raw = rawOf(small);
    ASSERT_GE(raw.size(), 3u);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 3), (Bytes{1, 2, 3}));
}

TEST(RecordKit, AnEmptyItemKeepsCollectionsThatAskForIt) {
    const Bytes empty = buildArchive([](G2Archive& a) {
        a.writeUInt8Array(2, nullptr, 0);
        const std::vector<Size> none;
        a.writeObjects(3, none.begin(), none.end());
    });
    Extended e = extendedSample();
    readArchive(empty, e);
    EXPECT_EQ(e.keepsEmpty, (std::vector<std::uint8_t>{4, 5}));
    ASSERT_EQ(e.sizesKeepEmpty.size(), 1u);
    // An item with elements replaces them.
    Extended source;
    source.keepsEmpty = {1};
    source.sizesKeepEmpty = {Size(1, 2), Size(3, 4)};
    readArchive(archiveOf(source), e);
    EXPECT_EQ(e.keepsEmpty, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(e.sizesKeepEmpty, source.sizesKeepEmpty);
}

TEST(RecordKit, RawReadThatAddsKeepsWhatWasThere) {
    Extended source;
    source.adds = {1, 2};
    Extended target;
    target.adds = {7};
    readRawBytes(rawOf(source), target);
    EXPECT_EQ(target.adds, (std::set<std::uint8_t>{1, 2, 7}));
    readArchive(archiveOf(source), target);
    EXPECT_EQ(target.adds, (std::set<std::uint8_t>{1, 2}));
}

TEST(RecordKit, RecordMapsAreAKeyArrayAndAnObjectList) {
    const Extended e = extendedSample();
    const Bytes bytes = archiveOf(e);
    Extended back;
    readArchive(bytes, back);
    EXPECT_EQ(back.byKey, e.byKey);
    {
        G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(bytes.size()));
        G2Archive a;
        a.attach(stream, false);
        std::int32_t keys[2] = {};
        ASSERT_EQ(a.readArrayCount(5), 2u);
        a.readInt32Array(5, keys, 0, 2);
        EXPECT_EQ(keys[0], -1);  // ascending signed keys
        EXPECT_EQ(keys[1], 9);
        EXPECT_EQ(a.readArrayCount(6), 2u);
    }
    // Key-driven: a key without a value gets a default record; a repeated
    // key takes its last value.
    const Bytes uneven = buildArchive([](G2Archive& a) {
        const std::int32_t keys[3] = {4, 4, 5};
        a.writeInt32Array(5, keys, 3);
        const std::vector<Size> values{Size(1, 1), Size(2, 2)};
        a.writeObjects(6, values.begin(), values.end());
    });
    readArchive(uneven, back);
    EXPECT_EQ(back.byKey, (std::map<std::int32_t, Size>{{4, Size(2, 2)}, {5, Size()}}));
    // Raw: count, keys, values; counts are checked before anything is made.
    Extended raw;
    readRawBytes(rawOf(e), raw);
    EXPECT_EQ(raw.byKey, e.byKey);
    G2MemoryStream huge(64, true);
    huge.writeUInt8(1);  // the fixed array ... up to the map's count
    huge.writeUInt8(2);
    huge.writeUInt8(3);
    huge.writeUInt32(0);
    huge.writeUInt32(0);
    huge.writeUInt32(0);
    huge.writeUInt32(0x10000000);
    const Bytes hugeBytes(huge.buffer(), huge.buffer() + huge.size());
    Extended victim;
    EXPECT_THROW(readRawBytes(hugeBytes, victim), G2RangeException);
}

TEST(RecordKit, ConditionalFieldsAndGroups) {
    Extended e = extendedSample();
    e.details = false;
    std::vector<int> tags;
    for (auto [tag, type] : rootItems(archiveOf(e))) tags.push_back(tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 8}));
    e.details = true;
    tags.clear();
    for (auto [tag, type] : rootItems(archiveOf(e))) tags.push_back(tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // The group's items live in the nested level.
    const Bytes bytes = archiveOf(e);
    {
        G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(bytes.size()));
        G2Archive a;
        a.attach(stream, false);
        a.pathInto(8);
        std::uint8_t v = 0;
        EXPECT_TRUE(a.readUInt8(2, v));
        EXPECT_EQ(v, 12);
    }
    Extended back;
    readArchive(bytes, back);
    back.details = e.details;
    EXPECT_TRUE(back == e) << narrow(back.describe());
    EXPECT_NE(narrow(back.describe()).find("8=Group{1=[11], 2=12}"), std::string::npos) << narrow(back.describe());

    // An absent group resets its fields (the group's rule).
    readArchive(buildArchive([](G2Archive& a) { a.writeUInt8(7, 1); }), back);
    EXPECT_TRUE(back.inGroup.empty());
    EXPECT_EQ(back.groupValue, 0);
    EXPECT_EQ(back.detail, 1);

    // Raw: the group's fields in place; equality includes them.
    Extended raw;
    readRawBytes(rawOf(e), raw);
    raw.details = e.details;
    raw.adds = e.adds;
    EXPECT_TRUE(raw == e) << narrow(raw.describe());
    raw.groupValue = 1;
    EXPECT_FALSE(raw == e);
    // fixed 3 + counts of 2, 3, 4, 5 + detail 1 + group (count + 1).
    EXPECT_EQ(G2RecordKit::minimumRawSize(Extended::recordLayout()), 3u + 16u + 1u + 5u);
}

// A current form (a list and a limit that comes with it) beside an older
// form read only in its place, and parts selected by number, one of them
// written by a named function.
class Forms : public G2Record<Forms> {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    std::vector<std::uint16_t> list;   // tag 1
    std::uint8_t limit = 0;            // tag 2: read only with tag 1
    std::uint8_t older = 0;            // tag 3: read only without tag 1
    std::uint8_t first = 0;            // part 4
    std::uint8_t second = 0;           // part 5, written by a function as 50 + second
    std::vector<std::uint8_t> parts;
};

const std::vector<std::uint8_t>* partsOf(const Forms& f) {
    return &f.parts;
}

void writeSecond(const Forms& f, G2Archive& a) {
    a.writeUInt8(5, static_cast<std::uint8_t>(50 + f.second), G2String());
}

const G2RecordLayout& Forms::partsLayout() {
    using C = Forms;
    using namespace G2RecordKit;
    static constexpr G2RecordField kParts[] = {
        uint8<&C::first>(4).fallbackFor(6),
        uint8<&C::second>(5).writtenBy<&writeSecond>().readWith(7),
    };
    static constexpr G2RecordLayout kLevel = levelOf(u"Parts", kParts);
    return kLevel;
}

const G2RecordLayout& Forms::recordLayout() {
    using C = Forms;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::list>(1),
        uint8<&C::limit>(2).readWith(1),
        uint8<&C::older>(3).fallbackFor(1),
        selectedBy<&partsOf>(&C::partsLayout),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Forms", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

TEST(RecordKit, CurrentAndOlderFormsAreReadByWhichItemsArePresent) {
    using OvixTest::ArchiveBuilder;
    struct Case {
        const char* name;
        void (*fill)(ArchiveBuilder&);
        int limit, older, first, second;
    };
    const Case cases[] = {
        {"current form", [](ArchiveBuilder& a) { a.u16s(1, {1}).u8(2, 8).u8(3, 9); }, 8, 0, 0, 0},
        {"older form", [](ArchiveBuilder& a) { a.u8(2, 8).u8(3, 9); }, 0, 9, 0, 0},
        {"parts, gates shut", [](ArchiveBuilder& a) { a.u8(4, 4).u8(5, 5).u8(6, 0); }, 0, 0, 0, 0},
        {"parts, gates open", [](ArchiveBuilder& a) { a.u8(4, 4).u8(5, 5).u8(7, 0); }, 0, 0, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forms f;
        f.parts = {4, 5};
        ArchiveBuilder archive;
        c.fill(archive);
        readArchive(archive.bytes(), f);
        EXPECT_EQ((std::vector<int>{f.limit, f.older, f.first, f.second}),
                  (std::vector<int>{c.limit, c.older, c.first, c.second}));
    }
    // Both forms are written; a selected part may be written by a function.
    Forms f;
    f.parts = {5, 4};
    f.second = 3;
    const Bytes bytes = archiveOf(f);
    std::vector<int> tags;
    std::uint8_t second = 0;
    OvixTest::onArchive(bytes, [&](G2Archive& a) {
        for (int tag = 1; tag < 8; ++tag)
            if (a.hasItem(static_cast<std::uint8_t>(tag))) tags.push_back(tag);
        a.readUInt8(5, second);
    });
    EXPECT_EQ(tags, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(second, 53);
}

}  // namespace RecordKitTest
}  // namespace Ovix
