/*
 * Gives drivers a typed handle whose setValue calls go to the implementation, which stores the
 * value and then hands it out to receivers.
 */
#include "orv/pvVariableIn.h"

#include <memory>

#include "orv/pvVariableInImpl.h"
#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVVariableIn<T>::PVVariableIn() = default;

template <typename T>
PVVariableIn<T>::PVVariableIn(const std::string& name)
    : PVBaseIn(std::make_shared<PVVariableInImpl<T>>(name, genericInput)) {}

template <typename T>
void PVVariableIn<T>::setValue(const T& value) {
    // The cast is unchecked and relies on the constructor with a name having created a
    // PVVariableInImpl of the same T.
    static_cast<PVVariableInImpl<T>&>(inputPV()).setValue(value);
}

template <typename T>
void PVVariableIn<T>::setValue(const timespec& timestamp, const T& value) {
    static_cast<PVVariableInImpl<T>&>(inputPV()).setValue(timestamp, value);
}

#define ORV_INSTANTIATE(T) template class PVVariableIn<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
