#pragma once
// Helpers for tests of the tree form of records: a lister of the nodes a
// record writes to a tree archive (path, tag, key, kind), to pin key
// spellings and empty nodes, and the round trip binary -> record -> tree ->
// XML text -> record -> binary.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/archive/G2TreedArchive.h"
#include "core/object/G2Object.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {

// One node of a tree archive. path: the tags from the root down to the node
// ("2/6"); key: its item name (empty when it has none); kind: the item type
// ("UINT16", "PATH", "TEXT", "BINARY"), an array as its element type and
// count ("UINT8[2]"), an empty list as "ARRAY[0]".
struct TreeNode {
    std::string path;
    int tag = 0;
    std::string key;
    std::string kind;

    // "2/6 TcpPort UINT16"
    std::string line() const;
    bool operator==(const TreeNode&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TreeNode& node);

// The nodes below root, depth first in document order.
std::vector<TreeNode> treeNodesOf(const Ovix::G2TreedArchiveElement& root);
// The nodes a record writes at the root of a fresh tree archive.
std::vector<TreeNode> treeNodesOf(const Ovix::G2Object& record);
// The same as lines ("2/6 TcpPort UINT16").
std::vector<std::string> treeLinesOf(const Ovix::G2Object& record);

// The record's XML text (written at the root of a fresh XML archive), and a
// record read from XML text.
std::string xmlOf(const Ovix::G2Object& record);
void readXml(const std::string& xml, Ovix::G2Object& record);

// Binary archive bytes read into a new record (create), written to an XML
// archive, the XML text parsed into a fresh XML archive, read into another
// new record, written to a binary archive: the bytes that come out. A record
// whose tree form carries everything gives its input back.
Bytes throughTree(const Bytes& archive, std::unique_ptr<Ovix::G2Object> (*create)());

}  // namespace OvixTest
