/*
 * Answers typed reads by running the stored reader on the calling thread, so value, timestamp and
 * errors all come from it.
 */
#include "pv/pvDelegateInImpl.h"

#include <utility>

#include "core/runningCall.h"
#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVDelegateInImpl<T>::PVDelegateInImpl(const std::string& name, reader_t reader, inputPvType_t type)
    : PVBaseInImpl(name, type), reader(std::move(reader)) {}

template <typename T>
void PVDelegateInImpl<T>::read(timespec* timestamp, T* value) const {
    // Lives until the reader has returned or thrown, so the call stays registered for the reader's
    // whole run.
    RunningCall call(*this);
    reader(timestamp, value);
}

template <typename T>
dataType_t PVDelegateInImpl<T>::getDataType() const {
    return getDataTypeForCPPType<T>();
}

#define ORV_INSTANTIATE(T) template class PVDelegateInImpl<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
