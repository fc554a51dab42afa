// orv::DigitalIO<T>: a ready-made node for a group of digital input and
// output channels.
//
// A driver adds one such node per group to its device tree. The node carries
// the input data the driver pushes ("DataIn", of value type T), the output
// data a client writes ("DataOut", only stored), the output mask, the high
// and low voltage levels and the channel direction as settings with their
// readbacks ("DataOutMask" and "DataOutMask_RBV", "VoltLevelHigh",
// "VoltLevelLow", "ChannelDir"), the number of pushed data blocks, a
// "Decimation" setting and a synchronous state machine. A client's write to
// a setting reaches the driver's write delegate; the driver reports what the
// hardware took through the setters, which store the readback and publish it.
// Mask and direction are vectors of bool, one element per bit of an element
// of T, for every T.
//
//   orv::DigitalIOArgs_t<std::vector<std::int8_t>> args(switchOn, switchOff, start, stop, recover, allow,
//                                                        writeDataOutMask, writeVoltLevelHigh,
//                                                        writeVoltLevelLow, writeChannelDir, orv::ON);
//   args.readVoltLevelHigh = [&](timespec* t, double* volts) { *t = now(); *volts = hw.high(); };
//   orv::DigitalIO<std::vector<std::int8_t>> port0("Port0", 64, args);
//   root.addChild(port0);
//   ...
//   port0.push(timestamp, inputs);                  // from the driver's thread
//   port0.setChannelDir(timestamp, directions);    // readback of what the hardware took
//
// Value types: vectors of bool, std::int8_t, std::int16_t, std::int32_t and
// std::int64_t.
//
// At every start (ON to RUNNING) the node records the start timestamp, makes
// "Decimation" the decimation factor of "DataIn" (taken modulo 2^32), and then
// calls the driver's start callback; a "Decimation" written while running
// takes effect at the next start.
//
// Thread safety: push and each setter are called for one node from one driver
// thread at a time, and push not while the node starts; getters,
// getStartTimestamp, setStartTimestampDelegate, getState and setState may be
// called from any thread. Copies of a handle share the node; one handle
// object is not assigned while another thread uses it. Every operation on a
// handle without a node throws std::logic_error "The ORV object has not been
// allocated".
#ifndef ORV_DIGITALIO_H
#define ORV_DIGITALIO_H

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
class DigitalIOImpl;

// Everything a digital I/O node is built from. The node copies what it keeps,
// so a record may be destroyed or reused once the node is constructed. The
// state-machine part comes first; its asynchronous flag is ignored (the
// node's machine is always synchronous).
template <typename T>
struct DigitalIOArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const std::vector<bool>&)> writeBits_t;
    typedef std::function<void(timespec*, std::vector<bool>*)> readBits_t;
    typedef std::function<void(const timespec&, const double&)> writeDouble_t;
    typedef std::function<void(timespec*, double*)> readDouble_t;

    // Read delegates are left empty, "DataOut" starts empty and "Decimation"
    // at 1; set those fields afterwards to change them.
    DigitalIOArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                    transition_t recover, allowChange_t allowStateChange, writeBits_t writeDataOutMask,
                    writeDouble_t writeVoltLevelHigh, writeDouble_t writeVoltLevelLow, writeBits_t writeChannelDir,
                    autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeDataOutMask(std::move(writeDataOutMask)),
          writeVoltLevelHigh(std::move(writeVoltLevelHigh)),
          writeVoltLevelLow(std::move(writeVoltLevelLow)),
          writeChannelDir(std::move(writeChannelDir)),
          initialDataOut(),
          initialDecimation(1) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the fields in reverse order, then the
    // state-machine part.
    DigitalIOArgs_t(const DigitalIOArgs_t&) = default;
    DigitalIOArgs_t(DigitalIOArgs_t&&) = default;
    DigitalIOArgs_t& operator=(const DigitalIOArgs_t&) = default;
    DigitalIOArgs_t& operator=(DigitalIOArgs_t&&) = default;
    ~DigitalIOArgs_t() = default;

    // A write delegate gets what a client wrote to the setting; a read
    // delegate, when set, supplies the setting's initial value.
    writeBits_t writeDataOutMask;
    readBits_t readDataOutMask;
    writeDouble_t writeVoltLevelHigh;
    readDouble_t readVoltLevelHigh;
    writeDouble_t writeVoltLevelLow;
    readDouble_t readVoltLevelLow;
    writeBits_t writeChannelDir;
    readBits_t readChannelDir;

    T initialDataOut;
    std::int32_t initialDecimation;
};

template <typename T>
class ORV_API DigitalIO : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef typename DigitalIOArgs_t<T>::writeBits_t writeBits_t;
    typedef typename DigitalIOArgs_t<T>::writeDouble_t writeDouble_t;

    // A handle without a node; it can be assigned one.
    DigitalIO();
    DigitalIO(const DigitalIO& other);
    DigitalIO& operator=(const DigitalIO& other);

    // A node without read delegates, with an empty "DataOut" and "Decimation" 1.
    DigitalIO(const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
              transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
              writeBits_t writeDataOutMask, writeDouble_t writeVoltLevelHigh, writeDouble_t writeVoltLevelLow,
              writeBits_t writeChannelDir, autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values.
    DigitalIO(const std::string& name, std::uint64_t maxElements, const DigitalIOArgs_t<T>& args);

    // Publishes one block of input data through "DataIn" (decimated) and
    // hands it to the PVs linked to "DataIn"; nothing is stored or copied.
    // Throws as PVBaseIn::push: NoPortDefinedError without a port above the
    // node, std::logic_error before the tree is initialized, and what the
    // binding or a linked PV throws.
    void push(const timespec& timestamp, const T& value);

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;
    // The maximum number of elements of "DataIn" and "DataOut".
    std::uint64_t getMaxElements();

    state_t getState();
    // Refusals of the state machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

    // Readbacks, without their timestamps.
    std::vector<bool> getDataOutMask();
    double getVoltLevelHigh();
    double getVoltLevelLow();
    std::vector<bool> getChannelDir();

    // Each setter stores the value in its readback PV and publishes it.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setDataOutMask(const timespec& timestamp, const std::vector<bool>& value);
    void setVoltLevelHigh(const timespec& timestamp, const double& value);
    void setVoltLevelLow(const timespec& timestamp, const double& value);
    void setChannelDir(const timespec& timestamp, const std::vector<bool>& value);
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value);

protected:
    ORV_LOCAL DigitalIOImpl<T>& digitalIO() const;
};

#define ORV_DECLARE_DIGITAL_IO(T) extern template class DigitalIO<T>;
ORV_DIGITAL_IO_TYPES(ORV_DECLARE_DIGITAL_IO)
#undef ORV_DECLARE_DIGITAL_IO

}  // namespace orv

#endif
