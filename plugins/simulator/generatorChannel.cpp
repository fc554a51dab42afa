#include "generatorChannel.h"

#include <chrono>
#include <cmath>

#include "settingChecks.h"

namespace orvsimulator {

namespace {

const std::chrono::milliseconds generationPeriod(5);
// Room for the waveform a client loads.
const std::uint64_t maximumSamples = 1024;
// The labels of the node's enumerated settings: "50ohm" and "Inf"; "WaveForm"
// to "Sawtooth".
const std::int32_t impedanceLabels = 2;
const std::int32_t signalTypeLabels = 8;

// Switching on and off changes nothing in the simulated hardware, which
// allows every transition.
void nothing() {}
bool always(orv::state_t, orv::state_t, orv::state_t) { return true; }

// The readback of the push count is an int32: it wraps to 0 instead of
// overflowing.
std::int32_t pushCountReadback(std::uint64_t pushes) {
    // The divisor is 2147483648, so 2147483647 pushes are shown as they are and the next push
    // shows 0.
    return static_cast<std::int32_t>(pushes % (static_cast<std::uint64_t>(INT32_MAX) + 1));
}

}  // namespace

void generateBlock(std::uint64_t first, const std::vector<double>& period, double frequency, double amplitude,
                   std::vector<double>* block) {
    // Filled before the check, so the early return still delivers a full block of zeros.
    block->assign(generatorBlockSamples, 0.0);
    if (period.empty() || !std::isfinite(frequency) || !std::isfinite(amplitude)) return;
    for (std::size_t index = 0; index < generatorBlockSamples; ++index) {
        // The position follows from the sample index alone, not from the clock. At 125 Hz and 1000
        // samples per second each sample advances 0.125 cycles, so from index 0 a period of 4
        // values is played as values 0, 0, 1, 1, 2, 2, 3, 3. At -125 Hz index 1 gives -0.125
        // cycles, phase 0.875 and value 3.
        const double cycles = static_cast<double>(first + index) * frequency / generatorSampleRate;
        double phase = cycles - std::floor(cycles);  // in [0, 1), for negative frequencies too
        // A huge frequency can overflow the product to infinity, and infinity minus infinity is
        // NaN, which must not reach the integer cast below.
        if (!std::isfinite(phase)) phase = 0.0;
        std::size_t sample = static_cast<std::size_t>(phase * static_cast<double>(period.size()));
        // For a tiny negative cycle count, such as -1e-20, the subtraction rounds to exactly 1.0,
        // which would index one past the end.
        if (sample >= period.size()) sample = period.size() - 1;
        (*block)[index] = amplitude * period[sample];
    }
}

// makeArgs runs inside the initializer of m_node and refers to the settings, so they have to stay
// declared before the node in the class.
GeneratorChannel::GeneratorChannel(const std::string& name)
    : m_frequency("Frequency", 125.0, &node_t::setFrequency, finiteAndNotNegative),
      m_refFrequency("RefFrequency", 10000000.0, &node_t::setRefFrequency, finiteAndNotNegative),
      m_amplitude("Amplitude", 1.0, &node_t::setAmplitude, finite),
      m_phase("Phase", 0.0, &node_t::setPhase, finite),
      m_updateRate("UpdateRate", generatorSampleRate, &node_t::setUpdateRate, finiteAndNotNegative),
      m_dutyCycle("DutyCycle", 50.0, &node_t::setDutyCycle, finiteAndNotNegative),
      m_gain("Gain", 1.0, &node_t::setGain, finite),
      m_offset("Offset", 0.0, &node_t::setOffset, finite),
      m_bandwidth("BandWidth", 100000.0, &node_t::setBandwidth, finiteAndNotNegative),
      m_resolution("Resolution", 16.0, &node_t::setResolution, finiteAndNotNegative),
      m_impedance("Impedance", 0, &node_t::setImpedance, labelIndex<impedanceLabels>),
      m_coupling("Coupling", 1, &node_t::setCoupling, labelIndex<2>),
      m_signalRefType("SignalRefType", 0, &node_t::setSignalRef, labelIndex<2>),
      m_signalType("SignalType", 0, &node_t::setSignalType, labelIndex<signalTypeLabels>),
      m_ground("Ground", 1, &node_t::setGround, labelIndex<2>),
      m_node(name, maximumSamples, makeArgs()) {}

GeneratorChannel::~GeneratorChannel() {
    // The thread pushes through the node and reads the settings: it ends
    // before they go.
    m_generation.stop();
}

orv::WaveformGenerationArgs_t<std::vector<double>> GeneratorChannel::makeArgs() {
    // A waveform is loaded by a plain write, which the hardware only reads
    // when it starts: a NaN or infinite sample is refused then.
    auto start = [this] {
        finiteElements("DataAWG", m_node.getDataAWG());
        m_generation.start(m_node, generationPeriod, [this] { generateOne(); });
    };
    auto stop = [this] { m_generation.stop(); };
    node_t& n = m_node;
    orv::WaveformGenerationArgs_t<std::vector<double>> args(
        nothing, nothing, start, stop, stop, always, applying(n, m_frequency), applying(n, m_refFrequency),
        applying(n, m_amplitude), applying(n, m_phase), applying(n, m_updateRate), applying(n, m_dutyCycle),
        applying(n, m_gain), applying(n, m_offset), applying(n, m_bandwidth), applying(n, m_resolution),
        applying(n, m_impedance), applying(n, m_coupling), applying(n, m_signalRefType), applying(n, m_signalType),
        applying(n, m_ground), orv::OFF);
    args.readFrequency = reporting(n, m_frequency);
    args.readRefFrequency = reporting(n, m_refFrequency);
    args.readAmplitude = reporting(n, m_amplitude);
    args.readPhase = reporting(n, m_phase);
    args.readUpdateRate = reporting(n, m_updateRate);
    args.readDutyCycle = reporting(n, m_dutyCycle);
    args.readGain = reporting(n, m_gain);
    args.readOffset = reporting(n, m_offset);
    args.readBandWidth = reporting(n, m_bandwidth);
    args.readResolution = reporting(n, m_resolution);
    args.readImpedance = reporting(n, m_impedance);
    args.readCoupling = reporting(n, m_coupling);
    args.readSignalRefType = reporting(n, m_signalRefType);
    args.readSignalType = reporting(n, m_signalType);
    args.readGround = reporting(n, m_ground);
    return args;
}

void GeneratorChannel::publishSettings() {
    // Taken once, so that all initial readbacks carry the same time.
    const timespec now = m_node.getTimestamp();
    echo(m_node, m_frequency, now);
    echo(m_node, m_refFrequency, now);
    echo(m_node, m_amplitude, now);
    echo(m_node, m_phase, now);
    echo(m_node, m_updateRate, now);
    echo(m_node, m_dutyCycle, now);
    echo(m_node, m_gain, now);
    echo(m_node, m_offset, now);
    echo(m_node, m_bandwidth, now);
    echo(m_node, m_resolution, now);
    echo(m_node, m_impedance, now);
    echo(m_node, m_coupling, now);
    echo(m_node, m_signalRefType, now);
    echo(m_node, m_signalType, now);
    echo(m_node, m_ground, now);
}

void GeneratorChannel::generateOne() {
    // Settings and waveform are fetched anew for each block, so a change takes effect at the next
    // block boundary. Of the settings, only frequency and amplitude shape the output.
    generateBlock(m_nextSample, m_node.getDataAWG(), m_frequency.value.load(), m_amplitude.value.load(), &m_block);
    // The index is kept across a stop, so a restarted channel continues the output where it ended.
    m_nextSample += generatorBlockSamples;
    const timespec now = m_node.getTimestamp();
    m_node.push(now, m_block);
    ++m_pushes;
    m_node.setNumberOfPushedDataBlocks(now, pushCountReadback(m_pushes));
}

}  // namespace orvsimulator
