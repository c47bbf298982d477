// The record kit's shapes: one table runs every sample record through both
// forms, copies and equality; the rules each shape adds follow as tables of
// archives (built by hand) and what a read makes of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2DecodeBudget.h"
#include "core/record/G2RecordFields.h"
#include "core/runtime/G2Thread.h"
#include "support/record/RecordShapes.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using namespace OvixTest::Shapes;

// ---- every sample record ------------------------------------------------------------

struct ShapeCase {
    const char* name;
    const G2RecordLayout& (*layout)();
    // When false, RoundTripsCopiesAndCompares skips the raw round trip, but
    // TruncatedInputRaisesArchiveErrorsOnly still cuts and reads raw bytes for the shape.
    bool raw;  // the whole record travels in the raw form
};

// Each entry runs both EveryShape tests once; Slots, Lists, NamedMaps and Selected are the four
// entries with raw false, so their raw round trip is skipped.
const ShapeCase kShapeCases[] = {
    {"Item", &Item::recordLayout, true},
    {"Texts", &Texts::recordLayout, true},
    {"Maps", &Maps::recordLayout, true},
    {"Slots", &Slots::recordLayout, false},
    {"Conditions", &Conditions::recordLayout, true},
    {"Arrays", &Arrays::recordLayout, true},
    {"Section", &Section::recordLayout, true},
    {"SectionV2", &SectionV2::recordLayout, true},
    {"Named", &Named::recordLayout, true},
    {"Node", &Node::recordLayout, true},
    {"Lists", &Lists::recordLayout, false},
    {"Trailed", &Trailed::recordLayout, true},
    {"NamedMaps", &NamedMaps::recordLayout, false},
    {"Selected", &Selected::recordLayout, false},
};

// The fixture holds no state of its own: each test takes its ShapeCase from GetParam() and builds
// fresh records from the layout.
class EveryShape : public ::testing::TestWithParam<ShapeCase> {};

// Fills one record, then checks that a binary archive round trip, a big-endian raw round trip
// (when raw is set) and clone() all give records equal to it under G2RecordKit::equalLevels.
TEST_P(EveryShape, RoundTripsCopiesAndCompares) {
    const G2RecordLayout& layout = GetParam().layout();
    std::unique_ptr<G2Object> record = layout.create();
    ASSERT_NE(record, nullptr);
    // The last check of this test expects a freshly created record to differ from this one, so
    // this step must leave the record away from its defaults.
    makeDirty(*record, layout, 3);

    std::unique_ptr<G2Object> fromArchive = layout.create();
    // Reading into a separate freshly created record, not back into the source, means a field the
    // read skipped shows as a default and fails the comparison.
    readArchive(archiveOf(*record), *fromArchive);
    EXPECT_TRUE(G2RecordKit::equalLevels(*fromArchive, *record, layout)) << describe(*fromArchive, layout) << "\n"
                                                                         << describe(*record, layout);

    if (GetParam().raw) {
        // Starts at -1, not 0, so the later check for 0 proves readRaw set it, meaning every raw
        // byte was taken.
        std::int32_t left = -1;
        std::unique_ptr<G2Object> fromRaw = layout.create();
        // Both the write and the read are given the same byte order; reading big-endian bytes in
        // another order would not give the record back.
        readRaw(rawOf(*record, G2Stream::kBigEndian), *fromRaw, G2Stream::kBigEndian, &left);
        EXPECT_EQ(left, 0);
        EXPECT_TRUE(G2RecordKit::equalLevels(*fromRaw, *record, layout)) << describe(*fromRaw, layout) << "\n"
                                                                         << describe(*record, layout);
    }

    std::unique_ptr<G2Object> copy = record->clone();
    ASSERT_NE(copy, nullptr);
    // clone() returns a G2Object pointer; comparing dynamic types confirms the copy is the
    // record's own class and not a base.
    EXPECT_EQ(typeid(*copy), typeid(*record));
    EXPECT_TRUE(G2RecordKit::equalLevels(*copy, *record, layout));
    // A fresh record must compare unequal to the filled one; if it compared equal, every equality
    // check above would prove nothing.
    EXPECT_FALSE(G2RecordKit::equalLevels(*layout.create(), *record, layout));
}

// Feeds prefixes of both encodings to both readers; only G2Exception is caught, so any other
// exception escapes and fails the test, while reads that finish without throwing also pass.
TEST_P(EveryShape, TruncatedInputRaisesArchiveErrorsOnly) {
    const G2RecordLayout& layout = GetParam().layout();
    std::unique_ptr<G2Object> record = layout.create();
    makeDirty(*record, layout, 1);
    for (const Bytes& bytes : {archiveOf(*record), rawOf(*record)}) {
        // Cuts at every third length below the full size: for 10 bytes it tries 0, 3, 6 and 9, and
        // it never tries the complete input.
        for (std::size_t n = 0; n < bytes.size(); n += 3) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // One target serves both reads of a cut, so the raw read starts from whatever the
            // partial archive read left behind.
            std::unique_ptr<G2Object> target = layout.create();
            try {
                readArchive(cut, *target);
            } catch (const G2Exception&) {}
            try {
                readRaw(cut, *target);
            } catch (const G2Exception&) {}
        }
    }
}

// Names each instance after its ShapeCase, so a failure reads like
// RecordShapes/EveryShape.RoundTripsCopiesAndCompares/Item; each name must be a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(RecordShapes, EveryShape, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// ---- texts --------------------------------------------------------------------------------

TEST(RecordShapes, TextListsAndSets) {
    Texts t;
    t.list = {u"b", u"a", u"b"};
    // In code-unit order the accented letter (one unit above 0xDF) sorts after both Z and a, which
    // themselves sort Z before a.
    t.set = {u"\u00e9", u"Z", u"a"};
    // Each text collection is a PATH holding a UINT32 count at tag 1 and one PATH per element from
    // tag 2 on, each element with a UINT16 at 1 and a BINARY at 2; three texts fill tags 2 to 4.
    EXPECT_EQ(itemsOf(t),
              (std::vector<std::string>{"1 PATH",       "1/1 UINT32",   "1/2 PATH",     "1/2/1 UINT16", "1/2/2 BINARY",
                                        "1/3 PATH",     "1/3/1 UINT16", "1/3/2 BINARY", "1/4 PATH",     "1/4/1 UINT16",
                                        "1/4/2 BINARY", "2 PATH",       "2/1 UINT32",   "2/2 PATH",     "2/2/1 UINT16",
                                        "2/2/2 BINARY", "2/3 PATH",     "2/3/1 UINT16", "2/3/2 BINARY", "2/4 PATH",
                                        "2/4/1 UINT16", "2/4/2 BINARY"}));
    // The set in code-unit order; a repeated text collapses; the list keeps order and repeats.
    Texts back = dirty<Texts>();
    // Tag 1 feeds the list and tag 2 the set; reading into a dirty record shows that both are
    // replaced and not appended to.
    readArchive(ArchiveBuilder().texts(1, {u"x", u"x"}).texts(2, {u"q", u"b", u"q"}).bytes(), back);
    EXPECT_EQ(back.list, (std::vector<G2String>{u"x", u"x"}));
    EXPECT_EQ(back.set, (std::set<G2String>{u"b", u"q"}));
    // b (0x62) sorts before q (0x71), so it comes first in the set's order.
    EXPECT_EQ(*back.set.begin(), G2String(u"b"));
    // Absent: the list resets, the set keeps.
    readArchive(ArchiveBuilder().bytes(), back);
    EXPECT_TRUE(back.list.empty());
    // The set still holds the two texts from the previous read, b and q.
    EXPECT_EQ(back.set.size(), 2u);
}

// ---- maps -----------------------------------------------------------------------------------

TEST(RecordShapes, MapRules) {
    // Each case names a rule for SCOPED_TRACE, writes the items of its archive and checks the Maps
    // read from it.
    struct Case {
        const char* what;
        std::function<void(ArchiveBuilder&)> items;
        std::function<bool(const Maps&)> expect;
    };
    using M = std::map<std::int32_t, std::int32_t>;
    // Every case reads into dirty<Maps>(), so the sizes 2 and 3 in the keep and merge expectations
    // count what that starting value left plus what the case added.
    const Case cases[] = {
        {"keys drive: missing values are 0",
         [](ArchiveBuilder& b) {
             // Three keys against one value: key 5 takes 50 and keys 6 and 7, lacking values, get
             // 0.
             b.i32s(1, {5, 6, 7}).i32s(2, {50});
         },
         [](const Maps& m) {
             return m.keysDrive == M{{5, 50}, {6, 0}, {7, 0}};
         }},
        {"keys drive: a repeated key takes its last value",
         [](ArchiveBuilder& b) {
             // Key 5 appears twice with values 1 then 2; the later pair overwrites, leaving {5:
             // 2}.
             b.i32s(1, {5, 5}).i32s(2, {1, 2});
         },
         [](const Maps& m) {
             return m.keysDrive == M{{5, 2}};
         }},
        {"keys drive: absent keys keep", [](ArchiveBuilder&) {}, [](const Maps& m) { return m.keysDrive.size() == 2; }},
        {"equal counts: unequal leaves it empty",
         [](ArchiveBuilder& b) {
             // Two keys at tag 5 against a list of one object at tag 6 (its element at tag 2): the
             // counts differ, so the map ends up empty.
             b.i32s(5, {1, 2}).count(6, 1, [](ArchiveBuilder& l) { l.object(2, Item()); });
         },
         [](const Maps& m) { return m.equalFirst.empty(); }},
        {"equal counts: the first value of a repeated key stays",
         [](ArchiveBuilder& b) {
             Item first, second;
             first.value = 1;
             second.value = 2;
             // Both keys are 9; the objects sit at element tags 2 and 3, and only the first (value
             // 1) is kept.
             b.i32s(5, {9, 9}).count(6, 2, [&](ArchiveBuilder& l) { l.object(2, first).object(3, second); });
         },
         [](const Maps& m) { return m.equalFirst.size() == 1 && m.equalFirst.at(9).value == 1; }},
        {"pair by index: the shorter item decides",
         [](ArchiveBuilder& b) {
             // Three keys against two values: pairing stops at the shorter item, so key 3 is
             // dropped.
             b.u8s(9, {1, 2, 3}).u16s(10, {10, 20});
         },
         [](const Maps& m) {
             return m.byIndex == std::map<std::uint8_t, std::uint16_t>{{1, 10}, {2, 20}};
         }},
        {"pair by index: keys without values empty it", [](ArchiveBuilder& b) { b.u8s(9, {1}); },
         [](const Maps& m) { return m.byIndex.empty(); }},
        {"merge: pairs join what is there", [](ArchiveBuilder& b) { b.u32s(11, {77}).i32s(12, {-7}); },
         [](const Maps& m) { return m.merged.size() == 3 && m.merged.at(77) == -7; }},
        {"equal and not zero: zero counts leave the map", [](ArchiveBuilder& b) { b.i32s(13, {}).i32s(14, {}); },
         [](const Maps& m) { return m.nonZero.size() == 2; }},
        {"equal and not zero: unequal counts leave the map", [](ArchiveBuilder& b) { b.i32s(13, {1}).i32s(14, {}); },
         [](const Maps& m) { return m.nonZero.size() == 2; }},
        {"cleared when both: keys alone add to the map", [](ArchiveBuilder& b) { b.u16s(15, {4}); },
         [](const Maps& m) { return m.whenBoth.size() == 3 && m.whenBoth.at(4) == 0; }},
        {"cleared when both: both replace it", [](ArchiveBuilder& b) { b.u16s(15, {4}).u16s(16, {40}); },
         [](const Maps& m) {
             // Keys and values both present: the dirty entries are gone and only {4: 40} remains.
             return m.whenBoth == std::map<std::uint16_t, std::uint16_t>{{4, 40}};
         }},
        {"pairs: unequal arrays empty the list",
         [](ArchiveBuilder& b) {
             // Two widths against one height: the list is emptied rather than paired short.
             b.u16s(17, {640, 800}).u16s(18, {480});
         },
         [](const Maps& m) { return m.resolutions.empty(); }},
        {"pairs: in order",
         [](ArchiveBuilder& b) {
             b.u16s(17, {800, 640}).u16s(18, {600, 480});
         },
         [](const Maps& m) {
             // Pairs keep the order they were written, 800x600 before 640x480, unlike a map, which
             // would sort them.
             return m.resolutions == std::vector<std::pair<std::uint16_t, std::uint16_t>>{{800, 600}, {640, 480}};
         }},
        {"texts to texts: absent keys empty it (reset)", [](ArchiveBuilder&) {},
         [](const Maps& m) { return m.byName.empty(); }},
        {"texts to texts", [](ArchiveBuilder& b) { b.texts(3, {u"k"}).texts(4, {u"v"}); },
         [](const Maps& m) { return m.byName.size() == 1 && m.byName.at(u"k") == G2String(u"v"); }},
        {"two-part keys: the first item drives, a short second item leaves 0",
         [](ArchiveBuilder& b) {
             // Keys (3,1), (3,2) and (4,0): the second part has only two values, so the third key
             // gets 0, and the single object at element tag 2 goes to the first key only.
             Item five;
             five.value = 5;
             b.i32s(19, {3, 3, 4}).u16s(20, {1, 2}).count(21, 1, [&](ArchiveBuilder& l) { l.object(2, five); });
         },
         [](const Maps& m) {
             return m.byPair.size() == 3 && m.byPair.at({3, 1}).value == 5 && m.byPair.at({3, 2}) == Item() &&
                    m.byPair.at({4, 0}) == Item() &&
                    m.alongPair == std::map<std::pair<std::int32_t, std::uint16_t>, G2String>{
                                       {{3, 1}, u""}, {{3, 2}, u""}, {{4, 0}, u""}};
         }},
        {"two-part keys: a repeated key takes its last value",
         [](ArchiveBuilder& b) {
             // Both keys are (1,2); the texts at tag 22 run along the keys, so the last one, b,
             // wins.
             b.i32s(19, {1, 1}).u16s(20, {2, 2}).texts(22, {u"a", u"b"});
         },
         [](const Maps& m) {
             return m.byPair.size() == 1 && m.alongPair.size() == 1 && m.alongPair.at({1, 2}) == G2String(u"b");
         }},
        {"two-part keys: absent keys keep the map, and empty the one along it (reset)", [](ArchiveBuilder&) {},
         [](const Maps& m) { return m.byPair.size() == 2 && m.alongPair.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder builder;
        c.items(builder);
        Maps maps = dirty<Maps>();
        // Each case builds its own archive, so no items carry over from one case to the next.
        readArchive(builder.bytes(), maps);
        EXPECT_TRUE(c.expect(maps)) << describe(maps, Maps::recordLayout());
    }
    // A map that needs its values raises the archive's code 5 without them.
    Maps maps;
    // A default Maps here: keys at tag 11 with no value item at 12 must raise kNoItem rather than
    // fill defaults.
    try {
        readArchive(ArchiveBuilder().u32s(11, {1}).bytes(), maps);
        FAIL() << "no error";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kNoItem);
    }
}

// An archive reading the bytes a record wrote, to look at its items.
struct ArchiveOver {
    // Wraps the bytes without copying them, so the Bytes must outlive this object; the cast only
    // meets the stream's non-const pointer parameter.
    explicit ArchiveOver(const Bytes& bytes)
        : stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                 static_cast<std::uint32_t>(bytes.size())) {
        // stream is declared before archive, so it is fully built before being attached here.
        archive.attach(stream, false);
    }
    G2MemoryStream stream;
    G2Archive archive;
};

TEST(RecordShapes, TwoPartKeysTravelAsParallelItemsAndAMapAlongFollowsThem) {
    Maps maps;
    // Keys are written in map order, so (-1,7) precedes (2,1) in both parallel items.
    maps.byPair[{2, 1}].value = 21;
    maps.byPair[{-1, 7}].value = -17;
    maps.alongPair[{2, 1}] = u"two-one";
    maps.alongPair[{9, 9}] = u"orphan";

    const Bytes bytes = archiveOf(maps);
    ArchiveOver over(bytes);
    G2Archive& archive = over.archive;
    // Tag 19 holds the first parts of the keys and tag 20 the second parts, one element per key.
    ASSERT_EQ(archive.readArrayCount(19), 2u);
    std::int32_t first[2] = {};
    std::uint16_t second[2] = {};
    archive.readInt32Array(19, first, 0, 2);
    archive.readUInt16Array(20, second, 0, 2);
    EXPECT_EQ(first[0], -1);
    EXPECT_EQ(first[1], 2);
    EXPECT_EQ(second[0], 7);
    EXPECT_EQ(second[1], 1);
    // One value along each key, in key order: a default where the map has none.
    std::vector<G2String> texts(2);
    ASSERT_EQ(archive.readArrayCount(22), 2u);
    archive.readObjects(22, texts.begin(), 0, 2);
    // (-1,7) has no text in alongPair, so a default empty text is written for it; the (9,9) entry
    // has no matching key and is not written.
    EXPECT_EQ(texts, (std::vector<G2String>{u"", u"two-one"}));

    Maps back;
    readArchive(bytes, back);
    EXPECT_EQ(back.byPair, maps.byPair);
    // Reading back gives the empty text written for (-1,7) and drops the orphan (9,9).
    EXPECT_EQ(back.alongPair, (std::map<std::pair<std::int32_t, std::uint16_t>, G2String>{{{-1, 7}, u""},
                                                                                         {{2, 1}, u"two-one"}}));
    // The text form shows a two-part key as a parenthesised pair before its value.
    EXPECT_NE(describe(maps, Maps::recordLayout()).find("(-1, 7): Item{"), std::string::npos);

    // Without keys the map along them writes nothing either.
    Maps alone;
    alone.alongPair[{1, 1}] = u"t";
    // alongPair alone, with byPair empty, writes no item at all.
    EXPECT_TRUE(itemsOf(alone).empty());
}

TEST(RecordShapes, ListsTravelUnderTheirEntrysIndex) {
    Lists lists;
    // Ports go at tag 1; under PATH 2 each port's list sits at its index plus one, so 8016 is at
    // 1, 8200 at 2 and 9000 at 3.
    lists.byPort = {{8016, {1, 3, 4}}, {8200, {}}, {9000, {4}}};
    const Bytes bytes = archiveOf(lists);
    ArchiveOver over(bytes);
    G2Archive& archive = over.archive;
    EXPECT_EQ(archive.readArrayCount(1), 3u);
    // Enters PATH 2, where the lists are; pathOut below returns to the root.
    archive.pathInto(2);
    // An empty list is left out.
    EXPECT_TRUE(archive.hasItem(1));
    // 8200's list is empty, so its tag 2 is left out.
    EXPECT_FALSE(archive.hasItem(2));
    EXPECT_EQ(archive.readArrayCount(3), 1u);
    archive.pathOut();
    Lists back;
    readArchive(bytes, back);
    EXPECT_EQ(back, lists);

    // Tags 1 to 255 hold the lists: entries beyond them are not written.
    Lists many;
    // 300 ports, each with a one-byte list holding the port's low byte.
    for (std::uint16_t port = 0; port < 300; ++port) many.byPort[port] = {static_cast<std::uint8_t>(port)};
    readArchive(archiveOf(many), back);
    // Only ports 0 to 254 come back; the last list is {254}.
    ASSERT_EQ(back.byPort.size(), 255u);
    EXPECT_EQ(back.byPort.rbegin()->second, std::vector<std::uint8_t>{254});

    using Map = std::map<std::uint16_t, std::vector<std::uint8_t>>;
    const struct {
        const char* what;
        std::function<void(ArchiveBuilder&)> items;
        Map expect;
    } cases[] = {
        {"no ports: emptied", [](ArchiveBuilder&) {}, {}},
        {"ports without lists: empty lists", [](ArchiveBuilder& b) { b.u16s(1, {5, 6}); }, {{5, {}}, {6, {}}}},
        {"lists that are no PATH count as absent", [](ArchiveBuilder& b) { b.u16s(1, {5}).u32(2, 1); }, {{5, {}}}},
        {"a list beyond the ports is not taken",
         [](ArchiveBuilder& b) {
             // One port, but PATH 2 holds lists at tags 1 and 2; only the list at tag 1 belongs to
             // a port.
             b.u16s(1, {5}).path(2, [](ArchiveBuilder& l) { l.u8s(1, {7}).u8s(2, {8}); });
         },
         {{5, {7}}}},
        {"a repeated port takes its last list",
         [](ArchiveBuilder& b) {
             // Port 5 twice: its lists at tags 1 and 2 are read in turn and the second, {8, 9},
             // stays.
             b.u16s(1, {5, 5}).path(2, [](ArchiveBuilder& l) { l.u8s(1, {7}).u8s(2, {8, 9}); });
         },
         {{5, {8, 9}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder builder;
        c.items(builder);
        // Starting from dirty values shows that the "emptied" case really clears the map.
        Lists target = dirty<Lists>();
        readArchive(builder.bytes(), target);
        EXPECT_EQ(target.byPort, c.expect);
    }
    // The text form prints each port with its list, an empty one as [].
    EXPECT_EQ(describe(lists, Lists::recordLayout()), "Lists{1={8016: [1, 3, 4], 8200: [], 9000: [4]}}");
}

TEST(RecordShapes, SharedValuesAreNewObjectsOnEveryRead) {
    Maps maps;
    maps.shared[1] = std::make_shared<Item>();
    maps.shared[1]->value = 5;
    Maps copy = maps;
    // Copying a Maps copies the shared_ptr, so both copies point at one Item.
    EXPECT_EQ(copy.shared[1].get(), maps.shared[1].get());  // copies share the values
    EXPECT_EQ(copy, maps);
    // Reading allocates new Items instead of writing into the shared ones.
    readArchive(archiveOf(maps), copy);
    EXPECT_NE(copy.shared[1].get(), maps.shared[1].get());
    EXPECT_EQ(copy, maps);  // compared by what they point at
    // The original keeps 5, proving the read left the shared object alone; the copies now differ
    // because equality compares the values the pointers point at.
    copy.shared[1]->value = 6;
    EXPECT_EQ(maps.shared[1]->value, 5);
    EXPECT_NE(copy, maps);
}

// ---- slots ---------------------------------------------------------------------------------

TEST(RecordShapes, SlotsAreWrittenWhenSetAndReplacedOnRead) {
    Slots slots;
    // A record whose slots are all null writes no items.
    EXPECT_TRUE(itemsOf(slots).empty());
    slots.kept = std::make_shared<Item>();
    slots.kept->value = 4;
    auto triangle = std::make_shared<Triangle>();
    triangle->side = 9;
    slots.shape = triangle;
    const Bytes bytes = archiveOf(slots);
    // Only the set slots are written: kept at 1 and shape at 3; the null slot at tag 2 is left
    // out.
    EXPECT_EQ(rootTags(bytes), (std::vector<int>{1, 3}));

    Slots back;
    back.cleared = std::make_shared<Item>();
    auto old = std::make_shared<Item>();
    back.kept = old;
    readArchive(bytes, back);
    EXPECT_EQ(back.kept->value, 4);
    // The slot gets a new object; the Item that old still points at keeps its value.
    EXPECT_EQ(old->value, 0);  // the old object stays with its other holders
    // cleared was set before the read and is absent from the bytes, so the read resets it to null.
    EXPECT_EQ(back.cleared, nullptr);
    // The subclass is rebuilt from the archive, so the slot's dynamic type is Triangle again.
    ASSERT_NE(dynamic_cast<Triangle*>(back.shape.get()), nullptr);
    EXPECT_EQ(static_cast<Triangle&>(*back.shape).side, 9);
    EXPECT_EQ(back, slots);

    // Absent items: kept keeps, the shape too; an unknown kind empties the slot.
    readArchive(ArchiveBuilder().path(3, [](ArchiveBuilder& s) { s.u8(1, 7); }).bytes(), back);
    EXPECT_EQ(back.kept->value, 4);
    EXPECT_EQ(back.shape, nullptr);
}

// ---- conditions, groups, equality -----------------------------------------------------------

TEST(RecordShapes, ConditionsGroupsAndUncomparedFields) {
    Conditions c;
    c.version = 1;
    c.sinceTwo = 5;
    // With version 1 the field at tag 2 is skipped on write.
    EXPECT_EQ(rootTags(archiveOf(c)), (std::vector<int>{1, 3, 4, 5}));  // no tag 2 before version 2
    c.version = 2;
    EXPECT_EQ(rootTags(archiveOf(c)), (std::vector<int>{1, 2, 3, 4, 5}));

    // Reading sees the version read just before.
    Conditions back;
    back.sinceTwo = 8;
    // The version at tag 1 is read first, so with version 1 the item at tag 2 is ignored and
    // sinceTwo keeps 8; the empty PATH 3 meets the required group.
    readArchive(ArchiveBuilder().u32(1, 1).u16(2, 3).path(3, nullptr).bytes(), back);
    EXPECT_EQ(back.sinceTwo, 8);
    readArchive(ArchiveBuilder().u32(1, 2).u16(2, 3).path(3, nullptr).bytes(), back);
    EXPECT_EQ(back.sinceTwo, 3);

    // A required group that is missing: the archive's code 4.
    try {
        // Without PATH 3 the required group is missing and the read throws kNoPath.
        readArchive(ArchiveBuilder().u32(1, 2).bytes(), back);
        FAIL() << "no error";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kNoPath);
    }
    // A write-only group is never read.
    back.outOnly = 1;
    // PATH 4 carries a value at its tag 1, but the group is write-only, so outOnly stays 1.
    readArchive(ArchiveBuilder().path(3, nullptr).path(4, [](ArchiveBuilder& g) { g.u8(1, 9); }).bytes(), back);
    EXPECT_EQ(back.outOnly, 1);
    // A field left out of equality.
    Conditions a, b;
    b.uncompared = 42;
    // uncompared differs between a and b, yet they compare equal.
    EXPECT_EQ(a, b);
}

TEST(RecordShapes, AGroupWhoseRawFormIsAnArchiveOfItsOwn) {
    Trailed t;
    t.head = 0x1234;
    t.kind = 5;
    t.values = {7, 8};
    // The group's body appears as nested PATHs in the archive form.
    EXPECT_EQ(itemsOf(t), (std::vector<std::string>{"1 UINT16", "2 PATH", "3 PATH", "3/1 UINT8", "3/2 PATH",
                                                    "3/2/1 UINT32", "3/2/2 BINARY"}));
    const Bytes raw = rawOf(t);
    // The header's field, then an archive with the body's items at its root.
    std::uint32_t magic = 0;
    // Reads the four bytes after the 2-byte head; memcpy avoids an unaligned read, and the value
    // compares in host byte order.
    std::memcpy(&magic, raw.data() + 2, 4);
    EXPECT_EQ(magic, G2Archive::kMagic);
    // The smallest raw Trailed is its 2-byte head, an archive header and one item header.
    EXPECT_EQ(G2RecordKit::minimumRawSize(Trailed::recordLayout()),
              2 + G2Archive::kHeaderSize + G2Archive::kItemHeaderSize);
    Trailed back;
    readRaw(raw, back);
    EXPECT_EQ(back, t);

    // A body that is no archive: the archive's header error passes.
    Bytes broken(raw.begin(), raw.begin() + 8);
    Trailed target;
    try {
        readRaw(broken, target);
        FAIL() << "no error";
    } catch (const G2Exception&) {
        // The head had been read before the body failed, so the target keeps 0x1234 after the
        // throw.
        EXPECT_EQ(target.head, 0x1234);
    }
}

// ---- arrays -----------------------------------------------------------------------------------

TEST(RecordShapes, FloatArraysAndBlocks) {
    Arrays a;
    a.floats = {1.5f, -2.25f};
    a.doubles = {0.5};
    a.fixedFloats = {1, 2, 3};
    a.bytes = {0, 1, 2, 0xFF};
    const Bytes bytes = archiveOf(a);
    // Float and double arrays travel as a PATH with a count and a BINARY, while the byte block is
    // a single BINARY at tag 4.
    EXPECT_EQ(itemsOf(bytes),
              (std::vector<std::string>{"1 PATH", "1/1 UINT32", "1/2 BINARY", "2 PATH", "2/1 UINT32", "2/2 BINARY",
                                        "3 PATH", "3/1 UINT32", "3/2 BINARY", "4 BINARY"}));
    Arrays back;
    readArchive(bytes, back);
    EXPECT_EQ(back, a);
    // The block is one copy of its bytes; an absent one resets.
    readArchive(ArchiveBuilder().binary(4, {9, 8, 7}).bytes(), back);
    EXPECT_EQ(back.bytes, (std::vector<std::uint8_t>{9, 8, 7}));
    readArchive(ArchiveBuilder().bytes(), back);
    EXPECT_TRUE(back.bytes.empty());
    // An item of another type is the archive's error, a PATH (whose size field is a link) too.
    EXPECT_THROW(readArchive(ArchiveBuilder().u32(4, 1).bytes(), back), G2Exception);
    EXPECT_THROW(readArchive(ArchiveBuilder().path(4, [](ArchiveBuilder& p) { p.u32(1, 1); }).bytes(), back),
                 G2Exception);
}

// ---- the configuration shapes ------------------------------------------------------------------

TEST(RecordShapes, ListsReadInPlaceKeepWhatTheItemLacks) {
    Section s;
    s.gridSize = 2;
    s.cells.resize(3);
    s.cells[0].mode = 1;
    s.cells[1].mode = 2;
    s.cells[2].mode = 3;
    s.fresh = {Item(), Item()};
    s.fresh[0].value = 7;
    // Four cells, of which only the second is present; gridSize 5 read first.
    Cell second;
    second.mode = 20;
    const Bytes bytes =
        ArchiveBuilder().u8(1, 5).count(2, 4, [&](ArchiveBuilder& l) { l.object(3, second); }).count(3, 1).bytes();
    readArchive(bytes, s);
    ASSERT_EQ(s.cells.size(), 4u);
    EXPECT_EQ(s.cells[0].mode, 1);          // kept
    EXPECT_EQ(s.cells[1].mode, 20);         // read over
    EXPECT_EQ(s.cells[2].mode, 3);          // kept
    // Cell 3 did not exist before the read, so it is made new, with a grid sized by the gridSize
    // of 5 read just before it.
    EXPECT_EQ(s.cells[3].grid.size(), 5u);  // the fill item, sized from the record as read
    ASSERT_EQ(s.fresh.size(), 1u);          // emptied and refilled
    EXPECT_EQ(s.fresh[0].value, 0);
}

TEST(RecordShapes, SharedListsAreCopiedByPointerAndReplacedOnRead) {
    Section s;
    // The second element is null.
    s.sharedItems = {std::make_shared<Item>(), nullptr};
    s.sharedItems[0]->value = 3;
    Section copy = s;
    EXPECT_EQ(copy.sharedItems[0].get(), s.sharedItems[0].get());
    readArchive(archiveOf(s), copy);
    ASSERT_EQ(copy.sharedItems.size(), 2u);
    // The read replaces the shared element with a new object of equal value.
    EXPECT_NE(copy.sharedItems[0].get(), s.sharedItems[0].get());
    EXPECT_EQ(copy.sharedItems[0]->value, 3);
    ASSERT_NE(copy.sharedItems[1], nullptr);  // a null element travels as an empty one
    EXPECT_EQ(copy.sharedItems[1]->value, 0);
}

TEST(RecordShapes, TheTreeFormLeavesOutSecretsAndBinaryOnlyFields) {
    Section s;
    s.password = G2Secret(u"hunter2");
    s.binaryOnly = 5;
    for (bool takes : {false, true}) {
        SCOPED_TRACE(takes);
        // The tree only needs a stream to attach to; nothing is read from it.
        G2MemoryStream unused(16, true);
        G2TreedArchive tree;
        tree.attach(unused, true);
        tree.setTakesSecrets(takes);
        s.write(tree);
        // The password (tag 5) is written only when the tree takes secrets; the binary-only field
        // (tag 6) never is.
        EXPECT_EQ(tree.hasItem(5), takes);
        EXPECT_FALSE(tree.hasItem(6));
        Section back;
        back.binaryOnly = 1;
        // An empty path is set before reading back from the same tree.
        tree.setPathTags({});
        back.read(tree);
        // Without secrets the password comes back as a default G2Secret.
        EXPECT_TRUE(back.password == (takes ? s.password : G2Secret()));
        // The binary-only field is not read from the tree, so it keeps the 1 it was given.
        EXPECT_EQ(back.binaryOnly, 1u);
    }
    // The binary form carries both; the text form shows no secret.
    Section back;
    readArchive(archiveOf(s), back);
    EXPECT_TRUE(back.password == s.password);
    EXPECT_EQ(back.binaryOnly, 5u);
    // The describe text never contains the secret's value.
    EXPECT_EQ(narrow(s.describe()).find("hunter2"), std::string::npos);
}

TEST(RecordShapes, ABaseAfterItsSubclassAndNamedRows) {
    SectionV2 v2;
    // The subclass's own tag 20 comes first, then the base's tags 1, 5 and 6.
    EXPECT_EQ(rootTags(archiveOf(v2)), (std::vector<int>{20, 1, 5, 6}));
    Named n;
    n.enable = 1;
    // describe labels fields by their row names, Enable and Title.
    EXPECT_EQ(narrow(n.describe()), "Named{Enable=1, Title=\"\"}");
}

// ---- what a decode may build ----------------------------------------------------------------------

// Node{1: id, 2: children} nested depth levels deep.
Bytes nestedNodes(int depth) {
    // Each level writes its id as the levels left beneath it, then a one-element children list
    // holding the next level at element tag 2; so nestedNodes(3) has root id 3.
    std::function<void(ArchiveBuilder&, int)> node = [&](ArchiveBuilder& b, int left) {
        b.u32(1, static_cast<std::uint32_t>(left));
        if (left == 0) return;
        b.count(2, 1, [&](ArchiveBuilder& l) { l.path(2, [&](ArchiveBuilder& child) { node(child, left - 1); }); });
    };
    ArchiveBuilder builder;
    node(builder, depth);
    return builder.bytes();
}

TEST(RecordShapes, NestingDeeperThanTheLimitIsRefused) {
    Node node;
    // One level under the limit must read, and the root's id shows the whole input was taken.
    readArchive(nestedNodes(G2RecordKit::DecodeLimits::kMaxDepth - 1), node);
    EXPECT_EQ(node.id, G2RecordKit::DecodeLimits::kMaxDepth - 1);
    EXPECT_THROW(readArchive(nestedNodes(G2RecordKit::DecodeLimits::kMaxDepth + 5), node), G2RangeException);
    // The limit is per read: the next read starts again.
    readArchive(nestedNodes(3), node);
    EXPECT_EQ(node.id, 3u);
}

// A thread's body as a function.
class FunctionThread : public G2Thread {
public:
    explicit FunctionThread(std::function<void()> body) : G2Thread(G2String(u"Decode")), body_(std::move(body)) {}

protected:
    void threadFunc() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(RecordShapes, TheDeepestDecodeFitsTheStackOfAThread) {
    // Sessions decode on their dispatcher's threads, which have the default
    // thread stack: a record nested to the limit must fit it.
    const Bytes deepest = nestedNodes(G2RecordKit::DecodeLimits::kMaxDepth - 1);
    const Bytes tooDeep = nestedNodes(G2RecordKit::DecodeLimits::kMaxDepth + 5);
    Node node;
    bool refused = false;
    // The body captures node and refused by reference; join below must finish before they are
    // checked or go out of scope.
    FunctionThread thread([&] {
        readArchive(deepest, node);
        try {
            Node other;
            readArchive(tooDeep, other);
        } catch (const G2RangeException&) {
            refused = true;
        }
    });
    // The test stops at once if the thread cannot be started.
    ASSERT_TRUE(thread.run(false));
    thread.join();
    EXPECT_EQ(node.id, G2RecordKit::DecodeLimits::kMaxDepth - 1);
    EXPECT_TRUE(refused);
}

// A list claiming 250 nodes of which the first `present` are there, each
// claiming `claimed` children that are not there.
Bytes claimingNodes(std::uint32_t claimed, std::uint32_t present = 250) {
    ArchiveBuilder builder;
    // One list claiming 250 elements at tag 2; of these, only the first `present` are written, as
    // PATHs at element tags 2 and up.
    builder.count(2, 250, [&](ArchiveBuilder& l) {
        for (std::uint32_t i = 0; i < present; ++i) {
            // With present at most 250 the largest tag is 251, which fits in a byte; each child
            // claims `claimed` elements of its own and writes none.
            l.path(static_cast<std::uint8_t>(i + 2), [&](ArchiveBuilder& child) { child.count(2, claimed); });
        }
    });
    return builder.bytes();
}

std::uint64_t budgetFor(const Bytes& bytes) {
    // The budget grows linearly with input size: a fixed base plus a fixed number of bytes per
    // input byte.
    return G2RecordKit::DecodeLimits::kBaseBytes + G2RecordKit::DecodeLimits::kBytesPerInputByte * bytes.size();
}

TEST(RecordShapes, NestedListsCannotOutgrowTheBudget) {
    // The archive lets each count reach a tenth of the stream, so the
    // elements made grow with the square of the input (here as far as a list
    // without groups goes).
    const std::uint32_t claimed = G2Archive::kDirectListMax;
    const Bytes bytes = claimingNodes(claimed);
    // The claim stays within what the archive allows for this input length, so the error must come
    // from the budget and not from the archive.
    ASSERT_LE(claimed, bytes.size() / G2Archive::kItemHeaderSize);
    // 250 nodes each claiming kDirectListMax children would take more memory than the budget
    // allows.
    ASSERT_GT(250ull * claimed * sizeof(Node), budgetFor(bytes));
    Node node;
    EXPECT_THROW(readArchive(bytes, node), G2RangeException);
    // The same shape in proportion to its size reads.
    Node small;
    // Three children, only the first present, holding two claimed grandchildren; this small input
    // stays within the budget.
    readArchive(ArchiveBuilder()
                    .count(2, 3, [](ArchiveBuilder& l) { l.path(2, [](ArchiveBuilder& c) { c.count(2, 2); }); })
                    .bytes(),
                small);
    ASSERT_EQ(small.children.size(), 3u);
    EXPECT_EQ(small.children[0].children.size(), 2u);
}

TEST(RecordShapes, ClaimedElementsAreChargedByWhatTheyTakeInMemory) {
    // A fuzz finding: 88 of 250 listed nodes there, each claiming 254 absent
    // children. Some 22,600 elements from 3 KB is few enough when elements are
    // counted, yet they take 900 KB, some 300 times the input.
    const Bytes bytes = claimingNodes(G2Archive::kDirectListMax, 88);
    ASSERT_LT(bytes.size(), 4096u);
    // The 250 top-level nodes plus each present node's claimed children, all charged at
    // sizeof(Node).
    const std::uint64_t made = (250 + 88ull * G2Archive::kDirectListMax) * sizeof(Node);
    ASSERT_GT(made, budgetFor(bytes));
    Node node;
    EXPECT_THROW(readArchive(bytes, node), G2RangeException);
    // Fewer claims, the same input size: within the budget.
    const Bytes fewer = claimingNodes(20, 88);
    ASSERT_EQ(fewer.size(), bytes.size());
    readArchive(fewer, node);
    ASSERT_EQ(node.children.size(), 250u);
    // Index 87 is the last of the 88 present nodes.
    EXPECT_EQ(node.children[87].children.size(), 20u);
}

// A field of a newer form beside its marker, and a list whose count a peer
// gives (its modifiers once shared a bit with the concealed one).
class Marked : public G2Record<Marked> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t marker = 0;
    std::uint16_t newer = 0;
    std::vector<G2String> claimed;
    std::map<std::uint32_t, std::uint32_t> paired;
};

const G2RecordLayout& Marked::recordLayout() {
    using C = Marked;
    using namespace G2RecordKit;
    // newer at tag 2 is read only when the marker at tag 1 is present; paired uses keys at 4 and
    // values at 5, and is merged only when both counts are equal and above zero, and raises
    // kNoItem without values.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::marker>(1),
        uint16<&C::newer>(2).readWith(1),
        textList<&C::claimed>(3).countChecked().rawSignedCount(),
        map<&C::paired>(4, 5).equalNonZero().valuesNeeded().merge(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Marked", kFields);
    return kLayout;
}

TEST(RecordShapes, AFieldReadOnlyBesideItsMarkerAndModifiersOfTheirOwn) {
    Marked m;
    m.newer = 7;
    // The marker being 0 does not stop newer from being written.
    EXPECT_EQ(rootTags(archiveOf(m)), (std::vector<int>{1, 2}));  // written without its marker being set
    struct Case {
        const char* name;
        Bytes archive;
        std::uint16_t newer;
    };
    // A marker value of 0 still lets newer be read; a field without its marker, or a marker
    // without the field, leaves newer at 5.
    const Case cases[] = {
        {"marker and field", ArchiveBuilder().u8(1, 0).u16(2, 9).bytes(), 9},
        {"field without its marker", ArchiveBuilder().u16(2, 9).bytes(), 5},
        {"marker alone", ArchiveBuilder().u8(1, 3).bytes(), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Marked back;
        back.newer = 5;
        readArchive(c.archive, back);
        EXPECT_EQ(back.newer, c.newer);
    }
    m.claimed = {G2String(u"shown")};
    const std::string text = narrow(m.describe());
    EXPECT_NE(text.find("shown"), std::string::npos) << text;
    // The claimed texts appear plainly in describe, with no *** masking.
    EXPECT_EQ(text.find("***"), std::string::npos) << text;

    // A map that needs its value item under another pairing rule.
    Marked map;
    map.paired = {{2, 20}};
    // Two keys against one value: counts differ, so paired keeps {2: 20}.
    readArchive(ArchiveBuilder().u32s(4, {1, 3}).u32s(5, {10}).bytes(), map);
    EXPECT_EQ(map.paired, (std::map<std::uint32_t, std::uint32_t>{{2, 20}}));
    // Equal counts merge: key 1 is added and key 2's value goes from 20 to 21.
    readArchive(ArchiveBuilder().u32s(4, {1, 2}).u32s(5, {10, 21}).bytes(), map);
    EXPECT_EQ(map.paired, (std::map<std::uint32_t, std::uint32_t>{{1, 10}, {2, 21}}));
    try {
        // Keys with no value item throw kNoItem.
        readArchive(ArchiveBuilder().u32s(4, {1}).bytes(), map);
        FAIL() << "no error";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), G2Archive::kNoItem);
    }
}

// A record whose read step builds what a count it read asks for, as a grid
// expanded from a few packed bytes does.
class Expanding : public G2Record<Expanding> {
public:
    static const G2RecordLayout& recordLayout();
    std::uint32_t cells = 0;
    std::vector<std::uint8_t> grid;
};

// Charges the cell count to the running read before allocating, so an oversized count throws
// G2RangeException before assign tries to reserve that much memory.
void expandGrid(Expanding& e, G2Archive&) {
    G2RecordKit::chargeDecode(e.cells);
    e.grid.assign(e.cells, 0);
}

const G2RecordLayout& Expanding::recordLayout() {
    using C = Expanding;
    using namespace G2RecordKit;
    // The step comes after cells, so it sees the count that was just read.
    static constexpr G2RecordField kFields[] = {uint32<&C::cells>(1), step<nullptr, &expandGrid>()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Expanding", kFields);
    return kLayout;
}

TEST(RecordShapes, NamedFunctionsChargeWhatTheyBuildToTheRead) {
    const auto asking = [](std::uint32_t cells) { return ArchiveBuilder().u32(1, cells).bytes(); };
    Expanding e;
    readArchive(asking(1000), e);
    EXPECT_EQ(e.grid.size(), 1000u);
    // 0x7FFFFFFF cells are more than this small input's budget allows, so the charge throws.
    EXPECT_THROW(readArchive(asking(0x7FFFFFFF), e), G2RangeException);
    // Outside a read nothing is charged.
    G2RecordKit::chargeDecode(std::uint64_t(1) << 40);
}

}  // namespace
}  // namespace OvixTest
