/*
 * Computes a sine wave from the sample number alone, then rounds and clips it to the integer type
 * of the channel, one sample or one block per push.
 */
#include "waveform.h"

#include <cmath>
#include <limits>

namespace orvsimulator {

namespace {

const double amplitude = 1000.0;
const std::uint64_t periodSamples = 50;
const double pi = 3.14159265358979323846;

template <typename Sample>
Sample clipped(double value) {
    // The bounds are compared as doubles before the cast, which would be undefined for a value out
    // of range. With 16-bit samples 39921.0 becomes 32767.
    const double lowest = static_cast<double>(std::numeric_limits<Sample>::min());
    const double highest = static_cast<double>(std::numeric_limits<Sample>::max());
    // NaN (a NaN gain or offset) reads as 0 rather than as an undefined cast.
    if (std::isnan(value)) return 0;
    if (value <= lowest) return std::numeric_limits<Sample>::min();
    if (value >= highest) return std::numeric_limits<Sample>::max();
    return static_cast<Sample>(std::lround(value));
}

}  // namespace

double waveformSample(std::uint64_t index, double gain, double offset) {
    // Reducing the index first keeps the phase exact for large indexes. Index 60 counts as 10, so
    // gain 2 and offset 5 give 5 + 2000 * 0.951, about 1907.
    const double phase = 2.0 * pi * static_cast<double>(index % periodSamples) / static_cast<double>(periodSamples);
    return offset + gain * amplitude * std::sin(phase);
}

std::size_t fillPush(std::uint64_t first, double gain, double offset, std::int32_t* sample) {
    *sample = clipped<std::int32_t>(waveformSample(first, gain, offset));
    return 1;
}

std::size_t fillPush(std::uint64_t first, double gain, double offset, std::vector<std::int16_t>* block) {
    block->resize(blockSamples);
    for (std::size_t index = 0; index < blockSamples; ++index) {
        (*block)[index] = clipped<std::int16_t>(waveformSample(first + index, gain, offset));
    }
    return blockSamples;
}

}  // namespace orvsimulator
