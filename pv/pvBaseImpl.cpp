/*
 * Holds what all PVs have in common: their settings, their registration with a port and a default
 * answer for each data type. Initialization registers the PV and then publishes a raw port
 * pointer; deinitialization withdraws the pointer first and the registration after it. Reads and
 * writes throw std::logic_error until a derived class overrides the overload for its type, while
 * int8 vectors are rerouted to the uint8 overloads. Two helpers let a string PV be read and
 * written as bytes.
 */
#include "orv/pvBaseImpl.h"

#include <memory>
#include <stdexcept>

#include "core/portImpl.h"
#include "orv/factoryBaseImpl.h"

namespace orv {

namespace {

[[noreturn]] void incorrectDataType() { throw std::logic_error("Incorrect data type"); }

}  // namespace

// Starts passive, with one element, no processing at initialization and no port.
PVBaseImpl::PVBaseImpl(const std::string& name)
    : BaseImpl(name),
      m_scanType(passive),
      m_periodSeconds(1.0),
      m_maxElements(1),
      m_processAtInit(false),
      m_published(false),
      m_port(nullptr) {}

PVBaseImpl::~PVBaseImpl() = default;

void PVBaseImpl::initialize(FactoryBaseImpl& factory) {
    BaseImpl::initialize(factory);
    std::shared_ptr<PortImpl> port = getPort();
    // shared_from_this requires the PV to be owned by a shared_ptr already. m_published is set
    // only after registerPV returns, so if that throws, deinitialize does not try to deregister.
    port->registerPV(std::static_pointer_cast<PVBaseImpl>(shared_from_this()));
    m_published = true;
    // Release: a thread that reads the pointer sees the port's interface.
    m_port.store(port.get(), std::memory_order_release);
}

void PVBaseImpl::deinitialize() {
    // Cleared before the PV is deregistered, so a thread that loads the pointer from here on finds
    // null.
    m_port.store(nullptr, std::memory_order_release);
    BaseImpl::deinitialize();
    // A PV that was not registered, or was already deregistered, has nothing more to undo, so a
    // second call stops here.
    if (!m_published) return;
    getPort()->deregisterPV(std::static_pointer_cast<PVBaseImpl>(shared_from_this()));
    m_published = false;
}

// Clears the pointer only if it still refers to the given port; a PV that meanwhile points to
// another port, or to none, is left alone. The exchange overwrites its expected value on failure,
// hence the local copy.
void PVBaseImpl::forgetPort(PortImpl* port) {
    PortImpl* expected = port;
    m_port.compare_exchange_strong(expected, nullptr, std::memory_order_release);
}

// Every type but the vector of int8 is refused unless a derived class serves it.
#define ORV_REFUSED_READ_AND_WRITE(T)                                               \
    void PVBaseImpl::read(timespec*, T*) const { incorrectDataType(); }             \
    void PVBaseImpl::write(const timespec&, const T&) { incorrectDataType(); }

// The uint8 vector is in this list too, so an int8 vector is also refused, by way of it, when a
// derived class does not serve uint8 vectors.
ORV_REFUSED_READ_AND_WRITE(std::int32_t)
ORV_REFUSED_READ_AND_WRITE(std::int64_t)
ORV_REFUSED_READ_AND_WRITE(float)
ORV_REFUSED_READ_AND_WRITE(double)
ORV_REFUSED_READ_AND_WRITE(std::vector<bool>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::uint8_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::uint16_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::uint32_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::int16_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::int32_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<std::int64_t>)
ORV_REFUSED_READ_AND_WRITE(std::vector<float>)
ORV_REFUSED_READ_AND_WRITE(std::vector<double>)
ORV_REFUSED_READ_AND_WRITE(std::string)
ORV_REFUSED_READ_AND_WRITE(timespec)
ORV_REFUSED_READ_AND_WRITE(std::vector<timespec>)
ORV_REFUSED_READ_AND_WRITE(timestamp_t)

#undef ORV_REFUSED_READ_AND_WRITE

// A vector of int8 travels as the vector of uint8 with the same bytes. The
// copy starts from the caller's contents, so a read that fills nothing leaves
// them as they were, and a refused read leaves them untouched.
void PVBaseImpl::read(timespec* timestamp, std::vector<std::int8_t>* value) const {
    // An element of -1 travels as 255 and becomes -1 again in the assignment below.
    std::vector<std::uint8_t> bytes(value->begin(), value->end());
    read(timestamp, &bytes);
    value->assign(bytes.begin(), bytes.end());
}

void PVBaseImpl::write(const timespec& timestamp, const std::vector<std::int8_t>& value) {
    const std::vector<std::uint8_t> bytes(value.begin(), value.end());
    write(timestamp, bytes);
}

// Goes through the string overload, so a class that uses this must serve strings or the call
// throws. The text "OK" gives the two bytes 79 and 75, with no terminating zero. The text starts
// empty, so a read that fills nothing empties the caller's vector.
void PVBaseImpl::readStringAsBytes(timespec* timestamp, std::vector<std::uint8_t>* value) const {
    std::string text;
    read(timestamp, &text);
    value->assign(text.begin(), text.end());
}

// The string is built from the vector's length, so zero bytes inside it are kept.
void PVBaseImpl::writeBytesAsString(const timespec& timestamp, const std::vector<std::uint8_t>& value) {
    write(timestamp, std::string(value.begin(), value.end()));
}

void PVBaseImpl::setDescription(const std::string& description) { m_description = description; }

void PVBaseImpl::setUnits(const std::string& units) { m_units = units; }

// The period is stored for every scan type, unchecked.
void PVBaseImpl::setScanType(scanType_t scanType, double periodSeconds) {
    m_scanType = scanType;
    m_periodSeconds = periodSeconds;
}

void PVBaseImpl::setMaxElements(std::uint64_t maxElements) { m_maxElements = maxElements; }

void PVBaseImpl::setEnumeration(const std::list<std::string>& enumerations) { m_enumerations = enumerations; }

void PVBaseImpl::processAtInit(bool processAtInit) { m_processAtInit = processAtInit; }

// Returned by reference: the text is valid while the PV lives and changes with the next
// setDescription.
const std::string& PVBaseImpl::getDescription() const { return m_description; }

const std::string& PVBaseImpl::getUnits() const { return m_units; }

scanType_t PVBaseImpl::getScanType() const { return m_scanType; }

double PVBaseImpl::getScanPeriodSeconds() const { return m_periodSeconds; }

std::uint64_t PVBaseImpl::getMaxElements() const { return m_maxElements; }

const std::list<std::string>& PVBaseImpl::getEnumerations() const { return m_enumerations; }

bool PVBaseImpl::getProcessAtInit() const { return m_processAtInit; }

// Ties a C++ type to its type code by specialization, so the choice is made at compile time. The
// int8 vector has a code of its own here, although its data travels as uint8.
#define ORV_DATA_TYPE_CODE(T, code) \
    template <>                     \
    dataType_t PVBaseImpl::getDataTypeForCPPType<T>() { return code; }

ORV_DATA_TYPE_CODE(std::int32_t, dataTypeInt32)
ORV_DATA_TYPE_CODE(std::int64_t, dataTypeInt64)
ORV_DATA_TYPE_CODE(float, dataTypeFloat32)
ORV_DATA_TYPE_CODE(double, dataTypeFloat64)
ORV_DATA_TYPE_CODE(std::vector<bool>, dataTypeBoolArray)
ORV_DATA_TYPE_CODE(std::vector<std::uint8_t>, dataTypeUint8Array)
ORV_DATA_TYPE_CODE(std::vector<std::uint16_t>, dataTypeUint16Array)
ORV_DATA_TYPE_CODE(std::vector<std::uint32_t>, dataTypeUint32Array)
ORV_DATA_TYPE_CODE(std::vector<std::int8_t>, dataTypeInt8Array)
ORV_DATA_TYPE_CODE(std::vector<std::int16_t>, dataTypeInt16Array)
ORV_DATA_TYPE_CODE(std::vector<std::int32_t>, dataTypeInt32Array)
ORV_DATA_TYPE_CODE(std::vector<std::int64_t>, dataTypeInt64Array)
ORV_DATA_TYPE_CODE(std::vector<float>, dataTypeFloat32Array)
ORV_DATA_TYPE_CODE(std::vector<double>, dataTypeFloat64Array)
ORV_DATA_TYPE_CODE(std::string, dataTypeString)
ORV_DATA_TYPE_CODE(timespec, dataTypeTimespec)
ORV_DATA_TYPE_CODE(std::vector<timespec>, dataTypeTimespecArray)
ORV_DATA_TYPE_CODE(timestamp_t, dataTypeTimestamp)

#undef ORV_DATA_TYPE_CODE

}  // namespace orv
