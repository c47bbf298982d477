// The valid-value tree: its read rules (array bounds, dependent lists,
// sub-nodes shared as array elements, value bytes), references, copies, the
// condition record and the conversion of the video branch.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/set/ConfigurationCategory.h"
#include "config/set/SetupValidValue.h"
#include "core/object/G2Exception.h"
#include "records/AllocationCounting.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Node = G2SetupValidValue::Node;
using Value = G2SetupValidValue::Value;

// Builds a new shared node that carries only the given key, valid type and description. Every
// other field keeps its default, so a test sets only what it checks.
Node node(std::uint8_t key, std::uint8_t validType = 0, const char16_t* description = u"") {
    auto n = std::make_shared<G2SetupValidValue>();
    n->key = key;
    n->validType = validType;
    n->description = description;
    return n;
}

// Appends the child pointer itself to the parent's sub-nodes, with no copy, and returns it so that
// calls nest into a path. For example, under(under(video, node(7)), node(1)) builds video/7/1.
Node under(const Node& parent, Node child) {
    parent->subNode.push_back(child);
    return child;
}

// Collects the keys in list order, so tests can compare the shape of a level as one key sequence.
std::vector<std::uint8_t> keysOf(const std::vector<Node>& list) {
    std::vector<std::uint8_t> keys;
    for (const auto& n : list) keys.push_back(n->key);
    return keys;
}

// The writer emits tag 10 with the array bounds only when the node has array elements, and a read
// takes the bounds only from such an archive.
TEST(ConfigValidValue, ArrayBoundsAreReadOnlyWithArrayElements) {
    G2SetupValidValue sent;
    sent.arrayMinCount = 3;
    sent.arrayMaxCount = 4;
    // Tree form: tag 10 is an empty node; the bounds it carries are not taken.
    G2SetupValidValue fromTree;
    // Sentinel bounds that the sent record never holds, so any value taken from the archive would
    // show.
    fromTree.arrayMinCount = 9;
    fromTree.arrayMaxCount = 8;
    readXml(xmlOf(sent), fromTree);
    EXPECT_EQ(fromTree.arrayMinCount, 9u);
    EXPECT_EQ(fromTree.arrayMaxCount, 8u);
    // Binary form: no tag 10 at all.
    G2SetupValidValue fromBinary = fromTree;
    readArchive(archiveOf(sent), fromBinary);
    EXPECT_EQ(fromBinary.arrayMinCount, 9u);
    // With an element both are read.
    sent.arrayValue.push_back(node(1));
    G2SetupValidValue withArray = fromTree;
    readArchive(archiveOf(sent), withArray);
    EXPECT_EQ(withArray.arrayMinCount, 3u);
    EXPECT_EQ(withArray.arrayMaxCount, 4u);
}

// The dependent values (tag 22) and the dependent nodes (tag 23) are written only when both lists
// have the same length. Three values against two nodes writes neither.
TEST(ConfigValidValue, DependentListsTravelOnlyInPairs) {
    G2SetupValidValue unequal;
    unequal.dependentKey = 5;
    for (int i = 0; i < 3; ++i) unequal.dependentValue.push_back(std::make_shared<Value>(1, u"v"));
    for (int i = 0; i < 2; ++i) unequal.dependentValidValue.push_back(node(i));
    const std::vector<int> tags = tagsAt(archiveOf(unequal));
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 22), 0);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 23), 0);

    // Three values and two nodes arrive: both lists are emptied.
    const auto values = [](int n) {
        // Fills a list with n identical values under consecutive tags starting at 2. For n = 3 the
        // tags are 2, 3 and 4.
        return [n](ArchiveBuilder& list) {
            for (int i = 0; i < n; ++i) list.object(static_cast<std::uint8_t>(2 + i), Value(1, u"v"));
        };
    };
    const auto nodes = [](int n) {
        return [n](ArchiveBuilder& list) {
            for (int i = 0; i < n; ++i) list.object(static_cast<std::uint8_t>(2 + i), G2SetupValidValue());
        };
    };
    // Starts as a copy of the unequal record, so empty lists show the read cleared them rather
    // than never filling them.
    G2SetupValidValue read = unequal;
    readArchive(ArchiveBuilder().count(22, 3, values(3)).count(23, 2, nodes(2)).bytes(), read);
    EXPECT_TRUE(read.dependentValue.empty());
    EXPECT_TRUE(read.dependentValidValue.empty());
    EXPECT_EQ(read.dependentKey, 0);  // absent: 0
    // Tag 21 and the reference index are both absent, so both fall back: the key to 0 and the
    // index to -1.
    EXPECT_EQ(read.referenceIndex, -1);

    G2SetupValidValue paired;
    // Two values and two nodes are kept together, and tag 21 sets the dependent key to 4.
    readArchive(ArchiveBuilder().count(22, 2, values(2)).count(23, 2, nodes(2)).u8(21, 4).bytes(), paired);
    EXPECT_EQ(paired.dependentValue.size(), 2u);
    EXPECT_EQ(paired.dependentValidValue.size(), 2u);
    EXPECT_EQ(paired.dependentKey, 4);
}

// On read, an array node with no elements of its own takes its sub-nodes as its elements. Elements
// it already has stop this, and a node of any other type is never given elements.
TEST(ConfigValidValue, ArrayNodesShareTheirSubNodesAsElements) {
    struct Case {
        const char* name;
        std::uint8_t validType;
        int arrayElements;
        std::size_t arrayAfter;
        bool shared;
    };
    const Case cases[] = {
        {"array node without elements", G2SetupValidValue::kArrayNode, 0, 3, true},
        {"array node with elements of its own", G2SetupValidValue::kArrayNode, 1, 1, false},
        {"another node", 3, 0, 0, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        G2SetupValidValue sent;
        sent.validType = tc.validType;
        for (int i = 0; i < 3; ++i) sent.subNode.push_back(node(static_cast<std::uint8_t>(i + 1)));
        for (int i = 0; i < tc.arrayElements; ++i) sent.arrayValue.push_back(node(9));
        G2SetupValidValue back;
        readArchive(archiveOf(sent), back);
        ASSERT_EQ(back.arrayValue.size(), tc.arrayAfter);
        if (tc.shared) {
            // Compares raw pointers, so this checks that element and sub-node are the same object,
            // not merely equal.
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back.arrayValue[i].get(), back.subNode[i].get());
        }
    }
}

// A plain element is returned as is. A reference element is replaced once by the element at its
// index. An index outside the list, on either the call or the reference, gives null.
TEST(ConfigValidValue, ArrayValueAtFollowsOneReference) {
    G2SetupValidValue array;
    array.arrayValue = {node(10), node(11), node(12, G2SetupValidValue::kReferenceNode),
                        node(13, G2SetupValidValue::kReferenceNode), node(14, G2SetupValidValue::kReferenceNode)};
    array.arrayValue[2]->referenceIndex = 0;
    array.arrayValue[3]->referenceIndex = 7;   // outside the list
    // Element 4 points at element 2, which is itself a reference. The result is element 2 (key
    // 12), not element 0.
    array.arrayValue[4]->referenceIndex = 2;   // to another reference: one step only
    EXPECT_EQ(array.arrayValueAt(1)->key, 11);
    EXPECT_EQ(array.arrayValueAt(2)->key, 10);
    EXPECT_EQ(array.arrayValueAt(3), nullptr);
    EXPECT_EQ(array.arrayValueAt(4)->key, 12);
    // Index 5 is one past the end and -1 is below the start; both give null rather than an
    // element.
    EXPECT_EQ(array.arrayValueAt(5), nullptr);
    EXPECT_EQ(array.arrayValueAt(-1), nullptr);
}

// A value with no bytes writes only tags 1 and 2. Tag 3 appears once bytes are held, and a read
// replaces the bytes rather than adding to them.
TEST(ConfigValidValue, ValueBytesAreReplacedAndWrittenOnlyWhenHeld) {
    Value empty(3, u"name");
    EXPECT_EQ(tagsAt(archiveOf(empty)), (std::vector<int>{1, 2}));

    const Bytes withBytes = ArchiveBuilder().u8(1, 2).binary(3, {1, 2, 3}).bytes();
    Value v;
    readArchive(withBytes, v);
    // The second read of the same archive still leaves three bytes; appending would have left six.
    readArchive(withBytes, v);
    EXPECT_EQ(v.value, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(v.isEmpty);
    EXPECT_EQ(tagsAt(archiveOf(v)), (std::vector<int>{1, 2, 3}));

    // A present item without bytes changes nothing.
    readArchive(ArchiveBuilder().binary(3, {}).bytes(), v);
    EXPECT_EQ(v.value.size(), 3u);
    Value fresh;
    readArchive(ArchiveBuilder().binary(3, {}).bytes(), fresh);
    EXPECT_TRUE(fresh.isEmpty);

    // Through the tree form too.
    Value back;
    readXml(xmlOf(v), back);
    EXPECT_EQ(back.value, v.value);
    EXPECT_FALSE(back.isEmpty);
}

// The value's bytes are sized by their item only once it is a BINARY item:
// a nested level's size is a link the archive checks only when it is
// followed, so one that claims 64 MiB is refused before anything that large
// is allocated, and the value keeps its bytes.
TEST(ConfigValidValue, AValueItemOfAnotherTypeIsRefusedBeforeItsSizeIsTrusted) {
    // The nested level under tag 3 claims 64u << 20 = 67,108,864 bytes, where a BINARY item is
    // expected.
    const Bytes nested = withPathSize(ArchiveBuilder().path(3, [](ArchiveBuilder&) {}).bytes(), 3, 64u << 20);
    Value v;
    v.value = {1, 2, 3};
    v.isEmpty = false;
    int code = 0;
    // Counts allocations of at least 1 << 20 bytes while the read runs. The exception is caught
    // here, so the checks below still run.
    const std::size_t large = allocationsOfAtLeast(1 << 20, [&] {
        try {
            readArchive(nested, v);
        } catch (const G2Exception& e) {
            code = e.code();
        }
    });
    EXPECT_EQ(code, G2Archive::kTypeMismatch);
    EXPECT_EQ(large, 0u);
    EXPECT_EQ(v.value, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A copy into a parent shares the source's children and copies its value bytes. With the second
// argument true, the value bytes move instead.
TEST(ConfigValidValue, CopiesShareChildrenAndMoveSwapsValues) {
    G2SetupValidValue source;
    source.key = 4;
    source.minValue = Value(1, u"min");
    source.minValue.value = {7};
    source.minValue.isEmpty = false;
    source.subNode.push_back(node(1));
    G2SetupValidValue parent;
    // With false the source is copied, so parent and source end up pointing at the same grandchild
    // node.
    parent.addSubNode(source, false);
    EXPECT_EQ(parent.subNode[0]->subNode[0].get(), source.subNode[0].get());
    EXPECT_EQ(parent.subNode[0]->minValue.value, source.minValue.value);

    // With true the value bytes go to the new element, and the source's value is left empty and
    // flagged empty. Its key 4 is still carried over.
    parent.addArrayValue(source, true);
    EXPECT_EQ(parent.arrayValue[0]->minValue.value, (std::vector<std::uint8_t>{7}));
    EXPECT_TRUE(source.minValue.value.empty());
    EXPECT_TRUE(source.minValue.isEmpty);
    EXPECT_EQ(parent.arrayValue[0]->key, 4);
}

// The condition round-trips through the binary form. Its top-level tree nodes have no key names,
// and a read of an empty archive leaves every field as it was.
TEST(ConfigValidValue, ConditionCarriesItsValuesUnderEmptyKeys) {
    G2SetupValidValueCondition c;
    c.conditionCode = 300;
    c.conditionKey = 7;
    c.conditionValue = -5;
    c.validValue.key = 14;
    G2SetupValidValueCondition back;
    readArchive(archiveOf(c), back);
    EXPECT_TRUE(back == c);
    for (const auto& n : treeNodesOf(c)) {
        if (n.path.find('/') == std::string::npos) {
            EXPECT_EQ(n.key, "") << n.line();
        }
    }
    G2SetupValidValueCondition kept = c;
    readArchive(ArchiveBuilder().bytes(), kept);
    EXPECT_TRUE(kept == c);
}

// A set's tree whose video branch has the current layout: 14 / 7 / 1 / [0] / 12.
struct CurrentTree {
    G2SetupValidValue root;
    // Wraps root in a shared pointer whose deleter does nothing, so under() can append to the
    // member without owning it. Root is declared first, so it exists before this initializer runs.
    Node video = under(std::shared_ptr<G2SetupValidValue>(&root, [](G2SetupValidValue*) {}), node(14));
    // The node 12 under camera 0's element, kept so tests can tell a copy from the node itself.
    Node streams;
    // Element 0 of the array under 14/8/1, kept to check that conversion does not change its key.
    Node camera;
    CurrentTree() {
        // Builds 14/7/1 as an array node with one element of key 0, and that element's node 12
        // holds the streams.
        Node cameras = under(under(video, node(7)), node(1, G2SetupValidValue::kArrayNode));
        cameras->arrayValue.push_back(node(0));
        streams = under(cameras->arrayValue[0], node(12, 0, u"streams of camera 0"));
        // A second branch, 14/8/1, is also an array node, with the camera as its one element.
        Node cameraArray = under(under(video, node(8)), node(1, G2SetupValidValue::kArrayNode));
        camera = node(0, 0, u"camera 0");
        cameraArray->arrayValue.push_back(camera);
    }
};

// Builds a category set from byte paths; {14, 7} names node 7 under node 14.
ConfigurationCategory categoriesOf(std::initializer_list<std::vector<std::uint8_t>> paths) {
    ConfigurationCategory c;
    for (const auto& p : paths) c.addPath(ConfigurationCategory::Path(p));
    return c;
}

// Writing with categories 14/7 and 14/8 adds the legacy nodes 2 (Streaming) and 1 (camera) after
// the current ones. The legacy nodes are filled from copies of the current nodes.
TEST(ConfigValidValue, WritingAddsTheLegacyVideoNodes) {
    CurrentTree t;
    t.root.syncLegacyVideoNodes(categoriesOf({{14, 7}, {14, 8}}), G2SetupValidValue::LegacyVideo::kForWriting);
    ASSERT_EQ(keysOf(t.video->subNode), (std::vector<std::uint8_t>{7, 8, 2, 1}));
    const Node streaming = t.video->subNode[2];
    EXPECT_EQ(streaming->description, G2String(u"Streaming"));
    ASSERT_EQ(streaming->subNode.size(), 1u);
    EXPECT_EQ(streaming->subNode[0]->description, G2String(u"streams of camera 0"));
    // The streaming branch holds a copy of camera 0's streams node, not the shared node itself.
    EXPECT_NE(streaming->subNode[0].get(), t.streams.get());  // a copy
    const Node camera = t.video->subNode[3];
    EXPECT_EQ(camera->key, 1);
    EXPECT_EQ(camera->description, G2String(u"camera 0"));
    EXPECT_EQ(t.camera->key, 0);  // the source keeps its key

    // Again: both halves exist, nothing more.
    t.root.syncLegacyVideoNodes(categoriesOf({{14, 7}, {14, 8}}), G2SetupValidValue::LegacyVideo::kForWriting);
    EXPECT_EQ(t.video->subNode.size(), 4u);
}

// A legacy node is added only when a matching category is present and every node on its source
// path exists. A category naming a legacy key also works: 14/2 adds only node 2, and 14/1 adds
// only node 1.
TEST(ConfigValidValue, ConversionsNeedTheirCategoryAndEveryNodeOnTheWay) {
    struct Case {
        const char* name;
        std::function<void(CurrentTree&)> change;
        std::vector<std::vector<std::uint8_t>> categories;
        std::vector<std::uint8_t> keysAfter;
    };
    const Case cases[] = {
        {"streaming only", nullptr, {{14, 2}}, {7, 8, 2}},
        {"camera only", nullptr, {{14, 1}}, {7, 8, 1}},
        {"no video category", nullptr, {{13, 7}}, {7, 8}},
        {"no array element", [](CurrentTree& t) { t.video->subNode[0]->subNode[0]->arrayValue.clear(); }, {{14, 7}},
         {7, 8}},
        {"reference out of range",
         [](CurrentTree& t) {
             // Makes the only element a reference to index 3 in a one-element list, so the path to
             // node 12 breaks.
             auto& e = t.video->subNode[0]->subNode[0]->arrayValue;
             e[0]->validType = G2SetupValidValue::kReferenceNode;
             e[0]->referenceIndex = 3;
         },
         {{14, 7}}, {7, 8}},
        {"no node 12", [](CurrentTree& t) { t.streams->key = 13; }, {{14, 7}}, {7, 8}},
        {"no node 1 under 8", [](CurrentTree& t) { t.video->subNode[1]->subNode.clear(); }, {{14, 8}}, {7, 8}},
        {"a null child on the way", [](CurrentTree& t) { t.video->subNode[0]->subNode[0] = nullptr; }, {{14, 7}},
         {7, 8}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CurrentTree t;
        // A null change means the tree is left in its current layout.
        if (tc.change) tc.change(t);
        ConfigurationCategory c;
        for (const auto& p : tc.categories) c.addPath(ConfigurationCategory::Path(p));
        t.root.syncLegacyVideoNodes(c, G2SetupValidValue::LegacyVideo::kForWriting);
        EXPECT_EQ(keysOf(t.video->subNode), tc.keysAfter);
    }
    // After reading, a tree with no node 14 is left untouched even though a video category is
    // bound.
    G2SetupValidValue noVideo;
    noVideo.subNode.push_back(node(13));
    noVideo.syncLegacyVideoNodes(categoriesOf({{14, 7}}), G2SetupValidValue::LegacyVideo::kAfterReading);
    EXPECT_EQ(keysOf(noVideo.subNode), (std::vector<std::uint8_t>{13}));
}

// Reading a tree with legacy nodes 2/12 and 1 appends current nodes 7 and 8 after them and names
// the new nodes. The streams node is shared rather than copied, so its renames also show under the
// legacy node.
TEST(ConfigValidValue, ReadingAddsCurrentVideoNodesAndNamesTheSharedStreams) {
    G2SetupValidValue root;
    const Node video = node(14);
    root.subNode.push_back(video);
    const Node legacyStreaming = under(video, node(2, 0, u"legacy streaming"));
    const Node streams = under(legacyStreaming, node(12));
    // Three stream elements, the third of which refers back to the first.
    streams->arrayValue = {node(0), node(1), node(2, G2SetupValidValue::kReferenceNode)};
    streams->arrayValue[2]->referenceIndex = 0;
    const Node legacyCamera = under(video, node(1, 0, u"legacy camera"));

    root.syncLegacyVideoNodes(categoriesOf({{14, 2}, {14, 1}}), G2SetupValidValue::LegacyVideo::kAfterReading);
    ASSERT_EQ(keysOf(video->subNode), (std::vector<std::uint8_t>{2, 1, 7, 8}));

    const Node streaming = video->subNode[2];
    EXPECT_EQ(streaming->description, G2String(u"Streaming"));
    const Node cameras = streaming->subNode.at(0);
    EXPECT_EQ(cameras->key, 1);
    EXPECT_EQ(cameras->validType, G2SetupValidValue::kArrayNode);
    EXPECT_EQ(cameras->description, G2String(u"Cameras"));
    const Node camera0 = cameras->arrayValue.at(0);
    EXPECT_EQ(camera0->key, 1);
    EXPECT_EQ(camera0->description, G2String(u"Camera 0"));
    // The renames reach the legacy node through the shared child; element 2
    // refers to element 0, which is named twice and keeps the last name.
    EXPECT_EQ(camera0->findSubNode(12).get(), streams.get());
    EXPECT_EQ(streams->description, G2String(u"Streams"));
    EXPECT_EQ(streams->arrayValue[0]->description, G2String(u"Stream 2"));
    EXPECT_EQ(streams->arrayValue[1]->description, G2String(u"Stream 1"));
    EXPECT_EQ(legacyStreaming->description, G2String(u"legacy streaming"));

    const Node current = video->subNode[3];
    EXPECT_EQ(current->key, 8);
    EXPECT_EQ(current->description, G2String(u"Camera"));
    const Node cameraArray = current->subNode.at(0);
    EXPECT_EQ(cameraArray->description, G2String(u"Camera"));
    EXPECT_EQ(cameraArray->validType, G2SetupValidValue::kArrayNode);
    EXPECT_EQ(cameraArray->arrayValue.at(0)->key, 1);
    EXPECT_EQ(cameraArray->arrayValue.at(0)->description, G2String(u"Camera"));
    EXPECT_EQ(legacyCamera->description, G2String(u"legacy camera"));
}

// Each level is an array node holding one sub-node in tag 9's list. An array node without elements
// shares its sub-node as an element, so writing it out writes each child twice.
TEST(ConfigValidValue, HostileTreesAreRefused) {
    // Array nodes nested 30 deep, each with one sub-node: written back, every
    // level would write its child twice.
    std::function<void(ArchiveBuilder&, int)> chain = [&](ArchiveBuilder& in, int depth) {
        // Tag 2 carries the valid type, here the array-node type.
        in.u8(2, G2SetupValidValue::kArrayNode);
        if (depth == 0) return;
        in.count(9, 1, [&](ArchiveBuilder& list) { list.path(2, [&](ArchiveBuilder& e) { chain(e, depth - 1); }); });
    };
    ArchiveBuilder doubling;
    // Thirty levels below the root would be written 2^31 - 1 times in total, and the read refuses
    // this with a range exception.
    chain(doubling, 30);
    G2SetupValidValue a;
    EXPECT_THROW(readArchive(doubling.bytes(), a), G2RangeException);

    // A plain chain deeper than records may nest.
    std::function<void(ArchiveBuilder&, int)> deep = [&](ArchiveBuilder& in, int depth) {
        // Tag 1 carries a key. With no array nodes nothing doubles, so only the depth of 100 is
        // refused.
        in.u8(1, 1);
        if (depth == 0) return;
        in.count(9, 1, [&](ArchiveBuilder& list) { list.path(2, [&](ArchiveBuilder& e) { deep(e, depth - 1); }); });
    };
    ArchiveBuilder tooDeep;
    deep(tooDeep, 100);
    G2SetupValidValue b;
    EXPECT_THROW(readArchive(tooDeep.bytes(), b), G2Exception);

    // A shallow array chain reads and writes back.
    ArchiveBuilder shallow;
    chain(shallow, 5);
    G2SetupValidValue c;
    readArchive(shallow.bytes(), c);
    // Six levels (depth 5 down to 0): level k is written 2^k times, so the total is 1 + 2 + 4 + 8
    // + 16 + 32 = 63.
    EXPECT_EQ(c.writtenNodes, 63u);
    G2SetupValidValue d;
    // Reading back the written form of the shallow chain must succeed without throwing.
    readArchive(archiveOf(c), d);
}

}  // namespace
}  // namespace OvixTest
