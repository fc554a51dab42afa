/*
 * Forwards one port's PVs and values to the shared MemoryStore. publishPV and withdrawPV add and
 * remove entries, completePublishing makes the names below the port findable, and each
 * publishValue overload ends in the template store(), which turns the value into text and hands it
 * on. No PV state is held here, so concurrent pushes meet only at the store's own lock.
 */
#include "memoryInterface.h"

#include <utility>

#include "valueText.h"

namespace orvmemory {

// The port name must be the internal full name with '-' between levels, since completePort()
// compares it with the internal names of objects and PVs.
MemoryInterface::MemoryInterface(std::shared_ptr<MemoryStore> store, const std::string& portName)
    : m_store(std::move(store)), m_portName(portName) {}

// The PV is only pending after this call: it accepts values, but a lookup by name does not find it
// until completePublishing().
void MemoryInterface::publishPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    m_store->addPV(std::move(pv));
}

// The by-value argument keeps the PV alive until the store has dropped its own pointer and
// released its lock, so the PV is not destroyed while that lock is held.
void MemoryInterface::withdrawPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    m_store->withdrawPV(pv.get());
}

// Serves commands as well as PVs: the store goes through both of its pending lists with this port
// name.
void MemoryInterface::completePublishing() {
    m_store->completePort(m_portName);
}

void MemoryInterface::attachReporter(std::function<void(FILE*, int)> report) {
    std::lock_guard<std::mutex> lock(m_reportersMutex);
    m_reporters.push_back(std::move(report));
}

// Defined here and not in the header because only the overloads below instantiate it; a use from
// another source file would not link.
template <typename T>
void MemoryInterface::store(orv::PVBaseImpl* pv, const timespec& timestamp, const T& value, orv::statusPV_t status) {
    // The text is built before storeValue() takes the store's lock, so formatting a long array
    // does not hold up other threads.
    m_store->storeValue(pv, timestamp, formatValue(value), status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int64_t& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const float& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const double& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<bool>& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::uint8_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::uint16_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::uint32_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

// T keeps the signed element type, so a byte 0xFF reaches formatValue as -1, where the
// std::uint8_t overload would pass 255.
void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::int8_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::int16_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::int32_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp,
                                   const std::vector<std::int64_t>& value, const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<float>& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<double>& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::string& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

// The time of the update and the value have the same type here, so swapping the two arguments
// would still compile but store the value as the timestamp.
void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const timespec& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

// One timestamp covers the whole array; the times inside it are data and reach the store only as
// text.
void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<timespec>& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

// orv::timestamp_t has to stay a type distinct from timespec, or this overload would collide with
// the one above.
void MemoryInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const orv::timestamp_t& value,
                                   const orv::statusPV_t& status) {
    store(pv, timestamp, value, status);
}

}  // namespace orvmemory
