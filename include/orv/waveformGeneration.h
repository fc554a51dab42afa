// orv::WaveformGeneration<T>: a ready-made node for one signal-generation
// channel.
//
// A driver adds one such node per generator channel to its device tree. The
// node carries the generated data ("Data", of sample type T), the samples of
// an arbitrary waveform that clients load ("DataAWG"), a decimation factor
// ("Decimation"), fifteen settings each with its readback ("Frequency" and
// "Frequency_RBV", "Amplitude", "Phase", "SignalType", ...), a count of pushed
// blocks ("NumberOfPushedDataBlocks") and a synchronous state machine. A
// client's write to a setting reaches the driver's write delegate; the driver
// reports what the hardware took through the setters, which store the
// readback and publish it.
//
//   orv::WaveformGenerationArgs_t<std::vector<double>> args(
//       switchOn, switchOff, start, stop, recover, allow,
//       writeFrequency, writeRefFrequency, writeAmplitude, writePhase, writeUpdateRate,
//       writeDutyCycle, writeGain, writeOffset, writeBandWidth, writeResolution,
//       writeImpedance, writeCoupling, writeSignalRefType, writeSignalType, writeGround, orv::ON);
//   args.readAmplitude = [&](timespec* t, double* volts) { *t = now(); *volts = hw.amplitude(); };
//   args.initialDecimation = 4;
//   orv::WaveformGeneration<std::vector<double>> generator("AO0", 4096, args);
//   root.addChild(generator);
//   ...
//   generator.push(timestamp, generator.getDataAWG());   // from the generation thread
//   generator.setAmplitude(timestamp, 2.0);              // readback of what the hardware took
//
// Sample types: std::int32_t, std::int64_t, float, double (one sample per
// push) and vectors of std::int8_t, std::uint8_t, std::int16_t, std::int32_t,
// std::int64_t, float and double (one block per push).
//
// At every start (ON to RUNNING) the node records the start timestamp, makes
// the value "Decimation" holds at that moment the decimation of "Data", and
// then calls the driver's start callback.
//
// Thread safety: push and each setter are called for one node from one driver
// thread at a time; getters, getDataAWG, getStartTimestamp,
// setStartTimestampDelegate, getState and setState may be called from any
// thread. Copies of a handle share the node; one handle object is not assigned
// while another thread uses it. Every operation on a handle without a node
// throws std::logic_error "The ORV object has not been allocated".
#ifndef ORV_WAVEFORMGENERATION_H
#define ORV_WAVEFORMGENERATION_H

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
class WaveformGenerationImpl;

// Everything a waveform-generation node is built from. The node copies what
// it keeps, so a record may be destroyed or reused once the node is
// constructed. The state-machine part comes first; its asynchronous flag is
// ignored (the node's machine is always synchronous).
template <typename T>
struct WaveformGenerationArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const double&)> writeDouble_t;
    typedef std::function<void(timespec*, double*)> readDouble_t;
    typedef std::function<void(const timespec&, const std::int32_t&)> writeInt32_t;
    typedef std::function<void(timespec*, std::int32_t*)> readInt32_t;

    // Read delegates are left empty, "DataAWG" starts at zero (an empty block
    // for a vector type) and "Decimation" at 1; set those fields afterwards
    // to change them.
    WaveformGenerationArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                             transition_t recover, allowChange_t allowStateChange, writeDouble_t writeFrequency,
                             writeDouble_t writeRefFrequency, writeDouble_t writeAmplitude, writeDouble_t writePhase,
                             writeDouble_t writeUpdateRate, writeDouble_t writeDutyCycle, writeDouble_t writeGain,
                             writeDouble_t writeOffset, writeDouble_t writeBandWidth, writeDouble_t writeResolution,
                             writeInt32_t writeImpedance, writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
                             writeInt32_t writeSignalType, writeInt32_t writeGround, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeFrequency(std::move(writeFrequency)),
          writeRefFrequency(std::move(writeRefFrequency)),
          writeAmplitude(std::move(writeAmplitude)),
          writePhase(std::move(writePhase)),
          writeUpdateRate(std::move(writeUpdateRate)),
          writeDutyCycle(std::move(writeDutyCycle)),
          writeGain(std::move(writeGain)),
          writeOffset(std::move(writeOffset)),
          writeBandWidth(std::move(writeBandWidth)),
          writeResolution(std::move(writeResolution)),
          writeImpedance(std::move(writeImpedance)),
          writeCoupling(std::move(writeCoupling)),
          writeSignalRefType(std::move(writeSignalRefType)),
          writeSignalType(std::move(writeSignalType)),
          writeGround(std::move(writeGround)),
          initialDataAWG(),
          initialDecimation(1) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the fields in reverse order, then the
    // state-machine part.
    WaveformGenerationArgs_t(const WaveformGenerationArgs_t&) = default;
    WaveformGenerationArgs_t(WaveformGenerationArgs_t&&) = default;
    WaveformGenerationArgs_t& operator=(const WaveformGenerationArgs_t&) = default;
    WaveformGenerationArgs_t& operator=(WaveformGenerationArgs_t&&) = default;
    ~WaveformGenerationArgs_t() = default;

    // A write delegate gets what a client wrote to the setting; a read
    // delegate, when set, supplies the setting's initial value.
    writeDouble_t writeFrequency;
    readDouble_t readFrequency;
    writeDouble_t writeRefFrequency;
    readDouble_t readRefFrequency;
    writeDouble_t writeAmplitude;
    readDouble_t readAmplitude;
    writeDouble_t writePhase;
    readDouble_t readPhase;
    writeDouble_t writeUpdateRate;
    readDouble_t readUpdateRate;
    writeDouble_t writeDutyCycle;
    readDouble_t readDutyCycle;
    writeDouble_t writeGain;
    readDouble_t readGain;
    writeDouble_t writeOffset;
    readDouble_t readOffset;
    writeDouble_t writeBandWidth;
    readDouble_t readBandWidth;
    writeDouble_t writeResolution;
    readDouble_t readResolution;
    writeInt32_t writeImpedance;
    readInt32_t readImpedance;
    writeInt32_t writeCoupling;
    readInt32_t readCoupling;
    writeInt32_t writeSignalRefType;
    readInt32_t readSignalRefType;
    writeInt32_t writeSignalType;
    readInt32_t readSignalType;
    writeInt32_t writeGround;
    readInt32_t readGround;

    // Held by "DataAWG" and "Decimation" once the node is built.
    T initialDataAWG;
    std::int32_t initialDecimation;
};

template <typename T>
class ORV_API WaveformGeneration : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef typename WaveformGenerationArgs_t<T>::writeDouble_t writeDouble_t;
    typedef typename WaveformGenerationArgs_t<T>::writeInt32_t writeInt32_t;

    // A handle without a node; it can be assigned one.
    WaveformGeneration();
    WaveformGeneration(const WaveformGeneration& other);
    WaveformGeneration& operator=(const WaveformGeneration& other);

    // A node without read delegates, with "DataAWG" zero (or empty) and
    // "Decimation" 1. The write delegates come in the record's order.
    WaveformGeneration(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                       transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                       allowChange_t allowStateChange, writeDouble_t writeFrequency, writeDouble_t writeRefFrequency,
                       writeDouble_t writeAmplitude, writeDouble_t writePhase, writeDouble_t writeUpdateRate,
                       writeDouble_t writeDutyCycle, writeDouble_t writeGain, writeDouble_t writeOffset,
                       writeDouble_t writeBandWidth, writeDouble_t writeResolution, writeInt32_t writeImpedance,
                       writeInt32_t writeCoupling, writeInt32_t writeSignalRefType, writeInt32_t writeSignalType,
                       writeInt32_t writeGround, autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values; the
    // record is read during the call only.
    WaveformGeneration(const std::string& name, std::uint64_t maxElements, const WaveformGenerationArgs_t<T>& args);
    ~WaveformGeneration() override = default;

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;
    state_t getState();

    // Publishes one sample or block through "Data" (decimated) and hands it to
    // the PVs linked to "Data"; nothing is stored or copied.
    // Throws as PVBaseIn::push: NoPortDefinedError without a port above the
    // node, std::logic_error before the tree is initialized, and what the
    // binding or a linked PV throws.
    void push(const timespec& timestamp, const T& value);
    // A copy of the samples "DataAWG" holds.
    T getDataAWG();
    // The maximum number of elements of "Data" and "DataAWG".
    std::uint64_t getMaxElements();

    // Readbacks, without their timestamps.
    double getAmplitude();
    std::int32_t getSignalType();
    double getFrequency();
    double getUpdateRate();
    double getOffset();
    double getPhase();
    std::int32_t getImpedance();
    double getRefFrequency();
    double getDutyCycle();
    double getGain();
    double getBandwidth();
    double getResolution();
    std::int32_t getCoupling();
    std::int32_t getSignalRef();
    std::int32_t getGround();

    // Each setter stores the value in its PV and publishes it; the node never
    // counts pushed blocks itself.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value);
    void setAmplitude(const timespec& timestamp, const double& value);
    void setSignalType(const timespec& timestamp, const std::int32_t& value);
    void setFrequency(const timespec& timestamp, const double& value);
    void setUpdateRate(const timespec& timestamp, const double& value);
    void setOffset(const timespec& timestamp, const double& value);
    void setPhase(const timespec& timestamp, const double& value);
    void setImpedance(const timespec& timestamp, const std::int32_t& value);
    void setRefFrequency(const timespec& timestamp, const double& value);
    void setDutyCycle(const timespec& timestamp, const double& value);
    void setGain(const timespec& timestamp, const double& value);
    void setBandwidth(const timespec& timestamp, const double& value);
    void setResolution(const timespec& timestamp, const double& value);
    void setCoupling(const timespec& timestamp, const std::int32_t& value);
    void setSignalRef(const timespec& timestamp, const std::int32_t& value);
    void setGround(const timespec& timestamp, const std::int32_t& value);

    // Refusals of the machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

private:
    // The node behind the handle; kept out of the exported interface.
    ORV_LOCAL WaveformGenerationImpl<T>& generator() const;
};

#define ORV_DECLARE_WAVEFORM_GENERATION(T) extern template class WaveformGeneration<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_WAVEFORM_GENERATION)
#undef ORV_DECLARE_WAVEFORM_GENERATION

}  // namespace orv

#endif
