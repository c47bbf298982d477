// Decoding packet 411 (a video-analytics record as item 1 of the body's
// archive, through the record factory) with a 200 KB still image, for both
// setup records, beside a plain memcpy of the image, in the same run. A setup
// record keeps a copy of its image, so one memcpy of it is the floor. The
// last lines give ns per record of each and the ratio ours / memcpy, from the
// medians when run with --benchmark_repetitions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "SummaryReporter.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "records/analytics/G2VaRecord.h"

namespace {

using namespace Ovix;

constexpr std::uint32_t kImageSize = 200 * 1000;

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::uint32_t i = 0; i < kImageSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
    return bytes;
}

G2Frame still(const std::vector<std::uint8_t>& bytes) {
    G2Frame frame;
    frame.index.type = G2Frame::kStillType;
    frame.index.channel = 1;
    frame.setData(kImageSize, bytes.data());
    return frame;
}

// A packet body: the record as item 1 of an archive.
std::vector<std::uint8_t> packetBody(const G2Object& record) {
    G2MemoryStream stream(kImageSize + 4096, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, record);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

std::vector<std::uint8_t> heatMapSetupBody(const std::vector<std::uint8_t>& bytes) {
    G2HeatMapSetupRecord record;
    record.area.points = {G2PointF32(0, 0), G2PointF32(1, 0), G2PointF32(1, 1)};
    record.setImage(still(bytes));
    return packetBody(record);
}

std::vector<std::uint8_t> queueSetupBody(const std::vector<std::uint8_t>& bytes) {
    G2QueueManagementSetupRecord record;
    record.zones.resize(4);
    for (auto& zone : record.zones) zone.area.points = {G2PointF32(0, 0), G2PointF32(1, 0), G2PointF32(1, 1)};
    record.setImage(still(bytes));
    return packetBody(record);
}

void decode(benchmark::State& state, std::vector<std::uint8_t> body) {
    for (auto _ : state) {
        G2MemoryStream stream(body.data(), static_cast<std::uint32_t>(body.size()),
                              static_cast<std::uint32_t>(body.size()));
        G2Archive archive;
        archive.attach(stream, false);
        std::unique_ptr<G2VATimeSeriesRecord> record = createSummaryRecordFromArchive(archive, 1);
        benchmark::DoNotOptimize(record.get());
        if (record == nullptr || !record->isValid()) {
            state.SkipWithError("the record did not decode");
            break;
        }
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void heatMapSetupDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = image();
    decode(state, heatMapSetupBody(bytes));
}
BENCHMARK(heatMapSetupDecode);

void queueSetupDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = image();
    decode(state, queueSetupBody(bytes));
}
BENCHMARK(queueSetupDecode);

void imageMemcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = image();
    for (auto _ : state) {
        // A fresh buffer each time, as a record's own copy is.
        auto copy = std::make_unique<std::uint8_t[]>(kImageSize);
        std::memcpy(copy.get(), bytes.data(), kImageSize);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(imageMemcpy);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double heat = reporter.median("heatMapSetupDecode", "records");
    const double queue = reporter.median("queueSetupDecode", "records");
    const double peer = reporter.median("imageMemcpy", "records");
    if (heat > 0 && queue > 0 && peer > 0) {
        std::printf("packet 411, heat-map setup (200 KB image): %.0f ns per record\n", 1e9 / heat);
        std::printf("packet 411, queue setup (200 KB image): %.0f ns per record\n", 1e9 / queue);
        std::printf("memcpy of the image: %.0f ns per record\n", 1e9 / peer);
        std::printf("ratio heat-map setup / memcpy: %.3f\n", peer / heat);
        std::printf("ratio queue setup / memcpy: %.3f\n", peer / queue);
    }
    return 0;
}
