/*
 * Builds the implementation object around the caller's reader and hands it to the base handle;
 * only the listed value types are instantiated, so another T fails to link.
 */
#include "orv/pvDelegateIn.h"

#include <memory>
#include <utility>

#include "pv/pvDelegateInImpl.h"
#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVDelegateIn<T>::PVDelegateIn(const std::string& name, std::function<void(timespec*, T*)> reader)
    : PVBaseIn(std::make_shared<PVDelegateInImpl<T>>(name, std::move(reader), genericInput)) {}

#define ORV_INSTANTIATE(T) template class PVDelegateIn<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
