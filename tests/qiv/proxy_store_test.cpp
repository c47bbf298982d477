// The proxy's stores: the connection record, the connection history (file
// and cookie modes) and the session repository.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2Codec.h"
#include "core/time/G2Time.h"
#include "platform/CookieJar.h"
#include "platform/Log.h"
#include "qiv/QivConnectionHistory.h"
#include "qiv/QivConnectionInfo.h"
#include "qiv/QivProxySession.h"
#include "qiv/QivProxySessionRepository.h"
#include "records/qiv/G2QivKey.h"
#include "support/ManualTicks.h"
#include "support/TempStateDir.h"

namespace Ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using OvixTest::ManualTicks;
using OvixTest::TempStateDir;

// ---- helpers -----------------------------------------------------------------------------

// Collects the log lines written while it lives.
class LogCapture {
public:
    // Installs the static sink and keeps whatever sink was set before so the destructor can put it
    // back. The captured lines live in a function-local static vector, not in the instance, so
    // every live capture shares one list.
    LogCapture() { previous_ = Platform::setLogSink(&LogCapture::sink); }
    // The old sink is restored first, so no new lines can arrive, and then the list is emptied so
    // leftovers cannot show up in the next test's capture.
    ~LogCapture() {
        Platform::setLogSink(previous_);
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    // Returns every line gathered since the last take and leaves the list empty. The swap happens
    // under the lock, so a line logged from another thread lands either in this batch or in the
    // next one, never in neither.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex());
        return std::exchange(lines(), {});
    }

private:
    // Function-local statics are built on first use. They are reachable from the sink, which is a
    // plain function pointer with no instance behind it.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Can run on any thread that logs. The lock keeps the append from racing with take() and the
    // destructor.
    static void sink(std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
    // The sink that was installed before this capture, possibly null. It is restored on
    // destruction.
    Platform::LogSink previous_ = nullptr;
};

// The first five bytes are fixed and only the last varies, so each test can make distinct peers.
// With 0x5E the bytes print as the cookie name "001a2b3c4d5e" that the cookie tests look for.
G2QivPeerId peer(std::uint8_t last) {
    return G2QivPeerId({0x00, 0x1A, 0x2B, 0x3C, 0x4D, last});
}

// Fills every field except secondText and furtherText, which stay default. The 8200 path result is
// the entry that saving drops, as SavedStoreLoadsBackWithoutRelayResults shows by erasing it from
// the expected record.
QivConnectionInfo sampleInfo(std::uint8_t last = 0x5E) {
    QivConnectionInfo info;
    info.deviceName = G2String(u"front door");
    info.pathResults = {{8016, 2}, {8200, 4}};
    // Port 8200 gets an empty list on purpose, so round trips must keep a key whose list holds
    // nothing.
    info.pathOrders.byPort = {{8016, {1, 3, 4}}, {8200, {}}};
    info.firstAddress = G2String(u"192.0.2.10");
    info.secondAddress = G2String(u"10.0.0.7");
    info.peerNat = G2NatInfo(G2NatInfo::kNatPortRestrictedCone, G2NatInfo::kMappingUpnp);
    info.peerId = peer(last);
    info.externalAddress = G2String(u"198.51.100.4");
    info.ownNat = G2NatInfo(G2NatInfo::kNatFullCone, 0);
    return info;
}

// Writes the object through an archive into a memory stream. The bytes are copied out only after
// detach, once writing is finished.
Bytes archiveBytes(const G2Object& object) {
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    object.write(archive);
    archive.detach();
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

// Takes the bytes by value, so the stream reads from a copy that lives until the read ends. Length
// and capacity are both the byte count.
void readArchive(Bytes bytes, G2Object& object) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    object.read(archive);
}

// "depth:tag:type" of every item, in order.
struct ItemList : G2Archive::Scanner {
    // Records one entry per item, in scan order. depth comes from the Scanner base, and the tests
    // keep top-level items by matching the "0:" prefix.
    void onItem(std::uint8_t tag, std::uint8_t type, const void*) override {
        items.push_back(std::to_string(depth) + ":" + std::to_string(tag) + ":" + std::to_string(type));
    }
    std::vector<std::string> items;
};

// Scans the bytes without decoding any object and returns the items the ItemList collected.
std::vector<std::string> itemsOf(Bytes bytes) {
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    ItemList list;
    archive.scan(list);
    return list.items;
}

// Writes two lowercase hex digits per byte, high nibble first; for example 0x5E becomes "5e". The
// result is compared as text against kGoldenFile.
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// ---- the connection record ---------------------------------------------------------------

TEST(ConnectionInfo, NewRecordIsEmpty) {
    const QivConnectionInfo info;
    EXPECT_TRUE(info.deviceName.isEmpty());
    EXPECT_TRUE(info.pathResults.empty());
    EXPECT_TRUE(info.pathOrders.byPort.empty());
    EXPECT_TRUE(info.peerId.isZero());
    EXPECT_EQ(info.peerNat, G2NatInfo());
    EXPECT_EQ(info.ownNat, G2NatInfo());
}

// A full record writes eleven top-level items, tags 1 to 11, each of type 0 and in ascending
// order. Nested items are left out by the depth filter.
TEST(ConnectionInfo, ArchiveHoldsTheTagsInOrderAndReadsBack) {
    const QivConnectionInfo info = sampleInfo();
    const Bytes bytes = archiveBytes(info);
    std::vector<std::string> top;
    for (const std::string& item : itemsOf(bytes)) {
        if (item.substr(0, 2) == "0:") top.push_back(item);
    }
    EXPECT_EQ(top, (std::vector<std::string>{"0:1:0", "0:2:0", "0:3:0", "0:4:0", "0:5:0", "0:6:0", "0:7:0", "0:8:0",
                                             "0:9:0", "0:10:0", "0:11:0"}));

    QivConnectionInfo back;
    readArchive(bytes, back);
    EXPECT_EQ(back, info);
    // at() throws when the key is missing, so these two checks also prove that both ports,
    // including 8200 with its empty list, survive the round trip.
    EXPECT_EQ(back.pathOrders.byPort.at(8016), (std::vector<std::uint8_t>{1, 3, 4}));
    EXPECT_TRUE(back.pathOrders.byPort.at(8200).empty());
}

// Reads the nested items by hand so the test pins where each value sits, not just that the values
// read back.
TEST(ConnectionInfo, PathItemsHoldPortsAndPathsAndTheListsByPosition) {
    QivConnectionInfo info;
    info.pathResults = {{8200, 3}, {8016, 2}};
    info.pathOrders.byPort = {{8200, {3}}, {8016, {}}, {9000, {4, 1}}};
    Bytes bytes = archiveBytes(info);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    // Item 4 holds the path results as two parallel arrays: ports at sub-tag 1 and paths at
    // sub-tag 2. They come back in ascending port order even though 8200 was inserted first.
    archive.pathInto(4);
    std::uint16_t ports[2] = {};
    std::uint8_t paths[2] = {};
    ASSERT_TRUE(archive.readUInt16Array(1, ports, 0, 2));
    ASSERT_TRUE(archive.readUInt8Array(2, paths, 0, 2));
    EXPECT_EQ(ports[0], 8016);
    EXPECT_EQ(ports[1], 8200);
    EXPECT_EQ(paths[0], 2);
    EXPECT_EQ(paths[1], 3);
    // Leaves item 4 so the next pathInto starts again from the top level.
    archive.pathOut();
    // Item 11 holds the ordering lists. Sub-item 1 is the port array 8016, 8200, 9000. Inside
    // sub-item 2, each port's list sits at the tag of its position plus one. So 8016 at position 0
    // has no tag 1 because its list is empty, 8200's {3} is at tag 2, and 9000's {4, 1} is at tag
    // 3.
    archive.pathInto(11);
    std::uint16_t orderPorts[3] = {};
    ASSERT_TRUE(archive.readUInt16Array(1, orderPorts, 0, 3));
    EXPECT_EQ(orderPorts[0], 8016);
    EXPECT_EQ(orderPorts[2], 9000);
    archive.pathInto(2);
    EXPECT_FALSE(archive.hasItem(1));  // 8016's list is empty
    std::uint8_t second[1] = {};
    std::uint8_t third[2] = {};
    ASSERT_TRUE(archive.readUInt8Array(2, second, 0, 1));
    ASSERT_TRUE(archive.readUInt8Array(3, third, 0, 2));
    EXPECT_EQ(second[0], 3);
    EXPECT_EQ(third[0], 4);
    EXPECT_EQ(third[1], 1);
}

TEST(ConnectionInfo, EmptyMapsAreLeftOutAndAbsentOnesReadAsEmpty) {
    QivConnectionInfo info;
    // withoutRelayResults removes the only entry here, so both maps are empty in the copy. An
    // empty map is not written at all, which is why neither tag 4 nor tag 11 appears.
    info.pathResults = {{8016, QivConnectionInfo::kRelayPath}};
    // A relay-only result is not stored: the copy has no tag 4.
    for (const std::string& item : itemsOf(archiveBytes(info.withoutRelayResults()))) {
        EXPECT_NE(item, "0:4:0");
        EXPECT_NE(item, "0:11:0");
    }
    // An archive with tag 5 only: the maps are emptied, the other fields kept.
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(5, G2String(u"192.0.2.99"));
    archive.detach();
    // The target starts out filled, to show what reading does to fields whose tags are missing.
    QivConnectionInfo dirty = sampleInfo();
    readArchive(Bytes(stream.buffer(), stream.buffer() + stream.size()), dirty);
    // Absent map tags clear the maps, while absent scalar fields keep their old values. Reading is
    // therefore not a reset: a caller that needs a clean record must start from a new one.
    EXPECT_TRUE(dirty.pathResults.empty());
    EXPECT_TRUE(dirty.pathOrders.byPort.empty());
    EXPECT_EQ(dirty.firstAddress, G2String(u"192.0.2.99"));
    EXPECT_EQ(dirty.deviceName, G2String(u"front door"));
    EXPECT_EQ(dirty.peerId, peer(0x5E));
}

TEST(ConnectionInfo, EqualityCoversEveryField) {
    using Change = void (*)(QivConnectionInfo&);
    // Each lambda changes exactly one field. The pathResults and pathOrders lambdas add port 1,
    // which sampleInfo never uses.
    const Change changes[] = {
        [](QivConnectionInfo& i) { i.deviceName = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.secondText = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.pathResults[1] = 1; },
        [](QivConnectionInfo& i) { i.pathOrders.byPort[1] = {1}; },
        [](QivConnectionInfo& i) { i.firstAddress = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.secondAddress = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.peerNat.natType = 5; },
        [](QivConnectionInfo& i) { i.peerId.bytes[0] = 9; },
        [](QivConnectionInfo& i) { i.externalAddress = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.furtherText = G2String(u"x"); },
        [](QivConnectionInfo& i) { i.ownNat.portMapping = 1; },
    };
    // A fresh copy must compare equal before its change and unequal after it. A field that
    // operator== ignores makes its own index fail, and the index is printed.
    for (std::size_t n = 0; n < std::size(changes); ++n) {
        QivConnectionInfo a = sampleInfo();
        QivConnectionInfo b = a;
        EXPECT_EQ(a, b);
        changes[n](b);
        EXPECT_FALSE(a == b) << "field " << n;
    }
}

// ---- the history file ----------------------------------------------------------------------

struct HistoryFile : ::testing::Test {
    // state is declared first, so the temporary directory exists before file is computed from it
    // below. Each test gets its own directory, clock and log capture.
    TempStateDir state;
    ManualTicks ticks{5000};
    LogCapture log;
    // The tests read and write this path as the store's file, so the store has to resolve
    // kDefaultFileName to this same place.
    std::string file = state.stateFile("QivConnectionHistory.db");

    // Each call builds a new store in file mode (false, with no cookie URL) on the fixture's
    // clock. The store reads the file when it is constructed, so reopening is the way to test what
    // a save left behind.
    std::unique_ptr<QivConnectionHistory> open() {
        return std::make_unique<QivConnectionHistory>(G2String(QivConnectionHistory::kDefaultFileName), false,
                                                      G2String(), ticks);
    }
};

// The file of a store with one entry (whose relay result is not kept), the
// own NAT information and the external address.
constexpr char kGoldenFile[] =
    "47915663010000000000000000000000000000000000000000001e00000001072c000000040000000100000002005602"
    "00003600000001074400000004000000010000000200000000004e000000010078000000580000000105640000000200"
    "00000a00020c000000000a00000066726f6e7420646f6f7202008e000000820000000105000000000200000000000300"
    "b6000000980000000107a60000000400000006000000020c0000000006000000001a2b3c4d5e040007010000c0000000"
    "0100e4000000ca0000000107d80000000400000001000000020c0000000002000000501f020000000000ee0000000107"
    "fc0000000400000001000000020c0000000001000000020500310100001101000001051d010000020000000a00020c00"
    "0000000a0000003139322e302e322e31300600590100003b010000010547010000020000000800020c00000000080000"
    "0031302e302e302e3707008701000063010000010771010000040000000001000002037c010000010000000403030000"
    "000001000000020800b30100009101000001059d010000020000000c00020c000000000c0000003139382e35312e3130"
    "302e340900c9010000bd0100000105000000000200000000000a00f7010000d30100000107e101000004000000000100"
    "000203ec010000010000000203030000000001000000000b0000000000010200000100270200000b0200000107190200"
    "000400000002000000020c0000000004000000501f0820020000000000310200000100000000003b0200000107490200"
    "000400000003000000020c00000000030000000103040300840200006002000001076e02000004000000000100000203"
    "79020000010000000503030000000001000000040400000000008e02000001059a020000020000000b00020c00000000"
    "0b0000003230332e302e3131332e39";

// Pins the exact saved bytes. Any change to the encoding, the tag order or what an entry keeps
// makes this test fail.
TEST_F(HistoryFile, GoldenBytes) {
    auto history = open();
    history->update(sampleInfo());
    history->storeNatInfo(G2NatInfo(G2NatInfo::kNatSymmetric, G2NatInfo::kMappingNatPmp), G2String(u"203.0.113.9"));
    ASSERT_TRUE(history->save());
    const Bytes bytes = TempStateDir::readBytes(file);
    EXPECT_EQ(hex(bytes), kGoldenFile);

    std::vector<std::string> top;
    for (const std::string& item : itemsOf(bytes)) {
        if (item.substr(0, 2) == "0:") top.push_back(item);
    }
    // The saved file has four top-level items. Tag 1 has type 7, unlike the other three.
    EXPECT_EQ(top, (std::vector<std::string>{"0:1:7", "0:2:0", "0:3:0", "0:4:0"}));
}

TEST_F(HistoryFile, SavedStoreLoadsBackWithoutRelayResults) {
    {
        // The inner scope destroys the first store before the file is read again.
        auto history = open();
        history->update(sampleInfo(1));
        history->update(sampleInfo(2));
        history->storeNatInfo(G2NatInfo(3, 0), G2String(u"203.0.113.9"));
        ASSERT_TRUE(history->save());
    }
    auto again = open();
    EXPECT_EQ(again->size(), 2u);
    QivConnectionInfo info;
    ASSERT_TRUE(again->lookup(peer(2), info));
    QivConnectionInfo expected = sampleInfo(2);
    // The 8200 result is not saved, so the reloaded entry lacks it.
    expected.pathResults.erase(8200);
    EXPECT_EQ(info, expected);
    EXPECT_EQ(again->natInfo(), G2NatInfo(3, 0));
    EXPECT_EQ(again->externalAddress(), G2String(u"203.0.113.9"));
    EXPECT_FALSE(again->lookup(peer(3), info));
    // A clean load writes no log lines.
    EXPECT_TRUE(log.take().empty());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masks the permission bits: the saved file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryFile, MissingFileGivesAnEmptyStoreSilently) {
    // A missing file is the normal first run. It loads empty, clean and without logging, unlike
    // the damaged cases below.
    auto history = open();
    EXPECT_EQ(history->size(), 0u);
    EXPECT_FALSE(history->isDirty());
    EXPECT_TRUE(log.take().empty());
}

// Hand-made history archives.
Bytes historyArchive(std::uint32_t count, std::size_t stored, bool withTags34 = true) {
    // Writes the count at tag 1 independently of the list at tag 2, so tests can make them
    // disagree. The entries use peer ids ending in 0 to stored - 1. Tag 2 is left out when stored
    // is 0, and tags 3 and 4 when withTags34 is false.
    G2MemoryStream stream(256, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeUInt32(1, count);
    std::vector<QivConnectionInfo> entries;
    for (std::size_t i = 0; i < stored; ++i) entries.push_back(sampleInfo(static_cast<std::uint8_t>(i)));
    if (stored != 0) archive.writeObjects(2, entries.begin(), entries.end());
    if (withTags34) {
        archive.writeObject(3, G2NatInfo(4, 1));
        archive.writeObject(4, G2String(u"203.0.113.9"));
    }
    archive.detach();
    return Bytes(stream.buffer(), stream.buffer() + stream.size());
}

TEST_F(HistoryFile, ZeroCountLoadsNoEntriesEvenWithAList) {
    // A count of zero is not treated as damage: the list is ignored, tag 3 is still read, and
    // nothing is logged. A count of 1 against the same two-entry list is damage, as the next test
    // shows.
    TempStateDir::writeBytes(file, historyArchive(0, 2));
    auto history = open();
    EXPECT_EQ(history->size(), 0u);
    EXPECT_EQ(history->natInfo(), G2NatInfo(4, 1));
    EXPECT_TRUE(log.take().empty());
}

TEST_F(HistoryFile, DamagedFilesGiveAnEmptyStoreAndOneLogLine) {
    const Bytes good = historyArchive(2, 2);
    // Cuts the good archive at half its length.
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes badMagic = good;
    // Only the first byte is inverted. The rest of the archive is intact.
    badMagic[0] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"garbage", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}},
        {"empty", Bytes{}},
        {"bad magic", badMagic},
        {"truncated", truncated},
        {"huge count", historyArchive(0xFFFFFFFFu, 2)},
        {"count above the list", historyArchive(3, 2)},
        {"count below the list", historyArchive(1, 2)},
        {"count without a list", historyArchive(5, 0)},
    };
    // Every case must give an empty store. Tags 3 and 4 are discarded as well, even where they are
    // intact, and exactly one log line mentions the connection history. take() empties the
    // capture, so each case counts only its own lines.
    for (const Case& c : cases) {
        TempStateDir::writeBytes(file, c.bytes);
        auto history = open();
        EXPECT_EQ(history->size(), 0u) << c.what;
        EXPECT_EQ(history->natInfo(), G2NatInfo()) << c.what;
        const std::vector<std::string> lines = log.take();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find("connection history"), std::string::npos) << lines[0];
        // The damaged file stays until the next save replaces it.
        EXPECT_EQ(TempStateDir::readBytes(file), c.bytes) << c.what;
    }
}

TEST_F(HistoryFile, OverLargeFilesAndLinksAreNotRead) {
    // resize_file pads the empty file with zeros up to one byte past the limit. The contents do
    // not matter, because the size alone stops the read and writes one log line.
    TempStateDir::writeBytes(file, {});
    std::filesystem::resize_file(file, QivConnectionHistory::kMaxFileBytes + 1);
    EXPECT_EQ(open()->size(), 0u);
    EXPECT_EQ(log.take().size(), 1u);

    std::filesystem::remove(file);
    const std::string elsewhere = state.path() + "/elsewhere.db";
    TempStateDir::writeBytes(elsewhere, historyArchive(2, 2));
    // The link points to a valid two-entry file, yet the store still loads nothing and logs once.
    // The link itself is what gets refused.
    ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
    EXPECT_EQ(open()->size(), 0u);
    EXPECT_EQ(log.take().size(), 1u);
}

// ---- flush timing ----------------------------------------------------------------------------

TEST_F(HistoryFile, FlushSavesAfterQuietTimeOrAtTheLatestAfterTheMaximum) {
    auto history = open();
    // A clean store writes nothing when flushed.
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(file));

    history->update(sampleInfo(1));
    EXPECT_TRUE(history->isDirty());
    // After exactly kQuietMs the store is not saved; one millisecond more and it is. The quiet
    // time must be strictly exceeded.
    ticks.advance(QivConnectionHistory::kQuietMs);
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(file)) << "quiet for exactly the quiet time";
    ticks.advance(1);
    history->flush();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(history->isDirty());

    // A store that keeps changing every second is saved once the maximum passed.
    std::filesystem::remove(file);
    std::uint32_t elapsed = 0;
    // Each pass stores a new peer (n starts at 2, so every update is a real change), then advances
    // one second and flushes. The loop may run one second past kMaxDirtyMs, so if the save never
    // happens the loop ends with the file still absent and the check below fails.
    for (std::uint8_t n = 2; elapsed <= QivConnectionHistory::kMaxDirtyMs + 1000; ++n) {
        history->update(sampleInfo(n));
        ticks.advance(1000);
        elapsed += 1000;
        history->flush();
        if (std::filesystem::exists(file)) break;
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    // The save may come at the earliest in the first flush after kMaxDirtyMs has passed, and at
    // the latest one second later.
    EXPECT_GT(elapsed, QivConnectionHistory::kMaxDirtyMs);
    EXPECT_LE(elapsed, QivConnectionHistory::kMaxDirtyMs + 1000);
}

TEST_F(HistoryFile, EqualUpdatesAndNatInfoLeaveTheStoreClean) {
    auto history = open();
    // The first update and the save after the quiet time leave a clean store to compare against.
    history->update(sampleInfo());
    ticks.advance(QivConnectionHistory::kQuietMs + 1);
    history->flush();
    ASSERT_FALSE(history->isDirty());
    history->update(sampleInfo());
    // The equal update and NAT values equal to the unset defaults change nothing, so the store
    // stays clean. Only a NAT value that differs marks it dirty.
    history->storeNatInfo(G2NatInfo(), G2String());
    EXPECT_FALSE(history->isDirty());
    history->storeNatInfo(G2NatInfo(2, 0), G2String());
    EXPECT_TRUE(history->isDirty());
}

TEST_F(HistoryFile, AFailedSaveLosesNothingAndIsTriedAgain) {
    auto history = open();
    history->update(sampleInfo(1));
    ASSERT_TRUE(history->save());
    // The file from this save is the one a failed save must leave in place.
    const Bytes before = TempStateDir::readBytes(file);

    history->update(sampleInfo(2));
    ticks.advance(QivConnectionHistory::kQuietMs + 1);
    {
        // The flush inside this scope fails, as the checks below show. The store stays dirty, the
        // old file is kept byte for byte, and one line is logged.
        OvixTest::FileSizeLimit full(16);
        history->flush();
    }
    EXPECT_TRUE(history->isDirty());
    EXPECT_EQ(TempStateDir::readBytes(file), before);
    EXPECT_EQ(log.take().size(), 1u);

    // Not again at once; after the maximum dirty time it is.
    ticks.advance(1000);
    history->flush();
    EXPECT_EQ(TempStateDir::readBytes(file), before);
    // After kMaxDirtyMs more the flush saves. The reopened file then holds both peers, so the
    // update from the failed attempt was not lost.
    ticks.advance(QivConnectionHistory::kMaxDirtyMs);
    history->flush();
    EXPECT_FALSE(history->isDirty());
    EXPECT_EQ(open()->size(), 2u);
}

// ---- cookie mode ------------------------------------------------------------------------------

struct HistoryCookies : ::testing::Test {
    TempStateDir state;
    // Unlike the file fixture, this clock keeps ManualTicks' default start.
    ManualTicks ticks;
    LogCapture log;
    Platform::CookieJar jar{state.stateFile("cookies.txt")};
    G2String url{u"http://localhost/"};

    // Cookie mode: true selects it, cookieUrl is where the cookies go, and the fixture's jar
    // stores them in the state directory.
    std::unique_ptr<QivConnectionHistory> open(const G2String& cookieUrl) {
        return std::make_unique<QivConnectionHistory>(G2String(QivConnectionHistory::kDefaultFileName), true, cookieUrl,
                                                      ticks, &jar);
    }
    // Leaves out empty when the cookie is missing. The text returned starts with "name=", which
    // the tests rely on.
    std::string cookie(const char* name) {
        std::string out;
        jar.getCookie("http://localhost/", name, out);
        return out;
    }
};

TEST_F(HistoryCookies, OwnNatInfoComesBackPeerEntriesDoNot) {
    {
        auto history = open(url);
        history->storeNatInfo(G2NatInfo(4, 2), G2String(u"203.0.113.9"));
        history->update(sampleInfo());
        // The peer cookie is written during update itself, before any flush.
        EXPECT_FALSE(cookie("001a2b3c4d5e").empty());
        ticks.advance(QivConnectionHistory::kQuietMs + 1);
        history->flush();
        EXPECT_FALSE(history->isDirty());
    }
    auto again = open(url);
    EXPECT_EQ(again->natInfo(), G2NatInfo(4, 2));
    EXPECT_EQ(again->externalAddress(), G2String(u"203.0.113.9"));
    // The NAT information and external address come back through the jar, but peer entries are not
    // reloaded from cookies. No history file is ever created in this mode.
    EXPECT_EQ(again->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(state.stateFile("QivConnectionHistory.db")));
}

TEST_F(HistoryCookies, PeerCookieHoldsTheEntryWithoutRelayResultsAndIsRewrittenEveryTime) {
    auto history = open(url);
    history->update(sampleInfo());
    std::string text = cookie("001a2b3c4d5e");
    // 13 is the length of "001a2b3c4d5e=": the twelve-character name plus the equals sign. The
    // rest of the text is base64 for an archive holding the entry at tag 1.
    ASSERT_EQ(text.rfind("001a2b3c4d5e=", 0), 0u);
    Bytes bytes;
    ASSERT_GT(base64Decode(bytes, text.substr(13)), 0);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    QivConnectionInfo stored;
    ASSERT_TRUE(archive.readObject(1, stored));
    EXPECT_EQ(stored, sampleInfo().withoutRelayResults());

    // An equal update does not make the store dirty but writes the cookie again.
    ticks.advance(QivConnectionHistory::kQuietMs + 1);
    history->flush();
    // Giving the cookie an expiry in the past removes it from the jar. The check after this proves
    // the cookie is really gone before the equal update.
    jar.setCookie("http://localhost/", "001a2b3c4d5e", "gone; expires = Thu, 01-Jan-2015, 00:00:00 GMT");
    EXPECT_TRUE(cookie("001a2b3c4d5e").empty());
    history->update(sampleInfo());
    EXPECT_FALSE(history->isDirty());
    // The cookie is written again with the same text, even though an equal update leaves the store
    // clean.
    EXPECT_EQ(cookie("001a2b3c4d5e"), text);
}

TEST_F(HistoryCookies, EmptyUrlKeepsTheHistoryInMemory) {
    // With an empty URL, lookups and the NAT information work only for this store. Flushing makes
    // it clean without writing cookies.txt, and a new store starts with the default NAT
    // information.
    auto history = open(G2String());
    history->update(sampleInfo());
    history->storeNatInfo(G2NatInfo(4, 2), G2String(u"203.0.113.9"));
    QivConnectionInfo info;
    EXPECT_TRUE(history->lookup(sampleInfo().peerId, info));
    EXPECT_EQ(history->natInfo(), G2NatInfo(4, 2));
    ticks.advance(QivConnectionHistory::kQuietMs + 1);
    history->flush();
    EXPECT_FALSE(history->isDirty());
    EXPECT_FALSE(std::filesystem::exists(state.stateFile("cookies.txt")));
    EXPECT_EQ(open(G2String())->natInfo(), G2NatInfo());
}

TEST(HistoryCookieTexts, NamesAndExpiryDates) {
    // The name is the six id bytes in lowercase hex. An all-zero id still gives a full twelve
    // characters.
    EXPECT_EQ(QivConnectionHistory::cookieName(peer(0x5E)), G2String(u"001a2b3c4d5e"));
    EXPECT_EQ(QivConnectionHistory::cookieName(G2QivPeerId()), G2String(u"000000000000"));
    struct Case {
        G2Time date;
        const char16_t* text;
    };
    const Case cases[] = {
        {G2Time(2026, 12, 18, 15, 42, 7), u"Fri, 18-Dec-2026, 00:00:00 GMT"},
        {G2Time(2027, 1, 3, 0, 0, 0), u"Sun, 03-Jan-2027, 00:00:00 GMT"},
        {G2Time(2028, 2, 29, 23, 59, 59), u"Tue, 29-Feb-2028, 00:00:00 GMT"},
    };
    // The time of day is dropped: an input at 15:42:07 or at 23:59:59 still gives 00:00:00 GMT.
    // The weekday is computed for each date, including a leap day.
    for (const Case& c : cases) EXPECT_EQ(QivConnectionHistory::cookieExpiryOf(c.date), G2String(c.text));
    // Seven days ahead is a date the cookie store accepts as the future.
    std::int64_t seconds = 0;
    // The jar's own parser must accept the text that the store produces.
    EXPECT_TRUE(Platform::CookieJar::parseDate(QivConnectionHistory::cookieExpiry(7).toNarrow(), seconds));
}

// ---- the session repository -------------------------------------------------------------------

class TestSession : public QivProxySession {
public:
    // The key comes from the given text. The optional counter is bumped when the last owner
    // releases the session, which lets tests see exactly when that happens.
    explicit TestSession(const char16_t* key, std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {
        setKey(G2QivKey(G2String(key)));
    }
    ~TestSession() override {
        if (destroyed_ != nullptr) ++*destroyed_;
    }

private:
    std::atomic<int>* destroyed_;
};

std::shared_ptr<TestSession> session(const char16_t* key, std::atomic<int>* destroyed = nullptr) {
    return std::make_shared<TestSession>(key, destroyed);
}

TEST(SessionRepository, NullIsRefusedAndTwoTunnelsToOneDeviceAreTwoSessions) {
    QivProxySessionRepository repository;
    // A null session is refused by both add and remove.
    EXPECT_FALSE(repository.addSession(nullptr));
    EXPECT_FALSE(repository.removeSession(nullptr));
    const G2QivKey key(G2String(u"device-1"));
    auto first = session(u"device-1");
    auto second = session(u"device-1");
    EXPECT_TRUE(repository.addSession(first));
    // Two sessions with the same key are both kept. Only adding the same session a second time is
    // refused.
    EXPECT_TRUE(repository.addSession(second));
    EXPECT_FALSE(repository.addSession(second));
    EXPECT_EQ(repository.sessionCount(), 2u);
    // The key finds the newest; each handle finds the session that entered it.
    EXPECT_EQ(repository.sessionByKey(key), second);
    EXPECT_TRUE(repository.mapInner(1000, *first));
    EXPECT_TRUE(repository.mapInner(1001, *second));
    EXPECT_EQ(repository.sessionByInner(1000), first);
    EXPECT_EQ(repository.sessionByInner(1001), second);
    // The newest gone, the key falls back to the older one, then to nothing.
    EXPECT_TRUE(repository.removeSession(second.get()));
    EXPECT_EQ(repository.sessionByKey(key), first);
    EXPECT_EQ(repository.sessionByInner(1001), nullptr);
    EXPECT_EQ(repository.sessionByInner(1000), first);
    EXPECT_TRUE(repository.removeSession(first.get()));
    EXPECT_EQ(repository.sessionByKey(key), nullptr);
    // A session that is already removed cannot be removed again.
    EXPECT_FALSE(repository.removeSession(first.get()));
    EXPECT_EQ(repository.sessionCount(), 0u);
    // Removing the older first leaves the key on the newer.
    auto third = session(u"device-1");
    auto fourth = session(u"device-1");
    ASSERT_TRUE(repository.addSession(third));
    ASSERT_TRUE(repository.addSession(fourth));
    EXPECT_TRUE(repository.removeSession(third.get()));
    EXPECT_EQ(repository.sessionByKey(key), fourth);
    // An unregistered session enters no handle.
    EXPECT_FALSE(repository.mapInner(1002, *third));
}

TEST(SessionRepository, HandlesFindTheSessionThatEnteredThem) {
    QivProxySessionRepository repository;
    auto a = session(u"a");
    auto b = session(u"b");
    ASSERT_TRUE(repository.addSession(a));
    ASSERT_TRUE(repository.addSession(b));
    // The four handle kinds are separate: handle 7 as a UDT handle and handle 7 as a relay handle
    // lead to different sessions, and 7 as a direct handle leads to none.
    EXPECT_TRUE(repository.mapInner(1000, *a));
    EXPECT_TRUE(repository.mapUdt(7, *a));
    EXPECT_TRUE(repository.mapRelay(7, *b));
    EXPECT_TRUE(repository.mapDirect(9, *a));
    // A negative direct handle is refused.
    EXPECT_FALSE(repository.mapDirect(-1, *a));
    EXPECT_EQ(repository.sessionByInner(1000), a);
    EXPECT_EQ(repository.sessionByUdt(7), a);
    EXPECT_EQ(repository.sessionByRelay(7), b);
    EXPECT_EQ(repository.sessionByDirect(9), a);
    EXPECT_EQ(repository.sessionByDirect(7), nullptr);
    // A handle entered again for another session changes hands.
    EXPECT_TRUE(repository.mapUdt(7, *b));
    EXPECT_EQ(repository.sessionByUdt(7), b);
    repository.unmapInner(1000);
    // Unmapping a negative handle, or one with no mapping, does nothing.
    repository.unmapInner(-1);
    EXPECT_EQ(repository.sessionByInner(1000), nullptr);
}

TEST(SessionRepository, RemovingASessionRemovesEveryHandleItStillHolds) {
    QivProxySessionRepository repository;
    auto a = session(u"a");
    auto b = session(u"b");
    ASSERT_TRUE(repository.addSession(a));
    ASSERT_TRUE(repository.addSession(b));
    repository.mapInner(1000, *a);
    repository.mapUdt(7, *a);
    repository.mapRelay(8, *a);
    repository.mapDirect(9, *a);
    repository.mapDirect(10, *a);
    // Handle 10 now belongs to b, so removing a must leave it alone.
    repository.mapDirect(10, *b);  // since taken by b
    EXPECT_TRUE(repository.removeSession(a.get()));
    EXPECT_EQ(repository.sessionByInner(1000), nullptr);
    EXPECT_EQ(repository.sessionByUdt(7), nullptr);
    EXPECT_EQ(repository.sessionByRelay(8), nullptr);
    EXPECT_EQ(repository.sessionByDirect(9), nullptr);
    EXPECT_EQ(repository.sessionByDirect(10), b);
    // The handle count covers all four kinds together. Only b's direct handle 10 is left.
    EXPECT_EQ(repository.handleCount(), 1u);
    EXPECT_EQ(repository.sessionByKey(G2QivKey(G2String(u"a"))), nullptr);
    EXPECT_FALSE(repository.removeSession(a.get()));
    EXPECT_EQ(repository.sessionCount(), 1u);
}

TEST(SessionRepository, ClearHandlesKeepsTheSessions) {
    QivProxySessionRepository repository;
    auto a = session(u"a");
    ASSERT_TRUE(repository.addSession(a));
    repository.mapInner(1000, *a);
    repository.mapUdt(7, *a);
    // Every handle of every kind goes, but the sessions stay registered and findable by key.
    repository.clearHandles();
    EXPECT_EQ(repository.sessionByInner(1000), nullptr);
    EXPECT_EQ(repository.sessionByUdt(7), nullptr);
    EXPECT_EQ(repository.handleCount(), 0u);
    EXPECT_EQ(repository.sessionByKey(G2QivKey(G2String(u"a"))), a);
}

TEST(SessionRepository, AHandlerKeepsARemovedSessionAliveAndTheRepositoryReleasesTheRest) {
    std::atomic<int> destroyed{0};
    auto repository = std::make_unique<QivProxySessionRepository>();
    {
        // When this scope ends the repository is the only owner, yet handle 9 still finds the
        // session. The repository therefore holds shared ownership.
        auto a = session(u"a", &destroyed);
        ASSERT_TRUE(repository->addSession(a));
        repository->mapDirect(9, *a);
    }
    std::shared_ptr<QivProxySession> held = repository->sessionByDirect(9);
    ASSERT_NE(held, nullptr);
    // Removal drops the repository's reference. held keeps the session alive until reset, and only
    // then does the counter move.
    EXPECT_TRUE(repository->removeSession(held.get()));
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(repository->sessionByDirect(9), nullptr);
    held.reset();
    EXPECT_EQ(destroyed.load(), 1);

    ASSERT_TRUE(repository->addSession(session(u"b", &destroyed)));
    ASSERT_TRUE(repository->addSession(session(u"c", &destroyed)));
    // Destroying the repository releases the two sessions it alone owned, so the counter goes from
    // 1 to 3.
    repository.reset();
    EXPECT_EQ(destroyed.load(), 3);
}

// A session whose destructor uses the repository is released outside its lock.
class UnmappingSession : public QivProxySession {
public:
    // The destructor calls back into the repository that held the last reference to it.
    UnmappingSession(QivProxySessionRepository& repository, std::int32_t handle)
        : repository_(repository), handle_(handle) {
        setKey(G2QivKey(G2String(u"unmapping")));
    }
    ~UnmappingSession() override { repository_.unmapInner(handle_); }

private:
    QivProxySessionRepository& repository_;
    std::int32_t handle_;
};

TEST(SessionRepository, SessionsAreReleasedOutsideTheLock) {
    QivProxySessionRepository repository;
    auto s = std::make_shared<UnmappingSession>(repository, 1000);
    ASSERT_TRUE(repository.addSession(s));
    repository.mapInner(1000, *s);
    const QivProxySession* raw = s.get();
    // After this reset the repository is the sole owner, so removeSession runs the destructor. raw
    // is used only to name the session to remove.
    s.reset();
    EXPECT_TRUE(repository.removeSession(raw));
    EXPECT_EQ(repository.sessionCount(), 0u);
}

// Four threads each add, map, look up and remove 300 sessions at the same time.
TEST(SessionRepository, ThreadsMapLookUpAndRemoveAtOnce) {
    QivProxySessionRepository repository;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&repository, t] {
            // Each thread has its own key and its own handle range, t * 1000 plus round % 10. For
            // example, thread 2 in round 13 uses handle 2003. Handles repeat every ten rounds, but
            // only after the earlier session has been removed.
            const std::u16string key = u"device-" + std::u16string(1, static_cast<char16_t>(u'a' + t));
            for (int round = 0; round < kRounds; ++round) {
                auto s = std::make_shared<TestSession>(key.c_str());
                ASSERT_TRUE(repository.addSession(s));
                const std::int32_t handle = t * 1000 + round % 10;
                ASSERT_TRUE(repository.mapUdt(handle, *s));
                EXPECT_EQ(repository.sessionByUdt(handle), s);
                // Another thread's handles never lead here.
                const std::shared_ptr<QivProxySession> other = repository.sessionByUdt(((t + 1) % kThreads) * 1000);
                EXPECT_TRUE(other == nullptr || other->key().key.str() != key);
                ASSERT_TRUE(repository.removeSession(s.get()));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Every session was removed, so no sessions or handles may remain.
    EXPECT_EQ(repository.sessionCount(), 0u);
    EXPECT_EQ(repository.handleCount(), 0u);
}

}  // namespace
}  // namespace Ovix
