/*
 * Passes each written value straight to a callback and answers reads from a second one. The
 * constructors settle which callbacks exist; the members are const, so write and read only
 * dispatch on a choice that stays fixed afterwards. Exceptions from a callback reach the caller of
 * write or read.
 */
#include "pv/pvDelegateOutImpl.h"

#include <utility>

#include "core/runningCall.h"
#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVDelegateOutImpl<T>::PVDelegateOutImpl(const std::string& name, writer_t writer,
                                        initialValueReader_t initialValueReader, outputPvType_t type)
    : PVBaseOutImpl(name, type),
      writerWithName(),
      writer(std::move(writer)),
      initialValueReader(std::move(initialValueReader)) {
    // This form has a real reader, so the PV can supply a starting value at initialization.
    processAtInit(true);
}

// The do-nothing reader keeps initialValueReader non-empty, so read can call it without a check.
// It captures this, which it does not outlive as a member of the PV.
template <typename T>
PVDelegateOutImpl<T>::PVDelegateOutImpl(const std::string& name, writer_t writer, outputPvType_t type)
    : PVBaseOutImpl(name, type),
      writerWithName(),
      writer(std::move(writer)),
      initialValueReader([this](timespec* timestamp, T* value) { dontInitialize(timestamp, value); }) {
    processAtInit(false);
}

// The writer is not kept: it would take every write and the writer with name
// would never be called.
template <typename T>
PVDelegateOutImpl<T>::PVDelegateOutImpl(const std::string& name, writer_t, writerWithName_t writerWithName,
                                        outputPvType_t type)
    : PVBaseOutImpl(name, type),
      writerWithName(std::move(writerWithName)),
      writer(),
      initialValueReader([this](timespec* timestamp, T* value) { dontInitialize(timestamp, value); }) {
    processAtInit(false);
}

template <typename T>
void PVDelegateOutImpl<T>::write(const timespec& timestamp, const T& value) {
    RunningCall call(*this);
    // An empty writer selects writerWithName. In the two forms that take no writerWithName both
    // are then empty, and the write fails with std::bad_function_call.
    if (writer)
        writer(timestamp, value);
    else
        writerWithName(timestamp, value, getFullExternalName());
}

template <typename T>
void PVDelegateOutImpl<T>::read(timespec* timestamp, T* value) const {
    RunningCall call(*this);
    initialValueReader(timestamp, value);
}

template <typename T>
dataType_t PVDelegateOutImpl<T>::getDataType() const {
    return getDataTypeForCPPType<T>();
}

template <typename T>
void PVDelegateOutImpl<T>::dontInitialize(timespec*, T*) {}

#define ORV_INSTANTIATE(T) template class PVDelegateOutImpl<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
