// Cost of obtaining a log stream after its first use, against a bare
// thread-specific look-up measured in the same run. Prints the ratio of the
// two and the allocations per look-up at the end.
//
// BM_GetLoggerThroughHandle measures getLogger on a node's handle and the
// stream source's own look-up against pthread_getspecific in alternating
// rounds: "handle/bare" (target at most 2) and "source/bare".
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "bench/allocationCounter.h"
#include "bench/alternatingRounds.h"
#include "bench/pvBenchSupport.h"
#include "orv/logStreamGetterImpl.h"
#include "orv/node.h"

namespace {

// Measures a log stream look-up against pthread_getspecific in two ways. One pair of benchmarks
// runs separately on 1 to 8 threads, and a reporter keeps their times so that main can divide them
// once the run is over. A third benchmark interleaves both look-ups with a node handle's getLogger
// on one thread and reports the ratios as counters. The stream source and the thread-specific key
// are function-local statics shared between benchmarks, and first use is done before measuring so
// that set-up stays out of the figures.
class StringStreams : public orv::LogStreamGetterImpl {
public:
    std::ostream* makeLogStream(orv::logLevel_t) override { return new std::ostringstream; }
};

StringStreams& source() {
    static StringStreams streams;
    return streams;
}

// The static initializer creates the key once, even when several benchmark threads arrive
// together. It has no destructor because the values stored under it point to static variables.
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
    // Taken after the warm-up call, so what the first look-up allocates is not counted; the
    // counter is thread-local, so each benchmark thread takes its own start value.
    const long before = t_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(&source().getLogStream(orv::logLevel_t::info));
    setAllocationCounter(state, before);
}

void BM_PthreadGetspecific(benchmark::State& state) {
    static int value = 0;
    // A key's value belongs to one thread, so every benchmark thread has to set it before its
    // loop.
    pthread_setspecific(baselineKey(), &value);
    const long before = t_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(pthread_getspecific(baselineKey()));
    setAllocationCounter(state, before);
}

BENCHMARK(BM_GetLogStream)->ThreadRange(1, 8);
BENCHMARK(BM_PthreadGetspecific)->ThreadRange(1, 8);

void BM_GetLoggerThroughHandle(benchmark::State& state) {
    auto implementation = std::make_shared<orv::NodeImpl>("Logging", orv::genericNode);
    // Has to outlive the rounds, since its destructor deinitializes the root above the node.
    orvbench::BenchTree tree({implementation}, "LogRoot");
    orv::Node node(implementation);
    node.getLogger(orv::logLevel_t::info);  // first use makes the stream
    source().getLogStream(orv::logLevel_t::info);
    static int value = 0;
    pthread_setspecific(baselineKey(), &value);

    const int round = 1000000;
    orvbench::RatioRecorder handleRatio;
    orvbench::RatioRecorder sourceRatio;
    for (auto _ : state) {
        for (int repetition = 0; repetition < 15; ++repetition) {
            const double handle = orvbench::secondsOf([&] {
                for (int n = 0; n < round; ++n) benchmark::DoNotOptimize(&node.getLogger(orv::logLevel_t::info));
            });
            const double streams = orvbench::secondsOf([&] {
                for (int n = 0; n < round; ++n)
                    benchmark::DoNotOptimize(&source().getLogStream(orv::logLevel_t::info));
            });
            const double bare = orvbench::secondsOf([&] {
                for (int n = 0; n < round; ++n) benchmark::DoNotOptimize(pthread_getspecific(baselineKey()));
            });
            // All three times cover the same number of calls, so their quotient is already the
            // ratio per look-up: 4 ms against 2 ms gives 2.
            handleRatio.add(handle / bare);
            sourceRatio.add(streams / bare);
        }
    }
    // With 15 ratios the median is the sorted value at index 7, and the quartiles are those at 4
    // and 11.
    handleRatio.report(state, "handle/bare");
    sourceRatio.report(state, "source/bare");
}
// One iteration already holds all 15 repetitions, so the printed time is that of the whole
// experiment, not of a look-up.
BENCHMARK(BM_GetLoggerThroughHandle)->Iterations(1)->Unit(benchmark::kMillisecond);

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
            // The rest of the name carries the thread count, so "BM_GetLogStream/threads:4" is
            // paired with "BM_PthreadGetspecific/threads:4".
            const auto baseline = m_times.find("BM_PthreadGetspecific" + name.substr(prefix.size()));
            // A command-line filter can leave the baseline out; such an entry is skipped, as is a
            // zero time that could not be divided by.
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
    // Has to follow the run, because the baseline is registered after the benchmark it is compared
    // with.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
