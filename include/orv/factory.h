// orv::Factory: the public handle on one control-system binding.
//
// A host takes a handle on a binding by name (the empty name selects the first
// binding in name order), optionally loads naming rules, creates devices and
// hands control to the binding's main loop:
//
//   orv::Factory factory("");
//   factory.createDevice("Simulator", "sim0", {{"channels", "2"}});
//   factory.run(argc, argv);
//
// Drivers receive a handle when the library asks them to allocate a device.
// Copying a handle shares the binding. The routing operations (subscribe,
// replicate and their inverses) act on the process-wide PV registry and name
// PVs by their internal full names. On a handle made from an empty pointer,
// every operation that needs the binding throws std::logic_error
// "The ORV object has not been allocated".
//
// Thread safety: each operation has the locking of the operation it forwards
// to; the naming rules must be set before devices are created.
#ifndef ORV_FACTORY_H
#define ORV_FACTORY_H

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>

#include "orv/export.h"

namespace orv {

class FactoryBaseImpl;
class Thread;

class ORV_API Factory {
public:
    typedef std::function<void*(Factory&, const std::string&, const std::map<std::string, std::string>&)>
        allocateDevice_t;
    typedef std::function<void(void*)> deallocateDevice_t;

    // Shares the given binding; an empty pointer makes a handle without one.
    explicit Factory(std::shared_ptr<FactoryBaseImpl> controlSystem);
    // The binding of that name ("" = the first by name); creates the registry
    // on first use. Throws ControlSystemNotFound when there is none.
    explicit Factory(const std::string& controlSystem);
    Factory(const Factory& other);
    Factory& operator=(const Factory& other);
    ~Factory();

    // Files the driver under the name; a driver of the same name is replaced.
    static void registerDriver(const std::string& driverName, allocateDevice_t allocateFunction,
                               deallocateDevice_t deallocateFunction);
    // Files the handle's binding under its controlSystemName(), replacing one
    // of the same name; the registry shares it from then on.
    static void registerControlSystem(Factory& factory);

    // Reserves the name, lets the driver allocate the device and returns the
    // driver's device pointer; the binding keeps it until destroyDevice. Throws
    // DeviceAlreadyCreated, DriverNotFound or what the driver threw (the
    // reservation is then undone).
    void* createDevice(const std::string& driver, const std::string& device,
                       const std::map<std::string, std::string>& parameters);
    // Deinitializes the device's trees, then calls the driver's deallocate
    // function once. Before that it waits for the calls still running in the
    // device on other threads (in its delegate PVs, action PVs and commands)
    // and for its asynchronous transitions; a call that reaches the device
    // once it is deinitialized is refused with an OrvError. Throws
    // DeviceNotAllocated for an unknown name; "" releases the trees held for
    // a null device pointer.
    // Called from inside a call of the device itself (a callback, a
    // transition, a receiver reached by a push of one of its PVs), it returns
    // with the trees deinitialized and closed, and the driver's deallocate
    // function runs once that thread's outermost call into the device has
    // returned. The name stays taken (createDevice throws
    // DeviceAlreadyCreated) until the deallocate function has returned.
    void destroyDevice(const std::string& device);
    // Runs the binding's main loop on this thread; returns when it ends.
    void run(int argc, char** argv);
    void registerDBParser(std::function<void()> function);
    // A new thread of the binding running the function; the returned handle
    // owns it (the last copy joins it).
    Thread runInThread(const std::string& name, std::function<void()> function);
    // Parses INI naming rules and puts them in place of the current ones (a
    // text with one section selects it); a syntax error (an OrvError) leaves
    // the current rules as they are.
    void loadNamingRules(std::istream& rules);
    // Selects the section of the loaded rules that names objects initialized
    // from now on; "" puts no rules in force.
    void setNamingRules(const std::string& section);

    // Routing by internal full names. The named PVs must be registered (an
    // initialized tree): a missing one throws a FactoryError, a data-type
    // mismatch or a replication cycle std::logic_error.
    void subscribe(const std::string& inputPV, const std::string& outputPV);
    void unsubscribe(const std::string& outputPV);
    void replicate(const std::string& source, const std::string& destination);
    void stopReplicationTo(const std::string& destination);

private:
    friend class Node;

    std::shared_ptr<FactoryBaseImpl> m_controlSystem;
};

}  // namespace orv

#endif
