/*
 * Forwards reads, pushes, decimation and replication requests made on an input handle to the
 * PVBaseInImpl behind it, which does the work.
 */
#include "orv/pvBaseIn.h"

#include <utility>

#include "orv/pvBaseInImpl.h"
#include "pv/pvValueTypes.h"

namespace orv {

PVBaseIn::PVBaseIn() = default;

PVBaseIn::PVBaseIn(std::shared_ptr<PVBaseInImpl> implementation) : PVBase(std::move(implementation)) {}

PVBaseIn::~PVBaseIn() = default;

template <typename T>
void PVBaseIn::read(timespec* timestamp, T* value) const {
    inputPV().read(timestamp, value);
}

template <typename T>
void PVBaseIn::push(const timespec& timestamp, const T& value, const statusPV_t& status) {
    inputPV().push(timestamp, value, status);
}

void PVBaseIn::setDecimation(std::uint32_t factor) { inputPV().setDecimation(factor); }

void PVBaseIn::replicateFrom(const std::string& sourceName) { inputPV().replicateFrom(sourceName); }

// The cast is unchecked: it relies on the constructor, which accepts only a PVBaseInImpl pointer.
PVBaseInImpl& PVBaseIn::inputPV() const { return static_cast<PVBaseInImpl&>(implementation()); }

// The template bodies are visible only here, so a value type absent from ORV_PV_VALUE_TYPES leaves
// its callers with an unresolved symbol at link time.
#define ORV_INSTANTIATE_INPUT_HANDLE(T)                          \
    template void PVBaseIn::read<T>(timespec*, T*) const;        \
    template void PVBaseIn::push<T>(const timespec&, const T&, const statusPV_t&);
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE_INPUT_HANDLE)
#undef ORV_INSTANTIATE_INPUT_HANDLE

}  // namespace orv
