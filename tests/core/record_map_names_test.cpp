// Maps whose key item and value item carry names of their own: what each
// form holds when the map is full, empty or missing from the input, and
// that the names reach the tree and XML forms and nothing else.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/archive/G2TreedArchive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2Record.h"
#include "support/record/RecordShapes.h"
#include "support/record/RecordTesting.h"
#include "support/record/RecordTree.h"

namespace OvixTest {
namespace {

using namespace Ovix;
using Shapes::NamedMaps;

NamedMaps full() {
    NamedMaps m;
    m.ports = {{1, 8000}, {3, 9000}};
    Shapes::Named profile;
    profile.enable = 1;
    profile.title = G2String(u"main");
    m.profiles = {{G2String(u"tok"), profile}};
    m.portNames = {{1, G2String(u"web")}};
    return m;
}

// Writes the record to a fresh archive of the form and reads it back into
// target; lists what the form held.
struct Form {
    const char* name;
    std::function<std::vector<std::string>(const NamedMaps&)> items;
    std::function<void(const NamedMaps&, NamedMaps&)> through;
};

const Form kForms[] = {
    {"binary", [](const NamedMaps& m) { return itemsOf(m); },
     [](const NamedMaps& m, NamedMaps& target) { readArchive(archiveOf(m), target); }},
    {"tree", [](const NamedMaps& m) { return treeLinesOf(m); },
     [](const NamedMaps& m, NamedMaps& target) { readXml(xmlOf(m), target); }},
};

TEST(RecordMapNames, FullMapsGoThroughEitherFormUnderBothNames) {
    const std::vector<std::string> expected[] = {
        {"1 PATH", "1/1 UINT32", "1/2 BINARY", "2 PATH", "2/1 UINT32", "2/2 BINARY", "3 PATH", "3/1 UINT32",
         "3/2 PATH", "3/2/1 UINT16", "3/2/2 BINARY", "4 PATH", "4/1 UINT32", "4/2 PATH", "4/2/1 UINT8", "4/2/2 PATH",
         "4/2/2/1 UINT16", "4/2/2/2 BINARY", "5 PATH", "5/1 UINT32", "5/2 BINARY", "6 PATH", "6/1 UINT32", "6/2 PATH",
         "6/2/1 UINT16", "6/2/2 BINARY"},
        // An object list's elements carry the list's name.
        {"1 PortType UINT8[2]", "2 PortValue UINT16[2]", "3 Token PATH", "3/1 UINT32", "3/2 Token PATH",
         "3/2/2 TEXT", "4 Profile PATH", "4/1 UINT32", "4/2 Profile PATH", "4/2/1 Enable UINT8", "4/2/2 Title PATH",
         "4/2/2/2 TEXT", "5 PortIndex UINT8[1]", "6 PortName PATH", "6/1 UINT32", "6/2 PortName PATH", "6/2/2 TEXT"},
    };
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        SCOPED_TRACE(kForms[i].name);
        const NamedMaps sent = full();
        EXPECT_EQ(kForms[i].items(sent), expected[i]);
        NamedMaps back;
        kForms[i].through(sent, back);
        EXPECT_TRUE(back == sent) << describe(back, NamedMaps::recordLayout());
    }
}

TEST(RecordMapNames, EmptyMapsLeaveNamedEmptyNodesInTheTreeOnly) {
    const std::vector<std::string> expected[] = {
        {},
        {"1 PortType ARRAY[0]", "2 PortValue ARRAY[0]", "3 Token ARRAY[0]", "4 Profile ARRAY[0]",
         "5 PortIndex ARRAY[0]", "6 PortName ARRAY[0]"},
    };
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        SCOPED_TRACE(kForms[i].name);
        EXPECT_EQ(kForms[i].items(NamedMaps()), expected[i]);
        // An empty map read over a full one empties it, in both forms.
        NamedMaps target = full();
        kForms[i].through(NamedMaps(), target);
        if (i == 0) {
            // Binary: nothing was written, so the items are absent: the first
            // two maps keep, the third is emptied by its rule.
            EXPECT_EQ(target.ports, full().ports);
            EXPECT_EQ(target.profiles, full().profiles);
        } else {
            EXPECT_TRUE(target.ports.empty());
            EXPECT_TRUE(target.profiles.empty());
        }
        EXPECT_TRUE(target.portNames.empty());
    }
}

TEST(RecordMapNames, AbsentItemsFollowEachMapsRuleInEitherForm) {
    struct Case {
        const char* name;
        std::function<void(NamedMaps&)> readNothing;
    };
    const Case cases[] = {
        {"binary", [](NamedMaps& m) { readArchive(ArchiveBuilder().bytes(), m); }},
        {"tree", [](NamedMaps& m) {
             G2TreedArchive tree;
             m.read(tree);
         }},
        {"xml", [](NamedMaps& m) { readXml(G2XmlArchive().toXml(), m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedMaps m = full();
        c.readNothing(m);
        EXPECT_EQ(m.ports, full().ports);
        EXPECT_EQ(m.profiles, full().profiles);
        EXPECT_TRUE(m.portNames.empty());
    }
}

TEST(RecordMapNames, TreeAndXmlGiveTheBinaryBytesBackAndTheTextFormShowsBothNames) {
    const Bytes bytes = archiveOf(full());
    EXPECT_EQ(throughTree(bytes, NamedMaps::recordLayout().create), bytes);
    const std::string text = describe(full(), NamedMaps::recordLayout());
    EXPECT_NE(text.find("PortType/PortValue="), std::string::npos) << text;
}

// A binary archive that notes every name it is handed.
class NameSpy : public G2Archive {
public:
    using G2Archive::writeObject;
    using G2Archive::writeUInt8;
    void writeUInt8(std::uint8_t tag, std::uint8_t value, const G2String& name) override {
        note(name);
        G2Archive::writeUInt8(tag, value, name);
    }
    void writeObject(std::uint8_t tag, const G2Object& object, const G2String& name) override {
        note(name);
        G2Archive::writeObject(tag, object, name);
    }
    int named = 0;
    int calls = 0;

private:
    void note(const G2String& name) {
        ++calls;
        if (&name != &noName()) ++named;
    }
};

TEST(RecordMapNames, TheBinaryFormIsHandedNoNames) {
    Shapes::Named record;
    record.enable = 1;
    record.title = G2String(u"x");
    G2MemoryStream stream(256, true);
    NameSpy spy;
    spy.attach(stream, true);
    record.write(spy);
    EXPECT_GE(spy.calls, 2);
    EXPECT_EQ(spy.named, 0);
}

}  // namespace
}  // namespace OvixTest
