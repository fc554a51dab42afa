// orv::PVBaseImpl: the implementation part shared by every process variable.
//
// A PV is a leaf of a device tree. It carries the descriptive data that a
// control-system binding reads when it publishes the PV (description, units,
// scan type and period, maximum number of elements, enumeration labels and
// the process-at-init flag), one typed read and one typed write per value
// type, and its direction and value-type code. When its tree is initialized it
// publishes itself on the interface of the nearest port above it.
//
// A binding receives shared pointers to this class and calls its getters and
// its typed read and write:
//
//   std::int32_t value;
//   timespec when;
//   pv->read(&when, &value);        // "Incorrect data type" unless served
//
// The value types, always in this order: int32, int64, float, double, vectors
// of bool, uint8, uint16, uint32, int8, int16, int32, int64, float and double,
// string, timespec, vector of timespec, orv::timestamp_t. There is no numeric
// conversion between them; a vector of int8 travels as a vector of uint8 with
// the same bytes.
//
// The virtual operations are an interface between separately built code: their
// order and signatures must not change.
//
// Thread safety: the descriptive data is set while the tree is built and only
// read afterwards. The typed operations have the thread safety of the class
// that serves them (the stored-value classes guard their value).
#ifndef ORV_PVBASEIMPL_H
#define ORV_PVBASEIMPL_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "orv/baseImpl.h"
#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class ORV_API PVBaseImpl : public BaseImpl {
public:
    explicit PVBaseImpl(const std::string& name);
    ~PVBaseImpl() override;

    // Publishes the PV on its port (after the tree object's own initialization).
    void initialize(FactoryBaseImpl& factory) override;
    // Withdraws the commands and, if it was published, the PV from its port.
    void deinitialize() override;

    // Typed reads, one per value type in the fixed order of the value types.
    virtual void read(timespec* timestamp, std::int32_t* value) const;
    virtual void read(timespec* timestamp, std::int64_t* value) const;
    virtual void read(timespec* timestamp, float* value) const;
    virtual void read(timespec* timestamp, double* value) const;
    virtual void read(timespec* timestamp, std::vector<bool>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::uint8_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::uint16_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::uint32_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::int8_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::int16_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::int32_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<std::int64_t>* value) const;
    virtual void read(timespec* timestamp, std::vector<float>* value) const;
    virtual void read(timespec* timestamp, std::vector<double>* value) const;
    virtual void read(timespec* timestamp, std::string* value) const;
    virtual void read(timespec* timestamp, timespec* value) const;
    virtual void read(timespec* timestamp, std::vector<timespec>* value) const;
    virtual void read(timespec* timestamp, timestamp_t* value) const;

    // Typed writes, in the same order.
    virtual void write(const timespec& timestamp, const std::int32_t& value);
    virtual void write(const timespec& timestamp, const std::int64_t& value);
    virtual void write(const timespec& timestamp, const float& value);
    virtual void write(const timespec& timestamp, const double& value);
    virtual void write(const timespec& timestamp, const std::vector<bool>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::uint8_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::uint16_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::uint32_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::int8_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::int16_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::int32_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<std::int64_t>& value);
    virtual void write(const timespec& timestamp, const std::vector<float>& value);
    virtual void write(const timespec& timestamp, const std::vector<double>& value);
    virtual void write(const timespec& timestamp, const std::string& value);
    virtual void write(const timespec& timestamp, const timespec& value);
    virtual void write(const timespec& timestamp, const std::vector<timespec>& value);
    virtual void write(const timespec& timestamp, const timestamp_t& value);

    virtual dataDirection_t getDataDirection() const = 0;
    virtual dataType_t getDataType() const = 0;

    // Descriptive data for the binding; set while the tree is built.
    void setDescription(const std::string& description);
    void setUnits(const std::string& units);
    void setScanType(scanType_t scanType, double periodSeconds);
    void setMaxElements(std::uint64_t maxElements);
    void setEnumeration(const std::list<std::string>& enumerations);
    void processAtInit(bool processAtInit);

    const std::string& getDescription() const;
    const std::string& getUnits() const;
    scanType_t getScanType() const;
    double getScanPeriodSeconds() const;
    std::uint64_t getMaxElements() const;
    const std::list<std::string>& getEnumerations() const;
    bool getProcessAtInit() const;

    // Called by a port that goes while the PV may still point to it.
    ORV_LOCAL void forgetPort(PortImpl* port);

    // The code of a value type; defined for the eighteen value types only.
    template <typename T>
    static dataType_t getDataTypeForCPPType();

protected:
    // A string read presented as its bytes, and bytes written as a string:
    // the conversions every input and output PV offers for vectors of uint8.
    void readStringAsBytes(timespec* timestamp, std::vector<std::uint8_t>* value) const;
    void writeBytesAsString(const timespec& timestamp, const std::vector<std::uint8_t>& value);

    // The port the PV is published on, from initialize until deinitialize, or
    // null outside that time. A port owns its subtree and outlives the
    // deinitialization of every PV in it, so a push that read the pointer may
    // use it to its end without sharing ownership, and threads pushing into
    // different PVs of one port touch no common counter. Outside that time a
    // push asks getPort() and holds the port it finds.
    PortImpl* publishedPort() const { return m_port.load(std::memory_order_acquire); }

private:
    std::string m_description;
    std::string m_units;
    scanType_t m_scanType;
    double m_periodSeconds;
    std::uint64_t m_maxElements;
    std::list<std::string> m_enumerations;
    bool m_processAtInit;
    // Whether the port's interface holds the PV, so that undoing a tree whose
    // initialization failed withdraws only what was published.
    bool m_published;
    // Set after the PV is published on the port, cleared before it is
    // withdrawn; also cleared by the port when it goes first (a tree dropped
    // without deinitialization).
    std::atomic<PortImpl*> m_port;
};

template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::int32_t>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::int64_t>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<float>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<double>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<bool>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::uint8_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::uint16_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::uint32_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::int8_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::int16_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::int32_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<std::int64_t>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<float>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<double>>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::string>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<timespec>();
template <> dataType_t PVBaseImpl::getDataTypeForCPPType<std::vector<timespec>>();
// The timestamp_t code is library-internal.
template <> ORV_LOCAL dataType_t PVBaseImpl::getDataTypeForCPPType<timestamp_t>();

}  // namespace orv

#endif
