// State changes with children: a node whose state machine goes from OFF to ON
// and back, with 10, 100 and 1,000 child nodes whose machines follow it, every
// callback a no-op. The three sizes run in alternating rounds of one run;
// "1000/100" is the cost per child at 1,000 children against that at 100
// (target at most 1.2). "allocs/child" counts the allocations per child and
// round trip with the log level at its default (warning), where no message of
// a successful transition is written.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/allocationCounter.h"
#include "bench/alternatingRounds.h"
#include "bench/pvBenchSupport.h"
#include "core/nodeImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace {

void nothing() {}
bool allow(orv::state_t, orv::state_t, orv::state_t) { return true; }

std::shared_ptr<orv::StateMachineImpl> idleMachine() {
    return std::make_shared<orv::StateMachineImpl>(false, nothing, nothing, nothing, nothing, nothing, allow,
                                                   orv::RUNNING);
}

// A root node with a machine and `children` child nodes with a machine each.
class Family {
public:
    explicit Family(int children) : m_children(children), m_machine(idleMachine()) {
        std::vector<std::shared_ptr<orv::BaseImpl>> nodes{m_machine};
        for (int index = 0; index < children; ++index) {
            auto child = std::make_shared<orv::NodeImpl>("Child" + std::to_string(index), orv::genericNode);
            child->addChild(idleMachine());
            nodes.push_back(child);
        }
        m_tree.reset(new orvbench::BenchTree(nodes, "Family" + std::to_string(children)));
    }

    // Seconds per child of `count` round trips OFF -> ON -> OFF.
    double roundTrips(int count) {
        const double seconds = orvbench::secondsOf([&] {
            for (int n = 0; n < count; ++n) {
                m_machine->setState(orv::ON);
                m_machine->setState(orv::OFF);
            }
        });
        return seconds / count / m_children;
    }

    int children() const { return m_children; }

private:
    int m_children;
    std::shared_ptr<orv::StateMachineImpl> m_machine;
    std::unique_ptr<orvbench::BenchTree> m_tree;
};

void BM_StateChangesWithChildren(benchmark::State& state) {
    std::vector<std::unique_ptr<Family>> families;
    for (int children : {10, 100, 1000}) families.emplace_back(new Family(children));

    std::vector<orvbench::RatioRecorder> perChild(families.size());
    orvbench::RatioRecorder scaling;
    for (auto _ : state) {
        for (int repetition = 0; repetition < 15; ++repetition) {
            std::vector<double> seconds;
            for (const auto& family : families) seconds.push_back(family->roundTrips(20000 / family->children()));
            for (std::size_t index = 0; index < families.size(); ++index) perChild[index].add(seconds[index] * 1e9);
            scaling.add(seconds[2] / seconds[1]);
        }
    }
    for (std::size_t index = 0; index < families.size(); ++index)
        perChild[index].report(state, "ns/child@" + std::to_string(families[index]->children()));
    scaling.report(state, "1000/100");

    const long before = t_allocations;
    const int trips = 10;
    families[1]->roundTrips(trips);
    state.counters["allocs/child"] = static_cast<double>(t_allocations - before) / trips / 100;
}
BENCHMARK(BM_StateChangesWithChildren)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
