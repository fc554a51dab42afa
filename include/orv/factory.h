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

    explicit Factory(std::shared_ptr<FactoryBaseImpl> controlSystem);
    explicit Factory(const std::string& controlSystem);
    Factory(const Factory& other);
    Factory& operator=(const Factory& other);
    ~Factory();

    static void registerDriver(const std::string& driverName, allocateDevice_t allocateFunction,
                               deallocateDevice_t deallocateFunction);
    static void registerControlSystem(Factory& factory);

    void* createDevice(const std::string& driver, const std::string& device,
                       const std::map<std::string, std::string>& parameters);
    void destroyDevice(const std::string& device);
    void run(int argc, char** argv);
    void registerDBParser(std::function<void()> function);
    Thread runInThread(const std::string& name, std::function<void()> function);
    void loadNamingRules(std::istream& rules);
    void setNamingRules(const std::string& section);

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
