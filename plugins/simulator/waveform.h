// The simulated signal: a sine wave of 1000 counts times the gain, shifted by
// the offset, with a period of 50 samples. Sample n of the endless wave is
// the same on every run, so a channel continues the wave where it stopped.
//
// fillPush writes the samples that one push of a sample type carries (one for
// a scalar type, a block for a vector type), starting at sample `first`, and
// returns how many it wrote. Values beyond the sample type's range are
// clipped, as a converter clips.
//
// Thread safety: the functions hold no state.
#ifndef ORV_PLUGINS_SIMULATOR_WAVEFORM_H
#define ORV_PLUGINS_SIMULATOR_WAVEFORM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvsimulator {

// Samples in one block of a vector channel.
const std::size_t blockSamples = 8;

double waveformSample(std::uint64_t index, double gain, double offset);

std::size_t fillPush(std::uint64_t first, double gain, double offset, std::int32_t* sample);
std::size_t fillPush(std::uint64_t first, double gain, double offset, std::vector<std::int16_t>* block);

// The number of elements one push of the sample type holds.
inline std::uint64_t pushElements(const std::int32_t*) { return 1; }
inline std::uint64_t pushElements(const std::vector<std::int16_t>*) { return blockSamples; }

}  // namespace orvsimulator

#endif
