// Cost of an acquisition channel.
//
// Push: one 1,000,000-sample block pushed through an acquisition node's handle
// against the same block pushed straight into a bare stored input PV at the
// same depth of the tree, both on a binding that drops every value, so what is
// measured is the library's own path. Allocations per push are counted.
//
// Build: building and initializing a device of N channels (28 PVs and a state
// machine each) under one port, for N = 100 and N = 10,000, reported per
// channel, with the heap held per channel once the tree is initialized
// ("bytes/channel", target at most 32 KB), the allocations made per channel
// while building and initializing ("allocs/channel") and those still held
// afterwards ("held allocs/channel").
// BM_BuildScaling builds both sizes in alternating rounds of one run and
// reports the ratio of their median times per channel (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "bench/allocationCounter.h"
#include "bench/droppingBinding.h"
#include "bench/alternatingRounds.h"
#include "core/portImpl.h"
#include "definitions/dataAcquisitionImpl.h"
#include "orv/dataAcquisition.h"
#include "orv/pvVariableInImpl.h"

namespace {

typedef std::vector<std::int32_t> block_t;
const std::size_t blockSize = 1000000;

// A driver whose callbacks do nothing.
void nothing() {}
bool allow(orv::state_t, orv::state_t, orv::state_t) { return true; }
void ignoreDouble(const timespec&, const double&) {}
void ignoreInt(const timespec&, const std::int32_t&) {}

orv::DataAcquisitionArgs_t idleDriver() {
    return orv::DataAcquisitionArgs_t(nothing, nothing, nothing, nothing, nothing, allow, ignoreDouble, ignoreDouble,
                                      ignoreDouble, ignoreDouble, ignoreDouble, ignoreInt, ignoreInt, ignoreInt,
                                      ignoreInt, ignoreDouble, 0);
}

void countAllocations(benchmark::State& state, long before) {
    state.counters["allocs/push"] = benchmark::Counter(static_cast<double>(t_allocations - before),
                                                       benchmark::Counter::kAvgIterations);
}

const timespec pushTime{1, 0};

// The baseline: a bare stored input PV at the depth of the node's "Data".
class BarePV {
public:
    void push(const block_t& block) { m_data.push(pushTime, block); }

private:
    orvbench::BareInputPV<block_t> m_data{"Ch", "Data"};
};

// An acquisition channel as a driver holds it: the public handle.
class Channel {
public:
    void push(const block_t& block) { m_channel.handle().push(pushTime, block); }

private:
    orvbench::DroppingTree<orv::DataAcquisition<block_t>> m_channel{"Ch", blockSize, idleDriver()};
};

template <typename Target>
void BM_Push(benchmark::State& state) {
    Target target;
    const block_t block(blockSize, 7);
    const long before = t_allocations;
    for (auto _ : state) target.push(block);
    countAllocations(state, before);
}

BENCHMARK_TEMPLATE(BM_Push, BarePV)->Name("BM_PushIntoBareInputPV");
BENCHMARK_TEMPLATE(BM_Push, Channel)->Name("BM_PushThroughAcquisitionNode");

// Both pushes in alternating rounds of the same run, so that both see the same
// clock speed and caches; reports the ratio of their times.
void BM_PushNodeAgainstBare(benchmark::State& state) {
    BarePV bare;
    Channel channel;
    const block_t block(blockSize, 7);
    const int round = 1000;
    std::chrono::duration<double> bareTime{0};
    std::chrono::duration<double> nodeTime{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < round; ++n) bare.push(block);
        const auto middle = std::chrono::steady_clock::now();
        for (int n = 0; n < round; ++n) channel.push(block);
        nodeTime += std::chrono::steady_clock::now() - middle;
        bareTime += middle - start;
    }
    state.counters["node/bare"] = nodeTime.count() / bareTime.count();
}

BENCHMARK(BM_PushNodeAgainstBare);

void BM_BuildAndInitializeChannels(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    auto binding = std::make_shared<orvbench::DroppingBinding>();
    const orv::DataAcquisitionArgs_t args = idleDriver();
    double bytesPerChannel = 0;
    double allocationsPerChannel = 0;
    double heldPerChannel = 0;

    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t heapBefore = mallinfo2().uordblks;
        const long allocationsBefore = t_allocations;
        const long releasesBefore = t_releases;
        state.ResumeTiming();
        auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
        for (int n = 0; n < channels; ++n) {
            root->addChild(std::make_shared<orv::DataAcquisitionImpl<double>>("Ch" + std::to_string(n), 1, args));
        }
        root->initializeRootNode(nullptr, *binding);
        state.PauseTiming();
        bytesPerChannel = static_cast<double>(mallinfo2().uordblks - heapBefore) / channels;
        const long allocations = t_allocations - allocationsBefore;
        allocationsPerChannel = static_cast<double>(allocations) / channels;
        heldPerChannel = static_cast<double>(allocations - (t_releases - releasesBefore)) / channels;
        binding->destroyDevice("");
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * channels);
    state.counters["bytes/channel"] = bytesPerChannel;
    state.counters["allocs/channel"] = allocationsPerChannel;
    state.counters["held allocs/channel"] = heldPerChannel;
    state.counters["time/channel"] =
        benchmark::Counter(static_cast<double>(channels) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BuildAndInitializeChannels)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Seconds per channel to build and initialize a device of the given size;
// tearing it down is not counted.
double buildTimePerChannel(const std::shared_ptr<orvbench::DroppingBinding>& binding, const orv::DataAcquisitionArgs_t& args,
                           int channels) {
    const auto start = std::chrono::steady_clock::now();
    auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    for (int n = 0; n < channels; ++n) {
        root->addChild(std::make_shared<orv::DataAcquisitionImpl<double>>("Ch" + std::to_string(n), 1, args));
    }
    root->initializeRootNode(nullptr, *binding);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    binding->destroyDevice("");
    return elapsed.count() / channels;
}

void BM_BuildScaling(benchmark::State& state) {
    auto binding = std::make_shared<orvbench::DroppingBinding>();
    const orv::DataAcquisitionArgs_t args = idleDriver();
    std::vector<double> small;
    std::vector<double> large;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) small.push_back(buildTimePerChannel(binding, args, 100));
        large.push_back(buildTimePerChannel(binding, args, 10000));
    }
    state.counters["us/channel@100"] = orvbench::median(small) * 1e6;
    state.counters["us/channel@10000"] = orvbench::median(large) * 1e6;
    state.counters["10000/100"] = orvbench::median(large) / orvbench::median(small);
}

BENCHMARK(BM_BuildScaling)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
