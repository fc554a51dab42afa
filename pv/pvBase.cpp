/*
 * Forwards every setting to the PVBaseImpl behind the handle, which keeps no copy of its own, so
 * the implementation alone decides what a setting does.
 */
#include "orv/pvBase.h"

#include <utility>

#include "orv/pvBaseImpl.h"

namespace orv {

PVBase::PVBase() = default;

PVBase::PVBase(std::shared_ptr<PVBaseImpl> implementation) : Base(std::move(implementation)) {}

PVBase::~PVBase() = default;

void PVBase::setDescription(const std::string& description) { pv().setDescription(description); }

void PVBase::setUnits(const std::string& units) { pv().setUnits(units); }

void PVBase::setScanType(scanType_t scanType, double periodSeconds) { pv().setScanType(scanType, periodSeconds); }

void PVBase::setMaxElements(std::uint64_t maxElements) { pv().setMaxElements(maxElements); }

void PVBase::setEnumeration(const std::list<std::string>& enumerations) { pv().setEnumeration(enumerations); }

void PVBase::processAtInit(bool processAtInit) { pv().processAtInit(processAtInit); }

// The cast is unchecked; it holds because the constructor that takes an implementation accepts
// only a PVBaseImpl.
PVBaseImpl& PVBase::pv() const { return static_cast<PVBaseImpl&>(implementation()); }

}  // namespace orv
