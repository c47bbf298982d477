// The device's disconnect statement: its archive form, the lists' read rule
// and clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/messages/G2OvixDisconnectInfo.h"

using namespace Ovix;

namespace {

// Writes object under tag 1 of a fresh archive; the stream outlives the call.
void writeArchive(G2MemoryStream& stream, const G2Object& object) {
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, object);
}

template <class T>
bool readArchive(G2MemoryStream& stream, T& object) {
    stream.seek(0);
    G2Archive archive;
    archive.attach(stream, false);
    return archive.readObject(1, object);
}

std::vector<std::uint8_t> tagsOf(G2MemoryStream& stream) {
    stream.seek(0);
    G2Archive archive;
    archive.attach(stream, false);
    archive.pathInto(1);
    std::vector<std::uint8_t> tags;
    for (unsigned t = 1; t < 256; ++t) {
        if (archive.hasItem(static_cast<std::uint8_t>(t))) tags.push_back(static_cast<std::uint8_t>(t));
    }
    return tags;
}

G2OvixDisconnectInfo sample() {
    G2OvixDisconnectInfo info;
    info.reason = 12;
    info.time = G2Time(2021, 6, 7, 8, 9, 10);
    info.auxValue = 0xDEADBEEF;
    info.texts = {G2String(u"first"), G2String(u"second")};
    info.extraBytes = {1, 2, 255};
    return info;
}

TEST(DisconnectInfo, ArchiveRoundTrip) {
    const G2OvixDisconnectInfo info = sample();
    G2MemoryStream stream(256, true);
    writeArchive(stream, info);
    EXPECT_EQ(tagsOf(stream), (std::vector<std::uint8_t>{1, 2, 3, 4, 6}));
    G2OvixDisconnectInfo back;
    ASSERT_TRUE(readArchive(stream, back));
    EXPECT_EQ(back, info);
    EXPECT_EQ(back.texts[1], G2String(u"second"));
    auto copy = info.clone();
    ASSERT_NE(dynamic_cast<G2OvixDisconnectInfo*>(copy.get()), nullptr);
    EXPECT_EQ(*static_cast<G2OvixDisconnectInfo*>(copy.get()), info);
}

TEST(DisconnectInfo, EmptyListsWriteOnlyTheFirstThreeTags) {
    G2OvixDisconnectInfo info;
    info.reason = 4;
    G2MemoryStream stream(256, true);
    writeArchive(stream, info);
    EXPECT_EQ(tagsOf(stream), (std::vector<std::uint8_t>{1, 2, 3}));
    G2OvixDisconnectInfo back = sample();
    ASSERT_TRUE(readArchive(stream, back));
    EXPECT_EQ(back.reason, 4);
    EXPECT_FALSE(back.time.isValid());
    EXPECT_TRUE(back.texts.empty());  // emptied although tags 4 and 6 are absent
    EXPECT_TRUE(back.extraBytes.empty());
}

TEST(DisconnectInfo, AbsentScalarsKeepTheirValues) {
    struct OnlyTexts : G2Object {
        void write(G2Archive& archive) const override {
            const std::vector<G2String> texts = {G2String(u"x")};
            archive.writeObjects(4, texts.begin(), texts.end());
        }
    };
    G2MemoryStream stream(256, true);
    writeArchive(stream, OnlyTexts());
    G2OvixDisconnectInfo back = sample();
    ASSERT_TRUE(readArchive(stream, back));
    EXPECT_EQ(back.reason, 12);
    EXPECT_EQ(back.auxValue, 0xDEADBEEFu);
    EXPECT_EQ(back.time, G2Time(2021, 6, 7, 8, 9, 10));
    EXPECT_EQ(back.texts, (std::vector<G2String>{G2String(u"x")}));
}

TEST(DisconnectInfo, ClearKeepsTheBytes) {
    G2OvixDisconnectInfo info = sample();
    info.clear();
    EXPECT_EQ(info.reason, 0);
    EXPECT_FALSE(info.time.isValid());
    EXPECT_EQ(info.auxValue, 0u);
    EXPECT_TRUE(info.texts.empty());
    EXPECT_EQ(info.extraBytes, (std::vector<std::uint8_t>{1, 2, 255}));
    G2OvixDisconnectInfo fresh;
    EXPECT_EQ(fresh.reason, 0);
    EXPECT_FALSE(fresh.time.isValid());
    G2OvixDisconnectInfo assigned;
    assigned = sample();
    EXPECT_EQ(assigned, sample());
}

TEST(DisconnectInfo, MalformedListRaisesBeforeAllocating) {
    // A list whose count claims far more strings than the bytes can hold.
    struct HugeCount : G2Object {
        void write(G2Archive& archive) const override {
            archive.addPath(4);
            archive.pathInto(4);
            archive.writeUInt32(1, 0x7FFFFFFF);
            archive.pathOut();
        }
    };
    G2MemoryStream stream(256, true);
    writeArchive(stream, HugeCount());
    G2OvixDisconnectInfo back;
    EXPECT_THROW(readArchive(stream, back), G2Exception);
    EXPECT_TRUE(back.texts.empty());
}

}  // namespace
