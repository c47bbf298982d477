// Command, maintenance and diagnostic messages: every class through both its
// forms, the rules by which their maps and lists read, the absent tags that do
// not simply keep a field, and the byte forms that peers rely on.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "records/messages/G2Log.h"
#include "records/messages/G2NvrFailover.h"
#include "records/messages/G2OperationCommand.h"
#include "records/messages/G2PasswordReissue.h"
#include "records/messages/G2Register.h"
#include "records/messages/G2RemoteCheck.h"
#include "records/messages/G2SelfAdjustVideoSetting.h"
#include "records/messages/G2SelfDiagnosis.h"
#include "records/messages/G2TroubleshootingDump.h"
#include "records/messages/G2TwoFactorAuthentication.h"
#include "support/record/RecordRoundTrip.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// ---- every class: archive (and raw) round trip, copy and clone ---------------------------------

TEST(MessageRecords, EveryClassRoundTrips) {
    const RoundTrip cases[] = {
        roundTrip<G2OperationVACommand>("G2OperationVACommand"),
        roundTrip<G2OperationCommand>("G2OperationCommand"),
        roundTrip<G2FishEyeControl>("G2FishEyeControl"),
        roundTrip<G2ElevatorStatusInfo>("G2ElevatorStatusInfo"),
        roundTrip<G2SelfAdjustVideoSettingValue>("G2SelfAdjustVideoSettingValue"),
        roundTrip<G2SelfAdjustVideoSetting>("G2SelfAdjustVideoSetting"),
        roundTrip<G2SelfAdjustVideoSettingStatus>("G2SelfAdjustVideoSettingStatus"),
        roundTrip<G2NvrFailoverCommand>("G2NvrFailoverCommand"),
        roundTrip<G2NvrFailoverChannelStatus>("G2NvrFailoverChannelStatus"),
        roundTrip<G2NvrFailoverStatus>("G2NvrFailoverStatus"),
        roundTrip<G2CrmLoginRequest>("G2CrmLoginRequest"),
        roundTrip<G2CrmLoginResponse>("G2CrmLoginResponse"),
        roundTrip<G2CrmRemoteControlRequest>("G2CrmRemoteControlRequest"),
        roundTrip<G2CrmRemoteControlResponse>("G2CrmRemoteControlResponse"),
        roundTrip<G2SelfDiagnosisRequest>("G2SelfDiagnosisRequest"),
        roundTrip<G2SelfDiagnosisResponse>("G2SelfDiagnosisResponse"),
        roundTrip<G2SelfDiagnosisListRequest>("G2SelfDiagnosisListRequest"),
        roundTrip<G2SelfDiagnosisListResponse>("G2SelfDiagnosisListResponse"),
        roundTrip<G2SelfDiagnosisListResponse::Item>("G2SelfDiagnosisListResponse::Item"),
        roundTrip<G2SelfDiagnosisReportRequest>("G2SelfDiagnosisReportRequest"),
        roundTrip<G2SelfDiagnosisReportResponse>("G2SelfDiagnosisReportResponse"),
        roundTrip<G2DeviceFailoverRequest>("G2DeviceFailoverRequest"),
        roundTrip<G2DeviceFailoverResponse>("G2DeviceFailoverResponse"),
        roundTrip<G2DiagnosticsResult>("G2DiagnosticsResult"),
        roundTrip<G2TwoFactorAuthentication>("G2TwoFactorAuthentication"),
        roundTrip<G2TwoFactorAuthenticationResult>("G2TwoFactorAuthenticationResult"),
        roundTrip<G2TwoFactorAuthenticationCancelRequest>("G2TwoFactorAuthenticationCancelRequest"),
        roundTrip<G2TwoFactorAuthenticationCancelResult>("G2TwoFactorAuthenticationCancelResult"),
        roundTrip<G2RegisterStatusRequest>("G2RegisterStatusRequest"),
        roundTrip<G2RegisterStatusResponse>("G2RegisterStatusResponse"),
        roundTrip<G2RegisterStatusResponse::Status>("G2RegisterStatusResponse::Status"),
        roundTrip<G2RegisterRequest>("G2RegisterRequest"),
        roundTrip<G2RegisterRequest::Request>("G2RegisterRequest::Request"),
        roundTrip<G2RegisterResponse>("G2RegisterResponse"),
        roundTrip<G2RegisterResponse::Result>("G2RegisterResponse::Result"),
        roundTrip<G2PasswordReissueStatus>("G2PasswordReissueStatus"),
        roundTrip<G2PasswordReissueStartRequest>("G2PasswordReissueStartRequest"),
        roundTrip<G2PasswordReissueStartResponse>("G2PasswordReissueStartResponse"),
        roundTrip<G2PasswordReissueStatusRequest>("G2PasswordReissueStatusRequest"),
        roundTrip<G2PasswordReissueStatusResponse>("G2PasswordReissueStatusResponse"),
        roundTrip<G2PasswordReissueAuthConfirmRequest>("G2PasswordReissueAuthConfirmRequest"),
        roundTrip<G2PasswordReissueAuthConfirmResponse>("G2PasswordReissueAuthConfirmResponse"),
        roundTrip<G2PasswordReissueRequest>("G2PasswordReissueRequest"),
        roundTrip<G2PasswordReissueResponse>("G2PasswordReissueResponse"),
        roundTrip<G2PasswordReissueCancelRequest>("G2PasswordReissueCancelRequest"),
        roundTrip<G2PasswordReissueCancelResponse>("G2PasswordReissueCancelResponse"),
        roundTrip<G2RemoteCheck>("G2RemoteCheck"),
        roundTrip<G2Log>("G2Log"),
        roundTrip<G2TroubleshootingDumpCmdRequest>("G2TroubleshootingDumpCmdRequest"),
        roundTrip<G2TroubleshootingDumpCmdResponse>("G2TroubleshootingDumpCmdResponse"),
        roundTrip<G2TroubleshootingDumpQueryRequest>("G2TroubleshootingDumpQueryRequest"),
        roundTrip<G2TroubleshootingDumpQueryResponse>("G2TroubleshootingDumpQueryResponse"),
        roundTrip<G2TroubleshootingDumpListRequest>("G2TroubleshootingDumpListRequest"),
        roundTrip<G2TroubleshootingDumpListResponse>("G2TroubleshootingDumpListResponse"),
        roundTrip<G2TroubleshootingDumpListResponse::Item>("G2TroubleshootingDumpListResponse::Item"),
        roundTrip<G2TroubleshootingDumpFileRequest>("G2TroubleshootingDumpFileRequest"),
        roundTrip<G2TroubleshootingDumpFileResponse>("G2TroubleshootingDumpFileResponse"),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---- maps: which items a read needs, how keys meet values, repeated keys -----------------------

// A map as "key:value key:value" in key order, each value shown by one field.
template <class Map, class Show>
std::string entries(const Map& map, Show show) {
    std::string out;
    for (const auto& [key, value] : map) {
        if (!out.empty()) out += ' ';
        out += std::to_string(key) + ':' + show(value);
    }
    return out;
}

// Reads bytes into a record whose map holds a stale entry, and shows the map.
template <class T, class Show>
std::function<std::string(const Bytes&)> mapOf(Show show) {
    return [show](const Bytes& bytes) {
        T record = dirty<T>(7);
        readArchive(bytes, record);
        return show(record);
    };
}

G2OperationVACommand vaCommand(std::uint8_t kind) {
    G2OperationVACommand c;
    c.commandKind = kind;
    return c;
}

G2SelfAdjustVideoSettingValue adjustValue(std::uint8_t first) {
    G2SelfAdjustVideoSettingValue v;
    v.valueByte1 = first;
    return v;
}

G2NvrFailoverChannelStatus channelStatus(std::int8_t status) {
    G2NvrFailoverChannelStatus s;
    s.status = status;
    return s;
}

G2RegisterResponse::Result registerResult(std::int8_t code) {
    G2RegisterResponse::Result r;
    r.byte1 = code;
    return r;
}

template <class V>
std::function<void(ArchiveBuilder&)> objects(std::uint8_t tag, std::vector<V> values) {
    return [tag, values](ArchiveBuilder& b) {
        b.count(tag, static_cast<std::uint32_t>(values.size()), [&values](ArchiveBuilder& list) {
            for (std::size_t i = 0; i < values.size(); ++i) list.object(static_cast<std::uint8_t>(2 + i), values[i]);
        });
    };
}

TEST(MessageRecords, MapsReadByTheirOwnRules) {
    const auto operation = mapOf<G2OperationCommand>([](const G2OperationCommand& c) {
        return entries(c.vaCommands, [](const G2OperationVACommand& v) { return std::to_string(v.commandKind); });
    });
    const auto adjust = mapOf<G2SelfAdjustVideoSettingStatus>([](const G2SelfAdjustVideoSettingStatus& s) {
        return entries(s.valuesByKey,
                       [](const G2SelfAdjustVideoSettingValue& v) { return std::to_string(v.valueByte1); });
    });
    const auto failover = mapOf<G2NvrFailoverStatus>([](const G2NvrFailoverStatus& s) {
        return entries(s.channels, [](const G2NvrFailoverChannelStatus& v) { return std::to_string(v.status); });
    });
    const auto registered = mapOf<G2RegisterResponse>([](const G2RegisterResponse& r) {
        return entries(r.results, [](const G2RegisterResponse::Result& v) { return std::to_string(v.byte1); });
    });
    const auto log =
        mapOf<G2Log>([](const G2Log& l) { return entries(l.dataByType, [](const G2String& v) { return narrow(v); }); });
    const std::function<void(ArchiveBuilder&)> none = [](ArchiveBuilder&) {};

    struct Case {
        const char* what;
        std::function<std::string(const Bytes&)> read;
        std::function<void(ArchiveBuilder&)> keys, values;
        std::string expected;
    };
    const Case cases[] = {
        // Both items with equal counts; a repeated key takes its later value.
        {"operation: later value wins", operation,
         [](ArchiveBuilder& b) {
             b.i32s(3, {5, 2, 5});
         },
         objects(4, std::vector{vaCommand(1), vaCommand(2), vaCommand(3)}), "2:2 5:3"},
        {"operation: unequal counts empty the map", operation,
         [](ArchiveBuilder& b) {
             b.i32s(3, {1, 2, 3});
         },
         objects(4, std::vector{vaCommand(1), vaCommand(2)}), ""},
        {"operation: no items empty the map", operation, none, none, ""},
        // The keys drive: values the value item lacks are defaults.
        {"adjust: keys in ascending order", adjust,
         [](ArchiveBuilder& b) {
             b.u8s(5, {3, 1});
         },
         objects(6, std::vector{adjustValue(30), adjustValue(10)}), "1:10 3:30"},
        {"adjust: a key beyond the values gets a default, later wins", adjust,
         [](ArchiveBuilder& b) {
             b.u8s(5, {3, 1, 3});
         },
         objects(6, std::vector{adjustValue(30), adjustValue(10)}), "1:10 3:0"},
        {"adjust: no keys empty the map", adjust, none, objects(6, std::vector{adjustValue(1)}), ""},
        // Both items needed; the keys drive; a repeated key keeps its first value.
        {"failover: first value wins", failover,
         [](ArchiveBuilder& b) {
             b.i32s(1, {2, 2});
         },
         objects(2, std::vector{channelStatus(4), channelStatus(5)}), "2:4"},
        {"failover: short values are defaults", failover, [](ArchiveBuilder& b) { b.i32s(1, {3, -1, 0}); },
         objects(2, std::vector{channelStatus(9)}), "-1:0 0:0 3:9"},
        {"failover: keys without values empty the map", failover, [](ArchiveBuilder& b) { b.i32s(1, {1}); }, none, ""},
        // Both items with equal counts; a repeated key keeps its first value.
        {"register: first value wins", registered, [](ArchiveBuilder& b) { b.i32s(2, {5, 5}); },
         objects(3, std::vector{registerResult(1), registerResult(2)}), "5:1"},
        {"register: three keys, two entries", registered, [](ArchiveBuilder& b) { b.i32s(2, {1, 2, 3}); },
         objects(3, std::vector{registerResult(1), registerResult(2)}), ""},
        {"register: no items empty the map", registered, none, none, ""},
        // The keys drive; texts the value item lacks are empty; later wins.
        {"log: a key beyond the texts gets an empty text", log,
         [](ArchiveBuilder& b) {
             b.u32s(3, {7, 9});
         },
         [](ArchiveBuilder& b) { b.texts(4, {u"a"}); }, "7:a 9:"},
        {"log: later text wins", log,
         [](ArchiveBuilder& b) {
             b.u32s(3, {7, 7});
         },
         [](ArchiveBuilder& b) {
             b.texts(4, {u"a", u"b"});
         },
         "7:b"},
        {"log: no keys empty the map", log, none, [](ArchiveBuilder& b) { b.texts(4, {u"a"}); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder b;
        c.keys(b);
        c.values(b);
        EXPECT_EQ(c.read(b.bytes()), c.expected);
    }
}

// ---- absent tags that do more than keep a field ----------------------------------------------------

template <class T, class Show>
std::function<std::string(const Bytes&)> intoDirty(Show show) {
    return [show](const Bytes& bytes) {
        T record = dirty<T>(5);
        readArchive(bytes, record);
        return show(record);
    };
}

template <class C>
std::string countOf(const C& collection) {
    return std::to_string(collection.size());
}

TEST(MessageRecords, AbsentAndEmptyItemsIntoDirtyRecords) {
    struct Case {
        const char* what;
        std::function<std::string(const Bytes&)> read;
        Bytes archive;
        std::string expected;
    };
    const Bytes empty = ArchiveBuilder().bytes();
    const Case cases[] = {
        {"fisheye target is -1 without its tag",
         intoDirty<G2FishEyeControl>([](const G2FishEyeControl& f) { return std::to_string(f.fisheyeTarget); }), empty,
         "-1"},
        {"registration entry's flag is true without its tag",
         intoDirty<G2RegisterRequest::Request>(
             [](const G2RegisterRequest::Request& r) { return std::to_string(r.flag3); }),
         empty, "1"},
        {"two-factor byte list emptied without its tag",
         intoDirty<G2TwoFactorAuthentication>([](const G2TwoFactorAuthentication& a) { return countOf(a.bytes2); }),
         empty, "0"},
        {"analytics command targets emptied without their tag",
         intoDirty<G2OperationVACommand>([](const G2OperationVACommand& c) { return countOf(c.commandTargets); }),
         empty, "0"},
        {"self-adjusting settings emptied without their tag",
         intoDirty<G2SelfAdjustVideoSettingStatus>(
             [](const G2SelfAdjustVideoSettingStatus& s) { return countOf(s.settings); }),
         empty, "0"},
        {"dump list emptied without its tag",
         intoDirty<G2TroubleshootingDumpListResponse>(
             [](const G2TroubleshootingDumpListResponse& r) { return countOf(r.items); }),
         empty, "0"},
        {"log codes emptied without their tag", intoDirty<G2Log>([](const G2Log& l) { return countOf(l.types); }),
         empty, "0"},
        {"remote check list kept by an empty item",
         intoDirty<G2RemoteCheck>([](const G2RemoteCheck& r) { return countOf(r.list20); }),
         ArchiveBuilder().u8s(20, {}).bytes(), "2"},
        {"self-diagnosis list kept without its tag",
         intoDirty<G2SelfDiagnosisListResponse>([](const G2SelfDiagnosisListResponse& r) { return countOf(r.items); }),
         empty, "2"},
        // The list is resized and read over: what an element lacks stays.
        {"self-diagnosis list read in place",
         intoDirty<G2SelfDiagnosisListResponse>([](const G2SelfDiagnosisListResponse& r) {
             return countOf(r.items) + " " + std::to_string(r.items[0].reportId) + " " + narrow(r.items[0].text);
         }),
         ArchiveBuilder()
             .count(2, 1, [](ArchiveBuilder& l) { l.path(2, [](ArchiveBuilder& e) { e.u32(1, 77); }); })
             .bytes(),
         "1 77 " + narrow(dirty<G2SelfDiagnosisListResponse>(5).items[0].text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read(c.archive), c.expected);
    }
}

// ---- forms peers rely on ---------------------------------------------------------------------------------

TEST(MessageRecords, DefaultFormsAndWriteOrders) {
    struct Case {
        const char* what;
        std::vector<std::string> items;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"self-adjusting status",
         itemsOf(G2SelfAdjustVideoSettingStatus()),
         {"2 PATH", "2/1 UINT8", "2/2 UINT8", "2/3 UINT8", "2/4 UINT8", "4 UINT8"}},
        {"fisheye writes its target last",
         itemsOf(G2FishEyeControl()),
         {"1 INT32", "2 INT16", "3 INT32", "4 INT32", "5 INT32", "6 INT32"}},
        {"failover command without data", itemsOf(G2NvrFailoverCommand()), {"1 UINT32", "2 UINT32"}},
        {"support control response writes its option last",
         itemsOf(G2CrmRemoteControlResponse()),
         {"1 UINT8", "2 UINT16", "3 PATH", "3/1 UINT16", "4 PATH", "4/1 UINT16", "5 UINT32", "6 UINT32", "7 PATH",
          "7/1 UINT16", "8 PATH", "8/1 UINT16", "9 PATH", "9/1 UINT16", "10 UINT8"}},
        {"two-factor request writes an empty list",
         itemsOf(G2TwoFactorAuthentication()),
         {"1 UINT8", "2 PATH", "2/1 UINT32", "2/2 BINARY", "3 PATH", "3/1 UINT16"}},
        {"dump list item writes its flag between texts 6 and 8",
         [] {
             std::vector<std::string> roots;
             for (int tag : rootTags(archiveOf(G2TroubleshootingDumpListResponse::Item()))) {
                 roots.push_back(std::to_string(tag));
             }
             return roots;
         }(),
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"remote check leaves out its empty lists",
         [] {
             std::vector<std::string> roots;
             for (int tag : rootTags(archiveOf(G2RemoteCheck()))) roots.push_back(std::to_string(tag));
             return roots;
         }(),
         {"22", "25", "26", "27", "28", "29", "30", "31", "32"}},
        {"a log writes its byte and its time", itemsOf(G2Log()), {"1 UINT8", "5 PATH", "5/1 UINT32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.items, c.expected);
    }
    G2SelfAdjustVideoSettingStatus status;
    status.statusByte = 0;
    readArchive(archiveOf(G2SelfAdjustVideoSettingStatus()), status);
    EXPECT_EQ(status.statusByte, 255);
}

TEST(MessageRecords, GoldenArchives) {
    // A registration request with keys 7 and -3 goes out in key order, then its text.
    G2RegisterRequest request;
    request.requests[7].text1 = u"a";
    request.requests[7].byte2 = 2;
    request.requests[7].flag3 = false;
    request.requests[-3];
    G2RegisterRequest::Request minus;
    G2RegisterRequest::Request seven;
    seven.text1 = u"a";
    seven.byte2 = 2;
    seven.flag3 = false;
    EXPECT_EQ(archiveOf(request), ArchiveBuilder()
                                      .i8(1, 1)
                                      .i32s(2, {-3, 7})
                                      .count(3, 2,
                                             [&](ArchiveBuilder& l) {
                                                 l.object(2, minus);
                                                 l.object(3, seven);
                                             })
                                      .text(4, u"")
                                      .bytes());
    EXPECT_EQ(itemsOf(seven), (std::vector<std::string>{"1 PATH", "1/1 UINT16", "1/2 BINARY", "2 UINT8", "3 BOOL"}));

    // The reissue request's code is the byte 0xC8 from the start.
    EXPECT_EQ(archiveOf(G2PasswordReissueRequest()),
              ArchiveBuilder().text(1, u"").text(2, u"").text(3, u"").i8(4, static_cast<std::int8_t>(0xC8)).bytes());
    EXPECT_EQ(archiveOf(G2RegisterStatusRequest()), ArchiveBuilder().i8(1, 1).bytes());

    // Operation keys go out ascending, with their values in the same order.
    G2OperationCommand command;
    command.vaCommands[5] = vaCommand(5);
    command.vaCommands[2] = vaCommand(2);
    command.vaCommands[9] = vaCommand(9);
    command.vaCommands[9].commandTargets = {40, 3};
    EXPECT_EQ(archiveOf(command), ArchiveBuilder()
                                      .u8(1, 1)
                                      .u8(2, 0)
                                      .i32s(3, {2, 5, 9})
                                      .count(4, 3,
                                             [](ArchiveBuilder& l) {
                                                 l.path(2, [](ArchiveBuilder& e) { e.u8(1, 2); });
                                                 l.path(3, [](ArchiveBuilder& e) { e.u8(1, 5); });
                                                 l.path(4, [](ArchiveBuilder& e) { e.u8(1, 9).u16s(2, {3, 40}); });
                                             })
                                      .bytes());

    // A 64-bit dump size keeps its high half.
    G2TroubleshootingDumpListResponse::Item item;
    item.number4 = 0x123456789ull;
    G2TroubleshootingDumpListResponse::Item itemBack;
    readArchive(archiveOf(item), itemBack);
    EXPECT_EQ(itemBack.number4, 0x123456789ull);
}

TEST(MessageRecords, FishEyeRawFormFollowsItsTags) {
    G2FishEyeControl f;
    f.fisheyeTarget = 0x01020304;
    f.fisheyeValue1 = 0x11;
    f.fisheyeCommand = 0x2233;
    f.fisheyeValue2 = 0x44;
    f.fisheyeValue3 = 0x55;
    f.fisheyeValue4 = -1;
    EXPECT_EQ(rawOf(f),
              (Bytes{0x11, 0, 0, 0, 0x33, 0x22, 0x44, 0, 0, 0, 0x55, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
}

// ---- the log record -------------------------------------------------------------------------------

G2Log logOf(std::vector<std::uint32_t> types, std::map<std::uint32_t, G2String> texts) {
    G2Log log;
    log.types = std::move(types);
    log.dataByType = std::move(texts);
    log.time5 = G2Time(2020, 5, 6, 7, 8, 9);
    return log;
}

TEST(MessageRecords, LogTextForm) {
    struct Case {
        const char* what;
        G2Log log;
        G2String expected;
    };
    const Case cases[] = {
        {"no codes", logOf({}, {{3, u"x"}}), u""},
        {"a code with a text and one without", logOf({3, 7}, {{3, u"disk full"}, {9, u"hidden"}}),
         u"type=3, data=disk full\ntype=7, \n"},
        {"codes print signed", logOf({0xFFFFFFFFu}, {}), u"type=-1, \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.log.toString(), c.expected);
    }
    G2SelfAdjustVideoSetting setting;
    EXPECT_EQ(setting.toString(), G2String(u"_status = 0, mode = 0, type = 1 (0 0 0 0)"));
}

TEST(MessageRecords, LogRawForm) {
    // Without codes the texts are not written, and a reader keeps what it has.
    const G2Log textsOnly = logOf({}, {{3, u"x"}});
    const Bytes raw = rawOf(textsOnly);
    EXPECT_EQ(raw, (Bytes{16, 0, 0x09, 0x72, 0x4C, 0xC9}));
    G2Log back;
    readRaw(raw, back);
    EXPECT_TRUE(back.dataByType.empty());
    EXPECT_EQ(back.time5, textsOnly.time5);
    G2Log dirtyBack = dirty<G2Log>(2);
    const auto types = dirtyBack.types;
    readRaw(raw, dirtyBack);
    EXPECT_EQ(dirtyBack.types, types);

    // Codes, then a count of texts and each text after its code.
    const G2Log both = logOf({7, 3}, {{3, u"ab"}});
    EXPECT_EQ(rawOf(both),
              (Bytes{16, 2, 7, 0, 0, 0, 3, 0, 0, 0, 1, 3, 0, 0, 0, 2, 0, 'a', 'b', 0x09, 0x72, 0x4C, 0xC9}));

    // A one-byte count cannot hold 256 codes, or 256 texts beside a code.
    struct Case {
        const char* what;
        G2Log log;
    };
    std::map<std::uint32_t, G2String> texts;
    for (std::uint32_t i = 0; i < 256; ++i) texts[i] = u"t";
    const Case tooMany[] = {
        {"codes", logOf(std::vector<std::uint32_t>(256, 1), {})},
        {"texts", logOf({1}, texts)},
    };
    for (const Case& c : tooMany) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(rawOf(c.log), G2RangeException);
    }
    EXPECT_NO_THROW(rawOf(logOf({}, texts)));
}

TEST(MessageRecords, LogReadsStopQuietlyAtTheFirstBadItem) {
    // A wrong item type ends the read where it fails: what came before stays,
    // nothing after it is read.
    G2Log log = dirty<G2Log>(4);
    const G2Log before = log;
    readArchive(ArchiveBuilder().u8(1, 9).u32(2, 5).u32s(3, {1}).texts(4, {u"n"}).bytes(), log);
    EXPECT_EQ(log.byte1, 9);
    EXPECT_EQ(log.dataByType, before.dataByType);
    EXPECT_EQ(log.time5, before.time5);

    G2Log wrongFirst = dirty<G2Log>(4);
    readArchive(ArchiveBuilder().i32(1, 3).u32s(2, {8}).bytes(), wrongFirst);
    EXPECT_TRUE(wrongFirst == before);

    // A raw form cut short keeps what came before the cut.
    G2Log cut = dirty<G2Log>(4);
    readRaw(Bytes{20, 2, 1, 0, 0, 0}, cut);
    EXPECT_EQ(cut.byte1, 20);
    EXPECT_EQ(cut.types.size(), 2u);
    EXPECT_EQ(cut.types[0], 1u);
    EXPECT_EQ(cut.time5, before.time5);
}

TEST(MessageRecords, SecretsStayOutOfTheTextForm) {
    G2CrmLoginRequest login;
    login.text = G2Secret(u"support-pass");
    G2TwoFactorAuthentication code;
    code.text3 = G2Secret(u"492817");
    G2PasswordReissueRequest reissue;
    reissue.text3 = G2Secret(u"new-pass");
    for (const std::string& text : {narrow(login.describe()), narrow(code.describe()), narrow(reissue.describe())}) {
        EXPECT_EQ(text.find("pass"), std::string::npos) << text;
        EXPECT_EQ(text.find("4928"), std::string::npos) << text;
    }
    // The wire form carries them as the peer expects.
    G2CrmLoginRequest back;
    readArchive(archiveOf(login), back);
    EXPECT_EQ(back.text, login.text);
}

}  // namespace
}  // namespace OvixTest
