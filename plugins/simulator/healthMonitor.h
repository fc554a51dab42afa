// orvsimulator::HealthMonitor: the simulated board's health, an orv::HQMonitor
// node over simulated sensors and a simulated self-test.
//
// The readings come from the simulated board on every read: supply voltage
// 12 V, current 0.75 A, power their product, temperature 38.5 degC. The
// board takes the integer controls and the signal-quality trigger level
// written to it and echoes them into their readbacks; it refuses, through the
// write delegate and with the readback unchanged, a "TestType" without a
// label and a trigger level that is NaN or infinite. Writing 1 to
// "TestEnable" runs the self-test of the type in "TestType" (0 "Quick-Test",
// 1 "Full-Test") at once: its text result is published and answers every read
// of "TestTxtResult" until the next test; the readback of "TestEnable" goes
// back to 0 when the test is done. "SignalQFlag" reads 1 while the simulated
// signal level (0.5) is below the trigger level, otherwise 0.
//
//   HealthMonitor health("Health");
//   root.addNode(health.node());
//   ...                                    // tree initialized
//   health.publishReadbacks();
//
// Thread safety: the delegates may run on any thread.
#ifndef ORV_PLUGINS_SIMULATOR_HEALTHMONITOR_H
#define ORV_PLUGINS_SIMULATOR_HEALTHMONITOR_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "orv/HQMonitor.h"
#include "simulatedSetting.h"

namespace orvsimulator {

class HealthMonitor {
public:
    explicit HealthMonitor(const std::string& name);

    HealthMonitor(const HealthMonitor&) = delete;
    HealthMonitor& operator=(const HealthMonitor&) = delete;

    orv::HQMonitor& node() { return m_node; }

    // Stores and publishes the readbacks of the board's initial settings;
    // needs the initialized tree.
    void publishReadbacks();

private:
    using Control = SimulatedSetting<orv::HQMonitor, std::int32_t>;

    orv::HQMonitorArgs_t makeArgs();
    void runSelfTest(const timespec& timestamp);

    Control m_SEUEnable;
    Control m_DAQEnable;
    Control m_testEnable;
    Control m_testType;
    Control m_testVerboseEnable;
    Control m_testIDEnable;
    Control m_testTxtEnable;
    Control m_testCodeResultEnable;
    SimulatedSetting<orv::HQMonitor, double> m_triggerLevel;

    std::mutex m_resultMutex;
    std::string m_testResult;  // guarded by m_resultMutex

    orv::HQMonitor m_node;
};

}  // namespace orvsimulator

#endif
