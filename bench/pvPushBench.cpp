// Push costs. Compare each figure with its baseline from the same run:
//   BM_PushInt32 / BM_LockAndVirtualCall        (target at most 2)
//   BM_PushDoubles/1000000 / BM_PushDoubles/1   (no copy on the push path: near 1)
// and, measured in alternating rounds of one benchmark:
//   BM_PushAgainstLock: "push/lock", a scalar push with no links against one
//     recursive-mutex lock plus one virtual call (target at most 1.5)
//   BM_PushFromThreads/N: "1port/Nports", N threads each pushing into its own
//     PV, all under one port, against one port per thread (target at most 1.3)
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/alternatingRounds.h"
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

typedef orv::PVVariableInImpl<std::int32_t> scalarPV_t;

const int repetitions = 15;

void BM_PushAgainstLock(benchmark::State& state) {
    auto pv = std::make_shared<scalarPV_t>("Value", orv::genericInput);
    orvbench::BenchTree tree({pv});
    std::recursive_mutex mutex;
    std::unique_ptr<Target> target(new EmptyTarget);
    Target* volatile opaque = target.get();
    const timespec timestamp{1, 0};
    const std::int32_t value = 7;
    const int round = 200000;
    orvbench::RatioRecorder ratio;
    orvbench::RatioRecorder pushTime;
    for (auto _ : state) {
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            const double push = orvbench::secondsOf([&] {
                for (int n = 0; n < round; ++n) pv->push(timestamp, value, orv::statusOk);
            });
            const double lock = orvbench::secondsOf([&] {
                for (int n = 0; n < round; ++n) {
                    mutex.lock();
                    opaque->call(value);
                    mutex.unlock();
                }
            });
            ratio.add(push / lock);
            pushTime.add(push / round * 1e9);
        }
    }
    ratio.report(state, "push/lock");
    pushTime.report(state, "ns/push");
}
BENCHMARK(BM_PushAgainstLock)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seconds for every thread to push `count` values into its own PV, from a
// common start.
double pushConcurrently(const std::vector<std::shared_ptr<scalarPV_t>>& pvs, int count) {
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (const auto& pv : pvs) {
        threads.emplace_back([&go, pv, count] {
            const timespec timestamp{1, 0};
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (std::int32_t n = 0; n < count; ++n) pv->push(timestamp, n, orv::statusOk);
        });
    }
    return orvbench::secondsOf([&] {
        go.store(true, std::memory_order_release);
        for (std::thread& thread : threads) thread.join();
    });
}

void BM_PushFromThreads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    std::vector<std::shared_ptr<scalarPV_t>> shared;
    std::vector<std::shared_ptr<orv::BaseImpl>> sharedChildren;
    std::vector<std::shared_ptr<scalarPV_t>> separate;
    std::vector<std::unique_ptr<orvbench::BenchTree>> separateTrees;
    for (int index = 0; index < threads; ++index) {
        shared.push_back(std::make_shared<scalarPV_t>("Value" + std::to_string(index), orv::genericInput));
        sharedChildren.push_back(shared.back());
        separate.push_back(std::make_shared<scalarPV_t>("Value", orv::genericInput));
        separateTrees.emplace_back(new orvbench::BenchTree({separate.back()}, "Port" + std::to_string(index)));
    }
    orvbench::BenchTree sharedTree(sharedChildren);

    const int count = 200000;
    orvbench::RatioRecorder ratio;
    for (auto _ : state) {
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            // The order alternates too, so neither always runs first.
            double onePort = 0;
            double ownPorts = 0;
            if (repetition % 2 == 0) {
                onePort = pushConcurrently(shared, count);
                ownPorts = pushConcurrently(separate, count);
            } else {
                ownPorts = pushConcurrently(separate, count);
                onePort = pushConcurrently(shared, count);
            }
            ratio.add(onePort / ownPorts);
        }
    }
    ratio.report(state, "1port/Nports");
}
BENCHMARK(BM_PushFromThreads)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
