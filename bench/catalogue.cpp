// Building the class of every code of the video-server table once through
// the factory (the sub-factory's OEM code and name), and cloning a product of
// each. There is no outside implementation to run beside it: the last lines
// give ns per product for building and for cloning, from the medians when run
// with --benchmark_repetitions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "SummaryReporter.h"
#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"

namespace {

using namespace Ovix;

std::vector<std::uint32_t> everyCode() {
    std::vector<std::uint32_t> codes;
    for (const G2VideoServerRow& row : videoServerRows()) {
        for (std::uint32_t code = row.first; code <= row.last; ++code) codes.push_back(code);
    }
    return codes;
}

void buildEveryCode(benchmark::State& state) {
    const std::vector<std::uint32_t> codes = everyCode();
    const G2String name(u"unit");
    for (auto _ : state) {
        for (std::uint32_t code : codes) {
            std::unique_ptr<G2ProductInfo> p = createVideoServerModel(code, 1, 0, name);
            benchmark::DoNotOptimize(p.get());
            if (p == nullptr) {
                state.SkipWithError("a code built nothing");
                return;
            }
        }
    }
    state.counters["products"] = benchmark::Counter(static_cast<double>(state.iterations() * codes.size()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(buildEveryCode);

void cloneEveryCode(benchmark::State& state) {
    std::vector<std::unique_ptr<G2ProductInfo>> built;
    for (std::uint32_t code : everyCode()) built.push_back(createVideoServerModel(code, 1, 0, G2String(u"unit")));
    for (auto _ : state) {
        for (const auto& p : built) {
            std::unique_ptr<G2Object> copy = p->clone();
            benchmark::DoNotOptimize(copy.get());
        }
    }
    state.counters["products"] = benchmark::Counter(static_cast<double>(state.iterations() * built.size()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(cloneEveryCode);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OvixBench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double build = reporter.median("buildEveryCode", "products");
    const double clone = reporter.median("cloneEveryCode", "products");
    if (build > 0 && clone > 0) {
        std::printf("catalogue, %zu codes: build %.0f ns per product\n", everyCode().size(), 1e9 / build);
        std::printf("catalogue, %zu codes: clone %.0f ns per product\n", everyCode().size(), 1e9 / clone);
    }
    return 0;
}
