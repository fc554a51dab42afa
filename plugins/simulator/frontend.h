// orvsimulator::Frontend: the simulated analog front end of a device, with a
// state machine that drives it.
//
// Its node "Frontend" carries:
//   Gain         output float64   amplifier gain; the hardware takes any
//                                 finite number and reports it in Gain_RBV
//   Gain_RBV     input float64    gain readback, stored and pushed on a write
//   Armed        output int32     start interlock: starting needs 1; the
//                                 hardware takes 0 (Disarmed) or 1 (Armed)
//                                 and reports it on a read
//   Power        input int32      power state, read from the hardware and
//                                 pushed at creation and when it changes
//   Temperature  input float64    sensor temperature, stored and pushed every
//                                 20 ms while the front end runs
// Switching on and off powers the hardware up and down; starting runs the
// simulated process, which heats the sensor by 0.25 degC per step up to
// 60 degC; stopping ends it. A start while Armed is 0 is rolled back. A Gain
// that is NaN or infinite, or an Armed other than 0 or 1, is refused through
// the write delegate and changes nothing.
//
// Thread safety: the delegates and callbacks may run on any thread; the front
// end is destroyed after its tree was deinitialized, and stops its process
// first.
#ifndef ORV_PLUGINS_SIMULATOR_FRONTEND_H
#define ORV_PLUGINS_SIMULATOR_FRONTEND_H

#include <atomic>
#include <cstdint>
#include <ctime>

#include "orv/node.h"
#include "orv/pvDelegateIn.h"
#include "orv/pvDelegateOut.h"
#include "orv/pvVariableIn.h"
#include "orv/stateMachine.h"
#include "periodicTask.h"

namespace orvsimulator {

class Frontend {
public:
    Frontend();
    ~Frontend();

    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    orv::Node& node() { return m_node; }

    // Stores and publishes the initial readbacks; needs the initialized tree.
    void publishReadbacks();

private:
    void writeGain(const timespec& timestamp, const double& gain);
    void writeArmed(const timespec& timestamp, const std::int32_t& armed);
    void setPower(bool on);
    void start();
    void heatOneStep();
    // Each stores (where the PV keeps a value) and pushes a readback.
    void reportGain(const timespec& timestamp, double gain);
    void reportTemperature(const timespec& timestamp);
    void reportPower(const timespec& timestamp);

    std::atomic<double> m_hardwareGain;
    std::atomic<bool> m_hardwareArmed;
    std::atomic<bool> m_powered;
    // Touched by the process thread only, and before it starts.
    double m_temperature;

    orv::Node m_node;
    orv::PVDelegateOut<double> m_gain;
    orv::PVVariableIn<double> m_gainReadback;
    orv::PVDelegateOut<std::int32_t> m_armed;
    orv::PVDelegateIn<std::int32_t> m_power;
    orv::PVVariableIn<double> m_temperatureReading;
    orv::StateMachine m_machine;
    PeriodicTask m_process;
};

}  // namespace orvsimulator

#endif
