/*
 * Keeps the last written value and its timestamp as one pair under a mutex. Writers replace the
 * pair, readers copy it out, and a write notifies nobody. Before the first write the pair is a
 * value-initialized T with timestamp zero.
 */
#include "pv/pvVariableOutImpl.h"

#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVVariableOutImpl<T>::PVVariableOutImpl(const std::string& name, outputPvType_t type)
    : PVBaseOutImpl(name, type), m_value(), m_timestamp{0, 0} {}

template <typename T>
void PVVariableOutImpl<T>::write(const timespec& timestamp, const T& value) {
    std::lock_guard<std::mutex> lock(m_valueMutex);
    // The value first: if copying it fails the old pair stays whole.
    m_value = value;
    m_timestamp = timestamp;
}

template <typename T>
void PVVariableOutImpl<T>::read(timespec* timestamp, T* value) const {
    getValue(timestamp, value);
}

template <typename T>
T PVVariableOutImpl<T>::getValue() const {
    std::lock_guard<std::mutex> lock(m_valueMutex);
    // The result is copied before the lock is released, so a concurrent write cannot change it
    // halfway through the copy.
    return m_value;
}

template <typename T>
void PVVariableOutImpl<T>::getValue(timespec* timestamp, T* value) const {
    std::lock_guard<std::mutex> lock(m_valueMutex);
    *value = m_value;
    *timestamp = m_timestamp;
}

template <typename T>
dataType_t PVVariableOutImpl<T>::getDataType() const {
    return getDataTypeForCPPType<T>();
}

#define ORV_INSTANTIATE(T) template class PVVariableOutImpl<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
