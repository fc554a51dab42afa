// orv::HQMonitorImpl: the node behind orv::HQMonitor.
//
// Both constructors build the same node: the 25 PVs of a device-health
// monitor, in a fixed order, and a synchronous state machine as the last
// child. The readings, the text result and the signal-quality flag are
// delegate inputs whose every read calls the driver's reader; their setters
// publish without storing. "Decimation" is held for the control system and
// applied to nothing; the start step only records the start timestamp before
// the driver's start.
//
// Thread safety: each setter runs for one node on one driver thread at a time
// and relies on the locks of the PVs; the start timestamp and its delegate
// are guarded by the node.
#ifndef ORV_DEFINITIONS_HQMONITORIMPL_H
#define ORV_DEFINITIONS_HQMONITORIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "orv/HQMonitor.h"
#include "orv/types.h"

namespace orv {

class HQMonitorImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef HQMonitorArgs_t::readDouble_t readDouble_t;
    typedef HQMonitorArgs_t::writeDouble_t writeDouble_t;
    typedef HQMonitorArgs_t::readInt32_t readInt32_t;
    typedef HQMonitorArgs_t::writeInt32_t writeInt32_t;
    typedef HQMonitorArgs_t::readString_t readString_t;

    HQMonitorImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                  transition_t stop, transition_t recover, allowChange_t allowStateChange, readDouble_t readDevPower,
                  readDouble_t readDevTemperature, readDouble_t readDevVoltage, readDouble_t readDevCurrent,
                  writeInt32_t writeSEUEnable, writeInt32_t writeDAQEnable, writeInt32_t writeTestEnable,
                  writeInt32_t writeTestType, writeInt32_t writeTestVerboseEnable, writeInt32_t writeTestIDEnable,
                  writeInt32_t writeTestTxtEnable, writeInt32_t writeTestCodeResultEnable,
                  readString_t readTestTxtResult, readInt32_t readSignalQFlag,
                  writeDouble_t writeSignalQFlagTrigLevel, autoEnable_t autoEnable);
    // The record is read during the call only.
    HQMonitorImpl(const std::string& name, const HQMonitorArgs_t& args);
    ~HQMonitorImpl() override;

    // Does nothing: the node has no data PV.
    void push(const timespec&, const std::int32_t&) {}

    // clang-format off
    // Readings: each read asks the driver's reader.
    double getDevicePower() const { return valueOf(*m_devPower); }
    double getDeviceTemperature() const { return valueOf(*m_devTemperature); }
    double getDeviceVoltage() const { return valueOf(*m_devVoltage); }
    double getDeviceCurrent() const { return valueOf(*m_devCurrent); }
    std::string getSelfTextTxtResult() const { return valueOf(*m_testTxtResult); }
    std::int64_t getSignalQualityFlag() const { return valueOf(*m_signalQFlag); }

    // Publish a reading without storing it: the next read asks the driver.
    void setDevicePower(const timespec& timestamp, const double& value) { m_devPower->push(timestamp, value, statusOk); }
    void setDeviceTemperature(const timespec& timestamp, const double& value) { m_devTemperature->push(timestamp, value, statusOk); }
    void setDeviceVoltage(const timespec& timestamp, const double& value) { m_devVoltage->push(timestamp, value, statusOk); }
    void setDeviceCurrent(const timespec& timestamp, const double& value) { m_devCurrent->push(timestamp, value, statusOk); }
    void setSelfTextTxtResult(const timespec& timestamp, const std::string& value) { m_testTxtResult->push(timestamp, value, statusOk); }
    void setSignalQualityFlag(const timespec& timestamp, const std::int32_t& value) { m_signalQFlag->push(timestamp, value, statusOk); }

    // Readbacks, without their timestamps; int32 values sign-extended.
    std::int64_t getSEUEnable() const { return valueOf(*m_SEUEnableRBV); }
    std::int64_t getDAQMonitorEnable() const { return valueOf(*m_DAQEnableRBV); }
    std::int64_t getSelfTestEnable() const { return valueOf(*m_testEnableRBV); }
    std::int64_t getSelfTestType() const { return valueOf(*m_testTypeRBV); }
    std::int64_t getSelfTestVerboseEnable() const { return valueOf(*m_testVerboseEnableRBV); }
    std::int64_t getSelfTestIDEnable() const { return valueOf(*m_testIDEnableRBV); }
    std::int64_t getSelfTestTextEnable() const { return valueOf(*m_testTxtEnableRBV); }
    std::int64_t getSelfTestCodeResultEnable() const { return valueOf(*m_testCodeResultEnableRBV); }
    double getSignalQualityFlagLevel() const { return valueOf(*m_signalQFlagTrigLevelRBV); }

    // Each setter stores the value in its readback PV, then publishes it.
    void setSEUEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_SEUEnableRBV, timestamp, value); }
    void setDAQMonitorEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DAQEnableRBV, timestamp, value); }
    void setSelfTestEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testEnableRBV, timestamp, value); }
    void setSelfTestType(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testTypeRBV, timestamp, value); }
    void setSelfTestVerboseEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testVerboseEnableRBV, timestamp, value); }
    void setSelfTestIDEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testIDEnableRBV, timestamp, value); }
    void setSelfTestTextEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testTxtEnableRBV, timestamp, value); }
    void setSelfTestCodeResultEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_testCodeResultEnableRBV, timestamp, value); }
    void setSignalQualityFlagLevel(const timespec& timestamp, const double& value) { storeAndPush(*m_signalQFlagTrigLevelRBV, timestamp, value); }
    // clang-format on

protected:
    // Creates the 25 PVs and the state machine and adds them as children.
    void constructorBody(const HQMonitorArgs_t& args);

private:
    typedef PVDelegateInImpl<double> doubleReading_t;
    typedef PVDelegateOutImpl<std::int32_t> int32Setting_t;
    typedef PVVariableInImpl<std::int32_t> int32In_t;

    std::shared_ptr<doubleReading_t> m_devPower;
    std::shared_ptr<doubleReading_t> m_devTemperature;
    std::shared_ptr<doubleReading_t> m_devVoltage;
    std::shared_ptr<doubleReading_t> m_devCurrent;
    std::shared_ptr<int32Setting_t> m_SEUEnable;
    std::shared_ptr<int32In_t> m_SEUEnableRBV;
    std::shared_ptr<int32Setting_t> m_DAQEnable;
    std::shared_ptr<int32In_t> m_DAQEnableRBV;
    std::shared_ptr<int32Setting_t> m_testEnable;
    std::shared_ptr<int32In_t> m_testEnableRBV;
    std::shared_ptr<int32Setting_t> m_testType;
    std::shared_ptr<int32In_t> m_testTypeRBV;
    std::shared_ptr<int32Setting_t> m_testVerboseEnable;
    std::shared_ptr<int32In_t> m_testVerboseEnableRBV;
    std::shared_ptr<int32Setting_t> m_testIDEnable;
    std::shared_ptr<int32In_t> m_testIDEnableRBV;
    std::shared_ptr<int32Setting_t> m_testTxtEnable;
    std::shared_ptr<int32In_t> m_testTxtEnableRBV;
    std::shared_ptr<int32Setting_t> m_testCodeResultEnable;
    std::shared_ptr<int32In_t> m_testCodeResultEnableRBV;
    std::shared_ptr<PVDelegateInImpl<std::int32_t>> m_signalQFlag;
    std::shared_ptr<PVDelegateOutImpl<double>> m_signalQFlagTrigLevel;
    std::shared_ptr<PVVariableInImpl<double>> m_signalQFlagTrigLevelRBV;
    std::shared_ptr<PVDelegateInImpl<std::string>> m_testTxtResult;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
};

}  // namespace orv

#endif
