#include "firmwareInfo.h"

#include <cctype>
#include <functional>
#include <stdexcept>

#include "idleCallback.h"
#include "shownText.h"

namespace orvsimulator {

namespace {

const std::uint64_t identityLength = 256;
const std::string firmwareSuffix = ".bin";

}  // namespace

bool isLoadableFirmwareName(const std::string& path) {
    // A bare ".bin" is refused, and the length subtraction below cannot wrap. The upper limit is
    // the length also given to the node.
    if (path.size() <= firmwareSuffix.size() || path.size() > identityLength) return false;
    if (path.compare(path.size() - firmwareSuffix.size(), firmwareSuffix.size(), firmwareSuffix) != 0) return false;
    if (path[0] == '.') return false;
    for (char character : path) {
        // A slash or backslash is not in the set, so no folder can be named. The cast is needed
        // because isalnum is undefined for negative char values.
        const bool allowed = std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '.' ||
                             character == '-' || character == '_';
        if (!allowed) return false;
    }
    return true;
}

// Of the callbacks, only the path write does work. A device named "A" gets the serial number
// "SIM-A".
FirmwareInfo::FirmwareInfo(const std::string& name, const std::string& deviceName)
    : m_serialNumber("SIM-" + deviceName),
      m_node(
          name, identityLength, IdleCallback{this}, IdleCallback{this}, IdleCallback{this}, IdleCallback{this},
          IdleCallback{this}, IdleCallback{this},
          [this](const timespec& timestamp, const std::string& path) { load(timestamp, path); }, orv::OFF) {}

void FirmwareInfo::publishIdentity() {
    const timespec now = m_node.getTimestamp();
    m_node.setFirmwareVersion(now, "1.4.2");
    m_node.setFirmwareStatus(now, 0);
    m_node.setHardwareRevision(now, "B");
    m_node.setSerialNumber(now, m_serialNumber);
    m_node.setDeviceModel(now, "ORV Simulator");
    m_node.setDeviceType(now, "Simulated digitizer");
    m_node.setDriverVersion(now, "0.1.0");
    m_node.setChassisNumber(now, 1);
    m_node.setSlotNumber(now, 3);
}

void FirmwareInfo::load(const timespec& timestamp, const std::string& path) {
    // A client chose the path: check it before the board is told anything.
    if (!isLoadableFirmwareName(path)) {
        throw std::invalid_argument("The simulator loads only a firmware file name ending in .bin, without a folder, "
                                    "not " + orvplugins::quotedText(path));
    }
    m_node.setFirmwarePath(timestamp, path);
    m_node.setFirmwareStatus(timestamp, 0);
}

}  // namespace orvsimulator
