// orv::DataAcquisition<T>: a ready-made node for one acquisition channel.
//
// A driver adds one such node per channel to its device tree. The node carries
// the acquired data ("Data", of sample type T), its decimation ("Decimation",
// "DecimationType"), the channel settings with their readbacks ("Gain" and
// "Gain_RBV", "Offset", "BandWidth", "Resolution", "Impedance", "Coupling",
// "SignalRefType", "Ground", "DMAEnable", "SamplingRate"), DMA status values
// and a synchronous state machine. A client's write to a setting reaches the
// driver's write delegate; the driver reports what the hardware took through
// the setters, which store the readback and publish it.
//
//   orv::DataAcquisitionArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                                   writeGain, writeOffset, writeBandWidth, writeResolution,
//                                   writeImpedance, writeCoupling, writeSignalRefType, writeGround,
//                                   writeDMAEnable, writeSamplingRate, orv::ON);
//   args.readGain = [&](timespec* t, double* gain) { *t = now(); *gain = hw.gain(); };
//   args.initialDecimation = 4;
//   orv::DataAcquisition<std::vector<std::int16_t>> channel("Ch0", 4096, args);
//   root.addChild(channel);
//   ...
//   channel.push(timestamp, block);          // from the acquisition thread
//   channel.setGain(timestamp, 2.0);         // readback of what the hardware took
//
// Sample types: std::int32_t, std::int64_t, float, double (one sample per
// push) and vectors of std::int8_t, std::uint8_t, std::int16_t, std::int32_t,
// std::int64_t, float and double (one block per push).
//
// At every start (ON to RUNNING) the node records the start timestamp, applies
// "Decimation" to "Data" when "DecimationType" holds 0 ("block"), and then
// calls the driver's start callback.
//
// Thread safety: push and each setter are called for one node from one driver
// thread at a time; getters, getStartTimestamp, setStartTimestampDelegate,
// getState and setState may be called from any thread. Copies of a handle
// share the node; one handle object is not assigned while another thread uses
// it. Every operation on a handle without a node throws std::logic_error
// "The ORV object has not been allocated".
#ifndef ORV_DATAACQUISITION_H
#define ORV_DATAACQUISITION_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/sampleTypes.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataAcquisitionImpl;

// Everything a data-acquisition node is built from. The node copies what it
// keeps, so a record may be destroyed or reused once the node is constructed.
// The state-machine part comes first; its asynchronous flag is ignored (the
// node's machine is always synchronous).
struct DataAcquisitionArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const double&)> writeDouble_t;
    typedef std::function<void(timespec*, double*)> readDouble_t;
    typedef std::function<void(const timespec&, const std::int32_t&)> writeInt32_t;
    typedef std::function<void(timespec*, std::int32_t*)> readInt32_t;

    // Read delegates are left empty, "Decimation" starts at 1 and
    // "DecimationType" at 0 ("block"); set those fields afterwards to change them.
    DataAcquisitionArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                          transition_t recover, allowChange_t allowStateChange, writeDouble_t writeGain,
                          writeDouble_t writeOffset, writeDouble_t writeBandWidth, writeDouble_t writeResolution,
                          writeDouble_t writeImpedance, writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
                          writeInt32_t writeGround, writeInt32_t writeDMAEnable, writeDouble_t writeSamplingRate,
                          autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeGain(std::move(writeGain)),
          writeOffset(std::move(writeOffset)),
          writeBandWidth(std::move(writeBandWidth)),
          writeResolution(std::move(writeResolution)),
          writeImpedance(std::move(writeImpedance)),
          writeCoupling(std::move(writeCoupling)),
          writeSignalRefType(std::move(writeSignalRefType)),
          writeGround(std::move(writeGround)),
          writeDMAEnable(std::move(writeDMAEnable)),
          writeSamplingRate(std::move(writeSamplingRate)),
          initialDecimation(1),
          initialDecimationType(0) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the delegates in reverse order, then
    // the state-machine part.
    DataAcquisitionArgs_t(const DataAcquisitionArgs_t&) = default;
    DataAcquisitionArgs_t(DataAcquisitionArgs_t&&) = default;
    DataAcquisitionArgs_t& operator=(const DataAcquisitionArgs_t&) = default;
    DataAcquisitionArgs_t& operator=(DataAcquisitionArgs_t&&) = default;
    ~DataAcquisitionArgs_t() = default;

    // A write delegate gets what a client wrote to the setting; a read
    // delegate, when set, supplies the setting's initial value.
    writeDouble_t writeGain;
    readDouble_t readGain;
    writeDouble_t writeOffset;
    readDouble_t readOffset;
    writeDouble_t writeBandWidth;
    readDouble_t readBandWidth;
    writeDouble_t writeResolution;
    readDouble_t readResolution;
    writeDouble_t writeImpedance;
    readDouble_t readImpedance;
    writeInt32_t writeCoupling;
    readInt32_t readCoupling;
    writeInt32_t writeSignalRefType;
    readInt32_t readSignalRefType;
    writeInt32_t writeGround;
    readInt32_t readGround;
    writeInt32_t writeDMAEnable;
    readInt32_t readDMAEnable;
    writeDouble_t writeSamplingRate;
    readDouble_t readSamplingRate;

    std::int32_t initialDecimation;
    std::int32_t initialDecimationType;
};

template <typename T>
class ORV_API DataAcquisition : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef DataAcquisitionArgs_t::writeDouble_t writeDouble_t;
    typedef DataAcquisitionArgs_t::writeInt32_t writeInt32_t;

    // A handle without a node; it can be assigned one.
    DataAcquisition();
    DataAcquisition(const DataAcquisition& other);
    DataAcquisition& operator=(const DataAcquisition& other);

    // A node without read delegates, with "Decimation" 1 and "DecimationType" 0.
    DataAcquisition(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                    transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                    allowChange_t allowStateChange, writeDouble_t writeGain, writeDouble_t writeOffset,
                    writeDouble_t writeBandWidth, writeDouble_t writeResolution, writeDouble_t writeImpedance,
                    writeInt32_t writeCoupling, writeInt32_t writeSignalRefType, writeInt32_t writeGround,
                    writeInt32_t writeDMAEnable, writeDouble_t writeSamplingRate, autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values.
    DataAcquisition(const std::string& name, std::uint64_t maxElements, const DataAcquisitionArgs_t& args);
    ~DataAcquisition() override;

    // Publishes one sample or block through "Data" (decimated) and hands it to
    // the PVs linked to "Data"; nothing is stored or copied.
    // Throws as PVBaseIn::push: NoPortDefinedError without a port above the
    // node, std::logic_error before the tree is initialized, and what the
    // binding or a linked PV throws.
    void push(const timespec& timestamp, const T& value);

    // Where the start timestamp comes from; by default the node's timestamp.
    // Called at every start, on the thread that requested it.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;
    // The maximum number of elements of "Data".
    std::uint64_t getMaxElements();

    // The local state of the node's machine.
    state_t getState();
    // Requests a transition of the node's machine; throws as
    // StateMachine::setState.
    void setState(const state_t& state);

    // Readbacks and status values, without their timestamps.
    double getGain();
    double getOffset();
    double getBandwidth();
    double getResolution();
    double getImpedance();
    double getSamplingRate();
    std::int32_t getCoupling();
    std::int32_t getSignalRefType();
    std::int32_t getGround();
    std::int32_t getNumberOfPushedDataBlocks();
    std::int32_t getDMABufferSize();
    std::int32_t getDMAEnable();
    std::int32_t getDMANumChannels();
    std::int32_t getDMAFrameType();
    std::int32_t getDMASampleSize();

    // Each setter stores the value in its readback PV and publishes it.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    // Errors of the publication reach the caller after the value is stored.
    void setGain(const timespec& timestamp, const double& value);
    void setOffset(const timespec& timestamp, const double& value);
    void setBandwidth(const timespec& timestamp, const double& value);
    void setResolution(const timespec& timestamp, const double& value);
    void setImpedance(const timespec& timestamp, const double& value);
    void setSamplingRate(const timespec& timestamp, const double& value);
    void setCoupling(const timespec& timestamp, const std::int32_t& value);
    void setSignalRefType(const timespec& timestamp, const std::int32_t& value);
    void setGround(const timespec& timestamp, const std::int32_t& value);
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value);
    void setDMABufferSize(const timespec& timestamp, const std::int32_t& value);
    void setDMAEnable(const timespec& timestamp, const std::int32_t& value);
    void setDMANumChannels(const timespec& timestamp, const std::int32_t& value);
    void setDMAFrameType(const timespec& timestamp, const std::int32_t& value);
    void setDMASampleSize(const timespec& timestamp, const std::int32_t& value);

protected:
    DataAcquisitionImpl<T>& acquisition() const;
};

#define ORV_DECLARE_ACQUISITION(T) extern template class DataAcquisition<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_ACQUISITION)
#undef ORV_DECLARE_ACQUISITION

}  // namespace orv

#endif
