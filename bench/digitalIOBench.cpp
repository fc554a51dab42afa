// Cost of a push through a digital I/O node.
//
// One block of 64 channels pushed through a digital I/O node's handle against
// the same block pushed straight into a bare stored input PV at the same depth
// of the tree, both on a binding that drops every value, so what is measured
// is the library's own path. BM_PushNodeAgainstBare alternates rounds of both
// in one run and reports the median of the per-round ratios with its spread
// (target: at most 1.1); allocations per push are counted (target: none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/allocationCounter.h"
#include "bench/alternatingRounds.h"
#include "bench/droppingBinding.h"
#include "core/portImpl.h"
#include "orv/digitalIO.h"
#include "orv/pvVariableInImpl.h"

namespace {

typedef std::vector<std::int8_t> block_t;
const std::size_t blockSize = 64;
const timespec pushTime{1, 0};

void nothing() {}
bool allow(orv::state_t, orv::state_t, orv::state_t) { return true; }
void ignoreBits(const timespec&, const std::vector<bool>&) {}
void ignoreDouble(const timespec&, const double&) {}

// The baseline: a bare stored input PV at the depth of the node's "DataIn".
class BarePV {
public:
    void push(const block_t& block) { m_data.push(pushTime, block); }

private:
    orvbench::BareInputPV<block_t> m_data{"N", "DataIn"};
};

// A digital I/O node as a driver holds it: the public handle.
class DigitalNode {
public:
    void push(const block_t& block) { m_node.handle().push(pushTime, block); }

private:
    orvbench::DroppingTree<orv::DigitalIO<block_t>> m_node{
        "N", blockSize, nothing, nothing, nothing, nothing, nothing, allow, ignoreBits, ignoreDouble, ignoreDouble,
        ignoreBits, 0};
};

template <typename Target>
void BM_Push(benchmark::State& state) {
    Target target;
    const block_t block(blockSize, 1);
    const long before = t_allocations;
    for (auto _ : state) target.push(block);
    state.counters["allocs/push"] =
        benchmark::Counter(static_cast<double>(t_allocations - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK_TEMPLATE(BM_Push, BarePV)->Name("BM_PushIntoBareInputPV");
BENCHMARK_TEMPLATE(BM_Push, DigitalNode)->Name("BM_PushThroughDigitalIONode");

// Both pushes in alternating rounds of the same run, so that both see the same
// clock speed and caches; the order within a pair alternates too.
void BM_PushNodeAgainstBare(benchmark::State& state) {
    BarePV bare;
    DigitalNode node;
    const block_t block(blockSize, 1);
    const int pushes = 20000;
    std::vector<double> ratios;
    long allocations = 0;
    for (auto _ : state) {
        const bool bareFirst = ratios.size() % 2 == 0;
        const double first = bareFirst ? orvbench::pushSeconds(bare, block, pushes) : orvbench::pushSeconds(node, block, pushes);
        const long before = t_allocations;
        const double second = bareFirst ? orvbench::pushSeconds(node, block, pushes) : orvbench::pushSeconds(bare, block, pushes);
        if (bareFirst) allocations += t_allocations - before;
        ratios.push_back(bareFirst ? second / first : first / second);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["node/bare"] = ratios[ratios.size() / 2];
    state.counters["p10"] = ratios[ratios.size() / 10];
    state.counters["p90"] = ratios[ratios.size() * 9 / 10];
    state.counters["allocs/node push"] = static_cast<double>(allocations);
}

BENCHMARK(BM_PushNodeAgainstBare)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
