// Events and instant recording: every class through both its forms, the
// factory by code, the event key, the absent tags and short raw forms that do
// not simply keep a field, the GPS flag, the two-byte arrays, the snapshot an
// event keeps of its own, and the instant-recording sub-settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/events/G2DeviceEvents.h"
#include "records/events/G2Event.h"
#include "records/events/G2InstantRecord.h"
#include "records/events/G2NetworkAlarm.h"
#include "records/events/G2VAEvents.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// A record as the kit describes it (for failure messages).
template <class T>
std::string shown(const T& record) {
    // describe renders every field listed in the class's recordLayout, so a failed comparison
    // prints both records in full.
    return describe(record, T::recordLayout());
}

// ---- every class: archive and raw round trip, clone --------------------------------------------

struct RoundTrip {
    // Label passed to SCOPED_TRACE so a failure names the class under test.
    const char* name;
    // Runs all checks for one class; an ASSERT failure inside returns only from this function, so
    // the loop still runs the later classes.
    std::function<void()> check;
};

// A record with every field away from its default (then made valid by fix,
// for fields whose values are few) goes through both forms into a fresh
// record and comes back equal; its clone is of the same class and equal.
template <class T>
RoundTrip roundTrip(const char* name, void (*fix)(T&) = nullptr) {
    return {name, [fix] {
                // The assertion below guards that the dirty record really differs from a default
                // one, since an all-default record would pass every equality check trivially.
                T sent = dirty<T>(3);
                if (fix != nullptr) fix(sent);
                ASSERT_FALSE(sent == T()) << shown(sent);
                T back;
                // Reads into a fresh T, so any field the archive form fails to carry comes back at
                // its default and breaks equality.
                readArchive(archiveOf(sent), back);
                EXPECT_TRUE(back == sent) << shown(back) << "\n" << shown(sent);
                T rawBack;
                // Here the raw form is written and read big-endian, while the other tests in this
                // file use rawOf's default order.
                readRaw(rawOf(sent, G2Stream::kBigEndian), rawBack, G2Stream::kBigEndian);
                EXPECT_TRUE(rawBack == sent) << shown(rawBack) << "\n" << shown(sent);
                std::unique_ptr<G2Object> copy = sent.clone();
                const T* same = dynamic_cast<const T*>(copy.get());
                ASSERT_NE(same, nullptr);
                // typeid checks the exact dynamic class, which dynamic_cast alone would not,
                // because it also accepts subclasses of T.
                EXPECT_EQ(typeid(*copy), typeid(T));
                EXPECT_TRUE(*same == sent);
            }};
}

// Sets gpsFlag to 1, one of the three values 0, 1 and 2 that GpsFlagTravelsNegatedOrNotAtAll shows
// surviving both forms.
void gpsFlagSent(G2GpsEvent& e) { e.gpsFlag = 1; }
// Gives the setting an Nvr sub-setting, since writing a setting without one throws, as
// SubSettingItemsAndFailures shows.
void withNvrSubSetting(G2InstantRecordSetting& s) {
    auto sub = std::make_shared<G2InstantRecordSubSettingNvr>();
    sub->nvrValue = 77;
    s.subSetting = sub;
}

TEST(EventRecords, EveryClassRoundTrips) {
    const RoundTrip cases[] = {
        roundTrip<G2Event>("G2Event"),
        roundTrip<G2TextInEvent>("G2TextInEvent"),
        roundTrip<G2DiskEvent>("G2DiskEvent"),
        roundTrip<G2UserDefinedEvent>("G2UserDefinedEvent"),
        roundTrip<G2GpsEvent>("G2GpsEvent", &gpsFlagSent),
        roundTrip<G2MalvoEvent>("G2MalvoEvent"),
        roundTrip<G2CameraRecordBadEvent>("G2CameraRecordBadEvent"),
        roundTrip<G2AnprEvent>("G2AnprEvent"),
        roundTrip<G2NfoEvent>("G2NfoEvent"),
        roundTrip<G2SystemLogEvent>("G2SystemLogEvent"),
        roundTrip<G2VAEvent>("G2VAEvent"),
        roundTrip<G2PeopleCountEvent>("G2PeopleCountEvent"),
        roundTrip<G2NetworkAlarmEvent>("G2NetworkAlarmEvent"),
        roundTrip<G2NetworkAlarmInfoRequest>("G2NetworkAlarmInfoRequest"),
        roundTrip<G2NetworkAlarmInfoResponse>("G2NetworkAlarmInfoResponse"),
        roundTrip<G2InstantRecordSubSetting>("G2InstantRecordSubSetting"),
        roundTrip<G2InstantRecordSubSettingNvr>("G2InstantRecordSubSettingNvr"),
        roundTrip<G2InstantRecordSubSettingRuvo>("G2InstantRecordSubSettingRuvo"),
        roundTrip<G2InstantRecordSubSettingTvi>("G2InstantRecordSubSettingTvi"),
        roundTrip<G2InstantRecordSetting>("G2InstantRecordSetting", &withNvrSubSetting),
        roundTrip<G2InstantRecordingChannelStatus>("G2InstantRecordingChannelStatus"),
    };
    // Each case runs in its own trace scope, so a failure in one class still lets the rest be
    // checked and names the class.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---- the event key ------------------------------------------------------------------------------

TEST(EventRecords, EventKeyWrapsIn32Bits) {
    struct Case {
        std::int32_t code;
        std::uint32_t parameter;
        std::int32_t key;
    };
    // Each key is code times 1032 with a parameter term added or taken off: {100, 3} gives 103200
    // + 3 = 103203, {100, 0xFFFF} gives 103200 - 65535 - 64503 = -26838, and {100, 0xFFFC} gives
    // 103200 + 65532 = 168732. For code 1100000102 the key is the code itself, whatever the
    // parameter.
    const Case cases[] = {
        {100, 3, 103203},
        {100, 0xFFFF, -26838},
        {100, 0xFFFD, -26836},
        {100, 0xFFFC, 168732},
        {100, 65539, 168739},
        {100, 131069, -92372},
        {1100000102, 5, 1100000102},
        {1100000102, 0xFFFF, 1100000102},
        // code x 1032 passes the 32 bits: the key wraps, as a peer's does.
        {2000000, 0, static_cast<std::int32_t>(2000000u * 1032u)},
        {-5, 0xFFFF, static_cast<std::int32_t>(0xFFFFFFFBu * 1032u - 0xFFFFu - 64503u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.parameter));
        // hashCode's result is compared as a signed 32-bit value, so keys beyond that range are
        // checked after wrapping.
        EXPECT_EQ(static_cast<std::int32_t>(G2Event(c.code, c.parameter).hashCode()), c.key);
    }
}

// ---- the factory --------------------------------------------------------------------------------

TEST(EventRecords, FactoryPicksTheClassByCode) {
    struct Case {
        std::int32_t code;
        const std::type_info& type;
        std::int32_t madeCode;  // the code the new event holds before it is read
    };
    // DiskEvent covers 200000 to 200007 and 200009 to 200012 but not 200008, each range is
    // followed by a case that gives a plain G2Event, and codes 0 and -1 also give G2Event.
    const Case cases[] = {
        {302, typeid(G2TextInEvent), 302},
        {200000, typeid(G2DiskEvent), 0},
        {200007, typeid(G2DiskEvent), 0},
        {200008, typeid(G2Event), 200008},
        {200009, typeid(G2DiskEvent), 0},
        {200012, typeid(G2DiskEvent), 0},
        {200013, typeid(G2Event), 200013},
        {600000, typeid(G2UserDefinedEvent), 600000},
        {1100000102, typeid(G2GpsEvent), 1100000102},
        {1210000000, typeid(G2MalvoEvent), 0},
        {1210000003, typeid(G2MalvoEvent), 0},
        {1210000004, typeid(G2Event), 1210000004},
        {1000000, typeid(G2NetworkAlarmEvent), 0},
        {1000001, typeid(G2NetworkAlarmEvent), 0},
        {1000002, typeid(G2Event), 1000002},
        {400004, typeid(G2CameraRecordBadEvent), 0},
        {400005, typeid(G2CameraRecordBadEvent), 0},
        {400006, typeid(G2Event), 400006},
        {800000, typeid(G2PeopleCountSetupEvent), 800000},
        {800001, typeid(G2PeopleCountEvent), 0},
        {800002, typeid(G2PeopleCountEvent), 0},
        {800003, typeid(G2Event), 800003},
        {810001, typeid(G2AnprEvent), 810001},
        {1001000, typeid(G2NfoEvent), 0},
        {1001005, typeid(G2NfoEvent), 0},
        {1001006, typeid(G2Event), 1001006},
        {300023, typeid(G2SystemLogEvent), 300023},
        {0, typeid(G2Event), 0},
        {-1, typeid(G2Event), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // For every code in the table the factory returns an object, even for codes that name no
        // class.
        const std::unique_ptr<G2Event> made = G2Event::createForCode(c.code);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.type);
        // DiskEvent, MalvoEvent, NetworkAlarmEvent, CameraRecordBadEvent, PeopleCountEvent and
        // NfoEvent are made with code 0; the other classes hold the code asked for.
        EXPECT_EQ(made->code, c.madeCode);
        // Every made event, whatever its class, starts with parameter 0xFFFF, extraByte 0 and
        // extraWord 0xFFFF.
        EXPECT_EQ(made->parameter, 0xFFFFu);
        EXPECT_EQ(made->extraByte, 0);
        EXPECT_EQ(made->extraWord, 0xFFFF);
    }
}

// An event written as the item under tag 1, as a packet carries it.
Bytes itemOf(const G2Object& event) {
    // Wraps the event as an object item under tag 1 of a new archive.
    return buildArchive([&event](G2Archive& a) { a.writeObject(1, event); });
}

std::unique_ptr<G2Event> eventFrom(const Bytes& bytes) {
    std::unique_ptr<G2Event> event;
    // createFromArchive reads the item under tag 1 and picks the class from its code; the result
    // stays null when there is no item.
    onArchive(bytes, [&event](G2Archive& a) { event = G2Event::createFromArchive(a, 1); });
    return event;
}

TEST(EventRecords, ArchiveItemComesBackAsItsClass) {
    // Each dirty event gets a code its class owns, so the factory reached through
    // createFromArchive must pick that same class.
    auto gps = dirty<G2GpsEvent>(5);
    gps.code = G2GpsEvent::kCode;
    // Flag 0 is one of the values both forms carry; tag 28 is then written as true.
    gps.gpsFlag = 0;
    auto disk = dirty<G2DiskEvent>(5);
    disk.code = 200009;
    auto count = dirty<G2PeopleCountEvent>(5);
    count.code = 800002;
    auto alarm = dirty<G2NetworkAlarmEvent>(5);
    alarm.code = 1000001;
    auto nfo = dirty<G2NfoEvent>(5);
    nfo.code = 1001003;
    const G2Event* sent[] = {&gps, &disk, &count, &alarm, &nfo};
    for (const G2Event* e : sent) {
        SCOPED_TRACE(e->code);
        const std::unique_ptr<G2Event> back = eventFrom(itemOf(*e));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(typeid(*back), typeid(*e));
        std::unique_ptr<G2Object> copy = e->clone();
        // Equality of the most-derived class, every level.
        const auto& layout = static_cast<const G2RecordObject&>(*e).objectLayout();
        EXPECT_TRUE(G2RecordKit::equalLevels(*back, *e, layout)) << describe(*back, layout);
    }
}

TEST(EventRecords, ArchiveItemsThatNameNoKind) {
    // A code of no kind: a plain event keeps the base's tags and leaves the rest.
    G2NetworkAlarmEvent alarm;
    alarm.code = 4242;
    alarm.parameter = 7;
    alarm.text = u"door";
    alarm.alarmNumber = 9;
    // Code 4242 matches no class, so the item comes back as a plain G2Event that keeps code,
    // parameter and text and drops alarmNumber.
    std::unique_ptr<G2Event> plain = eventFrom(itemOf(alarm));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(typeid(*plain), typeid(G2Event));
    EXPECT_EQ(plain->code, 4242);
    EXPECT_EQ(plain->parameter, 7u);
    EXPECT_EQ(plain->text, G2String(u"door"));

    // An item without a code: a plain event with code 0.
    plain = eventFrom(ArchiveBuilder().path(1, [](ArchiveBuilder& in) { in.u32(2, 5); }).bytes());
    // The item holds only tag 2, so the plain event has code 0 and the parameter 5 that was
    // written.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(typeid(*plain), typeid(G2Event));
    EXPECT_EQ(plain->code, 0);
    EXPECT_EQ(plain->parameter, 5u);

    // No item: no event.
    EXPECT_EQ(eventFrom(ArchiveBuilder().u32(2, 5).bytes()), nullptr);

    // A code of another type is the archive's type error.
    EXPECT_THROW(eventFrom(ArchiveBuilder().path(1, [](ArchiveBuilder& in) { in.u8(1, 3); }).bytes()), G2Exception);
}

// ---- absent tags and short raw forms ------------------------------------------------------------

struct AbsentCase {
    const char* what;
    std::function<void()> check;
};

TEST(EventRecords, AbsentTagsIntoDirtyRecords) {
    // An archive with no tags at all, so each read below shows what a class does when its tags are
    // missing.
    const Bytes empty = ArchiveBuilder().bytes();
    const AbsentCase cases[] = {
        {"an event without tags 6 and 7 takes 0 and 0xFFFF, keeps the rest",
         [&] {
             auto e = dirty<G2Event>(2);
             const auto before = e;
             readArchive(empty, e);
             // Missing tags 6 and 7 reset extraByte and extraWord, while code, text and channelSet
             // keep their dirty values.
             EXPECT_EQ(e.extraByte, 0);
             EXPECT_EQ(e.extraWord, 0xFFFF);
             EXPECT_EQ(e.code, before.code);
             EXPECT_EQ(e.text, before.text);
             EXPECT_TRUE(e.channelSet == before.channelSet);
         }},
        {"text input: 24 absent keeps the bytes, 25 and 26 absent reset",
         [&] {
             auto e = dirty<G2TextInEvent>(2);
             const auto bytes = e.textData;
             readArchive(empty, e);
             // Missing tag 24 keeps textData, while missing 25 and 26 reset textInNumber and
             // textInFlag.
             EXPECT_EQ(e.textData, bytes);
             EXPECT_EQ(e.textInNumber, 0);
             EXPECT_FALSE(e.textInFlag);
             // An empty list under 24 does empty textData, unlike a missing tag 24.
             readArchive(ArchiveBuilder().u8s(24, {}).bytes(), e);
             EXPECT_TRUE(e.textData.empty());
         }},
        {"GPS: no 27 empties the data, no 28 is flag 2",
         [&] {
             auto e = dirty<G2GpsEvent>(2);
             // Starts at flag 0 so that the fallback to 2 below is a visible change.
             e.gpsFlag = 0;
             const float value = e.gpsValue1;
             readArchive(empty, e);
             // Missing tag 27 empties gpsData, missing 28 gives flag 2, and gpsValue1 keeps its
             // value.
             EXPECT_TRUE(e.gpsData.empty());
             EXPECT_EQ(e.gpsFlag, 2);
             EXPECT_EQ(e.gpsValue1, value);
             // Tag 28 holds the flag negated: false reads as flag 1 and true as flag 0.
             readArchive(ArchiveBuilder().boolean(28, false).bytes(), e);
             EXPECT_EQ(e.gpsFlag, 1);
             readArchive(ArchiveBuilder().boolean(28, true).bytes(), e);
             EXPECT_EQ(e.gpsFlag, 0);
         }},
        {"user-defined: no 22 is 0",
         [&] {
             auto e = dirty<G2UserDefinedEvent>(2);
             readArchive(empty, e);
             // Missing tag 22 sets userValue to 0 rather than keeping the dirty value.
             EXPECT_EQ(e.userValue, 0);
         }},
        {"disk: absent values keep",
         [&] {
             auto e = dirty<G2DiskEvent>(2);
             const auto before = e;
             readArchive(empty, e);
             // Disk values whose tags are missing keep what the record held.
             EXPECT_EQ(e.diskValue3, before.diskValue3);
         }},
        {"security provider: no 22 zeroes all five bytes, whatever 23 and 24 hold",
         [&] {
             auto e = dirty<G2MalvoEvent>(2);
             // Without tag 22, tags 23 and 24 are ignored and all five bytes are zeroed; once 22
             // is present all three tags are taken.
             readArchive(ArchiveBuilder().u8(23, 9).u8s(24, {4, 5}).bytes(), e);
             EXPECT_EQ(e.malvoBytes1, (std::array<std::uint8_t, 2>{0, 0}));
             EXPECT_EQ(e.malvoByte, 0);
             EXPECT_EQ(e.malvoBytes2, (std::array<std::uint8_t, 2>{0, 0}));
             readArchive(ArchiveBuilder().u8s(22, {1, 2}).u8(23, 9).u8s(24, {4, 5}).bytes(), e);
             EXPECT_EQ(e.malvoBytes1, (std::array<std::uint8_t, 2>{1, 2}));
             EXPECT_EQ(e.malvoByte, 9);
             EXPECT_EQ(e.malvoBytes2, (std::array<std::uint8_t, 2>{4, 5}));
         }},
        {"alarm information response without 2 keeps its status",
         [&] {
             G2NetworkAlarmInfoResponse r;
             r.infoStatus = 6;
             // Only tag 1 is present, which sets infoKind to 3 and leaves infoStatus at 6.
             readArchive(ArchiveBuilder().u8(1, 3).bytes(), r);
             EXPECT_EQ(r.infoStatus, 6);
             EXPECT_EQ(r.infoKind, 3);
         }},
        {"channel status without 9 is -1, the others keep",
         [&] {
             auto s = dirty<G2InstantRecordingChannelStatus>(2);
             const auto before = s;
             readArchive(empty, s);
             // statusValue alone falls back to -1 when tag 9 is missing.
             EXPECT_EQ(s.statusValue, -1);
             EXPECT_EQ(s.channel, before.channel);
             EXPECT_EQ(s.pre, before.pre);
             EXPECT_EQ(s.statusByte, before.statusByte);
             EXPECT_TRUE(s.recordedScope == before.recordedScope);
         }},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// The raw form cut after its first n bytes.
Bytes cut(Bytes bytes, std::size_t drop) {
    // Drops the last drop bytes of a raw form.
    bytes.resize(bytes.size() - drop);
    return bytes;
}

TEST(EventRecords, ShortRawFormsOfOlderPeers) {
    const AbsentCase cases[] = {
        {"an event ending after its channel set: extra byte 0, extra word 0xFFFF",
         [] {
             auto sent = dirty<G2Event>(1);
             auto e = dirty<G2Event>(2);
             // Cutting 3 bytes loses the extra byte and extra word, which fall back to 0 and
             // 0xFFFF while the channel set before them is still read; cutting 2 loses only the
             // extra word.
             readRaw(cut(rawOf(sent), 3), e);
             EXPECT_EQ(e.extraByte, 0);
             EXPECT_EQ(e.extraWord, 0xFFFF);
             EXPECT_TRUE(e.channelSet == sent.channelSet);
             e = dirty<G2Event>(2);
             readRaw(cut(rawOf(sent), 2), e);
             EXPECT_EQ(e.extraByte, sent.extraByte);
             EXPECT_EQ(e.extraWord, 0xFFFF);
         }},
        {"disk event ending after its second value keeps the third",
         [] {
             auto sent = dirty<G2DiskEvent>(1);
             G2DiskEvent e;
             // Cutting 4 bytes loses the third value, which ends at -1, while the second is still
             // read.
             readRaw(cut(rawOf(sent), 4), e);
             EXPECT_EQ(e.diskValue2, sent.diskValue2);
             EXPECT_EQ(e.diskValue3, -1);
         }},
        {"user-defined event without its value: 0",
         [] {
             auto e = dirty<G2UserDefinedEvent>(2);
             // Cutting the last 2 bytes leaves userValue at 0 in place of the dirty value.
             readRaw(cut(rawOf(dirty<G2UserDefinedEvent>(1)), 2), e);
             EXPECT_EQ(e.userValue, 0);
         }},
        {"security-provider event without its bytes: all zero",
         [] {
             auto e = dirty<G2MalvoEvent>(2);
             // The last 5 bytes hold the two 2-byte arrays and the single byte between them;
             // cutting them zeroes all five.
             readRaw(cut(rawOf(dirty<G2MalvoEvent>(1)), 5), e);
             EXPECT_EQ(e.malvoBytes1, (std::array<std::uint8_t, 2>{0, 0}));
             EXPECT_EQ(e.malvoByte, 0);
             EXPECT_EQ(e.malvoBytes2, (std::array<std::uint8_t, 2>{0, 0}));
         }},
        {"GPS event without its flag byte: flag 2",
         [] {
             auto sent = dirty<G2GpsEvent>(1);
             sent.gpsFlag = 0;
             G2GpsEvent e;
             e.gpsFlag = 0;
             // Only the flag byte is cut, so the data before it is still read and the missing flag
             // reads as 2.
             readRaw(cut(rawOf(sent), 1), e);
             EXPECT_EQ(e.gpsFlag, 2);
             EXPECT_EQ(e.gpsData, sent.gpsData);
         }},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// ---- byte forms peers rely on -------------------------------------------------------------------

TEST(EventRecords, GpsFlagTravelsNegatedOrNotAtAll) {
    struct Case {
        std::uint8_t flag;
        bool tag28;
        bool archived;         // the BOOL, when written
        std::size_t rawTail;   // bytes after the data
        std::uint8_t rawByte;  // that byte
    };
    // Flag 0 writes tag 28 as true and a raw tail byte of 1, flag 1 writes false and 0, and flag 2
    // writes neither.
    const Case cases[] = {{0, true, true, 1, 1}, {1, true, false, 1, 0}, {2, false, false, 0, 0}};
    G2GpsEvent empty;
    empty.gpsFlag = 2;
    // Length of the raw form with flag 2, which has no tail byte, used as the base for the other
    // cases.
    const std::size_t bare = rawOf(empty).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flag));
        G2GpsEvent e;
        e.gpsFlag = c.flag;
        const Bytes archive = archiveOf(e);
        const std::vector<int> tags = rootTags(archive);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 28), c.tag28 ? 1 : 0);
        // With gpsData empty, tag 27 is not written at all.
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 27), 0);  // no data, no item
        if (c.tag28) {
            onArchive(archive, [&c](G2Archive& a) {
                // Starts value at the opposite of the expected one, so a read that leaves it
                // untouched fails.
                bool value = !c.archived;
                ASSERT_TRUE(a.readBool(28, value));
                EXPECT_EQ(value, c.archived);
            });
        }
        const Bytes raw = rawOf(e);
        ASSERT_EQ(raw.size(), bare + c.rawTail);
        if (c.rawTail == 1) {
            EXPECT_EQ(raw.back(), c.rawByte);
        }
        // An empty data list: a count of 0 right before the flag.
        EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - static_cast<long>(c.rawTail) - 4, raw.end() - static_cast<long>(c.rawTail)),
                  (std::vector<std::uint8_t>{0, 0, 0, 0}));
        // Reading the raw form back recovers each of the three flags, including 2 from a form with
        // no tail byte.
        G2GpsEvent back;
        readRaw(raw, back);
        EXPECT_EQ(back.gpsFlag, c.flag);
    }
}

TEST(EventRecords, NetworkAlarmForms) {
    const G2NetworkAlarmEvent alarm;
    const std::vector<int> tags = rootTags(archiveOf(alarm));
    // A default alarm writes tags 1 to 7, 22, 23, 24 and 26, with no tag 25.
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 22, 23, 24, 26}));
    onArchive(archiveOf(alarm), [](G2Archive& a) {
        std::int32_t number = 0;
        std::int64_t id = 0;
        // Tag 23 holds the alarm number as int32 and tag 26 an int64, both -1 by default.
        ASSERT_TRUE(a.readInt32(23, number));
        ASSERT_TRUE(a.readInt64(26, id));
        EXPECT_EQ(number, -1);
        EXPECT_EQ(id, -1);
    });

    G2NetworkAlarmInfoRequest request;
    request.infoKind = 0xAB;
    request.infoValue = 0x01020304;
    const Bytes event = rawOf(request.alarmEvent);
    const Bytes raw = rawOf(request);
    // The request's raw form is infoKind's byte, then the whole raw form of its alarm event, then
    // infoValue in four bytes.
    ASSERT_EQ(raw.size(), 1 + event.size() + 4);
    EXPECT_EQ(raw.front(), 0xAB);
    EXPECT_TRUE(std::equal(event.begin(), event.end(), raw.begin() + 1));
    // 0x01020304 comes out as 4, 3, 2, 1, so rawOf writes little-endian unless given a byte order.
    EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 4, raw.end()), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    // The request's archive form uses tags 1 to 3.
    EXPECT_EQ(rootTags(archiveOf(request)), (std::vector<int>{1, 2, 3}));

    const G2NetworkAlarmInfoResponse response;
    onArchive(archiveOf(response), [](G2Archive& a) {
        std::uint16_t status = 0;
        // A default response writes status 1 under tag 2 as uint16.
        ASSERT_TRUE(a.readUInt16(2, status));
        EXPECT_EQ(status, 1);
    });
}

// Two-byte fields take the first two elements of a longer array and keep
// what a shorter one does not reach.
TEST(EventRecords, TwoByteArraysOfOtherLengths) {
    G2NetworkAlarmEvent alarm;
    // The three-element array sets both bytes to its first two, then the one-element array
    // replaces only the first and leaves -2.
    alarm.alarmBytes = {7, 8};
    readArchive(buildArchive([](G2Archive& a) {
                    const std::int8_t three[] = {-1, -2, -3};
                    a.writeInt8Array(22, three, 3);
                }),
                alarm);
    EXPECT_EQ(alarm.alarmBytes, (std::array<std::int8_t, 2>{-1, -2}));
    readArchive(buildArchive([](G2Archive& a) {
                    const std::int8_t one[] = {5};
                    a.writeInt8Array(22, one, 1);
                }),
                alarm);
    EXPECT_EQ(alarm.alarmBytes, (std::array<std::int8_t, 2>{5, -2}));

    G2MalvoEvent malvo;
    // A longer array under 22 also gives its first two bytes, and the one-element array under 24
    // sets only the first byte, the second keeping the fresh record's 0.
    readArchive(ArchiveBuilder().u8s(22, {1, 2, 3}).u8s(24, {4}).bytes(), malvo);
    EXPECT_EQ(malvo.malvoBytes1, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(malvo.malvoBytes2, (std::array<std::uint8_t, 2>{4, 0}));
}

TEST(EventRecords, EqualityTakesEveryField) {
    G2Event a(100, 3);
    G2Event b = a;
    // Only spot.sequence differs, and that alone makes the events unequal.
    b.spot.sequence = a.spot.sequence + 1;
    EXPECT_FALSE(a == b);

    G2AnprEvent x;
    x.plateNumber = u"AB 123";
    G2AnprEvent y = x;
    EXPECT_TRUE(x == y);
    y.plateNumber = u"AB 124";
    EXPECT_FALSE(x == y);
}

TEST(EventRecords, PlateTextForm) {
    G2AnprEvent e;
    e.plateNumber = u"AB 123";
    // The text form lists recognitionSpot, carBox and plateBox, then the plate number unquoted; a
    // plain event's text form is empty.
    const std::string expected = "{ \"recognitionSpot\": " + narrow(e.recognitionSpot.toString()) + ", \"carBox\": " +
                                 narrow(e.carBox.toString()) + ", \"plateBox\": " + narrow(e.plateBox.toString()) +
                                 ", \"plateNumber\": AB 123 }";
    EXPECT_EQ(narrow(e.toString()), expected);
    EXPECT_TRUE(G2Event().toString().empty());
}

TEST(EventRecords, TextInputAndGpsValidity) {
    G2TextInEvent t;
    t.spot.id = 1;
    t.spot.time = G2Time(2026, 1, 2, 3, 4, 5);
    // With id and time set but no textData the event is not valid; one data byte makes it valid.
    EXPECT_FALSE(t.isValid());
    t.textData = {1};
    EXPECT_TRUE(t.isValid());
    t.clear();
    EXPECT_FALSE(t.isValid());
    EXPECT_TRUE(t.textData.empty());

    G2GpsEvent g;
    g.spot.id = 1;
    g.spot.time = G2Time(2026, 1, 2, 3, 4, 5);
    g.gpsValue1 = 3;
    g.gpsData = {1};
    g.gpsFlag = 1;
    EXPECT_TRUE(g.isValid());
    // clear makes the GPS event invalid and resets gpsValue1 and gpsData, but gpsFlag stays at 1.
    g.clear();
    EXPECT_FALSE(g.isValid());
    EXPECT_EQ(g.gpsValue1, 0);
    EXPECT_TRUE(g.gpsData.empty());
    EXPECT_EQ(g.gpsFlag, 1);
}

// ---- the people-counting snapshot ----------------------------------------------------------------

// The event points at payload, which outlives it.
G2PeopleCountSetupEvent withSnapshot(const std::vector<std::uint8_t>& payload) {
    G2PeopleCountSetupEvent e;
    e.snapshot.index.type = G2Frame::kStillType;
    // setData is given a pointer into payload, so payload must outlive the returned event.
    e.snapshot.setData(static_cast<std::uint32_t>(payload.size()), payload.data());
    e.setupValue = 1.5f;
    // Two polygon points, after which the raw form places the snapshot.
    e.setupPolygon.points.resize(2);
    return e;
}

TEST(EventRecords, SetupEventKeepsItsOwnSnapshot) {
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5};
    // sent points into payload, which lives until the end of the test.
    const G2PeopleCountSetupEvent sent = withSnapshot(payload);
    struct Form {
        const char* name;
        std::function<Bytes()> bytes;
        std::function<void(Bytes&, G2PeopleCountSetupEvent&)> read;
    };
    const Form forms[] = {
        {"archive", [&] { return archiveOf(sent); }, [](Bytes& b, G2PeopleCountSetupEvent& e) { readArchive(b, e); }},
        {"raw", [&] { return rawOf(sent); }, [](Bytes& b, G2PeopleCountSetupEvent& e) { readRaw(b, e); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        G2PeopleCountSetupEvent back;
        {
            Bytes bytes = form.bytes();
            form.read(bytes, back);
            EXPECT_TRUE(back == sent) << shown(back);
            // Overwriting the source bytes after the read shows that back does not point into
            // them.
            std::fill(bytes.begin(), bytes.end(), 0xEE);
        }
        // The bytes it was read from are gone; the event holds its own copy.
        ASSERT_NE(back.snapshotBuffer, nullptr);
        EXPECT_EQ(*back.snapshotBuffer, payload);
        // snapshot.data points into the event's own buffer, which holds a copy of the payload.
        EXPECT_EQ(back.snapshot.data, back.snapshotBuffer->data());
        EXPECT_TRUE(back == sent);

        // Copies and clones share the bytes.
        const G2PeopleCountSetupEvent copy = back;
        EXPECT_EQ(copy.snapshotBuffer, back.snapshotBuffer);
        std::unique_ptr<G2Object> clone = back.clone();
        EXPECT_EQ(static_cast<G2PeopleCountSetupEvent&>(*clone).snapshotBuffer, back.snapshotBuffer);

        // A second read drops the first snapshot; one without a payload keeps no buffer.
        const auto first = back.snapshotBuffer;
        G2PeopleCountSetupEvent bare;
        bare.setupValue = 2;
        // Only the archive form's name starts with 'a', which picks the writer that matches the
        // form under test.
        Bytes again = form.name[0] == 'a' ? archiveOf(bare) : rawOf(bare);
        form.read(again, back);
        // An event read without a snapshot ends with a null buffer and a null data pointer, while
        // the old buffer stays intact through first.
        EXPECT_EQ(back.snapshotBuffer, nullptr);
        EXPECT_EQ(back.snapshot.data, nullptr);
        EXPECT_EQ(back.setupValue, 2);
        EXPECT_EQ(*first, payload);
    }
}

TEST(EventRecords, SetupEventsDifferingInOneSnapshotByte) {
    // Three separate vectors, two of them with equal contents.
    const std::vector<std::uint8_t> first = {1, 2, 3}, other = {1, 2, 4}, same = {1, 2, 3};
    const G2PeopleCountSetupEvent a = withSnapshot(first);
    const G2PeopleCountSetupEvent b = withSnapshot(other);
    const G2PeopleCountSetupEvent c = withSnapshot(same);
    EXPECT_FALSE(a == b);
    // Equality compares snapshot bytes, not where they live: a and c point at different vectors
    // yet are equal.
    EXPECT_TRUE(a == c);
}

TEST(EventRecords, SetupEventArchiveAndRawOrders) {
    const std::vector<std::uint8_t> payload = {9};
    const G2PeopleCountSetupEvent e = withSnapshot(payload);
    // The archive form adds tags 42 and 47 to 53 after the base tags 1 to 7, 22 and 23.
    EXPECT_EQ(rootTags(archiveOf(e)),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 22, 23, 42, 47, 48, 49, 50, 51, 52, 53}));
    // The raw form puts the snapshot after the second point: the setup value
    // is its last four bytes.
    G2PeopleCountSetupEvent back;
    readRaw(rawOf(e), back);
    EXPECT_TRUE(back == e);
    const Bytes raw = rawOf(e);
    float last = 0;
    // Reads the last four raw bytes as a float, which must be the setup value 1.5.
    std::memcpy(&last, raw.data() + raw.size() - 4, 4);
    EXPECT_EQ(last, 1.5f);
}

TEST(EventRecords, PeopleCountRawRoundTrip) {
    // After the raw round trip only the code, vaValue1, vaValue2 and the last constructor
    // argument, seen as countValue 99, are checked.
    G2PeopleCountEvent e(800001, 4, 2, 99);
    e.vaValue1 = 11;
    e.vaValue2 = 12;
    G2PeopleCountEvent back;
    readRaw(rawOf(e), back);
    EXPECT_EQ(back.vaValue1, 11u);
    EXPECT_EQ(back.vaValue2, 12u);
    EXPECT_EQ(back.countValue, 99u);
    EXPECT_EQ(back.code, 800001);
}

// ---- instant recording ------------------------------------------------------------------------

TEST(EventRecords, SettingTextForm) {
    // The text form gives channel, pre and post in that order, with negative values printed as
    // they are.
    EXPECT_EQ(narrow(G2InstantRecordSetting(3, 10, 20).toString()), "channel=3, pre=10, post=20");
    EXPECT_EQ(narrow(G2InstantRecordSetting(-1, -1, 0).toString()), "channel=-1, pre=-1, post=0");
}

TEST(EventRecords, SubSettingsByType) {
    struct Case {
        std::uint8_t type;
        const std::type_info& made;
    };
    const Case cases[] = {
        {1, typeid(G2InstantRecordSubSettingNvr)}, {2, typeid(G2InstantRecordSubSettingRuvo)},
        {3, typeid(G2InstantRecordSubSettingTvi)}, {0, typeid(G2InstantRecordSubSetting)},
        {7, typeid(G2InstantRecordSubSetting)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Types 1 to 3 give the Nvr, Ruvo and Tvi classes, and 0 and 7 give a plain sub-setting;
        // each keeps the type asked for.
        const auto made = G2InstantRecordSubSetting::create(c.type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.made);
        EXPECT_EQ(made->type, c.type);

        // Through both forms of a setting: the raw form starts with the type byte.
        G2InstantRecordSetting sent(4, 5, 6);
        sent.subSetting = G2InstantRecordSubSetting::create(c.type);
        // After the fields are dirtied, type is set back to c.type so the raw type byte and the
        // class agree.
        makeDirty(*sent.subSetting, sent.subSetting->objectLayout(), 2);
        sent.subSetting->type = c.type;
        const Bytes raw = rawOf(sent);
        ASSERT_GT(raw.size(), 16u);
        // The sub-setting's raw form begins 16 bytes into the setting's, with its type byte first.
        EXPECT_EQ(raw[16], c.type);
        for (int form = 0; form < 2; ++form) {
            G2InstantRecordSetting back;
            // Both forms must rebuild the sub-setting as the class its type names.
            if (form == 0) readArchive(archiveOf(sent), back);
            else readRaw(raw, back);
            ASSERT_NE(back.subSetting, nullptr);
            EXPECT_EQ(typeid(*back.subSetting), c.made);
            EXPECT_TRUE(back == sent) << shown(back);
        }
    }
}

TEST(EventRecords, SubSettingItemsAndFailures) {
    auto previous = std::make_shared<G2InstantRecordSubSettingNvr>();
    previous->nvrValue = 5;
    const AbsentCase cases[] = {
        {"type 7 reads as a plain sub-setting with type 7",
         [&] {
             G2InstantRecordSetting s;
             // Type 7 names no class, so the item under tag 4 becomes a plain sub-setting that
             // still records type 7.
             readArchive(ArchiveBuilder().path(4, [](ArchiveBuilder& in) { in.u8(1, 7).u32(22, 9); }).bytes(), s);
             ASSERT_NE(s.subSetting, nullptr);
             EXPECT_EQ(typeid(*s.subSetting), typeid(G2InstantRecordSubSetting));
             EXPECT_EQ(s.subSetting->type, 7);
         }},
        {"an item without a type is a plain sub-setting of type 0",
         [&] {
             G2InstantRecordSetting s;
             readArchive(ArchiveBuilder().path(4, [](ArchiveBuilder& in) { in.u32(22, 9); }).bytes(), s);
             ASSERT_NE(s.subSetting, nullptr);
             EXPECT_EQ(typeid(*s.subSetting), typeid(G2InstantRecordSubSetting));
             EXPECT_EQ(s.subSetting->type, 0);
         }},
        {"a damaged item keeps the previous sub-setting and the fields read",
         [&] {
             G2InstantRecordSetting s;
             s.subSetting = previous;
             // Tag 22 inside the item holds text instead of the number the earlier cases write
             // there, so the item fails; tags 1 and 3 on either side are still read and the
             // previous sub-setting stays.
             readArchive(ArchiveBuilder()
                             .i32(1, 3)
                             .path(4, [](ArchiveBuilder& in) { in.u8(1, 1).text(22, G2String(u"x")); })
                             .u32(3, 8)
                             .bytes(),
                         s);
             EXPECT_EQ(s.subSetting, previous);
             EXPECT_EQ(s.channel, 3);
             EXPECT_EQ(s.post, 8u);
         }},
        {"no item keeps the sub-setting",
         [&] {
             G2InstantRecordSetting s;
             s.subSetting = previous;
             readArchive(ArchiveBuilder().i32(1, 3).bytes(), s);
             EXPECT_EQ(s.subSetting, previous);
         }},
        {"a raw sub-setting cut short keeps the previous one",
         [&] {
             G2InstantRecordSetting sent(1, 2, 3);
             sent.subSetting = std::make_shared<G2InstantRecordSubSettingRuvo>();
             G2InstantRecordSetting s;
             s.subSetting = previous;
             // Cutting 3 bytes damages the Ruvo sub-setting at the end of the raw form; post, read
             // before it, is still taken and the previous sub-setting is kept.
             readRaw(cut(rawOf(sent), 3), s);
             EXPECT_EQ(s.subSetting, previous);
             EXPECT_EQ(s.post, 3u);
         }},
        {"writing without a sub-setting raises, in both forms, before any byte",
         [&] {
             const G2InstantRecordSetting s(1, 2, 3);
             EXPECT_THROW(archiveOf(s), G2Exception);
             // A memory stream lets the test check that the raw write throws before the position
             // moves from 0.
             G2MemoryStream stream(64, true, 0);
             EXPECT_THROW(s.writeRaw(stream), G2Exception);
             EXPECT_EQ(stream.position(), 0u);
         }},
        {"copies share the sub-setting",
         [&] {
             G2InstantRecordSetting s;
             s.subSetting = previous;
             // Copying a setting shares the same sub-setting object.
             const G2InstantRecordSetting copy = s;
             EXPECT_EQ(copy.subSetting, previous);
         }},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(EventRecords, ChannelStatusRawForm) {
    G2InstantRecordingChannelStatus s;
    s.statusCode = 1;
    s.statusValue = 0x0A0B0C0D;
    const Bytes raw = rawOf(s);
    // The raw form is 48 bytes in all, with statusCode's byte first and statusValue's four bytes
    // last, little-endian.
    ASSERT_EQ(raw.size(), 1u + 4 + 8 + 4 + 1 + 1 + 24 + 1 + 4);
    EXPECT_EQ(raw.front(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 4, raw.end()), (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
    // The archive form uses tags 1 to 9 in order.
    EXPECT_EQ(rootTags(archiveOf(s)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace OvixTest
