/*
 * Defines the archive layouts of the valid-value tree, node lookup and copy helpers, and the
 * conversion of the video branch between its legacy and current parts. Reading a node ends with
 * afterRead, which runs once all the node's items are read. It empties unpaired dependent lists,
 * fills an array node's elements from its sub-nodes, and totals writtenNodes from the children's
 * own totals, refusing trees past kMaxWrittenNodes. Copies made here are shallow, so converted
 * nodes share their descendants with the nodes they were built from.
 */
#include "config/set/SetupValidValue.h"

#include <utility>

#include "config/set/ConfigLayout.h"
#include "config/set/ConfigurationCategory.h"
#include "core/object/G2Exception.h"
#include "core/record/G2DecodeBudget.h"

namespace Ovix {

namespace {

using Node = G2SetupValidValue::Node;
using Value = G2SetupValidValue::Value;

// Shared children written twice (sub-nodes that are also array elements)
// double what a subtree writes at every level; a tree read from outside
// that would write more nodes than this is refused.
constexpr std::uint64_t kMaxWrittenNodes = 1u << 20;

// Category id of the video branch among the root's children. syncLegacyVideoNodes looks it up and
// tests the pairs {14, part}.
constexpr std::uint8_t kVideo = 14;

// The Value item is written only while isEmpty is false, that is, once bytes were read or isEmpty
// was cleared.
bool hasValueBytes(const Value& v) { return !v.isEmpty; }

// A missing, failing or empty item 3 returns early, so value and isEmpty keep what they held
// before the read. Only a non-empty block replaces the bytes and clears isEmpty.
void readValueBytes(Value& v, G2Archive& archive) {
    std::vector<std::uint8_t> bytes;
    if (!G2RecordKit::readBinaryItem(archive, 3, bytes, u"G2SetupValidValue::Value::read()") || bytes.empty()) return;
    v.value = std::move(bytes);
    v.isEmpty = false;
}

// True only when item 10 is present and holds at least one element. Both count readers below
// depend on it.
bool hasArrayElements(G2Archive& archive) { return archive.hasItem(10) && archive.readArrayCount(10) >= 1; }

// With no array elements, item 11 is not read and arrayMinCount keeps its prior value, which is 0
// on a new node. readArrayMax does the same with item 12 and arrayMaxCount.
void readArrayMin(G2SetupValidValue& node, G2Archive& archive) {
    if (hasArrayElements(archive)) archive.readUInt32(11, node.arrayMinCount);
}

void readArrayMax(G2SetupValidValue& node, G2Archive& archive) {
    if (hasArrayElements(archive)) archive.readUInt32(12, node.arrayMaxCount);
}

// Items 22 and 23 are written only when both lists have the same length.
bool dependentsPaired(const G2SetupValidValue& node) {
    return node.dependentValue.size() == node.dependentValidValue.size();
}

// A null child counts as one written node. Any other child adds its own total, which its read
// computed before the parent's afterRead runs.
std::uint64_t writtenBy(const std::vector<Node>& list) {
    std::uint64_t n = 0;
    for (const auto& child : list) n += child ? child->writtenNodes : 1;
    return n;
}

// Unpaired dependent lists are emptied together, so the index pairing holds after every read.
void afterRead(G2SetupValidValue& node, G2Archive&) {
    if (!dependentsPaired(node)) {
        node.dependentValue.clear();
        node.dependentValidValue.clear();
    }
    // An array node that arrived with sub-nodes but no elements takes the same shared nodes as its
    // elements. This runs before counting, so those children count once in each list.
    if (node.validType == G2SetupValidValue::kArrayNode && !node.subNode.empty() && node.arrayValue.empty())
        node.arrayValue = node.subNode;
    // Example: a node whose two leaf sub-nodes were copied into arrayValue, with no dependents,
    // totals 1 + 2 + 2 = 5.
    node.writtenNodes =
        1 + writtenBy(node.subNode) + writtenBy(node.arrayValue) + writtenBy(node.dependentValidValue);
    // The limit is 1,048,576 nodes. A larger total throws out of the read.
    if (node.writtenNodes > kMaxWrittenNodes)
        throw G2RangeException(u"G2SetupValidValue: tree too large", 0, static_cast<std::int32_t>(kMaxWrittenNodes),
                               -1);
}

// Shallow copy: scalars and values are copied, but every child pointer is shared with the source.
// The source must not be null.
Node copyOf(const Node& source) { return std::make_shared<G2SetupValidValue>(*source); }

// Null-tolerant lookup, so a chain of calls yields null as soon as one step is missing.
Node child(const Node& node, std::uint8_t key) { return node ? node->findSubNode(key) : nullptr; }

// Builds legacy part 2 from current part 7. The path video, 7, 1, then the first array element
// (reference resolved), then 12, gives the streams node. A copy of it goes under a new node keyed
// 2 and named Streaming.
Node legacyStreaming(const Node& video) {
    Node source = child(child(video, 7), 1);
    source = source ? child(source->arrayValueAt(0), 12) : nullptr;
    if (!source) return nullptr;
    auto node = std::make_shared<G2SetupValidValue>();
    node->key = 2;
    node->description = G2String(u"Streaming");
    node->subNode.push_back(copyOf(source));
    return node;
}

// Builds legacy part 1 from current part 8: the first element of video, 8, 1 is copied and rekeyed
// 1.
Node legacyCamera(const Node& video) {
    Node source = child(child(video, 8), 1);
    source = source ? source->arrayValueAt(0) : nullptr;
    if (!source) return nullptr;
    Node node = copyOf(source);
    node->key = 1;
    return node;
}

// A current node: key, description, and an array of one camera that is a
// copy of the legacy node.
Node currentOf(const Node& legacy, std::uint8_t key, const char16_t* description, const char16_t* arrayDescription,
               const char16_t* cameraDescription) {
    // Rekeying and renaming the copy leaves the legacy node's own key and description unchanged.
    Node camera = copyOf(legacy);
    camera->key = 1;
    camera->description = G2String(cameraDescription);
    auto cameras = std::make_shared<G2SetupValidValue>();
    cameras->key = 1;
    cameras->validType = G2SetupValidValue::kArrayNode;
    cameras->description = G2String(arrayDescription);
    cameras->arrayValue.push_back(camera);
    auto node = std::make_shared<G2SetupValidValue>();
    node->key = key;
    node->description = G2String(description);
    node->subNode.push_back(cameras);
    return node;
}

// Builds current part 7 from legacy part 2, which becomes camera 0 of the Cameras array.
Node currentStreaming(const Node& video) {
    Node legacy = child(video, 2);
    if (!legacy) return nullptr;
    Node node = currentOf(legacy, 7, u"Streaming", u"Cameras", u"Camera 0");
    // The copy shares its children with the legacy node, which shows these
    // names too.
    if (Node streams = node->subNode[0]->arrayValue[0]->findSubNode(12)) {
        streams->description = G2String(u"Streams");
        // Elements are fetched through arrayValueAt, so a reference element renames its target.
        // Example: with elements [A, reference to 0], A is named Stream 0 and then Stream 1.
        for (std::size_t i = 0; i < streams->arrayValue.size(); ++i) {
            Node stream = streams->arrayValueAt(static_cast<std::int64_t>(i));
            if (stream) stream->description.format(u"Stream %d", static_cast<int>(i));
        }
    }
    return node;
}

// Builds current part 8 from legacy part 1, with the copy as the only camera of an array named
// Camera.
Node currentCamera(const Node& video) {
    Node legacy = child(video, 1);
    return legacy ? currentOf(legacy, 8, u"Camera", u"Camera", u"Camera") : nullptr;
}

// Skips null, which each builder returns when its source path is incomplete.
void append(const Node& video, Node node) {
    if (node) video->subNode.push_back(std::move(node));
}

}  // namespace

// Item 3 is read by readValueBytes and written only when hasValueBytes holds. isEmpty is item 0
// and memoryOnly.
const G2RecordLayout& G2SetupValidValue::Value::recordLayout() {
    using C = Value;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::valueType>(1).named(u"ValueType"),
        text<&C::valueName>(2).named(u"ValueName"),
        block<&C::value>(3).named(u"Value").writeEmpty().writtenWhen<&hasValueBytes>().readBy<&readValueBytes>(),
        boolean<&C::isEmpty>(0).memoryOnly().named(u"isEmpty"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"Value", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& G2SetupValidValue::recordLayout() {
    using C = G2SetupValidValue;
    using namespace G2RecordKit;
    // ArrayMinCount and ArrayMaxCount are read only when ArrayValue has elements. ReferenceIndex
    // becomes -1 and DependentKey 0 when absent. The last step runs afterRead after every item
    // above has been read.
    static constexpr G2RecordField kFields[] = {
        uint8<&C::key>(1).named(u"Key"),
        uint8<&C::validType>(2).named(u"ValidType"),
        record<&C::minValue>(3).named(u"MinValue"),
        record<&C::maxValue>(4).named(u"MaxValue"),
        record<&C::increase>(5).named(u"Increase"),
        text<&C::description>(6).named(u"Description"),
        uint32<&C::maxSize>(7).named(u"MaxSize"),
        records<&C::validValue>(8).named(u"ValidValue"),
        records<&C::subNode>(9).named(u"SubNode"),
        records<&C::arrayValue>(10).named(u"ArrayValue"),
        uint32<&C::arrayMinCount>(11).named(u"ArrayMinCount").readBy<&readArrayMin>(),
        uint32<&C::arrayMaxCount>(12).named(u"ArrayMaxCount").readBy<&readArrayMax>(),
        int32<&C::referenceIndex>(13).named(u"ReferenceIndex").absentAs(-1),
        uint8<&C::dependentKey>(21).named(u"DependentKey").absentAs(0),
        records<&C::dependentValue>(22).named(u"DependentValue").writtenWhen<&dependentsPaired>(),
        records<&C::dependentValidValue>(23).named(u"DependentValidValue").writtenWhen<&dependentsPaired>(),
        step<nullptr, &afterRead>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SetupValidValue", kFields, kConfigRecord);
    return kLayout;
}

// Items 1 to 4 carry empty names.
const G2RecordLayout& G2SetupValidValueCondition::recordLayout() {
    using C = G2SetupValidValueCondition;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::conditionCode>(1).named(u""),
        uint8<&C::conditionKey>(2).named(u""),
        int64<&C::conditionValue>(3).named(u""),
        record<&C::validValue>(4).named(u""),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2SetupValidValueCondition", kFields, kConfigRecord);
    return kLayout;
}

// With move, the fields are swapped, so the source ends with this object's former values. Without
// move, it is plain copy assignment.
void G2SetupValidValue::Value::assign(Value& source, bool move) {
    if (move) {
        std::swap(isEmpty, source.isEmpty);
        std::swap(valueType, source.valueType);
        value.swap(source.value);
        std::swap(valueName, source.valueName);
    } else {
        *this = source;
    }
}

// Linear scan in list order that skips null entries. With a duplicate key, the earlier node wins.
G2SetupValidValue::Node G2SetupValidValue::findSubNode(std::uint8_t k) const {
    for (const auto& node : subNode)
        if (node && node->key == k) return node;
    return nullptr;
}

// Example: if element 2 is a reference with referenceIndex 0, index 2 returns element 0. A
// reference whose target is itself a reference returns that target unresolved.
G2SetupValidValue::Node G2SetupValidValue::arrayValueAt(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= arrayValue.size()) return nullptr;
    const Node& node = arrayValue[static_cast<std::size_t>(index)];
    if (!node || node->validType != kReferenceNode) return node;
    const std::int32_t target = node->referenceIndex;
    if (target < 0 || static_cast<std::size_t>(target) >= arrayValue.size()) return nullptr;
    return arrayValue[static_cast<std::size_t>(target)];
}

// Assigning a node to itself returns at once. Only the three values honour move. The description
// and every child list are copied, with the lists sharing their nodes. writtenNodes is carried
// over, so the copy keeps the source's count.
void G2SetupValidValue::assign(G2SetupValidValue& source, bool move) {
    if (&source == this) return;
    key = source.key;
    validType = source.validType;
    minValue.assign(source.minValue, move);
    maxValue.assign(source.maxValue, move);
    increase.assign(source.increase, move);
    description = source.description;
    maxSize = source.maxSize;
    arrayMinCount = source.arrayMinCount;
    arrayMaxCount = source.arrayMaxCount;
    validValue = source.validValue;
    arrayValue = source.arrayValue;
    referenceIndex = source.referenceIndex;
    dependentKey = source.dependentKey;
    dependentValue = source.dependentValue;
    dependentValidValue = source.dependentValidValue;
    subNode = source.subNode;
    writtenNodes = source.writtenNodes;
}

// The node passed in is never stored itself: a fresh node takes its contents. With move, the
// source's three values are swapped for the fresh node's defaults.
void G2SetupValidValue::addSubNode(G2SetupValidValue& node, bool move) {
    auto made = std::make_shared<G2SetupValidValue>();
    made->assign(node, move);
    subNode.push_back(std::move(made));
}

// Same as addSubNode, but the new node is appended to ArrayValue.
void G2SetupValidValue::addArrayValue(G2SetupValidValue& node, bool move) {
    auto made = std::make_shared<G2SetupValidValue>();
    made->assign(node, move);
    arrayValue.push_back(std::move(made));
}

// A part is added only when its source part exists and its counterpart is missing, so a second
// call after a successful one adds nothing.
void G2SetupValidValue::syncLegacyVideoNodes(const ConfigurationCategory& categories, LegacyVideo direction) {
    const Node video = findSubNode(kVideo);
    if (!video) return;
    // A part is converted when the set carries either its current or its legacy sub-category under
    // category 14.
    const bool streaming = categories.contains({kVideo, 7}) || categories.contains({kVideo, 2});
    const bool camera = categories.contains({kVideo, 8}) || categories.contains({kVideo, 1});
    if (direction == LegacyVideo::kForWriting) {
        if (streaming && video->hasSubNode(7) && !video->hasSubNode(2)) append(video, legacyStreaming(video));
        if (camera && video->hasSubNode(8) && !video->hasSubNode(1)) append(video, legacyCamera(video));
    } else {
        if (streaming && video->hasSubNode(2) && !video->hasSubNode(7)) append(video, currentStreaming(video));
        if (camera && video->hasSubNode(1) && !video->hasSubNode(8)) append(video, currentCamera(video));
    }
}

}  // namespace Ovix
