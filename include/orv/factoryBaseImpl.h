// orv::FactoryBaseImpl: the class a control-system binding derives from.
//
// A binding implements the pure operations (separators, port interfaces, the
// main loop, log streams, commands); the library implements the device table,
// the root nodes held per device, device creation and destruction, and the
// naming rules that turn component names into published external names.
//
// A binding object is always owned through a std::shared_ptr (the registry and
// every orv::Factory share it).
//
// The virtual operations are an interface between separately built code: their
// order and signatures must not change.
//
// Destroying a device (and preDelete) deinitializes its roots, then, with no
// lock held, refuses further calls into their callbacks and waits for the
// calls and transitions still running in them on other threads, and only then
// calls the driver's deallocate function. A destroy started inside a call of
// the device (a callback, a transition, a hand-out of one of its PVs) waits
// for nothing while that call runs: it deinitializes and closes the trees at
// once and leaves the waits, the deallocation and the release of the roots to
// the thread's outermost call, which carries them out when it returns (on a
// thread of the library's when that call is the driver's own). The device's
// name stays taken until its deallocate function has returned, and preDelete
// waits for every destroy under way.
//
// Thread safety: createDevice, destroyDevice, holdNode and preDelete may be
// called from any thread; they share one device lock that is never held while
// a driver runs or a tree is deinitialized. The naming rules have no lock: load
// and select them before devices are created on the binding.
#ifndef ORV_FACTORYBASEIMPL_H
#define ORV_FACTORYBASEIMPL_H

#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class BaseImpl;
class InterfaceBaseImpl;
class LogStreamGetterImpl;
class NamingRules;
class NodeImpl;
class ThreadBaseImpl;

class ORV_API FactoryBaseImpl : public std::enable_shared_from_this<FactoryBaseImpl> {
public:
    // A device-table entry; a null device pointer with an empty deallocate
    // function is a reservation whose driver is still allocating (a created
    // device always has a deallocate function, a no-op if its driver gave none).
    // An entry being destroyed keeps the device's name until its driver has
    // deallocated it; its deallocate function is then with the destroy.
    struct allocatedDevice_t {
        void* device = nullptr;
        std::function<void(void*)> deallocate;
        bool destroying = false;
    };

    typedef std::function<std::vector<std::string>(const std::vector<std::string>&)> commandHandler_t;

    FactoryBaseImpl();
    virtual ~FactoryBaseImpl();

    FactoryBaseImpl(const FactoryBaseImpl&) = delete;
    FactoryBaseImpl& operator=(const FactoryBaseImpl&) = delete;

    // Deinitializes all held roots and releases all devices; called once at
    // process exit, before the binding is let go.
    virtual void preDelete();
    // A new thread running the function; the caller owns it.
    virtual ThreadBaseImpl* runInThread(const std::string& name, std::function<void()> function);
    // The separator in front of the piece of an object of the node level. The
    // reference must stay valid for the binding's life.
    virtual const std::string& separatorForLevel(std::uint32_t level) const = 0;
    virtual std::string controlSystemName() = 0;
    // A new interface for a port; the port owns it.
    virtual InterfaceBaseImpl* createPortInterface(const std::string& portFullName) = 0;
    virtual void runControlSystem(int argc, char** argv) = 0;
    virtual LogStreamGetterImpl* logStreamSource() = 0;
    virtual void publishCommand(BaseImpl& object, const std::string& command, const std::string& usage,
                                std::uint64_t numParameters, commandHandler_t handler) = 0;
    virtual void withdrawCommands(BaseImpl& object) = 0;
    virtual void registerDBParser(std::function<void()> function);

    // Devices.
    void* createDevice(const std::string& driver, const std::string& device,
                       const std::map<std::string, std::string>& parameters);
    void destroyDevice(const std::string& device);
    void destroyDevice(void* device);
    void holdNode(void* device, std::shared_ptr<NodeImpl> root);
    static void loadDriver(const std::string& path);

    // Naming rules.
    void loadNamingRules(std::istream& rules);
    void setNamingRules(const std::string& section);
    const std::string& getSeparator(unsigned int level) const;
    std::string getRootNodeName(const std::string& name) const;
    std::string getGenericChannelName(const std::string& name) const;
    std::string getInputChannelName(const std::string& name) const;
    std::string getOutputChannelName(const std::string& name) const;
    std::string getSourceChannelName(const std::string& name) const;
    std::string getSinkChannelName(const std::string& name) const;
    std::string getStateMachineNodeName(const std::string& name) const;
    std::string getInputPVName(const std::string& name) const;
    std::string getOutputPVName(const std::string& name) const;
    std::string getStateMachineSetStateName(const std::string& name) const;
    std::string getStateMachineGetStateName(const std::string& name) const;
    std::string getStateMachineGetGlobalStateName(const std::string& name) const;
    std::string getDecimationPVName(const std::string& name) const;
    std::string buildNameFromRule(const std::string& name, const std::string& key1, const std::string& key2,
                                  const std::string& key3, const std::string& key4, const std::string& key5) const;

    // A root of the device being created on this thread failed to
    // initialize: the roots it initialized before are closed and their
    // running calls waited for, before the failure reaches the driver (which
    // may delete its device then). createDevice deinitializes them later.
    ORV_LOCAL void closeRootsOfCreation();

private:
    // A destroy from the moment its device left the tables until the driver
    // has deallocated it (core/factoryBaseImpl.cpp).
    struct ORV_LOCAL DestroyUnderWay;

    // A destroy once the device is out of the tables: its roots deinitialized
    // and retired, then finishDestroy. Inside an allow-change predicate all
    // of it waits for the thread's outermost call; inside another call of the
    // device every wait does.
    ORV_LOCAL void carryOutDestroy(std::shared_ptr<DestroyUnderWay> destroy);
    // The rest of a destroy once the roots are deinitialized and retired: the
    // driver's deallocation, the roots let go and the name freed.
    ORV_LOCAL void finishDestroy(DestroyUnderWay& destroy, std::exception_ptr& firstError);

    std::map<std::string, allocatedDevice_t> m_devices;                  // guarded by m_devicesMutex
    // Roots initialized outside any createDevice on this binding, by pointer.
    std::map<void*, std::list<std::shared_ptr<NodeImpl>>> m_heldRoots;  // guarded by m_devicesMutex
    // Roots initialized while a device was being created, by device name:
    // devices may share a pointer, yet each takes only its own roots.
    std::map<std::string, std::list<std::shared_ptr<NodeImpl>>> m_deviceRoots;  // guarded by m_devicesMutex
    std::mutex m_devicesMutex;
    // The naming rules: the parsed rules text and the selected section.
    std::unique_ptr<NamingRules> m_namingRules;
};

}  // namespace orv

#endif
