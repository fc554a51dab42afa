#include "memoryStore.h"

#include <stdexcept>
#include <utility>

#include "orv/baseImpl.h"
#include "orv/pvBaseImpl.h"
#include "shownText.h"

namespace orvmemory {

using orvplugins::quotedText;

namespace {

// Erases a name, unless it was taken over by another object meanwhile.
template <typename Object>
void eraseName(std::map<std::string_view, const Object*>& byName, const std::string& name, const Object* object) {
    auto named = byName.find(name);
    if (named != byName.end() && named->second == object) byName.erase(named);
}

// Serves the object under the name its entry holds, in place of any other.
template <typename Object>
void setName(std::map<std::string_view, const Object*>& byName, const std::string& name, const Object* object) {
    byName.erase(name);
    byName.emplace(name, object);
}

// Whether an object of the internal full name lies below the port, is the
// port, or lies above it.
bool relatedToPort(const std::string& name, const std::string& port) {
    // The shorter name must be a prefix of the longer one and stop at a level boundary. For the
    // port "Sim0-Ch1", both "Sim0" and "Sim0-Ch1-Gain" match; "Sim0-Ch10" does not, because '0'
    // and not '-' follows the prefix.
    const std::string& shorter = name.size() < port.size() ? name : port;
    const std::string& longer = name.size() < port.size() ? port : name;
    return longer.compare(0, shorter.size(), shorter) == 0 &&
           (longer.size() == shorter.size() || longer[shorter.size()] == '-');
}

// Calls visit(object, entry) for each pending entry related to the port, in
// pending order; the others go to `stillPending` when it is given.
template <typename Object, typename Entry, typename Visit>
void forEachOfPort(const std::vector<const Object*>& pending, const std::map<const Object*, Entry>& entries,
                   const std::string& port, std::vector<const Object*>* stillPending, Visit visit) {
    for (const Object* object : pending) {
        auto found = entries.find(object);
        if (found == entries.end()) continue;
        if (relatedToPort(found->second.internalName, port)) {
            visit(object, found->second);
        } else if (stillPending != nullptr) {
            stillPending->push_back(object);
        }
    }
}

// Serves the pending entries related to the port under their external names,
// in pending order, and leaves the others pending. Throws when an entry's
// name cannot be taken by the console as one word (the rules may put a blank
// or a quote into it), or is held by another object already: one served
// before, or an earlier entry of the port (a name table holds one object a
// name, and the other would be out of reach unseen). The names are compared
// where they are, never copied.
template <typename Object, typename Entry>
void serveUnderNames(const std::vector<const Object*>& pending, const std::map<const Object*, Entry>& entries,
                     std::map<std::string_view, const Object*>& byName, const std::string& port,
                     std::vector<const Object*>& stillPending) {
    forEachOfPort(pending, entries, port, &stillPending, [&](const Object* object, const Entry& entry) {
        if (!orvplugins::canBeTyped(entry.name)) {
            throw std::invalid_argument("the external name " + quotedText(entry.name) + " of " +
                                        quotedText(entry.internalName) +
                                        (entry.name.empty() ? std::string(" is empty")
                                                            : std::string(" holds ") + orvplugins::untypedCharacters));
        }
        auto named = byName.emplace(entry.name, object);
        if (named.second || named.first->second == object) return;
        auto holder = entries.find(named.first->second);
        if (holder == entries.end()) {
            // Left by an object that is gone: the name is free.
            setName(byName, entry.name, object);
            return;
        }
        throw std::invalid_argument("the external name " + quotedText(entry.name) + " of " +
                                    quotedText(entry.internalName) + " is already taken by " +
                                    quotedText(holder->second.internalName));
    });
}

// Takes back the names the port's entries were served under.
template <typename Object, typename Entry>
void withdrawNames(const std::vector<const Object*>& pending, const std::map<const Object*, Entry>& entries,
                   std::map<std::string_view, const Object*>& byName, const std::string& port) {
    forEachOfPort<Object, Entry>(pending, entries, port, nullptr, [&byName](const Object* object, const Entry& entry) {
        eraseName(byName, entry.name, object);
    });
}

}  // namespace

void MemoryStore::completePort(const std::string& portFullName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing of the port is served when one name is refused; the library
    // then withdraws what the port's tree published.
    std::vector<const orv::BaseImpl*> objectsPending;
    std::vector<const orv::PVBaseImpl*> pvsPending;
    try {
        serveUnderNames(m_pendingObjects, m_objects, m_objectsByName, portFullName, objectsPending);
        serveUnderNames(m_pendingPVs, m_pvs, m_pvsByName, portFullName, pvsPending);
    } catch (...) {
        withdrawNames(m_pendingObjects, m_objects, m_objectsByName, portFullName);
        withdrawNames(m_pendingPVs, m_pvs, m_pvsByName, portFullName);
        throw;
    }
    // Internal names are the library's, unique among live trees.
    forEachOfPort<orv::PVBaseImpl, PVEntry>(m_pendingPVs, m_pvs, portFullName, nullptr,
                                            [this](const orv::PVBaseImpl* pv, const PVEntry& entry) {
                                                setName(m_pvsByInternalName, entry.internalName, pv);
                                            });
    m_pendingObjects.swap(objectsPending);
    m_pendingPVs.swap(pvsPending);
}

void MemoryStore::addCommand(const orv::BaseImpl& object, const std::string& command, CommandEntry entry,
                             const std::string& driver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_objects.find(&object);
    // Only the first command creates the entry and queues it. A command added after the port
    // completed joins the existing entry and is available at once.
    if (found == m_objects.end()) {
        ObjectEntry objectEntry;
        objectEntry.name = object.getFullExternalName();
        objectEntry.internalName = object.getFullName();
        objectEntry.root = object.getNodeLevel() == 0;
        objectEntry.driver = driver;
        // Held weakly so that the store does not keep a tree object alive; callCommand() makes an
        // owner of it for each call.
        objectEntry.object = object.weak_from_this();
        found = m_objects.emplace(&object, std::move(objectEntry)).first;
        m_pendingObjects.push_back(&object);
    }
    // A second command of the same name replaces the first.
    found->second.commands[command] = std::move(entry);
}

void MemoryStore::withdrawCommands(const orv::BaseImpl* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_objects.find(object);
    if (found == m_objects.end()) return;
    // The name has to go first: it is read from the entry that the next line destroys.
    eraseName(m_objectsByName, found->second.name, object);
    m_objects.erase(found);
}

bool MemoryStore::servesObject(const orv::BaseImpl* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks at the entries and not at the names, so an object that is still pending counts too.
    return m_objects.count(object) != 0;
}

void MemoryStore::addPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const orv::PVBaseImpl* key = pv.get();
    PVEntry& entry = m_pvs[key];
    // Added again: the names it is served under go with its old names.
    eraseName(m_pvsByName, entry.name, key);
    eraseName(m_pvsByInternalName, entry.internalName, key);
    entry.name = pv->getFullExternalName();
    entry.internalName = pv->getFullName();
    entry.pv = std::move(pv);
    m_pendingPVs.push_back(key);
}

void MemoryStore::withdrawPV(const orv::PVBaseImpl* pv) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_pvs.find(pv);
    if (found == m_pvs.end()) return;
    eraseName(m_pvsByName, found->second.name, pv);
    eraseName(m_pvsByInternalName, found->second.internalName, pv);
    m_pvs.erase(found);
}

void MemoryStore::storeValue(const orv::PVBaseImpl* pv, const timespec& timestamp, std::string text,
                             orv::statusPV_t status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The entry exists from addPV() on, so a value pushed while the PV is pending is kept and can
    // be read once its name is served.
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
    for (const auto& object : m_objectsByName) names.emplace_back(object.first);
    return names;
}

std::map<std::string, CommandEntry> MemoryStore::commandsOf(const std::string& objectName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto byName = m_objectsByName.find(objectName);
    if (byName == m_objectsByName.end()) return {};
    // Returned as a copy, so the caller can walk the commands while others are added or withdrawn.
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
    if (found == entry.commands.end()) return call;
    // Taking ownership under the lock keeps the object alive while the caller runs the handler
    // outside it; lock() gives null when no owner is left.
    call.object = entry.object.lock();
    call.command = found->second;
    return call;
}

std::vector<ServedDevice> MemoryStore::devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_objects is ordered by address, so the devices are gathered in a map by internal name to
    // come out in name order.
    std::map<std::string, ServedDevice> byName;
    for (const auto& object : m_objects) {
        // A root whose port has not completed has an entry but no name yet, and is left out.
        const bool served = m_objectsByName.count(object.second.name) != 0;
        if (object.second.root && served) {
            byName[object.second.internalName] = {object.second.internalName, object.second.driver};
        }
    }
    std::vector<ServedDevice> devices;
    for (const auto& device : byName) devices.push_back(device.second);
    return devices;
}

std::vector<std::string> MemoryStore::pvNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& pv : m_pvsByName) names.emplace_back(pv.first);
    return names;
}

// The caller must already hold m_mutex; it is not recursive, so this method must not lock it
// again.
PVCall MemoryStore::callPVByKey(const orv::PVBaseImpl* key) const {
    PVCall call;
    const PVEntry& entry = m_pvs.at(key);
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
    // On either false return, *value is left as it was.
    if (!entry.pushed) return false;
    *value = entry.last;
    return true;
}

void MemoryStore::clear() {
    // Entries, names and pending lists go under one lock, so no reader meets a name without its
    // entry. A later withdrawal of a removed object finds nothing and returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects.clear();
    m_objectsByName.clear();
    m_pvs.clear();
    m_pvsByName.clear();
    m_pvsByInternalName.clear();
    m_pendingObjects.clear();
    m_pendingPVs.clear();
}

}  // namespace orvmemory
