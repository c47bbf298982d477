// Decoding a media frame of 64 KiB from its packet archive (the payload is
// pointed at, not copied) beside a plain memcpy of the same payload, in the
// same run. The last lines give ns per frame of each and the ratio ours /
// memcpy (below 1: the decode costs less than copying the payload once), from
// the medians when run with --benchmark_repetitions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SummaryReporter.h"
#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "records/media/G2Frame.h"

namespace {

using namespace Ovix;

constexpr std::uint32_t kPayloadSize = 64 * 1024;

std::vector<std::uint8_t> payload() {
    std::vector<std::uint8_t> bytes(kPayloadSize);
    for (std::uint32_t i = 0; i < kPayloadSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
    return bytes;
}

// A packet body: the frame as item 1 of an archive.
std::vector<std::uint8_t> packetBody(const std::vector<std::uint8_t>& bytes) {
    G2Frame frame;
    frame.index.spot.id = 1;
    frame.index.channel = 2;
    frame.index.type = 1;
    frame.text = u"camera";
    frame.setData(kPayloadSize, bytes.data());
    G2MemoryStream stream(kPayloadSize + 1024, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, frame);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

void frameDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = payload();
    std::vector<std::uint8_t> body = packetBody(bytes);
    for (auto _ : state) {
        G2MemoryStream stream(body.data(), static_cast<std::uint32_t>(body.size()),
                              static_cast<std::uint32_t>(body.size()));
        G2Archive archive;
        archive.attach(stream, false);
        G2Frame frame;
        archive.readObject(1, frame);
        benchmark::DoNotOptimize(frame.data);
        if (frame.index.dataSize != kPayloadSize || frame.data == nullptr) {
            state.SkipWithError("the frame did not decode");
            break;
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(frameDecode);

void payloadMemcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = payload();
    std::vector<std::uint8_t> copy(kPayloadSize);
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), kPayloadSize);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(payloadMemcpy);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.median("frameDecode", "frames");
    const double peer = reporter.median("payloadMemcpy", "frames");
    if (ours > 0 && peer > 0) {
        std::printf("frame decode (64 KiB): %.0f ns per frame\n", 1e9 / ours);
        std::printf("memcpy of the payload: %.0f ns per frame\n", 1e9 / peer);
        std::printf("ratio ours / memcpy: %.3f\n", peer / ours);
    }
    return 0;
}
