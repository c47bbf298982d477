// Decoding the live intelligent-video packet body (a G2IVLiveInfo under item
// 1 of an archive) with 16, 64 and 254 detected objects, beside msgpack-c
// decoding the same objects in the same run. The last lines give, for each
// count: the body's bytes, our ns per object, msgpack-c's ns per object for
// its own (smaller) bytes, and msgpack-c's figure for the same byte count as
// our body (its ns per byte times our bytes, per object), with the ratio ours
// / msgpack-c at the same byte count (below 1: ours is faster); medians when
// run with --benchmark_repetitions.

#define MSGPACK_NO_BOOST 1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "SummaryReporter.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "records/analytics/G2IVLiveInfo.h"

namespace {

using namespace Ovix;

const std::uint32_t kCounts[] = {16, 64, 254};

G2IVObject sampleObject(std::int32_t i) {
    G2IVObject o;
    o.id = i;
    o.trackingId = 1000 + i;
    o.type = static_cast<std::uint16_t>(i % 6);
    o.direction = static_cast<std::int16_t>(i % 9);
    o.confidence = 0.5f + static_cast<float>(i % 50) / 100.0f;
    o.boundingBox.leftTop = G2PointF32(0.01f * static_cast<float>(i), 0.2f);
    o.boundingBox.bottomRight = G2PointF32(0.01f * static_cast<float>(i) + 0.1f, 0.6f);
    o.status = static_cast<std::uint16_t>(i % 3);
    o.colors = {static_cast<std::uint16_t>(i % 9), 3};
    o.color.red = 200;
    o.color.opacity = 255;
    return o;
}

G2IVLiveInfo sampleInfo(std::uint32_t count) {
    G2IVLiveInfo info;
    info.index = 7;
    info.spot.id = 3;
    info.spot.sequence = 99;
    for (std::uint32_t i = 0; i < count; ++i) info.addObject(sampleObject(static_cast<std::int32_t>(i)));
    info.idSet = {1, 2, 3};
    return info;
}

std::vector<std::uint8_t> packetBody(const G2IVLiveInfo& info) {
    G2MemoryStream stream(64 * 1024, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, info);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

// ---- the msgpack twin: the same values, its natural form

struct MpPoint {
    float x = 0, y = 0;
    MSGPACK_DEFINE(x, y);
};
struct MpColor {
    std::uint8_t red = 0, green = 0, blue = 0, opacity = 0;
    MSGPACK_DEFINE(red, green, blue, opacity);
};
struct MpObject {
    std::int32_t id = -1;
    std::uint16_t type = 0;
    std::int16_t direction = 0;
    float confidence = 0;
    MpPoint leftTop, bottomRight;
    std::vector<MpColor> rgbColors;
    std::uint16_t status = 0;
    std::vector<std::int32_t> idSet;
    std::vector<std::uint16_t> colors;
    std::vector<float> floatValues;
    std::int32_t trackingId = -1;
    MpColor color;
    MSGPACK_DEFINE(id, type, direction, confidence, leftTop, bottomRight, rgbColors, status, idSet, colors,
                   floatValues, trackingId, color);
};
struct MpLiveInfo {
    std::int32_t index = -1;
    std::uint32_t spotId = 0, spotTime = 0, spotSequence = 0;
    std::vector<MpObject> objects;
    std::vector<std::int32_t> idSet;
    MSGPACK_DEFINE(index, spotId, spotTime, spotSequence, objects, idSet);
};

MpLiveInfo mpInfo(const G2IVLiveInfo& info) {
    MpLiveInfo m;
    m.index = info.index;
    m.spotId = info.spot.id;
    m.spotTime = info.spot.time.packedValue();
    m.spotSequence = info.spot.sequence;
    for (const G2IVObject& o : info.objects) {
        MpObject x;
        x.id = o.id;
        x.type = o.type;
        x.direction = o.direction;
        x.confidence = o.confidence;
        x.leftTop = {o.boundingBox.leftTop.x, o.boundingBox.leftTop.y};
        x.bottomRight = {o.boundingBox.bottomRight.x, o.boundingBox.bottomRight.y};
        x.status = o.status;
        x.colors = o.colors;
        x.trackingId = o.trackingId;
        x.color = {o.color.red, o.color.green, o.color.blue, o.color.opacity};
        m.objects.push_back(x);
    }
    m.idSet.assign(info.idSet.begin(), info.idSet.end());
    return m;
}

// Objects decoded per second and the body's bytes, for the summary.
void countObjects(benchmark::State& state, std::uint32_t count, std::size_t bytes) {
    state.counters["objects"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void ivLiveDecode(benchmark::State& state, std::uint32_t count) {
    std::vector<std::uint8_t> body = packetBody(sampleInfo(count));
    const auto size = static_cast<std::uint32_t>(body.size());
    for (auto _ : state) {
        G2MemoryStream stream(body.data(), size, size);
        G2Archive archive;
        archive.attach(stream, false);
        G2IVLiveInfo info;
        archive.readObject(1, info);
        benchmark::DoNotOptimize(info.objects.data());
        if (info.objects.size() != count) {
            state.SkipWithError("the objects did not decode");
            break;
        }
    }
    countObjects(state, count, size);
}

void msgpackDecode(benchmark::State& state, std::uint32_t count) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, mpInfo(sampleInfo(count)));
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        MpLiveInfo info;
        handle.get().convert(info);
        benchmark::DoNotOptimize(info.objects.data());
        if (info.objects.size() != count) {
            state.SkipWithError("the objects did not decode");
            break;
        }
    }
    countObjects(state, count, buffer.size());
}

std::string nameOf(const char* side, std::uint32_t count) { return std::string(side) + "_" + std::to_string(count); }

}  // namespace

int main(int argc, char** argv) {
    // The C library hands the top of the heap back to the system whenever a
    // free leaves more than 128 KiB there (and maps large blocks of their
    // own); a decode that makes and frees that much in every round would time
    // the system's page-table work, not the decoder. Both sides alike keep
    // their memory.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    for (const std::uint32_t n : kCounts) {
        benchmark::RegisterBenchmark(nameOf("ivLiveDecode", n).c_str(), &ivLiveDecode, n);
        benchmark::RegisterBenchmark(nameOf("msgpackDecode", n).c_str(), &msgpackDecode, n);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::uint32_t n : kCounts) {
        const double ours = reporter.median(nameOf("ivLiveDecode", n), "objects");
        const double peer = reporter.median(nameOf("msgpackDecode", n), "objects");
        const double ourBytes = reporter.median(nameOf("ivLiveDecode", n), "bytes");
        const double peerBytes = reporter.median(nameOf("msgpackDecode", n), "bytes");
        if (ours <= 0 || peer <= 0 || peerBytes <= 0) continue;
        // msgpack-c's time per byte, applied to our body's bytes.
        const double peerSameBytes = 1e9 / peer * ourBytes / peerBytes;
        std::printf("%3u objects: body %.0f bytes, ours %.1f ns/object; msgpack-c %.1f ns/object (%.0f bytes), "
                    "%.1f ns/object for the same byte count; ratio ours/msgpack-c %.2f\n",
                    n, ourBytes, 1e9 / ours, 1e9 / peer, peerBytes, peerSameBytes, 1e9 / ours / peerSameBytes);
    }
    return 0;
}
