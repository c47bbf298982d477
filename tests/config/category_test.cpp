// The category list: its archive byte for byte, the pruned copy, the video
// pairs, the path operations, the extra capabilities and hostile nesting.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/set/ConfigLayout.h"
#include "config/set/ConfigurationCategory.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Category = ConfigurationCategory::Category;

// Parses whitespace-separated hexadecimal tokens into bytes, narrowing each value to uint8_t. For
// example "0A FF" gives {10, 255}. Parsing stops quietly at the first token that is not hex, so a
// bad token shortens the result instead of failing.
Bytes hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    unsigned byte = 0;
    while (in >> std::hex >> byte) bytes.push_back(static_cast<std::uint8_t>(byte));
    return bytes;
}

// Renders a category as its type, then its sub-categories in braces, separated by commas, at every
// depth. A category of type 14 holding leaves 1 and 8 gives "14{1,8}". A leaf gives only its
// number. Each sub-category pointer is dereferenced, so no entry may be null.
std::string show(const Category& c) {
    std::string out = std::to_string(c.type);
    if (c.subCategories.empty()) return out;
    out += "{";
    for (std::size_t i = 0; i < c.subCategories.size(); ++i)
        out += (i ? "," : "") + show(*c.subCategories[i]);
    return out + "}";
}

// Joins the renderings of the top-level entries with single spaces, keeping list order. An empty
// list gives "", which the cases below use for "no entries".
std::string show(const std::vector<Category>& list) {
    std::string out;
    for (const auto& c : list) out += (out.empty() ? "" : " ") + show(c);
    return out;
}

// Builds a list by calling addPath once per path, in the order given. The tests compare entry
// order, so the order of the paths here matters.
ConfigurationCategory listOf(std::initializer_list<std::vector<std::uint8_t>> paths) {
    ConfigurationCategory c;
    for (const auto& p : paths) c.addPath(ConfigurationCategory::Path(p));
    return c;
}

// Only the pruned copy's item, as an older peer reads it.
class PrunedOnly : public G2Record<PrunedOnly> {
public:
    // The layout has one field: tag 1, named PrunedCategory, bound to list. Reading a full
    // category archive into this record therefore picks up only the pruned copy. The layout is a
    // function-local static built once.
    static const G2RecordLayout& recordLayout() {
        using C = PrunedOnly;
        using namespace G2RecordKit;
        static constexpr G2RecordField kFields[] = {records<&C::list>(1).named(u"PrunedCategory")};
        static constexpr G2RecordLayout kLayout = layoutOf<C>(u"PrunedOnly", kFields, kConfigRecord);
        return kLayout;
    }
    // Holds whatever the archive carried under tag 1; it stays empty when tag 1 is absent.
    std::vector<Category> list;
};

// Compares the whole archive of the list {14,1}, written under tag 1, against a fixed byte table.
TEST(ConfigCategory, VideoListArchiveByteForByte) {
    ConfigurationCategory c = listOf({{14, 1}});
    const Bytes expected = hex(
        "47 91 56 63 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1E 00 00 00 01 00 00 00 00 00 "
        "28 00 00 00 01 00 82 00 00 00 32 00 00 00 01 07 40 00 00 00 04 00 00 00 01 00 00 00 02 00 00 00 00 00 4A 00 "
        "00 00 01 03 55 00 00 00 01 00 00 00 0E 02 00 00 00 00 00 5F 00 00 00 01 07 6D 00 00 00 04 00 00 00 01 00 00 "
        "00 02 00 00 00 00 00 77 00 00 00 01 03 00 00 00 00 01 00 00 00 01 03 00 F1 00 00 00 8C 00 00 00 01 07 9A 00 "
        "00 00 04 00 00 00 01 00 00 00 02 00 00 00 00 00 A4 00 00 00 01 03 AF 00 00 00 01 00 00 00 0E 02 00 00 00 00 "
        "00 B9 00 00 00 01 07 C7 00 00 00 04 00 00 00 02 00 00 00 02 00 DC 00 00 00 D1 00 00 00 01 03 00 00 00 00 01 "
        "00 00 00 01 03 00 00 00 00 00 E6 00 00 00 01 03 00 00 00 00 01 00 00 00 08 02 01 FC 00 00 00 01 00 00 00 00 "
        "C9 00 00 00 00 00 06 01 00 00 02 01 11 01 00 00 01 00 00 00 00 03 02 1C 01 00 00 01 00 00 00 00 05 01 00 00 "
        "00 00 01 00 00 00 01");
    // Checks the size first, because hex drops everything from an unparsable token onward; a typo
    // would otherwise show up as a confusing byte mismatch.
    ASSERT_EQ(expected.size(), 295u);
    EXPECT_EQ(archiveUnder(1, c), expected);
    // Writing changed the live list itself: entry 14 gained the paired part 8 next to the 1 that
    // was added.
    EXPECT_EQ(show(c.subCategories), "14{1,8}");
}

// For each case the test adds the paths and writes them. It then checks three things: the live
// list after writing, what a reader of only tag 1 sees, and what a full reader gets back.
TEST(ConfigCategory, WritingPairsTheLiveListAndPrunesOnlyTheCopy) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> paths;
        std::string live;    // the live list after writing (what tag 3 holds)
        std::string pruned;  // what tag 1 holds ("" : no tag 1)
    };
    // In the first two cases, writing pairs 1 with 8 and 7 with 2 under entry 14, and the pruned
    // copy keeps only 1 or 2. Under entry 5, part 22 is dropped from the copy, but entry 5 itself
    // stays. The last two cases show that lists without entry 14 and deeper levels pass through
    // unchanged.
    const Case cases[] = {
        {"legacy camera", {{14, 1}}, "14{1,8}", "14{1}"},
        {"current streaming", {{14, 7}}, "14{7,2}", "14{2}"},
        {"network 22 only keeps its entry", {{5, 22}}, "5{22}", "5"},
        {"every pruned part", {{3, 4}, {5, 1}, {5, 25}, {13, 11}, {13, 15}, {13, 2}, {8, 4}, {6, 3}, {6, 1}},
         "3{4} 5{1,25} 13{11,15,2} 8{4} 6{3,1}", "3 5{1} 13{2} 8 6{1}"},
        {"no video entry, nothing paired", {{4, 1}, {12}}, "4{1} 12", "4{1} 12"},
        {"deeper levels stay", {{14, 3, 9, 1}}, "14{3{9{1}}}", "14{3{9{1}}}"},
        {"empty list", {}, "", ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConfigurationCategory c;
        for (const auto& p : tc.paths) c.addPath(ConfigurationCategory::Path(p));
        // The archive is taken before the live list is checked, because the expected live strings
        // hold parts that only writing adds.
        const Bytes bytes = archiveOf(c);
        EXPECT_EQ(show(c.subCategories), tc.live);
        PrunedOnly pruned;
        // The same bytes are read by a reader that knows only tag 1, so this check sees exactly
        // the pruned copy.
        readArchive(bytes, pruned);
        EXPECT_EQ(show(pruned.list), tc.pruned);
        // A fresh full reader gets the paired live list back, not the pruned copy, even though
        // both are in the bytes.
        ConfigurationCategory back;
        readArchive(bytes, back);
        EXPECT_EQ(show(back.subCategories), tc.live);
    }
}

// Only a pruned copy is written here, the way an older peer sends it. Reading it into a full list
// applies the pairing, so 14{2} comes back as 14{2,7}, and the plain entry 3 comes back unchanged.
TEST(ConfigCategory, ReadingTakesThePrunedCopyOnlyWithoutTheList) {
    PrunedOnly old;
    // emplace_back returns the new entry, so sub-category 2 is attached to entry 14 through a
    // shared pointer.
    old.list.emplace_back(14).subCategories.push_back(std::make_shared<Category>(2));
    old.list.emplace_back(3);
    ConfigurationCategory c;
    readArchive(archiveOf(old), c);
    EXPECT_EQ(show(c.subCategories), "14{2,7} 3");

    // Beside the full list the copy is not read.
    const Bytes both = ArchiveBuilder()
                           .count(1, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(1, 9); }); })
                           .count(3, 1, [](ArchiveBuilder& in) { in.path(2, [](ArchiveBuilder& e) { e.u8(1, 4); }); })
                           .bytes();
    // Within each element, item 1 holds the Type: the copy says 9 and the full list says 4, so the
    // result shows which item was read.
    ConfigurationCategory again;
    readArchive(both, again);
    EXPECT_EQ(show(again.subCategories), "4");

    // Neither item: the list stays.
    ConfigurationCategory kept = listOf({{12, 1}});
    // The archive holds only item 2, a boolean. The read takes defaultSetup from it and leaves the
    // entries as they were.
    readArchive(ArchiveBuilder().boolean(2, true).bytes(), kept);
    EXPECT_EQ(show(kept.subCategories), "12{1}");
    EXPECT_TRUE(kept.defaultSetup);
}

// Three entries are present before the read, and none of them survives it. The read replaces the
// list instead of merging into it.
TEST(ConfigCategory, ReadingReplacesTheEntries) {
    ConfigurationCategory c = listOf({{3, 1}, {4, 2}, {5, 3}});
    // Two entries: the first without Type, the second without a list; neither
    // keeps what the old entries held.
    const Bytes bytes = ArchiveBuilder()
                            .count(3, 2,
                                   [](ArchiveBuilder& in) {
                                       // The first element has no item 1, so its Type falls back
                                       // to 0. Its item 2 holds one sub-element whose Type is 9.
                                       in.path(2, [](ArchiveBuilder& e) {
                                           e.count(2, 1, [](ArchiveBuilder& s) {
                                               s.path(2, [](ArchiveBuilder& x) { x.u8(1, 9); });
                                           });
                                       });
                                       // The second element has a Type of 7 and no sub-category
                                       // list, so it renders as a bare 7.
                                       in.path(3, [](ArchiveBuilder& e) { e.u8(1, 7); });
                                   })
                            .bytes();
    readArchive(bytes, c);
    // "0{9} 7" shows the default Type 0, and shows that neither entry kept any of the old parts.
    EXPECT_EQ(show(c.subCategories), "0{9} 7");
}

// Every case starts from values that differ from a fresh ExtraInfo, so the test can tell which
// fields the read set.
TEST(ConfigCategory, ExtraInfoAbsentRules) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool varLen;
        int index;
        bool ipv6;
    };
    // With no item 201, the three fields are left alone. With an empty item, each absent field
    // takes false, -1 or false. These are not the fresh defaults, which the last checks show to be
    // false, 0 and true.
    const Case cases[] = {
        {"no ExtraInfo item", ArchiveBuilder().bytes(), false, 5, false},
        {"empty ExtraInfo item", ArchiveBuilder().path(201, [](ArchiveBuilder&) {}).bytes(), true, -1, false},
        {"all three", ArchiveBuilder()
                          .path(201, [](ArchiveBuilder& in) { in.boolean(2, false).i8(3, 4).boolean(5, true); })
                          .bytes(),
         false, 4, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConfigurationCategory c;
        // These starting values differ from both the fresh defaults and the values an absent field
        // receives.
        c.extraInfo.supportVarLenValidValue = true;
        c.extraInfo.validValueIndex = 5;
        c.extraInfo.supportIPv6 = false;
        readArchive(tc.bytes, c);
        EXPECT_EQ(c.extraInfo.supportVarLenValidValue, tc.varLen);
        EXPECT_EQ(c.extraInfo.validValueIndex, tc.index);
        EXPECT_EQ(c.extraInfo.supportIPv6, tc.ipv6);
    }
    // A default-constructed ExtraInfo has index 0 and IPv6 true, unlike the -1 and false a read
    // gives to an absent field.
    const ConfigurationCategory::ExtraInfo fresh;
    EXPECT_FALSE(fresh.supportVarLenValidValue);
    EXPECT_EQ(fresh.validValueIndex, 0);
    EXPECT_TRUE(fresh.supportIPv6);
}

// Each case builds a list, applies one operation and compares the rendered result. It also checks
// whether defaultSetup survived.
TEST(ConfigCategory, PathOperations) {
    enum Op { kAdd, kRemove, kSync, kPrune, kClear };
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> start;
        Op op;
        std::vector<std::uint8_t> path;
        std::string after;
    };
    // Adding places a new top-level id at the end and never duplicates a path. Removing a path
    // drops every entry with that top-level id. It climbs up through levels that become empty, but
    // a top-level entry stays even when emptied. Syncing appends 7 after a 2 and 1 after an 8,
    // giving 14{2,8,7,1}. Pruning removes 7 and 9 under 14 and 24 under 5.
    const Case cases[] = {
        {"add a new entry at the end", {{3, 1}}, kAdd, {20, 1}, "3{1} 20{1}"},
        {"add below an existing entry", {{3, 1}}, kAdd, {3, 2, 5}, "3{1,2{5}}"},
        {"add what exists", {{3, 1}}, kAdd, {3, 1}, "3{1}"},
        {"remove the only part keeps the entry", {{14, 7}}, kRemove, {14, 7}, "14"},
        {"remove every entry with the id", {{3}, {4}}, kRemove, {3}, "4"},
        {"remove a missing path", {{3, 1}}, kRemove, {3, 2}, "3{1}"},
        {"remove below a missing entry", {{3, 1}}, kRemove, {5, 1}, "3{1}"},
        {"remove climbs while levels empty", {{14, 3, 9, 1}, {14, 4}}, kRemove, {14, 3, 9, 1}, "14{4}"},
        {"remove stops at a level with parts left", {{14, 3, 9, 1}, {14, 3, 8}}, kRemove, {14, 3, 9, 1},
         "14{3{8}}"},
        {"sync both pairs both ways", {{14, 2}, {14, 8}}, kSync, {}, "14{2,8,7,1}"},
        {"sync without video", {{13, 2}}, kSync, {}, "13{2}"},
        {"prune", {{14, 1}, {14, 7}, {14, 9}, {5, 24}}, kPrune, {}, "14{1} 5"},
        {"clear", {{14, 1}}, kClear, {}, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConfigurationCategory c;
        for (const auto& p : tc.start) c.addPath(ConfigurationCategory::Path(p));
        // defaultSetup is set only after building, so the check below measures the operation
        // alone.
        c.defaultSetup = true;
        switch (tc.op) {
            case kAdd: c.addPath(ConfigurationCategory::Path(tc.path)); break;
            case kRemove: c.removePath(ConfigurationCategory::Path(tc.path)); break;
            case kSync: c.syncLegacyVideo(); break;
            case kPrune: c.pruneForLegacy(); break;
            case kClear: c.clear(); break;
        }
        EXPECT_EQ(show(c.subCategories), tc.after);
        // Only clear resets defaultSetup; every other operation leaves it true.
        EXPECT_EQ(c.defaultSetup, tc.op != kClear);
    }
}

// Adding path {5} after {5,1,2} adds nothing new, so there is a single entry 5 holding 1{2}. has
// and find look at top-level ids only, while contains follows a whole path.
TEST(ConfigCategory, LookupsAndEquality) {
    ConfigurationCategory c = listOf({{5, 1, 2}, {5}, {14, 7}});
    EXPECT_TRUE(c.has(5));
    EXPECT_FALSE(c.has(6));
    EXPECT_EQ(c.find(14)->type, 14);
    EXPECT_TRUE(c.contains({5, 1, 2}));
    EXPECT_FALSE(c.contains({5, 2}));
    // An empty path is never contained.
    EXPECT_FALSE(c.contains({}));
    EXPECT_EQ(c.find(5)->findSubCategory(3), nullptr);
    // subCategory creates the missing sub-category and returns it. A later findSubCategory returns
    // that same object, not a copy.
    const auto made = c.find(5)->subCategory(3);
    EXPECT_EQ(c.find(5)->findSubCategory(3), made.get());

    // Equality compares content in order: 5{1,2} differs from 5{2,1}, but it equals a separately
    // built 5{1,2} whose objects are distinct.
    const ConfigurationCategory ab = listOf({{5, 1}, {5, 2}});
    const ConfigurationCategory ba = listOf({{5, 2}, {5, 1}});
    EXPECT_FALSE(ab.subCategories[0] == ba.subCategories[0]);
    EXPECT_TRUE(ab.subCategories[0] == listOf({{5, 1}, {5, 2}}).subCategories[0]);

    // A copy shares the sub-category objects with its source.
    const Category copy = ab.subCategories[0];
    // Both copies point at the same object, so changing a sub-category through the copy also
    // changes the source.
    EXPECT_EQ(copy.subCategories[0].get(), ab.subCategories[0].subCategories[0].get());
}

// The tree form has no PrunedCategory node. Reading the XML back gives the paired list.
TEST(ConfigCategory, TreeFormHasNoPrunedCopyAndReadsBack) {
    ConfigurationCategory c = listOf({{14, 1}, {3}});
    const auto lines = treeLinesOf(c);
    for (const auto& line : lines) EXPECT_EQ(line.find("PrunedCategory"), std::string::npos) << line;
    ConfigurationCategory back;
    readXml(xmlOf(c), back);
    EXPECT_EQ(show(back.subCategories), "14{1,8} 3");
    // back equals c, so writing the XML also paired c's own list into 14{1,8}.
    EXPECT_TRUE(back.subCategories == c.subCategories);
}

// nest writes Type 1 and, while depth remains, an item 2 holding exactly one sub-element. The
// result is an entry nested 200 levels deep. The read must throw G2Exception rather than follow
// the nesting down.
TEST(ConfigCategory, DeepNestingStopsAtTheDepthLimit) {
    // An entry whose sub-categories nest 200 levels deep.
    std::function<void(ArchiveBuilder&, int)> nest = [&](ArchiveBuilder& in, int depth) {
        in.u8(1, 1);
        if (depth == 0) return;
        in.count(2, 1, [&](ArchiveBuilder& list) { list.path(2, [&](ArchiveBuilder& e) { nest(e, depth - 1); }); });
    };
    const Bytes bytes =
        ArchiveBuilder().count(3, 1, [&](ArchiveBuilder& list) { list.path(2, [&](ArchiveBuilder& e) { nest(e, 200); }); }).bytes();
    // Reading into a fresh object means the exception comes from the depth of the data alone.
    ConfigurationCategory c;
    EXPECT_THROW(readArchive(bytes, c), G2Exception);

    // Many elements claimed and not there do not make the read build them.
    const Bytes claims = ArchiveBuilder().count(3, 4000000).bytes();
    // The archive has only a count of 4,000,000 for item 3 and no element bytes, and the read is
    // expected to throw.
    ConfigurationCategory d;
    EXPECT_THROW(readArchive(claims, d), G2Exception);
}

}  // namespace
}  // namespace OvixTest
