/*
 * Puts a handle in front of a node that reports a device's identity and takes the path of a
 * firmware file. The constructors that take a name build a FirmwareImpl and give it to the Node
 * base; later calls reach it through firmware() and are forwarded. Values flow from the driver
 * through the setters into PVs, and the getters read those same PVs back. The path a client
 * requests travels separately, through the write callback given at construction.
 */
#include "orv/firmware.h"

#include <memory>
#include <utility>

#include "definitions/firmwareImpl.h"

namespace orv {

Firmware::Firmware() = default;

Firmware::Firmware(const Firmware& other) : Node(other) {}

// Assigns only the Node base, which is enough as long as this class has no data members of its
// own.
Firmware& Firmware::operator=(const Firmware& other) {
    Node::operator=(other);
    return *this;
}

// The callbacks are taken by value and moved onwards, so a caller can hand over temporaries
// without a further copy at this level.
Firmware::Firmware(const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
                   transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
                   writeString_t writeFilePath, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<FirmwareImpl>(
          name, maxElements, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
          std::move(recover), std::move(allowStateChange), std::move(writeFilePath), autoEnable))) {}

// Use this form to supply a reader for "FilePath"; the constructor above has no parameter for one.
Firmware::Firmware(const std::string& name, std::uint64_t maxElements, const FirmwareArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<FirmwareImpl>(name, maxElements, args))) {}

// The type named here must stay the one the constructors build, because the other methods rely on
// it.
FirmwareImpl& Firmware::firmware() const {
    return implementationAs<FirmwareImpl>();
}

// Has no effect, since the implementation's push is empty. Use the individual setters to publish
// values.
void Firmware::push(const timespec& timestamp, const std::string& value) {
    firmware().push(timestamp, value);
}

// A start that has already copied the old delegate still calls that one; the new delegate serves
// the starts after it.
void Firmware::setStartTimestampDelegate(std::function<timespec()> delegate) {
    firmware().setStartTimestampDelegate(std::move(delegate));
}

// The stamp is stored before the driver's start callback runs, so it changes even if that callback
// then throws. If the delegate itself throws, the previous stamp remains.
timespec Firmware::getStartTimestamp() const {
    return firmware().getStartTimestamp();
}

void Firmware::setState(const state_t& state) {
    firmware().setState(state);
}

// clang-format off
std::string Firmware::getFirmwareVersion() { return firmware().getFirmwareVersion(); }
std::int32_t Firmware::getFirmwareStatus() { return firmware().getFirmwareStatus(); }
std::string Firmware::getHardwareRevision() { return firmware().getHardwareRevision(); }
std::string Firmware::getSerialNumber() { return firmware().getSerialNumber(); }
std::string Firmware::getDeviceModel() { return firmware().getDeviceModel(); }
std::string Firmware::getDeviceType() { return firmware().getDeviceType(); }
std::string Firmware::getDriverVersion() { return firmware().getDriverVersion(); }
std::int32_t Firmware::getChassisNumber() { return firmware().getChassisNumber(); }
std::int32_t Firmware::getSlotNumber() { return firmware().getSlotNumber(); }
// Reads "FilePath_RBV", so a path a client has written to "FilePath" does not appear here until
// the driver calls setFirmwarePath.
std::string Firmware::getFirmwarePath() { return firmware().getFirmwarePath(); }

void Firmware::setFirmwareVersion(const timespec& t, const std::string& v) { firmware().setFirmwareVersion(t, v); }
// The number is stored and published as given, with no check here against the eight status labels,
// whose positions run from 0 to 7.
void Firmware::setFirmwareStatus(const timespec& t, const std::int32_t& v) { firmware().setFirmwareStatus(t, v); }
void Firmware::setHardwareRevision(const timespec& t, const std::string& v) { firmware().setHardwareRevision(t, v); }
void Firmware::setSerialNumber(const timespec& t, const std::string& v) { firmware().setSerialNumber(t, v); }
void Firmware::setDeviceModel(const timespec& t, const std::string& v) { firmware().setDeviceModel(t, v); }
void Firmware::setDeviceType(const timespec& t, const std::string& v) { firmware().setDeviceType(t, v); }
void Firmware::setDriverVersion(const timespec& t, const std::string& v) { firmware().setDriverVersion(t, v); }
void Firmware::setChassisNumber(const timespec& t, const std::int32_t& v) { firmware().setChassisNumber(t, v); }
void Firmware::setSlotNumber(const timespec& t, const std::int32_t& v) { firmware().setSlotNumber(t, v); }
// Confirms a path to clients; it does not call the write callback and starts no firmware load.
void Firmware::setFirmwarePath(const timespec& t, const std::string& v) { firmware().setFirmwarePath(t, v); }
// clang-format on

}  // namespace orv
