// orvmemory::MemoryStore: what the memory binding serves, by full external
// name: the commands of every initialized tree object, every published PV and
// the latest value pushed by each PV, and the devices whose roots are served.
//
// The binding fills the store while trees are initialized and empties it as
// they are deinitialized; the console reads it. What a port's subtree
// publishes is served only once the port has completed publishing, so no
// client reaches an object whose tree is still being initialized. A PV or a command is called
// through a PVCall or a CommandCall, which keeps the object alive for the
// call; no call begins after the object is withdrawn. Withdrawing does not
// wait for the calls still running: it happens while the library holds its
// initialization mutex, which such a call may need (a writer that creates a
// device). The library itself waits for them before the driver deallocates
// the device. The store's lock is never held while a command handler runs or
// a PV is touched.
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_PLUGINS_MEMORY_MEMORYSTORE_H
#define ORV_PLUGINS_MEMORY_MEMORYSTORE_H

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orv/factoryBaseImpl.h"
#include "orv/types.h"

namespace orv {
class BaseImpl;
class PVBaseImpl;
}  // namespace orv

namespace orvmemory {

struct CommandEntry {
    std::string usage;
    std::uint64_t numParameters = 0;
    orv::FactoryBaseImpl::commandHandler_t handler;
};

struct PushedValue {
    timespec timestamp{};
    std::string text;
    orv::statusPV_t status = orv::statusOk;
    // How many values the PV pushed since it was published.
    std::uint64_t count = 0;
};

struct ServedDevice {
    std::string name;
    // The driver that built it, or empty when it could not be told.
    std::string driver;
};

// A call into one served PV; empty when the PV is not (or no longer) served.
struct PVCall {
    explicit operator bool() const { return pv != nullptr; }
    std::shared_ptr<orv::PVBaseImpl> pv;
    std::string name;
    std::string internalName;
};

// A call of one command of a served object; empty when there is none.
struct CommandCall {
    explicit operator bool() const { return static_cast<bool>(command.handler); }
    std::shared_ptr<const orv::BaseImpl> object;
    CommandEntry command;
};

class MemoryStore {
public:
    // `driver` is used only for the first command of a root object.
    void addCommand(const orv::BaseImpl& object, const std::string& command, CommandEntry entry,
                    const std::string& driver);
    // Removes every command of the object; further calls find nothing.
    void withdrawCommands(const orv::BaseImpl* object);
    bool servesObject(const orv::BaseImpl* object) const;

    void addPV(std::shared_ptr<orv::PVBaseImpl> pv);
    // Serves what was added below the port with this internal full name, and
    // above it. Throws std::invalid_argument, serving none of it, when one of
    // them would take an external name served already or taken by another.
    void completePort(const std::string& portFullName);
    // Removes the PV and its latest value; further calls find nothing.
    void withdrawPV(const orv::PVBaseImpl* pv);
    // Keeps the value as the PV's latest and counts it; values of PVs not
    // published are dropped.
    void storeValue(const orv::PVBaseImpl* pv, const timespec& timestamp, std::string text,
                    orv::statusPV_t status);

    // Names of the objects that offer commands, in name order.
    std::vector<std::string> objectNames() const;
    // The commands of an object by command name; empty when unknown.
    std::map<std::string, CommandEntry> commandsOf(const std::string& objectName) const;
    bool hasObject(const std::string& objectName) const;
    // The internal full name of a served object, or empty.
    std::string internalNameOf(const std::string& objectName) const;
    CommandCall callCommand(const std::string& objectName, const std::string& command) const;

    // The served devices (their root objects), in name order.
    std::vector<ServedDevice> devices() const;

    std::vector<std::string> pvNames() const;
    // A call into the PV served under the full external name, or under the
    // internal full name.
    PVCall callPV(const std::string& name) const;
    PVCall callPVByInternalName(const std::string& internalName) const;
    // False when the PV pushed nothing yet.
    bool lastValue(const std::string& name, PushedValue* value) const;

    void clear();

private:
    struct ObjectEntry {
        std::string name;
        std::string internalName;
        bool root = false;
        std::string driver;
        std::weak_ptr<const orv::BaseImpl> object;
        std::map<std::string, CommandEntry> commands;
    };
    struct PVEntry {
        std::string name;
        std::string internalName;
        std::shared_ptr<orv::PVBaseImpl> pv;
        bool pushed = false;
        PushedValue last;
    };

    PVCall callPVByKey(const orv::PVBaseImpl* key) const;  // needs m_mutex

    // Objects and PVs added but not served yet, until their port completes.
    std::vector<const orv::BaseImpl*> m_pendingObjects;  // guarded by m_mutex
    std::vector<const orv::PVBaseImpl*> m_pendingPVs;    // guarded by m_mutex

    // The served entries by name. A key is a view of the name held by the
    // entry it maps to (entries stay in place in their maps), so each name is
    // kept once: a key is erased or replaced before its entry goes.
    template <typename Object>
    using byName_t = std::map<std::string_view, const Object*>;

    mutable std::mutex m_mutex;
    std::map<const orv::BaseImpl*, ObjectEntry> m_objects;     // guarded by m_mutex
    byName_t<orv::BaseImpl> m_objectsByName;                    // guarded by m_mutex
    std::map<const orv::PVBaseImpl*, PVEntry> m_pvs;           // guarded by m_mutex
    byName_t<orv::PVBaseImpl> m_pvsByName;                      // guarded by m_mutex
    byName_t<orv::PVBaseImpl> m_pvsByInternalName;              // guarded by m_mutex
};

}  // namespace orvmemory

#endif
