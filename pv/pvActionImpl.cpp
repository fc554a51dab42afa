/*
 * Passes an int32 command to the driver's writer callback, reads an initial value through a second
 * callback, and pushes acknowledged values to a separate input PV.
 */
#include "orv/pvActionImpl.h"

#include <utility>

#include "core/runningCall.h"
#include "orv/pvBaseInImpl.h"

namespace orv {

PVActionImpl::PVActionImpl(const std::string& name, writer_t writer, initialValueReader_t initialValueReader,
                           outputPvType_t type)
    : PVBaseOutImpl(name, type),
      writer(std::move(writer)),
      initialValueReader(std::move(initialValueReader)),
      acknowledgePV(nullptr) {
    // A reader was supplied, so the PV is marked for processing at initialization; the constructor
    // without one clears the mark.
    processAtInit(true);
}

PVActionImpl::PVActionImpl(const std::string& name, writer_t writer, outputPvType_t type)
    : PVBaseOutImpl(name, type),
      writer(std::move(writer)),
      initialValueReader([this](timespec* timestamp, std::int32_t* value) { dontInitialize(timestamp, value); }),
      acknowledgePV(nullptr) {
    processAtInit(false);
}

PVActionImpl::~PVActionImpl() = default;

void PVActionImpl::write(const timespec& timestamp, const std::int32_t& value) {
    RunningCall call(*this);
    writer(timestamp, value);
}

void PVActionImpl::read(timespec* timestamp, std::int32_t* value) const {
    RunningCall call(*this);
    initialValueReader(timestamp, value);
}

dataType_t PVActionImpl::getDataType() const { return dataTypeInt32; }

void PVActionImpl::setValueBack(const timespec& timestamp, const std::int32_t& value) {
    // Without an acknowledge PV the value is dropped silently.
    if (acknowledgePV == nullptr) return;
    acknowledgePV->push(timestamp, value, statusOk);
}

// Keeps a plain pointer and takes no ownership; null switches the acknowledgement off.
void PVActionImpl::setAcknowledgePV(PVBaseInImpl* acknowledge) { acknowledgePV = acknowledge; }

void PVActionImpl::dontInitialize(timespec*, std::int32_t*) {}

}  // namespace orv
