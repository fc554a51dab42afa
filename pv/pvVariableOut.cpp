/*
 * Lets drivers poll the last value written to an output PV; both getters forward to the
 * implementation, which copies under its lock.
 */
#include "orv/pvVariableOut.h"

#include <memory>

#include "pv/pvValueTypes.h"
#include "pv/pvVariableOutImpl.h"

namespace orv {

template <typename T>
PVVariableOut<T>::PVVariableOut() = default;

template <typename T>
PVVariableOut<T>::PVVariableOut(const std::string& name)
    : PVBaseOut(std::make_shared<PVVariableOutImpl<T>>(name, genericOutput)) {}

template <typename T>
T PVVariableOut<T>::getValue() const {
    // The unchecked cast depends on the constructor with a name having built a PVVariableOutImpl
    // of the same T.
    return static_cast<const PVVariableOutImpl<T>&>(outputPV()).getValue();
}

template <typename T>
void PVVariableOut<T>::getValue(timespec* timestamp, T* value) const {
    static_cast<const PVVariableOutImpl<T>&>(outputPV()).getValue(timestamp, value);
}

#define ORV_INSTANTIATE(T) template class PVVariableOut<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
