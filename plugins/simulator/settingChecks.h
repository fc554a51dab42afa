// The checks with which the simulated hardware refuses a setting it could not
// take. Each throws std::invalid_argument "The simulated hardware cannot take
// the <name> <value>" for a refused value and returns for any other; a write
// delegate calls it before it changes the hardware or a readback, so a
// refused write leaves both as they were.
//
//   SimulatedSetting<orv::DataAcquisition<T>, double> rate("SamplingRate", 1000.0,
//       &orv::DataAcquisition<T>::setSamplingRate, finiteAndNotNegative);
//   labelIndex<2>("Armed", value);        // in a delegate of its own
//
// Thread safety: the checks keep no state.
#ifndef ORV_PLUGINS_SIMULATOR_SETTINGCHECKS_H
#define ORV_PLUGINS_SIMULATOR_SETTINGCHECKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace orvsimulator {

[[noreturn]] void refuseSetting(const char* name, const std::string& value);

// A number the hardware takes: not NaN, not infinite.
void finite(const char* name, const double& value);
// A vector of numbers the hardware takes, each finite; a refusal names the
// first element that is not, by its index from 0.
void finiteElements(const char* name, const std::vector<double>& values);
// A quantity that cannot be negative (a frequency, a rate, a time, ...).
void finiteAndNotNegative(const char* name, const double& value);

// An enumerated setting or a flag: the index of one of its `labels` labels,
// 0 to labels - 1.
void refuseUnlessLabelIndex(const char* name, std::int32_t value, std::int32_t labels);

template <std::int32_t labels>
void labelIndex(const char* name, const std::int32_t& value) {
    refuseUnlessLabelIndex(name, value, labels);
}

}  // namespace orvsimulator

#endif
