/*
 * Builds the PVs of a firmware information node and attaches its state machine. Both constructors
 * end in constructorBody, the one place that decides names, order and element counts. All but one
 * of the PVs are stored inputs that the driver fills through the setters; the exception, the
 * requested file path, hands client writes to the driver's callback. Accepted paths come back
 * through a separate readback PV, which the driver must set itself.
 */
#include "definitions/firmwareImpl.h"

#include <list>
#include <utility>

namespace orv {

namespace {

// Order matters: positions count from 0, so "NO_ERROR" is 0, "RESETTING" is 2 and "RESERVED" is 7.
// A label inserted in the middle would shift the ones behind it.
const std::list<std::string> statusLabels{"NO_ERROR",          "INITIALIZING",       "RESETTING",
                                          "HARDWARE/FIRMWARE_ERROR", "NO_BOARD_ACCESS", "STATIC_CONF_ERROR",
                                          "DYNAMIC_CONF_ERROR", "RESERVED"};

}  // namespace

// A temporary record, without the reader of "FilePath", carries the callbacks
// to the record constructor; it goes once the node is built or its
// construction failed.
FirmwareImpl::FirmwareImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                           transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                           allowChange_t allowStateChange, writeString_t writeFilePath, autoEnable_t autoEnable)
    : FirmwareImpl(name, maxElements,
                   FirmwareArgs_t(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
                                  std::move(recover), std::move(allowStateChange), std::move(writeFilePath),
                                  autoEnable)) {}

// The start callback is handed to the base class here; addStateMachine does not take it from the
// record.
FirmwareImpl::FirmwareImpl(const std::string& name, std::uint64_t maxElements, const FirmwareArgs_t& args)
    : NodeTypeImpl(name, inputNode, args.start) {
    constructorBody(maxElements, args);
}

FirmwareImpl::~FirmwareImpl() = default;

void FirmwareImpl::constructorBody(std::uint64_t maxElements, const FirmwareArgs_t& args) {
    // clang-format off
    // One element, whatever maxElements says.
    m_version = addStoredInput<std::string>({"Version", "Firmware version", interrupt});
    // Only the labels are given, so the element count stays at the PV's default, as it does for
    // the chassis and slot numbers.
    m_status = addStoredInput<std::int32_t>({"Status", "Firmware status", interrupt, &statusLabels});
    // From here on, maxElements applies to the string PVs: with 64, this PV, the four strings
    // after it and both path PVs get 64, while "Version" keeps its own count.
    m_HWRevision = addStoredInput<std::string>({"HWRevision", "Hardware revision", interrupt, nullptr, maxElements});
    m_serialNumber = addStoredInput<std::string>({"SerialNumber", "Serial number", interrupt, nullptr, maxElements});
    m_model = addStoredInput<std::string>({"Model", "Device model", interrupt, nullptr, maxElements});
    m_type = addStoredInput<std::string>({"Type", "Device type", interrupt, nullptr, maxElements});
    m_driverVersion = addStoredInput<std::string>({"DriverVersion", "Driver Version", interrupt, nullptr, maxElements});
    m_chassisNumber = addStoredInput<std::int32_t>({"ChassisNumber", "Chassis Number", interrupt});
    m_slotNumber = addStoredInput<std::int32_t>({"SlotNumber", "Slot Number", interrupt});
    // The path goes to the driver as written; the library never opens it.
    m_filePath = addDelegateOutput<std::string>({"FilePath", "Path to the firmware file to load", passive, nullptr, maxElements}, args.writeFilePath, args.readFilePath);
    // Has no link to "FilePath" in this node: after a client's write it keeps its old value until
    // setFirmwarePath stores and publishes a new one.
    m_filePathRBV = addStoredInput<std::string>({"FilePath_RBV", "Readback PV of the firmware file", interrupt, nullptr, maxElements});
    // clang-format on
    addStateMachine(args);
}

}  // namespace orv
