/*
 * Ties an acquisition node to ten simulated settings and one periodic thread. The constructor
 * gives the node the delegates built by makeArgs, through which client writes reach the settings
 * and reads are answered. Starting the node runs acquireOne on the thread, which fills m_buffer,
 * pushes it and publishes the count. Delegates and thread share the settings; the buffer and the
 * two counters belong to the thread.
 */
#include "acquisitionChannel.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "settingChecks.h"
#include "waveform.h"

namespace orvsimulator {

namespace {

const std::chrono::milliseconds acquisitionPeriod(5);

// The readback of the push count is an int32: it wraps to 0 instead of
// overflowing.
std::int32_t pushCountReadback(std::uint64_t pushes) {
    // 2147483647 pushes read back as 2147483647, the next one as 0. The sum is formed in 64 bits
    // because INT32_MAX + 1 overflows an int32.
    return static_cast<std::int32_t>(pushes % (static_cast<std::uint64_t>(INT32_MAX) + 1));
}

}  // namespace

// makeArgs runs before m_node and m_acquisition are constructed, so its lambdas may capture this,
// but nothing in it may call either member yet. The settings are declared ahead of the node and
// already exist.
template <typename T>
AcquisitionChannel<T>::AcquisitionChannel(const std::string& name)
    : m_gain("Gain", 1.0, &orv::DataAcquisition<T>::setGain, finite),
      m_offset("Offset", 0.0, &orv::DataAcquisition<T>::setOffset, finite),
      m_bandwidth("BandWidth", 100000.0, &orv::DataAcquisition<T>::setBandwidth, finiteAndNotNegative),
      m_resolution("Resolution", 16.0, &orv::DataAcquisition<T>::setResolution, finiteAndNotNegative),
      m_impedance("Impedance", 1000000.0, &orv::DataAcquisition<T>::setImpedance, finiteAndNotNegative),
      m_coupling("Coupling", 1, &orv::DataAcquisition<T>::setCoupling, labelIndex<2>),
      m_signalRefType("SignalRefType", 0, &orv::DataAcquisition<T>::setSignalRefType, labelIndex<2>),
      m_ground("Ground", 1, &orv::DataAcquisition<T>::setGround, labelIndex<2>),
      m_DMAEnable("DMAEnable", 0, &orv::DataAcquisition<T>::setDMAEnable, labelIndex<2>),
      m_samplingRate("SamplingRate", 1000.0, &orv::DataAcquisition<T>::setSamplingRate, finiteAndNotNegative),
      m_node(name, pushElements(static_cast<const T*>(nullptr)), makeArgs()) {}

template <typename T>
AcquisitionChannel<T>::~AcquisitionChannel() {
    // The thread pushes through the node and reads the settings: it ends
    // before they go.
    m_acquisition.stop();
}

template <typename T>
orv::DataAcquisitionArgs_t AcquisitionChannel<T>::makeArgs() {
    auto nothing = [] {};
    auto start = [this] { m_acquisition.start(m_node, acquisitionPeriod, [this] { acquireOne(); }); };
    auto stop = [this] { m_acquisition.stop(); };
    auto always = [](orv::state_t, orv::state_t, orv::state_t) { return true; };
    // The write delegates are matched by position: their order here decides which setting each
    // client write reaches.
    orv::DataAcquisitionArgs_t args(nothing, nothing, start, stop, stop, always, applying(m_node, m_gain),
                                    applying(m_node, m_offset), applying(m_node, m_bandwidth),
                                    applying(m_node, m_resolution), applying(m_node, m_impedance),
                                    applying(m_node, m_coupling), applying(m_node, m_signalRefType),
                                    applying(m_node, m_ground), applying(m_node, m_DMAEnable),
                                    applying(m_node, m_samplingRate), orv::OFF);
    args.readGain = reporting(m_node, m_gain);
    args.readOffset = reporting(m_node, m_offset);
    args.readBandWidth = reporting(m_node, m_bandwidth);
    args.readResolution = reporting(m_node, m_resolution);
    args.readImpedance = reporting(m_node, m_impedance);
    args.readCoupling = reporting(m_node, m_coupling);
    args.readSignalRefType = reporting(m_node, m_signalRefType);
    args.readGround = reporting(m_node, m_ground);
    args.readDMAEnable = reporting(m_node, m_DMAEnable);
    args.readSamplingRate = reporting(m_node, m_samplingRate);
    return args;
}

template <typename T>
void AcquisitionChannel<T>::publishSettings() {
    const timespec now = m_node.getTimestamp();
    echo(m_node, m_gain, now);
    echo(m_node, m_offset, now);
    echo(m_node, m_bandwidth, now);
    echo(m_node, m_resolution, now);
    echo(m_node, m_impedance, now);
    echo(m_node, m_coupling, now);
    echo(m_node, m_signalRefType, now);
    echo(m_node, m_ground, now);
    echo(m_node, m_DMAEnable, now);
    echo(m_node, m_samplingRate, now);
}

template <typename T>
void AcquisitionChannel<T>::acquireOne() {
    // Gain and offset are read anew for each push, so a write acts from the next push on.
    // m_nextSample is not reset by a stop, so a restarted channel continues the waveform.
    m_nextSample += fillPush(m_nextSample, m_gain.value.load(), m_offset.value.load(), &m_buffer);
    const timespec now = m_node.getTimestamp();
    m_node.push(now, m_buffer);
    // Counted after push has returned, so a push that throws is left out.
    ++m_pushes;
    m_node.setNumberOfPushedDataBlocks(now, pushCountReadback(m_pushes));
}

// The member definitions are visible only here, so another T needs its own line to link.
template class AcquisitionChannel<std::int32_t>;
template class AcquisitionChannel<std::vector<std::int16_t>>;

}  // namespace orvsimulator
