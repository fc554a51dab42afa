// orv::PVVariableInImpl<T>: the stored-value input PV, which keeps the last
// value a driver stored into it, with its timestamp, and answers every read
// with that pair.
//
// Storing and publishing are separate: setValue stores the pair and writes it
// into the subscribed output PVs, but neither publishes it, nor counts against
// the decimation, nor reaches the replicas; push (of the input base) publishes
// and hands out without storing. The node types' readback setters call both:
//
//   gain->setValue(now, 2.5);
//   gain->push(now, 2.5, orv::statusOk);
//
// The binding cannot write this PV: every typed write fails with "Incorrect
// data type". Exported for the seventeen value types other than timestamp_t.
//
// Thread safety: setValue and read may run concurrently on any threads; a read
// always returns a value together with the timestamp stored with it.
#ifndef ORV_PVVARIABLEINIMPL_H
#define ORV_PVVARIABLEINIMPL_H

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseInImpl.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVVariableInImpl : public PVBaseInImpl {
public:
    PVVariableInImpl(const std::string& name, inputPvType_t type);

    // Stores the pair, then writes it into every receiver.
    void setValue(const timespec& timestamp, const T& value);
    // The same, stamped with the PV's own timestamp source.
    void setValue(const T& value);

    using PVBaseInImpl::read;
    void read(timespec* timestamp, T* value) const override;
    dataType_t getDataType() const override;

private:
    T m_value;             // guarded by m_valueMutex
    timespec m_timestamp;  // guarded by m_valueMutex
    mutable std::mutex m_valueMutex;
};

extern template class ORV_API PVVariableInImpl<std::int32_t>;
extern template class ORV_API PVVariableInImpl<std::int64_t>;
extern template class ORV_API PVVariableInImpl<float>;
extern template class ORV_API PVVariableInImpl<double>;
extern template class ORV_API PVVariableInImpl<std::vector<bool>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::uint8_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::uint16_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::uint32_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::int8_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::int16_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::int32_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<std::int64_t>>;
extern template class ORV_API PVVariableInImpl<std::vector<float>>;
extern template class ORV_API PVVariableInImpl<std::vector<double>>;
extern template class ORV_API PVVariableInImpl<std::string>;
extern template class ORV_API PVVariableInImpl<timespec>;
extern template class ORV_API PVVariableInImpl<std::vector<timespec>>;
// The timestamp_t instance is library-internal.
extern template class PVVariableInImpl<timestamp_t>;

}  // namespace orv

#endif
