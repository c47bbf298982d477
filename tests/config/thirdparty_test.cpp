// The section of other makers' cameras: the walk over its bound parts, the
// detection window's mask (made by the mask factory, shared by copies, none
// when absent or of an unknown kind), what motion items and zones leave out
// of the binary form, and round trips.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/set/ConfigurationSet.h"
#include "config/thirdparty/GeneralThirdPartyConfig.h"
#include "records/analytics/G2Mask.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Ids = std::vector<std::uint8_t>;
using MotionItem = GeneralThirdPartyConfig::MotionConfig::MotionItem;

// Fills every field from the seed through makeDirty, then binds the section: with ids the category
// type becomes 18 and the ids become its parts; without them it gets 255, the same type a fresh
// section has, and no part list. The binding comes after makeDirty, so two calls with the same
// seed give the same field values whatever ids they bind.
GeneralThirdPartyConfig boundThirdParty(std::optional<Ids> ids, int seed) {
    GeneralThirdPartyConfig section;
    makeDirty(section, GeneralThirdPartyConfig::recordLayout(), seed);
    section.categoryType = ids ? 18 : 255;
    section.subCategories = std::move(ids);
    return section;
}

// The width, 2^40, does not fit in 32 bits, and left may be negative, so a read that cut either
// value to 32 bits would show up. The mask is returned shared so that windows can point at one
// object.
std::shared_ptr<G2Mask> rectangle64(std::int64_t left) {
    auto mask = std::make_shared<G2RectangleMask64>();
    mask->left = left;
    mask->width = 1ull << 40;
    mask->name = u"door";
    return mask;
}

TEST(ConfigThirdParty, OnlyTheBoundPartsTravelInTheBoundOrder) {
    struct Case {
        const char* name;
        std::optional<Ids> ids;
        std::vector<int> tags;
    };
    // Each case lists the root tags the archive must hold, in order. Id 3 matches no part here, so
    // only 1 is written for {3, 1}, and {2, 1} writes 2 before 1, following the bound order rather
    // than the tag order.
    const Case cases[] = {
        {"unbound", std::nullopt, {}},
        {"[2, 1]", Ids{2, 1}, {2, 1}},
        {"unknown ids passed over", Ids{3, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootTags(archiveOf(boundThirdParty(c.ids, 2))), c.tags);
    }
    // A section that was never bound has version 0, category type 255 and no node at all in its
    // tree form.
    const GeneralThirdPartyConfig fresh;
    EXPECT_EQ(fresh.version, 0u);
    EXPECT_EQ(fresh.categoryType, 255);
    EXPECT_TRUE(treeLinesOf(fresh).empty());
    // This archive carries both parts, 1 and 2, filled from seed 2.
    const Bytes all = archiveOf(boundThirdParty(Ids{1, 2}, 2));
    GeneralThirdPartyConfig unbound = boundThirdParty(std::nullopt, 5);
    const GeneralThirdPartyConfig before = unbound;
    // An unbound section reads none of the parts, so reading the full archive must leave all of
    // its seed 5 values in place.
    readArchive(all, unbound);
    EXPECT_TRUE(unbound == before);
    // Bound to {2} alone, the section takes only the PTZ part. Its PTZ must then equal seed 2's,
    // while motion, part 1, keeps seed 5's values.
    GeneralThirdPartyConfig ptz = boundThirdParty(Ids{2}, 5);
    readArchive(all, ptz);
    EXPECT_TRUE(ptz.ptz == boundThirdParty(Ids{}, 2).ptz);
    EXPECT_TRUE(ptz.motion == before.motion);
}

TEST(ConfigThirdParty, AWindowsMaskIsWhatTheFactoryMakesOfItsItem) {
    G2RectangleMask small;
    small.left = 3;
    struct Case {
        const char* name;
        Bytes archive;
        std::uint8_t kind;  // 255: no mask
    };
    const Case cases[] = {
        {"a 32-bit rectangle", ArchiveBuilder().object(5, small).bytes(), G2Mask::kRectangle},
        {"a 64-bit rectangle", ArchiveBuilder().object(5, *rectangle64(-4)).bytes(), G2Mask::kRectangle64},
        {"an unknown kind", ArchiveBuilder().path(5, [](ArchiveBuilder& m) { m.u8(200, 7).u32(1, 1); }).bytes(),
         255},
        {"no kind", ArchiveBuilder().path(5, [](ArchiveBuilder& m) { m.u32(1, 1); }).bytes(), 255},
        {"a damaged mask", ArchiveBuilder().path(5, [](ArchiveBuilder& m) { m.u8(200, 1).u8(1, 1); }).bytes(), 255},
        {"no tag 5", ArchiveBuilder().boolean(1, true).bytes(), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window starts out holding a mask, so every case shows that a read replaces or drops
        // it rather than leaving the old one behind.
        GenericVAWindow window;
        window.window = rectangle64(9);
        readArchive(c.archive, window);
        // An unknown kind, a missing kind, a body the factory cannot read and a missing tag 5 must
        // all end with a null mask.
        if (c.kind == 255) {
            EXPECT_EQ(window.window, nullptr);
        } else {
            ASSERT_NE(window.window, nullptr);
            EXPECT_EQ(window.window->type, c.kind);
        }
    }
    // The 64-bit fields must come back whole: a negative left and a width above 32 bits.
    GenericVAWindow window;
    readArchive(ArchiveBuilder().object(5, *rectangle64(-4)).bytes(), window);
    const auto* read = dynamic_cast<const G2RectangleMask64*>(window.window.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->left, -4);
    EXPECT_EQ(read->width, 1ull << 40);
}

TEST(ConfigThirdParty, AWindowWithoutAMaskWritesNoItemAndNoNode) {
    GenericVAWindow window;
    // The tree form lists the empty PresetNames array, in the order 1, 3, 2, 4. The binary form
    // leaves that empty array out and writes only 1, 3, 2.
    EXPECT_EQ(treeLinesOf(window),
              (std::vector<std::string>{"1 Use BOOL", "3 Threshold UINT16", "2 Sensitivity UINT16",
                                        "4 PresetNames ARRAY[0]"}));
    EXPECT_EQ(rootTags(archiveOf(window)), (std::vector<int>{1, 3, 2}));
    // Tag 5 appears in both forms only once a mask is set; in the tree it is the last node.
    window.window = rectangle64(1);
    EXPECT_EQ(rootTags(archiveOf(window)), (std::vector<int>{1, 3, 2, 5}));
    EXPECT_EQ(treeNodesOf(window).back().path.substr(0, 1), "5");
}

TEST(ConfigThirdParty, CopiedWindowsShareTheMaskUntilOneReads) {
    GenericVAWindow original;
    original.window = rectangle64(1);
    // Both copy construction and assignment keep the same mask pointer.
    GenericVAWindow copy = original;
    GenericVAWindow assigned;
    assigned = original;
    EXPECT_EQ(copy.window.get(), original.window.get());
    EXPECT_EQ(assigned.window.get(), original.window.get());
    // A read into the copy gives it a new mask object instead of writing into the shared one. The
    // original therefore keeps left 1, and the assigned window still points at the original's
    // mask.
    readArchive(ArchiveBuilder().object(5, *rectangle64(2)).bytes(), copy);
    EXPECT_NE(copy.window.get(), original.window.get());
    EXPECT_EQ(assigned.window.get(), original.window.get());
    EXPECT_EQ(dynamic_cast<const G2RectangleMask64&>(*original.window).left, 1);
    EXPECT_EQ(dynamic_cast<const G2RectangleMask64&>(*copy.window).left, 2);
}

TEST(ConfigThirdParty, EmptyWindowListsAndZonesStayOutOfTheBinaryForm) {
    const MotionItem item;
    // A default motion item writes tags 1 and 3 but not the empty window list at 2. Inside the
    // zone at 3 only tags 1, 2 and 3 appear, so the zone's empty array at 4 is left out too.
    EXPECT_EQ(rootTags(archiveOf(item)), (std::vector<int>{1, 3}));
    EXPECT_EQ(tagsAt(archiveOf(item), {3}), (std::vector<int>{1, 2, 3}));
    std::vector<std::string> top;
    // Only nodes without a '/' in their path are top level. All three, the empty list among them,
    // are present in the tree form.
    for (const TreeNode& node : treeNodesOf(item))
        if (node.path.find('/') == std::string::npos) top.push_back(node.line());
    EXPECT_EQ(top, (std::vector<std::string>{"1 Type UINT8", "2 Windows ARRAY[0]", "3 Zone PATH"}));
    EXPECT_EQ(treeLinesOf(GenericVAZone()), (std::vector<std::string>{"1 Use BOOL", "2 Width UINT16",
                                                                      "3 Height UINT16", "4 Zone ARRAY[0]"}));
    EXPECT_EQ(treeLinesOf(TechwinPtzConfig()),
              (std::vector<std::string>{"1 PtzAutoRunMode UINT8", "2 PtzAutoRunActivationTime UINT8",
                                        "3 PtzAutoRunParameter UINT8"}));
}

TEST(ConfigThirdParty, ASetWithoutACategoryListNeverLooksForTheSectionsParts) {
    // The archive holds a PTZ value of 4 under tag 18 but no list of parts for the section.
    const Bytes bytes = ArchiveBuilder()
                            .path(18, [](ArchiveBuilder& s) {
                                s.path(2, [](ArchiveBuilder& p) {
                                    p.path(1, [](ArchiveBuilder& t) { t.u8(1, 4); });
                                });
                            })
                            .bytes();
    ConfigurationSet set;
    readArchive(bytes, set);
    // The category entry of type 18 is read with an empty sub-list, and the section is bound to
    // that empty list. The section therefore never reads the PTZ value, so the auto-run mode stays
    // at its default 0.
    ASSERT_EQ(set.configurationCategory.subCategories.size(), 1u);
    EXPECT_EQ(set.configurationCategory.subCategories[0].type, 18);
    EXPECT_TRUE(set.configurationCategory.subCategories[0].subCategories.empty());
    EXPECT_EQ(set.thirdPartyConfig.categoryType, 18);
    EXPECT_EQ(set.thirdPartyConfig.subCategories, Ids{});
    EXPECT_EQ(set.thirdPartyConfig.ptz.techwin.ptzAutoRunMode, 0);
}

// These helpers give every window at every level a 64-bit mask, so the round trips cover masks;
// empty lists stay empty.
void withMasks(GenericVAWindow& w) { w.window = rectangle64(5); }
void withMaskedWindows(MotionItem& m) {
    for (GenericVAWindow& w : m.windows) withMasks(w);
}
void withMaskedItems(GeneralThirdPartyConfig::MotionConfig& c) {
    for (MotionItem& m : c.motionItems) withMaskedWindows(m);
}

TEST(ConfigThirdParty, RoundTripsThroughEveryForm) {
    const RoundTrip cases[] = {
        roundTrip<GenericVAWindow>("GenericVAWindow", &withMasks),
        roundTrip<GenericVAZone>("GenericVAZone"),
        roundTrip<TechwinPtzConfig>("TechwinPtzConfig"),
        roundTrip<MotionItem>("GeneralThirdPartyConfig::MotionConfig::MotionItem", &withMaskedWindows),
        roundTrip<GeneralThirdPartyConfig::MotionConfig>("GeneralThirdPartyConfig::MotionConfig", &withMaskedItems),
        roundTrip<GeneralThirdPartyConfig::PtzConfig>("GeneralThirdPartyConfig::PtzConfig"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    // The receiver has to be bound before the read, since an unbound section reads no part. Here
    // its ids are set in the other order, {1, 2}, and the section still has to come back equal to
    // the sent one.
    GeneralThirdPartyConfig sent = boundThirdParty(Ids{2, 1}, 3);
    withMaskedItems(sent.motion);
    GeneralThirdPartyConfig back;
    back.subCategories = Ids{1, 2};
    readArchive(archiveOf(sent), back);
    EXPECT_TRUE(back == sent) << describe(back, GeneralThirdPartyConfig::recordLayout());
    GeneralThirdPartyConfig fromXml;
    fromXml.subCategories = sent.subCategories;
    readXml(xmlOf(sent), fromXml);
    EXPECT_TRUE(fromXml == sent) << describe(fromXml, GeneralThirdPartyConfig::recordLayout());
    // Writing the section that was read from XML must give exactly the bytes the original writes.
    EXPECT_EQ(archiveOf(fromXml), archiveOf(sent));
}

}  // namespace
}  // namespace OvixTest
