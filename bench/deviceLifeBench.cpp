// What a device's life costs: create and destroy cycles on the in-memory
// binding, through the exported interface as an out-of-tree driver uses it.
//
// - "Port": a port with a state machine, 10 stored input PVs and 10 delegate
//   output PVs, destroyed from outside and from inside one of its own writers,
//   on a binding that keeps the commands it is given and drops the rest, so
//   that the library's own part is what is measured.
// - "Simulator": the simulator plug-in with 64 channels, loaded by the
//   library's own search, on the in-memory binding.
//
// Each reports the heap allocations per cycle and the bytes the process holds
// at the peak of a cycle, above what it held before the first. Compare two
// builds by running both on one machine (instructions: valgrind
// --tool=callgrind with --benchmark_min_time set the same for both).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "droppingBinding.h"
#include "memoryControlSystem.h"
#include "orv/orv.h"

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long> g_bytesHeld{0};
std::atomic<long> g_peakBytes{0};

void* allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const long held = g_bytesHeld.fetch_add(static_cast<long>(malloc_usable_size(memory)), std::memory_order_relaxed) +
                      static_cast<long>(malloc_usable_size(memory));
    long peak = g_peakBytes.load(std::memory_order_relaxed);
    while (held > peak && !g_peakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory == nullptr) return;
    g_bytesHeld.fetch_sub(static_cast<long>(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }

namespace {

constexpr int kPVs = 10;

// The port device: its writers do nothing but "Leave", which destroys it.
struct PortDevice {
    PortDevice(orv::Factory& factory, const std::string& name)
        : root(name, orv::genericNode),
          machine(false, [] {}, [] {}, [] {}, [] {}, [] {},
                  [](orv::state_t, orv::state_t, orv::state_t) { return true; }, 0),
          leave("Leave", [factory, name](const timespec&, const std::int32_t&) {
              orv::Factory(factory).destroyDevice(name);
          }) {
        orv::Node control = root.addChild(orv::Node("Control", orv::genericNode));
        control.addStateMachine(machine);
        for (int index = 0; index < kPVs; ++index) {
            readbacks.emplace_back("Readback" + std::to_string(index));
            root.addPV(readbacks.back());
            settings.emplace_back("Setting" + std::to_string(index), [](const timespec&, const double&) {});
            root.addPV(settings.back());
        }
        root.addPV(leave);
    }

    orv::Port root;
    orv::StateMachine machine;
    std::vector<orv::PVVariableIn<double>> readbacks;
    std::vector<orv::PVDelegateOut<double>> settings;
    orv::PVDelegateOut<std::int32_t> leave;
};

// Keeps every command handler until the object's commands are withdrawn, as
// a binding does.
class CommandKeepingBinding : public orvbench::DroppingBinding {
public:
    void publishCommand(orv::BaseImpl& object, const std::string&, const std::string&, std::uint64_t,
                        commandHandler_t handler) override {
        m_commands[&object].push_back(std::move(handler));
    }
    void withdrawCommands(orv::BaseImpl& object) override { m_commands.erase(&object); }

private:
    std::map<const orv::BaseImpl*, std::vector<commandHandler_t>> m_commands;
};

void registerPortDriver() {
    static const bool registered = [] {
        orv::Factory::registerDriver(
            "BenchPort",
            [](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>&) -> void* {
                auto* device = new PortDevice(factory, name);
                try {
                    device->root.initialize(device, factory);
                } catch (...) {
                    delete device;
                    throw;
                }
                return device;
            },
            [](void* device) { delete static_cast<PortDevice*>(device); });
        return true;
    }();
    (void)registered;
}

// One cycle, out of line so that callgrind can count it alone:
//   valgrind --tool=callgrind --toggle-collect='*runCycle*' deviceLifeBench
// gives the instructions of all cycles, and the run prints their number.
long g_cycles = 0;
__attribute__((noinline)) void runCycle(const std::function<void()>& cycle) {
    ++g_cycles;
    cycle();
}

// Runs the cycle and reports allocations per cycle and the peak held.
void measureCycles(benchmark::State& state, const std::function<void()>& cycle) {
    cycle();  // the first one builds what stays: the registry, the drivers
    const long heldBefore = g_bytesHeld.load();
    g_peakBytes.store(heldBefore);
    const long allocationsBefore = g_allocations.load();
    for (auto _ : state) runCycle(cycle);
    state.counters["allocs/cycle"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - allocationsBefore),
                           benchmark::Counter::kAvgIterations);
    state.counters["peak heap bytes"] = static_cast<double>(g_peakBytes.load() - heldBefore);
}

void BM_PortCreateAndDestroy(benchmark::State& state) {
    registerPortDriver();
    auto binding = std::make_shared<CommandKeepingBinding>();
    orv::Factory factory(binding);
    measureCycles(state, [&] {
        factory.createDevice("BenchPort", "p0", {});
        factory.destroyDevice("p0");
    });
    binding->preDelete();
}
BENCHMARK(BM_PortCreateAndDestroy);

void BM_PortCreateAndDestroyFromItsOwnWriter(benchmark::State& state) {
    registerPortDriver();
    auto binding = std::make_shared<CommandKeepingBinding>();
    orv::Factory factory(binding);
    measureCycles(state, [&] {
        auto* device = static_cast<PortDevice*>(factory.createDevice("BenchPort", "p0", {}));
        device->leave.write(timespec{1, 0}, 1);
    });
    binding->preDelete();
}
BENCHMARK(BM_PortCreateAndDestroyFromItsOwnWriter);

void BM_SimulatorCreateAndDestroy(benchmark::State& state) {
    auto binding = std::make_shared<orvmemory::MemoryControlSystem>();
    orv::Factory factory(binding);
    measureCycles(state, [&] {
        factory.createDevice("Simulator", "sim0", {{"channels", "64"}});
        factory.destroyDevice("sim0");
    });
    binding->preDelete();
}
BENCHMARK(BM_SimulatorCreateAndDestroy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The library searches the simulator's folder only.
    setenv("ORV_DEVICES", ORV_BENCH_DEVICES_DIR, 1);
    for (const char* variable : {"LD_LIBRARY_PATH", "ORV_CONTROL_SYSTEMS", "ORV_PLUGIN_PATH"}) unsetenv(variable);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "cycles measured: %ld\n", g_cycles);
    return 0;
}
