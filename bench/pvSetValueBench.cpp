// Storing a block. Compare BM_SetValueDoubles with BM_VectorCopyAssignment of
// the same run: setValue makes one copy (target at most 1.5).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/pvBenchSupport.h"
#include "orv/pvVariableInImpl.h"

namespace {

constexpr std::size_t blockSize = 1000000;

void BM_VectorCopyAssignment(benchmark::State& state) {
    const std::vector<double> block(blockSize, 1.5);
    // Sized before the loop, so each assignment copies into storage that is already there and the
    // baseline holds no allocation.
    std::vector<double> target(blockSize);
    for (auto _ : state) {
        target = block;
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the written block as seen elsewhere, so the repeated identical
        // copies cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VectorCopyAssignment);

void BM_SetValueDoubles(benchmark::State& state) {
    auto pv = std::make_shared<orv::PVVariableInImpl<std::vector<double>>>("Block", orv::genericInput);
    // Built outside the timed loop, which keeps the cost of setting up the tree out of the figure.
    orvbench::BenchTree tree({pv});
    const timespec timestamp{1, 0};
    const std::vector<double> block(blockSize, 1.5);
    for (auto _ : state) {
        pv->setValue(timestamp, block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetValueDoubles);

}  // namespace

BENCHMARK_MAIN();
