// Network information: the archive form of every version with its
// conversions, the raw form, assignment against copying, the tree form's
// names and the password kept out of texts and exported trees.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/network/G2NetworkInfo.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

G2NetworkInfo::Uri uriOf(const char16_t* a, const char16_t* b, const char16_t* c) {
    G2NetworkInfo::Uri u;
    u.part1 = a;
    u.part2 = b;
    u.part3 = c;
    return u;
}

// Every field away from its default, the version current.
G2NetworkInfo populated() {
    G2NetworkInfo n;
    n.addressType = 3;
    n.resolveAddressType = 2;
    n.commandProtocolType = 1;
    n.mediaStreamingProtocolType = 4;
    n.mediaRecordProtocolType = 5;
    n.mediaSearchProtocolType = 6;
    n.address = u"cam.example.test";
    n.userId = u"operator";
    n.password = G2Secret(u"s\u00e9cret-1");
    n.extraServerAddress = u"10.0.0.9";
    n.macAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    // Ports are 8000, 8001, 8002 and so on, one per slot, so a read that shifts or drops a slot
    // shows up as a mismatch.
    for (std::size_t i = 0; i < n.port.size(); ++i) n.port[i] = static_cast<std::uint16_t>(8000 + i);
    n.profileToken = u"profile_1";
    n.rtrpUri = u"rtsp://cam/1";
    n.httpRtspUri = u"http://cam/rtsp/1";
    // The empty third entry checks that an empty text inside the list keeps its place through
    // every form.
    n.onvifServicePath = {u"/onvif/device", u"/onvif/media", u"", u"/onvif/ptz"};
    n.onvifExtraServicePath = {u"/onvif/events", u"/onvif/imaging", u"/onvif/analytics"};
    n.resolvedAddress = u"192.0.2.7";
    // The second URI has an empty first part and a non-ASCII second part, so empty texts and wider
    // characters are both covered.
    n.uri = {uriOf(u"a", u"b", u"c"), uriOf(u"", u"\u4e2d", u"z")};
    n.uriIndex = {1, 2, 3, 4};
    n.encryptionType = 2;
    n.uriSeparatorIndex = {7, 0, 255};
    return n;
}

// Writes a path item under tag 1 holding the version as an i32 under its own tag 1, and returns
// the builder so further items chain after it.
ArchiveBuilder& version(ArchiveBuilder& b, std::int32_t v) {
    return b.path(1, [v](ArchiveBuilder& in) { in.i32(1, v); });
}

// A default record writes exactly tags 1 to 22 in ascending order; some field set by populated()
// adds tag 23 after them.
TEST(NetworkInfoRecords, NetworkInfoDefaultWritesTags1To22AndReadsBackEqual) {
    const G2NetworkInfo n;
    const Bytes bytes = archiveOf(n);
    std::vector<int> expected;
    for (int tag = 1; tag <= 22; ++tag) expected.push_back(tag);
    EXPECT_EQ(rootTags(bytes), expected);
    G2NetworkInfo back;
    readArchive(bytes, back);
    EXPECT_EQ(back, n);
    // The default record reads back with an empty HTTP URI, four service paths and two extra
    // service paths, so these list sizes are fixed even when nothing was set.
    EXPECT_TRUE(back.httpRtspUri.isEmpty());
    EXPECT_EQ(back.onvifServicePath.size(), 4u);
    EXPECT_EQ(back.onvifExtraServicePath.size(), 2u);

    const G2NetworkInfo full = populated();
    std::vector<int> all = expected;
    all.push_back(23);
    EXPECT_EQ(rootTags(archiveOf(full)), all);
}

TEST(NetworkInfoRecords, NetworkInfoRoundTripsInBothForms) {
    const G2NetworkInfo n = populated();
    G2NetworkInfo fromArchive;
    readArchive(archiveOf(n), fromArchive);
    EXPECT_EQ(fromArchive, n) << describe(fromArchive, G2NetworkInfo::recordLayout());
    // Record equality is backed up by comparing the secret's code units directly.
    EXPECT_EQ(fromArchive.password.units(), n.password.units());

    for (std::uint8_t order : {G2Stream::kLittleEndian, G2Stream::kBigEndian}) {
        SCOPED_TRACE(order);
        G2NetworkInfo fromRaw;
        // Starting at -1 means a reader that never reports the remainder fails the check; 0 means
        // every byte was used.
        std::int32_t left = -1;
        readRaw(rawOf(n, order), fromRaw, order, &left);
        EXPECT_EQ(fromRaw, n);
        EXPECT_EQ(left, 0);
    }
    // The raw form starts with the version and the address type; the four
    // service paths go without a count.
    const Bytes raw = rawOf(G2NetworkInfo());
    // ASSERT stops the test before the eight-byte slice could run past a shorter buffer.
    ASSERT_GE(raw.size(), 8u);
    // 772 is 0x304, so a 32-bit little-endian version gives 04 03 00 00; the next four 0xFF bytes
    // are the default address type as a 32-bit -1.
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 8), (Bytes{0x04, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Archives of older versions and what a default record (uriIndex {7, 8, 9,
// 10}) holds after reading them.
struct VersionCase {
    const char* name;
    // Writes the archive items of one version case into the builder.
    std::function<void(ArchiveBuilder&)> fill;
    // Asserts what the record holds after the read.
    std::function<void(const G2NetworkInfo&)> check;
};

// Tags 9 to 16 as a version-772 writer fills them.
void laterTags(ArchiveBuilder& b) {
    // Per the cases below: 9 command type, 10 streaming type, 11 profile token, 12 RTSP URI, 13
    // service paths, 14 record type, 15 search type, 16 extra service paths.
    b.i32(9, 1).i32(10, 5).text(11, u"token").text(12, u"rtsp://x").texts(13, {u"/a"}).i32(14, 8).i32(15, 9);
    b.texts(16, {u"/e1", u"/e2", u"/e3"});
}

// Writes tag 19, the URI list, with a count of zero; versions from 770 on fail without it.
void uris(ArchiveBuilder& b) { b.count(19, 0); }

const VersionCase kVersionCases[] = {
    {"256 converts address type 7 to 3 and ignores later tags",
     [](ArchiveBuilder& b) {
         // Version 256 reads address type 7 as 3, and the later tags are left unread, so every
         // media type stays 0 and the lists keep their defaults.
         version(b, 256).i32(2, 7);
         laterTags(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.addressType, 3);
         EXPECT_EQ(n.commandProtocolType, 0);
         EXPECT_EQ(n.mediaStreamingProtocolType, 0);
         EXPECT_EQ(n.mediaRecordProtocolType, 0);
         EXPECT_EQ(n.mediaSearchProtocolType, 0);
         EXPECT_TRUE(n.profileToken.isEmpty());
         EXPECT_EQ(n.onvifServicePath, std::vector<G2String>(4));
         EXPECT_EQ(n.onvifExtraServicePath.size(), 2u);
         // From the preset {7, 8, 9, 10}, the first two indexes become 0 and 1 while the last two
         // keep 9 and 10.
         EXPECT_EQ(n.uriIndex, (std::array<std::uint32_t, 4>{0, 1, 9, 10}));
     }},
    {"256 converts other address types to 0",
     [](ArchiveBuilder& b) { version(b, 256).i32(2, 5); },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.addressType, 0); }},
    {"256 keeps address types 1 and 2", [](ArchiveBuilder& b) { version(b, 256).i32(2, 2); },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.addressType, 2); }},
    {"257 takes address type 7 as it is", [](ArchiveBuilder& b) { version(b, 257).i32(2, 7); },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.addressType, 7); }},
    {"512 derives record and search types from streaming 5",
     [](ArchiveBuilder& b) {
         version(b, 512);
         laterTags(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.commandProtocolType, 1);
         EXPECT_EQ(n.mediaStreamingProtocolType, 5);
         EXPECT_EQ(n.mediaRecordProtocolType, 5);
         // For version 512 the record type copies streaming type 5 and the search type becomes -1,
         // since tags 14 and 15 are not read yet.
         EXPECT_EQ(n.mediaSearchProtocolType, -1);
         EXPECT_EQ(n.profileToken, G2String(u"token"));
         // A single service path fills the first slot and the rest are padded to four empty texts.
         EXPECT_EQ(n.onvifServicePath, (std::vector<G2String>{u"/a", u"", u"", u""}));
         // Tag 16 is not read before 769, so the extra paths keep their default two entries.
         EXPECT_EQ(n.onvifExtraServicePath, std::vector<G2String>(2));
     }},
    {"512 with streaming 0 gives record and search 0",
     [](ArchiveBuilder& b) { version(b, 512).i32(9, 1).i32(10, 0).i32(14, 8).i32(15, 9); },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.mediaRecordProtocolType, 0);
         EXPECT_EQ(n.mediaSearchProtocolType, 0);
     }},
    {"513 reads tags 14 and 15 but not 16",
     [](ArchiveBuilder& b) {
         version(b, 513);
         laterTags(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.mediaRecordProtocolType, 8);
         EXPECT_EQ(n.mediaSearchProtocolType, 9);
         EXPECT_EQ(n.onvifExtraServicePath, std::vector<G2String>(2));
     }},
    {"769 reads tag 16 and needs no tag 19",
     [](ArchiveBuilder& b) {
         version(b, 769);
         laterTags(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.onvifExtraServicePath, (std::vector<G2String>{u"/e1", u"/e2", u"/e3"}));
         EXPECT_TRUE(n.uri.empty());
     }},
    {"770 sets the first two URI indexes and keeps the others",
     [](ArchiveBuilder& b) {
         // Tag 16 is written empty, since from 769 on the reader requires it.
         version(b, 770).texts(16, {});
         uris(b);
         b.u32s(20, {5, 6, 7, 8});
     },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.uriIndex, (std::array<std::uint32_t, 4>{0, 1, 9, 10})); }},
    {"771 reads the URI indexes",
     [](ArchiveBuilder& b) {
         version(b, 771).texts(16, {});
         uris(b);
         // Five values for four slots: the fifth, 99, is dropped.
         b.u32s(20, {5, 6, 7, 8, 99});
     },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.uriIndex, (std::array<std::uint32_t, 4>{5, 6, 7, 8})); }},
    {"no tag 1 reads as the current version",
     [](ArchiveBuilder& b) {
         // With no version item the reader takes the current version, so tags 16, 19 and 20 are
         // read; one index fills only the first slot and the others keep 8, 9 and 10.
         b.texts(16, {u"/x"});
         uris(b);
         b.u32s(20, {5});
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.onvifExtraServicePath, std::vector<G2String>{u"/x"});
         EXPECT_EQ(n.uriIndex, (std::array<std::uint32_t, 4>{5, 8, 9, 10}));
         EXPECT_EQ(n.version.value, 772);
     }},
    {"command type 0 turns unset media types into 0",
     [](ArchiveBuilder& b) {
         // Command type 0 turns the streaming and record types that are -1 into 0, while search
         // type 7, already set, stays.
         version(b, 772).i32(9, 0).i32(10, -1).i32(14, -1).i32(15, 7).texts(16, {});
         uris(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.mediaStreamingProtocolType, 0);
         EXPECT_EQ(n.mediaRecordProtocolType, 0);
         EXPECT_EQ(n.mediaSearchProtocolType, 7);
     }},
    {"an empty HTTP URI takes the RTSP URI",
     [](ArchiveBuilder& b) {
         version(b, 772).text(12, u"rtsp://y").texts(16, {});
         uris(b);
     },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.httpRtspUri, G2String(u"rtsp://y")); }},
    {"twenty ports fill the twelve slots",
     [](ArchiveBuilder& b) {
         // Eight MAC bytes and twenty ports are offered; only the first six bytes and first twelve
         // ports fit.
         version(b, 772)
             .u8s(7, {1, 2, 3, 4, 5, 6, 7, 8})
             .u16s(8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
             .texts(16, {});
         uris(b);
     },
     [](const G2NetworkInfo& n) {
         EXPECT_EQ(n.port[0], 1);
         EXPECT_EQ(n.port[11], 12);
         EXPECT_EQ(n.macAddress, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
     }},
    {"more than four service paths keep the first four",
     [](ArchiveBuilder& b) {
         version(b, 772).texts(13, {u"1", u"2", u"3", u"4", u"5"}).texts(16, {});
         uris(b);
     },
     [](const G2NetworkInfo& n) { EXPECT_EQ(n.onvifServicePath, (std::vector<G2String>{u"1", u"2", u"3", u"4"})); }},
};

TEST(NetworkInfoRecords, NetworkInfoReadsEveryVersion) {
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(c.name);
        ArchiveBuilder b;
        c.fill(b);
        G2NetworkInfo n;
        // The preset indexes make visible which slots a read overwrites and which it keeps.
        n.uriIndex = {7, 8, 9, 10};
        readArchive(b.bytes(), n);
        c.check(n);
        // Whatever version was read, the record afterwards holds the current version 772.
        EXPECT_EQ(n.version.value, 772);
    }
}

TEST(NetworkInfoRecords, NetworkInfoNeedsItsListsFromTheirVersionsOn) {
    struct Case {
        std::int32_t version;
        bool tag16, tag19;
    };
    // Each case leaves out one list its version requires, so the read must fail.
    for (const Case& c : {Case{514, false, true}, Case{772, true, false}, Case{770, false, false}}) {
        SCOPED_TRACE(c.version);
        ArchiveBuilder b;
        version(b, c.version).text(3, u"kept");
        if (c.tag16) b.texts(16, {});
        if (c.tag19) uris(b);
        G2NetworkInfo n;
        try {
            readArchive(b.bytes(), n);
            // Reached only if the read did not throw.
            ADD_FAILURE() << "read without its list";
        } catch (const G2Exception& e) {
            EXPECT_EQ(e.code(), G2Archive::kNoItem);
            EXPECT_EQ(e.message(), G2String(u"readArrayCount"));
        }
        // What came before the missing list stays read.
        EXPECT_EQ(n.address, G2String(u"kept"));
    }
}

TEST(NetworkInfoRecords, NetworkInfoRawKeepsItsOwnVersionAndUris) {
    G2NetworkInfo old = populated();
    old.version.value = 256;
    old.httpRtspUri.clear();
    old.commandProtocolType = 0;
    // Old version, empty HTTP URI, command type 0 and record type -1 set up the conversions the
    // raw reader must or must not apply.
    old.mediaRecordProtocolType = -1;

    G2NetworkInfo fromRaw;
    // Seven preset paths show that a raw read resets the list to four.
    fromRaw.onvifServicePath.resize(7);
    readRaw(rawOf(old), fromRaw);
    // Unlike the archive reader, the raw reader keeps version 256 and the empty HTTP URI; the -1
    // record type still becomes 0 under command type 0.
    EXPECT_EQ(fromRaw.version.value, 256);
    EXPECT_TRUE(fromRaw.httpRtspUri.isEmpty());
    EXPECT_EQ(fromRaw.addressType, 3);
    EXPECT_EQ(fromRaw.onvifServicePath.size(), 4u);
    EXPECT_EQ(fromRaw.mediaRecordProtocolType, 0);

    // Assignment keeps the target's version, a copy takes the source's.
    G2NetworkInfo assigned;
    assigned = fromRaw;
    // The target keeps its own 772 while taking the fields, here the address, from the source.
    EXPECT_EQ(assigned.version.value, 772);
    EXPECT_EQ(assigned.address, fromRaw.address);
    EXPECT_EQ(G2NetworkInfo(fromRaw).version.value, 256);
    // clone() behaves like the copy constructor and keeps version 256.
    EXPECT_EQ(static_cast<const G2NetworkInfo&>(*fromRaw.clone()).version.value, 256);

    // A raw form cut anywhere is refused, never read past its end.
    const Bytes raw = rawOf(populated());
    // Cuts fall every seventh byte starting at zero, so the empty input is included; each
    // shortened form must throw.
    for (std::size_t cut = 0; cut < raw.size(); cut += 7) {
        G2NetworkInfo n;
        EXPECT_THROW(readRaw(Bytes(raw.begin(), raw.begin() + cut), n), G2Exception) << cut;
    }
}

TEST(NetworkInfoRecords, NetworkInfoNamesItsItemsAndKeepsThePasswordOut) {
    const G2NetworkInfo n = populated();
    // The described text never contains the password, only the masked "Password=***".
    EXPECT_EQ(describe(n, G2NetworkInfo::recordLayout()).find("cret-1"), std::string::npos);
    EXPECT_NE(describe(n, G2NetworkInfo::recordLayout()).find("Password=***"), std::string::npos);
    EXPECT_TRUE(n.toString().isEmpty());

    for (bool takes : {false, true}) {
        SCOPED_TRACE(takes);
        // The memory stream only gives the tree archive something to attach to; the test inspects
        // the tree itself.
        G2MemoryStream unused(16, true);
        G2TreedArchive tree;
        tree.attach(unused, true);
        tree.setTakesSecrets(takes);
        n.write(tree);
        const std::string dump = narrow(tree.toString());
        for (const char* name : {"Version", "AddressType", "MacAddress", "OnvifServicePath", "Uri", "UriSeparatorIndex"}) {
            EXPECT_NE(dump.find(name), std::string::npos) << name;
        }
        // Item 5, the password, is in the tree only when the tree takes secrets.
        EXPECT_EQ(tree.hasItem(5), takes);
        tree.setPathTags({});
        G2NetworkInfo back;
        back.read(tree);
        G2NetworkInfo expected = n;
        // Without secrets the password comes back empty, so only that field is cleared before
        // comparing.
        if (!takes) expected.password.clear();
        EXPECT_EQ(back, expected);
    }
}

}  // namespace
}  // namespace OvixTest
