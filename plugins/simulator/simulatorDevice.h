// orvsimulator::SimulatorDevice: a simulated instrument, the example driver.
//
// A device is built from the parameter map given at creation:
//   "channels"  number of block acquisition channels, 1 to 64 (default 2)
// Its tree is a root port named after the device holding
//   Frontend          the analog front end with its state machine (frontend.h)
//   Channels-CH0 ...  block acquisition channels, int16 blocks of 8 samples
//   Channels-Monitor  a scalar acquisition channel, one int32 sample per push
// (acquisitionChannel.h)
//   Generator         an arbitrary-waveform generator channel, blocks of 8
//                     double samples (generatorChannel.h)
//   Multiplexer       a multiplexer over copies of the block channels' data,
//   MultiplexerTriggers  the triggers the driver sent it (channelMultiplexer.h)
//   Timing            the time source, the host's clock (timeSource.h)
//   Trigger           the trigger, clock and PLL unit with its Routing child
//                     (triggerClock.h)
//   Digital           eight digital lines whose outputs loop back to the inputs
//                     (digitalPort.h)
//   Health            the board's health readings and self-test (healthMonitor.h)
//   Firmware          the board's identity and firmware path (firmwareInfo.h)
// The tree is initialized, and the initial readbacks
// published, as the device is constructed; the library deinitializes it before
// the device is deallocated.
//
// Thread safety: a device is created and destroyed through the library only.
#ifndef ORV_PLUGINS_SIMULATOR_SIMULATORDEVICE_H
#define ORV_PLUGINS_SIMULATOR_SIMULATORDEVICE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquisitionChannel.h"
#include "channelMultiplexer.h"
#include "digitalPort.h"
#include "firmwareInfo.h"
#include "healthMonitor.h"
#include "frontend.h"
#include "generatorChannel.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "timeSource.h"
#include "triggerClock.h"

namespace orvsimulator {

struct SimulatorSettings {
    unsigned channels = 2;
};

// Reads the settings from the parameter map; an unknown key or a bad value
// throws std::invalid_argument.
SimulatorSettings settingsFromParameters(const std::map<std::string, std::string>& parameters);

class SimulatorDevice {
public:
    SimulatorDevice(orv::Factory& factory, const std::string& deviceName,
                    const std::map<std::string, std::string>& parameters);

    SimulatorDevice(const SimulatorDevice&) = delete;
    SimulatorDevice& operator=(const SimulatorDevice&) = delete;

private:
    typedef AcquisitionChannel<std::vector<std::int16_t>> BlockChannel;
    typedef AcquisitionChannel<std::int32_t> ScalarChannel;

    // Members go in reverse order: the simulated processes stop before the
    // tree goes.
    SimulatorSettings m_settings;
    orv::Port m_root;
    Frontend m_frontend;
    std::vector<std::unique_ptr<BlockChannel>> m_channels;
    ScalarChannel m_monitor;
    GeneratorChannel m_generator;
    ChannelMultiplexer m_multiplexer;
    TimeSource m_time;
    TriggerClock m_triggerClock;
    DigitalPort m_digital;
    HealthMonitor m_health;
    FirmwareInfo m_firmware;
};

}  // namespace orvsimulator

#endif
