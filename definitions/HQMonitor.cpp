/*
 * Gives callers a handle whose two named constructors build an HQMonitorImpl and pass it to the
 * Node base as a shared NodeImpl. The accessors go through monitor(), which recovers the concrete
 * type, and then call the matching method there, so this layer adds no checks, locks or stored
 * values. Getters of device readings end in the driver's read callbacks. Getters of settings
 * return readbacks instead, so a driver has to report a setting through its setter before the new
 * value shows up here.
 */
#include "orv/HQMonitor.h"

#include <memory>
#include <utility>

#include "definitions/HQMonitorImpl.h"

namespace orv {

// Builds no HQMonitorImpl, unlike the constructors that take a name.
HQMonitor::HQMonitor() = default;

// Copies the Node base and nothing else; a data member added to this class would have to be copied
// here and in the assignment operator too.
HQMonitor::HQMonitor(const HQMonitor& other) : Node(other) {}

HQMonitor& HQMonitor::operator=(const HQMonitor& other) {
    // The qualified name is needed: assigning other to *this directly would select this same
    // operator and recurse without end.
    Node::operator=(other);
    return *this;
}

// Eight write callbacks of type writeInt32_t stand side by side, so swapping two of them still
// compiles and ties a setting to the wrong driver function. Keep the order equal to that of the
// HQMonitorImpl constructor.
HQMonitor::HQMonitor(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                     transition_t stop, transition_t recover, allowChange_t allowStateChange,
                     readDouble_t readDevPower, readDouble_t readDevTemperature, readDouble_t readDevVoltage,
                     readDouble_t readDevCurrent, writeInt32_t writeSEUEnable, writeInt32_t writeDAQEnable,
                     writeInt32_t writeTestEnable, writeInt32_t writeTestType, writeInt32_t writeTestVerboseEnable,
                     writeInt32_t writeTestIDEnable, writeInt32_t writeTestTxtEnable,
                     writeInt32_t writeTestCodeResultEnable, readString_t readTestTxtResult,
                     readInt32_t readSignalQFlag, writeDouble_t writeSignalQFlagTrigLevel, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<HQMonitorImpl>(
          name, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
          std::move(allowStateChange), std::move(readDevPower), std::move(readDevTemperature),
          std::move(readDevVoltage), std::move(readDevCurrent), std::move(writeSEUEnable), std::move(writeDAQEnable),
          std::move(writeTestEnable), std::move(writeTestType), std::move(writeTestVerboseEnable),
          std::move(writeTestIDEnable), std::move(writeTestTxtEnable), std::move(writeTestCodeResultEnable),
          std::move(readTestTxtResult), std::move(readSignalQFlag), std::move(writeSignalQFlagTrigLevel),
          autoEnable))) {}

// The record can also carry readers for the settings, such as readSEUEnable, for which the longer
// constructor has no parameter.
HQMonitor::HQMonitor(const std::string& name, const HQMonitorArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<HQMonitorImpl>(name, args))) {}

// The type asked for must be the one the constructors created. The method is const but returns a
// mutable reference, so a const handle does not protect the node from change.
HQMonitorImpl& HQMonitor::monitor() const {
    return implementationAs<HQMonitorImpl>();
}

// Has no effect on the node, because HQMonitorImpl::push has an empty body and ignores both
// arguments.
void HQMonitor::push(const timespec& timestamp, const std::int32_t& value) {
    monitor().push(timestamp, value);
}

void HQMonitor::setStartTimestampDelegate(std::function<timespec()> delegate) {
    monitor().setStartTimestampDelegate(std::move(delegate));
}

timespec HQMonitor::getStartTimestamp() const {
    return monitor().getStartTimestamp();
}

state_t HQMonitor::getState() {
    return monitor().getState();
}

void HQMonitor::setState(const state_t& state) {
    monitor().setState(state);
}

// clang-format off
double HQMonitor::getDevicePower() { return monitor().getDevicePower(); }
double HQMonitor::getDeviceTemperature() { return monitor().getDeviceTemperature(); }
double HQMonitor::getDeviceVoltage() { return monitor().getDeviceVoltage(); }
double HQMonitor::getDeviceCurrent() { return monitor().getDeviceCurrent(); }
// The implementation spells this method getSelfTextTxtResult; both names lead to the TestTxtResult
// PV.
std::string HQMonitor::getSelfTestTextResult() { return monitor().getSelfTextTxtResult(); }
// The PV holds an int32 that is widened on return and keeps its sign: -1 stays -1.
std::int64_t HQMonitor::getSignalQualityFlag() { return monitor().getSignalQualityFlag(); }

// Reads SEUEnable_RBV, not SEUEnable. If the write callback ran but setSEUEnable was not called
// afterwards, the earlier readback is still returned.
std::int64_t HQMonitor::getSEUEnable() { return monitor().getSEUEnable(); }
std::int64_t HQMonitor::getDAQMonitorEnable() { return monitor().getDAQMonitorEnable(); }
std::int64_t HQMonitor::getSelfTestEnable() { return monitor().getSelfTestEnable(); }
std::int64_t HQMonitor::getSelfTestType() { return monitor().getSelfTestType(); }
std::int64_t HQMonitor::getSelfTestVerboseEnable() { return monitor().getSelfTestVerboseEnable(); }
std::int64_t HQMonitor::getSelfTestIDEnable() { return monitor().getSelfTestIDEnable(); }
std::int64_t HQMonitor::getSelfTestTextEnable() { return monitor().getSelfTestTextEnable(); }
std::int64_t HQMonitor::getSelfTestCodeResultEnable() { return monitor().getSelfTestCodeResultEnable(); }
double HQMonitor::getSignalQualityFlagLevel() { return monitor().getSignalQualityFlagLevel(); }

void HQMonitor::setDevicePower(const timespec& t, const double& v) { monitor().setDevicePower(t, v); }
// Pushing 40.0 here does not fix the reading: if the driver's reader then returns 39.5,
// getDeviceTemperature returns 39.5.
void HQMonitor::setDeviceTemperature(const timespec& t, const double& v) { monitor().setDeviceTemperature(t, v); }
void HQMonitor::setDeviceVoltage(const timespec& t, const double& v) { monitor().setDeviceVoltage(t, v); }
void HQMonitor::setDeviceCurrent(const timespec& t, const double& v) { monitor().setDeviceCurrent(t, v); }
void HQMonitor::setSelfTestTextResult(const timespec& t, const std::string& v) { monitor().setSelfTextTxtResult(t, v); }
void HQMonitor::setSignalQualityFlag(const timespec& t, const std::int32_t& v) { monitor().setSignalQualityFlag(t, v); }

// Updates SEUEnable_RBV and leaves alone the SEUEnable PV, which holds the write callback. After a
// call with 1, getSEUEnable returns 1.
void HQMonitor::setSEUEnable(const timespec& t, const std::int32_t& v) { monitor().setSEUEnable(t, v); }
void HQMonitor::setDAQMonitorEnable(const timespec& t, const std::int32_t& v) { monitor().setDAQMonitorEnable(t, v); }
void HQMonitor::setSelfTestEnable(const timespec& t, const std::int32_t& v) { monitor().setSelfTestEnable(t, v); }
void HQMonitor::setSelfTestType(const timespec& t, const std::int32_t& v) { monitor().setSelfTestType(t, v); }
void HQMonitor::setSelfTestVerboseEnable(const timespec& t, const std::int32_t& v) { monitor().setSelfTestVerboseEnable(t, v); }
void HQMonitor::setSelfTestIDEnable(const timespec& t, const std::int32_t& v) { monitor().setSelfTestIDEnable(t, v); }
void HQMonitor::setSelfTestTextEnable(const timespec& t, const std::int32_t& v) { monitor().setSelfTestTextEnable(t, v); }
void HQMonitor::setSelfTestCodeResultEnable(const timespec& t, const std::int32_t& v) { monitor().setSelfTestCodeResultEnable(t, v); }
void HQMonitor::setSignalQualityFlagLevel(const timespec& t, const double& v) { monitor().setSignalQualityFlagLevel(t, v); }
// clang-format on

}  // namespace orv
