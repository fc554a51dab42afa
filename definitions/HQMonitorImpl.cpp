/*
 * Builds the node of a device-health monitor by turning a record of driver callbacks into PVs. The
 * constructor with separate callbacks packs them into such a record and delegates to the record
 * constructor, so there is one construction path, ending in constructorBody. Readings become
 * inputs backed by a read callback. A setting becomes a pair: an output that calls the driver's
 * write callback, and a stored input with the suffix _RBV that the driver fills through the
 * setters in the header. The state machine is added after the PVs.
 */
#include "definitions/HQMonitorImpl.h"

#include <list>
#include <utility>

namespace orv {

namespace {

// The rows of TestType and TestType_RBV both point to this one list, so the setting and its
// readback show the same labels. They hold its address, not a copy, which is why it has static
// storage instead of being a local of constructorBody.
const std::list<std::string> testTypeLabels{"Quick-Test", "Full-Test"};

// A row of the integer settings, which keep the PV's default scan type.
PVRow defaultScan(const char* name, const char* description, const std::list<std::string>* labels = nullptr) {
    // The scan type comes before the labels in the row, so it has to be given explicitly, as
    // nullopt, to reach the last field. A null labels pointer, the default, means that the row has
    // no labels.
    return PVRow{name, description, std::nullopt, labels};
}

}  // namespace

// A temporary record, with no optional readers, carries the callbacks to the
// record constructor; it goes once the node is built or its construction
// failed.
HQMonitorImpl::HQMonitorImpl(const std::string& name, transition_t switchOn, transition_t switchOff,
                             transition_t start, transition_t stop, transition_t recover,
                             allowChange_t allowStateChange, readDouble_t readDevPower,
                             readDouble_t readDevTemperature, readDouble_t readDevVoltage,
                             readDouble_t readDevCurrent, writeInt32_t writeSEUEnable, writeInt32_t writeDAQEnable,
                             writeInt32_t writeTestEnable, writeInt32_t writeTestType,
                             writeInt32_t writeTestVerboseEnable, writeInt32_t writeTestIDEnable,
                             writeInt32_t writeTestTxtEnable, writeInt32_t writeTestCodeResultEnable,
                             readString_t readTestTxtResult, readInt32_t readSignalQFlag,
                             writeDouble_t writeSignalQFlagTrigLevel, autoEnable_t autoEnable)
    : HQMonitorImpl(name, HQMonitorArgs_t(std::move(switchOn), std::move(switchOff), std::move(start),
                                          std::move(stop), std::move(recover), std::move(allowStateChange),
                                          std::move(readDevPower), std::move(readDevTemperature),
                                          std::move(readDevVoltage), std::move(readDevCurrent),
                                          std::move(writeSEUEnable), std::move(writeDAQEnable),
                                          std::move(writeTestEnable), std::move(writeTestType),
                                          std::move(writeTestVerboseEnable), std::move(writeTestIDEnable),
                                          std::move(writeTestTxtEnable), std::move(writeTestCodeResultEnable),
                                          std::move(readTestTxtResult), std::move(readSignalQFlag),
                                          std::move(writeSignalQFlagTrigLevel), autoEnable)) {}

// The base class receives the driver's start separately from the record, while the record itself
// goes on to constructorBody, which hands it to the state machine.
HQMonitorImpl::HQMonitorImpl(const std::string& name, const HQMonitorArgs_t& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    // Must run before the node is used: until it returns, PV pointers may still be null, and the
    // getters and setters dereference them without a check. The base is complete by now, so its
    // add functions can be called.
    constructorBody(args);
}

HQMonitorImpl::~HQMonitorImpl() = default;

// The order of these calls, not that of the fields in the class, decides the order of the PVs:
// TestTxtResult is added before SignalQFlag although its field is declared after it. A new integer
// setting needs an output row, a _RBV row and an accessor pair working on the readback.
void HQMonitorImpl::constructorBody(const HQMonitorArgs_t& args) {
    // clang-format off
    m_devPower = addDelegateInput<double>({"DevPower", "Device Power", interrupt}, args.readDevPower);
    // Scan type interrupt goes with the setter, which pushes new values; a read in between goes to
    // the callback.
    m_devTemperature = addDelegateInput<double>({"DevTemperature", "Device Temperature", interrupt}, args.readDevTemperature);
    m_devVoltage = addDelegateInput<double>({"DevVoltage", "Device Volt", interrupt}, args.readDevVoltage);
    m_devCurrent = addDelegateInput<double>({"DevCurrent", "Device Current", interrupt}, args.readDevCurrent);
    // The reader is optional and is empty when the node was built from separate callbacks, as that
    // constructor fills in the write callback only.
    m_SEUEnable = addDelegateOutput<std::int32_t>(defaultScan("SEUEnable", "Enable Detection of Single Events Upsets"), args.writeSEUEnable, args.readSEUEnable);
    // No callback is attached: the value changes when the driver calls setSEUEnable, so a write to
    // SEUEnable does not by itself show that the driver reported it back.
    m_SEUEnableRBV = addStoredInput<std::int32_t>({"SEUEnable_RBV", "Enable Detection of SEU ReadBack", interrupt});
    m_DAQEnable = addDelegateOutput<std::int32_t>(defaultScan("DAQEnable", "Enable Monitoring of DAQ anomalies"), args.writeDAQEnable, args.readDAQEnable);
    m_DAQEnableRBV = addStoredInput<std::int32_t>({"DAQEnable_RBV", "Enable Monitor of DAQ anomalies ReadBack", interrupt});
    m_testEnable = addDelegateOutput<std::int32_t>(defaultScan("TestEnable", "Enable (start) the Self-Test"), args.writeTestEnable, args.readTestEnable);
    m_testEnableRBV = addStoredInput<std::int32_t>({"TestEnable_RBV", "Enable the Self-Test ReadBack", interrupt});
    // Takes the address of the shared label list; the other integer settings leave the labels out.
    m_testType = addDelegateOutput<std::int32_t>(defaultScan("TestType", "Type of Self-Test", &testTypeLabels), args.writeTestType, args.readTestType);
    m_testTypeRBV = addStoredInput<std::int32_t>({"TestType_RBV", "Type of Self-Test ReadBack", interrupt, &testTypeLabels});
    m_testVerboseEnable = addDelegateOutput<std::int32_t>(defaultScan("TestVerboseEnable", "Enable the Self-Test Verbose"), args.writeTestVerboseEnable, args.readTestVerboseEnable);
    m_testVerboseEnableRBV = addStoredInput<std::int32_t>({"TestVerboseEnable_RBV", "Enable Verbose Self-Test Verbose RBV", interrupt});
    m_testIDEnable = addDelegateOutput<std::int32_t>(defaultScan("TestIDEnable", "Enable the Self-Test ID"), args.writeTestIDEnable, args.readTestIDEnable);
    m_testIDEnableRBV = addStoredInput<std::int32_t>({"TestIDEnable_RBV", "Enable the Self-Test ID ReadBack", interrupt});
    m_testTxtEnable = addDelegateOutput<std::int32_t>(defaultScan("TestTxtEnable", "Enable the Self-Test text description"), args.writeTestTxtEnable, args.readTestTxtEnable);
    m_testTxtEnableRBV = addStoredInput<std::int32_t>({"TestTxtEnable_RBV", "Enable the Self-Test text description RBV", interrupt});
    m_testCodeResultEnable = addDelegateOutput<std::int32_t>(defaultScan("TestCodeResultEnable", "Enable Self-Test result number"), args.writeTestCodeResultEnable, args.readTestCodeResultEnable);
    m_testCodeResultEnableRBV = addStoredInput<std::int32_t>({"TestCodeResultEnable_RBV", "Enable Self-Test result number RBV", interrupt});
    // The one text PV of this node; like the numeric readings it keeps no pushed value, so the
    // reader has to be able to return the result again later.
    m_testTxtResult = addDelegateInput<std::string>({"TestTxtResult", "Text detailing the Self-Test result", interrupt}, args.readTestTxtResult);
    m_signalQFlag = addDelegateInput<std::int32_t>({"SignalQFlag", "Read the flag of low quality signal", interrupt}, args.readSignalQFlag);
    // Unlike the integer settings, this row names its scan type, passive, and so does not go
    // through defaultScan.
    m_signalQFlagTrigLevel = addDelegateOutput<double>({"SignalQFlagTrigLevel", "Quality Flag trigger level", passive}, args.writeSignalQFlagTrigLevel, args.readSignalQFlagTrigLevel);
    // The template argument must stay double to match the field type and
    // setSignalQualityFlagLevel.
    m_signalQFlagTrigLevelRBV = addStoredInput<double>({"SignalQFlagTrigLevel_RBV", "Quality Flag trigger level ReadBack", interrupt});
    // Held for the control system only: no start applies it.
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), 1);
    // clang-format on
    addStateMachine(args);
}

}  // namespace orv
