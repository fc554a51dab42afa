// Cost of obtaining a log stream after its first use, against a bare
// thread-specific look-up measured in the same run. Prints the ratio of the
// two and the allocations per look-up at the end.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "bench/allocationCounter.h"
#include "orv/logStreamGetterImpl.h"

namespace {

class StringStreams : public orv::LogStreamGetterImpl {
public:
    std::ostream* makeLogStream(orv::logLevel_t) override { return new std::ostringstream; }
};

StringStreams& source() {
    static StringStreams streams;
    return streams;
}

pthread_key_t baselineKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, nullptr);
        return made;
    }();
    return key;
}

void setAllocationCounter(benchmark::State& state, long before) {
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(t_allocations - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_GetLogStream(benchmark::State& state) {
    source().getLogStream(orv::logLevel_t::info);  // first use makes the stream
    const long before = t_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(&source().getLogStream(orv::logLevel_t::info));
    setAllocationCounter(state, before);
}

void BM_PthreadGetspecific(benchmark::State& state) {
    static int value = 0;
    pthread_setspecific(baselineKey(), &value);
    const long before = t_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(pthread_getspecific(baselineKey()));
    setAllocationCounter(state, before);
}

BENCHMARK(BM_GetLogStream)->ThreadRange(1, 8);
BENCHMARK(BM_PthreadGetspecific)->ThreadRange(1, 8);

// Keeps the per-look-up times so the ratio can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        for (const auto& entry : m_times) {
            const std::string& name = entry.first;
            const std::string prefix = "BM_GetLogStream";
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const auto baseline = m_times.find("BM_PthreadGetspecific" + name.substr(prefix.size()));
            if (baseline == m_times.end() || baseline->second <= 0) continue;
            std::printf("ratio %s / baseline: %.2f\n", name.c_str(), entry.second / baseline->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
