#include "settingChecks.h"

#include <cmath>
#include <stdexcept>

namespace orvsimulator {

void refuseSetting(const char* name, const std::string& value) {
    throw std::invalid_argument(std::string("The simulated hardware cannot take the ") + name + " " + value);
}

void finite(const char* name, const double& value) {
    if (!std::isfinite(value)) refuseSetting(name, std::to_string(value));
}

void finiteAndNotNegative(const char* name, const double& value) {
    finite(name, value);
    if (value < 0) refuseSetting(name, std::to_string(value));
}

void refuseUnlessLabelIndex(const char* name, std::int32_t value, std::int32_t labels) {
    if (value >= 0 && value < labels) return;
    const std::string range = labels == 2 ? "0 or 1" : "0 to " + std::to_string(labels - 1);
    refuseSetting(name, std::to_string(value) + " (it takes " + range + ")");
}

}  // namespace orvsimulator
