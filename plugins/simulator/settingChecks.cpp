#include "settingChecks.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace orvsimulator {

namespace {

// The number as the user typed it: the shortest text that reads back the same
// ("-5", "0.1", "nan"), not a fixed six decimals.
std::string shownNumber(double value) {
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

void refuseSetting(const char* name, const std::string& value) {
    throw std::invalid_argument(std::string("The simulated hardware cannot take the ") + name + " " + value);
}

void finite(const char* name, const double& value) {
    if (!std::isfinite(value)) refuseSetting(name, shownNumber(value));
}

void finiteElements(const char* name, const std::vector<double>& values) {
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (!std::isfinite(values[index])) {
            refuseSetting(name, "element " + std::to_string(index) + ", " + shownNumber(values[index]));
        }
    }
}

void finiteAndNotNegative(const char* name, const double& value) {
    finite(name, value);
    if (value < 0) refuseSetting(name, shownNumber(value));
}

void refuseUnlessLabelIndex(const char* name, std::int32_t value, std::int32_t labels) {
    if (value >= 0 && value < labels) return;
    const std::string range = labels == 2 ? "0 or 1" : "0 to " + std::to_string(labels - 1);
    refuseSetting(name, std::to_string(value) + " (it takes " + range + ")");
}

}  // namespace orvsimulator
