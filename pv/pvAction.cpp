/*
 * Gives drivers a handle for an int32 command PV, whose callbacks and state live in the
 * PVActionImpl that the constructors create.
 */
#include "orv/pvAction.h"

#include <memory>
#include <utility>

#include "orv/pvActionImpl.h"

namespace orv {

PVAction::PVAction() = default;

PVAction::PVAction(const std::string& name, writer_t writer, initialValueReader_t initialValueReader)
    : PVBaseOut(std::make_shared<PVActionImpl>(name, std::move(writer), std::move(initialValueReader), genericOutput)) {
}

PVAction::PVAction(const std::string& name, writer_t writer)
    : PVBaseOut(std::make_shared<PVActionImpl>(name, std::move(writer), genericOutput)) {}

PVAction::~PVAction() = default;

void PVAction::setValueBack(const timespec& timestamp, const std::int32_t& value) {
    // The unchecked cast relies on both constructors with a name creating a PVActionImpl.
    static_cast<PVActionImpl&>(outputPV()).setValueBack(timestamp, value);
}

}  // namespace orv
