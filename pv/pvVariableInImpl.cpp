#include "orv/pvVariableInImpl.h"

#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVVariableInImpl<T>::PVVariableInImpl(const std::string& name, inputPvType_t type)
    : PVBaseInImpl(name, type), m_value(), m_timestamp{0, 0} {}

template <typename T>
void PVVariableInImpl<T>::setValue(const timespec& timestamp, const T& value) {
    {
        std::lock_guard<std::mutex> lock(m_valueMutex);
        // The value first: if copying it fails the old pair stays whole.
        m_value = value;
        m_timestamp = timestamp;
    }
    // Handed out after the value lock is released, so a slow receiver never
    // blocks a read and a receiver may read this PV from inside its write.
    handOutStoredValue(timestamp, value);
}

template <typename T>
void PVVariableInImpl<T>::setValue(const T& value) {
    setValue(getTimestamp(), value);
}

template <typename T>
void PVVariableInImpl<T>::read(timespec* timestamp, T* value) const {
    std::lock_guard<std::mutex> lock(m_valueMutex);
    *value = m_value;
    *timestamp = m_timestamp;
}

template <typename T>
dataType_t PVVariableInImpl<T>::getDataType() const {
    return getDataTypeForCPPType<T>();
}

#define ORV_INSTANTIATE(T) template class PVVariableInImpl<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
