// Tree and XML archives: typed items and names, strings through writeText /
// currentText, the empty-list node under both its names, object lists,
// arrays, a record round trip through the tree and the XML text, escaping,
// the root hand-over, and malformed XML.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TempCrashDir.h"
#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "core/time/G2TimeZone.h"

using Ovix::G2Archive;
using Ovix::G2Exception;
using Ovix::G2MemoryStream;
using Ovix::G2Object;
using Ovix::G2RangeException;
using Ovix::G2String;
using Ovix::G2Time;
using Ovix::G2TimeZone;
using Ovix::G2TreedArchive;
using Ovix::G2TreedArchiveElement;
using Ovix::G2XmlArchive;
using Ovix::G2XmlArchiveParser;

namespace {

// A list element.
struct Item : G2Object {
    std::uint32_t id = 0;
    G2String label;

    Item() = default;
    Item(std::uint32_t i, const char16_t* l) : id(i), label(l) {}
    void write(G2Archive& a) const override {
        a.writeUInt32(1, id, u"Id");
        a.writeObject(2, label, u"Label");
    }
    void read(G2Archive& a) override {
        a.readUInt32(1, id);
        a.readObject(2, label);
    }
    friend bool operator==(const Item& x, const Item& y) { return x.id == y.id && x.label == y.label; }
};

// A record written the way the configuration records write theirs: named
// items, lists and arrays by the common rule (an empty one writes nothing to
// the binary form and an empty node to the tree form).
struct Record : G2Object {
    G2String name;
    std::uint8_t mode = 0;
    std::int64_t big = 0;
    double ratio = 0;
    bool on = false;
    std::vector<Item> items;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> blob;
    G2TimeZone zone;
    G2Time when;

    void write(G2Archive& a) const override {
        auto* tree = dynamic_cast<G2TreedArchive*>(&a);
        a.writeObject(1, name, u"Name");
        a.writeUInt8(2, mode, u"Mode");
        a.writeInt64(3, big, u"Big");
        a.writeFloat64(4, ratio, u"Ratio");
        a.writeBool(5, on, u"On");
        if (!items.empty()) {
            a.writeObjects(6, items.begin(), items.end(), u"Item");
        } else if (tree != nullptr) {
            tree->writeEmptyArray(6, u"Item");
        }
        if (!codes.empty()) {
            a.writeUInt16Array(7, codes.data(), static_cast<std::uint32_t>(codes.size()), u"Codes");
        } else if (tree != nullptr) {
            tree->writeEmptyList(7, u"Codes");
        }
        if (!blob.empty()) a.writeBinary(8, blob.data(), static_cast<std::uint32_t>(blob.size()), u"Blob");
        a.writeObject(9, zone, u"Zone");
        a.writeObject(10, when, u"When");
    }
    void read(G2Archive& a) override {
        a.readObject(1, name);
        a.readUInt8(2, mode);
        a.readInt64(3, big);
        a.readFloat64(4, ratio);
        a.readBool(5, on);
        if (a.hasItem(6)) {
            items.resize(a.readArrayCount(6));
            EXPECT_TRUE(a.readObjects(6, items.begin(), 0, 0));
        }
        if (a.hasItem(7)) {
            codes.resize(a.readArrayCount(7));
            EXPECT_TRUE(a.readUInt16Array(7, codes.data(), 0, 0));
        }
        if (a.hasItem(8)) {
            blob.resize(a.readDataSize(8));
            EXPECT_TRUE(a.readBinary(8, blob.data(), static_cast<std::uint32_t>(blob.size())));
        }
        a.readObject(9, zone);
        a.readObject(10, when);
    }
    friend bool operator==(const Record& x, const Record& y) {
        return x.name == y.name && x.mode == y.mode && x.big == y.big && x.ratio == y.ratio && x.on == y.on &&
               x.items == y.items && x.codes == y.codes && x.blob == y.blob && x.zone == y.zone && x.when == y.when;
    }
};

Record sampleRecord() {
    Record r;
    r.name = u"Front door <cam 1> & \"lobby\"";
    r.mode = 3;
    r.big = -1234567890123LL;
    r.ratio = 0.1;
    r.on = true;
    r.items = {Item(1, u"first"), Item(2, u""), Item(0xFFFFFFFFu, u"\u00e9t\u00e9 \U0001F600")};
    r.codes = {0, 1, 65535};
    r.blob = {0x00, 0xAB, 0xFF};
    r.zone = G2TimeZone(u"Asia/Seoul", false);
    r.when = G2Time(2024, 3, 5, 7, 8, 9);
    return r;
}

std::string xmlOf(const G2Object& object) {
    G2XmlArchive xml;
    xml.writeObject(1, object, u"Record");
    return xml.toXml();
}

template <class T>
T readBackFromXml(const std::string& text) {
    G2XmlArchive xml;
    xml.fromXml(text);
    T out;
    EXPECT_TRUE(xml.readObject(1, out));
    return out;
}

}  // namespace

TEST(TreeArchive, IsATreeArchive) {
    G2TreedArchive tree;
    G2XmlArchive xml;
    G2Archive binary;
    EXPECT_TRUE(tree.isTreedArchive());
    EXPECT_TRUE(xml.isTreedArchive());
    EXPECT_FALSE(binary.isTreedArchive());
    G2Archive& a = xml;
    EXPECT_NE(dynamic_cast<G2TreedArchive*>(&a), nullptr);
}

TEST(TreeArchive, ScalarsCarryNamesAndTypes) {
    G2TreedArchive a;
    a.writeBool(1, true, u"B");
    a.writeInt8(2, -8, u"I8");
    a.writeUInt8(3, 200, u"U8");
    a.writeInt16(4, -16000, u"I16");
    a.writeUInt16(5, 65000, u"U16");
    a.writeInt32(6, -2000000000, u"I32");
    a.writeUInt32(7, 4000000000u, u"U32");
    a.writeInt64(8, std::numeric_limits<std::int64_t>::min(), u"I64");
    a.writeUInt64(9, std::numeric_limits<std::uint64_t>::max(), u"U64");
    a.writeFloat32(10, 1.5f, u"F32");
    a.writeFloat64(11, -2.25, u"F64");

    const G2TreedArchiveElement* root = a.currentElement();
    ASSERT_EQ(root->childCount(), 11u);
    const char16_t* names[] = {u"B", u"I8", u"U8", u"I16", u"U16", u"I32", u"U32", u"I64", u"U64", u"F32", u"F64"};
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(root->child(i)->tag(), i + 1);
        EXPECT_EQ(root->child(i)->kind(), i + 1);
        EXPECT_EQ(root->child(i)->name().str(), names[i]);
    }

    bool b = false;
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f32 = 0;
    double f64 = 0;
    EXPECT_TRUE(a.readBool(1, b));
    EXPECT_TRUE(a.readInt8(2, i8));
    EXPECT_TRUE(a.readUInt8(3, u8));
    EXPECT_TRUE(a.readInt16(4, i16));
    EXPECT_TRUE(a.readUInt16(5, u16));
    EXPECT_TRUE(a.readInt32(6, i32));
    EXPECT_TRUE(a.readUInt32(7, u32));
    EXPECT_TRUE(a.readInt64(8, i64));
    EXPECT_TRUE(a.readUInt64(9, u64));
    EXPECT_TRUE(a.readFloat32(10, f32));
    EXPECT_TRUE(a.readFloat64(11, f64));
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -8);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i16, -16000);
    EXPECT_EQ(u16, 65000);
    EXPECT_EQ(i32, -2000000000);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(f32, 1.5f);
    EXPECT_EQ(f64, -2.25);

    // Rewriting overwrites in place; absent items leave the value; another
    // type raises code 6.
    a.writeUInt32(7, 9u, u"U32");
    EXPECT_TRUE(a.readUInt32(7, u32));
    EXPECT_EQ(u32, 9u);
    EXPECT_EQ(a.currentElement()->childCount(), 11u);
    std::uint32_t untouched = 77;
    EXPECT_FALSE(a.readUInt32(12, untouched));
    EXPECT_EQ(untouched, 77u);
    try {
        a.readUInt16(7, u16);
        FAIL() << "no type check";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 6);
        EXPECT_EQ(e.message().toNarrow(), "G2Archive::findItem()");
    }
    EXPECT_THROW(a.writeInt8(7, 1), G2Exception);
    std::uint8_t type = 99;
    std::uint32_t size = 0;
    EXPECT_TRUE(a.hasItem(8, &type, &size));
    EXPECT_EQ(type, G2Archive::INT64);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(a.readDataSize(10), 4u);
    EXPECT_THROW(a.readDataSize(42), G2Exception);
}

TEST(TreeArchive, PathsAndLevels) {
    G2TreedArchive a;
    a.addPath(3);
    a.pathInto(3);
    a.writeUInt8(1, 5);
    a.addPath(4);
    a.pathInto(4);
    EXPECT_EQ(a.treeDepth(), 2u);
    a.pathOut();
    a.pathOut();
    a.pathOut();  // the root is never left
    EXPECT_EQ(a.treeDepth(), 0u);
    a.setPath(3, 4, 0);
    EXPECT_EQ(a.treeDepth(), 2u);
    a.setPathTags({});
    EXPECT_EQ(a.treeDepth(), 0u);
    try {
        a.pathInto(9);
        FAIL() << "entered a missing level";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 4);
        EXPECT_EQ(e.message().toNarrow(), "G2Archive::pathInto");
    }
    a.pathInto(3);
    EXPECT_THROW(a.pathInto(1), G2Exception);  // a value is not a level
    EXPECT_TRUE(a.findItem(1, G2Archive::UINT8, 1));
    EXPECT_THROW(a.findItem(1, G2Archive::UINT8, 2), G2Exception);
    EXPECT_EQ(a.queryZero(5), 0);
}

TEST(TreeArchive, StringTakesTheTextPath) {
    G2TreedArchive a;
    a.writeObject(4, G2String(u"Europe/London"), u"Id");
    // The string's node holds its whole text under tag 2, no length item.
    const G2TreedArchiveElement* node = a.currentElement()->findChild(4);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name().str(), u"Id");
    ASSERT_EQ(node->childCount(), 1u);
    EXPECT_EQ(node->child(0)->tag(), 2);
    EXPECT_EQ(node->child(0)->kind(), G2TreedArchiveElement::TEXT);

    G2String back(u"old");
    ASSERT_TRUE(a.readObject(4, back));
    EXPECT_EQ(back.str(), u"Europe/London");

    // The two operations directly.
    a.pathInto(4);
    EXPECT_EQ(a.currentText().str(), u"Europe/London");
    a.writeText(2, u"replaced");
    EXPECT_EQ(a.currentText().str(), u"replaced");
    a.pathOut();
    EXPECT_EQ(a.currentText().str(), u"");  // the root holds no text

    // An empty text is still written and reads back empty.
    a.writeObject(5, G2String(), u"Empty");
    G2String empty(u"x");
    ASSERT_TRUE(a.readObject(5, empty));
    EXPECT_TRUE(empty.empty());
}

TEST(TreeArchive, EmptyListIsOneOperationUnderTwoNames) {
    G2TreedArchive a;
    a.writeEmptyList(3, u"AlarmOutList");
    a.writeEmptyArray(4, u"User");
    for (std::uint8_t tag : {3, 4}) {
        const G2TreedArchiveElement* node = a.currentElement()->findChild(tag);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind(), G2TreedArchiveElement::ARRAY);
        EXPECT_EQ(node->elementKind(), 0);
        EXPECT_EQ(node->childCount(), 0u);
        std::uint8_t type = 99;
        EXPECT_TRUE(a.hasItem(tag, &type));
        EXPECT_EQ(type, G2Archive::PATH);
        EXPECT_EQ(a.readArrayCount(tag), 0u);
        // It reads as an empty list and as an empty array.
        std::vector<Item> items(2, Item(7, u"kept"));
        EXPECT_TRUE(a.readObjects(tag, items.begin(), 0, 0));
        EXPECT_EQ(items[0], Item(7, u"kept"));
        std::uint16_t codes[2] = {5, 5};
        EXPECT_TRUE(a.readUInt16Array(tag, codes, 0, 0));
        EXPECT_EQ(codes[0], 5);
    }
    EXPECT_EQ(a.currentElement()->findChild(3)->name().str(), u"AlarmOutList");
    EXPECT_EQ(a.currentElement()->findChild(4)->name().str(), u"User");

    // Writing a list or an array over an empty node fills it.
    const std::vector<Item> two = {Item(1, u"a"), Item(2, u"b")};
    a.writeObjects(3, two.begin(), two.end(), u"AlarmOutList");
    EXPECT_EQ(a.readArrayCount(3), 2u);
    const std::uint16_t three[] = {1, 2, 3};
    a.writeUInt16Array(4, three, 3, u"User");
    EXPECT_EQ(a.readArrayCount(4), 3u);
    // And emptying an existing array empties it.
    a.writeEmptyArray(4, u"User");
    EXPECT_EQ(a.readArrayCount(4), 0u);

    // A value under the tag cannot become a list.
    a.writeUInt8(9, 1);
    EXPECT_THROW(a.writeEmptyList(9, u"x"), G2Exception);
}

TEST(TreeArchive, TypedArrays) {
    G2TreedArchive a;
    const std::int32_t ints[] = {-1, 0, 2147483647};
    const float floats[] = {1.25f, -0.0f, std::numeric_limits<float>::infinity()};
    const bool flags[] = {true, false, true, true};
    a.writeInt32Array(1, ints, 3, u"Ints");
    a.writeFloat32Array(2, floats, 3, u"Floats");
    a.writeBoolArray(3, flags, 4, u"Flags");

    EXPECT_EQ(a.readArrayCount(1), 3u);
    std::int32_t i[3] = {};
    ASSERT_TRUE(a.readInt32Array(1, i, 0, 0));
    EXPECT_EQ(i[2], 2147483647);
    // Signed and unsigned forms of one width read the same elements.
    std::uint32_t u[2] = {};
    ASSERT_TRUE(a.readUInt32Array(1, u, 0, 2));
    EXPECT_EQ(u[0], 0xFFFFFFFFu);
    std::int32_t tail[1] = {};
    ASSERT_TRUE(a.readInt32Array(1, tail, 2, 1));
    EXPECT_EQ(tail[0], 2147483647);
    // Another width is a size mismatch.
    std::uint16_t narrow[3];
    try {
        a.readUInt16Array(1, narrow, 0, 0);
        FAIL() << "no width check";
    } catch (const G2Exception& e) {
        EXPECT_EQ(e.code(), 7);
    }
    // Ranges are checked as in the binary form.
    try {
        a.readInt32Array(1, i, 1, 3);
        FAIL() << "no range check";
    } catch (const G2RangeException& e) {
        EXPECT_EQ(e.message().toNarrow(), "read...Array");
        EXPECT_EQ(e.min(), 1);
        EXPECT_EQ(e.max(), 2);
        EXPECT_EQ(e.value(), 3);
    }
    EXPECT_THROW(a.readInt32Array(1, i, 3, 1), G2RangeException);
    // A rewrite keeps the size.
    EXPECT_THROW(a.writeInt32Array(1, ints, 2), G2Exception);
    float f[3] = {};
    ASSERT_TRUE(a.readFloat32Array(2, f, 0, 0));
    EXPECT_EQ(f[0], 1.25f);
    EXPECT_TRUE(std::signbit(f[1]));
    EXPECT_TRUE(std::isinf(f[2]));
    bool fl[4] = {};
    ASSERT_TRUE(a.readBoolArray(3, fl, 0, 0));
    EXPECT_TRUE(fl[0] && !fl[1] && fl[2] && fl[3]);
    // Absent array: false.
    EXPECT_FALSE(a.readInt32Array(9, i, 0, 0));
    EXPECT_THROW(a.readArrayCount(9), G2Exception);

    // Reserve and update, for byte arrays.
    a.reserveArray(4, 4);
    const std::uint8_t patch[] = {7, 8};
    a.updateArray(4, patch, 2, 2);
    std::uint8_t bytes[4] = {9, 9, 9, 9};
    ASSERT_TRUE(a.readUInt8Array(4, bytes, 0, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{0, 0, 7, 8}));
    EXPECT_THROW(a.updateArray(4, patch, 2, 3), G2Exception);
    EXPECT_THROW(a.updateArray(5, patch, 2, 0), G2Exception);
    EXPECT_THROW(a.reserveArray(4, 5), G2Exception);

    // A typed array holds no items.
    a.pathInto(1);
    EXPECT_THROW(a.writeUInt8(1, 1), G2Exception);
    a.pathOut();
    EXPECT_THROW(a.writeObject(1, Item(1, u"x")), G2Exception);
    EXPECT_EQ(a.readArrayCount(1), 3u);
}

TEST(TreeArchive, RecordRoundTripThroughTreeAndXml) {
    const Record original = sampleRecord();

    G2TreedArchive tree;
    tree.writeObject(1, original, u"Record");
    Record fromTree;
    ASSERT_TRUE(tree.readObject(1, fromTree));
    EXPECT_TRUE(fromTree == original);

    const std::string xml = xmlOf(original);
    EXPECT_NE(xml.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Record\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Item\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("type=\"UINT16[]\" datasize=\"3\">0 1 65535<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Dst\" type=\"UINT8\">2<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">Asia/Seoul<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("type=\"BINARY\" datasize=\"3\">00abff<"), std::string::npos) << xml;
    const Record fromXml = readBackFromXml<Record>(xml);
    EXPECT_TRUE(fromXml == original) << xml;

    // Empty lists and arrays leave named empty nodes and come back empty.
    Record empty = original;
    empty.items.clear();
    empty.codes.clear();
    empty.blob.clear();
    const std::string emptyXml = xmlOf(empty);
    EXPECT_NE(emptyXml.find("<node key=\"6\" name=\"Item\" type=\"ARRAY\" datasize=\"0\"></node>"), std::string::npos)
        << emptyXml;
    EXPECT_NE(emptyXml.find("<node key=\"7\" name=\"Codes\" type=\"ARRAY\" datasize=\"0\"></node>"),
              std::string::npos)
        << emptyXml;
    Record target = original;  // an empty node empties the lists it is read into
    G2XmlArchive in;
    in.fromXml(emptyXml);
    ASSERT_TRUE(in.readObject(1, target));
    EXPECT_TRUE(target.items.empty());
    EXPECT_TRUE(target.codes.empty());

    // The binary form of the same record reads back the same.
    G2MemoryStream stream(256, true);
    G2Archive binary;
    binary.attach(stream, true);
    binary.writeObject(1, original);
    stream.seek(0);
    G2Archive reader;
    reader.attach(stream, false);
    Record fromBinary;
    ASSERT_TRUE(reader.readObject(1, fromBinary));
    EXPECT_TRUE(fromBinary == original);
}

TEST(TreeArchive, LongObjectListsUseGroups) {
    std::vector<Item> items;
    for (std::uint32_t k = 0; k < 300; ++k) items.emplace_back(k, u"e");
    G2XmlArchive a;
    a.writeObjects(2, items.begin(), items.end(), u"Items");
    G2XmlArchive b;
    b.fromXml(a.toXml());
    ASSERT_EQ(b.readArrayCount(2), 300u);
    std::vector<Item> back(10);
    ASSERT_TRUE(b.readObjects(2, back.begin(), 260, 10));
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(back[i].id, 260 + i);
    std::vector<Item> all(300);
    ASSERT_TRUE(b.readObjects(2, all.begin(), 0, 0));
    EXPECT_EQ(all, items);
    // Rewriting the list leaves no stray groups behind.
    a.writeObjects(2, items.begin(), items.end(), u"Items");
    EXPECT_EQ(a.currentElement()->findChild(2)->childCount(), 3u);  // count + two groups
    EXPECT_THROW(b.readObjects(2, all.begin(), 299, 2), G2RangeException);
}

TEST(TreeArchive, TextIsEscapedAndComesBackExactly) {
    const std::u16string hostile =
        u"</node><node key=\"9\" type=\"UINT8\">1</node>&amp; 'q' \"dq\" ]]> <![CDATA[x]]> <!-- c -->";
    std::u16string controls = u"tab\tcr\rlf\n nul";
    controls += char16_t(0);
    controls += u" bell\a del\x7f lone";
    controls += char16_t(0xD800);
    controls += u" pair \U0001F600 bom \uFEFF nonchar \uFFFF end ";
    controls += u" private \uE001\uE821 other nonchar \uFDD0\uE001 \uFDD0";
    for (const std::u16string& text : {hostile, controls, std::u16string(u"  spaced  ")}) {
        G2XmlArchive a;
        a.writeObject(1, G2String(text), G2String(text));  // the text as a node name too
        const std::string xml = a.toXml();
        // Nothing of the text became markup: one root, one string node, one text node.
        std::size_t nodes = 0;
        for (std::size_t p = xml.find("<node"); p != std::string::npos; p = xml.find("<node", p + 1)) ++nodes;
        EXPECT_EQ(nodes, 2u) << xml;
        EXPECT_EQ(xml.find("<node key=\"9\""), std::string::npos) << xml;
        G2XmlArchive b;
        b.fromXml(xml);
        G2String back;
        ASSERT_TRUE(b.readObject(1, back));
        EXPECT_EQ(back.str(), text) << xml;
        EXPECT_EQ(b.currentElement()->findChild(1)->name().str(), text);
    }
}

TEST(TreeArchive, XmlCdataAndCommentsKeepTheirCharacters) {
    // A reference inside CDATA is text; one inside a comment is nothing.
    G2XmlArchive a;
    a.writeObject(1, G2String(u"PLACE"));
    std::string xml = a.toXml();
    xml.replace(xml.find("PLACE"), 5, "<![CDATA[&#x1;\xEF\xB7\x90]]><!-- &#x1; -->&#x1;");
    a.fromXml(xml);
    G2String text;
    ASSERT_TRUE(a.readObject(1, text));
    EXPECT_EQ(text.str(), u"&#x1;\uFDD0\u0001");
}

TEST(TreeArchive, FloatsAndIntegerExtremesInXml) {
    G2XmlArchive a;
    a.writeFloat64(1, 0.1);
    a.writeFloat64(2, -1e308);
    a.writeFloat32(3, 3.4028235e38f);
    a.writeFloat64(4, std::numeric_limits<double>::quiet_NaN());
    a.writeInt64(5, std::numeric_limits<std::int64_t>::min());
    a.writeInt8(6, -128);
    const double values[] = {std::numeric_limits<double>::denorm_min(), -0.0, 123456.789};
    a.writeFloat64Array(7, values, 3);
    G2XmlArchive b;
    b.fromXml(a.toXml());
    double d = 0;
    float f = 0;
    std::int64_t i64 = 0;
    std::int8_t i8 = 0;
    ASSERT_TRUE(b.readFloat64(1, d));
    EXPECT_EQ(d, 0.1);
    ASSERT_TRUE(b.readFloat64(2, d));
    EXPECT_EQ(d, -1e308);
    ASSERT_TRUE(b.readFloat32(3, f));
    EXPECT_EQ(f, 3.4028235e38f);
    ASSERT_TRUE(b.readFloat64(4, d));
    EXPECT_TRUE(std::isnan(d));
    ASSERT_TRUE(b.readInt64(5, i64));
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(b.readInt8(6, i8));
    EXPECT_EQ(i8, -128);
    double back[3] = {};
    ASSERT_TRUE(b.readFloat64Array(7, back, 0, 0));
    EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
}

TEST(TreeArchive, TimeZoneKeepsItsNamesInXml) {
    G2XmlArchive a;
    a.writeObject(1, G2TimeZone(u"Europe/London", true), u"TimeZone");
    const std::string xml = a.toXml();
    EXPECT_NE(xml.find("name=\"Id\" type=\"PATH\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Dst\" type=\"UINT8\">1<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"DbVersion\" type=\"UINT8\">2<"), std::string::npos) << xml;
    EXPECT_EQ(readBackFromXml<G2TimeZone>(xml), G2TimeZone(u"Europe/London", true));
}

TEST(TreeArchive, RootHandOver) {
    G2XmlArchive a;
    a.writeUInt32(201, 42, u"Product");
    auto root = std::make_shared<G2TreedArchiveElement>(G2String(u"ConfigurationSet"), 1);
    a.setRootElement(root);
    auto* parser = dynamic_cast<G2XmlArchiveParser*>(a.parser());
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->rootElement(), root);
    EXPECT_EQ(parser->rootElement()->name().str(), u"ConfigurationSet");
    EXPECT_EQ(a.rootElement(), root);
    // What was written stays, now under the new root.
    std::uint32_t product = 0;
    ASSERT_TRUE(a.readUInt32(201, product));
    EXPECT_EQ(product, 42u);
    const std::string xml = a.toXml();
    EXPECT_NE(xml.find("<root version=\"1\" name=\"ConfigurationSet\" key=\"1\">"), std::string::npos) << xml;
    G2XmlArchive b;
    b.fromXml(xml);
    EXPECT_EQ(b.rootElement()->name().str(), u"ConfigurationSet");
    EXPECT_EQ(b.rootElement()->tag(), 1);
    ASSERT_EQ(b.currentElement()->childCount(), 1u);
    EXPECT_EQ(b.currentElement()->child(0)->tag(), 201);

    // Another parser: the hand-over does nothing.
    struct OtherParser : Ovix::G2TreedArchiveParser {
        std::shared_ptr<G2TreedArchiveElement> root = std::make_shared<G2TreedArchiveElement>();
        std::shared_ptr<G2TreedArchiveElement> rootElement() const override { return root; }
        void parse(std::string_view) override {}
        std::string serialize() const override { return {}; }
    };
    auto other = std::make_unique<OtherParser>();
    auto otherRoot = other->root;
    G2XmlArchive c(std::move(other));
    c.setRootElement(std::make_shared<G2TreedArchiveElement>(G2String(u"X"), 1));
    EXPECT_EQ(c.parser()->rootElement(), otherRoot);
    EXPECT_EQ(c.rootElement(), otherRoot);
}

TEST(TreeArchive, StreamAttachment) {
    G2XmlArchive a;
    a.writeObject(1, G2String(u"via stream"), u"S");
    G2MemoryStream stream(64, true);
    stream.writeUInt8('#');  // the XML starts where the stream stands
    a.writeXml(stream);
    stream.seek(1);
    G2XmlArchive b;
    b.attach(stream, false);
    G2String s;
    ASSERT_TRUE(b.readObject(1, s));
    EXPECT_EQ(s.str(), u"via stream");
    b.attach(stream, true);
    EXPECT_EQ(b.currentElement()->childCount(), 0u);
    EXPECT_EQ(b.toXml(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\"/>\n");
}

TEST(TreeArchive, MalformedXmlRaises) {
    const std::string deep = [] {
        std::string s = "<root>";
        for (int i = 0; i < 1200; ++i) s += "<node key=\"1\" type=\"PATH\">";
        for (int i = 0; i < 1200; ++i) s += "</node>";
        return s + "</root>";
    }();
    const char* const cases[] = {
        "",
        "garbage",
        "<root>",
        "<root></toor>",
        "<root><node key=\"1\" type=\"UINT8\">300</node></root>",
        "<root><node key=\"1\" type=\"UINT8\">-1</node></root>",
        "<root><node key=\"1\" type=\"INT32\">12abc</node></root>",
        "<root><node key=\"1\" type=\"BOOL\">yes</node></root>",
        "<root><node key=\"256\" type=\"UINT8\">1</node></root>",
        "<root><node key=\"1\" type=\"NUMBER\">1</node></root>",
        "<root><node key=\"1\" type=\"UINT8\"><node key=\"2\" type=\"UINT8\">1</node></node></root>",
        "<root><node key=\"1\" type=\"PATH\">loose text</node></root>",
        "<root><node key=\"1\" type=\"BINARY\" datasize=\"2\">abc</node></root>",
        "<root><node key=\"1\" type=\"BINARY\" datasize=\"3\">abcd</node></root>",
        "<root><node key=\"1\" type=\"BINARY\">zz</node></root>",
        "<root><node key=\"1\" type=\"UINT16[]\" datasize=\"3\">1 2</node></root>",
        "<root><node key=\"1\" type=\"UINT16[]\">1 70000</node></root>",
        "<root><node key=\"1\" type=\"ARRAY\">1</node></root>",
        "<root><node key=\"1\" type=\"TEXT\">a &bogus; b</node></root>",
        "<root><node key=\"1\" type=\"TEXT\">a & b</node></root>",
        "<root><node key=\"1\" type=\"TEXT\">&#x110000;</node></root>",
        "<root><node key=\"1\" type=\"TEXT\">\xC3\x28</node></root>",
        "<root><node key=\"1\" type=\"TEXT\">\xE2\x82</node></root>",
        "<root><node key=1 type=\"UINT8\">1</node></root>",
        "<root><node key=\"1\" key=\"2\" type=\"UINT8\">1</node></root>",
        "<root><node key=\"1\"type=\"UINT8\">1</node></root>",
        "<root><item key=\"1\" type=\"UINT8\">1</item></root>",
        "<root><node key=\"1\" type=\"UINT8\">1</node>",
        "<root/><root/>",
        "<root/>trailing",
        "<notroot/>",
        "<!DOCTYPE root [<!ENTITY e \"x\">]><root/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root/>",
        "<?xml version=\"2.0\"?><root/>",
        "<!DOCTYPE root SYSTEM \"/etc/passwd\"><root>&x;</root>",
        "<root version=\"2\"/>",
        "<root type=\"UINT8\"/>",
        "<root><!-- unterminated </root>",
        "<root><![CDATA[ unterminated </root>",
        "<root><node key=\"1\" type=\"TEXT\">\x01</node></root>",
    };
    for (const char* text : cases) {
        G2XmlArchive a;
        a.writeUInt8(7, 1);
        try {
            a.fromXml(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), 1) << text;
            EXPECT_EQ(e.message().toNarrow(), "G2XmlArchiveParser::parse()");
        }
        // A failed parse leaves the tree as it was.
        std::uint8_t v = 0;
        EXPECT_TRUE(a.readUInt8(7, v)) << text;
    }
    G2XmlArchive a;
    EXPECT_THROW(a.fromXml(deep), G2Exception);

    // What is accepted besides our own output.
    const char* const accepted[] = {
        "<root/>",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- c --><root version='1'>\n"
        "  <node key='1' type='PATH'><node key='2' type='TEXT'><![CDATA[<raw & text>]]></node></node>\n"
        "  <node key='2' type='UINT8' unknown='x'> 5 </node><?pi data?>\n"
        "  <node key='3' type='PATH'/></root>\n<!-- after -->",
    };
    for (const char* text : accepted) {
        G2XmlArchive b;
        EXPECT_NO_THROW(b.fromXml(text)) << text;
    }
    G2XmlArchive b;
    b.fromXml(accepted[1]);
    G2String raw;
    ASSERT_TRUE(b.readObject(1, raw));
    EXPECT_EQ(raw.str(), u"<raw & text>");
    std::uint8_t five = 0;
    ASSERT_TRUE(b.readUInt8(2, five));
    EXPECT_EQ(five, 5);
}

TEST(TreeArchive, MutatedXmlNeverCrashes) {
    G2XmlArchive source;
    source.writeObject(1, sampleRecord(), u"Record");
    const std::string xml = source.toXml();
    std::mt19937 random(12345);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = xml;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text[at] = static_cast<char>(random() % 256); break;
                case 1: text.erase(at, 1 + random() % 8); break;
                default: text.insert(at, 1, "<>&\"'/ =x0"[random() % 10]); break;
            }
            if (text.empty()) text = "<";
        }
        G2XmlArchive a;
        try {
            a.fromXml(text);
            Record r;
            a.readObject(1, r);  // may raise on a changed type or count
            ++parsed;
        } catch (const G2Exception&) {
        }
    }
    EXPECT_GT(parsed, 0);
}

TEST(TreeArchive, DeepTreesAreReleasedWithoutRecursion) {
    G2TreedArchive a;
    for (int i = 0; i < 200000; ++i) {
        a.addPath(1);
        a.pathInto(1);
    }
    EXPECT_EQ(a.treeDepth(), 200000u);
    a.setTree(nullptr);  // the old tree goes here
    EXPECT_EQ(a.treeDepth(), 0u);
}

TEST(TreeArchive, TextDump) {
    G2TreedArchive a;
    a.writeUInt32(1, 7, u"Seven");
    a.addPath(2);
    a.pathInto(2);
    a.writeInt8(1, -1);
    a.pathOut();
    EXPECT_EQ(a.toString().toNarrow(), "{\n  [1:UINT32]=7 (Seven)\n  [2:PATH]\n    [1:INT8]=-1\n}");
    EXPECT_EQ(G2TreedArchive().toString().toNarrow(), "{\n}");
}

TEST(TreeArchiveDeathTest, CopyingBetweenFormsIsRefused) {
    OvixTest::TempCrashDir dumps;
    EXPECT_DEATH(
        {
            G2TreedArchive tree;
            G2MemoryStream stream(64, true);
            G2Archive binary;
            binary.attach(stream, true);
            binary.copyFrom(tree, 0, false);
        },
        "Different data format");
}
