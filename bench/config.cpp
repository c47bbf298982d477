// Writing and reading a 64-channel recorder's whole configuration set (item 1
// of an archive, as a setup message carries it, every section this build
// archives bound to every part it may carry), beside msgpack-c packing and
// unpacking the same values in the same run. The msgpack twin is the set's
// own tree (secrets included): a map from tag to value at every level, typed
// arrays as arrays of numbers, texts as UTF-8, bytes as bin. The last lines
// give the bytes of both forms, ns per set of each side, msgpack-c's figure
// for our byte count (its ns per byte times our bytes), and the ratio ours /
// msgpack-c at the same byte count (below 1: ours is faster); medians when run
// with --benchmark_repetitions. A walk that grows with the square of the set
// shows here as a ratio far above 1.

#define MSGPACK_NO_BOOST 1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "SummaryReporter.h"
#include "config/set/ConfigurationSet.h"
#include "core/archive/G2Archive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "config/support/FullSet.h"

namespace {

using namespace Ovix;

constexpr std::uint8_t kChannels = 64;

const G2ProductInfo_VideoServer& recorder() {
    static const G2ProductInfo_VideoServer product = [] {
        G2ProductInfo_VideoServer p(1, 2, 0, G2String(u"recorder"));
        p.deviceCaps.cameraCount = kChannels;
        return p;
    }();
    return product;
}

// Per-channel lists get one entry per channel, copies of the first.
template <class T>
void perChannel(std::vector<T>& list) {
    if (!list.empty()) list.resize(kChannels, list.front());
}

// The motion areas of the event section: one grid of 44 x 36 (1,584) cells
// per channel, about a third of them set.
void fillMotionGrids(ConfigurationSet& set) {
    constexpr std::uint16_t kColumns = 44;
    constexpr std::uint16_t kRows = 36;
    EventConfigMotion& motion = set.eventConfig.motion;
    motion.gridSizeX = kColumns;
    motion.gridSizeY = kRows;
    motion.motionItem.assign(kChannels, EventConfigMotion::MotionItem(kColumns, kRows));
    for (std::size_t c = 0; c < motion.motionItem.size(); ++c) {
        EventConfigMotion::MotionItem& item = motion.motionItem[c];
        item.use = true;
        for (std::size_t i = 0; i < item.newGridArea.size(); ++i) item.newGridArea[i] = (i + c) % 3 == 0 ? 1 : 0;
    }
}

// Every section the set archives, every field away from its default, bound to
// every part it may carry, with per-channel lists of 64; the benchmark's set
// is read from these bytes.
std::vector<std::uint8_t> fullSetBytes() {
    ConfigurationSet set(&recorder());
    OvixTest::fillEverySection(set);
    perChannel(set.cameraConfig.general.cameraItem);
    perChannel(set.clientIndependentConfig.video.channelConfigs);
    fillMotionGrids(set);
    G2MemoryStream stream(1 << 16, true);
    G2Archive archive;
    archive.attach(stream, true);
    archive.writeObject(1, set);
    return std::vector<std::uint8_t>(stream.buffer(), stream.buffer() + stream.size());
}

void readSet(const std::vector<std::uint8_t>& bytes, ConfigurationSet& set) {
    G2MemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint32_t>(bytes.size()));
    G2Archive archive;
    archive.attach(stream, false);
    archive.readObject(1, set);
}

// The bound set of the benchmark and its bytes.
struct Sample {
    Sample() : set(&recorder()) {
        readSet(fullSetBytes(), set);
        G2MemoryStream stream(1 << 16, true);
        G2Archive archive;
        archive.attach(stream, true);
        archive.writeObject(1, set);
        bytes.assign(stream.buffer(), stream.buffer() + stream.size());
    }
    ConfigurationSet set;
    std::vector<std::uint8_t> bytes;
};

const Sample& sample() {
    static const Sample s;
    return s;
}

// ---- the msgpack twin --------------------------------------------------------------

template <class T>
msgpack::object numberAt(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return msgpack::object(v);
}

msgpack::object scalarAt(std::uint8_t kind, const std::uint8_t* p) {
    switch (kind) {
        case G2Archive::BOOL: return msgpack::object(*p != 0);
        case G2Archive::INT8: return numberAt<std::int8_t>(p);
        case G2Archive::UINT8: return numberAt<std::uint8_t>(p);
        case G2Archive::INT16: return numberAt<std::int16_t>(p);
        case G2Archive::UINT16: return numberAt<std::uint16_t>(p);
        case G2Archive::INT32: return numberAt<std::int32_t>(p);
        case G2Archive::UINT32: return numberAt<std::uint32_t>(p);
        case G2Archive::INT64: return numberAt<std::int64_t>(p);
        case G2Archive::UINT64: return numberAt<std::uint64_t>(p);
        case G2Archive::FLOAT32: return numberAt<float>(p);
        case G2Archive::FLOAT64: return numberAt<double>(p);
        default: return msgpack::object();
    }
}

msgpack::object twinOf(const G2TreedArchiveElement& e, msgpack::zone& zone) {
    using E = G2TreedArchiveElement;
    msgpack::object o;
    if (e.kind() == E::PATH || (e.kind() == E::ARRAY && e.childCount() != 0)) {
        o.type = msgpack::type::MAP;
        o.via.map.size = static_cast<std::uint32_t>(e.childCount());
        o.via.map.ptr = static_cast<msgpack::object_kv*>(zone.allocate_align(sizeof(msgpack::object_kv) * e.childCount()));
        for (std::size_t i = 0; i < e.childCount(); ++i) {
            o.via.map.ptr[i].key = msgpack::object(e.child(i)->tag());
            o.via.map.ptr[i].val = twinOf(*e.child(i), zone);
        }
        return o;
    }
    if (e.kind() == E::ARRAY) {
        const std::uint32_t width = E::scalarWidth(e.elementKind());
        const std::uint32_t n = e.elementCount();
        o.type = msgpack::type::ARRAY;
        o.via.array.size = n;
        o.via.array.ptr = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object) * n));
        for (std::uint32_t i = 0; i < n; ++i) o.via.array.ptr[i] = scalarAt(e.elementKind(), e.bytes().data() + i * width);
        return o;
    }
    if (e.kind() == E::BINARY) return msgpack::object(std::vector<char>(e.bytes().begin(), e.bytes().end()), zone);
    if (e.kind() == E::TEXT) return msgpack::object(std::get<G2String>(e.value()).encode(G2Locale::Utf8), zone);
    return std::visit(
        [&](const auto& v) -> msgpack::object {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, G2String>) return msgpack::object(v.encode(G2Locale::Utf8), zone);
            else return msgpack::object(v);
        },
        e.value());
}

// The set's values in msgpack-c's own form, packed.
msgpack::sbuffer twinBytes() {
    G2XmlArchive tree;
    tree.setTakesSecrets(true);
    const_cast<ConfigurationSet&>(sample().set).write(tree);
    msgpack::zone zone;
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, twinOf(*tree.rootElement(), zone));
    return buffer;
}

// ---- the benchmarks -----------------------------------------------------------------

void countSets(benchmark::State& state, std::size_t bytes) {
    state.counters["sets"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void setWrite(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        G2MemoryStream stream(1 << 16, true);
        G2Archive archive;
        archive.attach(stream, true);
        archive.writeObject(1, s.set);
        benchmark::DoNotOptimize(stream.buffer());
        if (stream.size() != s.bytes.size()) {
            state.SkipWithError("the set wrote other bytes");
            break;
        }
    }
    countSets(state, s.bytes.size());
}
BENCHMARK(setWrite);

void setRead(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        ConfigurationSet set(&recorder());
        readSet(s.bytes, set);
        benchmark::DoNotOptimize(&set);
    }
    countSets(state, s.bytes.size());
}
BENCHMARK(setRead);

void msgpackWrite(benchmark::State& state) {
    G2XmlArchive tree;
    tree.setTakesSecrets(true);
    const_cast<ConfigurationSet&>(sample().set).write(tree);
    msgpack::zone zone;
    const msgpack::object twin = twinOf(*tree.rootElement(), zone);
    std::size_t size = 0;
    for (auto _ : state) {
        msgpack::sbuffer buffer(1 << 16);
        msgpack::pack(buffer, twin);
        size = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
    }
    countSets(state, size);
}
BENCHMARK(msgpackWrite);

void msgpackRead(benchmark::State& state) {
    const msgpack::sbuffer buffer = twinBytes();
    for (auto _ : state) {
        msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(handle.get().via.map.ptr);
    }
    countSets(state, buffer.size());
}
BENCHMARK(msgpackRead);

void summary(const OvixBench::SummaryReporter& reporter, const char* what, const char* ours, const char* peer) {
    const double oursRate = reporter.median(ours, "sets");
    const double peerRate = reporter.median(peer, "sets");
    const double ourBytes = reporter.median(ours, "bytes");
    const double peerBytes = reporter.median(peer, "bytes");
    if (oursRate <= 0 || peerRate <= 0 || peerBytes <= 0) return;
    const double peerSameBytes = 1e9 / peerRate * ourBytes / peerBytes;
    std::printf("%s: ours %.0f ns/set (%.0f bytes); msgpack-c %.0f ns/set (%.0f bytes), %.0f ns for the same byte "
                "count; ratio ours/msgpack-c %.2f\n",
                what, 1e9 / oursRate, ourBytes, 1e9 / peerRate, peerBytes, peerSameBytes, 1e9 / oursRate / peerSameBytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides keep their memory instead of handing the heap's top back to
    // the system after every round (see bench/ivlive.cpp).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    summary(reporter, "write", "setWrite", "msgpackWrite");
    summary(reporter, "read", "setRead", "msgpackRead");
    return 0;
}
