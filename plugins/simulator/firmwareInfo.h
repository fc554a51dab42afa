// orvsimulator::FirmwareInfo: the simulated board's identity and firmware, an
// orv::Firmware node.
//
// The identity is published once the tree is initialized: version "1.4.2",
// status 0 ("NO_ERROR"), hardware revision "B", a serial number made from the
// device name, model "ORV Simulator", type "Simulated digitizer", the
// driver's version, chassis 1 and slot 3. A path written to "FilePath" is
// checked before anything is done with it: the simulated board loads only a
// plain file name (letters, digits, '.', '-' and '_', no folder) ending in
// ".bin"; a loaded name is reported in "FilePath_RBV". Any other path is
// refused with std::invalid_argument and changes nothing. No file is opened:
// the load is simulated.
//
//   FirmwareInfo firmware("Firmware", "sim0");
//   root.addNode(firmware.node());
//   ...                                    // tree initialized
//   firmware.publishIdentity();
//
// Thread safety: the delegate may run on any thread.
#ifndef ORV_PLUGINS_SIMULATOR_FIRMWAREINFO_H
#define ORV_PLUGINS_SIMULATOR_FIRMWAREINFO_H

#include <string>

#include "orv/firmware.h"

namespace orvsimulator {

// True for a plain file name ending in ".bin", as the simulated board loads.
bool isLoadableFirmwareName(const std::string& path);

class FirmwareInfo {
public:
    FirmwareInfo(const std::string& name, const std::string& deviceName);

    FirmwareInfo(const FirmwareInfo&) = delete;
    FirmwareInfo& operator=(const FirmwareInfo&) = delete;

    orv::Firmware& node() { return m_node; }

    // Stores and publishes the identity; needs the initialized tree.
    void publishIdentity();

private:
    void load(const timespec& timestamp, const std::string& path);

    const std::string m_serialNumber;
    orv::Firmware m_node;
};

}  // namespace orvsimulator

#endif
