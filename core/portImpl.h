// orv::PortImpl: the node that owns the binding's interface for its subtree.
//
// On its first initialization the port asks the binding for an interface and
// keeps it until it is destroyed; PVs below it (down to the next port) publish
// themselves and forward their values through it.
//
// Thread safety: registerPV and deregisterPV run under the initialization
// mutex; push may run on any thread concurrently (the interface is never
// replaced once set).
#ifndef ORV_CORE_PORTIMPL_H
#define ORV_CORE_PORTIMPL_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/nodeImpl.h"
#include "orv/interfaceBaseImpl.h"

namespace orv {

class PVBaseImpl;

class PortImpl : public NodeImpl {
public:
    PortImpl(const std::string& name, nodeType_t type);
    ~PortImpl() override;

    std::shared_ptr<PortImpl> getPort() override;
    void initialize(FactoryBaseImpl& factory) override;
    void deinitialize() override;
    std::string buildFullNameFromPort(const FactoryBaseImpl& factory) const override;
    std::string buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const override;

    void registerPV(std::shared_ptr<PVBaseImpl> pv);
    void deregisterPV(std::shared_ptr<PVBaseImpl> pv);
    void registerReporter(std::function<void(FILE*, int)> report);

    // Forwards a value to the interface's publishValue overload of the same type.
    template <typename T>
    void push(const std::shared_ptr<PVBaseImpl>& pv, const timespec& timestamp, const T& value,
              const statusPV_t& status) {
        // On every push: the check stays inline, the error path does not.
        if (!m_interface) noInterface();
        m_interface->publishValue(pv.get(), timestamp, value, status);
    }

private:
    InterfaceBaseImpl& interface() const;
    [[noreturn]] void noInterface() const;

    std::unique_ptr<InterfaceBaseImpl> m_interface;
};

}  // namespace orv

#endif
