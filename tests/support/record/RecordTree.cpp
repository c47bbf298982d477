/*
 * Lists the nodes a record writes to a tree archive and runs records through XML text. collect
 * walks the element tree depth first, building each path by appending the child's tag to its
 * parent's prefix and recursing with a trailing slash, so child 6 under child 2 becomes "2/6".
 * kindOf spells each node's type through kindName's table. xmlOf and readXml each use a fresh XML
 * archive, and throughTree chains readArchive, xmlOf, readXml and archiveOf over two records from
 * the same factory.
 */
#include "support/record/RecordTree.h"

#include "core/archive/G2XmlArchive.h"

namespace OvixTest {

using namespace Ovix;

namespace {

// Looks up the name by position in the table; a code past the table's end gives "?" instead of
// reading beyond it.
const char* kindName(std::uint8_t kind) {
    static const char* const kNames[] = {"PATH",   "BOOL",  "INT8",   "UINT8",   "INT16",   "UINT16", "INT32",
                                         "UINT32", "INT64", "UINT64", "FLOAT32", "FLOAT64", "BINARY", "TEXT"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

std::string kindOf(const G2TreedArchiveElement& node) {
    // Element kind 0 would look up as PATH, so a list of objects prints as "ARRAY[n]" instead,
    // while a typed array prints as, for example, "UINT8[2]".
    if (node.kind() != G2TreedArchiveElement::ARRAY) return kindName(node.kind());
    const std::string count = "[" + std::to_string(node.elementCount()) + "]";
    if (node.elementKind() == 0) return "ARRAY" + count;
    return kindName(node.elementKind()) + count;
}

// Pre-order: each child is pushed before its own children, so a level's line comes before the
// lines nested under it.
void collect(const G2TreedArchiveElement& level, const std::string& prefix, std::vector<TreeNode>& out) {
    for (const auto& child : level.children()) {
        const std::string path = prefix + std::to_string(child->tag());
        out.push_back({path, child->tag(), narrow(child->name()), kindOf(*child)});
        collect(*child, path + "/", out);
    }
}

}  // namespace

// Drops the key and its space when the node has no name, giving "2/6 UINT16" rather than "2/6
// UINT16".
std::string TreeNode::line() const {
    return key.empty() ? path + " " + kind : path + " " + key + " " + kind;
}

std::ostream& operator<<(std::ostream& out, const TreeNode& node) {
    return out << node.line();
}

std::vector<TreeNode> treeNodesOf(const G2TreedArchiveElement& root) {
    std::vector<TreeNode> nodes;
    collect(root, "", nodes);
    return nodes;
}

std::vector<TreeNode> treeNodesOf(const G2Object& record) {
    G2TreedArchive tree;
    record.write(tree);
    return treeNodesOf(*tree.rootElement());
}

std::vector<std::string> treeLinesOf(const G2Object& record) {
    std::vector<std::string> lines;
    for (const TreeNode& node : treeNodesOf(record)) lines.push_back(node.line());
    return lines;
}

std::string xmlOf(const G2Object& record) {
    G2XmlArchive xml;
    record.write(xml);
    return xml.toXml();
}

void readXml(const std::string& text, G2Object& record) {
    G2XmlArchive xml;
    xml.fromXml(text);
    record.read(xml);
}

// Both records come from create, so the second starts fresh and holds only what survived the XML
// text; the output equals the input only if the tree form carries every item.
Bytes throughTree(const Bytes& archive, std::unique_ptr<G2Object> (*create)()) {
    const std::unique_ptr<G2Object> first = create();
    readArchive(archive, *first);
    const std::unique_ptr<G2Object> second = create();
    readXml(xmlOf(*first), *second);
    return archiveOf(*second);
}

}  // namespace OvixTest
