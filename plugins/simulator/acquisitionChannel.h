// orvsimulator::AcquisitionChannel<T>: one simulated acquisition channel,
// an orv::DataAcquisition<T> node over simulated converter hardware.
//
// Each setting a client writes is applied to the simulated hardware, which
// takes it as it is, and echoed through the node's setter into its readback
// ("Gain" into "Gain_RBV", ...). The read delegates report the hardware's
// current settings. Starting the channel starts a thread that pushes the
// simulated waveform (waveform.h) every 5 ms, one push of T at a time, and
// publishes the number of pushes since the channel was created in
// "NumberOfPushedDataBlocks"; stopping it ends and joins that thread. The
// gain and offset act on the waveform. Switching on and off changes nothing
// in the simulated hardware. The hardware refuses, through the write
// delegate, what it cannot take: a NaN or infinite number, a negative
// sampling rate, an enumerated value without a label, a DMA flag other than
// 0 or 1.
//
//   AcquisitionChannel<std::vector<std::int16_t>> channel("CH0");
//   channels.addNode(channel.node());
//   ...                                    // tree initialized
//   channel.publishSettings();
//
// Instances exist for std::int32_t (one sample per push) and
// std::vector<std::int16_t> (blocks of blockSamples samples).
//
// Thread safety: the delegates and callbacks may run on any thread; the
// channel is destroyed after its tree was deinitialized, and stops its
// thread first.
#ifndef ORV_PLUGINS_SIMULATOR_ACQUISITIONCHANNEL_H
#define ORV_PLUGINS_SIMULATOR_ACQUISITIONCHANNEL_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/dataAcquisition.h"
#include "periodicTask.h"
#include "simulatedSetting.h"

namespace orvsimulator {

template <typename T>
class AcquisitionChannel {
public:
    explicit AcquisitionChannel(const std::string& name);
    ~AcquisitionChannel();

    AcquisitionChannel(const AcquisitionChannel&) = delete;
    AcquisitionChannel& operator=(const AcquisitionChannel&) = delete;

    orv::DataAcquisition<T>& node() { return m_node; }

    // Stores and publishes the readbacks of the hardware's initial settings;
    // needs the initialized tree.
    void publishSettings();

private:
    template <typename V>
    using Setting = SimulatedSetting<orv::DataAcquisition<T>, V>;

    orv::DataAcquisitionArgs_t makeArgs();
    void acquireOne();

    Setting<double> m_gain;
    Setting<double> m_offset;
    Setting<double> m_bandwidth;
    Setting<double> m_resolution;
    Setting<double> m_impedance;
    Setting<std::int32_t> m_coupling;
    Setting<std::int32_t> m_signalRefType;
    Setting<std::int32_t> m_ground;
    Setting<std::int32_t> m_DMAEnable;
    Setting<double> m_samplingRate;

    // Touched by the acquisition thread only; one run ends before the next
    // begins.
    std::uint64_t m_nextSample = 0;
    std::uint64_t m_pushes = 0;
    T m_buffer{};

    orv::DataAcquisition<T> m_node;
    PeriodicTask m_acquisition;
};

extern template class AcquisitionChannel<std::int32_t>;
extern template class AcquisitionChannel<std::vector<std::int16_t>>;

}  // namespace orvsimulator

#endif
