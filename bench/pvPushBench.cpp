// Push costs. Compare each figure with its baseline from the same run:
//   BM_PushInt32 / BM_LockAndVirtualCall        (target at most 2)
//   BM_PushDoubles/1000000 / BM_PushDoubles/1   (no copy on the push path: near 1)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/pvBenchSupport.h"
#include "orv/pvVariableInImpl.h"

namespace {

struct Target {
    virtual ~Target() = default;
    virtual void call(const std::int32_t& value) = 0;
};

struct EmptyTarget : Target {
    void call(const std::int32_t&) override {}
};

// One uncontended recursive-mutex lock and unlock and one virtual call.
void BM_LockAndVirtualCall(benchmark::State& state) {
    std::recursive_mutex mutex;
    std::unique_ptr<Target> target(new EmptyTarget);
    Target* volatile opaque = target.get();
    const std::int32_t value = 7;
    for (auto _ : state) {
        mutex.lock();
        opaque->call(value);
        mutex.unlock();
    }
}
BENCHMARK(BM_LockAndVirtualCall);

// A scalar push with decimation 1, no receivers and a binding that drops it.
void BM_PushInt32(benchmark::State& state) {
    auto pv = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Value", orv::genericInput);
    orvbench::BenchTree tree({pv});
    const timespec timestamp{1, 0};
    const std::int32_t value = 7;
    for (auto _ : state) pv->push(timestamp, value, orv::statusOk);
}
BENCHMARK(BM_PushInt32);

// The part of a push spent asking for the port (every push does it first).
void BM_GetPort(benchmark::State& state) {
    auto pv = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Value", orv::genericInput);
    orvbench::BenchTree tree({pv});
    for (auto _ : state) benchmark::DoNotOptimize(pv->getPort());
}
BENCHMARK(BM_GetPort);

void BM_PushDoubles(benchmark::State& state) {
    auto pv = std::make_shared<orv::PVVariableInImpl<std::vector<double>>>("Block", orv::genericInput);
    orvbench::BenchTree tree({pv});
    const timespec timestamp{1, 0};
    const std::vector<double> block(static_cast<std::size_t>(state.range(0)), 1.5);
    for (auto _ : state) pv->push(timestamp, block, orv::statusOk);
}
BENCHMARK(BM_PushDoubles)->Arg(1)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
