// The packet catalogue: every row reads back what it writes; every type of
// the protocol's four tables (what the client reads and sends, what the
// server reads and writes) is bound by a row or waits for a named record
// family; golden bytes; and the client's dispatch of received bodies,
// including the malformed ones, through the real analyzer to its handlers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "pemra/Packet.h"
#include "records/status/DeviceStatusInfo.h"
#include "support/OneSessionServer.h"
#include "support/TestFacade.h"
#include "support/record/RecordTesting.h"
#include "tarvik/Packets.h"

using namespace Ovix;
using namespace Ovix::PacketSchema;
using OvixTest::NullDispatcher;
using OvixTest::TestFacade;
using ByteVector = std::vector<std::uint8_t>;

namespace {

// Checks the packet catalogue from end to end. Each row of Packets::Catalogue is written with
// sample values through PacketSchema::write, then read back with its Body::read through a Reader
// over a fresh copy of the bytes, and compared value by value. The same bytes then go to the real
// client and server analyzers, which must accept them. The catalogue's bound types are checked
// against four fixed protocol tables and the Packets::kWaiting list, a few builders are pinned to
// exact bytes, and RecordingClient is driven with well-formed and malformed bodies. bytesOf,
// Received, kind2 and archiveBody make and re-wrap bytes, while sample and same supply and compare
// a value for each stored type.
ByteVector bytesOf(const Packet& p) { return ByteVector(p.buffer(), p.buffer() + p.totalLength()); }

// Built bytes in a fresh packet, as a receiver holds them, on the body.
class Received {
public:
    // Copies the whole packet, header included, then restates its header kind and total length so
    // the new packet describes exactly the copied bytes. seekBody comes last, after writeBytes has
    // moved the position, so a Reader starts at the body rather than where the copy stopped.
    explicit Received(const ByteVector& bytes) {
        packet.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        packet.setHeaderKind(Packet::kPTypeNew);
        packet.setTotalLength(static_cast<std::uint32_t>(bytes.size()));
        packet.seekBody();
    }
    // Bytes views read in place point into this packet's buffer, so the Received must outlive any
    // values read from it.
    Packet packet;
};

// Makes a packet whose body is exactly the given raw bytes, with no archive around them, as needed
// for fixed-layout bodies and for the malformed cases. An empty body skips writeBytes and gives a
// header-only packet.
ByteVector kind2(std::uint16_t type, const ByteVector& body) {
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    if (!body.empty()) p.writeBytes(body.data(), static_cast<std::uint32_t>(body.size()));
    p.end(false);
    return bytesOf(p);
}

// ---- sample values for every kind of handler value -------------------------------------------

const std::uint8_t kBlockBytes[] = {1, 2, 3, 4, 5, 250};

// One fixed value per stored type, chosen at compile time. The values reach for edges: a negative
// int, integers with the high bit set, non-ASCII text, empty elements beside filled ones, and map
// keys of -1 or 0xFFFFFFFF. For uint16_t the cast at the integral branch keeps 0xB2E1, and for
// uint8_t it keeps 0xE1.
template <class T>
T sample() {
    // bool and int32_t must be tested before is_integral_v, since both are integral too and would
    // otherwise fall into the cast below.
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return -7;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(0xA5C3B2E1u);
    } else if constexpr (std::is_same_v<T, G2String>) {
        return G2String(u"n\u00e4me");
    } else if constexpr (std::is_same_v<T, std::vector<G2String>>) {
        return {G2String(u"a"), G2String(u"second")};
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return Bytes(kBlockBytes);
    } else if constexpr (std::is_same_v<T, ThreeValues>) {
        // The middle value is the largest uint32, so a truncating or sign-extending field would
        // not read back equal.
        return ThreeValues(1, 0xFFFFFFFFu, 3);
    } else if constexpr (std::is_same_v<T, FormatRequest>) {
        FormatRequest r;
        r.value1 = 9;
        r.value2 = 1;
        r.value4 = 255;
        return r;
    } else if constexpr (std::is_same_v<T, Type264Record>) {
        Type264Record r;
        r.bytes1.fill(0x11);
        r.value2 = 2;
        r.bytes3[63] = 0x33;
        r.value5 = 5;
        return r;
    } else if constexpr (std::is_same_v<T, Type271Record>) {
        Type271Record r;
        r.value1 = 1;
        r.value6 = 0x1234;
        r.bytes7[8] = 7;
        r.value8 = 0xBEEF;
        r.bytes9[0] = 9;
        return r;
    } else if constexpr (std::is_same_v<T, UpgradeFileHeader>) {
        UpgradeFileHeader h;
        // Neighbouring words differ by one, so a shifted or swapped word would not compare equal
        // after the round trip.
        for (std::uint32_t i = 0; i < 12; ++i) h.words[i] = 0x91669149u + i;
        return h;
    } else if constexpr (std::is_same_v<T, G2OvixDisconnectInfo>) {
        G2OvixDisconnectInfo info;
        info.reason = 5;
        return info;
    } else if constexpr (std::is_same_v<T, G2DesktopCameraStatus>) {
        G2DesktopCameraStatus status;
        status.values = {0, 1, 2};
        return status;
    } else if constexpr (std::is_same_v<T, G2ChannelSet>) {
        G2ChannelSet set;
        // -1 and 70000 check a negative channel and one beyond 16 bits.
        set.channels = {-1, 3, 70000};
        return set;
    } else if constexpr (std::is_same_v<T, G2Spot>) {
        G2Spot spot;
        spot.id = 12;
        spot.time = G2Time::fromPackedTime(0x5A1B2C3Du);
        // A sequence one below the uint32 maximum catches a narrowed or signed field.
        spot.sequence = 0xFFFFFFFEu;
        return spot;
    } else if constexpr (std::is_same_v<T, G2Frame>) {
        G2Frame frame;
        frame.index.spot = sample<G2Spot>();
        frame.index.channel = 2;
        frame.index.type = 1;
        frame.index.flags = G2Frame::kHasBlock;
        frame.text = u"frame";
        // Six bytes taken from kBlockBytes, together with kHasBlock set in the flags just above.
        frame.setData(sizeof kBlockBytes, kBlockBytes);
        frame.extraBlock[31] = 9;
        return frame;
    } else if constexpr (std::is_same_v<T, std::vector<G2Frame>>) {
        G2Frame still = sample<G2Frame>();
        still.index.type = G2Frame::kStillType;
        still.text = G2String();
        // A full frame, a still with empty text, and a default frame, so lists mix filled and
        // empty elements.
        return {sample<G2Frame>(), still, G2Frame()};
    } else if constexpr (std::is_same_v<T, std::map<std::uint32_t, G2ChannelSet>>) {
        // Keys 1 and 0xFFFFFFFF, the second holding an empty set.
        return {{1, sample<G2ChannelSet>()}, {0xFFFFFFFFu, G2ChannelSet()}};
    } else if constexpr (std::is_same_v<T, std::list<G2Scope>>) {
        G2Scope scope;
        scope.end = sample<G2Spot>();
        return {scope, G2Scope()};
    } else if constexpr (std::is_same_v<T, std::vector<Bytes>>) {
        // The second view is the first two bytes of the same array, so two elements share storage
        // but differ in size.
        return {Bytes(kBlockBytes), Bytes(kBlockBytes).first(2)};
    } else if constexpr (std::is_same_v<T, std::vector<G2UPnPPortSet>>) {
        std::vector<G2UPnPPortSet> sets(2);
        sets[0].port1 = 80;
        sets[1].text2 = u"upnp";
        return sets;
    } else if constexpr (std::is_same_v<T, std::vector<G2UPnPPortInquiry>>) {
        std::vector<G2UPnPPortInquiry> inquiries(1);
        inquiries[0].port2 = 443;
        return inquiries;
    } else if constexpr (std::is_same_v<T, G2CameraRegInfoMap>) {
        G2CameraRegInfoMap map;
        map.cameras[3].networkInfo.address = u"192.0.2.3";
        map.cameras[3].networkInfo.password = G2Secret(u"pw");
        // Keys 3 and -1 are used so the negative key goes through the map's encoding as well.
        map.cameras[-1].number = 9;
        return map;
    } else if constexpr (std::is_same_v<T, G2CameraRegInfoImportResult>) {
        G2CameraRegInfoImportResult result;
        result.results[3].code = 2;
        result.map = sample<G2CameraRegInfoMap>();
        return result;
    } else if constexpr (std::is_same_v<T, G2OvixMulticastInfo>) {
        G2OvixMulticastInfo info;
        info.addresses[{1, 0}].address = u"239.0.0.1";
        info.texts[{1, 0}] = u"main";
        return info;
    } else if constexpr (std::is_same_v<T, G2Vantor2ControlCommand>) {
        G2Vantor2ControlCommand command;
        command.command = 4;
        return command;
    } else if constexpr (std::is_same_v<T, G2Vantor2ControlCommandResult>) {
        // Texts stay empty: only a client with the key opens them.
        G2Vantor2ControlCommandResult result;
        result.result = 2;
        return result;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceCheckRequest>) {
        G2UpgradeDeviceCheckRequest request;
        request.byte1 = -2;
        return request;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceInfo>) {
        G2UpgradeDeviceInfo info;
        info.text2 = u"camera";
        info.fileInfo.targetKind = 4000;
        info.fileInfo.targetIndex = 1;
        info.fileInfo.items.resize(2);
        info.fileInfo.items[1].text1 = u"fw.bin";
        return info;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceCheckResponse>) {
        // Targets in the current form come back as they went.
        G2UpgradeDeviceCheckResponse response;
        response.devices[{3000, 0}] = G2UpgradeDeviceInfo();
        response.devices[{9000, 2}] = sample<G2UpgradeDeviceInfo>();
        response.targetKind = 4000;
        response.targetIndex = 0;
        response.text3 = u"check";
        return response;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceRequest>) {
        G2UpgradeDeviceRequest request;
        request.targetKind = 9000;
        request.targetIndex = 1;
        request.item4.text2 = u"v2";
        return request;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceStatus>) {
        G2UpgradeDeviceStatus status;
        status.targetKind = 4000;
        status.targetIndex = 3;
        status.flag3 = true;
        return status;
    } else if constexpr (std::is_same_v<T, G2UpgradeDeviceCancelResponse>) {
        G2UpgradeDeviceCancelResponse response;
        response.byte1 = 1;
        response.targetKind = 3000;
        response.targetIndex = 0;
        return response;
    } else if constexpr (std::is_base_of_v<G2SubDeviceChannels, T>) {
        T record;
        record.channelSets[2] = sample<G2ChannelSet>();
        record.channelSets[-1] = G2ChannelSet();
        if constexpr (std::is_same_v<T, G2SubDeviceUpgradeFile>) record.data = {0, 1, 2, 0xFF};
        if constexpr (std::is_same_v<T, G2SubDeviceUpgradeFileAck>) record.number4 = 9;
        return record;
    } else if constexpr (std::is_same_v<T, G2SubDeviceUpgradeCheckResponse>) {
        G2SubDeviceUpgradeCheckResponse response;
        response.responses.resize(2);
        response.responses[0].number3 = -5;
        response.responses[1].channelSets[7] = sample<G2ChannelSet>();
        return response;
    } else if constexpr (std::is_same_v<T, G2DevicePasswordResetStartRequest>) {
        G2DevicePasswordResetStartRequest request;
        request.text3 = u"mail";
        return request;
    } else if constexpr (std::is_same_v<T, G2DevicePasswordResetStartResponse>) {
        G2DevicePasswordResetStartResponse response;
        response.text9 = u"nine";
        response.number8 = 8;
        return response;
    } else if constexpr (std::is_same_v<T, G2DevicePasswordResetRequest>) {
        G2DevicePasswordResetRequest request;
        request.text8 = u"code";
        return request;
    } else if constexpr (std::is_same_v<T, G2DevicePasswordResetResponse>) {
        G2DevicePasswordResetResponse response;
        response.textsByKey = {{1, u"a"}, {65535, u""}};
        response.byte2 = 200;
        return response;
    } else if constexpr (std::is_same_v<T, G2ServicePasswordResetActivityMap>) {
        G2ServicePasswordResetActivityMap map;
        auto& activities = map.activitiesByService[u"service"];
        activities.activities.resize(1);
        activities.activities[0].command = 3;
        activities.activities[0].list8 = {1, 2};
        return map;
    } else if constexpr (std::is_same_v<T, G2CustomerSupportDeviceConfirmRequest>) {
        G2CustomerSupportDeviceConfirmRequest request;
        request.text2 = u"serial";
        return request;
    } else if constexpr (std::is_same_v<T, G2CustomerSupportDevicePasswordUnlockInfo>) {
        G2CustomerSupportDevicePasswordUnlockInfo info;
        info.text3 = u"unlock";
        return info;
    } else if constexpr (std::is_same_v<T, G2CustomerSupportControlCommand> ||
                         std::is_same_v<T, G2CustomerSupportControlCommandResult>) {
        T command;
        command.command = 2;
        // Shared by the command and its result type. The second pointer is a default response, so
        // a list mixes filled and empty pointees.
        command.startResponses = {std::make_shared<G2DevicePasswordResetStartResponse>(
                                      sample<G2DevicePasswordResetStartResponse>()),
                                  std::make_shared<G2DevicePasswordResetStartResponse>()};
        return command;
    } else if constexpr (std::is_same_v<T, G2ThirdPartyRawProtocol>) {
        G2ThirdPartyRawProtocol payload;
        payload.word1 = 7;
        payload.data = {9, 8, 7};
        return payload;
    } else if constexpr (std::is_same_v<T, G2FileTransferChunkData>) {
        G2FileTransferChunkData chunk;
        chunk.text2 = u"clip.bin";
        chunk.number3 = 0x100000000ull;
        chunk.data = {1, 2, 3};
        return chunk;
    } else if constexpr (std::is_base_of_v<G2FileTransferNotice, T>) {
        T notice;
        notice.byte1 = 4;
        notice.text2 = u"clip.bin";
        return notice;
    } else if constexpr (std::is_same_v<T, G2DeviceControl>) {
        G2DeviceControl command;
        command.type = 6;
        command.mouse = std::make_shared<G2RdsRemoteControlMouse>();
        // A fractional and a negative coordinate for the float point.
        command.mouse->position = G2PointF32(0.5F, -2.0F);
        return command;
    } else if constexpr (std::is_same_v<T, G2DeviceControlResult>) {
        G2DeviceControlResult result;
        result.type = 4;
        result.ledControl.units.resize(2);
        result.ledControl.units[1].color.red = 200;
        return result;
    } else if constexpr (std::is_same_v<T, G2DeviceControlStatusRequest>) {
        G2DeviceControlStatusRequest request;
        request.type = 1;
        request.zoneInfo.bytes10 = {1, 2};
        return request;
    } else if constexpr (std::is_same_v<T, G2DeviceControlStatus>) {
        G2DeviceControlStatus status;
        status.type = 7;
        status.accessControl = std::make_shared<DeviceControlType::TrabAccessControl>();
        status.accessControl->bytes2 = {9, 9, 1};
        return status;
    } else if constexpr (std::is_same_v<T, G2NvrCameraRelay>) {
        G2NvrCameraRelay relay;
        relay.relayType = 5;
        relay.deviceStatusInfo = std::make_shared<DeviceStatusInfo>();
        relay.deviceStatusInfo->bytes3 = {1, -1};
        relay.deviceStatusInfo->networkDevices[4].byte7 = 2;
        // A status read back always holds at least one register element.
        relay.deviceStatusInfo->registerInfos.resize(1);
        return relay;
    } else if constexpr (std::is_same_v<T, std::unique_ptr<G2VATimeSeriesRecord>>) {
        // The stored base pointer holds a derived queue-management record. same() compares these
        // through equals rather than pointer identity.
        auto record = std::make_unique<G2QueueManagementSetupRecord>();
        record->zones.resize(2);
        record->zones[1].name = u"zone";
        record->mode = 3;
        G2Frame still = sample<G2Frame>();
        still.index.type = G2Frame::kStillType;
        still.text = G2String();
        record->setImage(still);
        return record;
    } else if constexpr (std::is_same_v<T, std::vector<G2InstantRecordSetting>>) {
        // A setting goes out only with its sub-setting.
        std::vector<G2InstantRecordSetting> settings{G2InstantRecordSetting(3, 10, 20), G2InstantRecordSetting()};
        auto tvi = std::make_shared<G2InstantRecordSubSettingTvi>();
        tvi->tviByte2 = 4;
        settings[0].subSetting = tvi;
        settings[1].subSetting = std::make_shared<G2InstantRecordSubSetting>(7);
        return settings;
    } else if constexpr (std::is_same_v<T, std::optional<ConfigurationSet>>) {
        // The model line goes out only from a product, so the sample has none.
        std::optional<ConfigurationSet> set;
        // Filled with a category of two paths, one of them nested, plus dirty sub-records and
        // plain fields.
        set.emplace(nullptr, true);
        set->configurationCategory.addPath({11});
        set->configurationCategory.addPath({14, 1});
        set->remoteControlConfig = OvixTest::dirty<RemoteControlConfig>(1);
        set->version = OvixTest::dirty<SetupVersion>(1);
        set->product = 77;
        set->swVersion = u"sw";
        set->capabilityScript.bytes = {1, 2};
        return set;
    } else if constexpr (std::is_same_v<T, G2SetupValidValue>) {
        G2SetupValidValue node;
        node.key = 11;
        node.description = u"RemoteControlConfig";
        node.minValue = G2SetupValidValue::Value(3, u"min");
        node.minValue.value = {1};
        // isEmpty is set to false by hand because the value now holds a byte. asSent applies the
        // same rule, isEmpty equal to value.empty().
        node.minValue.isEmpty = false;
        auto child = std::make_shared<G2SetupValidValue>();
        child->key = 1;
        node.subNode.push_back(child);
        return node;
    } else if constexpr (std::is_same_v<T, G2SetupValidValueCondition>) {
        G2SetupValidValueCondition condition;
        condition.conditionCode = 7;
        condition.conditionKey = 11;
        condition.conditionValue = -3;
        condition.validValue = sample<G2SetupValidValue>();
        return condition;
    } else if constexpr (std::is_same_v<T, ConfigurationModifyResult>) {
        ConfigurationModifyResult result;
        // Two results: one with a description, and one with two sub-results sharing the code 4. A
        // modified set is attached as well.
        result.results.emplace_back(3, 1).description = u"done";
        ConfigurationModifyResult::Result& video = result.results.emplace_back(14, 2);
        video.setSubResult(2, 4);
        video.setSubResult(7, 4);
        result.modifiedSet = std::make_shared<ConfigurationSet>();
        result.modifiedSet->configurationCategory.addPath({11});
        result.modifiedSet->remoteControlConfig.use = true;
        return result;
    } else if constexpr (G2RecordDetail::KitRecord<T>) {
        // Any remaining record-family type gets the test helper's dirty value for seed 1.
        return OvixTest::dirty<T>(1);
    } else if constexpr (requires { requires G2RecordDetail::KitRecord<typename T::value_type>; }) {
        return {OvixTest::dirty<typename T::value_type>(2), typename T::value_type()};
    } else {
        // The condition depends on T, so it fires only for a type that reaches this branch, naming
        // the missing sample at compile time.
        static_assert(sizeof(T) == 0, "no sample for this value");
    }
}

template <class T>
bool same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, Bytes>) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    } else if constexpr (std::is_same_v<T, std::vector<Bytes>>) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](Bytes x, Bytes y) { return same(x, y); });
    } else if constexpr (std::is_same_v<T, std::unique_ptr<G2VATimeSeriesRecord>>) {
        return a != nullptr && b != nullptr ? a->equals(*b) : a == b;
    } else {
        return a == b;
    }
}

// What a writer takes for a stored value: the object a made record points at.
template <class T>
const auto& writable(const T& value) {
    // sample never leaves the pointer or the optional empty, so these dereferences always find a
    // value in roundTrip.
    if constexpr (std::is_same_v<T, std::unique_ptr<G2VATimeSeriesRecord>>) return *value;
    else if constexpr (std::is_same_v<T, std::optional<ConfigurationSet>>) return *value;
    else return value;
}

template <class Tuple, std::size_t... I>
bool sameAll(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
    return (same(std::get<I>(a), std::get<I>(b)) && ...);
}

// Rows whose values come back as they went: not those with any object (no
// reader) or with the rest of the body (an object goes out, a stream comes in).
template <class R>
constexpr bool symmetric() {
    // Rows left out here are skipped entirely by roundTrip and are not added to its seen set.
    return !std::is_same_v<R, Packets::Type31> && !std::is_same_v<R, Packets::Type326> &&
           !std::is_same_v<R, Packets::Type481> && !std::is_same_v<R, Packets::Type253>;
}

// With OVIX_FUZZ_SEEDS set to a folder, the written packet (its type, then
// its body) becomes a seed of the fuzz target of each end that reads it.
template <class R>
void writeSeed(const Packet& p) {
    const char* folder = std::getenv("OVIX_FUZZ_SEEDS");
    if (folder == nullptr) return;
    // The type goes first in little-endian order, so type 1201 (0x04B1) starts the seed with 0xB1,
    // 0x04. The body follows, copied from byte 8 so the header is left out.
    ByteVector seed = {static_cast<std::uint8_t>(R::kType & 0xFF), static_cast<std::uint8_t>(R::kType >> 8)};
    seed.insert(seed.end(), p.buffer() + 8, p.buffer() + p.totalLength());
    // The target subfolder must already exist. ofstream does not create it, and a failed open
    // makes the write do nothing. trunc replaces the seed from a previous run.
    auto save = [&](const char* target) {
        std::ofstream out(std::string(folder) + "/" + target + "/row-" + std::to_string(R::kType),
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    };
    // A row read by both ends is saved under both targets.
    if constexpr (ClientReads<R>) save("client_dispatch");
    if constexpr (ServerReads<R>) save("server_requests");
}

// The two reading ends, through their real analyzers; a packet that reaches
// onUnknownPacket is not bound.
class CountingClient : public ClientFacade {
public:
    explicit CountingClient(Dispatcher& d) : ClientFacade(1, d, 1000) {}
    bool onConnected(std::int32_t, std::int32_t) override { return true; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    // Counts instead of failing at once. The count is never reset, so once a row reaches this,
    // every later check of it fails too.
    void onUnknownPacket(std::int32_t, Packet&) override { ++unknownPackets; }
    int unknownPackets = 0;
};

// Members are built in declaration order. The dispatcher and baseAnalyzer come before the facade,
// client and server, which hold a reference to the dispatcher or a pointer to baseAnalyzer.
struct Ends {
    NullDispatcher dispatcher;
    PacketAnalyzer baseAnalyzer;
    TestFacade facade{1, dispatcher, &baseAnalyzer};
    CountingClient client{dispatcher};
    ClientPacketAnalyzer clientAnalyzer;
    OvixTest::OneSessionServer server{dispatcher};
};

// Writes the row with sample values, reads the bytes back with its body and
// compares, then hands them to each end that reads the row, which must take
// them without an error and without calling onUnknownPacket.
template <class R>
void roundTrip(Ends& ends, std::set<std::uint16_t>& seen) {
    // For an asymmetric row the body compiles to nothing.
    if constexpr (symmetric<R>()) {
        SCOPED_TRACE(R::kType);
        seen.insert(R::kType);
        using Stores = typename R::Body::Stores;
        // Applies over a default Stores only to get each element's type. Elements arrive as
        // rvalues, so move-only stores such as unique_ptr still work. decltype(v) is the plain
        // type, which picks the matching sample.
        const Stores written = std::apply([](auto... v) { return Stores{sample<decltype(v)>()...}; }, Stores{});
        Packet p;
        // writable passes the object behind a stored pointer or optional, which is what the writer
        // takes.
        std::apply([&](const auto&... v) { PacketSchema::write<R>(p, writable(v)...); }, written);
        EXPECT_EQ(p.type(), R::kType);
        writeSeed<R>(p);
        // Reads from a copy, so the reader sees only the bytes, with the header kind and length
        // set as a receiver would have them.
        Received in(bytesOf(p));
        Reader reader(in.packet, 1000, ends.facade);
        Stores read{};
        // Reads into value-initialized stores, so a value the reader skips stays default and fails
        // the comparison.
        R::Body::read(reader, read);
        EXPECT_TRUE(sameAll(written, read, std::make_index_sequence<std::tuple_size_v<Stores>>{}));
        if constexpr (ClientReads<R>) {
            // Each end gets its own copy because analyzing moves the packet's position.
            Received again(bytesOf(p));
            EXPECT_NO_THROW(ends.clientAnalyzer.analyze(1000, again.packet, ends.client));
            EXPECT_EQ(ends.client.unknownPackets, 0);
        }
        if constexpr (ServerReads<R>) {
            Received again(bytesOf(p));
            EXPECT_NO_THROW(ends.server.packetAnalyzer().analyze(OvixTest::OneSessionServer::kHandle, again.packet,
                                                                 ends.server));
            EXPECT_EQ(ends.server.unknownPackets, 0);
        }
    }
}

// The comma fold runs the rows one after another in catalogue order.
template <class... Rows>
void roundTripAll(RowList<Rows...>, Ends& ends, std::set<std::uint16_t>& seen) {
    (roundTrip<Rows>(ends, seen), ...);
}

}  // namespace

TEST(Catalogue, EveryRowReadsBackWhatItWrote) {
    Ends ends;
    std::set<std::uint16_t> seen;
    roundTripAll(Packets::Catalogue{}, ends, seen);
    // Guards against a catalogue in which most rows were skipped or removed: more than 50 distinct
    // types must pass through roundTrip.
    EXPECT_GT(seen.size(), 50u);
}

// What a device sends, from a dirty tree: a value's bytes go out only when
// it says it holds some (the dirty targets leave that in-memory flag alone),
// and array bounds count only with array elements (the deepest dirty nodes
// have bounds but no elements).
void asSent(G2SetupValidValue& node) {
    if (node.arrayValue.empty()) node.arrayMinCount = node.arrayMaxCount = 0;
    // Each bound value is marked empty exactly when it holds no bytes.
    for (G2SetupValidValue::Value* v : {&node.minValue, &node.maxValue, &node.increase}) v->isEmpty = v->value.empty();
    for (auto* values : {&node.validValue, &node.dependentValue})
        for (const auto& v : *values)
            if (v) v->isEmpty = v->value.empty();
    // Recurses through all three child lists and skips null children.
    for (auto* children : {&node.subNode, &node.arrayValue, &node.dependentValidValue})
        for (const auto& child : *children)
            if (child) asSent(*child);
}

// A tree larger than a packet's first buffer: the archive reads its own
// items back while it writes them past that size.
TEST(Catalogue, AFullyPopulatedValidValueTreeReadsBack) {
    Ends ends;
    // Two seeds give two differently filled trees.
    for (int seed : {0, 3}) {
        SCOPED_TRACE(seed);
        G2SetupValidValue written = OvixTest::dirty<G2SetupValidValue>(seed);
        asSent(written);
        Packet p;
        PacketSchema::write<Packets::ResponseStreamValidValue>(p, written);
        // Checks that the tree really outgrows the first buffer, without which the test would not
        // reach the path it is meant for.
        EXPECT_GT(p.totalLength(), Packet::kDefaultCapacity);
        Received in(bytesOf(p));
        Reader reader(in.packet, 1000, ends.facade);
        std::tuple<G2SetupValidValue> read;
        ASSERT_NO_THROW(Packets::ResponseStreamValidValue::Body::read(reader, read));
        // On failure, prints the read tree by its record layout.
        EXPECT_TRUE(std::get<0>(read) == written) << OvixTest::describe(std::get<0>(read), G2SetupValidValue::recordLayout());
    }
}

// ---- coverage ------------------------------------------------------------------------------------

namespace {

struct Bound {
    // The types the catalogue binds, one set for each direction of each end.
    std::set<std::uint16_t> clientReads, clientSends, serverReads, serverWrites;
};

template <class... Rows>
Bound boundOf(RowList<Rows...>) {
    Bound b;
    // An explicitly templated lambda, called with a null pointer of each row type only so that R
    // is deduced. No row object is ever made.
    auto add = [&b]<class R>(R*) {
        if constexpr (ClientReads<R>) {
            b.clientReads.insert(R::kType);
            // Extra types that a client-read row also accepts count as bound only for client
            // reads.
            if constexpr (requires { R::kAlsoRead; }) b.clientReads.insert(R::kAlsoRead.begin(), R::kAlsoRead.end());
        }
        if constexpr (ClientSends<R>) b.clientSends.insert(R::kType);
        if constexpr (ServerReads<R>) b.serverReads.insert(R::kType);
        if constexpr (ServerWrites<R>) b.serverWrites.insert(R::kType);
    };
    (add(static_cast<Rows*>(nullptr)), ...);
    return b;
}

// The protocol's four tables, by type.
const std::vector<std::uint16_t> kClientReadTable = {
    17,  357, 28,  129, 134, 147, 253, 255, 257, 265, 293, 295, 296, 297, 299,  311,  313,  319,  321,  323,
    325, 327, 328, 332, 334, 336, 338, 340, 342, 344, 346, 348, 350, 352, 354,  356,  361,  362,  363,  365,
    367, 369, 371, 373, 376, 378, 380, 382, 383, 385, 387, 389, 391, 393, 396,  411,  412,  414,  417,  419,
    420, 422, 423, 425, 427, 429, 431, 433, 434, 437, 442, 444, 446, 448, 451,  453,  455,  461,  463,  465,
    470, 471, 473, 474, 476, 478, 480, 483, 484, 485, 488, 491, 1204, 5700, 5701, 5702, 5705, 5706};
// Every builder but the session's own (0, 1, 4 and 24).
const std::vector<std::uint16_t> kClientSendTable = {
    292, 294, 295, 296, 297, 298, 324, 339,  331,  362,  347,  360,  349,  351,  353,  355,  364,  366,  368,  370,
    372, 374, 379, 381, 146, 384, 388, 386,  375,  377,  430,  432,  436,  390,  392,  413,  376,  378,  416,  417,
    418, 421, 424, 426, 423, 428, 8,   441,  477,  472,  443,  445,  447,  450,  452,  454,  460,  462,  464,  475,
    470, 471, 473, 474, 479, 31,  489, 490,  133,  128,  310,  312,  271,  1201, 1202, 1203, 326,  5700, 5701, 5702,
    5703, 5704, 5705, 5706, 5707, 252, 254, 256, 264};
// Compared only by membership, so the order within a table does not matter.
const std::vector<std::uint16_t> kServerReadTable = {
    8,   26,  128, 133, 252, 254, 256, 264, 271, 292, 294, 295,  296,  297,  298,  310,  312,  318,  320,  322,
    324, 331, 333, 335, 337, 339, 341, 343, 345, 347, 349, 351,  353,  355,  360,  362,  364,  366,  368,  370,
    372, 374, 375, 376, 377, 378, 379, 381, 384, 386, 388, 390,  392,  394,  413,  416,  417,  418,  421,  423,
    424, 426, 428, 430, 432, 436, 441, 443, 445, 447, 450, 452,  454,  460,  462,  464,  470,  471,  472,  473,
    474, 475, 477, 479, 489, 490, 1201, 1202, 1203, 5700, 5701, 5702, 5703, 5704, 5705, 5706, 5707};
// The setup-valid-value condition goes out as 362, the number the client
// takes it from, not 363.
const std::vector<std::uint16_t> kServerWriteTable = {
    134, 129, 311, 313, 325, 340, 332, 362, 1204, 293, 295, 296, 297, 299, 253, 255, 257, 265, 5700, 5701, 5702,
    5705, 5706, 385, 389, 387, 376, 378, 391, 393, 412, 420, 411, 422, 414, 417, 419, 425, 427, 423, 429, 431,
    433, 434, 437, 442, 357, 444, 446, 448, 451, 453, 455, 461, 463, 465, 476, 470, 471, 473, 474, 478, 480,
    481, 483, 484, 485, 488, 491, 348, 361};

std::set<std::uint16_t> waitingOn(std::uint8_t side) {
    // sides is a bit mask, so one waiting entry can cover several tables. Any overlap with side
    // counts.
    std::set<std::uint16_t> types;
    for (const Packets::Waiting& w : Packets::kWaiting) {
        if ((w.sides & side) != 0) types.insert(w.type);
    }
    return types;
}

}  // namespace

TEST(Catalogue, EveryTypeOfTheFourTablesIsBoundOrWaiting) {
    const Bound bound = boundOf(Packets::Catalogue{});
    struct Table {
        const char* what;
        const std::vector<std::uint16_t>& types;
        const std::set<std::uint16_t>& bound;
        std::uint8_t side;
    };
    // Pairs each table with the types bound for that side and the waiting bit for the same side.
    const Table tables[] = {
        {"client reads", kClientReadTable, bound.clientReads, Packets::kClientReads},
        {"client sends", kClientSendTable, bound.clientSends, Packets::kClientSends},
        {"server reads", kServerReadTable, bound.serverReads, Packets::kServerReads},
        {"server writes", kServerWriteTable, bound.serverWrites, Packets::kServerWrites},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.what);
        const std::set<std::uint16_t> waiting = waitingOn(t.side);
        for (const std::uint16_t type : t.types) {
            // Exactly one of the two must hold. A type both bound and waiting fails just as one
            // that is neither does.
            const bool isBound = t.bound.count(type) != 0;
            const bool isWaiting = waiting.count(type) != 0;
            EXPECT_TRUE(isBound != isWaiting) << type << (isBound ? " bound and waiting" : " neither bound nor waiting");
        }
        // Nothing waits that the table does not have.
        for (const std::uint16_t type : waiting) {
            // The second direction: every waiting type for this side must appear in this side's
            // table.
            EXPECT_NE(std::find(t.types.begin(), t.types.end(), type), t.types.end()) << type << " waits needlessly";
        }
    }
}

// ---- golden bytes ----------------------------------------------------------------------------------

namespace {

// The 44-byte archive of one UINT32 item, tag 1, value 7, written at stream
// position base: its one link (the root's first child) is base + 30, as an
// archive's links are stream positions and a body starts after the 8 header
// bytes.
ByteVector archiveOfSeven(std::uint8_t base) {
    // With base 8, as for a packet body, the link byte is 8 + 0x1E = 0x26. With base 0, for a
    // standalone stream, it is 0x1E.
    return {0x47, 0x91, 0x56, 0x63, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0,    0,    0,    0,    static_cast<std::uint8_t>(base + 0x1E), 0, 0, 0, 0x01, 0x07, 0, 0, 0, 0, 4, 0, 0, 0,
            7,    0,    0,    0};
}

std::uint32_t u32At(const ByteVector& b, std::size_t at) {
    // Reads four bytes in little-endian order: 34 12 00 00 gives 0x1234. operator[] is unchecked,
    // so the caller keeps at + 3 inside b, as the size asserts below do.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(Catalogue, GoldenBytes) {
    ClientPacketAnalyzer analyzer;
    Packet p;
    ASSERT_TRUE(analyzer.build<Packets::RequestStreamValidValueSet>(p));
    // The build takes no arguments, so the packet is only its 8 header bytes.
    EXPECT_EQ(bytesOf(p), (ByteVector{0x28, 0x36, 0x53, 0x01, 0x00, 0x00, 0x00, 0x00}));

    Type271Record record;
    record.value1 = 0xAA;
    record.value2 = 0xBB;
    record.value4 = 0xDD;
    record.value6 = 0x1234;
    // With false, makeType271 gives type 1201 and the 12-word short form. Going by the expected
    // words, value1 lands in word 0, value2 in word 8 and value4 in word 9. value6 does not appear
    // in any of them.
    ASSERT_TRUE(analyzer.makeType271(p, record, false));
    ByteVector b = bytesOf(p);
    EXPECT_EQ(p.type(), 1201);
    ASSERT_EQ(b.size(), 8u + 48u);
    const std::uint32_t shortForm[12] = {0xAA, 0, 2, 0, 0, 0, 1, 2, 0xBB, 0xDD, 0, 0};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(u32At(b, 8 + 4 * i), shortForm[i]) << i;
    // With true, the same record goes out as type 271, with the same 48-byte body size.
    ASSERT_TRUE(analyzer.makeType271(p, record, true));
    b = bytesOf(p);
    EXPECT_EQ(p.type(), 271);
    ASSERT_EQ(b.size(), 8u + 48u);
    // 0x1234 is stored little-endian, so the low byte 0x34 comes first.
    EXPECT_EQ(b[8 + 18], 0x34);  // field 6 at offset 18
    EXPECT_EQ(b[8 + 19], 0x12);

    // The UINT32 archive is the body the server writes for 361 and 5704...
    ServerPacketAnalyzer server;
    ASSERT_TRUE(server.build<Packets::ResponseElevatorStatusInfo>(p, 7u));
    // Both ends produce the same archive. Base 8 because the archive starts after the header.
    EXPECT_EQ(ByteVector(p.buffer() + 8, p.buffer() + p.totalLength()), archiveOfSeven(8));
    ASSERT_TRUE(analyzer.build<Packets::Type5704>(p, 7u));
    EXPECT_EQ(ByteVector(p.buffer() + 8, p.buffer() + p.totalLength()), archiveOfSeven(8));
    // A standalone archive on a memory stream starts at position 0. Only its link byte differs
    // from the packet bodies, which shows that links are stream positions.
    G2Archive standalone;
    G2MemoryStream stream(64, true);
    standalone.attach(stream, true);
    standalone.writeUInt32(1, 7);
    standalone.detach();
    EXPECT_EQ(ByteVector(stream.buffer(), stream.buffer() + stream.size()), archiveOfSeven(0));
}

// ---- the client's dispatch ------------------------------------------------------------------------

namespace {

// Turns each handler call into a string carrying its arguments, so a test can check that a body
// reached exactly one handler with the expected values.
class RecordingClient : public ClientFacade {
public:
    explicit RecordingClient(Dispatcher& d) : ClientFacade(1, d, 1000) {}
    bool onConnected(std::int32_t, std::int32_t) override { return true; }
    void onDisconnected(std::int32_t, std::int32_t, std::int32_t) override {}
    void onUnknownPacket(std::int32_t, Packet& packet) override { calls.push_back("unknown " + std::to_string(packet.type())); }
    void onOvixDisconnectInfo(std::int32_t, const G2OvixDisconnectInfo& info) override {
        calls.push_back("disconnect " + std::to_string(info.reason));
    }
    void onType253(std::int32_t, std::uint32_t value, std::uint8_t flag, G2Stream* rest) override {
        // A null rest stream prints "null", otherwise the count of bytes left, so a body with
        // trailing bytes can be told apart from one without.
        calls.push_back("253 " + std::to_string(value) + " " + std::to_string(flag) + " " +
                        (rest == nullptr ? std::string("null") : std::to_string(rest->remaining())));
    }
    void onType255(std::int32_t, std::uint32_t a, std::uint8_t b, std::int32_t c) override {
        calls.push_back("255 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    void onResponseFileList(std::int32_t, const G2String& text, const std::vector<G2String>& texts,
                            Bytes bytes) override {
        calls.push_back("293 " + text.toNarrow() + " " + std::to_string(texts.size()) + " " +
                        std::to_string(bytes.size()));
    }
    void onResponseDeleteFileResult(std::int32_t, const G2String&, std::int32_t value, Bytes bytes) override {
        calls.push_back("299 " + std::to_string(value) + " " + std::to_string(bytes.size()));
    }
    void onType425(std::int32_t, Bytes bytes) override { calls.push_back("425 " + std::to_string(bytes.size())); }
    void onType328(std::int32_t, std::uint32_t value) override { calls.push_back("328 " + std::to_string(value)); }
    void onResponseInstantRecordingStop(std::int32_t, std::uint32_t value) override {
        calls.push_back("352 " + std::to_string(value));
    }
    void onResponseStreamValidValueSet(std::int32_t, std::uint32_t value) override {
        calls.push_back("340 " + std::to_string(value));
    }

    std::vector<std::string> calls;
};

// An archive body written item by item.
template <class Fill>
ByteVector archiveBody(std::uint16_t type, const ByteVector& raw, Fill fill) {
    Packet p;
    p.begin(type, Packet::kPTypeNew);
    if (!raw.empty()) p.writeBytes(raw.data(), static_cast<std::uint32_t>(raw.size()));
    {
        G2Archive a;
        a.attach(p, true);
        fill(a);
        a.detach();
    }
    p.seek(p.size());
    p.end(false);
    return bytesOf(p);
}

}  // namespace

TEST(CatalogueClient, BodiesReachTheirHandlersOnce) {
    NullDispatcher dispatcher;
    RecordingClient client(dispatcher);
    ClientPacketAnalyzer analyzer;
    G2OvixDisconnectInfo notice;
    notice.reason = 9;
    const ByteVector five = {1, 0, 0, 0, 2};
    struct Case {
        const char* what;
        ByteVector bytes;
        const char* call;
    };
    const std::uint8_t block[] = {0xEE, 0xEE};
    // Worked numbers for the raw cases: the bytes 1,0,0,0,2 read as value 1 and flag 2. 255 prints
    // -1 when tag 1 is absent, whether or not an archive follows. 253 passes a null rest for
    // exactly five bytes, and a rest of 2 when two more bytes follow. 293 with length 0 gives an
    // empty block even though tag 4 holds two bytes. 299 falls back to -1 and 0.
    const Case cases[] = {
        {"disconnect notice", archiveBody(357, {}, [&](G2Archive& a) { a.writeObject(1, notice); }), "disconnect 9"},
        {"older disconnect notice", archiveBody(17, {}, [&](G2Archive& a) { a.writeObject(1, notice); }),
         "disconnect 9"},
        {"255 of five bytes", kind2(255, five), "255 1 2 -1"},
        {"255 without tag 1", archiveBody(255, five, [](G2Archive& a) { a.writeUInt32(2, 5); }), "255 1 2 -1"},
        {"253 of five bytes", kind2(253, five), "253 1 2 null"},
        {"253 with more", kind2(253, {1, 0, 0, 0, 2, 9, 9}), "253 1 2 2"},
        {"293 of length 0 reads no block",
         archiveBody(293, {},
                     [&](G2Archive& a) {
                         a.writeObject(1, G2String(u"dir"));
                         a.writeUInt32(3, 0);
                         a.writeBinary(4, block, 2);
                     }),
         "293 dir 0 0"},
        {"299 without its length", archiveBody(299, {}, [](G2Archive& a) { a.writeInt32(2, 4); }), "299 4 0"},
        {"299 without its value", archiveBody(299, {}, [](G2Archive&) {}), "299 -1 0"},
        {"425 of no bytes", kind2(425, {0, 0, 0, 0}), "425 0"},
        {"328 with its value", kind2(328, archiveOfSeven(8)), "328 7"},
        {"352 with its value", kind2(352, archiveOfSeven(8)), "352 7"},
        {"340 carries only its value", kind2(340, {3, 0, 0, 0}), "340 3"},
        {"481 has no client row", archiveBody(481, {}, [](G2Archive& a) { a.writeUInt32(1, 1); }), "unknown 481"},
        {"the alias 16 is not read here", kind2(16, {}), "unknown 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.calls.clear();
        Received in(c.bytes);
        // The analyzer returns true for unbound types too, having passed them to onUnknownPacket.
        EXPECT_TRUE(analyzer.analyze(1000, in.packet, client));
        // Exactly one entry is required, so a body that reached a handler twice, or reached two
        // handlers, fails.
        EXPECT_EQ(client.calls, std::vector<std::string>{c.call});
    }
}

TEST(CatalogueClient, MalformedBodiesRaiseBeforeTheHandler) {
    NullDispatcher dispatcher;
    RecordingClient client(dispatcher);
    ClientPacketAnalyzer analyzer;
    struct Case {
        const char* what;
        ByteVector bytes;
        int archiveCode;  // 0: a range error
    };
    // 425 announces 9 bytes with only 2 left. 0xFFFFFFF7 must raise rather than wrap when added to
    // the position. 340 needs four raw bytes but gets two. 328 finds bytes that are not an
    // archive.
    const Case cases[] = {
        {"a count beyond the body", kind2(425, {9, 0, 0, 0, 1, 2}), 0},
        {"a count near 4 GiB", kind2(425, {0xF7, 0xFF, 0xFF, 0xFF}), 0},
        {"a raw value cut short", kind2(340, {1, 2}), 0},
        {"a block absent while its length is above 0",
         archiveBody(293, {}, [](G2Archive& a) { a.writeUInt32(3, 4); }), G2Archive::kNoItem},
        {"a block of another size",
         archiveBody(293, {},
                     [](G2Archive& a) {
                         // The length says 4 but the block holds 2, which must raise a size
                         // mismatch.
                         const std::uint8_t two[] = {1, 2};
                         a.writeUInt32(3, 4);
                         a.writeBinary(4, two, 2);
                     }),
         G2Archive::kSizeMismatch},
        {"an item of another type", archiveBody(328, {}, [](G2Archive& a) { a.writeInt8(1, 1); }),
         G2Archive::kTypeMismatch},
        {"no archive where one must be", kind2(328, {1, 2, 3}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.calls.clear();
        Received in(c.bytes);
        try {
            analyzer.analyze(1000, in.packet, client);
            ADD_FAILURE() << "no exception";
        } catch (const G2RangeException&) {
            EXPECT_EQ(c.archiveCode, 0);
        } catch (const G2Exception& e) {
            // A non-range exception in a case marked 0 is accepted without checking its code.
            if (c.archiveCode != 0) {
                EXPECT_EQ(e.code(), c.archiveCode);
            }
        }
        // Whatever was thrown, the handler must not have been called.
        EXPECT_TRUE(client.calls.empty());
    }
}

// ---- the item kinds the record families bring rows for -----------------------------------------

namespace {

// A factory by content: no record for the text "none".
std::unique_ptr<G2String> makeText(G2Archive& archive, std::uint8_t tag) {
    // A missing tag also gives null, as readObject then returns false.
    auto text = std::make_unique<G2String>();
    if (!archive.readObject(tag, *text) || *text == u"none") return nullptr;
    return text;
}

// A hook run after its item is read. The suffix shows that it ran once: "hook" becomes "hook!".
void exclaim(G2String& text, Reader&) { text += u"!"; }

// A record made for the reader's handle.
G2String forHandle(Reader& r) { return G2String(std::to_string(r.handle)); }

using Kinds = Row<9001, Body<Created<1, G2String, &makeText>, LinkedObjects<2, G2String>, Chunks<3, 4>,
                             U32Map<5, 6, G2String>, Then<Object<7, G2String>, &exclaim>>>;
using Relay = Row<9002, Body<OwnArchive<1, G2String>>>;
using MadeText = Row<9003, Body<ArchiveIfBytes, Made<1, G2String, &forHandle>>>;

// The values of a row read from in (whose packet holds the blocks handed over).
template <class R>
typename R::Body::Stores readBack(Received& in, TestFacade& facade) {
    // The stores may hold views into in.packet, so in must outlive them.
    Reader reader(in.packet, 1000, facade);
    typename R::Body::Stores values{};
    R::Body::read(reader, values);
    return values;
}

// Values that hold nothing in place may outlive the packet.
template <class R>
typename R::Body::Stores readBack(Received&& in, TestFacade& facade) {
    // Inside this overload, in is a named lvalue, so the call goes to the overload above. The
    // temporary Received dies at the end of the caller's full expression.
    return readBack<R>(in, facade);
}

struct KindsFixture {
    NullDispatcher dispatcher;
    PacketAnalyzer analyzer;
    // The dispatcher and analyzer come before the facade that uses them, following declaration
    // order.
    TestFacade facade{1, dispatcher, &analyzer};
};

}  // namespace

TEST(CatalogueKinds, FactoriesListsChunksMapsAndHooks) {
    KindsFixture f;
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Two chunks of 4 and 6 bytes cut from one 10-byte array.
    const std::vector<Bytes> chunks = {Bytes(data, 4), Bytes(data + 4, 6)};
    const std::map<std::uint32_t, G2String> map = {{7, G2String(u"x")}, {3, G2String(u"y")}};
    Packet p;
    PacketSchema::write<Kinds>(p, G2String(u"made"), std::list<G2String>{G2String(u"a"), G2String(u"b")}, chunks, map,
                               G2String(u"hook"));
    Received in(bytesOf(p));
    const auto values = readBack<Kinds>(in, f.facade);
    ASSERT_NE(std::get<0>(values), nullptr);
    EXPECT_EQ(*std::get<0>(values), u"made");
    EXPECT_EQ(std::get<1>(values), (std::list<G2String>{G2String(u"a"), G2String(u"b")}));
    const std::vector<Bytes>& read = std::get<2>(values);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].size(), 4u);
    EXPECT_EQ(read[1].size(), 6u);
    // Chunks are read as views into one block in the packet, so the second starts 4 bytes after
    // the first.
    EXPECT_EQ(read[1].data(), read[0].data() + 4);
    EXPECT_TRUE(std::equal(read[1].begin(), read[1].end(), data + 4));
    EXPECT_EQ(std::get<3>(values), map);
    EXPECT_EQ(std::get<4>(values), u"hook!");

    // No record for its content, no chunks, an empty map: a null record and
    // nothing of the rest written.
    PacketSchema::write<Kinds>(p, G2String(u"none"), std::list<G2String>{}, std::vector<Bytes>{},
                               std::map<std::uint32_t, G2String>{}, G2String());
    Received none(bytesOf(p));
    const auto empty = readBack<Kinds>(none, f.facade);
    EXPECT_EQ(std::get<0>(empty), nullptr);
    EXPECT_TRUE(std::get<2>(empty).empty());
    EXPECT_TRUE(std::get<3>(empty).empty());
}

TEST(CatalogueKinds, MadeRecordsAreReadIntoOrStayAsMade) {
    KindsFixture f;
    Packet p;
    PacketSchema::write<MadeText>(p, G2String(u"read"));
    EXPECT_EQ(*std::get<0>(readBack<MadeText>(Received(bytesOf(p)), f.facade)), u"read");
    p.begin(9003, Packet::kPTypeNew);
    p.end(false);
    // The empty body keeps the value made for handle 1000.
    EXPECT_EQ(*std::get<0>(readBack<MadeText>(Received(bytesOf(p)), f.facade)), u"1000");
}

TEST(CatalogueKinds, ChunkSizesBeyondTheirDataRaise) {
    KindsFixture f;
    Packet p;
    p.begin(9001, Packet::kPTypeNew);
    {
        G2Archive a;
        a.attach(p, true);
        // The first size fits the 6 bytes. The second makes 4 + 0xFFFFFFFF, far past them, and
        // must raise a range error rather than wrap to a small total.
        const std::uint32_t sizes[] = {4, 0xFFFFFFFFu};
        const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};
        a.writeUInt32Array(3, sizes, 2);
        a.writeBinary(4, data, 6);
        a.detach();
    }
    p.seek(p.size());
    p.end(false);
    EXPECT_THROW(readBack<Kinds>(Received(bytesOf(p)), f.facade), G2RangeException);
}

TEST(CatalogueKinds, OwnArchiveAfterItsCountOrInPlace) {
    KindsFixture f;
    Packet p;
    PacketSchema::write<Relay>(p, G2String(u"relay"));
    // The uint32 at offset 8, the first word of the body, counts the rest of the body. The
    // archive's magic follows right after it at offset 12.
    EXPECT_EQ(p.peekUInt32(8), p.bodyLength() - 4);
    EXPECT_EQ(p.peekUInt32(12), G2Archive::kMagic);
    EXPECT_EQ(std::get<0>(readBack<Relay>(Received(bytesOf(p)), f.facade)), u"relay");

    // An archive right at the body's start is read in place.
    p.begin(9002, Packet::kPTypeNew);
    {
        G2Archive a;
        a.attach(p, true);
        a.writeObject(1, G2String(u"direct"));
        a.detach();
    }
    p.seek(p.size());
    p.end(false);
    EXPECT_EQ(std::get<0>(readBack<Relay>(Received(bytesOf(p)), f.facade)), u"direct");

    // A count beyond the bytes left raises before anything is copied.
    Received shortBody(kind2(9002, {0xFF, 0, 0, 0, 1, 2}));
    Reader reader(shortBody.packet, 1000, f.facade);
    Relay::Body::Stores values{};
    EXPECT_THROW(Relay::Body::read(reader, values), G2RangeException);
}
