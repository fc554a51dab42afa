// A push delivered to many subscribed output PVs, against a hand-written loop
// over a vector of callables that each write the value under a mutex, in
// alternating rounds of one run. "push/loop" is the ratio of the costs per
// receiver (target at most 1.2 at both sizes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/alternatingRounds.h"
#include "bench/pvBenchSupport.h"
#include "core/orvFactoryImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"

namespace {

// What the hand-written loop writes into: a value and its time under a mutex,
// each slot an allocation of its own as each receiver PV is.
struct Slot {
    std::mutex mutex;
    timespec timestamp{0, 0};
    std::int32_t value = 0;
};

void BM_FanOut(benchmark::State& state) {
    const int receivers = static_cast<int>(state.range(0));
    auto source = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Source", orv::genericInput);
    std::vector<std::shared_ptr<orv::BaseImpl>> children{source};
    for (int index = 0; index < receivers; ++index) {
        children.push_back(
            std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Out" + std::to_string(index), orv::genericOutput));
    }
    orvbench::BenchTree tree(children, "FanOut");
    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    for (int index = 0; index < receivers; ++index)
        registry.subscribe("FanOut-Source", "FanOut-Out" + std::to_string(index));

    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::function<void(const timespec&, const std::int32_t&)>> loop;
    for (int index = 0; index < receivers; ++index) {
        slots.emplace_back(new Slot);
        Slot* slot = slots.back().get();
        loop.emplace_back([slot](const timespec& timestamp, const std::int32_t& value) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->timestamp = timestamp;
            slot->value = value;
        });
    }

    const timespec timestamp{1, 0};
    const int pushes = 2000000 / receivers;
    orvbench::RatioRecorder ratio;
    orvbench::RatioRecorder perReceiver;
    for (auto _ : state) {
        for (int repetition = 0; repetition < 15; ++repetition) {
            const double push = orvbench::secondsOf([&] {
                for (std::int32_t n = 0; n < pushes; ++n) source->push(timestamp, n, orv::statusOk);
            });
            const double handWritten = orvbench::secondsOf([&] {
                for (std::int32_t n = 0; n < pushes; ++n)
                    for (const auto& write : loop) write(timestamp, n);
            });
            ratio.add(push / handWritten);
            perReceiver.add(push / pushes / receivers * 1e9);
        }
    }
    ratio.report(state, "push/loop");
    perReceiver.report(state, "ns/receiver");
    for (int index = 0; index < receivers; ++index) registry.unsubscribe("FanOut-Out" + std::to_string(index));
}
BENCHMARK(BM_FanOut)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
