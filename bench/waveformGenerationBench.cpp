// Cost of pushing generated data through a waveform-generation node.
//
// One 1,000,000-sample block pushed through the node's handle against the same
// block pushed straight into a bare stored input PV at the same depth of the
// tree, both on a binding that drops every value, so what is measured is the
// library's own path. Allocations per push are counted. BM_PushNodeAgainstBare
// runs both in alternating rounds of one run and reports the ratio of their
// median round times (target: at most 1.1) with the spread of the per-round
// ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/allocationCounter.h"
#include "bench/alternatingRounds.h"
#include "bench/pvBenchSupport.h"
#include "orv/node.h"
#include "orv/pvVariableInImpl.h"
#include "orv/waveformGeneration.h"

namespace {

typedef std::vector<double> block_t;
const std::size_t blockSize = 1000000;
const timespec pushTime{1, 0};

void nothing() {}
bool allow(orv::state_t, orv::state_t, orv::state_t) { return true; }
void ignoreDouble(const timespec&, const double&) {}
void ignoreInt(const timespec&, const std::int32_t&) {}

// A bare stored input PV below a plain node, where a generator keeps "Data".
class BarePV {
public:
    BarePV() : m_tree({channel()}) {}
    void push(const block_t& block) { m_data->push(pushTime, block, orv::statusOk); }

private:
    std::shared_ptr<orv::BaseImpl> channel() {
        auto node = std::make_shared<orv::NodeImpl>("Gen", orv::sourceNode);
        node->addChild(m_data);
        return node;
    }
    std::shared_ptr<orv::PVVariableInImpl<block_t>> m_data =
        std::make_shared<orv::PVVariableInImpl<block_t>>("Data", orv::genericInput);
    orvbench::BenchTree m_tree;
};

// A generator as a driver holds it: the public handle.
class Generator {
public:
    Generator() {
        orv::Node(m_root).addChild(m_node);
        m_root->initializeRootNode(nullptr, *m_binding);
    }
    ~Generator() { m_root->deinitializeRootNode(); }
    void push(const block_t& block) { m_node.push(pushTime, block); }

private:
    std::shared_ptr<orvbench::SilentBinding> m_binding = std::make_shared<orvbench::SilentBinding>();
    std::shared_ptr<orv::PortImpl> m_root = std::make_shared<orv::PortImpl>("Node", orv::genericNode);
    orv::WaveformGeneration<block_t> m_node{"Gen",        blockSize,    nothing,      nothing,      nothing,
                                            nothing,      nothing,      allow,        ignoreDouble, ignoreDouble,
                                            ignoreDouble, ignoreDouble, ignoreDouble, ignoreDouble, ignoreDouble,
                                            ignoreDouble, ignoreDouble, ignoreDouble, ignoreInt,    ignoreInt,
                                            ignoreInt,    ignoreInt,    ignoreInt,    0};
};

template <typename Target>
void BM_Push(benchmark::State& state) {
    Target target;
    const block_t block(blockSize, 0.5);
    const long before = t_allocations;
    for (auto _ : state) target.push(block);
    state.counters["allocs/push"] =
        benchmark::Counter(static_cast<double>(t_allocations - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK_TEMPLATE(BM_Push, BarePV)->Name("BM_PushIntoBareInputPV");
BENCHMARK_TEMPLATE(BM_Push, Generator)->Name("BM_PushThroughGenerator");

void BM_PushNodeAgainstBare(benchmark::State& state) {
    BarePV bare;
    Generator generator;
    const block_t block(blockSize, 0.5);
    const int pushes = 20000;
    std::vector<double> bareTimes;
    std::vector<double> nodeTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        // Alternate which goes first, so that neither always runs warm.
        const bool bareFirst = bareTimes.size() % 2 == 0;
        double bareTime = bareFirst ? orvbench::pushSeconds(bare, block, pushes) : 0.0;
        const double nodeTime = orvbench::pushSeconds(generator, block, pushes);
        if (!bareFirst) bareTime = orvbench::pushSeconds(bare, block, pushes);
        bareTimes.push_back(bareTime);
        nodeTimes.push_back(nodeTime);
        ratios.push_back(nodeTime / bareTime);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["node/bare"] = orvbench::median(nodeTimes) / orvbench::median(bareTimes);
    state.counters["ratio min"] = ratios.front();
    state.counters["ratio max"] = ratios.back();
    state.counters["ns/push bare"] = orvbench::median(bareTimes) / pushes * 1e9;
}

BENCHMARK(BM_PushNodeAgainstBare)->Iterations(101);

}  // namespace

BENCHMARK_MAIN();
