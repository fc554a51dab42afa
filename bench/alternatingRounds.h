// Comparing two measurements on a loaded machine: both run in alternating
// rounds of one process, so that they see the same clock speed, caches and
// neighbours, and each repetition gives one ratio. The median of the ratios is
// the figure; the quartiles show its spread.
//
//   orvbench::RatioRecorder ratio;
//   for (int repetition = 0; repetition < 15; ++repetition)
//       ratio.add(orvbench::secondsOf(measured) / orvbench::secondsOf(baseline));
//   ratio.report(state, "1port/Nports");
#ifndef ORV_BENCH_ALTERNATINGROUNDS_H
#define ORV_BENCH_ALTERNATINGROUNDS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orvbench {

// The value at fraction `at` (0 to 1) of the sorted values.
inline double quantile(std::vector<double> values, double at) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(at * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

inline double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// Seconds taken by one call of the round.
template <typename Round>
double secondsOf(Round&& round) {
    const auto start = std::chrono::steady_clock::now();
    round();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Seconds taken by `pushes` pushes of the block into the target (anything
// with push(block)).
template <typename Target, typename Block>
double pushSeconds(Target& target, const Block& block, int pushes) {
    return secondsOf([&] {
        for (int n = 0; n < pushes; ++n) target.push(block);
    });
}

// The values of one measured quantity over the repetitions.
class RatioRecorder {
public:
    void add(double value) { m_values.push_back(value); }

    // Sets "<name>" to the median and "<name> q1" / "<name> q3" to the
    // quartiles of the values added so far.
    void report(benchmark::State& state, const std::string& name) const {
        state.counters[name] = median(m_values);
        state.counters[name + " q1"] = quantile(m_values, 0.25);
        state.counters[name + " q3"] = quantile(m_values, 0.75);
    }

    double medianValue() const { return median(m_values); }

private:
    std::vector<double> m_values;
};

}  // namespace orvbench

#endif
