#pragma once
// The XML form of the tree archive.
//
// Text form (UTF-8):
//   <?xml version="1.0" encoding="utf-8" ?>
//   <root version="1" [name="..."] [key="n"]>
//     <node key="1" name="Id" type="PATH">
//       <node key="2" type="TEXT">Europe/London</node>
//     </node>
//     <node key="2" name="Dst" type="UINT8">1</node>
//     <node key="3" name="Codes" type="UINT16[]" datasize="3">1 2 3</node>
//     <node key="4" name="Empty" type="ARRAY" datasize="0"></node>
//     <node key="5" type="BINARY" datasize="2">0aff</node>
//   </root>
// Every name and text is escaped: markup characters become entities, and
// characters XML cannot carry as such (line breaks, tabs, other control
// characters, unpaired surrogates) become character references, so any
// G2String comes back exactly. Reading accepts this vocabulary only: no
// document type declarations or other entities, at most 1000 nested levels;
// anything malformed raises G2Exception "G2XmlArchiveParser::parse()" code 1
// and changes nothing.

#include <memory>
#include <string>
#include <string_view>

#include "core/archive/G2TreedArchive.h"

namespace Ovix {

class G2XmlArchiveParser : public G2TreedArchiveParser {
public:
    // Deepest node nesting that parse accepts.
    static constexpr std::size_t kMaxDepth = 1000;

    // Holds an empty tree.
    G2XmlArchiveParser();
    ~G2XmlArchiveParser() override;

    std::shared_ptr<G2TreedArchiveElement> rootElement() const override { return m_root; }
    // Replaces the root node (null: a new empty one).
    void setRootElement(std::shared_ptr<G2TreedArchiveElement> root);

    void parse(std::string_view text) override;
    std::string serialize() const override;

private:
    std::shared_ptr<G2TreedArchiveElement> m_root;
};

class G2XmlArchive : public G2TreedArchive {
public:
    // With an XML parser holding an empty tree.
    G2XmlArchive();
    // With another parser; the archive works on the parser's tree.
    explicit G2XmlArchive(std::unique_ptr<G2TreedArchiveParser> parser);
    ~G2XmlArchive() override;

    G2TreedArchiveParser* parser() const { return m_parser.get(); }

    // When the parser is a G2XmlArchiveParser, the given node becomes its root
    // and the tree the archive works on (current level: the root). The items
    // written so far move under the new root unless it has children of its
    // own; the old root node is released. With another parser, nothing.
    void setRootElement(std::shared_ptr<G2TreedArchiveElement> root);

    // The XML text of the tree.
    std::string toXml() const;
    // Replaces the tree by the one the text describes (G2Exception on malformed text).
    void fromXml(std::string_view text);
    // Writes the XML text at the stream's position.
    void writeXml(G2Stream& stream) const;

    // create: a new empty tree. Otherwise the stream's bytes from its position
    // to its end are parsed as XML and become the tree.
    void attach(G2Stream& stream, bool create) override;

private:
    std::unique_ptr<G2TreedArchiveParser> m_parser;
};

}  // namespace Ovix
