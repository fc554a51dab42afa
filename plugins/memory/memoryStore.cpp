#include "memoryStore.h"

#include <utility>

#include "orv/baseImpl.h"
#include "orv/pvBaseImpl.h"

namespace orvmemory {

namespace {

// Erases a name, unless it was taken over by another object meanwhile.
template <typename Object>
void eraseName(std::map<std::string, const Object*>& byName, const std::string& name, const Object* object) {
    auto named = byName.find(name);
    if (named != byName.end() && named->second == object) byName.erase(named);
}

}  // namespace

void MemoryStore::addCommand(const orv::BaseImpl& object, const std::string& command, CommandEntry entry,
                             const std::string& driver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_objects.find(&object);
    if (found == m_objects.end()) {
        ObjectEntry objectEntry;
        objectEntry.name = object.getFullExternalName();
        objectEntry.internalName = object.getFullName();
        objectEntry.root = object.getNodeLevel() == 0;
        objectEntry.driver = driver;
        objectEntry.object = object.weak_from_this();
        found = m_objects.emplace(&object, std::move(objectEntry)).first;
    }
    found->second.commands[command] = std::move(entry);
    m_objectsByName[found->second.name] = &object;
}

void MemoryStore::withdrawCommands(const orv::BaseImpl* object) {
    std::shared_ptr<CallGate> gate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_objects.find(object);
        if (found == m_objects.end()) return;
        eraseName(m_objectsByName, found->second.name, object);
        gate = found->second.gate;
        m_objects.erase(found);
    }
    // Outside the lock: the calls waited for may push values into the store.
    gate->close();
}

bool MemoryStore::servesObject(const orv::BaseImpl* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.count(object) != 0;
}

void MemoryStore::addPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const orv::PVBaseImpl* key = pv.get();
    PVEntry& entry = m_pvs[key];
    entry.name = pv->getFullExternalName();
    entry.internalName = pv->getFullName();
    entry.pv = std::move(pv);
    m_pvsByName[entry.name] = key;
    m_pvsByInternalName[entry.internalName] = key;
}

void MemoryStore::withdrawPV(const orv::PVBaseImpl* pv) {
    std::shared_ptr<CallGate> gate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_pvs.find(pv);
        if (found == m_pvs.end()) return;
        eraseName(m_pvsByName, found->second.name, pv);
        eraseName(m_pvsByInternalName, found->second.internalName, pv);
        gate = found->second.gate;
        m_pvs.erase(found);
    }
    gate->close();
}

void MemoryStore::storeValue(const orv::PVBaseImpl* pv, const timespec& timestamp, std::string text,
                             orv::statusPV_t status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_pvs.find(pv);
    if (found == m_pvs.end()) return;
    found->second.pushed = true;
    found->second.last.timestamp = timestamp;
    found->second.last.text = std::move(text);
    found->second.last.status = status;
    ++found->second.last.count;
}

std::vector<std::string> MemoryStore::objectNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& object : m_objectsByName) names.push_back(object.first);
    return names;
}

std::map<std::string, CommandEntry> MemoryStore::commandsOf(const std::string& objectName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_objectsByName.find(objectName);
    if (byName == m_objectsByName.end()) return {};
    return m_objects.at(byName->second).commands;
}

bool MemoryStore::hasObject(const std::string& objectName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objectsByName.count(objectName) != 0;
}

std::string MemoryStore::internalNameOf(const std::string& objectName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_objectsByName.find(objectName);
    if (byName == m_objectsByName.end()) return std::string();
    return m_objects.at(byName->second).internalName;
}

CommandCall MemoryStore::callCommand(const std::string& objectName, const std::string& command) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    CommandCall call;
    auto byName = m_objectsByName.find(objectName);
    if (byName == m_objectsByName.end()) return call;
    const ObjectEntry& entry = m_objects.at(byName->second);
    auto found = entry.commands.find(command);
    if (found == entry.commands.end() || !entry.gate->enter()) return call;
    call.pass = GatePass(entry.gate);
    call.object = entry.object.lock();
    call.command = found->second;
    return call;
}

std::vector<ServedDevice> MemoryStore::devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<std::string, ServedDevice> byName;
    for (const auto& object : m_objects) {
        if (object.second.root) byName[object.second.internalName] = {object.second.internalName, object.second.driver};
    }
    std::vector<ServedDevice> devices;
    for (const auto& device : byName) devices.push_back(device.second);
    return devices;
}

std::vector<std::string> MemoryStore::pvNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& pv : m_pvsByName) names.push_back(pv.first);
    return names;
}

PVCall MemoryStore::callPVByKey(const orv::PVBaseImpl* key) const {
    PVCall call;
    const PVEntry& entry = m_pvs.at(key);
    if (!entry.gate->enter()) return call;
    call.pass = GatePass(entry.gate);
    call.pv = entry.pv;
    call.name = entry.name;
    call.internalName = entry.internalName;
    return call;
}

PVCall MemoryStore::callPV(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_pvsByName.find(name);
    return byName == m_pvsByName.end() ? PVCall() : callPVByKey(byName->second);
}

PVCall MemoryStore::callPVByInternalName(const std::string& internalName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_pvsByInternalName.find(internalName);
    return byName == m_pvsByInternalName.end() ? PVCall() : callPVByKey(byName->second);
}

bool MemoryStore::lastValue(const std::string& name, PushedValue* value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_pvsByName.find(name);
    if (byName == m_pvsByName.end()) return false;
    const PVEntry& entry = m_pvs.at(byName->second);
    if (!entry.pushed) return false;
    *value = entry.last;
    return true;
}

void MemoryStore::clear() {
    std::vector<std::shared_ptr<CallGate>> gates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& object : m_objects) gates.push_back(object.second.gate);
        for (const auto& pv : m_pvs) gates.push_back(pv.second.gate);
        m_objects.clear();
        m_objectsByName.clear();
        m_pvs.clear();
        m_pvsByName.clear();
        m_pvsByInternalName.clear();
    }
    for (const auto& gate : gates) gate->close();
}

}  // namespace orvmemory
