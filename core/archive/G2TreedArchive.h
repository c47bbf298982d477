#pragma once
// The tree form of the tagged archive: the operation set of G2Archive over a
// tree of named nodes in memory. Every write names its node by the write's
// name argument, which the binary form ignores. Three operations exist only
// here: writeText / currentText (how a G2String stores its whole text) and
// writeEmptyList (alias writeEmptyArray), which keeps a named empty node where
// the binary form writes nothing for an empty list, array, set or map.
//
// Node kinds follow the binary item types (PATH, the eleven scalars, BINARY)
// plus TEXT (a G2String written by writeText) and ARRAY (a typed array, kept
// as its elements' little-endian bytes, or an empty list without element
// type). An ARRAY node counts as a PATH item for hasItem / findItem, as a
// binary array does. Items have no stream positions: readDataPosition and
// readArrayDataPosition give 0 for a present item.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/text/G2String.h"

namespace Ovix {

// One node of the tree. A node owns its children; nodes pass between owners
// through shared pointers.
class G2TreedArchiveElement : public G2Object {
public:
    // Node kinds: the archive item types 0-12, then the tree's own.
    enum Kind : std::uint8_t {
        PATH = G2Archive::PATH,
        BINARY = G2Archive::BINARY,
        TEXT = 13,
        ARRAY = 14,
    };

    // The scalar alternatives in item-type order (BOOL = index 0 ...
    // FLOAT64 = index 10), then the text (index 11).
    using Value = std::variant<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                               std::uint32_t, std::int64_t, std::uint64_t, float, double, G2String>;
    static constexpr std::size_t kTextIndex = 11;

    // A PATH node without name, tag 0, children or value (alternative 0, false).
    G2TreedArchiveElement();
    // A PATH node with a name and a tag.
    G2TreedArchiveElement(const G2String& name, std::uint8_t tag);
    G2TreedArchiveElement(const G2TreedArchiveElement&) = delete;
    G2TreedArchiveElement& operator=(const G2TreedArchiveElement&) = delete;
    // clear, then the rest.
    ~G2TreedArchiveElement() override;

    // Destroys the whole subtree below this node (without recursion, so any
    // depth is safe). Name, tag, kind and value stay.
    void clear();

    std::uint8_t tag() const { return tag_; }
    void setTag(std::uint8_t tag) { tag_ = tag; }
    std::uint8_t kind() const { return kind_; }
    void setKind(std::uint8_t kind) { kind_ = kind; }
    const G2String& name() const { return name_; }
    void setName(const G2String& name) { name_ = name; }

    // Scalar or text value.
    const Value& value() const { return value_; }
    void setValue(Value value) { value_ = std::move(value); }
    // BINARY: the bytes. ARRAY: the elements, little-endian, elementKind()
    // wide each (empty for an empty list).
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    // ARRAY: the scalar kind of the elements; 0 for an empty list.
    std::uint8_t elementKind() const { return elementKind_; }
    void setElementKind(std::uint8_t kind) { elementKind_ = kind; }
    // ARRAY: the number of elements.
    std::uint32_t elementCount() const;

    // True for PATH and ARRAY nodes (the binary form's PATH items).
    bool isPathLike() const { return kind_ == PATH || kind_ == ARRAY; }

    const std::vector<std::unique_ptr<G2TreedArchiveElement>>& children() const { return children_; }
    std::size_t childCount() const { return children_.size(); }
    G2TreedArchiveElement* child(std::size_t index) const { return children_[index].get(); }
    // The first child with the tag, or null.
    G2TreedArchiveElement* findChild(std::uint8_t tag) const;
    // Appends a child and returns it.
    G2TreedArchiveElement& addChild(std::unique_ptr<G2TreedArchiveElement> child);
    // Removes and returns all children.
    std::vector<std::unique_ptr<G2TreedArchiveElement>> takeChildren();

    // Width in bytes of a scalar kind (BOOL..FLOAT64), 0 for any other.
    static constexpr std::uint32_t scalarWidth(std::uint8_t kind) { return G2Archive::itemWidth(kind); }

private:
    std::uint8_t tag_ = 0;
    std::uint8_t kind_ = PATH;
    std::uint8_t elementKind_ = 0;
    G2String name_;
    Value value_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::unique_ptr<G2TreedArchiveElement>> children_;
};

// Turns a tree into text and back. The XML kind is G2XmlArchiveParser.
class G2TreedArchiveParser {
public:
    virtual ~G2TreedArchiveParser();
    // The tree the parser holds.
    virtual std::shared_ptr<G2TreedArchiveElement> rootElement() const = 0;
    // Replaces the whole tree from text; malformed text raises G2Exception
    // and leaves the tree as it was.
    virtual void parse(std::string_view text) = 0;
    // The text of the tree held.
    virtual std::string serialize() const = 0;
};

class G2TreedArchive : public G2Archive {
public:
    // An empty tree (a root PATH node), current level the root.
    G2TreedArchive();
    ~G2TreedArchive() override;

    // ---- the tree-only operations -----------------------------------------------

    // The text of the current node: a TEXT node's own text, else the text of
    // its TEXT child with tag 2 (where writeText puts a G2String's text);
    // empty when there is none.
    virtual G2String currentText();
    // Stores the text as a TEXT node under tag at the current level
    // (overwriting a TEXT node there; another kind raises code 6).
    virtual void writeText(std::uint8_t tag, const G2String& text);
    // Keeps a named empty node under tag where an empty list, array, set or map
    // writes nothing to the binary form. An existing list or array there is
    // emptied; another kind raises code 6.
    virtual void writeEmptyList(std::uint8_t tag, const G2String& name);
    // The same operation under the name the configuration records use.
    void writeEmptyArray(std::uint8_t tag, const G2String& name) { writeEmptyList(tag, name); }

    // The node of the current level, and the root of the tree.
    G2TreedArchiveElement* currentElement() const { return m_levels.back(); }
    const std::shared_ptr<G2TreedArchiveElement>& rootElement() const { return m_root; }
    // Works on another tree from now on (null: a new empty one); the current
    // level becomes its root.
    void setTree(std::shared_ptr<G2TreedArchiveElement> root);
    // Number of entered levels below the root.
    std::size_t treeDepth() const { return m_levels.size() - 1; }

    bool isTreedArchive() const override { return true; }

    // Whether records put their secrets (passwords, tokens, keys) into this
    // tree and take them from it. Off unless the owner asks, so that an
    // exported tree carries none.
    bool takesSecrets() const { return m_takesSecrets; }
    void setTakesSecrets(bool on) { m_takesSecrets = on; }
    // The item dump of the binary form, from the nodes (names in parentheses).
    G2String toString() const override;

    // ---- G2Archive --------------------------------------------------------------

    // The stream is not used: create starts a new empty tree, otherwise the
    // tree is kept and the current level becomes its root.
    void attach(G2Stream& stream, bool create) override;
    void detach() override;

    void writeObjectCount(std::uint8_t tag, std::uint32_t count) override;
    bool readObjectCount(std::uint8_t tag, std::uint32_t& count) override;
    void beginObjectGroups(std::uint8_t tag) override;
    void addObjectsPath(std::uint8_t tag) override;
    void addGroupPath(std::uint8_t tag) override;
    // Names the list's node.
    void endObjects(std::uint8_t tag, const G2String& name) override;

    void pathInto(std::uint8_t tag) override;
    void pathOut() override;
    void setPathTags(const std::vector<std::uint8_t>& tags) override;
    // Adds an empty PATH node unless the level already has a node with the tag.
    void addPath(std::uint8_t tag) override;

    bool hasItem(std::uint8_t tag, std::uint8_t* type = nullptr, std::uint32_t* size = nullptr) override;
    bool findItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size) override;
    bool findItemByTag(std::uint8_t tag, Item& item) override;
    void linkItem(Item& item) override;
    void addPathNotify(std::uint8_t tag) override;
    int queryZero(std::uint32_t arg) override;

    std::uint32_t readDataSize(std::uint8_t tag) override;
    std::uint32_t readDataPosition(std::uint8_t tag) override;
    std::uint32_t readArrayCount(std::uint8_t tag) override;
    std::uint32_t readArrayDataPosition(std::uint8_t tag) override;

    bool readBool(std::uint8_t tag, bool& value) override;
    bool readBoolArray(std::uint8_t tag, bool* values, std::uint32_t start, std::uint32_t count) override;
    void writeBool(std::uint8_t tag, bool value, const G2String& name = noName()) override;
    void writeBoolArray(std::uint8_t tag, const bool* values, std::uint32_t count,
                        const G2String& name = noName()) override;
    bool readInt8(std::uint8_t tag, std::int8_t& value) override;
    bool readInt8Array(std::uint8_t tag, std::int8_t* values, std::uint32_t start, std::uint32_t count) override;
    void writeInt8(std::uint8_t tag, std::int8_t value, const G2String& name = noName()) override;
    void writeInt8Array(std::uint8_t tag, const std::int8_t* values, std::uint32_t count,
                        const G2String& name = noName()) override;
    bool readUInt8(std::uint8_t tag, std::uint8_t& value) override;
    bool readUInt8Array(std::uint8_t tag, std::uint8_t* values, std::uint32_t start, std::uint32_t count) override;
    void writeUInt8(std::uint8_t tag, std::uint8_t value, const G2String& name = noName()) override;
    void writeUInt8Array(std::uint8_t tag, const std::uint8_t* values, std::uint32_t count,
                         const G2String& name = noName()) override;
    void reserveArray(std::uint8_t tag, std::uint32_t count) override;
    void updateArray(std::uint8_t tag, const void* values, std::uint32_t count, std::uint32_t offset) override;
    bool readInt16(std::uint8_t tag, std::int16_t& value) override;
    bool readInt16Array(std::uint8_t tag, std::int16_t* values, std::uint32_t start, std::uint32_t count) override;
    void writeInt16(std::uint8_t tag, std::int16_t value, const G2String& name = noName()) override;
    void writeInt16Array(std::uint8_t tag, const std::int16_t* values, std::uint32_t count,
                         const G2String& name = noName()) override;
    bool readUInt16(std::uint8_t tag, std::uint16_t& value) override;
    bool readUInt16Array(std::uint8_t tag, std::uint16_t* values, std::uint32_t start,
                         std::uint32_t count) override;
    void writeUInt16(std::uint8_t tag, std::uint16_t value, const G2String& name = noName()) override;
    void writeUInt16Array(std::uint8_t tag, const std::uint16_t* values, std::uint32_t count,
                          const G2String& name = noName()) override;
    bool readInt32(std::uint8_t tag, std::int32_t& value) override;
    bool readInt32Array(std::uint8_t tag, std::int32_t* values, std::uint32_t start, std::uint32_t count) override;
    void writeInt32(std::uint8_t tag, std::int32_t value, const G2String& name = noName()) override;
    void writeInt32Array(std::uint8_t tag, const std::int32_t* values, std::uint32_t count,
                         const G2String& name = noName()) override;
    bool readUInt32(std::uint8_t tag, std::uint32_t& value) override;
    bool readUInt32Array(std::uint8_t tag, std::uint32_t* values, std::uint32_t start,
                         std::uint32_t count) override;
    void writeUInt32(std::uint8_t tag, std::uint32_t value, const G2String& name = noName()) override;
    void writeUInt32Array(std::uint8_t tag, const std::uint32_t* values, std::uint32_t count,
                          const G2String& name = noName()) override;
    bool readInt64(std::uint8_t tag, std::int64_t& value) override;
    bool readInt64Array(std::uint8_t tag, std::int64_t* values, std::uint32_t start, std::uint32_t count) override;
    void writeInt64(std::uint8_t tag, std::int64_t value, const G2String& name = noName()) override;
    void writeInt64Array(std::uint8_t tag, const std::int64_t* values, std::uint32_t count,
                         const G2String& name = noName()) override;
    bool readUInt64(std::uint8_t tag, std::uint64_t& value) override;
    bool readUInt64Array(std::uint8_t tag, std::uint64_t* values, std::uint32_t start,
                         std::uint32_t count) override;
    void writeUInt64(std::uint8_t tag, std::uint64_t value, const G2String& name = noName()) override;
    void writeUInt64Array(std::uint8_t tag, const std::uint64_t* values, std::uint32_t count,
                          const G2String& name = noName()) override;
    bool readFloat32(std::uint8_t tag, float& value) override;
    bool readFloat32Array(std::uint8_t tag, float* values, std::uint32_t start, std::uint32_t count) override;
    void writeFloat32(std::uint8_t tag, float value, const G2String& name = noName()) override;
    void writeFloat32Array(std::uint8_t tag, const float* values, std::uint32_t count,
                           const G2String& name = noName()) override;
    bool readFloat64(std::uint8_t tag, double& value) override;
    bool readFloat64Array(std::uint8_t tag, double* values, std::uint32_t start, std::uint32_t count) override;
    void writeFloat64(std::uint8_t tag, double value, const G2String& name = noName()) override;
    void writeFloat64Array(std::uint8_t tag, const double* values, std::uint32_t count,
                           const G2String& name = noName()) override;

    bool readBinary(std::uint8_t tag, void* data, std::uint32_t size) override;
    void writeBinary(std::uint8_t tag, const void* data, std::uint32_t size, const G2String& name = noName()) override;

    bool readObject(std::uint8_t tag, G2Object& object) override;
    void writeObject(std::uint8_t tag, const G2Object& object, const G2String& name = noName()) override;

private:
    template <class T>
    friend struct TreeTyped;

    G2TreedArchiveElement& level() const { return *m_levels.back(); }
    G2TreedArchiveElement* find(std::uint8_t tag) const { return level().findChild(tag); }
    // Makes the current level ready for a new child: an empty list node that
    // is written into becomes a plain PATH node.
    G2TreedArchiveElement& writableLevel();
    G2TreedArchiveElement& appendNode(std::uint8_t tag, std::uint8_t kind, const G2String& name);
    void enter(G2TreedArchiveElement& node);

    std::shared_ptr<G2TreedArchiveElement> m_root;
    std::vector<G2TreedArchiveElement*> m_levels;  // the root, then each entered node
    bool m_takesSecrets = false;
};

}  // namespace Ovix
