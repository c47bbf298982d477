// Tagged archive against msgpack-c on one representative record: a dozen
// scalars, two strings, a nested object and an array of 100 u32. Encode and
// decode of each, in the same run; the last lines give ns per record and the
// ratio ovix / msgpack (below 1: ovix is faster), from the medians when run
// with --benchmark_repetitions.
//
// Each side uses its natural record form: G2String (UTF-16, stored as UTF-8)
// for the archive, std::string (UTF-8) for msgpack.

#define MSGPACK_NO_BOOST 1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"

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

// ---- benchmarks

void encodeOvix(benchmark::State& state) {
    const Record record = sampleRecord();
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

void encodeMsgpack(benchmark::State& state) {
    const MpRecord record = sampleMpRecord();
    msgpack::sbuffer buffer(1024);
    for (auto _ : state) {
        buffer.clear();
        msgpack::pack(buffer, record);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}

void decodeOvix(benchmark::State& state) {
    G2MemoryStream source(1024, true);
    G2Archive writer;
    writer.attach(source, true);
    sampleRecord().write(writer);
    std::vector<std::uint8_t> bytes(source.buffer(), source.buffer() + source.size());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    Record record;
    for (auto _ : state) {
        G2MemoryStream stream(bytes.data(), size, size);
        G2Archive archive;
        archive.attach(stream, false);
        record.read(archive);
        benchmark::DoNotOptimize(record.values.data());
    }
    if (record.values != sampleRecord().values || record.name != sampleRecord().name) state.SkipWithError("mismatch");
}

void decodeMsgpack(benchmark::State& state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, sampleMpRecord());
    MpRecord record;
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        handle.get().convert(record);
        benchmark::DoNotOptimize(record.values.data());
    }
    if (record.values != sampleMpRecord().values || record.name != sampleMpRecord().name)
        state.SkipWithError("mismatch");
}

BENCHMARK(encodeOvix)->Name("Encode/ovix");
BENCHMARK(encodeMsgpack)->Name("Encode/msgpack");
BENCHMARK(decodeOvix)->Name("Decode/ovix");
BENCHMARK(decodeMsgpack)->Name("Decode/msgpack");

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
        for (const char* op : {"Encode", "Decode"}) {
            const std::string ours = std::string(op) + "/ovix", theirs = std::string(op) + "/msgpack";
            if (!m_ns.count(ours) || !m_ns.count(theirs)) continue;
            std::printf("%s: ovix %.0f ns/record, msgpack-c %.0f ns/record, ratio ovix/msgpack %.2f\n", op,
                        m_ns[ours], m_ns[theirs], m_ns[ours] / m_ns[theirs]);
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
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
