// Cost of one multiplexing trigger.
//
// One trigger of a multiplexer with 64 channels of 4,096 samples each (N =
// 4,096), written to "Trigger" as a client does, against the same work done
// by hand on bare PVs at the same depth of a tree: each channel's vector
// copied once out of its PV, its first N samples appended to a block reserved
// once at its final size, the block stored in an input PV and pushed. Both
// run on a binding that drops every value, in alternating rounds of one run;
// the ratio of their median times per round is reported with the spread of
// the per-round ratios, and the allocations per trigger of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocationCounter.h"
#include "bench/pvBenchSupport.h"
#include "definitions/dataMultiplexingImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"

namespace {

typedef std::vector<double> samples_t;
const std::size_t numChannels = 64;
const std::size_t samplesPerChannel = 4096;
const timespec writeTime{1, 0};

samples_t channelData(std::size_t k) {
    samples_t samples(samplesPerChannel);
    for (std::size_t j = 0; j < samples.size(); ++j) samples[j] = static_cast<double>(k * samplesPerChannel + j);
    return samples;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// A running multiplexer "Mux" below a port, its channels filled.
class Multiplexer {
public:
    Multiplexer() {
        m_root->addChild(m_node);
        m_root->initializeRootNode(nullptr, *m_binding);
        for (std::size_t k = 0; k < numChannels; ++k) child("DataIn_" + std::to_string(k)).write(writeTime, channelData(k));
        m_node->setState(orv::ON);
        m_node->setSamplesPerChannel(writeTime, static_cast<std::int32_t>(samplesPerChannel));
        m_node->setState(orv::RUNNING);
    }
    ~Multiplexer() { m_root->deinitializeRootNode(); }

    void trigger() { child("Trigger").write(writeTime, std::int32_t{1}); }
    std::size_t outputSize() const {
        timespec t{};
        samples_t out;
        child("DataOut_0").read(&t, &out);
        return out.size();
    }

private:
    orv::PVBaseImpl& child(const std::string& name) const {
        return dynamic_cast<orv::PVBaseImpl&>(*m_node->getChildren().at(name));
    }

    std::shared_ptr<orvbench::SilentBinding> m_binding = std::make_shared<orvbench::SilentBinding>();
    std::shared_ptr<orv::PortImpl> m_root = std::make_shared<orv::PortImpl>("Bench", orv::genericNode);
    std::shared_ptr<orv::DataMultiplexingImpl<samples_t>> m_node =
        std::make_shared<orv::DataMultiplexingImpl<samples_t>>("Mux", numChannels);
};

// The same PVs, without the node, and the trigger's work written out.
class ByHand {
public:
    ByHand() {
        auto node = std::make_shared<orv::NodeImpl>("Mux", orv::sourceNode);
        for (std::size_t k = 0; k < numChannels; ++k) {
            m_channels.push_back(
                std::make_shared<orv::PVVariableOutImpl<samples_t>>("DataIn_" + std::to_string(k), orv::genericOutput));
            m_channels.back()->write(writeTime, channelData(k));
            node->addChild(m_channels.back());
        }
        node->addChild(m_output);
        m_root->addChild(node);
        m_root->initializeRootNode(nullptr, *m_binding);
    }
    ~ByHand() { m_root->deinitializeRootNode(); }

    void trigger() {
        samples_t block;
        block.reserve(samplesPerChannel * numChannels);
        for (const auto& channel : m_channels) {
            const samples_t samples = channel->getValue();
            block.insert(block.end(), samples.begin(), samples.begin() + samplesPerChannel);
        }
        m_output->setValue(now(), block);
        m_output->push(now(), block, orv::statusOk);
    }

private:
    std::shared_ptr<orvbench::SilentBinding> m_binding = std::make_shared<orvbench::SilentBinding>();
    std::shared_ptr<orv::PortImpl> m_root = std::make_shared<orv::PortImpl>("Hand", orv::genericNode);
    std::vector<std::shared_ptr<orv::PVVariableOutImpl<samples_t>>> m_channels;
    std::shared_ptr<orv::PVVariableInImpl<samples_t>> m_output =
        std::make_shared<orv::PVVariableInImpl<samples_t>>("DataOut_0", orv::genericInput);
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Target>
double timeRound(Target& target, int triggers, long* allocations) {
    const long before = t_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < triggers; ++n) target.trigger();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    *allocations = (t_allocations - before) / triggers;
    return elapsed.count() / triggers;
}

void BM_MultiplexAgainstByHand(benchmark::State& state) {
    Multiplexer node;
    ByHand byHand;
    node.trigger();  // both outputs hold a block of the final size from here on
    byHand.trigger();
    if (node.outputSize() != samplesPerChannel * numChannels) state.SkipWithError("the node built no block");

    const int triggersPerRound = 20;
    std::vector<double> nodeTimes;
    std::vector<double> handTimes;
    std::vector<double> ratios;
    long nodeAllocations = 0;
    long handAllocations = 0;
    for (auto _ : state) {
        const double hand = timeRound(byHand, triggersPerRound, &handAllocations);
        const double mux = timeRound(node, triggersPerRound, &nodeAllocations);
        handTimes.push_back(hand);
        nodeTimes.push_back(mux);
        ratios.push_back(mux / hand);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["us/trigger node"] = median(nodeTimes) * 1e6;
    state.counters["us/trigger by hand"] = median(handTimes) * 1e6;
    state.counters["node/by hand"] = median(nodeTimes) / median(handTimes);
    state.counters["ratio p10"] = ratios[ratios.size() / 10];
    state.counters["ratio p90"] = ratios[ratios.size() * 9 / 10];
    state.counters["allocs node"] = static_cast<double>(nodeAllocations);
    state.counters["allocs by hand"] = static_cast<double>(handAllocations);
}

BENCHMARK(BM_MultiplexAgainstByHand)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
