// The catalogue's model rows: the series and models of the small device
// kinds, the service products, the client programs and the channel-level
// products; how a row is built and how its settings are applied.

#include "product/models/G2ProductModel.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoServices.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

namespace {

namespace Caps = G2ProductInfoCaps;
using Access = Caps::RemoteAccessableCaps;
using Charset = Caps::CharacterSetCaps;
using IpMode = Caps::IpModeCaps;
using Snmp = Caps::SnmpSupportCaps;
using Admin = Caps::RemoteAdminCaps;
using Remote = Caps::RemoteAccessCaps;
using Audio = Caps::RemoteAudioCaps;
using Events = Caps::EventCaps;
using VCodecs = Caps::VideoCodecInfo;
using ACodecs = Caps::AudioCodecInfo;
using Analyze = Caps::VAAnalyzeCaps;
using Search = Caps::RemoteSearchCaps;
using Clip = Caps::RemoteClipCopyCaps;
using Archive = Caps::RemoteArchiveCaps;
using Client = Caps::ClientSupportCaps;
using Units = G2ProductInfo_VideoServer::DeviceCaps;
using KeyboardChannels = G2ProductInfo_Keyboard::FunctionCaps;
using DecoderChannels = G2ProductInfo_VideoDecoder::FunctionCaps;
using SwitchDevice = G2ProductInfo_Switch::DeviceCaps;
using SwitchFunctions = G2ProductInfo_Switch::FunctionCaps;
using Op = G2ProfileOp;
using S = G2ProfileSetting;

// ---- how settings are written ---------------------------------------------------------

template <class R>
constexpr S setting(std::uint8_t tag, Op op, std::int64_t value = 0) {
    S s;
    s.record = &R::recordLayout;
    s.tag = tag;
    s.op = op;
    s.value = value;
    return s;
}
template <class R>
constexpr S set(std::uint8_t tag, std::int64_t value) {
    return setting<R>(tag, Op::kSet, value);
}
template <class R>
constexpr S setRange(std::uint8_t first, std::uint8_t last, std::int64_t value) {
    S s = setting<R>(first, Op::kSetRange, value);
    s.lastTag = last;
    return s;
}
template <class R>
constexpr S setIfZero(std::uint8_t tag, std::int64_t value) {
    return setting<R>(tag, Op::kSetIfZero, value);
}
template <class R>
constexpr S insert(std::uint8_t tag, std::int64_t value) {
    return setting<R>(tag, Op::kInsert, value);
}
template <class R>
constexpr S insertAll(std::uint8_t tag, std::span<const std::int32_t> codes) {
    S s = setting<R>(tag, Op::kInsertAll);
    s.codes = codes;
    return s;
}
template <class R>
constexpr S erase(std::uint8_t tag, std::int64_t value) {
    return setting<R>(tag, Op::kErase, value);
}
template <class R>
constexpr S clear(std::uint8_t tag) {
    return setting<R>(tag, Op::kClear);
}
// A codec entry: its id (tag 1), and for a video codec its second value (tag 3).
template <class R>
constexpr S entry(std::int64_t id, std::int64_t second = 0) {
    S s = setting<R>(1, Op::kAddEntry, id);
    if constexpr (std::is_same_v<R, VCodecs>) {
        s.elementTag = 3;
        s.elementValue = second;
    }
    return s;
}
template <class R>
constexpr S fromDescriptor(std::uint8_t tag, std::int64_t byteIndex) {
    return setting<R>(tag, Op::kFromDescriptor, byteIndex);
}
constexpr S fallback15(std::int64_t value) { return setting<Admin>(15, Op::kFallback15, value); }
constexpr S oemAdjust() { return setting<Admin>(0, Op::kOemAdjust); }
constexpr S include(G2ProfileSettings settings) {
    S s;
    s.op = Op::kInclude;
    s.include = settings;
    return s;
}

// ---- event-code lists ---------------------------------------------------------------------

constexpr std::int32_t kMonitoringEvents[] = {
    1,          2,          3,          4,          100,        101,        102,        103,        104,
    105,        120,        121,        200,        201,        202,        203,        204,        205,
    206,        300,        301,        303,        304,        100000,     100001,     100002,     100003,
    200000,     200001,     200002,     200003,     200004,     200005,     200006,     200007,     200008,
    300000,     300001,     300002,     300003,     300004,     300005,     300006,     300007,     300008,
    300009,     300010,     300011,     300012,     300013,     300014,     400000,     400001,     1000000,
    1000001,    1000010,    1000011,    1100000000, 1100000001, 1100000002, 1100000003, 1100000004, 1100000100,
    1100000101, 1200000000, 1200000001, 1210000000, 1210000001, 1210000002, 1210000003,
};
constexpr std::int32_t kMonitoringEventsFullAdds[] = {400, 401, 600, 601, 700, 701};
constexpr std::int32_t kRecordingEvents[] = {1,   5,   100, 104, 120, 201,    203,     205,    300,
                                             400, 401, 600, 601, 700, 500000, 1000010, 1000011};
constexpr std::int32_t kRecordingEventsBasic[] = {1, 100, 104, 201, 203, 205, 400, 401, 600, 700, 500000, 1000010, 1000011};
constexpr std::int32_t kBackupEvents[] = {1, 5, 100, 104, 120, 201, 203, 205, 500000, 1000010, 1000011};
constexpr std::int32_t kSeriesRecordingEvents[] = {1, 5, 100, 104, 120, 201, 203, 205, 300, 500000, 1000010, 1000011};

// ---- the small device kinds -----------------------------------------------------------------

constexpr S kKeyboardAfterRead[] = {
    setIfZero<Admin>(2, 2).whenLastCodeIs(80001),
    setIfZero<Admin>(4, 1).whenLastCodeIs(80001),
};
constexpr S kM80001[] = {set<KeyboardChannels>(1, 999)};
constexpr S kM80002[] = {set<KeyboardChannels>(1, 999), set<Admin>(2, 2), set<Admin>(4, 1)};

constexpr S kS8000Base[] = {
    setRange<Access>(1, 4, 0), set<Access>(5, 1), setRange<Access>(6, 17, 0), set<Charset>(1, 0),
};

constexpr std::int32_t kS580000Events[] = {800000, 800001, 800002, 800003, 800004, 800005, 800006, 800008, 800009};
constexpr S kS580000[] = {
    set<Access>(1, 1),      set<Access>(2, 1),      set<Access>(3, 0),       set<Access>(4, 0),
    set<Access>(5, 1),      set<Access>(6, 1),      set<Access>(8, 0),       set<Access>(9, 1),
    setRange<Access>(10, 16, 0), set<Access>(17, 1), set<Access>(18, 3),      set<Charset>(1, 0),
    entry<VCodecs>(4),      entry<VCodecs>(7),      set<Remote>(1, 4),       set<Remote>(2, 6),
    set<Remote>(4, 0),      set<Admin>(1, 0),       set<Admin>(2, 2),        set<Admin>(4, 1),
    set<Admin>(5, 1),       set<Admin>(12, 2),      set<Admin>(6, 1),        set<Admin>(7, 1),
    set<Admin>(8, 0),       set<Admin>(17, 1),      set<Admin>(10, 1),       set<Admin>(11, 0),
    set<Admin>(13, 0),      set<Admin>(14, 0),      set<Admin>(15, 1),       fallback15(1),
    set<Admin>(20, 2),      set<Admin>(27, 1),      insertAll<Events>(1, kS580000Events),
    set<Events>(2, 1),
};
constexpr S kM580001[] = {
    set<Analyze>(1, 4), insert<Analyze>(2, 0), insert<Analyze>(2, 1), insert<Analyze>(2, 2),
    set<Remote>(4, 4),  set<Analyze>(3, 1),    set<Analyze>(4, 1),    set<Remote>(3, 0),
    set<Remote>(5, 0),  set<Remote>(6, 0),     set<Remote>(7, 18),
};
constexpr S kS580000AfterRead[] = {set<Analyze>(4, 1)};

constexpr std::int32_t kS830000Events[] = {1, 2, 3, 4, 300000};
constexpr S kS830000[] = {
    set<Admin>(15, 8),  fallback15(8),      fromDescriptor<IpMode>(1, 0),
    set<Access>(1, 1),  set<Access>(2, 1),  set<Access>(3, 0),  set<Access>(4, 0),
    set<Access>(5, 1),  setRange<Access>(6, 9, 0), set<Access>(10, 1), setRange<Access>(11, 16, 0),
    set<Access>(17, 1), set<Access>(18, 3), set<Charset>(1, 1),
    set<Remote>(1, 10), setRange<Remote>(2, 6, 0), set<Remote>(7, 33042),
    set<Admin>(1, 0),   set<Admin>(2, 2),   set<Admin>(3, 0),   set<Admin>(4, 1),
    set<Admin>(5, 1),   set<Admin>(12, 2),  set<Admin>(6, 1),   set<Admin>(7, 1),
    set<Admin>(8, 0),   set<Admin>(17, 1),  set<Admin>(10, 0),  set<Admin>(11, 0),
    set<Admin>(13, 0),  set<Admin>(14, 0),  set<Admin>(20, 2),  set<Admin>(27, 1),
    insert<Admin>(23, 103), oemAdjust(),
    insertAll<Events>(1, kS830000Events), set<Events>(2, 1),
};
constexpr S kM830001[] = {set<Units>(4, 8), set<Units>(5, 4)};

constexpr S kS960000[] = {
    set<Remote>(2, 8),  set<Admin>(15, 8),  set<IpMode>(1, 0),
    set<Access>(1, 1),  set<Access>(2, 1),  set<Access>(3, 0),  set<Access>(4, 0),
    set<Access>(5, 1),  set<Access>(6, 1),  set<Access>(7, 0),  set<Access>(8, 1),
    set<Access>(9, 0),  set<Access>(10, 0), set<Access>(11, 1), setRange<Access>(12, 15, 0),
    set<Access>(16, 1), set<Access>(17, 1), set<Access>(18, 3), set<Charset>(1, 1),
    set<Remote>(1, 2),  set<Remote>(3, 0),  set<Remote>(5, 0),  set<Remote>(6, 1),
    set<Remote>(7, 18),
    set<Admin>(1, 0),   set<Admin>(2, 2),   set<Admin>(4, 1),   set<Admin>(5, 1),
    set<Admin>(12, 2),  set<Admin>(6, 1),   set<Admin>(7, 1),   set<Admin>(8, 0),
    set<Admin>(17, 1),  set<Admin>(10, 0),  set<Admin>(11, 0),  set<Admin>(13, 1),
    set<Admin>(14, 0),  set<Admin>(20, 2),  insert<Admin>(28, 0), insert<Admin>(28, 1),
    set<Units>(2, 0),   set<Units>(3, 1),   set<Audio>(2, 2),   set<Audio>(3, 1),
};

constexpr S kS900000[] = {
    setRange<Access>(1, 4, 0), set<Access>(5, 1), setRange<Access>(6, 17, 0), set<Charset>(1, 0),
    insert<SwitchFunctions>(1, 1), insert<SwitchFunctions>(1, 2), set<SwitchFunctions>(2, 1),
    set<Snmp>(1, 2),    insert<Snmp>(2, 2), insert<Snmp>(2, 10),
    set<Admin>(1, 0),   set<Admin>(2, 2),   set<Admin>(3, 0),   set<Admin>(4, 1),
    set<Admin>(5, 0),   set<Admin>(12, 0),  set<Admin>(6, 0),   set<Admin>(7, 0),
    set<Admin>(17, 0),  set<Admin>(8, 0),   clear<Admin>(9),    clear<Admin>(16),
    set<Admin>(10, 0),  set<Admin>(11, 0),  set<Admin>(13, 0),  set<Admin>(14, 0),
    set<Admin>(15, 0),  fallback15(0),
};
constexpr S kM900001[] = {set<SwitchDevice>(1, 8)};
constexpr S kM900002[] = {set<SwitchDevice>(1, 16)};

constexpr S kS70000[] = {
    set<Access>(1, 1),  set<Access>(2, 1),  set<Access>(3, 0),  set<Access>(4, 0),
    set<Access>(5, 1),  setRange<Access>(6, 10, 0), set<Access>(11, 1), setRange<Access>(12, 14, 0),
    set<Access>(18, 1), set<Charset>(1, 0),
    entry<VCodecs>(1, 0), entry<VCodecs>(3, 1), entry<VCodecs>(4, 1), entry<ACodecs>(1),
    set<Admin>(1, 0),   set<Admin>(2, 2),   set<Admin>(3, 0),   set<Admin>(4, 1),
    set<Admin>(5, 0),   set<Admin>(6, 0),   set<Admin>(7, 0),   set<Admin>(8, 0),
};
constexpr S kS70000AfterRead[] = {
    setIfZero<Admin>(2, 2).whenLastCodeIs(70001), setIfZero<Admin>(4, 1).whenLastCodeIs(70001),
    setIfZero<Admin>(2, 2).whenLastCodeIs(70002), setIfZero<Admin>(4, 1).whenLastCodeIs(70002),
};
constexpr S kM70001[] = {set<DecoderChannels>(1, 1)};
constexpr S kM70002[] = {set<DecoderChannels>(1, 1024)};

// The decoder series 410000 and 730000 differ only in their codes and video codecs.
constexpr S kDecoderSeries[] = {
    set<Access>(1, 1),  set<Access>(2, 1),  set<Access>(3, 0),  set<Access>(4, 0),
    set<Access>(5, 1),  setRange<Access>(6, 16, 0), set<Access>(17, 1), set<Access>(18, 1),
    set<Charset>(1, 0),
    entry<ACodecs>(1),  entry<ACodecs>(4),  entry<ACodecs>(5),  entry<ACodecs>(6),
    set<Remote>(1, 2),  setRange<Remote>(2, 6, 0), set<Remote>(7, 394243),
    set<Admin>(1, 0),   set<Admin>(2, 2),   set<Admin>(3, 0),   set<Admin>(4, 1),
    set<Admin>(5, 0),   set<Admin>(12, 0),  set<Admin>(6, 0),   set<Admin>(7, 0),
    set<Admin>(17, 0),  set<Admin>(8, 0),   clear<Admin>(9),    clear<Admin>(16),
    set<Admin>(10, 0),  set<Admin>(11, 0),  set<Admin>(13, 0),  set<Admin>(14, 0),
    set<Admin>(15, 0),  fallback15(0),
};
constexpr S kS410000[] = {include(kDecoderSeries), entry<VCodecs>(4)};
constexpr S kS730000[] = {include(kDecoderSeries), entry<VCodecs>(4), entry<VCodecs>(7)};
constexpr S kDecoderModel[] = {set<DecoderChannels>(1, 16)};

// ---- the service products ------------------------------------------------------------------

// What every service constructor that takes a model code presets.
constexpr S kServiceBase[] = {
    setRange<Access>(2, 14, 0), set<Access>(1, 1), set<Access>(5, 1), set<Access>(11, 1),
    set<Access>(18, 1),         set<Charset>(1, 1),
};

constexpr S kMonitoringFull[] = {
    insertAll<Events>(1, kMonitoringEvents), insertAll<Events>(1, kMonitoringEventsFullAdds), insert<Events>(3, 3),
};
constexpr S kMonitoringSeries[] = {insertAll<Events>(1, kMonitoringEvents), insert<Events>(3, 3)};

constexpr S kAdminGeneric[] = {
    set<Admin>(1, 0), set<Admin>(3, 0), set<Admin>(4, 0),  set<Admin>(5, 0),      set<Admin>(2, 0),
    set<Admin>(6, 0), set<Admin>(7, 0), set<Admin>(8, 0),  set<Admin>(15, 1),     fallback15(1),
    clear<Admin>(28), insert<Admin>(28, 0), insert<Admin>(28, 1),
};
constexpr S kAdminSeries[] = {
    set<Admin>(1, 0), set<Admin>(3, 0), set<Admin>(4, 0),  set<Admin>(5, 0),      set<Admin>(2, 2),
    set<Admin>(6, 1), set<Admin>(7, 1), set<Admin>(8, 0),  set<Admin>(15, 1),     fallback15(1),
    clear<Admin>(28), insert<Admin>(28, 0), insert<Admin>(28, 1),
};

// The values every recording-family preset shares.
constexpr S kRecordingCommon[] = {
    set<Search>(1, 3), set<Search>(2, 1), set<Search>(3, 2), set<Search>(4, 0), set<Search>(5, 0),
    set<Search>(6, 1), set<Search>(9, 0),
    set<Clip>(1, 2),   set<Clip>(2, 1),   set<Clip>(3, 1),   set<Clip>(4, 0),   set<Clip>(6, 1),
    set<Clip>(8, 1),   set<Clip>(9, 1),   set<Clip>(12, 1),
    set<Events>(2, 2),
};
// Each column puts the same event codes in the search record's list7 and the
// event record's list1.
constexpr S kRecording30021[] = {
    include(kRecordingCommon), insertAll<Search>(7, kRecordingEvents), insertAll<Events>(1, kRecordingEvents),
    insert<Search>(7, 1000000).onlyForOem(10001), insert<Events>(1, 1000000).onlyForOem(10001),
    set<Search>(8, 1), clear<Search>(19), set<Clip>(5, 1), set<Clip>(7, 1), set<Clip>(10, 1),
    set<Archive>(1, 2), set<Client>(1, 1),
};
constexpr S kRecordingFailover[] = {
    include(kRecordingCommon), insertAll<Search>(7, kRecordingEvents), insertAll<Events>(1, kRecordingEvents),
    erase<Search>(7, 601), erase<Events>(1, 601),
    insert<Search>(7, 1000000).onlyForOem(10001), insert<Events>(1, 1000000).onlyForOem(10001),
    set<Search>(8, 1), clear<Search>(19), set<Clip>(5, 1), set<Clip>(7, 1), set<Clip>(10, 1),
    set<Archive>(1, 2), set<Client>(1, 0),
};
constexpr S kRecordingBasic[] = {
    include(kRecordingCommon), insertAll<Search>(7, kRecordingEventsBasic), insertAll<Events>(1, kRecordingEventsBasic),
    set<Search>(8, 1), clear<Search>(19), set<Clip>(5, 0), set<Clip>(7, 1), set<Clip>(10, 0),
    set<Archive>(1, 2), set<Client>(1, 0),
};
constexpr S kRecordingBackup[] = {
    include(kRecordingCommon), insertAll<Search>(7, kBackupEvents), insertAll<Events>(1, kBackupEvents),
    insert<Search>(7, 1000000).onlyForOem(10001), insert<Events>(1, 1000000).onlyForOem(10001),
    set<Search>(8, 0), clear<Search>(19), set<Clip>(5, 0), set<Clip>(7, 1), set<Clip>(10, 0),
    set<Archive>(1, 0), set<Client>(1, 0),
};
constexpr S kRecording31021[] = {
    include(kRecordingCommon), insertAll<Search>(7, kSeriesRecordingEvents),
    insertAll<Events>(1, kSeriesRecordingEvents),
    set<Search>(8, 1), set<Clip>(5, 1), set<Clip>(7, 0), set<Clip>(10, 1), set<Archive>(1, 0), set<Client>(1, 0),
};
constexpr S kRecording32021[] = {
    include(kRecordingCommon), insertAll<Search>(7, kSeriesRecordingEvents),
    insertAll<Events>(1, kSeriesRecordingEvents),
    insert<Search>(7, 1000000).onlyForOem(110), insert<Events>(1, 1000000).onlyForOem(110),
    set<Search>(8, 1), set<Clip>(5, 1), set<Clip>(7, 1), set<Clip>(10, 1), set<Archive>(1, 0), set<Client>(1, 0),
};

// ---- the table ---------------------------------------------------------------------------------

using K = G2ModelKind;
constexpr G2ProfileSettings kNone{};

constexpr G2ModelRow row(std::uint32_t type, std::uint32_t code, std::uint32_t parent, K kind, const char16_t* name,
                         G2ProfileSettings asBase = kNone, G2ProfileSettings asLeaf = kNone) {
    return G2ModelRow{type, code, parent, 0, kind, true, name, asBase, asLeaf, kNone};
}
// A root: built on its kind's constructor with kindCode.
constexpr G2ModelRow root(std::uint32_t type, std::uint32_t code, std::uint32_t kindCode, K kind, const char16_t* name,
                          G2ProfileSettings asBase = kNone, G2ProfileSettings afterRead = kNone) {
    return G2ModelRow{type, code, 0, kindCode, kind, false, name, asBase, kNone, afterRead};
}
// A series whose constructor sets its profile whether it is built itself or
// under one of its models.
constexpr G2ModelRow series(std::uint32_t type, std::uint32_t code, std::uint32_t kindCode, K kind,
                            const char16_t* name, G2ProfileSettings profile, G2ProfileSettings afterRead = kNone) {
    G2ModelRow r = root(type, code, kindCode, kind, name, profile, afterRead);
    r.asLeaf = profile;
    return r;
}
constexpr G2ModelRow built(G2ModelRow r) {
    r.factoryBuilds = true;
    return r;
}

constexpr G2ModelRow kRows[] = {
    // Video decoders. The sub-factory builds 70000 as the series class with
    // its kind's construction alone.
    built(root(3, 70000, 70000, K::kVideoDecoder, u"G2ProductInfo_S70000", kS70000, kS70000AfterRead)),
    row(3, 70001, 70000, K::kVideoDecoder, u"G2ProductInfo_M70001", kNone, kM70001),
    row(3, 70002, 70000, K::kVideoDecoder, u"G2ProductInfo_M70002", kNone, kM70002),
    series(3, 410000, 6000, K::kVideoDecoder, u"G2ProductInfo_S410000", kS410000),
    row(3, 410001, 410000, K::kVideoDecoder, u"G2ProductInfo_M410001", kNone, kDecoderModel),
    series(3, 730000, 6000, K::kVideoDecoder, u"G2ProductInfo_S730000", kS730000),
    row(3, 730001, 730000, K::kVideoDecoder, u"G2ProductInfo_M730001", kNone, kDecoderModel),
    // Keyboards.
    root(4, 80000, 80000, K::kKeyboard, u"G2ProductInfo_S80000", kNone, kKeyboardAfterRead),
    row(4, 80001, 80000, K::kKeyboard, u"G2ProductInfo_M80001", kNone, kM80001),
    row(4, 80002, 80000, K::kKeyboard, u"G2ProductInfo_M80002", kNone, kM80002),
    // Type-5 devices (the sub-factory builds code 8000 as the bare kind).
    series(5, 8000, 8000, K::kType5, u"G2ProductInfo_S8000_Base", kS8000Base),
    row(5, 800001, 8000, K::kType5, u"G2ProductInfo_M800001"),
    row(5, 800002, 8000, K::kType5, u"G2ProductInfo_M800002"),
    row(5, 800003, 8000, K::kType5, u"G2ProductInfo_M800003"),
    // Another maker's switch family.
    series(7, 900000, 900000, K::kSwitch, u"G2ProductInfo_S900000", kS900000),
    row(7, 900001, 900000, K::kSwitch, u"G2ProductInfo_M900001", kNone, kM900001),
    row(7, 900002, 900000, K::kSwitch, u"G2ProductInfo_M900002", kNone, kM900002),
    // Video-analytics devices.
    series(9, 580000, 580000, K::kVADevice, u"G2ProductInfo_S580000", kS580000, kS580000AfterRead),
    row(9, 580001, 580000, K::kVADevice, u"G2ProductInfo_M580001", kNone, kM580001),
    // Alarm devices.
    series(10, 830000, 830000, K::kAlarmDevice, u"G2ProductInfo_S830000", kS830000),
    row(10, 830001, 830000, K::kAlarmDevice, u"G2ProductInfo_M830001", kNone, kM830001),
    // Lamps.
    series(11, 960000, 960000, K::kLampDevice, u"G2ProductInfo_S960000", kS960000),
    row(11, 960001, 960000, K::kLampDevice, u"G2ProductInfo_M960001"),
    // Service products: generic classes, then the two product lines.
    built(root(10000, 30000, 30000, K::kService, u"G2ProductInfo_S30000_Service", kServiceBase)),
    row(10000, 30001, 30000, K::kAdminService, u"G2ProductInfo_S30001_FederationService", kNone, kAdminGeneric),
    row(10000, 30002, 30000, K::kAdminService, u"G2ProductInfo_M30002_FederationFailoverService", kNone, kAdminGeneric),
    row(10000, 30011, 30000, K::kAdminService, u"G2ProductInfo_S30011_AdminService", kNone, kAdminGeneric),
    row(10000, 30012, 30000, K::kAdminService, u"G2ProductInfo_M30012_AdminFailoverService", kNone, kAdminGeneric),
    row(10000, 30021, 30000, K::kRecordingService, u"G2ProductInfo_S30021_RecordingService", kNone, kRecording30021),
    row(10000, 30022, 30000, K::kRecordingService, u"G2ProductInfo_M30022_RecordingFailoverService", kNone,
        kRecordingFailover),
    row(10000, 30023, 30000, K::kRecordingService, u"G2ProductInfo_M30023_RecordingRedundantService", kNone,
        kRecordingFailover),
    row(10000, 30024, 30000, K::kRecordingService, u"G2ProductInfo_M30024_RecordingServiceBasic", kNone,
        kRecordingBasic),
    row(10000, 30031, 30000, K::kMonitoringService, u"G2ProductInfo_S30031_MonitoringService", kNone, kMonitoringFull),
    row(10000, 30032, 30000, K::kMonitoringService, u"G2ProductInfo_M30032_MonitoringFailoverService", kNone,
        kMonitoringFull),
    row(10000, 30033, 30000, K::kService, u"G2ProductInfo_M30033_MonitoringFederationService"),
    row(10000, 30041, 30000, K::kService, u"G2ProductInfo_S30041_StreamingService"),
    row(10000, 30042, 30000, K::kService, u"G2ProductInfo_M30042_StreamingFailoverService"),
    row(10000, 30051, 30000, K::kRecordingService, u"G2ProductInfo_M30051_BackupService", kNone, kRecordingBackup),
    row(10000, 30061, 30000, K::kService, u"G2ProductInfo_M30061_VideoWallService"),
    row(10000, 30062, 30000, K::kService, u"G2ProductInfo_M30062_VideoWallFailoverService"),
    row(10000, 30071, 30000, K::kService, u"G2ProductInfo_M30071_AnalyticsService"),
    row(10000, 31011, 30011, K::kAdminService, u"G2ProductInfo_S31011_AdminService", kAdminSeries),
    row(10000, 31021, 30021, K::kRecordingService, u"G2ProductInfo_S31021_RecordingService", kRecording31021),
    row(10000, 31031, 30031, K::kMonitoringService, u"G2ProductInfo_S31031_MonitoringService", kMonitoringSeries),
    row(10000, 31041, 30041, K::kService, u"G2ProductInfo_S31041_StreamingService"),
    row(10000, 31051, 30001, K::kAdminService, u"G2ProductInfo_S31051_FederationService", kAdminSeries),
    row(10000, 31111, 31011, K::kAdminService, u"G2ProductInfo_M31111_AdminService"),
    row(10000, 31121, 31021, K::kRecordingService, u"G2ProductInfo_M31121_RecordingService"),
    row(10000, 31131, 31031, K::kMonitoringService, u"G2ProductInfo_M31131_MonitoringService"),
    row(10000, 31141, 31041, K::kService, u"G2ProductInfo_M31141_StreamingService"),
    row(10000, 31151, 31051, K::kAdminService, u"G2ProductInfo_M31151_FederationService"),
    row(10000, 31211, 31011, K::kAdminService, u"G2ProductInfo_M31211_AdminService"),
    row(10000, 31221, 31021, K::kRecordingService, u"G2ProductInfo_M31221_RecordingService"),
    row(10000, 31231, 31031, K::kMonitoringService, u"G2ProductInfo_M31231_MonitoringService"),
    row(10000, 31241, 31041, K::kService, u"G2ProductInfo_M31241_StreamingService"),
    row(10000, 31251, 31051, K::kAdminService, u"G2ProductInfo_M31251_FederationService"),
    row(10000, 32011, 30011, K::kAdminService, u"G2ProductInfo_S32011_AdminService", kAdminSeries),
    row(10000, 32021, 30021, K::kRecordingService, u"G2ProductInfo_S32021_RecordingService", kRecording32021),
    row(10000, 32031, 30031, K::kMonitoringService, u"G2ProductInfo_S32031_MonitoringService", kMonitoringSeries),
    row(10000, 32041, 30041, K::kService, u"G2ProductInfo_S32041_StreamingService"),
    row(10000, 32111, 32011, K::kAdminService, u"G2ProductInfo_M32111_AdminService"),
    row(10000, 32121, 32021, K::kRecordingService, u"G2ProductInfo_M32121_RecordingService"),
    row(10000, 32131, 32031, K::kMonitoringService, u"G2ProductInfo_M32131_MonitoringService"),
    row(10000, 32141, 32041, K::kService, u"G2ProductInfo_M32141_StreamingService"),
    row(10000, 32211, 32011, K::kAdminService, u"G2ProductInfo_M32211_AdminService"),
    row(10000, 32221, 32021, K::kRecordingService, u"G2ProductInfo_M32221_RecordingService"),
    row(10000, 32231, 32031, K::kMonitoringService, u"G2ProductInfo_M32231_MonitoringService"),
    row(10000, 32241, 32041, K::kService, u"G2ProductInfo_M32241_StreamingService"),
    row(10000, 32311, 32011, K::kAdminService, u"G2ProductInfo_M32311_AdminService"),
    row(10000, 32321, 32021, K::kRecordingService, u"G2ProductInfo_M32321_RecordingService"),
    row(10000, 32331, 32031, K::kMonitoringService, u"G2ProductInfo_M32331_MonitoringService"),
    row(10000, 32341, 32041, K::kService, u"G2ProductInfo_M32341_StreamingService"),
    row(10000, 32411, 32011, K::kAdminService, u"G2ProductInfo_M32411_AdminService"),
    row(10000, 32421, 32021, K::kRecordingService, u"G2ProductInfo_M32421_RecordingService"),
    row(10000, 32431, 32031, K::kMonitoringService, u"G2ProductInfo_M32431_MonitoringService"),
    row(10000, 32441, 32041, K::kService, u"G2ProductInfo_M32441_StreamingService"),
    // Client programs.
    built(root(20000, 40000, 40000, K::kProgram, u"G2ProductInfo_S40000")),
    row(20000, 41000, 40000, K::kProgram, u"G2ProductInfo_M41000"),
    row(20000, 42000, 40000, K::kProgram, u"G2ProductInfo_M42000"),
    row(20000, 43000, 40000, K::kProgram, u"G2ProductInfo_M43000"),
    row(20000, 44000, 40000, K::kProgram, u"G2ProductInfo_M44000"),
    row(20000, 44100, 40000, K::kProgram, u"G2ProductInfo_M44100"),
    row(20000, 44200, 40000, K::kProgram, u"G2ProductInfo_M44200"),
    row(20000, 45000, 40000, K::kProgram, u"G2ProductInfo_M45000"),
    // Channel-level products, one per type.
    built(root(100000, 0, 0, K::kChannel, u"G2ProductInfo_Camera")),
    built(root(100001, 0, 0, K::kChannel, u"G2ProductInfo_AudioIn")),
    built(root(100002, 0, 0, K::kChannel, u"G2ProductInfo_AudioOut")),
    built(root(100003, 0, 0, K::kChannel, u"G2ProductInfo_AlarmIn")),
    built(root(100004, 0, 0, K::kChannel, u"G2ProductInfo_AlarmOut")),
    built(root(100005, 0, 0, K::kChannel, u"G2ProductInfo_TextIn")),
};

constexpr bool before(const G2ModelRow& a, std::uint32_t type, std::uint32_t code) {
    return a.type != type ? a.type < type : a.code < code;
}
constexpr bool sortedRows() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        if (!before(kRows[i - 1], kRows[i].type, kRows[i].code)) return false;
    }
    return true;
}
static_assert(sortedRows(), "model rows are sorted by type and code, each once");

// Codes a sub-factory takes for another row's class.
struct Alias {
    std::uint32_t type;
    std::uint32_t code;
    std::uint32_t rowCode;
};
constexpr Alias kAliases[] = {{10000, 30091, 30041}};

// ---- the kinds -------------------------------------------------------------------------------

using LayoutFn = G2ModelLevel;
using Make = std::unique_ptr<G2ProductInfo> (*)(const G2ModelRow& row, std::uint32_t kindCode, const G2ModelArgs& a);

template <class Kind>
std::unique_ptr<G2ProductInfo> makeSeries(const G2ModelRow& row, std::uint32_t kindCode, const G2ModelArgs& a) {
    return std::make_unique<G2ProductModel<Kind>>(row, 1, kindCode, a.oem, a.name);
}
template <class Kind>
std::unique_ptr<G2ProductInfo> makeWithVariant(const G2ModelRow& row, std::uint32_t kindCode, const G2ModelArgs& a) {
    return std::make_unique<G2ProductModel<Kind>>(row, 1, kindCode, a.oem, a.oemVariant, a.name);
}
template <class Kind>
std::unique_ptr<G2ProductInfo> makeWithDescriptor(const G2ModelRow& row, std::uint32_t kindCode,
                                                  const G2ModelArgs& a) {
    return std::make_unique<G2ProductModel<Kind>>(row, 1, kindCode, a.oem, a.oemVariant, a.name, a.descriptor);
}
template <class Kind>
std::unique_ptr<G2ProductInfo> makeService(const G2ModelRow& row, std::uint32_t, const G2ModelArgs& a) {
    return std::make_unique<G2ProductModel<Kind>>(row, a.oem, a.name);
}
std::unique_ptr<G2ProductInfo> makeProgram(const G2ModelRow& row, std::uint32_t kindCode, const G2ModelArgs& a) {
    return std::make_unique<G2ProductModel<G2ProductInfo>>(row, 20000, 1, kindCode, a.oem, a.name);
}
std::unique_ptr<G2ProductInfo> makeChannel(const G2ModelRow& row, std::uint32_t, const G2ModelArgs&) {
    return std::make_unique<G2ProductModel<G2ProductInfo>>(row, row.type, 0, 0, 0, G2String());
}

using RA = G2ProductInfo_RemoteAccessable;
template <class Kind>
constexpr LayoutFn kLevels[] = {&RA::extensionLayout, &Kind::extensionLayout};
constexpr LayoutFn kRemoteLevel[] = {&RA::extensionLayout};

struct KindEntry {
    Make make;
    std::span<const LayoutFn> levels;
};

KindEntry kindEntry(G2ModelKind kind) {
    switch (kind) {
        case K::kVideoDecoder:
            return {&makeSeries<G2ProductInfo_VideoDecoder>, kLevels<G2ProductInfo_VideoDecoder>};
        case K::kKeyboard: return {&makeSeries<G2ProductInfo_Keyboard>, kLevels<G2ProductInfo_Keyboard>};
        case K::kType5: return {&makeSeries<G2ProductInfo_S8000>, kRemoteLevel};
        case K::kSwitch: return {&makeSeries<G2ProductInfo_Switch>, kLevels<G2ProductInfo_Switch>};
        case K::kVADevice: return {&makeWithVariant<G2ProductInfo_VADevice>, kLevels<G2ProductInfo_VADevice>};
        case K::kAlarmDevice:
            return {&makeWithDescriptor<G2ProductInfo_AlarmDevice>, kLevels<G2ProductInfo_AlarmDevice>};
        case K::kLampDevice:
            return {&makeWithDescriptor<G2ProductInfo_LampDevice>, kLevels<G2ProductInfo_LampDevice>};
        case K::kService: return {&makeService<G2ProductInfo_Service>, kRemoteLevel};
        case K::kMonitoringService:
            return {&makeService<G2ProductInfo_MonitoringService>, kLevels<G2ProductInfo_MonitoringService>};
        case K::kAdminService:
            return {&makeService<G2ProductInfo_AdminService>, kLevels<G2ProductInfo_AdminService>};
        case K::kRecordingService:
            return {&makeService<G2ProductInfo_RecordingService>, kLevels<G2ProductInfo_RecordingService>};
        case K::kProgram: return {&makeProgram, {}};
        case K::kChannel: return {&makeChannel, {}};
    }
    return {nullptr, {}};
}

// ---- applying settings ---------------------------------------------------------------------------

// The record of the product's kind whose class has this layout; null: none.
G2Object* recordOf(G2ProductInfo& product, std::span<const LayoutFn> levels, LayoutFn record) {
    for (LayoutFn level : levels) {
        const G2RecordLayout& layout = level();
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const G2RecordField& f = layout.fields[i];
            if (f.kind == G2RecordField::kRecord && f.layout == record) return static_cast<G2Object*>(f.at(product));
        }
    }
    return nullptr;
}

bool applies(const S& s, const G2ProductInfo& product, const G2ModelArgs& args) {
    switch (s.when) {
        case G2ProfileWhen::kAlways: return true;
        case G2ProfileWhen::kOemIs: return args.oem == s.whenValue;
        case G2ProfileWhen::kLastCodeIs: return !product.modelCodes.empty() && product.modelCodes.back() == s.whenValue;
    }
    return false;
}

bool applyOne(G2ProductInfo& product, std::span<const LayoutFn> levels, const S& s, const G2ModelArgs& args) {
    if (s.op == Op::kInclude) {
        bool ok = true;
        for (const S& inner : s.include) ok = applyOne(product, levels, inner, args) && ok;
        return ok;
    }
    G2Object* record = s.record != nullptr ? recordOf(product, levels, s.record) : nullptr;
    if (record == nullptr) return false;
    if (!applies(s, product, args)) return true;
    const G2RecordLayout& layout = s.record();
    using namespace G2RecordKit;
    switch (s.op) {
        case Op::kSet: return setScalar(*record, layout, s.tag, s.value);
        case Op::kSetRange: {
            bool ok = s.tag <= s.lastTag;
            for (unsigned tag = s.tag; tag <= s.lastTag; ++tag) {
                ok = setScalar(*record, layout, static_cast<std::uint8_t>(tag), s.value) && ok;
            }
            return ok;
        }
        case Op::kSetIfZero: {
            const std::optional<std::int64_t> now = scalar(*record, layout, s.tag);
            if (!now) return false;
            return *now != 0 || setScalar(*record, layout, s.tag, s.value);
        }
        case Op::kInsert: return insertNumber(*record, layout, s.tag, s.value);
        case Op::kInsertAll: {
            bool ok = true;
            for (std::int32_t code : s.codes) ok = insertNumber(*record, layout, s.tag, code) && ok;
            return ok;
        }
        case Op::kErase: return eraseNumber(*record, layout, s.tag, s.value);
        case Op::kClear: return clearField(*record, layout, s.tag);
        case Op::kAddEntry: {
            const std::pair<std::uint8_t, std::int64_t> scalars[] = {{1, s.value}, {s.elementTag, s.elementValue}};
            return insertRecord(*record, layout, s.tag, scalars, s.elementTag != 0 ? 2 : 1);
        }
        case Op::kFromDescriptor:
            return s.value >= 0 && static_cast<std::size_t>(s.value) < args.descriptor.size() &&
                   setScalar(*record, layout, s.tag, args.descriptor[static_cast<std::size_t>(s.value)]);
        case Op::kFallback15:
        case Op::kOemAdjust: {
            auto* admin = dynamic_cast<Admin*>(record);
            if (admin == nullptr) return false;
            if (s.op == Op::kFallback15) admin->fallback15 = static_cast<std::uint8_t>(s.value);
            else adjustRemoteAdminCapsForOem(args.oem, args.oemVariant, *admin);
            return true;
        }
        case Op::kInclude: break;
    }
    return false;
}

bool applyAll(G2ProductInfo& product, G2ModelKind kind, G2ProfileSettings settings, const G2ModelArgs& args) {
    const std::span<const LayoutFn> levels = kindEntry(kind).levels;
    bool ok = true;
    for (const S& s : settings) ok = applyOne(product, levels, s, args) && ok;
    return ok;
}

// The rows from the root down to row; empty when a parent is missing.
std::vector<const G2ModelRow*> chainOf(const G2ModelRow& row) {
    std::vector<const G2ModelRow*> chain{&row};
    while (chain.back()->parent != 0) {
        const G2ModelRow* parent = findModelRow(row.type, chain.back()->parent);
        if (parent == nullptr || chain.size() > std::size(kRows)) return {};
        chain.push_back(parent);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace

std::span<const G2ModelRow> modelRows() { return kRows; }

const G2ModelRow* findModelRow(std::uint32_t type, std::uint32_t code) {
    const auto end = std::end(kRows);
    const auto it = std::lower_bound(std::begin(kRows), end, std::pair{type, code},
                                     [](const G2ModelRow& r, std::pair<std::uint32_t, std::uint32_t> key) {
                                         return before(r, key.first, key.second);
                                     });
    return it != end && it->type == type && it->code == code ? &*it : nullptr;
}

const G2ModelRow* factoryModelRow(std::uint32_t type, std::uint32_t code) {
    for (const Alias& alias : kAliases) {
        if (alias.type == type && alias.code == code) code = alias.rowCode;
    }
    const G2ModelRow* row = findModelRow(type, code);
    return row != nullptr && row->factoryBuilds ? row : nullptr;
}

std::unique_ptr<G2ProductInfo> createModel(const G2ModelRow& row, const G2ModelArgs& args) {
    const std::vector<const G2ModelRow*> chain = chainOf(row);
    if (chain.empty()) return nullptr;
    const G2ModelRow& first = *chain.front();
    const KindEntry kind = kindEntry(row.kind);
    if (kind.make == nullptr) return nullptr;
    std::unique_ptr<G2ProductInfo> product = kind.make(row, first.kindCode, args);
    if (first.code != first.kindCode) product->addModelCode(first.code);
    for (std::size_t i = 1; i < chain.size(); ++i) product->addModelCode(chain[i]->code);
    bool ok = true;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) ok = applyAll(*product, row.kind, chain[i]->asBase, args) && ok;
    ok = applyAll(*product, row.kind, row.asLeaf, args) && ok;
    return ok ? std::move(product) : nullptr;
}

const G2ModelRow* modelRowOf(const G2ProductInfo& product) {
    const auto* model = dynamic_cast<const G2ModelledProduct*>(&product);
    return model != nullptr ? &model->modelRow() : nullptr;
}

std::span<const G2ModelLevel> modelKindLevels(G2ModelKind kind) { return kindEntry(kind).levels; }

G2Object* modelRecord(G2ProductInfo& product, G2ModelKind kind, G2ModelLevel record) {
    return recordOf(product, kindEntry(kind).levels, record);
}

void G2ModelledProduct::runAfterRead(G2ProductInfo& self) const {
    G2ModelArgs args;
    args.oem = self.oem;
    args.oemVariant = self.oemVariant;
    for (const G2ModelRow* level : chainOf(*row_)) applyAll(self, row_->kind, level->afterRead, args);
}

// ---- the model classes ------------------------------------------------------------------------------

template <class Kind>
std::unique_ptr<G2Object> G2ProductModel<Kind>::clone() const {
    return std::make_unique<G2ProductModel<Kind>>(*this);
}

template <class Kind>
void G2ProductModel<Kind>::readExtension(G2Archive& archive) {
    Kind::readExtension(archive);
    runAfterRead(*this);
}

template <class Kind>
void G2ProductModel<Kind>::readRawExtension(G2Stream& stream) {
    Kind::readRawExtension(stream);
    runAfterRead(*this);
}

template class G2ProductModel<G2ProductInfo>;
template class G2ProductModel<G2ProductInfo_VideoDecoder>;
template class G2ProductModel<G2ProductInfo_Keyboard>;
template class G2ProductModel<G2ProductInfo_S8000>;
template class G2ProductModel<G2ProductInfo_Switch>;
template class G2ProductModel<G2ProductInfo_VADevice>;
template class G2ProductModel<G2ProductInfo_AlarmDevice>;
template class G2ProductModel<G2ProductInfo_LampDevice>;
template class G2ProductModel<G2ProductInfo_Service>;
template class G2ProductModel<G2ProductInfo_MonitoringService>;
template class G2ProductModel<G2ProductInfo_AdminService>;
template class G2ProductModel<G2ProductInfo_RecordingService>;

}  // namespace Ovix
