// orv::HQMonitor: a ready-made node through which a driver publishes the
// health of a device.
//
// The node carries four readings ("DevPower", "DevTemperature", "DevVoltage",
// "DevCurrent"), the self-test's text result ("TestTxtResult") and a
// signal-quality flag ("SignalQFlag"), each read through the driver's reader
// on every read, by a client or by the node's getter; eight integer controls
// of error detection and self-test ("SEUEnable", "DAQEnable", "TestEnable",
// "TestType", "TestVerboseEnable", "TestIDEnable", "TestTxtEnable",
// "TestCodeResultEnable") and the flag's trigger level
// ("SignalQFlagTrigLevel"), each a setting handed to the driver's write
// delegate with a readback ("SEUEnable_RBV", ...) that the driver fills
// through the setters; a "Decimation" setting that is only held; and a
// synchronous state machine.
//
//   orv::HQMonitorArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                             readPower, readTemperature, readVoltage, readCurrent,
//                             writeSEU, writeDAQ, writeTest, writeTestType, writeVerbose,
//                             writeTestID, writeTestTxt, writeTestCode, readTestText,
//                             readSignalFlag, writeFlagLevel, orv::ON);
//   args.readTestType = [&](timespec* t, std::int32_t* type) { *t = now(); *type = hw.testType(); };
//   orv::HQMonitor health("Health", args);
//   root.addChild(health);
//   ...
//   health.setSelfTestType(timestamp, 1);     // readback of what the hardware took
//   double watts = health.getDevicePower();    // asks the driver's reader
//
// The setters of the readings, the text result and the flag publish a value
// without storing it: the next read asks the driver again. At every start
// (ON to RUNNING) the node records the start timestamp, then calls the
// driver's start callback.
//
// Thread safety: each setter is called for one node from one driver thread at
// a time; getters, getStartTimestamp, setStartTimestampDelegate, getState and
// setState may be called from any thread, and the driver's readers run on the
// thread that reads. Copies of a handle share the node; one handle object is
// not assigned while another thread uses it. Every operation on a handle
// without a node throws std::logic_error "The ORV object has not been
// allocated"; an empty reader or writer throws std::bad_function_call when it
// is needed.
#ifndef ORV_HQMONITOR_H
#define ORV_HQMONITOR_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

class HQMonitorImpl;

// Everything a device-health node is built from. The node copies what it
// keeps, so a record may be destroyed or reused once the node is constructed.
// The state-machine part comes first; its asynchronous flag is ignored (the
// node's machine is always synchronous).
struct HQMonitorArgs_t : public StateMachineArgs_t {
    typedef std::function<void(timespec*, double*)> readDouble_t;
    typedef std::function<void(const timespec&, const double&)> writeDouble_t;
    typedef std::function<void(timespec*, std::int32_t*)> readInt32_t;
    typedef std::function<void(const timespec&, const std::int32_t&)> writeInt32_t;
    typedef std::function<void(timespec*, std::string*)> readString_t;

    // The optional readers of the settings are left empty; set them
    // afterwards to give the settings initial values.
    HQMonitorArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                    transition_t recover, allowChange_t allowStateChange, readDouble_t readDevPower,
                    readDouble_t readDevTemperature, readDouble_t readDevVoltage, readDouble_t readDevCurrent,
                    writeInt32_t writeSEUEnable, writeInt32_t writeDAQEnable, writeInt32_t writeTestEnable,
                    writeInt32_t writeTestType, writeInt32_t writeTestVerboseEnable, writeInt32_t writeTestIDEnable,
                    writeInt32_t writeTestTxtEnable, writeInt32_t writeTestCodeResultEnable,
                    readString_t readTestTxtResult, readInt32_t readSignalQFlag,
                    writeDouble_t writeSignalQFlagTrigLevel, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          readDevPower(std::move(readDevPower)),
          readDevTemperature(std::move(readDevTemperature)),
          readDevVoltage(std::move(readDevVoltage)),
          readDevCurrent(std::move(readDevCurrent)),
          writeSEUEnable(std::move(writeSEUEnable)),
          writeDAQEnable(std::move(writeDAQEnable)),
          writeTestEnable(std::move(writeTestEnable)),
          writeTestType(std::move(writeTestType)),
          writeTestVerboseEnable(std::move(writeTestVerboseEnable)),
          writeTestIDEnable(std::move(writeTestIDEnable)),
          writeTestTxtEnable(std::move(writeTestTxtEnable)),
          writeTestCodeResultEnable(std::move(writeTestCodeResultEnable)),
          readTestTxtResult(std::move(readTestTxtResult)),
          readSignalQFlag(std::move(readSignalQFlag)),
          writeSignalQFlagTrigLevel(std::move(writeSignalQFlagTrigLevel)) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the fields in reverse order, then the
    // state-machine part.
    HQMonitorArgs_t(const HQMonitorArgs_t&) = default;
    HQMonitorArgs_t(HQMonitorArgs_t&&) = default;
    HQMonitorArgs_t& operator=(const HQMonitorArgs_t&) = default;
    HQMonitorArgs_t& operator=(HQMonitorArgs_t&&) = default;
    ~HQMonitorArgs_t() = default;

    // Asked on every read of the readings.
    readDouble_t readDevPower;
    readDouble_t readDevTemperature;
    readDouble_t readDevVoltage;
    readDouble_t readDevCurrent;
    // A write delegate gets what a client wrote to the setting; a read
    // delegate, when set, supplies the setting's initial value.
    writeInt32_t writeSEUEnable;
    readInt32_t readSEUEnable;
    writeInt32_t writeDAQEnable;
    readInt32_t readDAQEnable;
    writeInt32_t writeTestEnable;
    readInt32_t readTestEnable;
    writeInt32_t writeTestType;
    readInt32_t readTestType;
    writeInt32_t writeTestVerboseEnable;
    readInt32_t readTestVerboseEnable;
    writeInt32_t writeTestIDEnable;
    readInt32_t readTestIDEnable;
    writeInt32_t writeTestTxtEnable;
    readInt32_t readTestTxtEnable;
    writeInt32_t writeTestCodeResultEnable;
    readInt32_t readTestCodeResultEnable;
    // Asked on every read of the text result and of the flag.
    readString_t readTestTxtResult;
    readInt32_t readSignalQFlag;
    writeDouble_t writeSignalQFlagTrigLevel;
    readDouble_t readSignalQFlagTrigLevel;
};

class ORV_API HQMonitor : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef HQMonitorArgs_t::readDouble_t readDouble_t;
    typedef HQMonitorArgs_t::writeDouble_t writeDouble_t;
    typedef HQMonitorArgs_t::readInt32_t readInt32_t;
    typedef HQMonitorArgs_t::writeInt32_t writeInt32_t;
    typedef HQMonitorArgs_t::readString_t readString_t;

    // A handle without a node; it can be assigned one.
    HQMonitor();
    HQMonitor(const HQMonitor& other);
    HQMonitor& operator=(const HQMonitor& other);

    // A node whose settings have no initial-value readers.
    HQMonitor(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
              transition_t stop, transition_t recover, allowChange_t allowStateChange, readDouble_t readDevPower,
              readDouble_t readDevTemperature, readDouble_t readDevVoltage, readDouble_t readDevCurrent,
              writeInt32_t writeSEUEnable, writeInt32_t writeDAQEnable, writeInt32_t writeTestEnable,
              writeInt32_t writeTestType, writeInt32_t writeTestVerboseEnable, writeInt32_t writeTestIDEnable,
              writeInt32_t writeTestTxtEnable, writeInt32_t writeTestCodeResultEnable,
              readString_t readTestTxtResult, readInt32_t readSignalQFlag, writeDouble_t writeSignalQFlagTrigLevel,
              autoEnable_t autoEnable);
    // A node from a record, with its optional readers.
    HQMonitor(const std::string& name, const HQMonitorArgs_t& args);

    // Does nothing: the node has no data PV.
    void push(const timespec& timestamp, const std::int32_t& value);

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

    state_t getState();
    // Refusals of the state machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

    // Readings, asked from the driver's reader; what a reader leaves unset
    // reads as zero or empty.
    double getDevicePower();
    double getDeviceTemperature();
    double getDeviceVoltage();
    double getDeviceCurrent();
    std::string getSelfTestTextResult();
    std::int64_t getSignalQualityFlag();

    // Readbacks, without their timestamps; the int32 values sign-extended.
    std::int64_t getSEUEnable();
    std::int64_t getDAQMonitorEnable();
    std::int64_t getSelfTestEnable();
    std::int64_t getSelfTestType();
    std::int64_t getSelfTestVerboseEnable();
    std::int64_t getSelfTestIDEnable();
    std::int64_t getSelfTestTextEnable();
    std::int64_t getSelfTestCodeResultEnable();
    double getSignalQualityFlagLevel();

    // Publish a reading without storing it.
    // Throws as PVBaseIn::push (NoPortDefinedError without a port above the
    // node, std::logic_error before the tree is initialized, what the binding
    // or a linked PV throws).
    void setDevicePower(const timespec& timestamp, const double& value);
    void setDeviceTemperature(const timespec& timestamp, const double& value);
    void setDeviceVoltage(const timespec& timestamp, const double& value);
    void setDeviceCurrent(const timespec& timestamp, const double& value);
    void setSelfTestTextResult(const timespec& timestamp, const std::string& value);
    void setSignalQualityFlag(const timespec& timestamp, const std::int32_t& value);

    // Each stores the value in its readback PV and publishes it.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setSEUEnable(const timespec& timestamp, const std::int32_t& value);
    void setDAQMonitorEnable(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestEnable(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestType(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestVerboseEnable(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestIDEnable(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestTextEnable(const timespec& timestamp, const std::int32_t& value);
    void setSelfTestCodeResultEnable(const timespec& timestamp, const std::int32_t& value);
    void setSignalQualityFlagLevel(const timespec& timestamp, const double& value);

protected:
    ORV_LOCAL HQMonitorImpl& monitor() const;
};

}  // namespace orv

#endif
