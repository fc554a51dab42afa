/*
 * Ties an output PV to the registry and to its source. Initialization runs the base setup before
 * registering with the factory singleton, and deinitialization undoes this in reverse. m_registry,
 * null from construction, tells both deinitialize and the destructor whether a registration is
 * left to undo. Subscriptions, from code or from the "subscribe" command, go through that
 * singleton with this object as destination.
 */
#include "orv/pvBaseOutImpl.h"

#include "core/orvFactoryImpl.h"
#include "core/pvRegistry.h"
#include "orv/factoryBaseImpl.h"

namespace orv {

PVBaseOutImpl::PVBaseOutImpl(const std::string& name, outputPvType_t type)
    : PVBaseImpl(name), m_outputPvType(type), m_registry(nullptr) {
    // Static, so one table serves all instances; the handler captures nothing and gets its object
    // as a parameter.
    static const sharedCommand_t commands[] = {
        {"subscribe", "subscribe destination source", 1,
         [](BaseImpl& object, const std::vector<std::string>& parameters) {
             return static_cast<PVBaseOutImpl&>(object).commandSubscribe(parameters);
         }},
    };
    // The 1 is the number of entries in commands and must grow with it.
    static const commandTable_t table{commands, 1};
    setKindCommands(table);
}

PVBaseOutImpl::~PVBaseOutImpl() {
    // A tree destroyed without deinitialization (after a failed initialize)
    // must not leave the registry or an input PV pointing here.
    if (PVRegistry* registry = m_registry.load()) {
        // A destructor is noexcept by default, so an exception escaping from here would terminate
        // the program.
        try {
            registry->forgetOutputPV(this);
        } catch (...) {
            // Nothing can be reported from a destructor.
        }
    }
}

void PVBaseOutImpl::initialize(FactoryBaseImpl& factory) {
    PVBaseImpl::initialize(factory);
    OrvFactoryImpl::getInstance().registerOutputPV(this);
}

void PVBaseOutImpl::deinitialize() {
    // A PV that never reached the registry has nothing to leave there.
    if (m_registry.load() != nullptr) OrvFactoryImpl::getInstance().deregisterOutputPV(this);
    PVBaseImpl::deinitialize();
}

std::string PVBaseOutImpl::buildFullExternalName(const FactoryBaseImpl& factory) const {
    return composeFullExternalName(factory, false, namePiece(factory));
}

std::string PVBaseOutImpl::buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const {
    return composeFullExternalName(factory, true, namePiece(factory));
}

std::string PVBaseOutImpl::namePiece(const FactoryBaseImpl& factory) const {
    switch (m_outputPvType) {
        case genericOutput: return factory.getOutputPVName(m_externalName);
        case setStateOutput: return factory.getStateMachineSetStateName(m_externalName);
    }
    // Reached only if the type matches neither case; the full name is then composed with an empty
    // piece.
    return std::string();
}

void PVBaseOutImpl::read(timespec* timestamp, std::vector<std::uint8_t>* value) const {
    readStringAsBytes(timestamp, value);
}

void PVBaseOutImpl::write(const timespec& timestamp, const std::vector<std::uint8_t>& value) {
    writeBytesAsString(timestamp, value);
}

dataDirection_t PVBaseOutImpl::getDataDirection() const { return output; }

void PVBaseOutImpl::subscribeTo(const std::string& inputName) {
    OrvFactoryImpl::getInstance().subscribe(inputName, this);
}

std::vector<std::string> PVBaseOutImpl::commandSubscribe(const std::vector<std::string>& parameters) {
    // With an empty parameter list at() throws std::out_of_range before any subscription is
    // requested.
    subscribeTo(parameters.at(0));
    return {};
}

}  // namespace orv
