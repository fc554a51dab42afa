// orv::PVBase: the public handle of every process variable.
//
// A driver creates PVs through the typed handles derived from it (stored-value,
// delegate and action PVs), sets their descriptive data and adds them to a
// node before the tree is initialized:
//
//   orv::PVVariableIn<double> temperature("Temperature");
//   temperature.setDescription("Sensor temperature");
//   temperature.setUnits("degC");
//   temperature.setScanType(orv::interrupt, 0.0);
//   channel.addPV(temperature);
//
// Copying a handle shares the PV. Operations on a handle without a PV throw
// std::logic_error "The ORV object has not been allocated".
//
// Thread safety: the setters are meant for the building thread, before the tree
// is initialized; nothing tells the binding of a later change.
#ifndef ORV_PVBASE_H
#define ORV_PVBASE_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "orv/base.h"
#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class PVBaseImpl;

class ORV_API PVBase : public Base {
public:
    PVBase();
    explicit PVBase(std::shared_ptr<PVBaseImpl> implementation);
    ~PVBase() override;

    // Descriptive data handed to the binding at publication; the library
    // stores it and checks nothing against it (no value against the
    // enumeration or the maximum element count).
    void setDescription(const std::string& description);
    void setUnits(const std::string& units);
    void setScanType(scanType_t scanType, double periodSeconds);
    void setMaxElements(std::uint64_t maxElements);
    void setEnumeration(const std::list<std::string>& enumerations);
    // Whether the binding reads the PV once when it publishes it.
    void processAtInit(bool processAtInit);

protected:
    PVBaseImpl& pv() const;
};

}  // namespace orv

#endif
