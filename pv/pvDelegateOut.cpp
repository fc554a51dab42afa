/*
 * Maps the three public constructor forms onto the matching implementation constructors, each with
 * the type genericOutput; the base handle then holds the result.
 */
#include "orv/pvDelegateOut.h"

#include <memory>
#include <utility>

#include "pv/pvDelegateOutImpl.h"
#include "pv/pvValueTypes.h"

namespace orv {

template <typename T>
PVDelegateOut<T>::PVDelegateOut(const std::string& name, writer_t writer, initialValueReader_t initialValueReader)
    : PVBaseOut(std::make_shared<PVDelegateOutImpl<T>>(name, std::move(writer), std::move(initialValueReader),
                                                       genericOutput)) {}

// Without a reader, reads leave the caller's timestamp and value as they were, so both need a
// meaningful content beforehand.
template <typename T>
PVDelegateOut<T>::PVDelegateOut(const std::string& name, writer_t writer)
    : PVBaseOut(std::make_shared<PVDelegateOutImpl<T>>(name, std::move(writer), genericOutput)) {}

// Only writerWithName takes effect here: the implementation discards writer, even a non-empty one.
template <typename T>
PVDelegateOut<T>::PVDelegateOut(const std::string& name, writer_t writer, writerWithName_t writerWithName)
    : PVBaseOut(std::make_shared<PVDelegateOutImpl<T>>(name, std::move(writer), std::move(writerWithName),
                                                       genericOutput)) {}

#define ORV_INSTANTIATE(T) template class PVDelegateOut<T>;
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
#undef ORV_INSTANTIATE

}  // namespace orv
