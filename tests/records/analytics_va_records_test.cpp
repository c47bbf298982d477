// Video-analytics time-series records: the 64-byte raw index with each kind's
// own bytes at offset 30, the layered archive blocks, the data-size matching
// rules, copies, the factory by record type, the queue-management entry maps
// across two PATHs, and the setup records' private image copy (made once per
// decode).

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/analytics/G2VaRecord.h"
#include "support/record/RecordTesting.h"

#include "AllocationCounting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The items written under PATH 66 (the body), without the prefix.
std::vector<std::string> bodyItems(const G2Object& record) {
    // A prefix test: rfind with position 0 only matches at the start, so "66/2 BINARY" becomes "2
    // BINARY". The "66 PATH" item itself has no slash after 66 and is dropped.
    std::vector<std::string> body;
    for (const std::string& item : itemsOf(record)) {
        if (item.rfind("66/", 0) == 0) body.push_back(item.substr(3));
    }
    return body;
}

// Keeps direct children of the body only: "2 BINARY" has no further slash and stoi stops at the
// space, giving 2. "1/4 PATH" is skipped.
std::vector<int> bodyTags(const G2Object& record) {
    std::vector<int> tags;
    for (const std::string& item : bodyItems(record)) {
        if (item.find('/') == std::string::npos) tags.push_back(std::stoi(item));
    }
    return tags;
}

// Each shared header field gets a distinct value so the offset checks below can tell them apart.
// The display channel is set equal to the channel (3) because a raw read takes it from the
// channel.
void setHeader(G2VATimeSeriesRecordIndex& index) {
    index.channel = 3;
    index.spot.id = 11;
    index.spot.sequence = 12;
    index.auxValue = 0xA0A0A0A0u;
    index.displayChannel = 3;
    index.dataSize = 0x99;
    index.seriesKey = 0x55;
}

// Reads bytes with the factory at tag 1 of their root level.
std::unique_ptr<G2VATimeSeriesRecord> create(const Bytes& bytes) {
    std::unique_ptr<G2VATimeSeriesRecord> record;
    // The factory runs inside the archive callback; the result is captured by reference so it
    // outlives the callback, and stays null if the factory gives null.
    onArchive(bytes, [&](G2Archive& a) { record = createSummaryRecordFromArchive(a, 1); });
    return record;
}

Bytes wrapped(const G2Object& record) {
    // Puts the record as an object under root tag 1, the layout create() and
    // createSummaryRecordFromArchive read back.
    return ArchiveBuilder().object(1, record).bytes();
}

// ---- the index -------------------------------------------------------------------------

struct IndexCase {
    const char* name;
    std::function<std::unique_ptr<G2VATimeSeriesRecordIndex>()> make;
    // The value each index kind is expected to carry at raw offset 18.
    std::uint32_t recordType;
};

TEST(RecordsVaIndex, RawFormIsSixtyFourBytesWithTheSharedHeaderAndReadsBack) {
    // The series index takes its record type from its first constructor argument (9). Each other
    // class fixes its own type, 0 to 4.
    const IndexCase cases[] = {
        {"series", [] { return std::make_unique<G2VATimeSeriesRecordIndex>(9, 0); }, 9},
        {"heat map", [] { return std::make_unique<G2HeatMapRecordIndex>(0, 640, 480, 2); }, 0},
        {"heat-map setup", [] { return std::make_unique<G2HeatMapSetupRecordIndex>(); }, 1},
        {"queue", [] { return std::make_unique<G2QueueManagementRecordIndex>(0); }, 2},
        {"queue setup", [] { return std::make_unique<G2QueueManagementSetupRecordIndex>(); }, 3},
        {"count", [] { return std::make_unique<G2PeopleCountSummaryRecordIndex>(0, 7, 8); }, 4},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // make is called twice per case, so the read target below starts from the constructor's
        // defaults rather than the written values.
        auto index = c.make();
        setHeader(*index);
        const Bytes raw = rawOf(*index);
        // Layout checked: channel u16 at 0, spot id at 2, sequence at 10, aux at 14, record type
        // at 18, data size at 22, series key at 26. The kind's own bytes start at 30.
        ASSERT_EQ(raw.size(), 64u);
        EXPECT_EQ(u16At(raw, 0), 3u);
        EXPECT_EQ(u32At(raw, 2), 11u);
        EXPECT_EQ(u32At(raw, 10), 12u);
        EXPECT_EQ(u32At(raw, 14), 0xA0A0A0A0u);
        EXPECT_EQ(u32At(raw, 18), c.recordType);
        EXPECT_EQ(u32At(raw, 22), 0x99u);
        EXPECT_EQ(u32At(raw, 26), 0x55u);

        auto back = c.make();
        // 77 differs from the written 3, so the read visibly overwrites the display channel.
        back->displayChannel = 77;
        // Starts at -1 so the expected 0 shows readRaw wrote it; 0 means nothing of the 64 bytes
        // was left over.
        std::int32_t left = -1;
        readRaw(raw, *back, G2Stream::kLittleEndian, &left);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(back->displayChannel, 3) << "the raw form has no display channel: it follows the channel";
        // The size read at offset 22 is also kept as the saved size.
        EXPECT_EQ(back->savedDataSize, 0x99u);
        EXPECT_TRUE(back->equals(*index));
        // Writing the read index again must reproduce all 64 bytes exactly.
        EXPECT_EQ(rawOf(*back), raw);
    }
}

TEST(RecordsVaIndex, KindBytesStartAtOffsetThirty) {
    // Arguments (0, 640, 480, 2) put the 2 at byte 30, ahead of width 640 at 31 and height 480 at
    // 35.
    G2HeatMapRecordIndex heat(0, 640, 480, 2);
    const Bytes h = rawOf(heat);
    EXPECT_EQ(h[30], 2);
    EXPECT_EQ(u32At(h, 31), 640u);
    EXPECT_EQ(u32At(h, 35), 480u);

    // The two counts sit back to back at 30 and 34.
    G2PeopleCountSummaryRecordIndex count(0, 0x01020304u, 0x0A0B0C0Du);
    const Bytes c = rawOf(count);
    EXPECT_EQ(u32At(c, 30), 0x01020304u);
    EXPECT_EQ(u32At(c, 34), 0x0A0B0C0Du);

    G2QueueManagementRecordIndex queue;
    // The queue's tail block starts at 30 and its tail word fills bytes 62 and 63.
    queue.tailBlock[0] = 0xEE;
    queue.tailWord = 0xBEEF;
    const Bytes q = rawOf(queue);
    EXPECT_EQ(q[30], 0xEE);
    EXPECT_EQ(u16At(q, 62), 0xBEEFu);

    G2VATimeSeriesRecordIndex plain;
    // Element 31 of the reserved block lands at byte 61, so the block spans 30 to 61. The reserved
    // word fills 62 to 63, closing the 64 bytes.
    plain.reservedBlock[31] = 0x11;
    plain.reservedWord = 0x2233;
    const Bytes p = rawOf(plain);
    EXPECT_EQ(p[61], 0x11);
    EXPECT_EQ(u16At(p, 62), 0x2233u);
}

TEST(RecordsVaIndex, ArchiveBlocksAndTheDisplayChannelRule) {
    G2PeopleCountSummaryRecordIndex index(5, 1, 2);
    setHeader(index);
    // The index alone archives as root tags 1 to 5, in that order.
    EXPECT_EQ(rootTags(archiveOf(index)), (std::vector<int>{1, 2, 3, 4, 5}));

    // Block 2 without its item 4: the display channel takes the channel.
    const Bytes noDisplay = ArchiveBuilder()
                                .i8(1, 7)
                                .path(2, [](ArchiveBuilder& in) { in.u16(1, 3); })
                                .u32(3, 4)
                                .path(4, [](ArchiveBuilder& in) { in.u32(1, 20); })
                                .path(5, [](ArchiveBuilder&) {})
                                .bytes();
    // The counts are preset to 9 so the empty block 5 can be seen to leave them untouched.
    G2PeopleCountSummaryRecordIndex read(0, 9, 9);
    readArchive(noDisplay, read);
    EXPECT_EQ(read.displayChannel, 3);
    // The data size comes from item 1 of block 4 (20 here).
    EXPECT_EQ(read.dataSize, 20u);
    EXPECT_EQ(read.firstCount, 9u) << "absent items inside a block keep their fields";

    struct Missing {
        const char* name;
        int without;
    };
    // Tags 1 and 3 are always written; only one PATH block is left out per case, and each absence
    // must raise kNoPath.
    for (const Missing m : {Missing{"block 2", 2}, Missing{"block 4", 4}, Missing{"block 5", 5}}) {
        SCOPED_TRACE(m.name);
        ArchiveBuilder b;
        b.i8(1, 7);
        if (m.without != 2) b.path(2, [](ArchiveBuilder&) {});
        b.u32(3, 4);
        if (m.without != 4) b.path(4, [](ArchiveBuilder&) {});
        if (m.without != 5) b.path(5, [](ArchiveBuilder&) {});
        G2PeopleCountSummaryRecordIndex target;
        try {
            readArchive(b.bytes(), target);
            // Reached only if the read accepted an archive lacking the block.
            ADD_FAILURE() << "read without the block";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoPath);
        }
    }
}

TEST(RecordsVaIndex, EqualityMatchesSavedSizesAndLeavesOutAuxAndObjectType) {
    G2HeatMapRecordIndex a(1, 2, 3, 4);
    a.dataSize = 10;
    // b differs from a only in aux value, object type and mark, so equality must ignore those
    // three.
    G2HeatMapRecordIndex b = a;
    b.auxValue = 99;
    b.objectType = 1;
    b.markValue = 5;
    EXPECT_TRUE(a.equals(b));

    // Sizes 10 and 40 now differ, and neither side has a saved size that bridges them.
    b.dataSize = 40;
    EXPECT_FALSE(a.equals(b));
    // Worked case: a has dataSize 10 and savedDataSize 40, b has dataSize 40. a's saved size
    // matches b's size, so both directions compare equal.
    a.savedDataSize = 40;
    EXPECT_TRUE(a.equals(b)) << "this side's saved size matches the other's size";
    EXPECT_TRUE(b.equals(a)) << "and the other way round";

    G2HeatMapRecordIndex c(1, 2, 3, 4);
    c.width = 9;
    EXPECT_TRUE(c.notEquals(G2HeatMapRecordIndex(1, 2, 3, 4)));
    G2QueueManagementSetupRecordIndex other;
    G2QueueManagementRecordIndex queue;
    // Same record type as the setup index, yet unequal: the class itself takes part in equality.
    queue.recordType = 3;
    EXPECT_FALSE(queue.equals(other)) << "indexes of two classes differ";
}

TEST(RecordsVaIndex, AssignKeepsSavedSizeAndMarkCopyFromBringsThem) {
    G2HeatMapRecordIndex source(1, 2, 3, 4);
    setHeader(source);
    source.savedDataSize = 70;
    source.markValue = 8;
    source.tailByte = 6;

    G2HeatMapRecordIndex target;
    target.savedDataSize = 1;
    target.markValue = 2;
    // assign takes the index fields (width 2, tail byte 6, size 0x99) but leaves the target's own
    // saved size (1) and mark (2).
    target.assign(source);
    EXPECT_EQ(target.width, 2u);
    EXPECT_EQ(target.tailByte, 6);
    EXPECT_EQ(target.dataSize, 0x99u);
    EXPECT_EQ(target.savedDataSize, 1u);
    EXPECT_EQ(target.mark(), 2u);

    // copyFrom brings the saved size (70) and mark (8) as well.
    target.copyFrom(source);
    EXPECT_EQ(target.savedDataSize, 70u);
    EXPECT_EQ(target.mark(), 8u);

    // Across classes only the shared levels come along.
    G2PeopleCountSummaryRecordIndex count(0, 5, 6);
    // The shared header comes across: recordType becomes the heat map's 0 rather than the count's
    // 4. firstCount keeps 5 because the heat map has no counts to give.
    count.assign(source);
    EXPECT_EQ(count.channel, 3);
    EXPECT_EQ(count.recordType, 0u);
    EXPECT_EQ(count.firstCount, 5u);
}

// ---- the record levels -------------------------------------------------------------

TEST(RecordsVaRecord, ArchiveLevelsAndRawFormAreIndexThenBody) {
    G2HeatMapRecord record(4, 2, 2, 1, 3, true);
    record.values = {1, 2, 3, 4};
    // The index's tags 1 to 5 come first, then the record's blocks 64, 65 and 66.
    EXPECT_EQ(rootTags(archiveOf(record)), (std::vector<int>{1, 2, 3, 4, 5, 64, 65, 66}));

    const Bytes raw = rawOf(record);
    ASSERT_GT(raw.size(), 64u + G2Archive::kHeaderSize);
    // The raw body is an archive placed right after the 64-byte index, so its magic starts at
    // offset 64.
    EXPECT_EQ(u32At(raw, 64), G2Archive::kMagic);
    Bytes copy = raw;
    // The stream works over a copy and is positioned past the index, so the archive attaches to
    // the body alone.
    G2MemoryStream stream(copy.data(), static_cast<std::uint32_t>(copy.size()), static_cast<std::uint32_t>(copy.size()));
    stream.seek(64);
    G2Archive body;
    body.attach(stream, false);
    // In raw form the body items sit at the archive's root, not nested under a PATH 66.
    for (std::uint8_t tag : {1, 2, 3}) EXPECT_TRUE(body.hasItem(tag)) << int(tag);
    EXPECT_FALSE(body.hasItem(66));

    G2HeatMapRecord back;
    readRaw(raw, back);
    EXPECT_EQ(back.values, record.values);
    EXPECT_EQ(back.valueKind, 3);
    EXPECT_TRUE(back.flag);
    EXPECT_TRUE(back.equals(record));

    G2HeatMapRecord fromArchive;
    // The archive round trip must also restore the index's kind fields, e.g. width 2.
    readArchive(archiveOf(record), fromArchive);
    EXPECT_TRUE(fromArchive.equals(record));
    EXPECT_EQ(fromArchive.index().width, 2u);
}

TEST(RecordsVaRecord, BlockSixtyFourMayBeMissingButNotTheOthers) {
    G2HeatMapRecord record(4, 2, 2, 1, 3, true);
    record.values = {9};
    const Bytes full = archiveOf(record);
    // Rebuilds the record's root items without one tag.
    auto without = [&](int tag) {
        // Rebuilds the archive by copying every root item of full except the given tag.
        return buildArchive([&](G2Archive& out) {
            onArchive(full, [&](G2Archive& in) {
                for (int t : rootTags(full)) {
                    if (t != tag) out.copyFrom(in, static_cast<std::uint8_t>(t), false);
                }
            });
        });
    };
    G2HeatMapRecord read;
    // Block 64 alone may be absent; the values still come back.
    readArchive(without(64), read);
    EXPECT_EQ(read.values, record.values);

    // Each of these blocks is required, and its absence must raise kNoPath.
    for (int tag : {2, 4, 5, 65, 66}) {
        SCOPED_TRACE(tag);
        G2HeatMapRecord target;
        try {
            readArchive(without(tag), target);
            ADD_FAILURE() << "read without block " << tag;
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoPath);
        }
    }
}

TEST(RecordsVaRecord, RawReadKeepsWhatItReadAndNeverRaises) {
    G2HeatMapRecord record(4, 2, 2, 1, 3, true);
    record.values = {1, 2};
    const Bytes raw = rawOf(record);
    struct Cut {
        const char* name;
        std::size_t size;
        std::uint16_t channel;
        std::size_t values;
    };
    const Cut cuts[] = {
        {"inside the header", 40, 3, 0},
        {"after the header", 64, 3, 0},
        {"inside the body", 64 + G2Archive::kHeaderSize + 5, 3, 0},
        {"whole", raw.size(), 3, 2},
    };
    // The channel is set to 3 so every cut, even one 40 bytes long, shows whether the header's
    // first field was read. raw.size() serves for the whole cut because the channel lives in the
    // fixed-size header, so full has the same length.
    G2HeatMapRecord source = record;
    source.index().channel = 3;
    const Bytes full = rawOf(source);
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        G2HeatMapRecord target;
        // Each prefix must read without an exception. The values only appear for the whole bytes,
        // so a body cut inside its archive leaves them empty.
        EXPECT_NO_THROW(readRaw(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size)), target));
        EXPECT_EQ(target.index().channel, c.channel);
        EXPECT_EQ(target.values.size(), c.values);
    }
    G2QueueManagementRecord queue;
    // Three bytes, shorter than the index, still must not raise.
    EXPECT_NO_THROW(readRaw(Bytes{1, 2, 3}, queue));
}

TEST(RecordsVaRecord, AssignAndCopiesBringTheWholeIndex) {
    G2PeopleCountSummaryRecord source(1, 2, 3);
    source.index().savedDataSize = 12;
    source.index().setMark(9);
    G2PeopleCountSummaryRecord target;
    // Unlike an index's assign, a record's assign carries the mark (9) and the saved size (12)
    // too.
    target.assign(source);
    EXPECT_EQ(target.index().mark(), 9u);
    EXPECT_EQ(target.index().savedDataSize, 12u);
    EXPECT_EQ(target.index().secondCount, 3u);

    // clone must keep the dynamic type, checked by the cast below.
    std::unique_ptr<G2Object> copy = source.clone();
    auto* same = dynamic_cast<G2PeopleCountSummaryRecord*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(same->equals(source));
}

// ---- the factory --------------------------------------------------------------------

TEST(RecordsVaFactory, RecordTypeChoosesTheClass) {
    struct Case {
        std::uint32_t type;
        std::function<bool(const G2VATimeSeriesRecord*)> is;
    };
    // Types 0 to 4 each select one class; 5 and the largest u32 give null.
    const Case cases[] = {
        {0, [](auto* r) { return dynamic_cast<const G2HeatMapRecord*>(r) != nullptr; }},
        {1, [](auto* r) { return dynamic_cast<const G2HeatMapSetupRecord*>(r) != nullptr; }},
        {2, [](auto* r) { return dynamic_cast<const G2QueueManagementRecord*>(r) != nullptr; }},
        {3, [](auto* r) { return dynamic_cast<const G2QueueManagementSetupRecord*>(r) != nullptr; }},
        {4, [](auto* r) { return dynamic_cast<const G2PeopleCountSummaryRecord*>(r) != nullptr; }},
        {5, [](auto* r) { return r == nullptr; }},
        {0xFFFFFFFF, [](auto* r) { return r == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto made = createVATimeSeriesRecord(c.type);
        EXPECT_TRUE(c.is(made.get()));
        if (made != nullptr) {
            // The factory stamps the requested type into the new record's index.
            EXPECT_EQ(made->index().recordType, c.type);
            auto read = create(wrapped(*made));
            // The type check runs before the null assertion, so a wrong or null result is reported
            // before read is dereferenced.
            EXPECT_TRUE(c.is(read.get()));
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(read->equals(*made));
        }
    }
    // The heat map is copied out before the temporary unique_ptr is destroyed at the end of the
    // statement.
    G2HeatMapRecord heat = *static_cast<G2HeatMapRecord*>(createVATimeSeriesRecord(0).get());
    // A fresh heat map has format 1 but no size or values, so it is not valid.
    EXPECT_EQ(heat.index().format, 1);
    EXPECT_FALSE(heat.isValid());
}

TEST(RecordsVaFactory, MissingTypeReadsAHeatMapUnknownGivesNullAbsentItemRaises) {
    // An item 1 whose record lacks its item 3.
    const Bytes lacking = ArchiveBuilder()
                              .path(1, [&](ArchiveBuilder& in) {
                                  // No item 3 (record type) is written inside item 1; blocks 2, 4
                                  // and 5 plus 65 and 66 are present.
                                  in.i8(1, 7).path(2, [](ArchiveBuilder&) {});
                                  in.path(4, [](ArchiveBuilder&) {}).path(5, [](ArchiveBuilder& b) { b.u32(2, 4); });
                                  in.path(65, [](ArchiveBuilder&) {}).path(66, [](ArchiveBuilder& b) { b.u8s(2, {1, 2}); });
                              })
                              .bytes();
    // Without a record type the factory builds a heat map. Its width 4 comes from item 2 of block
    // 5, and its values from body item 2.
    auto read = create(lacking);
    auto* asHeat = dynamic_cast<G2HeatMapRecord*>(read.get());
    ASSERT_NE(asHeat, nullptr);
    EXPECT_EQ(asHeat->values, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(asHeat->index().width, 4u);

    // Type 5: null, and the archive is back at the root level.
    const Bytes five = ArchiveBuilder().path(1, [](ArchiveBuilder& in) { in.u32(3, 5); }).u32(2, 42).bytes();
    onArchive(five, [](G2Archive& a) {
        EXPECT_EQ(createSummaryRecordFromArchive(a, 1), nullptr);
        std::uint32_t v = 0;
        // Reading root item 2 after the null result shows the factory left the archive at the root
        // level.
        EXPECT_TRUE(a.readUInt32(2, v));
        EXPECT_EQ(v, 42u);
    });

    // No item 1 at all: the factory must raise kNoPath rather than return null.
    onArchive(ArchiveBuilder().u32(2, 1).bytes(), [](G2Archive& a) {
        try {
            createSummaryRecordFromArchive(a, 1);
            ADD_FAILURE() << "no item 1";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoPath);
        }
    });
}

// ---- data records -------------------------------------------------------------------

TEST(RecordsVaHeatMap, ValidityClearAndEmptyValues) {
    auto made = createVATimeSeriesRecord(0);
    auto& heat = static_cast<G2HeatMapRecord&>(*made);
    EXPECT_FALSE(heat.isValid());
    // Size, width and height are set, but validity still needs values.
    heat.index().dataSize = 10;
    heat.index().width = 2;
    heat.index().height = 2;
    EXPECT_FALSE(heat.isValid()) << "no values";
    heat.values = {7};
    EXPECT_TRUE(heat.isValid());
    // Format 0 makes the record invalid again even with values present.
    heat.index().format = 0;
    EXPECT_FALSE(heat.isValid());
    heat.index().format = 1;
    // clear drops the values and zeroes the width, and the record becomes invalid.
    heat.clear();
    EXPECT_FALSE(heat.isValid());
    EXPECT_TRUE(heat.values.empty());
    EXPECT_EQ(heat.index().width, 0u);

    // Body item 2 holds the values and is written only when there are some; items 1 and 3 are
    // always written.
    EXPECT_EQ(bodyTags(heat), (std::vector<int>{1, 3}));
    heat.values = {4, 5};
    EXPECT_EQ(bodyTags(heat), (std::vector<int>{1, 2, 3}));

    // A body without values keeps what the record held.
    G2HeatMapRecord empty;
    G2HeatMapRecord target;
    target.values = {9, 9};
    // Reading a body without item 2 leaves the target's own values as they were.
    readArchive(archiveOf(empty), target);
    EXPECT_EQ(target.values, (std::vector<std::uint8_t>{9, 9}));
}

TEST(RecordsVaQueue, EntryMapsSpreadOverTwoPaths) {
    G2QueueManagementRecord record;
    // Two maps: map 0 is empty, map 1 holds key 7 with value 70 and flag 0.
    record.entryMaps = {{}, {{7, {70, 0}}}};
    // Map i's keys go at tag 2+2i and its values at 3+2i inside PATH 1, whose item 1 is the map
    // count. PATH 2 holds map i's flags at tag 1+i. Each array shows as a PATH with a UINT32 and a
    // BINARY item. The empty map 0 writes nothing, so tags 2, 3 and 2/1 are absent.
    EXPECT_EQ(bodyItems(record), (std::vector<std::string>{"1 PATH", "1/1 UINT32", "1/4 PATH", "1/4/1 UINT32",
                                                            "1/4/2 BINARY", "1/5 PATH", "1/5/1 UINT32", "1/5/2 BINARY",
                                                            "2 PATH", "2/2 PATH", "2/2/1 UINT32", "2/2/2 BINARY"}));
    G2QueueManagementRecord back;
    // Three preset maps must be replaced by the two that were read.
    back.entryMaps = {{{1, {1, 1}}}, {}, {}};
    readArchive(archiveOf(record), back);
    EXPECT_EQ(back.entryMaps, record.entryMaps);

    G2QueueManagementRecord raw;
    readRaw(rawOf(record), raw);
    EXPECT_EQ(raw.entryMaps, record.entryMaps);
}

// A queue body: PATH 1 from fill, PATH 2 from flags (none: absent).
Bytes queueBody(const std::function<void(ArchiveBuilder&)>& fill, const std::function<void(ArchiveBuilder&)>& flags) {
    // A queue record archive (type 2 at tag 3) with empty header blocks, so each case only varies
    // the body under PATH 66.
    return ArchiveBuilder()
        .i8(1, 7)
        .path(2, [](ArchiveBuilder&) {})
        .u32(3, 2)
        .path(4, [](ArchiveBuilder&) {})
        .path(5, [](ArchiveBuilder&) {})
        .path(65, [](ArchiveBuilder&) {})
        .path(66,
              [&](ArchiveBuilder& in) {
                  in.path(1, fill);
                  if (flags) in.path(2, flags);
              })
        .bytes();
}

TEST(RecordsVaQueue, ReadRulesForKeysValuesAndFlags) {
    using Map = G2QueueManagementRecord::EntryMap;
    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&)> fill;
        std::function<void(ArchiveBuilder&)> flags;
        std::vector<Map> expected;
    };
    const Case cases[] = {
        {"no flags: every entry has flag 1",
         [](ArchiveBuilder& b) { b.u32(1, 1).u32s(2, {4, 2}).u32s(3, {40, 20}); }, nullptr,
         {Map{{2, {20, 1}}, {4, {40, 1}}}}},
        {"a repeated key takes its later value", [](ArchiveBuilder& b) { b.u32(1, 1).u32s(2, {3, 3}).u32s(3, {10, 20}); },
         nullptr, {Map{{3, {20, 1}}}}},
        {"short values give 0, long ones are cut",
         [](ArchiveBuilder& b) { b.u32(1, 2).u32s(2, {1, 2}).u32s(3, {5}).u32s(4, {9}).u32s(5, {90, 91, 92}); }, nullptr,
         {Map{{1, {5, 1}}, {2, {0, 1}}}, Map{{9, {90, 1}}}}},
        {"no value array", [](ArchiveBuilder& b) { b.u32(1, 1).u32s(2, {6}); }, nullptr, {Map{{6, {0, 1}}}}},
        {"flags in key order; extra flags ignored, missing ones stay 1",
         [](ArchiveBuilder& b) { b.u32(1, 2).u32s(2, {5, 1}).u32s(3, {50, 10}).u32s(4, {8, 7}).u32s(5, {80, 70}); },
         [](ArchiveBuilder& b) { b.u8s(1, {3, 4, 5}).u8s(2, {6}); },
         {Map{{1, {10, 3}}, {5, {50, 4}}}, Map{{7, {70, 6}}, {8, {80, 1}}}}},
        {"no count: no maps", [](ArchiveBuilder& b) { b.u32s(2, {1}); }, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2QueueManagementRecord record;
        // The preset map with key 100 shows that each read replaces whatever the record held.
        record.entryMaps = {Map{{100, {1, 1}}}};
        readArchive(queueBody(c.fill, c.flags), record);
        EXPECT_EQ(record.entryMaps, c.expected);
    }
}

TEST(RecordsVaQueue, MoreMapsThanTagsRaise) {
    G2QueueManagementRecord record;
    // 128 maps would need values at tag 3+2*127=257, beyond an 8-bit tag, so writing must raise.
    record.entryMaps.resize(128);
    EXPECT_THROW(archiveOf(record), G2Exception);
    record.entryMaps.resize(127);
    // 127 maps fit: the last map uses tags 254 and 255. Its flag 0 checks that flags survive the
    // round trip.
    record.entryMaps.back() = {{1, {2, 0}}};
    G2QueueManagementRecord back;
    readArchive(archiveOf(record), back);
    EXPECT_EQ(back.entryMaps, record.entryMaps);

    G2QueueManagementRecord huge;
    try {
        // A count far beyond what the tags can hold must raise kSizeMismatch.
        readArchive(queueBody([](ArchiveBuilder& b) { b.u32(1, 0xFFFFFFFF); }, nullptr), huge);
        ADD_FAILURE() << "a count beyond the tags";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kSizeMismatch);
    }
    G2QueueManagementRecord missing;
    // PATH 66 is empty, so the required PATH 1 is missing and the read must raise.
    const Bytes noPath = ArchiveBuilder()
                             .i8(1, 7)
                             .path(2, [](ArchiveBuilder&) {})
                             .path(4, [](ArchiveBuilder&) {})
                             .path(5, [](ArchiveBuilder&) {})
                             .path(65, [](ArchiveBuilder&) {})
                             .path(66, [](ArchiveBuilder&) {})
                             .bytes();
    EXPECT_THROW(readArchive(noPath, missing), G2Exception);
}

TEST(RecordsVaQueue, EqualityLooksAtTheIndexAndReadsRecomputeTheSize) {
    G2QueueManagementRecord a;
    G2QueueManagementRecord b;
    b.entryMaps = {{{1, {2, 3}}}};
    // Different entry maps still compare equal, since equality looks at the index only, as the
    // seriesKey change then shows.
    EXPECT_TRUE(a.equals(b));
    b.index().seriesKey = 1;
    EXPECT_FALSE(a.equals(b));

    G2QueueManagementRecord record;
    record.entryMaps = {{{1, {2, 3}}}, {{4, {5, 6}}}};
    // The body's size is the raw form minus the 64-byte index.
    const std::uint32_t body = static_cast<std::uint32_t>(rawOf(record).size() - 64);
    G2QueueManagementRecord read;
    readArchive(archiveOf(record), read);
    EXPECT_EQ(read.index().dataSize, body);
    G2QueueManagementRecord fromRaw;
    readRaw(rawOf(record), fromRaw);
    EXPECT_EQ(fromRaw.index().dataSize, body);
    // The saved size keeps what was stored in the raw header, 0 for this record, while dataSize is
    // recomputed from the body read.
    EXPECT_EQ(fromRaw.index().savedDataSize, 0u) << "the record wrote the size it had";

    // A raw read that fails in the body still ends with the size of what it holds.
    Bytes cut = rawOf(record);
    // Dropping the last 4 bytes makes the body read fail partway; readRaw does not raise here.
    cut.resize(cut.size() - 4);
    G2QueueManagementRecord partial;
    readRaw(cut, partial);
    // The size must match a fresh write of whatever partial ended up holding.
    EXPECT_EQ(partial.index().dataSize, static_cast<std::uint32_t>(rawOf(partial).size() - 64));
}

TEST(RecordsVaCount, CountsInBlockFiveAndANinetyFourByteRawForm) {
    G2PeopleCountSummaryRecord record(1, 0x11, 0x22);
    const std::vector<std::string> items = itemsOf(record);
    // The counts travel as items 1 and 2 of index block 5, and the body under 66 stays empty.
    EXPECT_NE(std::find(items.begin(), items.end(), "5/1 UINT32"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "5/2 UINT32"), items.end());
    EXPECT_TRUE(bodyItems(record).empty());

    const Bytes raw = rawOf(record);
    // 94 bytes: the 64-byte index followed by a 30-byte body archive.
    ASSERT_EQ(raw.size(), 94u);
    EXPECT_EQ(u32At(raw, 30), 0x11u);
    EXPECT_EQ(u32At(raw, 34), 0x22u);
    EXPECT_EQ(u32At(raw, 64), G2Archive::kMagic);

    G2PeopleCountSummaryRecord back;
    readRaw(raw, back);
    EXPECT_EQ(back.index().firstCount, 0x11u);
    EXPECT_EQ(back.index().secondCount, 0x22u);
    // clear zeroes the counts, and a count record without them is not valid.
    back.clear();
    EXPECT_EQ(back.index().firstCount, 0u);
    EXPECT_FALSE(back.isValid());
}

// ---- setup records ------------------------------------------------------------------

G2Frame stillImage(const std::vector<std::uint8_t>& bytes) {
    // A still frame on channel 2 over the given bytes. The setup records' setImage takes their own
    // copy, which the tests below check.
    G2Frame frame;
    frame.index.type = G2Frame::kStillType;
    frame.index.channel = 2;
    frame.setData(static_cast<std::uint32_t>(bytes.size()), bytes.data());
    return frame;
}

G2QueueManagementSetupRecord::Zone zone(float x, const char16_t* name, float ratio) {
    G2QueueManagementSetupRecord::Zone z;
    // A three-point area plus a major axis running along x from y 0 to 9.
    z.area.points = {G2PointF32(x, 1), G2PointF32(x + 1, 2), G2PointF32(x, 3)};
    z.name = G2String(name);
    z.majorAxis.start = G2PointF32(x, 0);
    z.majorAxis.end = G2PointF32(x, 9);
    z.axisAspectRatio = ratio;
    return z;
}

TEST(RecordsVaSetup, QueueSetupZonesTravelAsParallelLists) {
    G2QueueManagementSetupRecord empty;
    empty.mode = 4;
    // With no zones only body tags 2, 3 and 4 are written; mode 4 travels in tag 3.
    EXPECT_EQ(bodyTags(empty), (std::vector<int>{2, 3, 4}));
    G2QueueManagementSetupRecord read;
    read.zones = {zone(1, u"x", 1)};
    readArchive(archiveOf(empty), read);
    // A body with no zone lists empties the target's preset zone.
    EXPECT_TRUE(read.zones.empty());
    EXPECT_EQ(read.mode, 4);

    G2QueueManagementSetupRecord two;
    two.zones = {zone(1, u"door", 0.5f), zone(5, u"till", 2.25f)};
    two.region.leftTop = G2PointF32(1, 2);
    two.region.bottomRight = G2PointF32(3, 4);
    // With zones, tags 1 and 5 to 7 appear as parallel lists, one element per zone: 5 holds names,
    // 6 major axes, 7 ratios.
    EXPECT_EQ(bodyTags(two), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    G2QueueManagementSetupRecord back;
    readArchive(archiveOf(two), back);
    EXPECT_EQ(back.zones, two.zones);
    EXPECT_TRUE(back.equals(two));
    G2QueueManagementSetupRecord fromRaw;
    readRaw(rawOf(two), fromRaw);
    EXPECT_EQ(fromRaw.zones, two.zones);
    EXPECT_EQ(fromRaw.region, two.region);
}

TEST(RecordsVaSetup, QueueSetupBodyRules) {
    G2QueueManagementSetupRecord source;
    source.zones = {zone(1, u"a", 1), zone(2, u"b", 2), zone(3, u"c", 3)};
    const Bytes full = archiveOf(source);
    G2QueueManagementSetupRecord::Zone blank;

    // The body with its tag 3 left out, and lists 5 to 7 cut to fewer or
    // more elements than tag 1's.
    auto body = [&](const std::function<void(G2Archive& out, G2Archive& in)>& edit) {
        // Copies the header and blocks 64 and 65 unchanged, then rebuilds PATH 66. Both archives
        // are entered into 66 so edit works at body level, and both leave again afterwards.
        return buildArchive([&](G2Archive& out) {
            onArchive(full, [&](G2Archive& in) {
                for (int t : {1, 2, 3, 4, 5, 64, 65}) out.copyFrom(in, static_cast<std::uint8_t>(t), false);
                out.addPath(66);
                out.pathInto(66);
                in.pathInto(66);
                edit(out, in);
                in.pathOut();
                out.pathOut();
            });
        });
    };
    G2QueueManagementSetupRecord noMode;
    noMode.mode = 9;
    // Only body tags 1, 2 and 4 are kept. Mode falls to 0 instead of keeping the preset 9, and the
    // three names come back empty.
    readArchive(body([](G2Archive& out, G2Archive& in) {
                    for (int t : {1, 2, 4}) out.copyFrom(in, static_cast<std::uint8_t>(t), false);
                }),
                noMode);
    EXPECT_EQ(noMode.mode, 0);
    // The zone count follows tag 1: the three areas.
    ASSERT_EQ(noMode.zones.size(), 3u);
    EXPECT_EQ(noMode.zones[2].area, source.zones[2].area);
    EXPECT_EQ(noMode.zones[2].name, G2String()) << "no names: empty ones";

    G2QueueManagementSetupRecord shortLists;
    // Names have one element and ratios five, while the major axes at tag 6 are absent entirely.
    readArchive(body([](G2Archive& out, G2Archive& in) {
                    for (int t : {1, 2, 3, 4}) out.copyFrom(in, static_cast<std::uint8_t>(t), false);
                    const G2String names[] = {G2String(u"n")};
                    out.writeObjects(5, std::begin(names), std::end(names));
                    const float ratios[] = {7, 8, 9, 10, 11};
                    out.writeFloat32Array(7, ratios, 5);
                }),
                shortLists);
    ASSERT_EQ(shortLists.zones.size(), 3u);
    EXPECT_EQ(shortLists.zones[0].name, G2String(u"n"));
    // Zones beyond the short name list get an empty name, and a missing axis list leaves a default
    // axis.
    EXPECT_EQ(shortLists.zones[1].name, G2String());
    EXPECT_EQ(shortLists.zones[1].majorAxis, blank.majorAxis);
    // Extra ratios are cut: zone 2 takes the third one, 9.
    EXPECT_EQ(shortLists.zones[2].axisAspectRatio, 9.0f);
}

TEST(RecordsVaSetup, ValidityOfDefaultSetupRecords) {
    G2HeatMapSetupRecord heat;
    EXPECT_TRUE(heat.isValid());
    // A default heat-map setup record is valid and already carries its exact body size.
    EXPECT_EQ(heat.index().dataSize, static_cast<std::uint32_t>(rawOf(heat).size() - 64));
    G2QueueManagementSetupRecord queue;
    EXPECT_FALSE(queue.isValid());
    auto made = createVATimeSeriesRecord(1);
    // The factory's type-1 record is valid, like the default heat-map setup record.
    EXPECT_TRUE(made->isValid());
}

TEST(RecordsVaSetup, TheImageOutlivesTheBytesItWasReadFrom) {
    G2HeatMapSetupRecord heat;
    heat.area.points = {G2PointF32(1, 1), G2PointF32(2, 2), G2PointF32(1, 2)};
    const std::vector<std::uint8_t> pixels = {10, 20, 30, 40, 50};
    heat.setImage(stillImage(pixels));
    G2QueueManagementSetupRecord queue;
    queue.zones = {zone(1, u"z", 1)};
    queue.setImage(stillImage(pixels));

    struct Case {
        const char* name;
        G2VATimeSeriesRecord* source;
        std::unique_ptr<G2VATimeSeriesRecord> target;
        const G2Frame& (*image)(const G2VATimeSeriesRecord&);
    };
    auto heatImage = [](const G2VATimeSeriesRecord& r) -> const G2Frame& {
        return static_cast<const G2HeatMapSetupRecord&>(r).image;
    };
    auto queueImage = [](const G2VATimeSeriesRecord& r) -> const G2Frame& {
        return static_cast<const G2QueueManagementSetupRecord&>(r).image;
    };
    Case cases[] = {
        {"heat map, archive", &heat, std::make_unique<G2HeatMapSetupRecord>(), heatImage},
        {"queue, archive", &queue, std::make_unique<G2QueueManagementSetupRecord>(), queueImage},
        {"heat map, raw", &heat, std::make_unique<G2HeatMapSetupRecord>(), heatImage},
        {"queue, raw", &queue, std::make_unique<G2QueueManagementSetupRecord>(), queueImage},
    };
    // The first two cases read an archive, the last two the raw form.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const bool raw = i >= 2;
        {
            // A buffer of its own that goes away after the read.
            auto bytes = std::make_unique<Bytes>(raw ? rawOf(*c.source) : archiveOf(*c.source));
            if (raw) readRaw(*bytes, *c.target);
            else readArchive(*bytes, *c.target);
            // The buffer is zeroed and then freed at the block's end. An image still pointing into
            // it would not show the original pixels below.
            std::fill(bytes->begin(), bytes->end(), 0);
        }
        const G2Frame& image = c.image(*c.target);
        ASSERT_EQ(image.index.dataSize, pixels.size());
        ASSERT_NE(image.data, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(image.data, image.data + pixels.size()), pixels);
        // The read record must equal its source, image included.
        EXPECT_TRUE(c.target->equals(*c.source));
    }
}

TEST(RecordsVaSetup, ADecodeCopiesALargeImageOnceAndSizesTheBodyExactly) {
    // Larger than a sizing stream's growth step, smaller than a buffer that
    // gets a mapping of its own (the counter sees malloc, not mmap).
    std::vector<std::uint8_t> pixels(300 * 1000);
    // Multiplying by 131 and truncating to a byte varies the content, so a misplaced or partial
    // copy would not match.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 131);
    G2HeatMapSetupRecord heat;
    heat.area.points = {G2PointF32(0, 0), G2PointF32(1, 0), G2PointF32(1, 1)};
    heat.setImage(stillImage(pixels));
    G2QueueManagementSetupRecord queue;
    queue.zones = {zone(1, u"a", 1), zone(2, u"b", 2)};
    queue.setImage(stillImage(pixels));

    struct Case {
        const char* name;
        const G2VATimeSeriesRecord* source;
        bool raw;
        const G2Frame& (*image)(const G2VATimeSeriesRecord&);
    };
    auto heatImage = [](const G2VATimeSeriesRecord& r) -> const G2Frame& {
        return dynamic_cast<const G2HeatMapSetupRecord&>(r).image;
    };
    auto queueImage = [](const G2VATimeSeriesRecord& r) -> const G2Frame& {
        return dynamic_cast<const G2QueueManagementSetupRecord&>(r).image;
    };
    const Case cases[] = {
        {"heat map, packet body through the factory", &heat, false, heatImage},
        {"queue, packet body through the factory", &queue, false, queueImage},
        {"heat map, raw", &heat, true, heatImage},
        {"queue, raw", &queue, true, queueImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive form puts the record under root tag 1, where the factory looks.
        const Bytes bytes = c.raw ? rawOf(*c.source) : archiveUnder(1, *c.source);
        std::unique_ptr<G2VATimeSeriesRecord> read;
        // Counts allocations of at least the image size made during the decode alone, so the
        // expected bytes are built beforehand.
        const std::size_t copies = allocationsOfAtLeast(pixels.size(), [&] {
            if (c.raw) {
                // The raw path has no factory read of its own, so the class is chosen from the
                // source's record type.
                read = createVATimeSeriesRecord(c.source->index().recordType);
                readRaw(bytes, *read);
            } else {
                onArchive(bytes, [&](G2Archive& archive) { read = createSummaryRecordFromArchive(archive, 1); });
            }
        });
        ASSERT_NE(read, nullptr);
        // At most one image-sized allocation, the record's own copy; the exact count is checked
        // only where the counter sees malloc.
        EXPECT_LE(copies, 1u);
        if (kCountsMalloc) {
            EXPECT_EQ(copies, 1u) << "the record's own copy is counted";
        }
        const G2Frame& image = c.image(*read);
        ASSERT_EQ(image.index.dataSize, pixels.size());
        ASSERT_NE(image.data, nullptr);
        EXPECT_EQ(std::memcmp(image.data, pixels.data(), pixels.size()), 0);
        EXPECT_TRUE(read->equals(*c.source));
        EXPECT_EQ(read->index().dataSize, c.source->index().dataSize);
        // The decoded size must match the source's and a fresh write of the body.
        EXPECT_EQ(read->index().dataSize, static_cast<std::uint32_t>(rawOf(*read).size() - 64));
    }
}

TEST(RecordsVaSetup, AReadThatFailsAfterTheImageLeavesNoPointerIntoItsBytes) {
    const std::vector<std::uint8_t> pixels = {7, 8, 9};
    G2QueueManagementSetupRecord source;
    source.region.bottomRight = G2PointF32(1, 1);
    source.setImage(stillImage(pixels));
    const Bytes raw = rawOf(source);
    G2QueueManagementSetupRecord target;
    {
        // The region, after the image in the body, is cut short.
        auto bytes = std::make_unique<Bytes>(raw.begin(), raw.end() - 6);
        readRaw(*bytes, target);
        std::fill(bytes->begin(), bytes->end(), 0);
    }
    // The image survives the zeroed and freed buffer, so the record holds its own copy.
    ASSERT_NE(target.image.data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(target.image.data, target.image.data + 3), pixels);
    // Even after the failed read, the size matches what the record now holds.
    EXPECT_EQ(target.index().dataSize, static_cast<std::uint32_t>(rawOf(target).size() - 64));
}

TEST(RecordsVaSetup, PiecesAreJoinedIntoOneBufferOfTheirTotal) {
    const std::uint8_t first[] = {1, 2, 3};
    const std::uint8_t second[] = {4, 5};
    G2Frame frame;
    frame.index.type = G2Frame::kStillType;
    frame.index.dataSize = 3;  // smaller than the pieces hold
    // Three pieces: 3 bytes, an empty null piece, and 2 bytes.
    frame.chunks = {{first, 3}, {nullptr, 0}, {second, 2}};
    G2QueueManagementSetupRecord queue;
    // setImage joins the pieces into one buffer and clears the chunk list. The size becomes the
    // pieces' total, 5, not the frame's stated 3.
    queue.setImage(frame);
    EXPECT_TRUE(queue.image.chunks.empty());
    ASSERT_EQ(queue.image.index.dataSize, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(queue.image.data, queue.image.data + 5),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // The record's body size follows the joined image.
    EXPECT_EQ(queue.index().dataSize, static_cast<std::uint32_t>(rawOf(queue).size() - 64));
    EXPECT_TRUE(queue.isValid());

    G2HeatMapSetupRecord heat;
    heat.setImage(frame);
    EXPECT_EQ(heat.image.index.dataSize, 5u);
    EXPECT_EQ(heat.index().dataSize, static_cast<std::uint32_t>(rawOf(heat).size() - 64));
}

TEST(RecordsVaSetup, CopiesAreEqualAndOwnTheirBytes) {
    const std::vector<std::uint8_t> pixels = {1, 2, 3};
    G2QueueManagementSetupRecord source;
    source.zones = {zone(1, u"a", 1)};
    source.region.bottomRight = G2PointF32(5, 6);
    source.setImage(stillImage(pixels));
    source.index().setMark(4);

    G2QueueManagementSetupRecord copy(source);
    EXPECT_TRUE(copy.equals(source));
    // The copy constructor gives the copy its own image buffer while keeping it equal, mark
    // included.
    EXPECT_NE(copy.image.data, source.image.data);
    EXPECT_EQ(copy.index().mark(), 4u);
    copy.region.bottomRight = G2PointF32(5, 7);
    // Changing only the region breaks equality.
    EXPECT_FALSE(copy.equals(source)) << "the region takes part";

    std::unique_ptr<G2Object> clone = source.clone();
    auto& cloned = dynamic_cast<G2QueueManagementSetupRecord&>(*clone);
    // clone also allocates a separate image buffer.
    EXPECT_NE(cloned.image.data, source.image.data);
    EXPECT_TRUE(cloned.equals(source));

    G2HeatMapSetupRecord heat;
    heat.setImage(stillImage(pixels));
    G2HeatMapSetupRecord other;
    other.assign(heat);
    EXPECT_TRUE(other.equals(heat));
    // assign copies the heat-map image into a buffer of its own rather than sharing the source's.
    EXPECT_NE(other.imageBuffer, heat.imageBuffer);
}

}  // namespace
}  // namespace OvixTest
