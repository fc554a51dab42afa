/*
 * Passes reads, writes and subscriptions made on an output handle straight to the PVBaseOutImpl it
 * was constructed with, adding no checks of its own.
 */
#include "orv/pvBaseOut.h"

#include <utility>

#include "orv/pvBaseOutImpl.h"
#include "pv/pvValueTypes.h"

namespace orv {

PVBaseOut::PVBaseOut() = default;

PVBaseOut::PVBaseOut(std::shared_ptr<PVBaseOutImpl> implementation) : PVBase(std::move(implementation)) {}

PVBaseOut::~PVBaseOut() = default;

void PVBaseOut::subscribeTo(const std::string& inputName) { outputPV().subscribeTo(inputName); }

template <typename T>
void PVBaseOut::read(timespec* timestamp, T* value) const {
    outputPV().read(timestamp, value);
}

template <typename T>
void PVBaseOut::write(const timespec& timestamp, const T& value) {
    outputPV().write(timestamp, value);
}

// Unchecked downcast; a constructor taking any other kind of implementation would make it
// undefined behaviour.
PVBaseOutImpl& PVBaseOut::outputPV() const { return static_cast<PVBaseOutImpl&>(implementation()); }

// Both templates need an explicit instantiation per value type, because callers see no bodies from
// which to generate their own.
#define ORV_INSTANTIATE_OUTPUT_HANDLE(T)                  \
    template void PVBaseOut::read<T>(timespec*, T*) const; \
    template void PVBaseOut::write<T>(const timespec&, const T&);
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE_OUTPUT_HANDLE)
#undef ORV_INSTANTIATE_OUTPUT_HANDLE

}  // namespace orv
