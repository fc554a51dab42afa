/*
 * Simulates an analog front end whose state machine switches the power and runs a heating process
 * on a PeriodicTask thread. Client writes pass a check and land in atomics that play the hardware;
 * the read delegates answer from the same atomics. The heating thread alone advances the
 * temperature and pushes each new reading. The report functions carry values out to clients, for
 * the initial publication as well as for later changes.
 */
#include "frontend.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <string>

#include "orv/exceptions.h"
#include "settingChecks.h"

namespace orvsimulator {

namespace {

const std::chrono::milliseconds processPeriod(20);
const double ambientTemperature = 20.0;
// From 20 to 60 degC takes 160 steps, a little over 3 seconds at one step per 20 ms.
const double heatingStep = 0.25;
const double highestTemperature = 60.0;

}  // namespace

Frontend::Frontend()
    : m_hardwareGain(1.0),
      m_hardwareArmed(false),
      m_powered(false),
      m_temperature(ambientTemperature),
      m_node("Frontend", orv::genericNode),
      m_gain(
          "Gain", [this](const timespec& timestamp, const double& gain) { writeGain(timestamp, gain); },
          [this](timespec* timestamp, double* gain) {
              *timestamp = m_node.getTimestamp();
              *gain = m_hardwareGain.load();
          }),
      m_gainReadback("Gain_RBV"),
      m_armed(
          "Armed", [this](const timespec& timestamp, const std::int32_t& armed) { writeArmed(timestamp, armed); },
          [this](timespec* timestamp, std::int32_t* armed) {
              *timestamp = m_node.getTimestamp();
              *armed = m_hardwareArmed.load() ? 1 : 0;
          }),
      m_power("Power",
              [this](timespec* timestamp, std::int32_t* on) {
                  *timestamp = m_node.getTimestamp();
                  *on = m_powered.load() ? 1 : 0;
              }),
      m_temperatureReading("Temperature"),
      m_machine(
          false, [this] { setPower(true); }, [this] { setPower(false); }, [this] { start(); },
          [this] { m_process.stop(); },
          [this] {
              // The process is joined before the power goes off, so no heating step runs after the
              // power flag is cleared.
              m_process.stop();
              setPower(false);
          },
          [](orv::state_t, orv::state_t, orv::state_t) { return true; }, orv::OFF) {
    m_gain.setDescription("Amplifier gain");
    m_gainReadback.setDescription("Amplifier gain readback");
    m_gainReadback.setScanType(orv::interrupt, 0.0);
    m_armed.setDescription("Start interlock");
    m_armed.setEnumeration(std::list<std::string>{"Disarmed", "Armed"});
    m_power.setDescription("Power state");
    m_power.setEnumeration(std::list<std::string>{"Off", "On"});
    m_power.setScanType(orv::interrupt, 0.0);
    m_temperatureReading.setDescription("Sensor temperature");
    m_temperatureReading.setUnits("degC");
    m_temperatureReading.setScanType(orv::interrupt, 0.0);

    m_node.addPV(m_gain);
    m_node.addPV(m_gainReadback);
    m_node.addPV(m_armed);
    m_node.addPV(m_power);
    m_node.addPV(m_temperatureReading);
    m_node.addStateMachine(m_machine);
}

Frontend::~Frontend() {
    // The process thread pushes through the PVs: it ends before they go.
    m_process.stop();
}

void Frontend::publishReadbacks() {
    const timespec now = m_node.getTimestamp();
    reportGain(now, m_hardwareGain.load());
    // Reads m_temperature without a lock, so it has to happen before the process thread starts.
    reportTemperature(now);
    reportPower(now);
}

void Frontend::writeGain(const timespec& timestamp, const double& gain) {
    // Throws before the store, so a refused gain leaves the hardware value and the readback as
    // they were.
    finite("Gain", gain);
    m_hardwareGain.store(gain);
    reportGain(timestamp, gain);
}

void Frontend::writeArmed(const timespec&, const std::int32_t& armed) {
    labelIndex<2>("Armed", armed);
    m_hardwareArmed.store(armed == 1);
}

void Frontend::setPower(bool on) {
    // Stored first, because reportPower reads the flag back instead of taking it as an argument.
    m_powered.store(on);
    reportPower(m_node.getTimestamp());
}

void Frontend::reportGain(const timespec& timestamp, double gain) {
    m_gainReadback.setValue(timestamp, gain);
    m_gainReadback.push(timestamp, gain, orv::statusOk);
}

void Frontend::reportTemperature(const timespec& timestamp) {
    m_temperatureReading.setValue(timestamp, m_temperature);
    m_temperatureReading.push(timestamp, m_temperature, orv::statusOk);
}

void Frontend::reportPower(const timespec& timestamp) {
    m_power.push(timestamp, static_cast<std::int32_t>(m_powered.load() ? 1 : 0), orv::statusOk);
}

void Frontend::start() {
    // The interlock counts only at this moment: disarming later does not stop a running process.
    // The throw comes before the thread is started, so a rollback has no process to end.
    if (!m_hardwareArmed.load()) {
        throw orv::StateMachineRollBack("The front end is not armed: write 1 to Armed before starting",
                                        orv::statusError);
    }
    m_process.start(m_node, processPeriod, [this] { heatOneStep(); });
}

void Frontend::heatOneStep() {
    // Nothing lowers the temperature again, so a restart goes on from the last value: after a stop
    // at 30.0 the next run first reports 30.25.
    m_temperature = std::min(m_temperature + heatingStep, highestTemperature);
    reportTemperature(m_node.getTimestamp());
}

}  // namespace orvsimulator
