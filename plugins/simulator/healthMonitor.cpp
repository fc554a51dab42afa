/*
 * Answers for a simulated board's sensors, controls and self-test through the delegates of one
 * node. Sensor readings are constants stamped at the time of the read, while controls are kept as
 * settings and echoed to their readbacks. A self-test runs synchronously inside the write that
 * requests it, leaves its text under a mutex for later reads and then clears its own enable.
 */
#include "healthMonitor.h"

#include <functional>

#include "idleCallback.h"
#include "settingChecks.h"

namespace orvsimulator {

namespace {

const double supplyVolts = 12.0;
const double supplyAmperes = 0.75;
const double boardTemperature = 38.5;
const double signalLevel = 0.5;
// "Quick-Test" and "Full-Test".
const std::int32_t testTypeLabels = 2;

// A reading of the simulated board, stamped when it is read.
std::function<void(timespec*, double*)> sensor(orv::HQMonitor& node, double value) {
    // Holds the node by reference and uses it only when a reading is taken, because makeArgs
    // creates these lambdas before the node is constructed.
    return [&node, value](timespec* timestamp, double* reading) {
        *timestamp = node.getTimestamp();
        *reading = value;
    };
}

}  // namespace

HealthMonitor::HealthMonitor(const std::string& name)
    : m_SEUEnable(0, &orv::HQMonitor::setSEUEnable),
      m_DAQEnable(0, &orv::HQMonitor::setDAQMonitorEnable),
      m_testEnable(0, &orv::HQMonitor::setSelfTestEnable),
      m_testType("TestType", 0, &orv::HQMonitor::setSelfTestType, labelIndex<testTypeLabels>),
      m_testVerboseEnable(0, &orv::HQMonitor::setSelfTestVerboseEnable),
      m_testIDEnable(0, &orv::HQMonitor::setSelfTestIDEnable),
      m_testTxtEnable(0, &orv::HQMonitor::setSelfTestTextEnable),
      m_testCodeResultEnable(0, &orv::HQMonitor::setSelfTestCodeResultEnable),
      m_triggerLevel("SignalQFlagTrigLevel", 0.0, &orv::HQMonitor::setSignalQualityFlagLevel, finite),
      m_testResult("No self-test has run"),
      m_node(name, makeArgs()) {}

orv::HQMonitorArgs_t HealthMonitor::makeArgs() {
    const IdleCallback idle{this};
    auto runTest = [this](const timespec& timestamp, const std::int32_t& enable) {
        m_testEnable.value.store(enable);
        m_node.setSelfTestEnable(timestamp, enable);
        // Only 1 starts a test; another value, such as 2, is just stored and echoed.
        if (enable == 1) runSelfTest(timestamp);
    };
    auto readResult = [this](timespec* timestamp, std::string* text) {
        *timestamp = m_node.getTimestamp();
        std::lock_guard<std::mutex> lock(m_resultMutex);
        *text = m_testResult;
    };
    // The comparison is strict: a trigger level of 0.5 equals the signal and gives 0, while 0.6
    // gives 1.
    auto readFlag = [this](timespec* timestamp, std::int32_t* flag) {
        *timestamp = m_node.getTimestamp();
        *flag = signalLevel < m_triggerLevel.value.load() ? 1 : 0;
    };
    // Matched by position: power (12 V times 0.75 A, 9 W), temperature, voltage, current. The four
    // share one type, so a swap would still compile.
    return orv::HQMonitorArgs_t(
        idle, idle, idle, idle, idle, idle, sensor(m_node, supplyVolts * supplyAmperes),
        sensor(m_node, boardTemperature), sensor(m_node, supplyVolts), sensor(m_node, supplyAmperes),
        applying(m_node, m_SEUEnable), applying(m_node, m_DAQEnable), runTest, applying(m_node, m_testType),
        applying(m_node, m_testVerboseEnable), applying(m_node, m_testIDEnable), applying(m_node, m_testTxtEnable),
        applying(m_node, m_testCodeResultEnable), readResult, readFlag, applying(m_node, m_triggerLevel), orv::OFF);
}

void HealthMonitor::runSelfTest(const timespec& timestamp) {
    const bool full = m_testType.value.load() == 1;
    const std::string result = full ? "Full-Test passed: 64 of 64 checks" : "Quick-Test passed: 8 of 8 checks";
    {
        // Held only for the assignment and released before the node is called, since readResult
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_testResult = result;
    }
    m_node.setSelfTestTextResult(timestamp, result);
    // Cleared after the result is published, so the enable readback returns to 0 only once the new
    // text is out.
    m_testEnable.value.store(0);
    m_node.setSelfTestEnable(timestamp, 0);
}

void HealthMonitor::publishReadbacks() {
    const timespec now = m_node.getTimestamp();
    // Pointers let the loop echo the settings themselves; the trigger level holds a double and
    // needs its own call.
    for (Control* control : {&m_SEUEnable, &m_DAQEnable, &m_testEnable, &m_testType, &m_testVerboseEnable,
                             &m_testIDEnable, &m_testTxtEnable, &m_testCodeResultEnable}) {
        echo(m_node, *control, now);
    }
    echo(m_node, m_triggerLevel, now);
}

}  // namespace orvsimulator
