// Plug-in entries of the simulator driver.
#include <map>
#include <string>

#include "simulatorDevice.h"

// C linkage keeps the names unmangled for lookup by name; default visibility exports them even
// from a build that hides symbols.
#define ORV_PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

ORV_PLUGIN_ENTRY const char* getDeviceName() {
    return "Simulator";
}

ORV_PLUGIN_ENTRY void* allocateDevice(orv::Factory& factory, const std::string& deviceName,
                                      const std::map<std::string, std::string>& parameters) {
    return new orvsimulator::SimulatorDevice(factory, deviceName, parameters);
}

// The pointer must come from allocateDevice: the cast restores the type created there.
ORV_PLUGIN_ENTRY void deallocateDevice(void* device) {
    delete static_cast<orvsimulator::SimulatorDevice*>(device);
}
