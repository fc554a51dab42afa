// orvmemory::MemoryInterface: the memory binding's interface for one port.
//
// Enters every PV published below the port in the binding's store under its
// full external name, keeps the latest value each PV pushes in its text form,
// and takes the PV out again when it is withdrawn. What the port's subtree
// published is served from the moment the port completes publishing.
//
// Thread safety: publishValue may run on any thread, concurrently; the store
// serializes access.
#ifndef ORV_PLUGINS_MEMORY_MEMORYINTERFACE_H
#define ORV_PLUGINS_MEMORY_MEMORYINTERFACE_H

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memoryStore.h"
#include "orv/interfaceBaseImpl.h"

namespace orvmemory {

// Connects one port to a MemoryStore that it co-owns, passing each PV call on with the PV's
// address as the key. The order of calls matters: publishPV creates the entry, completePublishing
// opens it to lookups by name, publishValue replaces its latest value, and withdrawPV ends it. A
// value pushed before publishPV or after withdrawPV finds no entry and is dropped without an
// error.
class MemoryInterface : public orv::InterfaceBaseImpl {
public:
    // Sharing ownership keeps the store valid for as long as this interface exists, whatever other
    // owners do.
    MemoryInterface(std::shared_ptr<MemoryStore> store, const std::string& portName);

    // From here on the store is an owner of the PV too, until withdrawPV() or the store's clear().
    void publishPV(std::shared_ptr<orv::PVBaseImpl> pv) override;
    // The PV is found by its address, so this must be the same object that publishPV() received;
    // an unknown one is ignored.
    void withdrawPV(std::shared_ptr<orv::PVBaseImpl> pv) override;
    // Call it after the publishPV() calls of the subtree: a PV added later stays pending until a
    // port related to it completes again.
    void completePublishing() override;
    void attachReporter(std::function<void(FILE*, int)> report) override;

    // One overload per value type, because a virtual function cannot be a template. The pointer
    // serves only as a lookup key and is not dereferenced here or in the store's storeValue().
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int64_t& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const float& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const double& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<bool>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint8_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint16_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint32_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int8_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int16_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int32_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int64_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<float>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<double>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::string& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const timespec& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<timespec>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const orv::timestamp_t& value,
                      const orv::statusPV_t& status) override;

    const std::string& portName() const { return m_portName; }

private:
    // The common end of the publishValue overloads; T is deduced from the value, so a new overload
    // needs a formatValue() that accepts its type.
    template <typename T>
    void store(orv::PVBaseImpl* pv, const timespec& timestamp, const T& value, orv::statusPV_t status);

    std::shared_ptr<MemoryStore> m_store;
    // Set by the constructor and only read afterwards, so portName() and completePublishing() use
    // it without a lock.
    std::string m_portName;
    std::mutex m_reportersMutex;
    std::vector<std::function<void(FILE*, int)>> m_reporters;  // guarded by m_reportersMutex
};

}  // namespace orvmemory

#endif
