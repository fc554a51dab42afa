// orv::Firmware: a ready-made node that publishes the identity of a device
// function and takes the path of a firmware file to load.
//
// The driver fills the identity ("Version", "Status", "HWRevision",
// "SerialNumber", "Model", "Type", "DriverVersion", "ChassisNumber",
// "SlotNumber") and the readback of the firmware path ("FilePath_RBV")
// through the setters, which store and publish each value. A client writes
// "FilePath"; the path reaches the driver's write delegate as written. The
// library never opens it: the driver must check a path before it uses it
// (that it names a file the driver expects, in a folder it allows), since any
// client of the control system can write one. The node is named with the
// naming rule of input nodes and has a synchronous state machine; its state
// is read with the inherited orv::Node::getState.
//
//   orv::Firmware firmware("Firmware", 64, switchOn, switchOff, start, stop, recover, allow,
//                          [&](const timespec&, const std::string& path) { loader.load(path); },
//                          orv::ON);
//   root.addChild(firmware);
//   ...                                   // tree initialized
//   firmware.setFirmwareVersion(now, "2.1.0");
//   firmware.setFirmwareStatus(now, 0);   // "NO_ERROR"
//
// Thread safety: each setter is called for one node from one driver thread at
// a time; getters, getStartTimestamp, setStartTimestampDelegate and setState
// may be called from any thread, and writes of "FilePath" call the delegate
// on the writer's thread. Copies of a handle share the node; one handle
// object is not assigned while another thread uses it. Every operation on a
// handle without a node throws std::logic_error "The ORV object has not been
// allocated".
#ifndef ORV_FIRMWARE_H
#define ORV_FIRMWARE_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

class FirmwareImpl;

// Everything a firmware node is built from. The node copies what it keeps, so
// a record may be destroyed or reused once the node is constructed. The
// state-machine part comes first; its asynchronous flag is ignored (the
// node's machine is always synchronous).
struct FirmwareArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const std::string&)> writeString_t;
    typedef std::function<void(timespec*, std::string*)> readString_t;

    // The reader of "FilePath" is left empty; set it afterwards to give the
    // setting an initial value.
    FirmwareArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                   transition_t recover, allowChange_t allowStateChange, writeString_t writeFilePath,
                   autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeFilePath(std::move(writeFilePath)) {}

    // All inline, so that driver code builds, copies and releases records
    // itself; the destructor releases the reader, the writer, then the
    // state-machine part.
    FirmwareArgs_t(const FirmwareArgs_t&) = default;
    FirmwareArgs_t(FirmwareArgs_t&&) = default;
    FirmwareArgs_t& operator=(const FirmwareArgs_t&) = default;
    FirmwareArgs_t& operator=(FirmwareArgs_t&&) = default;
    ~FirmwareArgs_t() = default;

    // Gets every path a client writes to "FilePath", unchecked.
    writeString_t writeFilePath;
    readString_t readFilePath;
};

class ORV_API Firmware : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef FirmwareArgs_t::writeString_t writeString_t;

    // A handle without a node; it can be assigned one.
    Firmware();
    Firmware(const Firmware& other);
    Firmware& operator=(const Firmware& other);

    // maxElements sizes the identity texts (but "Version", of one element),
    // "FilePath" and "FilePath_RBV".
    Firmware(const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
             transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
             writeString_t writeFilePath, autoEnable_t autoEnable);
    // A node from a record, with the reader of "FilePath" when it is set.
    Firmware(const std::string& name, std::uint64_t maxElements, const FirmwareArgs_t& args);

    // Does nothing: the node has no data PV.
    void push(const timespec& timestamp, const std::string& value);

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;
    // Refusals of the state machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

    // The stored values, without their timestamps; empty or 0 before the
    // driver set them.
    std::string getFirmwareVersion();
    std::int32_t getFirmwareStatus();
    std::string getHardwareRevision();
    std::string getSerialNumber();
    std::string getDeviceModel();
    std::string getDeviceType();
    std::string getDriverVersion();
    std::int32_t getChassisNumber();
    std::int32_t getSlotNumber();
    std::string getFirmwarePath();

    // Each stores the value in its PV and publishes it. The status is one of
    // the labels of "Status" by index, unchecked.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setFirmwareVersion(const timespec& timestamp, const std::string& value);
    void setFirmwareStatus(const timespec& timestamp, const std::int32_t& value);
    void setHardwareRevision(const timespec& timestamp, const std::string& value);
    void setSerialNumber(const timespec& timestamp, const std::string& value);
    void setDeviceModel(const timespec& timestamp, const std::string& value);
    void setDeviceType(const timespec& timestamp, const std::string& value);
    void setDriverVersion(const timespec& timestamp, const std::string& value);
    void setChassisNumber(const timespec& timestamp, const std::int32_t& value);
    void setSlotNumber(const timespec& timestamp, const std::int32_t& value);
    void setFirmwarePath(const timespec& timestamp, const std::string& value);

protected:
    ORV_LOCAL FirmwareImpl& firmware() const;
};

}  // namespace orv

#endif
