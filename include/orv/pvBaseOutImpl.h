// orv::PVBaseOutImpl: the base of every output PV, which carries values from
// the control system to the device.
//
// A client writes an output PV through the binding; an output PV subscribed to
// an input PV is also written every value that input PV is pushed (and, for a
// stored-value input PV, stored). The typed leaf classes serve their own value
// type; this base answers reads of vectors of uint8 with a string PV's bytes and
// turns writes of vectors of uint8 into string writes. The command "subscribe"
// makes the PV a receiver of the input PV it names by internal full name.
//
// Drivers use the handle orv::PVBaseOut; this class is internal to the library
// apart from what the exported leaf classes derived from it need.
//
// Thread safety: this base takes no lock; the typed leaf classes guard their
// values. A write may come from the binding and from an input PV's hand-out at
// the same time.
#ifndef ORV_PVBASEOUTIMPL_H
#define ORV_PVBASEOUTIMPL_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseImpl.h"
#include "orv/types.h"

namespace orv {

class PVRegistry;

class ORV_API PVBaseOutImpl : public PVBaseImpl {
public:
    ORV_LOCAL PVBaseOutImpl(const std::string& name, outputPvType_t type);
    // Leaves every input PV's receivers and, if still registered, the registry.
    ~PVBaseOutImpl() override;

    // Publishes the PV, then files it in the registry's output-PV map.
    void initialize(FactoryBaseImpl& factory) override;
    // Leaves the registry and every input PV's receivers, then withdraws the
    // commands and the PV from the port.
    void deinitialize() override;
    std::string buildFullExternalName(const FactoryBaseImpl& factory) const override;
    std::string buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const override;

    using PVBaseImpl::read;
    using PVBaseImpl::write;
    // A string output PV also answers reads of vectors of uint8 with its bytes
    // and takes writes of vectors of uint8 as a string of those bytes.
    void read(timespec* timestamp, std::vector<std::uint8_t>* value) const override;
    void write(const timespec& timestamp, const std::vector<std::uint8_t>& value) override;

    dataDirection_t getDataDirection() const override;

    // Makes this PV a receiver of the registered input PV with that full name.
    ORV_LOCAL void subscribeTo(const std::string& inputName);

private:
    friend class PVRegistry;

    ORV_LOCAL std::vector<std::string> commandSubscribe(const std::vector<std::string>& parameters);
    // This PV's piece of its external name, by the naming rule of its kind.
    ORV_LOCAL std::string namePiece(const FactoryBaseImpl& factory) const;

    outputPvType_t m_outputPvType;
    // The registry this PV was filed in; it clears the pointer when it goes.
    std::atomic<PVRegistry*> m_registry;
};

}  // namespace orv

#endif
