// orv::InterfaceBaseImpl: the per-port interface a control-system binding
// implements.
//
// A port asks its binding for one interface object when it is first
// initialized and owns it from then on. The library hands the interface every
// PV below the port and every value those PVs forward to the control system.
//
// The virtual operations are an interface between separately built code: their
// order and signatures must not change.
//
// Thread safety: publishPV, withdrawPV, completePublishing are called while a
// tree is initialized or deinitialized, under the process-wide initialization
// mutex. publishValue is called on the pushing thread, concurrently for the same
// and for different PVs, possibly while the library holds the state mutex or an
// input PV's lock; it must not wait for another thread that needs those locks.
#ifndef ORV_INTERFACEBASEIMPL_H
#define ORV_INTERFACEBASEIMPL_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class PVBaseImpl;

class ORV_API InterfaceBaseImpl {
public:
    virtual ~InterfaceBaseImpl();

    virtual void publishPV(std::shared_ptr<PVBaseImpl> pv) = 0;
    virtual void withdrawPV(std::shared_ptr<PVBaseImpl> pv) = 0;
    virtual void completePublishing() = 0;
    virtual void attachReporter(std::function<void(FILE*, int)> report) = 0;

    // One overload per PV value type, in the fixed order of the value types.
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::int64_t& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const float& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const double& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<bool>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint8_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint16_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint32_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int8_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int16_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int32_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int64_t>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<float>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<double>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::string& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const timespec& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const std::vector<timespec>& value,
                              const statusPV_t& status) = 0;
    virtual void publishValue(PVBaseImpl* pv, const timespec& timestamp, const timestamp_t& value,
                              const statusPV_t& status) = 0;
};

}  // namespace orv

#endif
