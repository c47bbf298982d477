// Tagged archive against msgpack-c, in the same run:
// - the representative record (a dozen scalars, two strings, a nested object
//   and an array of 100 u32), written with the archive's own calls ("ovix")
//   and through the record kit ("kit", the same bytes);
// - the capability record with the most fields through the kit ("caps-kit");
// - the remote-control section of a device configuration ("config-kit"), a
//   small record of named rows with two nested records;
// - the relayed device status of a 64-channel recorder ("status-kit"), beside
//   the same values in msgpack; its lines also give msgpack-c's time scaled to
//   the archive's byte count (ns per byte of msgpack times our bytes).
// Encode and decode of each; the last lines give ns per record and the ratio
// ours / msgpack (below 1: ours is faster), from the medians when run with
// --benchmark_repetitions.
//
// Each side uses its natural record form: G2String (UTF-16, stored as UTF-8)
// for the archive, std::string (UTF-8) for msgpack.

#define MSGPACK_NO_BOOST 1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <msgpack.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/G2RecordFields.h"
#include "config/remote/RemoteControlConfig.h"
#include "core/text/G2String.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "records/status/DeviceStatusInfo.h"

namespace {

using namespace Ovix;

// ---- the archive form

struct Position : G2Object {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 0;
    void write(G2Archive& a) const override {
        a.writeInt32(1, x);
        a.writeInt32(2, y);
        a.writeFloat64(3, scale);
    }
    void read(G2Archive& a) override {
        a.readInt32(1, x);
        a.readInt32(2, y);
        a.readFloat64(3, scale);
    }
};

struct Record : G2Object {
    std::uint32_t version = 0;
    std::int32_t channel = 0;
    std::uint32_t flags = 0;
    std::int16_t offset = 0;
    std::uint16_t port = 0;
    std::int64_t start = 0;
    std::uint64_t bytes = 0;
    bool enabled = false;
    std::uint8_t kind = 0;
    std::int8_t level = 0;
    float ratio = 0;
    double gain = 0;
    G2String name;
    G2String description;
    Position position;
    std::vector<std::uint32_t> values;

    void write(G2Archive& a) const override {
        a.writeUInt32(1, version);
        a.writeInt32(2, channel);
        a.writeUInt32(3, flags);
        a.writeInt16(4, offset);
        a.writeUInt16(5, port);
        a.writeInt64(6, start);
        a.writeUInt64(7, bytes);
        a.writeBool(8, enabled);
        a.writeUInt8(9, kind);
        a.writeInt8(10, level);
        a.writeFloat32(11, ratio);
        a.writeFloat64(12, gain);
        a.writeObject(13, name);
        a.writeObject(14, description);
        a.writeObject(15, position);
        a.writeUInt32Array(16, values.data(), static_cast<std::uint32_t>(values.size()));
    }
    void read(G2Archive& a) override {
        a.readUInt32(1, version);
        a.readInt32(2, channel);
        a.readUInt32(3, flags);
        a.readInt16(4, offset);
        a.readUInt16(5, port);
        a.readInt64(6, start);
        a.readUInt64(7, bytes);
        a.readBool(8, enabled);
        a.readUInt8(9, kind);
        a.readInt8(10, level);
        a.readFloat32(11, ratio);
        a.readFloat64(12, gain);
        a.readObject(13, name);
        a.readObject(14, description);
        a.readObject(15, position);
        values.resize(a.readArrayCount(16));
        a.readUInt32Array(16, values.data(), 0, 0);
    }
};

Record sampleRecord() {
    Record r;
    r.version = 259;
    r.channel = 12;
    r.flags = 0x80000011u;
    r.offset = -540;
    r.port = 8016;
    r.start = 1700000000;
    r.bytes = 123456789012ull;
    r.enabled = true;
    r.kind = 3;
    r.level = -2;
    r.ratio = 0.75f;
    r.gain = 1.5;
    r.name = G2String(u"Front door camera");
    r.description = G2String(u"Recorder 4, channel 12, main stream");
    r.position.x = 640;
    r.position.y = -360;
    r.position.scale = 2.0;
    for (std::uint32_t i = 0; i < 100; ++i) r.values.push_back(i * 2654435761u);
    return r;
}

// ---- the same record through the record kit (the same bytes as Record)

struct KitPosition : G2Record<KitPosition> {
    static const G2RecordLayout& recordLayout();

    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 0;
};

const G2RecordLayout& KitPosition::recordLayout() {
    using C = KitPosition;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {int32<&C::x>(1), int32<&C::y>(2), float64<&C::scale>(3)};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"KitPosition", kFields);
    return kLayout;
}

struct KitRecord : G2Record<KitRecord> {
    static const G2RecordLayout& recordLayout();

    std::uint32_t version = 0;
    std::int32_t channel = 0;
    std::uint32_t flags = 0;
    std::int16_t offset = 0;
    std::uint16_t port = 0;
    std::int64_t start = 0;
    std::uint64_t bytes = 0;
    bool enabled = false;
    std::uint8_t kind = 0;
    std::int8_t level = 0;
    float ratio = 0;
    double gain = 0;
    G2String name;
    G2String description;
    KitPosition position;
    std::vector<std::uint32_t> values;
};

const G2RecordLayout& KitRecord::recordLayout() {
    using C = KitRecord;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),   int32<&C::channel>(2),  uint32<&C::flags>(3),    int16<&C::offset>(4),
        uint16<&C::port>(5),      int64<&C::start>(6),    uint64<&C::bytes>(7),    boolean<&C::enabled>(8),
        uint8<&C::kind>(9),       int8<&C::level>(10),    float32<&C::ratio>(11),  float64<&C::gain>(12),
        text<&C::name>(13),       text<&C::description>(14), record<&C::position>(15), numbers<&C::values>(16),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"KitRecord", kFields);
    return kLayout;
}

KitRecord sampleKitRecord() {
    const Record r = sampleRecord();
    KitRecord k;
    k.version = r.version;
    k.channel = r.channel;
    k.flags = r.flags;
    k.offset = r.offset;
    k.port = r.port;
    k.start = r.start;
    k.bytes = r.bytes;
    k.enabled = r.enabled;
    k.kind = r.kind;
    k.level = r.level;
    k.ratio = r.ratio;
    k.gain = r.gain;
    k.name = r.name;
    k.description = r.description;
    k.position.x = r.position.x;
    k.position.y = r.position.y;
    k.position.scale = r.position.scale;
    k.values = r.values;
    return k;
}

// ---- the capability record with the most fields, and its msgpack twin

using G2ProductInfoCaps::RemoteAdminCaps;

struct MpAdminCaps {
    bool flag1 = false, flag3 = false, flag4 = false, flag5 = false, flag6 = false, flag10 = false;
    std::uint8_t value2 = 0, value7 = 0, value8 = 0, value11 = 0, value12 = 0, value13 = 0, value15 = 0;
    std::uint16_t value14 = 0;
    std::uint8_t value17 = 0, value18 = 0, value19 = 0, value20 = 0, value21 = 0, value22 = 0, value24 = 0;
    std::uint8_t value25 = 0, value26 = 0, value27 = 0, value29 = 0, value30 = 0, value31 = 0, value33 = 0;
    std::uint8_t value34 = 0, value35 = 0, value36 = 0;
    std::set<std::uint8_t> list9, list23, list28, list32;
    std::set<std::uint16_t> list16;
    MSGPACK_DEFINE(flag1, value2, flag3, flag4, flag5, flag6, value7, value8, list9, flag10, value11, value12,
                   value13, value14, value15, list16, value17, value18, value19, value20, value21, value22, list23,
                   value24, value25, value26, value27, list28, value29, value30, value31, list32, value33, value34,
                   value35, value36);
};

// Every field away from its default; one function for both sides (the
// members have the same names).
template <class Caps>
Caps sampleCaps() {
    Caps c;
    c.flag1 = c.flag3 = c.flag4 = c.flag5 = c.flag6 = c.flag10 = true;
    c.value2 = 2; c.value7 = 7; c.value8 = 8; c.value11 = 11; c.value12 = 12; c.value13 = 13; c.value15 = 15;
    c.value14 = 1400;
    c.value17 = 17; c.value18 = 18; c.value19 = 19; c.value20 = 20; c.value21 = 21; c.value22 = 22; c.value24 = 24;
    c.value25 = 25; c.value26 = 26; c.value27 = 27; c.value29 = 29; c.value30 = 30; c.value31 = 31; c.value33 = 33;
    c.value34 = 34; c.value35 = 35; c.value36 = 36;
    c.list9 = {1, 2, 3, 9};
    c.list16 = {0, 1, 300, 1600};
    c.list23 = {3, 22, 23};
    c.list28 = {2, 8, 28};
    c.list32 = {1, 32, 64};
    return c;
}

// ---- the relayed device status of a 64-channel recorder, and its msgpack twin

constexpr int kChannels = 64;

DeviceStatusInfo sampleDeviceStatus() {
    using D = DeviceStatusInfo;
    D d;
    d.text1 = D::String("recorder");
    d.perUserStatus.bytes = {1, 0, 1};
    d.twoFaStatus.status = 1;
    for (int c = 0; c < kChannels; ++c) {
        const auto b = static_cast<std::int8_t>(c % 3);
        const auto u = static_cast<std::uint32_t>(c);
        d.texts2.emplace_back("Camera " + std::to_string(c + 1));
        for (auto* list : {&d.bytes3, &d.bytes4, &d.bytes5, &d.bytes6, &d.bytes7, &d.bytes9, &d.bytes11, &d.bytes12}) {
            list->push_back(b);
        }
        d.values13.push_back(u * 1000);
        d.values14.push_back(u);
        D::NetworkDeviceStatusInfo& n = d.networkDevices[c];
        n.device.value1 = c;
        n.device.value2 = 80;
        n.device.text = D::String("192.0.2." + std::to_string(c + 1));
        n.byte6 = 1;
        n.value9 = u;
        D::MultiStreamInfo& m = d.multiStreams.emplace_back();
        m.streams.resize(2);
        m.streams[0].value4 = 1920;
        m.streams[0].value5 = 1080;
        m.streams[0].real8 = 30.0F;
        m.streams[1].value4 = 640;
        m.streams[1].value5 = 360;
        m.streams[1].real8 = 15.0F;
        D::RegisterInfo& r = d.registerInfos.emplace_back();
        r.byte2 = 1;
        r.bytes3 = {0, 1, 2, 3, 4, static_cast<std::uint8_t>(c)};
        d.advancedPtzInfos.emplace_back().value = static_cast<std::uint8_t>(c);
        d.ipCameraStatuses.emplace_back().byte1 = b;
        d.vaCameraStatuses.emplace_back().byte1 = b;
        d.remoteControlStatuses[c].value = u;
        D::ChannelExtraInfo& e = d.channelExtraInfos.emplace_back();
        e.bytes = {1, 2};
        e.values = {u};
    }
    return d;
}

struct MpStream {
    std::uint32_t version = 0;
    std::uint8_t byte2 = 0, byte3 = 0;
    std::uint32_t value4 = 0, value5 = 0;
    std::uint8_t byte6 = 0, byte7 = 0;
    float real8 = 0;
    bool flag9 = false;
    std::string text10;
    std::uint32_t value11 = 0;
    std::int8_t byte12 = 0;
    std::uint8_t byte13 = 0;
    MSGPACK_DEFINE(version, byte2, byte3, value4, value5, byte6, byte7, real8, flag9, text10, value11, byte12, byte13);
};

struct MpChannel {
    std::string name;
    std::vector<std::int8_t> bytes;
    std::uint32_t value13 = 0, value14 = 0;
    std::int32_t deviceValue1 = 0, deviceValue2 = 0;
    std::string address;
    std::int8_t byte6 = 0, byte7 = 0, byte8 = 0;
    std::uint32_t value9 = 0, value10 = 0;
    std::uint32_t streamsVersion = 0;
    std::vector<MpStream> streams;
    std::uint32_t registerVersion = 0;
    std::uint8_t registerByte = 0;
    std::vector<std::uint8_t> registerBytes;
    std::uint32_t ptzVersion = 0;
    std::uint8_t ptzValue = 0;
    std::int8_t cameraByte = 0;
    std::uint16_t dewarp1 = 0;
    std::uint32_t dewarp2 = 0;
    std::int32_t dewarp3 = 0;
    std::int8_t dewarp4 = 0;
    std::vector<std::int8_t> vaCamera;
    std::int8_t remoteStatus = 0;
    std::uint32_t remoteValue = 0;
    std::vector<std::int8_t> extraBytes;
    std::vector<std::uint32_t> extraValues;
    MSGPACK_DEFINE(name, bytes, value13, value14, deviceValue1, deviceValue2, address, byte6, byte7, byte8, value9,
                   value10, streamsVersion, streams, registerVersion, registerByte, registerBytes, ptzVersion,
                   ptzValue, cameraByte, dewarp1, dewarp2, dewarp3, dewarp4, vaCamera, remoteStatus, remoteValue,
                   extraBytes, extraValues);
};

struct MpDeviceStatus {
    std::string text1;
    std::vector<MpChannel> channels;
    std::vector<std::int8_t> perUser;
    std::int8_t twoFa = 0;
    MSGPACK_DEFINE(text1, channels, perUser, twoFa);
};

std::string narrowOf(const DeviceStatusInfo::String& s) { return std::string(s.text.begin(), s.text.end()); }

MpDeviceStatus sampleMpDeviceStatus() {
    const DeviceStatusInfo d = sampleDeviceStatus();
    MpDeviceStatus m;
    m.text1 = narrowOf(d.text1);
    m.perUser = d.perUserStatus.bytes;
    m.twoFa = d.twoFaStatus.status;
    for (std::size_t c = 0; c < d.texts2.size(); ++c) {
        MpChannel& x = m.channels.emplace_back();
        x.name = narrowOf(d.texts2[c]);
        x.bytes = {d.bytes3[c], d.bytes4[c], d.bytes5[c], d.bytes6[c],
                   d.bytes7[c], d.bytes9[c], d.bytes11[c], d.bytes12[c]};
        x.value13 = d.values13[c];
        x.value14 = d.values14[c];
        const auto& n = d.networkDevices.at(static_cast<std::int32_t>(c));
        x.deviceValue1 = n.device.value1;
        x.deviceValue2 = n.device.value2;
        x.address = narrowOf(n.device.text);
        x.byte6 = n.byte6;
        x.byte7 = n.byte7;
        x.byte8 = n.byte8;
        x.value9 = n.value9;
        x.value10 = n.value10;
        x.streamsVersion = d.multiStreams[c].version;
        for (const auto& s : d.multiStreams[c].streams) {
            x.streams.push_back({s.version, s.byte2, s.byte3, s.value4, s.value5, s.byte6, s.byte7, s.real8, s.flag9,
                                 narrowOf(s.text10), s.value11, s.byte12, s.byte13});
        }
        x.registerVersion = d.registerInfos[c].version;
        x.registerByte = d.registerInfos[c].byte2;
        x.registerBytes.assign(d.registerInfos[c].bytes3.begin(), d.registerInfos[c].bytes3.end());
        x.ptzVersion = d.advancedPtzInfos[c].version;
        x.ptzValue = d.advancedPtzInfos[c].value;
        const auto& cam = d.ipCameraStatuses[c];
        x.cameraByte = cam.byte1;
        x.dewarp1 = cam.dewarpingDetail.value1;
        x.dewarp2 = cam.dewarpingDetail.value2;
        x.dewarp3 = cam.dewarpingDetail.value3;
        x.dewarp4 = cam.dewarpingDetail.byte4;
        const auto& va = d.vaCameraStatuses[c];
        x.vaCamera = {va.byte1, va.byte2, va.byte3, va.byte4, va.byte5};
        const auto& remote = d.remoteControlStatuses.at(static_cast<std::int32_t>(c));
        x.remoteStatus = remote.status;
        x.remoteValue = remote.value;
        x.extraBytes = d.channelExtraInfos[c].bytes;
        x.extraValues = d.channelExtraInfos[c].values;
    }
    return m;
}

// ---- the msgpack form (same values)

struct MpPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 0;
    MSGPACK_DEFINE(x, y, scale);
};

struct MpRecord {
    std::uint32_t version = 0;
    std::int32_t channel = 0;
    std::uint32_t flags = 0;
    std::int16_t offset = 0;
    std::uint16_t port = 0;
    std::int64_t start = 0;
    std::uint64_t bytes = 0;
    bool enabled = false;
    std::uint8_t kind = 0;
    std::int8_t level = 0;
    float ratio = 0;
    double gain = 0;
    std::string name;
    std::string description;
    MpPosition position;
    std::vector<std::uint32_t> values;
    MSGPACK_DEFINE(version, channel, flags, offset, port, start, bytes, enabled, kind, level, ratio, gain, name,
                   description, position, values);
};

MpRecord sampleMpRecord() {
    const Record r = sampleRecord();
    MpRecord m;
    m.version = r.version;
    m.channel = r.channel;
    m.flags = r.flags;
    m.offset = r.offset;
    m.port = r.port;
    m.start = r.start;
    m.bytes = r.bytes;
    m.enabled = r.enabled;
    m.kind = r.kind;
    m.level = r.level;
    m.ratio = r.ratio;
    m.gain = r.gain;
    m.name = utf16ToUtf8(r.name.str());
    m.description = utf16ToUtf8(r.description.str());
    m.position = {r.position.x, r.position.y, r.position.scale};
    m.values = r.values;
    return m;
}

// ---- the remote-control section, both forms

RemoteControlConfig sampleRemoteControl() {
    RemoteControlConfig c;
    c.remoteControlProduct = 3;
    c.portDevice.portType = 1;
    c.portDevice.baudRate = 7;
    c.portDevice.tcpPort = 4001;
    c.use = true;
    c.rdsConfig.manualConfig = true;
    c.rdsConfig.displayWidth = 1920;
    c.rdsConfig.displayHeight = 1080;
    c.rdsConfig.guiWidth = 1280;
    c.rdsConfig.guiHeight = 720;
    return c;
}

struct MpPortDevice {
    std::uint8_t portType = 0, baudRate = 0, dataBit = 0, stopBit = 0, parity = 0;
    std::uint16_t tcpPort = 0;
    MSGPACK_DEFINE(portType, baudRate, dataBit, stopBit, parity, tcpPort);
};
struct MpRdsConfig {
    bool manualConfig = false;
    std::uint16_t displayWidth = 0, displayHeight = 0, guiWidth = 0, guiHeight = 0;
    MSGPACK_DEFINE(manualConfig, displayWidth, displayHeight, guiWidth, guiHeight);
};
struct MpRemoteControl {
    std::uint8_t remoteControlProduct = 0;
    MpPortDevice portDevice;
    bool use = false;
    MpRdsConfig rdsConfig;
    MSGPACK_DEFINE(remoteControlProduct, portDevice, use, rdsConfig);
};

MpRemoteControl sampleMpRemoteControl() {
    const RemoteControlConfig c = sampleRemoteControl();
    const PortDevice& p = c.portDevice;
    const RdsConfig& r = c.rdsConfig;
    return {c.remoteControlProduct,
            {p.portType, p.baudRate, p.dataBit, p.stopBit, p.parity, p.tcpPort},
            c.use,
            {r.manualConfig, r.displayWidth, r.displayHeight, r.guiWidth, r.guiHeight}};
}

// ---- benchmarks

// The archive bytes of a record.
std::vector<std::uint8_t> archiveBytes(const G2Object& record) {
    G2MemoryStream stream(1024, true);
    G2Archive archive;
    archive.attach(stream, true);
    record.write(archive);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

template <class R, R (*sample)()>
void encodeArchive(benchmark::State& state) {
    const R record = sample();
    G2MemoryStream stream(1024, true);
    G2Archive archive;
    for (auto _ : state) {
        stream.reset();
        archive.attach(stream, true);
        record.write(archive);
        benchmark::DoNotOptimize(stream.buffer());
    }
    state.counters["bytes"] = stream.size();
}

// Decodes the sample's bytes into one record again and again; what was read
// must write the same bytes.
template <class R, R (*sample)()>
void decodeArchive(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = archiveBytes(sample());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    R record;
    for (auto _ : state) {
        G2MemoryStream stream(bytes.data(), size, size);
        G2Archive archive;
        archive.attach(stream, false);
        record.read(archive);
        benchmark::DoNotOptimize(&record);
    }
    if (archiveBytes(record) != bytes) state.SkipWithError("mismatch");
    state.counters["bytes"] = size;
}

template <class M, M (*sample)()>
void encodeMsgpack(benchmark::State& state) {
    const M record = sample();
    msgpack::sbuffer buffer(1024);
    for (auto _ : state) {
        buffer.clear();
        msgpack::pack(buffer, record);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}

template <class M, M (*sample)()>
void decodeMsgpack(benchmark::State& state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, sample());
    M record;
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        handle.get().convert(record);
        benchmark::DoNotOptimize(&record);
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
    msgpack::sbuffer again;
    msgpack::pack(again, record);
    if (again.size() != buffer.size() || std::memcmp(again.data(), buffer.data(), buffer.size()) != 0) {
        state.SkipWithError("mismatch");
    }
}

BENCHMARK(encodeArchive<Record, &sampleRecord>)->Name("Encode/ovix");
BENCHMARK(encodeArchive<KitRecord, &sampleKitRecord>)->Name("Encode/kit");
BENCHMARK(encodeMsgpack<MpRecord, &sampleMpRecord>)->Name("Encode/msgpack");
BENCHMARK(decodeArchive<Record, &sampleRecord>)->Name("Decode/ovix");
BENCHMARK(decodeArchive<KitRecord, &sampleKitRecord>)->Name("Decode/kit");
BENCHMARK(decodeMsgpack<MpRecord, &sampleMpRecord>)->Name("Decode/msgpack");
BENCHMARK(encodeArchive<RemoteAdminCaps, &sampleCaps<RemoteAdminCaps>>)->Name("Encode/caps-kit");
BENCHMARK(encodeMsgpack<MpAdminCaps, &sampleCaps<MpAdminCaps>>)->Name("Encode/caps-msgpack");
BENCHMARK(decodeArchive<RemoteAdminCaps, &sampleCaps<RemoteAdminCaps>>)->Name("Decode/caps-kit");
BENCHMARK(decodeMsgpack<MpAdminCaps, &sampleCaps<MpAdminCaps>>)->Name("Decode/caps-msgpack");
BENCHMARK(encodeArchive<RemoteControlConfig, &sampleRemoteControl>)->Name("Encode/config-kit");
BENCHMARK(encodeMsgpack<MpRemoteControl, &sampleMpRemoteControl>)->Name("Encode/config-msgpack");
BENCHMARK(decodeArchive<RemoteControlConfig, &sampleRemoteControl>)->Name("Decode/config-kit");
BENCHMARK(decodeMsgpack<MpRemoteControl, &sampleMpRemoteControl>)->Name("Decode/config-msgpack");
BENCHMARK(encodeArchive<DeviceStatusInfo, &sampleDeviceStatus>)->Name("Encode/status-kit");
BENCHMARK(encodeMsgpack<MpDeviceStatus, &sampleMpDeviceStatus>)->Name("Encode/status-msgpack");
BENCHMARK(decodeArchive<DeviceStatusInfo, &sampleDeviceStatus>)->Name("Decode/status-kit");
BENCHMARK(decodeMsgpack<MpDeviceStatus, &sampleMpDeviceStatus>)->Name("Decode/status-msgpack");

// Console output, then ns per record of each side and the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One value per benchmark: its median over repetitions when there are
        // repetitions, else its single run.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            const double ns = run.GetAdjustedRealTime() * multiplier(run.time_unit);
            // The spread aggregates (stddev, cv) carry 0 for a constant counter.
            const bool sample = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
            if (const auto bytes = run.counters.find("bytes"); sample && bytes != run.counters.end()) {
                m_bytes[name] = bytes->second.value;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_ns[name] = ns;
                m_median[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !m_median[name]) {
                m_ns[name] = ns;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* const pairs[][2] = {
            {"ovix", "msgpack"}, {"kit", "msgpack"}, {"caps-kit", "caps-msgpack"},
            {"config-kit", "config-msgpack"}, {"status-kit", "status-msgpack"}};
        for (const char* op : {"Encode", "Decode"}) {
            for (const auto& pair : pairs) {
                const std::string ours = std::string(op) + "/" + pair[0], theirs = std::string(op) + "/" + pair[1];
                if (!m_ns.count(ours) || !m_ns.count(theirs)) continue;
                std::printf("%s: %s %.0f ns/record, msgpack-c %.0f ns/record, ratio %s/msgpack %.2f\n", op, pair[0],
                            m_ns[ours], m_ns[theirs], pair[0], m_ns[ours] / m_ns[theirs]);
                if (m_bytes[ours] > 0 && m_bytes[theirs] > 0 && m_bytes[ours] != m_bytes[theirs]) {
                    const double scaled = m_ns[theirs] / m_bytes[theirs] * m_bytes[ours];
                    std::printf("%s: %s %.0f bytes, msgpack-c %.0f bytes; msgpack-c for %.0f bytes %.0f ns, ratio %.2f\n",
                                op, pair[0], m_bytes[ours], m_bytes[theirs], m_bytes[ours], scaled,
                                m_ns[ours] / scaled);
                }
            }
        }
    }

private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }
    std::map<std::string, double> m_ns;
    std::map<std::string, bool> m_median;
    std::map<std::string, double> m_bytes;
};

}  // namespace

int main(int argc, char** argv) {
    if (archiveBytes(sampleKitRecord()) != archiveBytes(sampleRecord())) {
        std::fprintf(stderr, "the kit's record writes other bytes than the archive's own calls\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
