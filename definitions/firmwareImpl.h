// orv::FirmwareImpl: the node behind orv::Firmware.
//
// Both constructors build the same node, named by the rule of input nodes:
// the eleven identity and firmware-path PVs, in a fixed order, and a
// synchronous state machine as the last child. The start step only records
// the start timestamp before the driver's start.
//
// Thread safety: each setter runs for one node on one driver thread at a time
// and relies on the locks of the PVs; the start timestamp and its delegate
// are guarded by the node.
#ifndef ORV_DEFINITIONS_FIRMWAREIMPL_H
#define ORV_DEFINITIONS_FIRMWAREIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "orv/firmware.h"
#include "orv/types.h"

namespace orv {

class FirmwareImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef FirmwareArgs_t::writeString_t writeString_t;

    FirmwareImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
                 transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
                 writeString_t writeFilePath, autoEnable_t autoEnable);
    // The record is read during the call only.
    FirmwareImpl(const std::string& name, std::uint64_t maxElements, const FirmwareArgs_t& args);
    ~FirmwareImpl() override;

    // Does nothing: the node has no data PV.
    void push(const timespec&, const std::string&) {}

    // clang-format off
    std::string getFirmwareVersion() const { return valueOf(*m_version); }
    std::int32_t getFirmwareStatus() const { return valueOf(*m_status); }
    std::string getHardwareRevision() const { return valueOf(*m_HWRevision); }
    std::string getSerialNumber() const { return valueOf(*m_serialNumber); }
    std::string getDeviceModel() const { return valueOf(*m_model); }
    std::string getDeviceType() const { return valueOf(*m_type); }
    std::string getDriverVersion() const { return valueOf(*m_driverVersion); }
    std::int32_t getChassisNumber() const { return valueOf(*m_chassisNumber); }
    std::int32_t getSlotNumber() const { return valueOf(*m_slotNumber); }
    std::string getFirmwarePath() const { return valueOf(*m_filePathRBV); }

    // Each setter stores the value in its PV, then publishes it.
    void setFirmwareVersion(const timespec& timestamp, const std::string& value) { storeAndPush(*m_version, timestamp, value); }
    void setFirmwareStatus(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_status, timestamp, value); }
    void setHardwareRevision(const timespec& timestamp, const std::string& value) { storeAndPush(*m_HWRevision, timestamp, value); }
    void setSerialNumber(const timespec& timestamp, const std::string& value) { storeAndPush(*m_serialNumber, timestamp, value); }
    void setDeviceModel(const timespec& timestamp, const std::string& value) { storeAndPush(*m_model, timestamp, value); }
    void setDeviceType(const timespec& timestamp, const std::string& value) { storeAndPush(*m_type, timestamp, value); }
    void setDriverVersion(const timespec& timestamp, const std::string& value) { storeAndPush(*m_driverVersion, timestamp, value); }
    void setChassisNumber(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_chassisNumber, timestamp, value); }
    void setSlotNumber(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_slotNumber, timestamp, value); }
    void setFirmwarePath(const timespec& timestamp, const std::string& value) { storeAndPush(*m_filePathRBV, timestamp, value); }
    // clang-format on

protected:
    // Creates the eleven PVs and the state machine and adds them as children.
    void constructorBody(std::uint64_t maxElements, const FirmwareArgs_t& args);

private:
    typedef PVVariableInImpl<std::string> stringIn_t;
    typedef PVVariableInImpl<std::int32_t> int32In_t;

    std::shared_ptr<stringIn_t> m_version;
    std::shared_ptr<int32In_t> m_status;
    std::shared_ptr<stringIn_t> m_HWRevision;
    std::shared_ptr<stringIn_t> m_serialNumber;
    std::shared_ptr<stringIn_t> m_model;
    std::shared_ptr<stringIn_t> m_type;
    std::shared_ptr<stringIn_t> m_driverVersion;
    std::shared_ptr<int32In_t> m_chassisNumber;
    std::shared_ptr<int32In_t> m_slotNumber;
    std::shared_ptr<PVDelegateOutImpl<std::string>> m_filePath;
    std::shared_ptr<stringIn_t> m_filePathRBV;
};

}  // namespace orv

#endif
