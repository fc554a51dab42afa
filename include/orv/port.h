// orv::Port: the node that connects a subtree to the control system.
//
// Every PV must lie below a port. On its first initialization a port asks the
// binding for an interface object and publishes the PVs below it (down to the
// next port) on it; values pushed by those PVs travel through it.
//
//   orv::Port root("Dev", orv::genericNode);
//   root.registerReporter([](FILE* out, int level) { fprintf(out, "ok\n"); });
//
// Thread safety: registerReporter may be called from any thread once the port
// was initialized.
#ifndef ORV_PORT_H
#define ORV_PORT_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "orv/export.h"
#include "orv/node.h"

namespace orv {

class PortImpl;

class ORV_API Port : public Node {
public:
    Port();
    Port(const std::string& name, nodeType_t type);
    explicit Port(std::shared_ptr<PortImpl> implementation);
    Port(const Port& other);
    Port& operator=(const Port& other);
    ~Port() override;

    // Hands the report function to the port's interface, which keeps it.
    // Throws std::logic_error before the port's first initialization.
    virtual void registerReporter(std::function<void(FILE*, int)> report);
};

}  // namespace orv

#endif
