// orv::PVVariableOutImpl<T>: the stored-value output PV, which keeps the last
// value written to it with its timestamp and does nothing else with it.
//
// Values arrive through the typed write from the binding, from an input PV the
// PV is subscribed to, from drivers through the handle and from the node types
// (which write an initial value right after construction). Whoever needs the
// value polls it:
//
//   auto decimation = std::make_shared<orv::PVVariableOutImpl<std::int32_t>>("Decimation", orv::genericOutput);
//   decimation->write(node->getTimestamp(), 1);
//   std::int32_t factor = decimation->getValue();
//
// Internal to the library; drivers use orv::PVVariableOut<T>.
//
// Thread safety: write, read and getValue may run concurrently on any threads;
// read and the two-argument getValue return a value with its own timestamp.
#ifndef ORV_PV_PVVARIABLEOUTIMPL_H
#define ORV_PV_PVVARIABLEOUTIMPL_H

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "orv/pvBaseOutImpl.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVVariableOutImpl : public PVBaseOutImpl {
public:
    PVVariableOutImpl(const std::string& name, outputPvType_t type);

    using PVBaseOutImpl::read;
    using PVBaseOutImpl::write;
    void write(const timespec& timestamp, const T& value) override;
    void read(timespec* timestamp, T* value) const override;
    dataType_t getDataType() const override;

    T getValue() const;
    void getValue(timespec* timestamp, T* value) const;

private:
    T m_value;             // guarded by m_valueMutex
    timespec m_timestamp;  // guarded by m_valueMutex
    mutable std::mutex m_valueMutex;
};

extern template class PVVariableOutImpl<std::int32_t>;
extern template class PVVariableOutImpl<std::int64_t>;
extern template class PVVariableOutImpl<float>;
extern template class PVVariableOutImpl<double>;
extern template class PVVariableOutImpl<std::vector<bool>>;
extern template class PVVariableOutImpl<std::vector<std::uint8_t>>;
extern template class PVVariableOutImpl<std::vector<std::uint16_t>>;
extern template class PVVariableOutImpl<std::vector<std::uint32_t>>;
extern template class PVVariableOutImpl<std::vector<std::int8_t>>;
extern template class PVVariableOutImpl<std::vector<std::int16_t>>;
extern template class PVVariableOutImpl<std::vector<std::int32_t>>;
extern template class PVVariableOutImpl<std::vector<std::int64_t>>;
extern template class PVVariableOutImpl<std::vector<float>>;
extern template class PVVariableOutImpl<std::vector<double>>;
extern template class PVVariableOutImpl<std::string>;
extern template class PVVariableOutImpl<timespec>;
extern template class PVVariableOutImpl<std::vector<timespec>>;
extern template class PVVariableOutImpl<timestamp_t>;

}  // namespace orv

#endif
