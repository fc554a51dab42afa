// Subscribing by name with many registered PVs. Compare the per-call cost of
// BM_SubscribeByName/100000 with BM_SubscribeByName/1000 of the same run: the
// look-ups are logarithmic (target: ratio at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/orvFactoryImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"

namespace {

void BM_SubscribeByName(benchmark::State& state) {
    const std::size_t registered = static_cast<std::size_t>(state.range(0));
    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();

    // Unlinked PVs keep their component name as full name: register them as
    // they are, without a tree.
    std::vector<std::shared_ptr<orv::PVVariableInImpl<std::int32_t>>> inputs;
    std::vector<std::string> names;
    for (std::size_t index = 0; index < registered; ++index) {
        names.push_back("Bench-Channel" + std::to_string(index) + "-Data");
        inputs.push_back(std::make_shared<orv::PVVariableInImpl<std::int32_t>>(names.back(), orv::genericInput));
    }
    for (const auto& input : inputs) registry.registerInputPV(input.get());
    auto output = std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Bench-Sink", orv::genericOutput);
    registry.registerOutputPV(output.get());

    // The same number of distinct sources in both runs, spread over the map.
    std::vector<std::string> sources;
    std::mt19937 random(1);
    std::uniform_int_distribution<std::size_t> pick(0, registered - 1);
    for (int index = 0; index < 512; ++index) sources.push_back(names[pick(random)]);

    std::size_t next = 0;
    for (auto _ : state) {
        registry.subscribe(sources[next], "Bench-Sink");
        next = (next + 1) % sources.size();
    }

    registry.deregisterOutputPV(output.get());
    for (const auto& input : inputs) registry.deregisterInputPV(input.get());
}
BENCHMARK(BM_SubscribeByName)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
