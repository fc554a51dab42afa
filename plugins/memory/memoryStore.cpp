#include "memoryStore.h"

#include <utility>

namespace orvmemory {

namespace {

// Erases an entry and its name, unless the name was taken over by another
// object meanwhile.
template <typename Object, typename Entry>
void eraseEntry(std::map<const Object*, Entry>& entries, std::map<std::string, const Object*>& byName,
                const Object* object) {
    auto found = entries.find(object);
    if (found == entries.end()) return;
    auto named = byName.find(found->second.name);
    if (named != byName.end() && named->second == object) byName.erase(named);
    entries.erase(found);
}

}  // namespace

void MemoryStore::addCommand(const orv::BaseImpl* object, const std::string& objectName, const std::string& command,
                             CommandEntry entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ObjectEntry& objectEntry = m_objects[object];
    objectEntry.name = objectName;
    objectEntry.commands[command] = std::move(entry);
    m_objectsByName[objectName] = object;
}

void MemoryStore::withdrawCommands(const orv::BaseImpl* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    eraseEntry(m_objects, m_objectsByName, object);
}

void MemoryStore::addPV(const std::string& name, std::shared_ptr<orv::PVBaseImpl> pv) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const orv::PVBaseImpl* key = pv.get();
    PVEntry& entry = m_pvs[key];
    entry.name = name;
    entry.pv = std::move(pv);
    m_pvsByName[name] = key;
}

void MemoryStore::withdrawPV(const orv::PVBaseImpl* pv) {
    std::lock_guard<std::mutex> lock(m_mutex);
    eraseEntry(m_pvs, m_pvsByName, pv);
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

std::vector<std::string> MemoryStore::pvNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& pv : m_pvsByName) names.push_back(pv.first);
    return names;
}

std::shared_ptr<orv::PVBaseImpl> MemoryStore::findPV(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_pvsByName.find(name);
    if (byName == m_pvsByName.end()) return nullptr;
    return m_pvs.at(byName->second).pv;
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
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects.clear();
    m_objectsByName.clear();
    m_pvs.clear();
    m_pvsByName.clear();
}

}  // namespace orvmemory
