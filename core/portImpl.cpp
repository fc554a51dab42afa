#include "core/portImpl.h"

#include <stdexcept>
#include <utility>

#include "orv/factoryBaseImpl.h"
#include "orv/pvBaseImpl.h"

namespace orv {

namespace {

// Clears the published-port pointer of the PVs that this port serves: those
// below it down to the next port.
void forgetServedPVs(const NodeImpl& node, PortImpl* port) {
    node.forEachChild([port](const std::shared_ptr<BaseImpl>& child, const NodeImpl* childNode) {
        if (childNode != nullptr) {
            if (dynamic_cast<const PortImpl*>(childNode) == nullptr) forgetServedPVs(*childNode, port);
        } else if (auto* pv = dynamic_cast<PVBaseImpl*>(child.get())) {
            pv->forgetPort(port);
        }
    });
}

}  // namespace

PortImpl::PortImpl(const std::string& name, nodeType_t type) : NodeImpl(name, type) {}

PortImpl::~PortImpl() {
    // A tree dropped while initialized: the PVs of the subtree may outlive it
    // in a driver's hands, and their pushes must find no port rather than
    // this one.
    forgetServedPVs(*this, this);
    // The binding's interface goes before the subtree it served.
    m_interface.reset();
}

std::shared_ptr<PortImpl> PortImpl::getPort() { return std::static_pointer_cast<PortImpl>(shared_from_this()); }

void PortImpl::initialize(FactoryBaseImpl& factory) {
    // The interface is made once, with the full name the port has at its
    // first initialization, and kept for the port's life.
    if (!m_interface) m_interface.reset(factory.createPortInterface(buildFullName(factory)));
    NodeImpl::initialize(factory);
    interface().completePublishing();
}

void PortImpl::deinitialize() {
    if (!m_interface) throw std::logic_error("deinitialize called on non initialized port");
    NodeImpl::deinitialize();
}

std::string PortImpl::buildFullNameFromPort(const FactoryBaseImpl&) const { return std::string(); }

std::string PortImpl::buildFullExternalNameFromPort(const FactoryBaseImpl&) const { return std::string(); }

void PortImpl::registerPV(std::shared_ptr<PVBaseImpl> pv) { interface().publishPV(std::move(pv)); }

void PortImpl::deregisterPV(std::shared_ptr<PVBaseImpl> pv) { interface().withdrawPV(std::move(pv)); }

void PortImpl::registerReporter(std::function<void(FILE*, int)> report) {
    interface().attachReporter(std::move(report));
}

InterfaceBaseImpl& PortImpl::interface() const {
    if (!m_interface) noInterface();
    return *m_interface;
}

void PortImpl::noInterface() const {
    throw std::logic_error("The port " + getFullName() + " has no interface before it is initialized");
}

}  // namespace orv
