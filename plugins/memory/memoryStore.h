// orvmemory::MemoryStore: what the memory binding serves, by full external
// name: the commands of every initialized tree object, every published PV and
// the latest value pushed by each PV.
//
// The binding fills the store while trees are initialized and empties it as
// they are deinitialized; the console reads it. Lookups return copies, so the
// console never holds the store's lock while it runs a command handler or
// touches a PV.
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

class MemoryStore {
public:
    void addCommand(const orv::BaseImpl* object, const std::string& objectName, const std::string& command,
                    CommandEntry entry);
    // Removes every command of the object; further calls find nothing.
    void withdrawCommands(const orv::BaseImpl* object);

    void addPV(const std::string& name, std::shared_ptr<orv::PVBaseImpl> pv);
    // Removes the PV and its latest value.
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

    std::vector<std::string> pvNames() const;
    // The PV published under the name, or null.
    std::shared_ptr<orv::PVBaseImpl> findPV(const std::string& name) const;
    // False when the PV pushed nothing yet.
    bool lastValue(const std::string& name, PushedValue* value) const;

    void clear();

private:
    struct ObjectEntry {
        std::string name;
        std::map<std::string, CommandEntry> commands;
    };
    struct PVEntry {
        std::string name;
        std::shared_ptr<orv::PVBaseImpl> pv;
        bool pushed = false;
        PushedValue last;
    };

    mutable std::mutex m_mutex;
    std::map<const orv::BaseImpl*, ObjectEntry> m_objects;
    std::map<std::string, const orv::BaseImpl*> m_objectsByName;
    std::map<const orv::PVBaseImpl*, PVEntry> m_pvs;
    std::map<std::string, const orv::PVBaseImpl*> m_pvsByName;
};

}  // namespace orvmemory

#endif
