#include "core/archive/G2TreedArchive.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/object/G2Exception.h"

namespace Ovix {

namespace {

const char kFindItem[] = "G2Archive::findItem()";
const char kPathInto[] = "G2Archive::pathInto";
const char kReadArray[] = "read...Array";
const char kUpdateArray[] = "updateArray";

// The archive error of code, in the binary form's words.
[[noreturn]] void raise(const char* message, int code) { G2Archive::raise(message, code); }

// Item type reported for a node: ARRAY nodes are PATH items, as binary arrays are.
std::uint8_t reportedType(const G2TreedArchiveElement& node) {
    return node.kind() == G2TreedArchiveElement::ARRAY ? std::uint8_t(G2Archive::PATH) : node.kind();
}

// Data size reported for a node: a scalar's width, BINARY's byte count, the
// UTF-8 length of a TEXT node, 0 for PATH and ARRAY nodes.
std::uint32_t reportedSize(const G2TreedArchiveElement& node) {
    switch (node.kind()) {
        case G2TreedArchiveElement::PATH:
        case G2TreedArchiveElement::ARRAY:
            return 0;
        case G2TreedArchiveElement::BINARY:
            return static_cast<std::uint32_t>(node.bytes().size());
        case G2TreedArchiveElement::TEXT:
            if (const auto* text = std::get_if<G2String>(&node.value())) {
                return static_cast<std::uint32_t>(utf16ToUtf8(text->str()).size());
            }
            return 0;
        default:
            return G2TreedArchiveElement::scalarWidth(node.kind());
    }
}

template <class T>
constexpr std::uint8_t kindOf() {
    if constexpr (std::is_same_v<T, bool>) return G2Archive::BOOL;
    else if constexpr (std::is_same_v<T, std::int8_t>) return G2Archive::INT8;
    else if constexpr (std::is_same_v<T, std::uint8_t>) return G2Archive::UINT8;
    else if constexpr (std::is_same_v<T, std::int16_t>) return G2Archive::INT16;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return G2Archive::UINT16;
    else if constexpr (std::is_same_v<T, std::int32_t>) return G2Archive::INT32;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return G2Archive::UINT32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return G2Archive::INT64;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return G2Archive::UINT64;
    else if constexpr (std::is_same_v<T, float>) return G2Archive::FLOAT32;
    else return G2Archive::FLOAT64;
}

}  // namespace

// ---------------------------------------------------------------------------
// G2TreedArchiveElement

G2TreedArchiveElement::G2TreedArchiveElement() = default;

G2TreedArchiveElement::G2TreedArchiveElement(const G2String& name, std::uint8_t tag) : tag_(tag), name_(name) {}

G2TreedArchiveElement::~G2TreedArchiveElement() {
    clear();
}

void G2TreedArchiveElement::clear() {
    // Breadth-first teardown: every node is destroyed after its children were
    // moved out, so no destructor recurses.
    std::vector<std::unique_ptr<G2TreedArchiveElement>> pending = std::move(children_);
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<G2TreedArchiveElement> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_) pending.push_back(std::move(child));
        node->children_.clear();
    }
}

std::uint32_t G2TreedArchiveElement::elementCount() const {
    const std::uint32_t width = scalarWidth(elementKind_);
    return width == 0 ? 0 : static_cast<std::uint32_t>(bytes_.size() / width);
}

G2TreedArchiveElement* G2TreedArchiveElement::findChild(std::uint8_t tag) const {
    for (const auto& child : children_) {
        if (child->tag_ == tag) return child.get();
    }
    return nullptr;
}

G2TreedArchiveElement& G2TreedArchiveElement::addChild(std::unique_ptr<G2TreedArchiveElement> child) {
    children_.push_back(std::move(child));
    return *children_.back();
}

std::vector<std::unique_ptr<G2TreedArchiveElement>> G2TreedArchiveElement::takeChildren() {
    std::vector<std::unique_ptr<G2TreedArchiveElement>> out = std::move(children_);
    children_.clear();
    return out;
}

G2TreedArchiveParser::~G2TreedArchiveParser() = default;

// ---------------------------------------------------------------------------
// Typed operations over nodes

template <class T>
struct TreeTyped {
    static constexpr std::uint8_t kind = kindOf<T>();
    static constexpr std::uint32_t width = sizeof(T);

    static bool read(G2TreedArchive& a, std::uint8_t tag, T& value) {
        const G2TreedArchiveElement* node = a.find(tag);
        if (node == nullptr) return false;
        const T* stored = std::get_if<T>(&node->value());
        if (node->kind() != kind || stored == nullptr) raise(kFindItem, G2Archive::kTypeMismatch);
        value = *stored;
        return true;
    }

    static void write(G2TreedArchive& a, std::uint8_t tag, T value, const G2String& name) {
        G2TreedArchiveElement& level = a.writableLevel();
        G2TreedArchiveElement* node = level.findChild(tag);
        if (node == nullptr) {
            node = &a.appendNode(tag, kind, name);
        } else if (node->kind() != kind) {
            raise(kFindItem, G2Archive::kTypeMismatch);
        }
        node->setValue(value);
        node->setName(name);
    }

    static bool readArray(G2TreedArchive& a, std::uint8_t tag, T* values, std::uint32_t start, std::uint32_t count) {
        const G2TreedArchiveElement* node = a.find(tag);
        if (node == nullptr || node->kind() != G2TreedArchiveElement::ARRAY) return false;
        if (node->elementKind() != 0 && G2TreedArchiveElement::scalarWidth(node->elementKind()) != width)
            raise(kFindItem, G2Archive::kSizeMismatch);
        const std::uint32_t n = node->elementCount();
        const std::uint32_t k = G2Archive::checkedElements(kReadArray, n, start, count);
        const std::uint8_t* bytes = node->bytes().data() + std::size_t(start) * width;
        for (std::uint32_t i = 0; i < k; ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                values[i] = bytes[i] != 0;
            } else {
                std::memcpy(&values[i], bytes + std::size_t(i) * width, width);
            }
        }
        return true;
    }

    static void writeArray(G2TreedArchive& a, std::uint8_t tag, const T* values, std::uint32_t count,
                           const G2String& name) {
        G2TreedArchiveElement& level = a.writableLevel();
        G2TreedArchiveElement* node = level.findChild(tag);
        if (node == nullptr) {
            node = &a.appendNode(tag, G2TreedArchiveElement::ARRAY, name);
        } else if (node->kind() != G2TreedArchiveElement::ARRAY) {
            raise(kFindItem, G2Archive::kTypeMismatch);
        } else if (node->elementKind() != 0 &&
                   std::uint64_t(node->bytes().size()) != std::uint64_t(count) * width) {
            // An array keeps its size, as in the binary form; an empty list
            // node takes any.
            raise(kFindItem, G2Archive::kSizeMismatch);
        }
        std::vector<std::uint8_t> bytes(std::size_t(count) * width);
        for (std::uint32_t i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                bytes[i] = values[i] ? 1 : 0;
            } else {
                std::memcpy(bytes.data() + std::size_t(i) * width, &values[i], width);
            }
        }
        node->bytes() = std::move(bytes);
        node->setElementKind(kind);
        node->setName(name);
    }
};

// ---------------------------------------------------------------------------
// G2TreedArchive

G2TreedArchive::G2TreedArchive() {
    setTree(nullptr);
}

G2TreedArchive::~G2TreedArchive() = default;

void G2TreedArchive::setTree(std::shared_ptr<G2TreedArchiveElement> root) {
    m_root = root ? std::move(root) : std::make_shared<G2TreedArchiveElement>();
    m_levels.assign(1, m_root.get());
}

G2TreedArchiveElement& G2TreedArchive::writableLevel() {
    G2TreedArchiveElement& node = level();
    if (node.kind() == G2TreedArchiveElement::ARRAY) {
        // A typed array holds elements, not items.
        if (node.elementKind() != 0) raise(kFindItem, kTypeMismatch);
        node.setKind(G2TreedArchiveElement::PATH);
    }
    return node;
}

G2TreedArchiveElement& G2TreedArchive::appendNode(std::uint8_t tag, std::uint8_t kind, const G2String& name) {
    auto node = std::make_unique<G2TreedArchiveElement>(name, tag);
    node->setKind(kind);
    return writableLevel().addChild(std::move(node));
}

void G2TreedArchive::enter(G2TreedArchiveElement& node) {
    m_levels.push_back(&node);
}

G2String G2TreedArchive::currentText() {
    const G2TreedArchiveElement& node = level();
    const G2TreedArchiveElement* holder = &node;
    if (node.kind() != G2TreedArchiveElement::TEXT) {
        holder = node.findChild(2);
        if (holder == nullptr || holder->kind() != G2TreedArchiveElement::TEXT) return G2String();
    }
    if (const auto* text = std::get_if<G2String>(&holder->value())) return *text;
    return G2String();
}

void G2TreedArchive::writeText(std::uint8_t tag, const G2String& text) {
    G2TreedArchiveElement* node = writableLevel().findChild(tag);
    if (node == nullptr) {
        node = &appendNode(tag, G2TreedArchiveElement::TEXT, noName());
    } else if (node->kind() != G2TreedArchiveElement::TEXT) {
        raise(kFindItem, kTypeMismatch);
    }
    node->setValue(text);
}

void G2TreedArchive::writeEmptyList(std::uint8_t tag, const G2String& name) {
    G2TreedArchiveElement* node = writableLevel().findChild(tag);
    if (node == nullptr) {
        node = &appendNode(tag, G2TreedArchiveElement::ARRAY, name);
    } else if (!node->isPathLike()) {
        raise(kFindItem, kTypeMismatch);
    }
    // An existing list or array becomes empty: nothing of it reads back.
    node->clear();
    node->setKind(G2TreedArchiveElement::ARRAY);
    node->setElementKind(0);
    node->bytes().clear();
    node->setName(name);
}

void G2TreedArchive::attach(G2Stream& /*stream*/, bool create) {
    if (create) {
        setTree(nullptr);
    } else {
        m_levels.assign(1, m_root.get());
    }
}

void G2TreedArchive::detach() {
    setFlag(false);
}

void G2TreedArchive::writeObjectCount(std::uint8_t tag, std::uint32_t count) {
    writeUInt32(tag, count, noName());
}

bool G2TreedArchive::readObjectCount(std::uint8_t /*tag*/, std::uint32_t& count) {
    return readUInt32(1, count);
}

void G2TreedArchive::beginObjectGroups(std::uint8_t /*tag*/) {}

void G2TreedArchive::addObjectsPath(std::uint8_t tag) {
    addPath(tag);
}

void G2TreedArchive::addGroupPath(std::uint8_t tag) {
    addPath(tag);
}

void G2TreedArchive::endObjects(std::uint8_t /*tag*/, const G2String& name) {
    level().setName(name);
}

void G2TreedArchive::pathInto(std::uint8_t tag) {
    G2TreedArchiveElement* node = find(tag);
    if (node == nullptr || !node->isPathLike()) raise(kPathInto, kNoPath);
    enter(*node);
}

void G2TreedArchive::pathOut() {
    if (m_levels.size() > 1) m_levels.pop_back();
}

void G2TreedArchive::setPathTags(const std::vector<std::uint8_t>& tags) {
    m_levels.assign(1, m_root.get());
    for (std::uint8_t tag : tags) pathInto(tag);
}

void G2TreedArchive::addPath(std::uint8_t tag) {
    if (find(tag) != nullptr) return;
    appendNode(tag, G2TreedArchiveElement::PATH, noName());
}

bool G2TreedArchive::hasItem(std::uint8_t tag, std::uint8_t* type, std::uint32_t* size) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) return false;
    if (type != nullptr) *type = reportedType(*node);
    if (size != nullptr) *size = reportedSize(*node);
    return true;
}

bool G2TreedArchive::findItem(std::uint8_t tag, std::uint8_t type, std::uint32_t size) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) return false;
    if (reportedType(*node) != type) raise(kFindItem, kTypeMismatch);
    if (type != PATH && reportedSize(*node) != size) raise(kFindItem, kSizeMismatch);
    return true;
}

bool G2TreedArchive::findItemByTag(std::uint8_t tag, Item& item) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) return false;
    item = Item{};
    item.tag = tag;
    item.type = reportedType(*node);
    item.size = reportedSize(*node);
    return true;
}

void G2TreedArchive::linkItem(Item& /*item*/) {}

void G2TreedArchive::addPathNotify(std::uint8_t tag) {
    addPath(tag);
}

int G2TreedArchive::queryZero(std::uint32_t /*arg*/) {
    return 0;
}

std::uint32_t G2TreedArchive::readDataSize(std::uint8_t tag) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) raise("readDataSize", kNoItem);
    return reportedSize(*node);
}

std::uint32_t G2TreedArchive::readDataPosition(std::uint8_t tag) {
    if (find(tag) == nullptr) raise("readDataPosition", kNoItem);
    return 0;
}

std::uint32_t G2TreedArchive::readArrayCount(std::uint8_t tag) {
    const G2TreedArchiveElement* node = find(tag);
    if (node != nullptr && node->kind() == G2TreedArchiveElement::ARRAY) return node->elementCount();
    if (node != nullptr && node->kind() == G2TreedArchiveElement::PATH) {
        // An object list: its count item.
        const G2TreedArchiveElement* count = node->findChild(1);
        if (count != nullptr) {
            const auto* value = std::get_if<std::uint32_t>(&count->value());
            if (count->kind() != UINT32 || value == nullptr) raise(kFindItem, kTypeMismatch);
            return *value;
        }
    }
    raise("readArrayCount", kNoItem);
}

std::uint32_t G2TreedArchive::readArrayDataPosition(std::uint8_t tag) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr || node->kind() != G2TreedArchiveElement::ARRAY) raise("readArrayDataPosition", kNoItem);
    return 0;
}

#define OVIX_TREE_TYPED(Name, T)                                                                             \
    bool G2TreedArchive::read##Name(std::uint8_t tag, T& value) { return TreeTyped<T>::read(*this, tag, value); } \
    bool G2TreedArchive::read##Name##Array(std::uint8_t tag, T* values, std::uint32_t start, std::uint32_t count) { \
        return TreeTyped<T>::readArray(*this, tag, values, start, count);                                     \
    }                                                                                                        \
    void G2TreedArchive::write##Name(std::uint8_t tag, T value, const G2String& name) {                      \
        TreeTyped<T>::write(*this, tag, value, name);                                                        \
    }                                                                                                        \
    void G2TreedArchive::write##Name##Array(std::uint8_t tag, const T* values, std::uint32_t count,          \
                                            const G2String& name) {                                          \
        TreeTyped<T>::writeArray(*this, tag, values, count, name);                                           \
    }

OVIX_TREE_TYPED(Bool, bool)
OVIX_TREE_TYPED(Int8, std::int8_t)
OVIX_TREE_TYPED(UInt8, std::uint8_t)
OVIX_TREE_TYPED(Int16, std::int16_t)
OVIX_TREE_TYPED(UInt16, std::uint16_t)
OVIX_TREE_TYPED(Int32, std::int32_t)
OVIX_TREE_TYPED(UInt32, std::uint32_t)
OVIX_TREE_TYPED(Int64, std::int64_t)
OVIX_TREE_TYPED(UInt64, std::uint64_t)
OVIX_TREE_TYPED(Float32, float)
OVIX_TREE_TYPED(Float64, double)

#undef OVIX_TREE_TYPED

void G2TreedArchive::reserveArray(std::uint8_t tag, std::uint32_t count) {
    G2TreedArchiveElement* node = writableLevel().findChild(tag);
    if (node == nullptr) {
        node = &appendNode(tag, G2TreedArchiveElement::ARRAY, noName());
    } else if (node->kind() != G2TreedArchiveElement::ARRAY) {
        raise(kFindItem, kTypeMismatch);
    } else if (node->elementKind() != 0) {
        if (G2TreedArchiveElement::scalarWidth(node->elementKind()) != 1 || node->bytes().size() != count)
            raise(kFindItem, kSizeMismatch);
        return;
    }
    node->setElementKind(UINT8);
    node->bytes().assign(count, 0);
}

void G2TreedArchive::updateArray(std::uint8_t tag, const void* values, std::uint32_t count, std::uint32_t offset) {
    G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) raise(kUpdateArray, kNoItem);
    if (node->kind() != G2TreedArchiveElement::ARRAY) raise(kUpdateArray, kTypeMismatch);
    if (G2TreedArchiveElement::scalarWidth(node->elementKind()) != 1 ||
        std::uint64_t(offset) + count > node->bytes().size())
        raise(kUpdateArray, kSizeMismatch);
    if (count != 0) std::memcpy(node->bytes().data() + offset, values, count);
    if (node->elementKind() == BOOL) {
        for (std::uint32_t i = 0; i < count; ++i) node->bytes()[offset + i] = node->bytes()[offset + i] != 0;
    }
}

bool G2TreedArchive::readBinary(std::uint8_t tag, void* data, std::uint32_t size) {
    const G2TreedArchiveElement* node = find(tag);
    if (node == nullptr) return false;
    if (node->kind() != BINARY) raise(kFindItem, kTypeMismatch);
    if (node->bytes().size() != size) raise(kFindItem, kSizeMismatch);
    if (size != 0) std::memcpy(data, node->bytes().data(), size);
    return true;
}

void G2TreedArchive::writeBinary(std::uint8_t tag, const void* data, std::uint32_t size, const G2String& name) {
    G2TreedArchiveElement* node = writableLevel().findChild(tag);
    if (node == nullptr) {
        node = &appendNode(tag, BINARY, name);
    } else if (node->kind() != BINARY) {
        raise(kFindItem, kTypeMismatch);
    } else if (node->bytes().size() != size) {
        raise(kFindItem, kSizeMismatch);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    node->bytes().assign(bytes, bytes + size);
    node->setName(name);
}

bool G2TreedArchive::readObject(std::uint8_t tag, G2Object& object) {
    G2TreedArchiveElement* node = find(tag);
    if (node == nullptr || !node->isPathLike()) return false;
    enter(*node);
    object.read(*this);
    pathOut();
    return true;
}

void G2TreedArchive::writeObject(std::uint8_t tag, const G2Object& object, const G2String& name) {
    G2TreedArchiveElement* node = writableLevel().findChild(tag);
    if (node == nullptr) {
        node = &appendNode(tag, PATH, name);
    } else if (!node->isPathLike() || node->elementKind() != 0) {
        // A value or a typed array cannot hold an object.
        raise(kFindItem, kTypeMismatch);
    } else {
        node->setName(name);
    }
    enter(*node);
    object.write(*this);
    pathOut();
}

// ---------------------------------------------------------------------------
// Text dump

namespace {

const char* typeName(std::uint8_t kind) {
    static const char* const kNames[] = {"PATH",  "BOOL",  "INT8",  "UINT8",   "INT16",   "UINT16", "INT32",
                                         "UINT32", "INT64", "UINT64", "FLOAT32", "FLOAT64", "BINARY", "TEXT",
                                         "ARRAY"};
    return kind < std::size(kNames) ? kNames[kind] : "UNKNOWN";
}

std::string scalarText(const G2TreedArchiveElement::Value& value) {
    char buffer[64];
    return std::visit(
        [&buffer](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, G2String>) {
                std::string quoted(1, '"');
                quoted += utf16ToUtf8(v.str());
                quoted += '"';
                return quoted;
            } else if constexpr (std::is_same_v<V, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_floating_point_v<V>) {
                std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
                return buffer;
            } else if constexpr (std::is_signed_v<V>) {
                std::snprintf(buffer, sizeof buffer, "%" PRId64, static_cast<std::int64_t>(v));
                return buffer;
            } else {
                std::snprintf(buffer, sizeof buffer, "%" PRIu64, static_cast<std::uint64_t>(v));
                return buffer;
            }
        },
        value);
}

void dumpLevel(const G2TreedArchiveElement& level, int depth, std::string& out) {
    for (const auto& child : level.children()) {
        out += '\n';
        out.append(std::size_t(depth + 1) * 2, ' ');
        out += '[';
        out += std::to_string(child->tag());
        out += ':';
        switch (child->kind()) {
            case G2TreedArchiveElement::PATH:
                out += "PATH]";
                break;
            case G2TreedArchiveElement::ARRAY:
                if (child->elementKind() != 0) out += typeName(child->elementKind());
                out += '[';
                out += std::to_string(child->elementCount());
                out += "]]";
                break;
            case G2TreedArchiveElement::BINARY:
                out += "BINARY]=...";
                break;
            default:
                out += typeName(child->kind());
                out += "]=";
                out += scalarText(child->value());
                break;
        }
        if (!child->name().empty()) {
            out += " (";
            out += utf16ToUtf8(child->name().str());
            out += ')';
        }
        if (child->kind() == G2TreedArchiveElement::PATH) dumpLevel(*child, depth + 1, out);
    }
}

}  // namespace

G2String G2TreedArchive::toString() const {
    std::string out = "{";
    dumpLevel(*m_root, 0, out);
    out += "\n}";
    return G2String(utf8ToUtf16(out));
}

}  // namespace Ovix
