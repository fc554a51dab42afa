// orvsimulator::GeneratorChannel: one simulated arbitrary-waveform generator
// channel, an orv::WaveformGeneration node of double blocks over a simulated
// converter that outputs 1000 samples per second.
//
// Each setting a client writes is applied to the simulated hardware and
// echoed through the node's setter into its readback ("Amplitude" into
// "Amplitude_RBV", ...). The hardware refuses, through the write delegate and
// with the readback unchanged, what it cannot take: a NaN or infinite number,
// a negative frequency, update rate, duty cycle, bandwidth or resolution, an
// enumerated value without a label. The read delegates report the hardware's
// current settings. A client loads one period of the waveform into
// "DataAWG"; starting refuses one that holds a NaN or infinite sample. Starting the channel starts a thread that, every 5 ms, generates
// the next block of generatorBlockSamples samples, the loaded period played at
// "Frequency" and scaled by "Amplitude", pushes it through "Data" and
// publishes the number of blocks since the channel was created in
// "NumberOfPushedDataBlocks"; stopping it ends and joins that thread. With
// nothing loaded the output is 0.
//
//   GeneratorChannel generator("Generator");
//   root.addNode(generator.node());
//   ...                                    // tree initialized
//   generator.publishSettings();
//
// Thread safety: the delegates and callbacks may run on any thread; the
// channel is destroyed after its tree was deinitialized, and stops its
// thread first.
#ifndef ORV_PLUGINS_SIMULATOR_GENERATORCHANNEL_H
#define ORV_PLUGINS_SIMULATOR_GENERATORCHANNEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orv/waveformGeneration.h"
#include "periodicTask.h"
#include "simulatedSetting.h"

namespace orvsimulator {

// Samples in one generated block.
const std::size_t generatorBlockSamples = 8;
// Samples per second of the simulated converter.
const double generatorSampleRate = 1000.0;

// Samples `first` ... of the endless output: `period` (one period of the
// waveform, resampled by holding each sample) repeated `frequency` times a
// second, times `amplitude`. An empty period, or a frequency or amplitude
// that is not finite, gives 0.
void generateBlock(std::uint64_t first, const std::vector<double>& period, double frequency, double amplitude,
                   std::vector<double>* block);

class GeneratorChannel {
public:
    typedef orv::WaveformGeneration<std::vector<double>> node_t;

    explicit GeneratorChannel(const std::string& name);
    ~GeneratorChannel();

    GeneratorChannel(const GeneratorChannel&) = delete;
    GeneratorChannel& operator=(const GeneratorChannel&) = delete;

    node_t& node() { return m_node; }

    // Stores and publishes the readbacks of the hardware's initial settings;
    // needs the initialized tree.
    void publishSettings();

private:
    template <typename V>
    using Setting = SimulatedSetting<node_t, V>;

    orv::WaveformGenerationArgs_t<std::vector<double>> makeArgs();
    void generateOne();

    Setting<double> m_frequency;
    Setting<double> m_refFrequency;
    Setting<double> m_amplitude;
    Setting<double> m_phase;
    Setting<double> m_updateRate;
    Setting<double> m_dutyCycle;
    Setting<double> m_gain;
    Setting<double> m_offset;
    Setting<double> m_bandwidth;
    Setting<double> m_resolution;
    Setting<std::int32_t> m_impedance;
    Setting<std::int32_t> m_coupling;
    Setting<std::int32_t> m_signalRefType;
    Setting<std::int32_t> m_signalType;
    Setting<std::int32_t> m_ground;

    // Touched by the generation thread only; one run ends before the next
    // begins.
    std::uint64_t m_nextSample = 0;
    std::uint64_t m_pushes = 0;
    std::vector<double> m_block;

    node_t m_node;
    PeriodicTask m_generation;
};

}  // namespace orvsimulator

#endif
