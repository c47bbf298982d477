#pragma once
// Which values a device's setup accepts, as a tree of nodes: each node names
// one setup key with its range (minimum, maximum, step), allowed values,
// array bounds, values that depend on another key, and child nodes. Child
// lists hold shared nodes: a copy of a node shares its children.
//
// In a configuration set the root's children are keyed by category id; the
// video branch is converted between its legacy layout (parts 1 and 2) and
// the current one (parts 8 and 7) for the peer at hand.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class ConfigurationCategory;

class G2SetupValidValue : public G2Record<G2SetupValidValue> {
public:
    static const G2RecordLayout& recordLayout();

    // One value: a type code, a name and the value's bytes.
    class Value : public G2Record<Value> {
    public:
        static const G2RecordLayout& recordLayout();

        Value() = default;
        Value(std::uint8_t type, G2String name) : valueType(type), valueName(std::move(name)) {}
        // Copies the source's fields, or swaps them with it (move: the source
        // is a temporary).
        void assign(Value& source, bool move);

        // No bytes yet; false once bytes were read.
        bool isEmpty = true;
        std::uint8_t valueType = 0;
        // Reading replaces the bytes.
        std::vector<std::uint8_t> value;
        G2String valueName;
    };

    using Node = std::shared_ptr<G2SetupValidValue>;

    enum class LegacyVideo : std::uint8_t {
        kForWriting,  // adds legacy nodes built from current ones
        kAfterReading,  // adds current nodes built from legacy ones
    };

    // Nodes that mark an array, and a reference to another element of the
    // same array.
    static constexpr std::uint8_t kArrayNode = 4;
    static constexpr std::uint8_t kReferenceNode = 7;

    bool hasSubNode(std::uint8_t key) const { return findSubNode(key) != nullptr; }
    // The first direct child with that key, or null.
    Node findSubNode(std::uint8_t key) const;
    // ArrayValue element index (null outside the list); a reference element
    // gives the element it refers to instead (one step; null when its index
    // is outside the list).
    Node arrayValueAt(std::int64_t index) const;
    // Append a new node built from node (see assign).
    void addSubNode(G2SetupValidValue& node, bool move);
    void addArrayValue(G2SetupValidValue& node, bool move);
    // Copies the scalars and the description, copies (or, move, swaps) the
    // three values, and shares the source's children.
    void assign(G2SetupValidValue& source, bool move);
    // Converts the video branch of a set's tree (this is the root) for the
    // categories the set carries. A tree that lacks a node on the way is left
    // as it is.
    void syncLegacyVideoNodes(const ConfigurationCategory& categories, LegacyVideo direction);

    std::uint8_t key = 0;
    std::uint8_t validType = 0;
    Value minValue;
    Value maxValue;
    Value increase;
    G2String description;
    std::uint32_t maxSize = 0;
    std::uint32_t arrayMinCount = 0;
    std::uint32_t arrayMaxCount = 0;
    std::vector<std::shared_ptr<Value>> validValue;
    std::vector<Node> arrayValue;
    // Index into the parent's ArrayValue list, for a reference node.
    std::int32_t referenceIndex = -1;
    std::uint8_t dependentKey = 0;
    // Pairwise: the node valid for the dependent key's value of the same index.
    std::vector<std::shared_ptr<Value>> dependentValue;
    std::vector<Node> dependentValidValue;
    std::vector<Node> subNode;

    // How many nodes writing this node's subtree writes (children shared by
    // two lists count twice); set by reading.
    std::uint64_t writtenNodes = 1;
};

// A node with three condition values: the body of a valid-value condition
// request and its answer.
class G2SetupValidValueCondition : public G2Record<G2SetupValidValueCondition> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint16_t conditionCode = 0;
    std::uint8_t conditionKey = 0;
    std::int64_t conditionValue = 0;
    G2SetupValidValue validValue;
};

}  // namespace Ovix
