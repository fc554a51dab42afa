/*
 * Builds port handles around a new or supplied PortImpl and passes reporters on to it.
 */
#include "orv/port.h"

#include <utility>

#include "core/portImpl.h"

namespace orv {

Port::Port() = default;

Port::Port(const std::string& name, nodeType_t type) : Node(std::make_shared<PortImpl>(name, type)) {}

Port::Port(std::shared_ptr<PortImpl> implementation) : Node(std::shared_ptr<NodeImpl>(std::move(implementation))) {}

Port::Port(const Port& other) = default;

Port& Port::operator=(const Port& other) = default;

Port::~Port() = default;

void Port::registerReporter(std::function<void(FILE*, int)> report) {
    // Throws std::logic_error before the port's first initialization, since only that creates the
    // interface the reporter attaches to.
    node().getPort()->registerReporter(std::move(report));
}

}  // namespace orv
