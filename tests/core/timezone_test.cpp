// Time zones: the built-in zone table, id checks and daylight-saving modes,
// offsets, the legacy id remap on reading, and the serialised forms.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"
#include "core/time/G2TimeZone.h"

using Ovix::G2Archive;
using Ovix::G2MemoryStream;
using Ovix::G2String;
using Ovix::G2TimeZone;

namespace {

// The id of a table row: its first double-quoted field.
std::string rowId(const char* row) {
    const std::string s(row);
    const auto end = s.find('"', 1);
    return s.substr(1, end - 1);
}

// A zone archive with the given items only (0xFFFF: item absent).
G2TimeZone readZone(const char16_t* id, unsigned dst, unsigned version) {
    G2MemoryStream stream(128, true);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, G2String(id));
    if (dst != 0xFFFF) out.writeUInt8(2, static_cast<std::uint8_t>(dst));
    if (version != 0xFFFF) out.writeUInt8(3, static_cast<std::uint8_t>(version));
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    G2TimeZone zone;
    zone.read(in);
    return zone;
}

}  // namespace

// First in the file: the table is built on first use, here by several threads at once.
TEST(TimeZone, FirstUseFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> offsets(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&offsets, i] { offsets[i] = G2TimeZone::minutesFromGmt(u"Asia/Seoul"); });
    }
    for (auto& t : threads) t.join();
    for (int v : offsets) EXPECT_EQ(v, 540);
    EXPECT_EQ(G2TimeZone::zoneCount(), 390u);
}

TEST(TimeZone, EveryRowLoads) {
    const auto rows = G2TimeZone::tableRows();
    ASSERT_EQ(rows.size(), 390u);
    EXPECT_EQ(G2TimeZone::zoneCount(), 390u);
    std::size_t withDst = 0;
    for (const char* row : rows) {
        const std::string id = rowId(row);
        EXPECT_TRUE(G2TimeZone::isKnownId(G2String(id))) << id;
        const G2TimeZone zone(G2String(id), true);
        EXPECT_EQ(zone.id().toNarrow(), id);
        EXPECT_EQ(zone.dbVersion(), 2);
        if (G2TimeZone::hasDaylightSaving(G2String(id))) {
            ++withDst;
            EXPECT_EQ(zone.dstMode(), G2TimeZone::kDstUsed) << id;
            EXPECT_EQ(G2TimeZone(G2String(id), false).dstMode(), G2TimeZone::kDstNotUsed) << id;
        } else {
            EXPECT_EQ(zone.dstMode(), G2TimeZone::kNoDst) << id;
        }
    }
    EXPECT_EQ(withDst, 148u);
}

TEST(TimeZone, DaylightSavingModes) {
    struct Case {
        const char16_t* id;
        bool flag;
        const char16_t* storedId;
        G2TimeZone::DstMode mode;
    };
    const Case cases[] = {
        {u"Asia/Seoul", true, u"Asia/Seoul", G2TimeZone::kNoDst},
        {u"Europe/London", false, u"Europe/London", G2TimeZone::kDstNotUsed},
        {u"Europe/London", true, u"Europe/London", G2TimeZone::kDstUsed},
        {u"Mars/Base", true, u"Europe/London", G2TimeZone::kNoDst},
        {u"Mars/Base", false, u"Europe/London", G2TimeZone::kNoDst},
        // Rule fields without a daylight-saving abbreviation do not count.
        {u"UTC-02 DST", true, u"UTC-02 DST", G2TimeZone::kNoDst},
        {u"America/Thule", true, u"America/Thule", G2TimeZone::kNoDst},
        {u"Pacific/Port_Moresby", true, u"Pacific/Port_Moresby", G2TimeZone::kNoDst},
        {u"America/Cancun", true, u"America/Cancun", G2TimeZone::kNoDst},
        {u"Australia/Lord_Howe", true, u"Australia/Lord_Howe", G2TimeZone::kDstUsed},
        {u"Pacific/Apia", true, u"Pacific/Apia", G2TimeZone::kDstUsed},
        {u"Pacific/Chatham", false, u"Pacific/Chatham", G2TimeZone::kDstNotUsed},
        {u"America/New_York", true, u"America/New_York", G2TimeZone::kDstUsed},
        // Ids are case-sensitive and exact.
        {u"europe/london", true, u"Europe/London", G2TimeZone::kNoDst},
        {u"Asia/Seoul ", true, u"Europe/London", G2TimeZone::kNoDst},
        {u"", true, u"Europe/London", G2TimeZone::kNoDst},
        // Legacy ids are not known to the table itself.
        {u"America/Newfoundland", true, u"Europe/London", G2TimeZone::kNoDst},
    };
    for (const auto& c : cases) {
        const G2TimeZone zone(c.id, c.flag);
        EXPECT_EQ(zone.id().str(), std::u16string(c.storedId)) << G2String(c.id).toNarrow();
        EXPECT_EQ(zone.dstMode(), c.mode) << G2String(c.id).toNarrow();
        EXPECT_EQ(zone.dbVersion(), 2);
    }
    G2TimeZone zone;
    zone.set(u"Asia/Tokyo", true, 7);
    EXPECT_EQ(zone.dbVersion(), 7);
    // The default is what Europe/London without daylight saving stores.
    EXPECT_EQ(G2TimeZone(), G2TimeZone(u"Europe/London", false));
}

TEST(TimeZone, MinutesFromGmt) {
    struct Case {
        const char16_t* id;
        int minutes;
    };
    const Case cases[] = {
        {u"Asia/Seoul", 540},         {u"America/New_York", -300}, {u"America/St_Johns", -210},
        {u"Canada/Newfoundland", -210}, {u"Asia/Katmandu", 345},   {u"Pacific/Chatham", 765},
        {u"Asia/Calcutta", 330},      {u"Europe/London", 0},       {u"UTC", 0},
        {u"Pacific/Kiritimati", 840}, {u"UTC-12", -720},           {u"UTC+12", 720},
        {u"UTC-02 DST", -120},        {u"Pacific/Marquesas", -570}, {u"Australia/Lord_Howe", 630},
        {u"Asia/Kabul", 270},         {u"Mars/Base", 0},           {u"asia/seoul", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(G2TimeZone::minutesFromGmt(c.id), c.minutes) << G2String(c.id).toNarrow();
    }
}

TEST(TimeZone, Text) {
    EXPECT_EQ(G2TimeZone(u"Europe/London", true).toString().toNarrow(),
              "id=Europe/London (min-from-gmt=0), dst=used");
    EXPECT_EQ(G2TimeZone(u"Asia/Calcutta", false).toString().toNarrow(),
              "id=Asia/Calcutta (min-from-gmt=330), dst=not-used");
    EXPECT_EQ(G2TimeZone(u"Asia/Seoul", true).toString().toNarrow(),
              "id=Asia/Seoul (min-from-gmt=540), dst=not-used");
}

TEST(TimeZone, LegacyRemapOnRead) {
    struct Case {
        const char16_t* id;
        unsigned version;  // 0xFFFF: no version item
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"America/Newfoundland", 0xFFFF, u"Canada/Newfoundland"},
        {u"America/Newfoundland", 2, u"America/Newfoundland"},
        {u"Pacific/Apia", 0xFFFF, u"Pacific/Midway"},
        {u"Pacific/Apia", 2, u"Pacific/Apia"},
        {u"Pacific/Apia", 255, u"Pacific/Midway"},
        {u"Asia/Seoul", 0xFFFF, u"Asia/Seoul"},
        // The id is not looked up again on reading.
        {u"Mars/Base", 0xFFFF, u"Mars/Base"},
    };
    for (const auto& c : cases) {
        const G2TimeZone zone = readZone(c.id, 1, c.version);
        EXPECT_EQ(zone.id().str(), std::u16string(c.expected)) << G2String(c.id).toNarrow();
        EXPECT_EQ(zone.dbVersion(), c.version == 0xFFFF || c.version == 255 ? 2u : c.version);
        EXPECT_EQ(zone.dstMode(), G2TimeZone::kDstUsed);
    }
    // The dst mode is taken as read, whatever it holds; an absent one is kept.
    EXPECT_EQ(static_cast<int>(readZone(u"Asia/Seoul", 7, 2).dstMode()), 7);
    EXPECT_EQ(readZone(u"Asia/Seoul", 0xFFFF, 2).dstMode(), G2TimeZone().dstMode());
}

TEST(TimeZone, ArchiveRoundTrip) {
    const G2TimeZone zones[] = {G2TimeZone(u"Pacific/Apia", true), G2TimeZone(u"Asia/Seoul", false),
                                G2TimeZone(u"America/St_Johns", false)};
    G2MemoryStream stream(256, true);
    G2Archive out;
    out.attach(stream, true);
    for (std::uint8_t i = 0; i < 3; ++i) out.writeObject(i + 1, zones[i]);
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    for (std::uint8_t i = 0; i < 3; ++i) {
        G2TimeZone back(u"UTC", false);
        ASSERT_TRUE(in.readObject(i + 1, back));
        // Written with version 2, so Pacific/Apia stays.
        EXPECT_EQ(back, zones[i]);
    }
    in.pathInto(1);
    std::uint8_t dst = 0;
    std::uint8_t version = 0;
    ASSERT_TRUE(in.readUInt8(2, dst));
    ASSERT_TRUE(in.readUInt8(3, version));
    EXPECT_EQ(dst, 1);
    EXPECT_EQ(version, 2);
}

TEST(TimeZone, RawRoundTrip) {
    G2MemoryStream stream(64, true);
    G2TimeZone(u"Asia/Katmandu", true).writeRaw(stream);
    // Packed id (2 + 13 bytes), dst mode, version.
    ASSERT_EQ(stream.size(), 17u);
    EXPECT_EQ(stream.buffer()[15], 2);
    EXPECT_EQ(stream.buffer()[16], 2);
    stream.seek(0);
    G2TimeZone back;
    back.readRaw(stream);
    EXPECT_EQ(back, G2TimeZone(u"Asia/Katmandu", true));

    // A raw form whose version byte is 255 is remapped.
    G2MemoryStream legacy(64, true);
    G2String(u"America/Newfoundland").writeRaw(legacy);
    legacy.writeUInt8(1);
    legacy.writeUInt8(255);
    legacy.seek(0);
    G2TimeZone old;
    old.readRaw(legacy);
    EXPECT_EQ(old.id().str(), u"Canada/Newfoundland");
    EXPECT_EQ(old.dbVersion(), 2);
    EXPECT_EQ(old.dstMode(), G2TimeZone::kDstUsed);
}
